// Reading back in the Windows build through the Windows Imaging Component's
// decoders (PDF is not written there).
#include <wincodec.h>
#include <windows.h>

#include "readback.h"

namespace lmtest {

namespace {

// Ties a WIC pixel format to the name reported as the picture's coding and to whether it is read
// back as one channel.
struct PixelFormatName {
    const GUID* guid;
    const char* name;
    bool grey;
};

// A format that is not listed here is reported as "other" and read as colour.
const PixelFormatName kFormats[] = {
    {&GUID_WICPixelFormatBlackWhite, "BlackWhite", true},
    {&GUID_WICPixelFormat2bppGray, "2bppGray", true},
    {&GUID_WICPixelFormat4bppGray, "4bppGray", true},
    {&GUID_WICPixelFormat8bppGray, "8bppGray", true},
    {&GUID_WICPixelFormat16bppGray, "16bppGray", true},
    {&GUID_WICPixelFormat24bppBGR, "24bppBGR", false},
    {&GUID_WICPixelFormat24bppRGB, "24bppRGB", false},
    {&GUID_WICPixelFormat32bppBGRA, "32bppBGRA", false},
    {&GUID_WICPixelFormat32bppBGR, "32bppBGR", false},
};

// HRESULT is signed; the cast makes a failure print as eight plain digits, such as 0x80004005 for
// E_FAIL.
std::string Hex(HRESULT hr) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
    return buf;
}

// Takes size, resolution and format from the frame, then its pixels through a converter. The
// factory and the frame stay the caller's; only the converter is released here. Pixels are filled
// in only on success.
bool ReadFrame(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, Picture* pic,
               std::string* error) {
    UINT w = 0, h = 0;
    double dx = 0, dy = 0;
    WICPixelFormatGUID fmt{};
    frame->GetSize(&w, &h);
    frame->GetResolution(&dx, &dy);
    frame->GetPixelFormat(&fmt);
    pic->width = w;
    pic->height = h;
    pic->dpi_x = dx;
    pic->dpi_y = dy;
    bool grey = false;
    pic->coding = "other";
    for (const auto& f : kFormats) {
        if (fmt == *f.guid) {
            pic->coding = f.name;
            grey = f.grey;
        }
    }
    pic->channels = grey ? 1 : 3;
    // Through 32-bit B, G, R, A, which the converter makes of every format.
    IWICFormatConverter* conv = nullptr;
    // hr carries the first failure past the later steps, so the release and the error report are
    // each needed only once.
    HRESULT hr = factory->CreateFormatConverter(&conv);
    if (SUCCEEDED(hr)) {
        hr = conv->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                              0, WICBitmapPaletteTypeCustom);
    }
    std::vector<uint8_t> raw(size_t{w} * h * 4);
    if (SUCCEEDED(hr)) {
        // A null rectangle means the whole frame. Rows are w * 4 bytes without padding, 40 for a
        // width of 10, which the indexing below relies on.
        hr = conv->CopyPixels(nullptr, w * 4, static_cast<UINT>(raw.size()), raw.data());
    }
    if (conv) conv->Release();
    if (FAILED(hr)) {
        *error = "WIC cannot decode a frame (" + pic->coding + "): " + Hex(hr);
        return false;
    }
    pic->pixels.resize(size_t{w} * h * pic->channels);
    for (size_t i = 0; i < size_t{w} * h; ++i) {
        // Converted grey has equal blue, green and red, so the first byte will do. Colour is
        // reordered from B, G, R to R, G, B.
        if (grey) {
            pic->pixels[i] = raw[4 * i];
        } else {
            pic->pixels[3 * i] = raw[4 * i + 2];
            pic->pixels[3 * i + 1] = raw[4 * i + 1];
            pic->pixels[3 * i + 2] = raw[4 * i];
        }
    }
    return true;
}

// WIC picks the decoder for the file, so TIFF, PNG and JPEG share this path. There is one way out,
// so that the COM objects are released before COM is closed.
bool ReadWic(const std::string& path, std::vector<Picture>* pages, std::string* error) {
    // Also true when COM was already initialised on this thread in the same mode, which still has
    // to be balanced by CoUninitialize. After a failure nothing may be undone.
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    IWICImagingFactory* factory = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
    std::wstring wpath(path.begin(), path.end());
    if (SUCCEEDED(hr)) {
        hr = factory->CreateDecoderFromFilename(wpath.c_str(), nullptr, GENERIC_READ,
                                                WICDecodeMetadataCacheOnDemand, &decoder);
    }
    UINT frames = 0;
    if (SUCCEEDED(hr)) hr = decoder->GetFrameCount(&frames);
    bool ok = SUCCEEDED(hr);
    if (!ok) *error = "WIC cannot open " + path + ": " + Hex(hr);
    // Stops at the first frame that fails; the frames before it stay in the list.
    for (UINT i = 0; ok && i < frames; ++i) {
        IWICBitmapFrameDecode* frame = nullptr;
        hr = decoder->GetFrame(i, &frame);
        Picture pic;
        // If GetFrame failed, frame is not usable, and the short circuit keeps ReadFrame from
        // being called.
        ok = SUCCEEDED(hr) && ReadFrame(factory, frame, &pic, error);
        // hr holds only the result of GetFrame, so a reason written by ReadFrame is not
        // overwritten.
        if (FAILED(hr)) *error = "WIC cannot read frame " + std::to_string(i) + ": " + Hex(hr);
        if (frame) frame->Release();
        if (ok) pages->push_back(std::move(pic));
    }
    if (decoder) decoder->Release();
    if (factory) factory->Release();
    if (com) CoUninitialize();
    return ok;
}

}  // namespace

// The resolutions are unnamed because only PDF rendering would need them; PDF leaves the switch
// and is refused with a reason.
bool ReadPictures(lmscan::Format format, const std::string& path, double, double,
                  std::vector<Picture>* pages, std::string* error) {
    pages->clear();
    switch (format) {
        case lmscan::Format::Pnm: {
            Picture pic;
            if (!ReadPnm(path, &pic, error)) return false;
            pages->push_back(std::move(pic));
            return true;
        }
        case lmscan::Format::Tiff:
        case lmscan::Format::Png:
        case lmscan::Format::Jpeg:
            return ReadWic(path, pages, error);
        case lmscan::Format::Pdf:
            break;
    }
    *error = "no PDF reader in this build";
    return false;
}

}  // namespace lmtest
