// PDF read back in the Windows build, which has no renderer: libqpdf parses
// the file (any structural fault fails the read), each page's image is
// decoded by its filter (Flate through qpdf, CCITT fax through libtiff's
// decoder) and its colour space, and placed on the page by the content
// stream's matrix. Pixels are sampled at their centres at the asked
// resolution as a renderer without smoothing shows them; what the image does
// not cover is white paper. Only pages that draw one image are understood:
// anything else is refused, never guessed.
#include <tiffio.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>
#include <cstring>
#include <exception>
#include <sstream>

#include "readback.h"

namespace lmtest {

namespace {

using Handle = QPDFObjectHandle;

// One image's samples as the PDF defines them: rows of `width` values of
// `bits` each, every row starting on a byte.
struct Samples {
    uint32_t width = 0, height = 0;
    int bits = 8, components = 1;
    std::vector<uint8_t> data;
    bool invert = false;  // a Decode array of [1 0]
};

// The placement of the image: the `cm` matrix before `/Name Do`.
struct Placement {
    double a = 0, d = 0, e = 0, f = 0;
    std::string name;
};

bool ParseContent(const std::string& content, Placement* place, std::string* error) {
    std::istringstream in(content);
    std::vector<double> numbers;
    std::string token, last_name;
    bool have_matrix = false;
    while (in >> token) {
        if (token == "cm" && numbers.size() >= 6) {
            const double* m = &numbers[numbers.size() - 6];
            if (m[1] != 0 || m[2] != 0) {
                *error = "a rotated or skewed image";
                return false;
            }
            place->a = m[0], place->d = m[3], place->e = m[4], place->f = m[5];
            have_matrix = true;
        } else if (token == "Do") {
            if (!place->name.empty() || last_name.empty()) {
                *error = "more than one image on a page";
                return false;
            }
            place->name = last_name;
        } else if (token[0] == '/') {
            last_name = token;
        } else if (token != "q" && token != "Q") {
            char* end = nullptr;
            const double v = std::strtod(token.c_str(), &end);
            if (*end != '\0') {
                *error = "unexpected content operator " + token;
                return false;
            }
            numbers.push_back(v);
            continue;
        }
        numbers.clear();
    }
    if (!have_matrix || place->name.empty() || place->a <= 0 || place->d <= 0) {
        *error = "no placed image on the page";
        return false;
    }
    return true;
}

// A G4 strip decoded by libtiff: a one-strip TIFF in memory around the
// stream's bytes. Min-is-white, as fax coding runs are white first.
struct TiffMemory {
    std::vector<uint8_t> file;
    uint64_t pos = 0;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t size) {
    auto* m = static_cast<TiffMemory*>(h);
    const uint64_t left = m->pos < m->file.size() ? m->file.size() - m->pos : 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, static_cast<uint64_t>(size)));
    std::memcpy(buf, m->file.data() + m->pos, n);
    m->pos += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<TiffMemory*>(h);
    m->pos = (whence == SEEK_END ? m->file.size() : whence == SEEK_CUR ? m->pos : 0) + off;
    return m->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<TiffMemory*>(h)->file.size(); }
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

void Put16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A little-endian TIFF header and directory for one G4 strip that follows it.
std::vector<uint8_t> G4Tiff(uint32_t width, uint32_t height, const std::string& coded) {
    constexpr uint32_t kEntries = 9, kDataAt = 8 + 2 + kEntries * 12 + 4;
    const uint32_t entries[kEntries][3] = {
        {256, 4, width},   {257, 4, height}, {258, 3, 1},
        {259, 3, 4},       {262, 3, 0},      {266, 3, 1},
        {273, 4, kDataAt}, {278, 4, height}, {279, 4, static_cast<uint32_t>(coded.size())},
    };
    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    Put32(&out, 8);
    Put16(&out, kEntries);
    for (const auto& e : entries) {
        Put16(&out, e[0]);
        Put16(&out, e[1]);
        Put32(&out, 1);
        if (e[1] == 3) {
            Put16(&out, e[2]);
            Put16(&out, 0);
        } else {
            Put32(&out, e[2]);
        }
    }
    Put32(&out, 0);
    out.insert(out.end(), coded.begin(), coded.end());
    return out;
}

bool DecodeG4(const std::string& coded, Samples* s, bool black_is_1, std::string* error) {
    TiffMemory mem{G4Tiff(s->width, s->height, coded), 0};
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFClientOpen("g4", "rm", &mem, MemRead, MemWrite, MemSeek, MemClose, MemSize,
                               MemMap, MemUnmap);
    if (!tif) {
        *error = "libtiff cannot take the fax stream";
        return false;
    }
    const size_t row_bytes = (s->width + 7) / 8;
    s->data.assign(row_bytes * s->height, 0);
    bool ok = true;
    for (uint32_t y = 0; y < s->height && ok; ++y) {
        ok = TIFFReadScanline(tif, s->data.data() + y * row_bytes, y, 0) == 1;
    }
    TIFFClose(tif);
    if (!ok) {
        *error = "libtiff cannot decode the fax stream";
        return false;
    }
    // libtiff gives 1 for black; the PDF's samples are 0 for black unless
    // BlackIs1.
    if (!black_is_1) {
        for (uint8_t& b : s->data) b = static_cast<uint8_t>(~b);
    }
    return true;
}

bool DecodeImage(Handle image, Samples* s, std::string* error) {
    Handle dict = image.getDict();
    s->width = static_cast<uint32_t>(dict.getKey("/Width").getIntValue());
    s->height = static_cast<uint32_t>(dict.getKey("/Height").getIntValue());
    s->bits = static_cast<int>(dict.getKey("/BitsPerComponent").getIntValue());
    const std::string space = dict.getKey("/ColorSpace").getName();
    if (space != "/DeviceGray" && space != "/DeviceRGB") {
        *error = "colour space " + space;
        return false;
    }
    s->components = space == "/DeviceRGB" ? 3 : 1;
    Handle decode = dict.getKey("/Decode");
    if (decode.isArray()) {
        s->invert =
            decode.getArrayItem(0).getNumericValue() > decode.getArrayItem(1).getNumericValue();
    }
    Handle filter = dict.getKey("/Filter");
    if (filter.isName() && filter.getName() == "/CCITTFaxDecode") {
        Handle parms = dict.getKey("/DecodeParms");
        const bool black_is_1 = parms.isDictionary() && parms.getKey("/BlackIs1").isBool() &&
                                parms.getKey("/BlackIs1").getBoolValue();
        if (!parms.isDictionary() || parms.getKey("/K").getIntValue() >= 0) {
            *error = "a fax stream that is not G4";
            return false;
        }
        std::shared_ptr<Buffer> raw = image.getRawStreamData();
        const std::string coded(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        return DecodeG4(coded, s, black_is_1, error);
    }
    // Everything else must be a filter qpdf itself decodes.
    std::shared_ptr<Buffer> data = image.getStreamData(qpdf_dl_generalized);
    s->data.assign(data->getBuffer(), data->getBuffer() + data->getSize());
    const size_t row_bytes = (size_t{s->width} * s->components * s->bits + 7) / 8;
    if (s->data.size() < row_bytes * s->height) {
        *error = "image data ends early";
        return false;
    }
    return true;
}

// Sample `c` of image pixel (x, y), scaled to 0..255.
uint8_t SampleAt(const Samples& s, uint32_t x, uint32_t y, int c) {
    const size_t row_bytes = (size_t{s.width} * s.components * s.bits + 7) / 8;
    const size_t bit = (size_t{x} * s.components + c) * s.bits;
    const uint8_t byte = s.data[y * row_bytes + bit / 8];
    const int max = (1 << s.bits) - 1;
    const int v = (byte >> (8 - s.bits - bit % 8)) & max;
    const int scaled = v * 255 / max;
    return static_cast<uint8_t>(s.invert ? 255 - scaled : scaled);
}

bool ReadPage(QPDFPageObjectHelper& page, double dpi_x, double dpi_y, Picture* pic,
              std::string* error) {
    const Handle::Rectangle box = page.getMediaBox().getArrayAsRectangle();
    const double pw = box.urx - box.llx, ph = box.ury - box.lly;
    Handle contents = page.getObjectHandle().getKey("/Contents");
    std::shared_ptr<Buffer> content = contents.getStreamData(qpdf_dl_generalized);
    Placement place;
    if (!ParseContent(
            std::string(reinterpret_cast<const char*>(content->getBuffer()), content->getSize()),
            &place, error)) {
        return false;
    }
    Handle image =
        page.getObjectHandle().getKey("/Resources").getKey("/XObject").getKey(place.name);
    Samples s;
    if (!image.isStream() || !DecodeImage(image, &s, error)) {
        if (error->empty()) *error = "no image " + place.name;
        return false;
    }
    pic->width = static_cast<uint32_t>(std::lround(pw * dpi_x / 72));
    pic->height = static_cast<uint32_t>(std::lround(ph * dpi_y / 72));
    pic->dpi_x = pic->width * 72.0 / pw;
    pic->dpi_y = pic->height * 72.0 / ph;
    pic->channels = 3;
    pic->coding = "pdf";
    pic->pixels.assign(size_t{pic->width} * pic->height * 3, 255);
    for (uint32_t y = 0; y < pic->height; ++y) {
        // The pixel's centre in page space (origin bottom left), then in the
        // image's unit square (row 0 at its top).
        const double v = (box.ury - (y + 0.5) * 72 / dpi_y - place.f) / place.d;
        if (v < 0 || v >= 1) continue;
        const auto row = static_cast<uint32_t>((1 - v) * s.height);
        for (uint32_t x = 0; x < pic->width; ++x) {
            const double u = (box.llx + (x + 0.5) * 72 / dpi_x - place.e) / place.a;
            if (u < 0 || u >= 1) continue;
            const auto col = static_cast<uint32_t>(u * s.width);
            uint8_t* out = &pic->pixels[(size_t{y} * pic->width + x) * 3];
            for (int c = 0; c < 3; ++c) {
                out[c] = SampleAt(s, col, row < s.height ? row : s.height - 1,
                                  s.components == 3 ? c : 0);
            }
        }
    }
    return true;
}

}  // namespace

bool ReadPdf(const std::string& path, double dpi_x, double dpi_y, std::vector<Picture>* pages,
             std::string* error) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(path.c_str());
        if (pdf.anyWarnings()) {
            *error = "qpdf found faults in " + path;
            return false;
        }
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            Picture pic;
            if (!ReadPage(page, dpi_x, dpi_y, &pic, error)) {
                *error = "page " + std::to_string(pages->size()) + ": " + *error;
                return false;
            }
            pages->push_back(std::move(pic));
        }
        if (pdf.anyWarnings()) {
            *error = "qpdf found faults in " + path;
            return false;
        }
    } catch (const std::exception& e) {
        *error = std::string("qpdf: ") + e.what();
        return false;
    }
    return true;
}

}  // namespace lmtest
