// PNG, TIFF and JPEG in the Windows build through the Windows Imaging
// Component, the platform's own encoders. Line art goes in as WIC's
// black-and-white format (0 = black), 4-bit grey as 4bppGray (8-bit for
// JPEG), colour as B, G, R.
#include <wincodec.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "writer_base.h"
#include "writers.h"

namespace lmscan::detail {

namespace {

// Nulls the caller's pointer after dropping the reference, so a second call on the same member
// does nothing. DoClose and the destructor both rely on that.
template <typename T>
void Release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Looks up the system's text for hr and adds the hex code. FormatMessageA returns 0 when it has no
// text, and then the code stands alone, such as "error 0x80004005".
std::string HresultText(HRESULT hr) {
    char buf[256] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(hr), 0, buf, sizeof buf, nullptr);
    // System messages usually end in a full stop and a line break. They are cut off because the
    // code in brackets follows on the same line.
    while (n > 0 &&
           (buf[n - 1] == '\n' || buf[n - 1] == '\r' || buf[n - 1] == ' ' || buf[n - 1] == '.')) {
        buf[--n] = 0;
    }
    char code[32];
    std::snprintf(code, sizeof code, "error 0x%08lX", static_cast<unsigned long>(hr));
    return n ? std::string(buf) + " (" + code + ")" : std::string(code);
}

// The encoders write through this stream into an OutFile, which keeps every
// failure: an encoder that drops a failed write's result cannot make a
// short file pass for complete.
class FileStream final : public IStream {
public:
    // Only borrows out, which has to outlive every reference that an encoder may hold to this
    // stream.
    explicit FileStream(OutFile* out) : out_(out) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** obj) override {
        if (!obj) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
            *obj = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *obj = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    // The last reference deletes the object, so it must be created with new. The private
    // destructor keeps it off the stack.
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }

    HRESULT STDMETHODCALLTYPE Read(void* data, ULONG size, ULONG* read) override {
        size_t got = 0;
        const bool ok = out_->Read(data, size, &got);
        if (read) *read = static_cast<ULONG>(got);
        if (!ok) return STG_E_READFAULT;
        // A short read at the end of the file is not an error: S_FALSE tells the caller to look at
        // the count.
        return got == size ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* written) override {
        // OutFile buffers, so success here means only that the bytes were accepted. A failure to
        // flush them later is kept by OutFile and comes out in DoClose.
        const bool ok = out_->Write(data, size);
        if (written) *written = ok ? size : 0;
        return ok ? S_OK : STG_E_MEDIUMFULL;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) override {
        const int whence = origin == STREAM_SEEK_SET   ? SEEK_SET
                           : origin == STREAM_SEEK_CUR ? SEEK_CUR
                                                       : SEEK_END;
        // The offset is signed, so moves backwards from the current position or the end work.
        if (!out_->Seek(move.QuadPart, whence)) return STG_E_SEEKERROR;
        if (pos) pos->QuadPart = static_cast<ULONGLONG>(out_->Tell());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                     ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override {
        // Passes on the kept state without flushing; the flush happens in OutFile::Close.
        return out_->ok() ? S_OK : STG_E_MEDIUMFULL;
    }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* st, DWORD) override {
        if (!st) return STG_E_INVALIDPOINTER;
        *st = STATSTG{};
        st->type = STGTY_STREAM;
        // Size() seeks to the end and back, so the encoder's position is the same afterwards.
        const int64_t size = out_->Size();
        if (size < 0) return STG_E_ACCESSDENIED;
        st->cbSize.QuadPart = static_cast<ULONGLONG>(size);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    ~FileStream() = default;
    OutFile* out_;
    // Starts at 1 for the creator. WicWriter holds that reference in stream_ and gives it up in
    // ReleaseAll.
    LONG refs_ = 1;
};

// One file through one WIC encoder. Open builds the chain of factory, file, stream and encoder;
// each page is then a frame made in DoBegin, filled by DoRows and committed in DoEnd. COM is
// started and ended per thread, so a writer should be destroyed on the thread that opened it.
class WicWriter final : public WriterBase {
public:
    WicWriter(Format format, std::string path, int quality)
        : WriterBase(std::move(path)), format_(format), quality_(quality) {}
    // The interfaces go before CoUninitialize, since they may not be used once COM is shut down.
    // out_ is destroyed after this body, so the stream never outlives its file here.
    ~WicWriter() override {
        ReleaseAll();
        if (com_) CoUninitialize();
    }

    bool Open(std::string* error) {
        // S_FALSE, COM already running in this model, also counts as success and also needs its
        // own CoUninitialize. RPC_E_CHANGED_MODE took no reference, so com_ stays false and
        // nothing is undone.
        HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // A program that has COM running in another model keeps it.
        if (SUCCEEDED(hr))
            com_ = true;
        else if (hr != RPC_E_CHANGED_MODE)
            return Refuse(error, "cannot start COM", hr);
        hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(&factory_));
        if (FAILED(hr)) return Refuse(error, "the Windows Imaging Component is missing", hr);
        // The file is opened only after the factory exists, so a system without WIC is refused
        // before any output file is made.
        if (!out_.Open(path(), error)) return false;
        stream_ = new FileStream(&out_);
        const GUID& container = format_ == Format::Png    ? GUID_ContainerFormatPng
                                : format_ == Format::Tiff ? GUID_ContainerFormatTiff
                                                          : GUID_ContainerFormatJpeg;
        hr = factory_->CreateEncoder(container, nullptr, &encoder_);
        // The encoder is bound to the stream here, and its frames can only be created after this.
        if (SUCCEEDED(hr)) hr = encoder_->Initialize(stream_, WICBitmapEncoderNoCache);
        if (FAILED(hr)) {
            return Refuse(error, std::string("no ") + FormatName(format_) + " encoder", hr);
        }
        return true;
    }

    // BeginPage asks this before a second page, so PNG and JPEG are refused there and do not reach
    // DoBegin.
    bool multipage() const override { return format_ == Format::Tiff; }

private:
    // For failures in Open, before a caller has the writer: the reason goes straight to *error and
    // the writer's lasting error is not set.
    bool Refuse(std::string* error, const std::string& what, HRESULT hr) {
        if (error) *error = what + ": " + HresultText(hr);
        return false;
    }

    // Looks at the file before hr, because an encoder may hide a failed write or return a vaguer
    // code for it. A full disk is then reported with the system's own reason, whatever step
    // noticed it.
    bool Check(HRESULT hr, const char* step) {
        if (!out_.ok()) return FailWrite(out_.reason());
        if (SUCCEEDED(hr)) return true;
        return FailWrite(std::string(step) + ": " + HresultText(hr));
    }

    // Frame and encoder go before the stream they write to, and the factory last. Null members are
    // skipped, so this works after a partial Open and again after DoClose.
    void ReleaseAll() {
        Release(frame_);
        Release(encoder_);
        Release(stream_);
        Release(factory_);
    }

    bool DoBegin() override {
        const PageInfo& p = page();
        const bool line_art = p.bits_per_sample == 1;
        const bool jpeg = format_ == Format::Jpeg;
        // What goes to the encoder, and how a delivered row becomes it.
        if (p.samples == 3) {
            pixel_format_ = GUID_WICPixelFormat24bppBGR;
            row_bytes_ = p.width * 3;
        } else if (jpeg || p.bits_per_sample == 8) {
            pixel_format_ = GUID_WICPixelFormat8bppGray;
            row_bytes_ = p.width;
        } else if (line_art) {
            pixel_format_ = GUID_WICPixelFormatBlackWhite;
            row_bytes_ = (p.width + 7) / 8;
        } else {
            pixel_format_ = GUID_WICPixelFormat4bppGray;
            row_bytes_ = (p.width + 1) / 2;
        }
        // CreateNewFrame hands back the frame and its option bag. Options have to be written to
        // the bag before Initialize reads it; the bag is released straight after, on success and
        // failure alike.
        IPropertyBag2* props = nullptr;
        if (!Check(encoder_->CreateNewFrame(&frame_, &props), "cannot start a page")) {
            return false;
        }
        // Encoder options are wishes: an encoder that does not know one
        // keeps its default.
        if (format_ == Format::Tiff) {
            PROPBAG2 opt = {};
            opt.pstrName = const_cast<LPOLESTR>(L"TiffCompressionMethod");
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_UI1;
            // CCITT group 4 codes only 1-bit images, so grey and colour pages get LZW instead.
            v.bVal = static_cast<BYTE>(line_art ? WICTiffCompressionCCITT4 : WICTiffCompressionLZW);
            props->Write(1, &opt, &v);
        } else if (jpeg) {
            PROPBAG2 opt = {};
            opt.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_R4;
            // WIC takes the quality as a fraction from 0 to 1, so a setting of 85 is passed as
            // 0.85.
            v.fltVal = static_cast<float>(quality_) / 100.0f;
            props->Write(1, &opt, &v);
        }
        const HRESULT hr = frame_->Initialize(props);
        props->Release();
        if (!Check(hr, "cannot start a page")) return false;
        if (!Check(frame_->SetSize(p.width, p.height), "cannot set the page size")) {
            return false;
        }
        // If either resolution is 0, none is set and the page goes on without one.
        if (p.dpi_x && p.dpi_y &&
            !Check(frame_->SetResolution(p.dpi_x, p.dpi_y), "cannot set the resolution")) {
            return false;
        }
        // SetPixelFormat overwrites its argument with the closest format the encoder supports. A
        // copy is passed so that pixel_format_ can be compared with the answer; accepting another
        // format would make DoRows deliver rows in the wrong layout.
        WICPixelFormatGUID chosen = pixel_format_;
        if (!Check(frame_->SetPixelFormat(&chosen), "cannot set the pixel format")) return false;
        if (chosen != pixel_format_) {
            return FailWrite(std::string("the ") + FormatName(format_) +
                             " encoder does not take this page's pixel format");
        }
        return true;
    }

    // Converts the whole batch into buffer_ and hands it over in one call. The layout was fixed by
    // DoBegin, so pixel_format_ and row_bytes_ must not change between the two.
    bool DoRows(const uint8_t* rows, uint32_t count) override {
        const PageInfo& p = page();
        buffer_.resize(size_t{row_bytes_} * count);
        for (uint32_t i = 0; i < count; ++i) {
            // Source and target have separate strides: bytes_per_line may include padding, while
            // the rows for the encoder are packed to row_bytes_.
            const uint8_t* src = rows + size_t{i} * p.bytes_per_line;
            uint8_t* dst = buffer_.data() + size_t{i} * row_bytes_;
            if (p.samples == 3) {
                SwapRB(src, dst, p.width);
            } else if (p.bits_per_sample == 1) {
                if (pixel_format_ == GUID_WICPixelFormat8bppGray) {
                    Expand1To8(src, dst, p.width);
                } else {
                    // Delivered rows have 1 for black and WIC's format has 0 for black, so the
                    // bits are flipped.
                    Invert1(src, dst, p.width);
                }
            } else if (p.bits_per_sample == 4) {
                if (pixel_format_ == GUID_WICPixelFormat8bppGray) {
                    Expand4To8(src, dst, p.width);
                } else {
                    Copy4(src, dst, p.width);
                }
            } else {
                std::copy(src, src + row_bytes_, dst);
            }
        }
        return Check(frame_->WritePixels(count, row_bytes_, static_cast<UINT>(buffer_.size()),
                                         buffer_.data()),
                     "cannot write lines");
    }

    bool DoEnd() override {
        // The result is kept while the frame is released, so the frame is gone on failure too and
        // the next DoBegin starts with a null frame_.
        const HRESULT hr = frame_->Commit();
        Release(frame_);
        return Check(hr, "cannot finish the page");
    }

    bool DoClose() override {
        // After an earlier failure the file is not committed. The result of Check can be dropped
        // here because it also records the error, which failed() reads below.
        if (!failed()) Check(encoder_->Commit(), "cannot finish the file");
        Release(frame_);
        Release(encoder_);
        // The encoder and stream are let go before the file closes, so no write can arrive through
        // them afterwards.
        ReleaseAll();
        // Close runs even after a failure, but its reason is reported only when there is no
        // earlier one.
        if (!out_.Close() && !failed()) return FailWrite(out_.reason());
        return !failed();
    }

    Format format_;
    int quality_;
    // True only if this writer's own CoInitializeEx succeeded and so must be balanced.
    bool com_ = false;
    IWICImagingFactory* factory_ = nullptr;
    OutFile out_;
    IStream* stream_ = nullptr;
    IWICBitmapEncoder* encoder_ = nullptr;
    IWICBitmapFrameEncode* frame_ = nullptr;
    // The layout agreed with the encoder for the current page; DoRows chooses its conversion by
    // it.
    WICPixelFormatGUID pixel_format_{};
    uint32_t row_bytes_ = 0;
    // Kept between calls so that batches of similar size reuse the memory.
    std::vector<uint8_t> buffer_;
};

}  // namespace

std::unique_ptr<ImageWriter> OpenWic(Format format, const std::string& path,
                                     const WriterOptions& options, std::string* error) {
    // On a failed Open the writer is destroyed on return, which releases whatever part of the
    // chain was built.
    auto w = std::make_unique<WicWriter>(format, path, options.jpeg_quality);
    if (!w->Open(error)) return nullptr;
    return w;
}

}  // namespace lmscan::detail
