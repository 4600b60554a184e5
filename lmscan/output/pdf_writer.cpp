// PDF through libqpdf: one page per sheet, the page as large as the pixels
// at the scan's resolution, every image lossless (line art CCITT G4, grey and
// colour Flate). Each image is compressed while its rows arrive and spooled
// to a scratch file; the document holds only small objects, and the writer
// pulls every image back from the spool as it writes the file at Close, so
// memory stays the same however many pages there are. The output is
// complete only after Close (lmscan writes a partial file and renames it).
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <stdexcept>
#include <vector>

#include "image_stream.h"
#include "spool_file.h"
#include "writer_base.h"
#include "writers.h"

namespace lmscan::detail {

namespace {

// Viewers refuse pages smaller than this (1/24 inch); a smaller scan sits in
// the top left corner of a page of this size.
constexpr double kMinPagePoints = 3.0;
constexpr size_t kCopyChunk = 1 << 16;

using Handle = QPDFObjectHandle;

// Where each image's coded bytes lie in the spool.
struct Extent {
    uint64_t offset = 0, size = 0;
};

// A failure while the file is written, carried out of libqpdf's call.
struct WriteFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Hands each image stream its spooled bytes when the document is written.
class SpoolProvider final : public QPDFObjectHandle::StreamDataProvider {
public:
    explicit SpoolProvider(SpoolFile* spool) : spool_(spool) {}
    void Add(QPDFObjGen og, Extent extent) { extents_[og] = extent; }

    void provideStreamData(QPDFObjGen const& og, Pipeline* pipeline) override {
        const auto it = extents_.find(og);
        if (it == extents_.end()) throw WriteFailure("an image stream without data");
        std::vector<uint8_t> buf(kCopyChunk);
        for (uint64_t done = 0; done < it->second.size;) {
            const size_t n =
                static_cast<size_t>(std::min<uint64_t>(buf.size(), it->second.size - done));
            if (!spool_->ReadAt(it->second.offset + done, buf.data(), n)) {
                throw WriteFailure(spool_->reason());
            }
            pipeline->write(buf.data(), n);
            done += n;
        }
        pipeline->finish();
    }

private:
    SpoolFile* spool_;
    std::map<QPDFObjGen, Extent> extents_;
};

// The end of libqpdf's output: the file, every failure kept by OutFile.
class OutPipeline final : public Pipeline {
public:
    explicit OutPipeline(OutFile* out) : Pipeline("lmscan output", nullptr), out_(out) {}
    void write(unsigned char const* data, size_t len) override {
        if (!out_->Write(data, len)) throw WriteFailure(out_->reason());
    }
    void finish() override {}

private:
    OutFile* out_;
};

std::string Number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

class PdfWriter final : public WriterBase {
public:
    using WriterBase::WriterBase;

    bool Open(std::string* error) {
        if (!out_.Open(path(), error)) return false;
        if (!spool_.Create(path(), error)) return false;
        try {
            pdf_.setSuppressWarnings(true);
            pdf_.emptyPDF();
            provider_ = std::make_shared<SpoolProvider>(&spool_);
            Handle info = Handle::newDictionary();
            info.replaceKey("/Creator", Handle::newString("lmscan"));
            pdf_.getTrailer().replaceKey("/Info", pdf_.makeIndirectObject(info));
        } catch (const std::exception& e) {
            if (error) *error = std::string("cannot start a PDF file: ") + e.what();
            return false;
        }
        return true;
    }

    bool multipage() const override { return true; }

private:
    bool DoBegin() override {
        std::string error;
        start_ = spool_.size();
        encoder_ = page().bits_per_sample == 1 ? NewG4Encoder(page(), &spool_, &error)
                                               : NewFlateEncoder(page(), &spool_, &error);
        if (!encoder_) return Fail(error + " for " + path());
        return true;
    }

    bool DoRows(const uint8_t* rows, uint32_t count) override {
        if (!encoder_->Rows(rows, count)) return Fail(encoder_->reason());
        return true;
    }

    bool DoEnd() override {
        if (!encoder_->Finish()) return Fail(encoder_->reason());
        encoder_.reset();
        try {
            AddPage({start_, spool_.size() - start_});
        } catch (const std::exception& e) {
            return Fail("cannot add a page to " + path() + ": " + e.what());
        }
        return true;
    }

    bool DoClose() override {
        encoder_.reset();
        if (!failed()) {
            try {
                OutPipeline pipeline(&out_);
                QPDFWriter w(pdf_);
                w.setOutputPipeline(&pipeline);
                // The images are coded already: written as they are.
                w.setDecodeLevel(qpdf_dl_none);
                w.write();
            } catch (const WriteFailure& e) {
                Fail("cannot write " + path() + ": " + e.what());
            } catch (const std::exception& e) {
                Fail("cannot assemble the document " + path() + ": " + e.what());
            }
        }
        spool_.Remove();
        const bool closed = out_.Close();
        if (failed()) return false;
        if (!closed) return FailWrite(out_.reason());
        return true;
    }

    Handle ImageStream(Extent extent) {
        const PageInfo& p = page();
        const bool line_art = p.bits_per_sample == 1;
        Handle image = pdf_.newStream();
        Handle dict = image.getDict();
        dict.replaceKey("/Type", Handle::newName("/XObject"));
        dict.replaceKey("/Subtype", Handle::newName("/Image"));
        dict.replaceKey("/Width", Handle::newInteger(p.width));
        dict.replaceKey("/Height", Handle::newInteger(p.height));
        dict.replaceKey("/ColorSpace",
                        Handle::newName(p.samples == 3 ? "/DeviceRGB" : "/DeviceGray"));
        dict.replaceKey("/BitsPerComponent", Handle::newInteger(p.bits_per_sample));
        Handle parms = Handle::newNull();
        if (line_art) {
            parms = Handle::newDictionary();
            parms.replaceKey("/K", Handle::newInteger(-1));
            parms.replaceKey("/Columns", Handle::newInteger(p.width));
            parms.replaceKey("/Rows", Handle::newInteger(p.height));
        }
        image.replaceStreamData(
            provider_, Handle::newName(line_art ? "/CCITTFaxDecode" : "/FlateDecode"), parms);
        provider_->Add(image.getObjGen(), extent);
        return image;
    }

    void AddPage(Extent extent) {
        const PageInfo& p = page();
        const double w = p.width * 72.0 / (p.dpi_x ? p.dpi_x : 72.0);
        const double h = p.height * 72.0 / (p.dpi_y ? p.dpi_y : 72.0);
        const double pw = std::max(w, kMinPagePoints);
        const double ph = std::max(h, kMinPagePoints);
        Handle xobjects = Handle::newDictionary();
        xobjects.replaceKey("/Im0", ImageStream(extent));
        Handle resources = Handle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        const std::string content =
            "q " + Number(w) + " 0 0 " + Number(h) + " 0 " + Number(ph - h) + " cm /Im0 Do Q\n";
        Handle box = Handle::newArray();
        for (double v : {0.0, 0.0, pw, ph}) box.appendItem(Handle::newReal(Number(v)));
        Handle page_dict = Handle::newDictionary();
        page_dict.replaceKey("/Type", Handle::newName("/Page"));
        page_dict.replaceKey("/MediaBox", box);
        page_dict.replaceKey("/Resources", resources);
        page_dict.replaceKey("/Contents", pdf_.newStream(content));
        QPDFPageDocumentHelper(pdf_).addPage(
            QPDFPageObjectHelper(pdf_.makeIndirectObject(page_dict)), false);
    }

    OutFile out_;
    SpoolFile spool_;
    QPDF pdf_;
    std::shared_ptr<SpoolProvider> provider_;
    std::unique_ptr<ImageStreamEncoder> encoder_;
    uint64_t start_ = 0;  // where the current page's image begins in the spool
};

}  // namespace

std::unique_ptr<ImageWriter> OpenPdf(const std::string& path, std::string* error) {
    auto w = std::make_unique<PdfWriter>(path);
    if (!w->Open(error)) return nullptr;
    return w;
}

}  // namespace lmscan::detail
