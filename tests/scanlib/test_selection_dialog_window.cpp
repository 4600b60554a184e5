// The real CHOOSESCANNER dialog on an X screen: the Windows build under Wine
// with its X11 driver on a private Xvfb display (scripts/xvfb-test). The
// built library opens it on a bus with scanners on two adapters; a dialog
// script drives it with window messages; a CALL step reads the caption and
// the lines back from the controls and takes a picture of the dialog as the
// screen shows it, kept as <build>/artifacts/choose-scanner.png.
#include <wincodec.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lmaspi32.h"
#include "lmplat/control.h"
#include "lmplat/platform.h"
#include "scanlib_env.h"
#include "test_env.h"

namespace {

using namespace scantest;

constexpr int32_t kAdapterLine = 1011;
constexpr int32_t kFirstRadio = 1000;
constexpr int32_t kNext = 1010;

std::string Scanner(std::string product) {
    product.resize(16, ' ');
    return "LUMEDRA   " + product;
}

// The screen's pixels inside a rectangle, top row first, B, G, R, x per pixel.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> bgrx;
    uint32_t At(int x, int y) const {
        const uint8_t* p = &bgrx[(static_cast<size_t>(y) * width + x) * 4];
        return p[0] | (p[1] << 8) | (p[2] << 16);
    }
};

Picture Grab(const RECT& r) {
    Picture pic;
    pic.width = r.right - r.left;
    pic.height = r.bottom - r.top;
    if (pic.width <= 0 || pic.height <= 0) return pic;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = pic.width;
    bi.bmiHeader.biHeight = -pic.height;  // top row first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, pic.width, pic.height, screen, r.left, r.top, SRCCOPY | CAPTUREBLT);
        GdiFlush();
        const auto* p = static_cast<const uint8_t*>(bits);
        pic.bgrx.assign(p, p + static_cast<size_t>(pic.width) * pic.height * 4);
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pic;
}

// Pixels of the control's rectangle (within the dialog's picture) that differ
// from the dialog's face colour: its text, as drawn.
int InkOf(HWND dialog, int32_t id, const Picture& pic, uint32_t face) {
    RECT window{}, control{};
    GetWindowRect(dialog, &window);
    GetWindowRect(GetDlgItem(dialog, id), &control);
    int ink = 0;
    for (int y = std::max(0L, control.top - window.top);
         y < std::min<long>(pic.height, control.bottom - window.top); ++y) {
        for (int x = std::max(0L, control.left - window.left);
             x < std::min<long>(pic.width, control.right - window.left); ++x) {
            if (pic.At(x, y) != face) ++ink;
        }
    }
    return ink;
}

// PNG through the Windows Imaging Component; "" or the reason it failed.
std::string SavePng(const Picture& pic, const std::string& path) {
    std::vector<uint8_t> bgr;
    bgr.reserve(static_cast<size_t>(pic.width) * pic.height * 3);
    for (size_t i = 0; i < pic.bgrx.size(); i += 4) {
        bgr.insert(bgr.end(), {pic.bgrx[i], pic.bgrx[i + 1], pic.bgrx[i + 2]});
    }
    std::wstring wide(path.begin(), path.end());
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    std::string failed;
    auto step = [&](HRESULT hr, const char* what) {
        if (failed.empty() && FAILED(hr)) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
            failed = std::string(what) + " failed: " + code;
        }
        return failed.empty();
    };
    if (step(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&factory)),
             "the imaging factory") &&
        step(factory->CreateStream(&stream), "a stream") &&
        step(stream->InitializeFromFilename(wide.c_str(), GENERIC_WRITE), "opening the file") &&
        step(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder),
             "the PNG encoder") &&
        step(encoder->Initialize(stream, WICBitmapEncoderNoCache), "starting the file") &&
        step(encoder->CreateNewFrame(&frame, nullptr), "a frame") &&
        step(frame->Initialize(nullptr), "starting the frame") &&
        step(frame->SetSize(static_cast<UINT>(pic.width), static_cast<UINT>(pic.height)),
             "the size")) {
        WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
        if (step(frame->SetPixelFormat(&format), "the pixel format") &&
            format != GUID_WICPixelFormat24bppBGR) {
            failed = "the PNG encoder does not take 24-bit BGR";
        }
        step(frame->WritePixels(static_cast<UINT>(pic.height), static_cast<UINT>(pic.width) * 3,
                                static_cast<UINT>(bgr.size()), bgr.data()),
             "writing the pixels") &&
            step(frame->Commit(), "finishing the frame") &&
            step(encoder->Commit(), "finishing the file");
    }
    if (frame) frame->Release();
    if (encoder) encoder->Release();
    if (stream) stream->Release();
    if (factory) factory->Release();
    if (SUCCEEDED(init)) CoUninitialize();
    return failed;
}

// What the CALL step found.
struct Seen {
    std::string caption, adapterLine;
    std::array<std::string, 7> lines;
    std::array<int, 8> ink{};  // the adapter line, then the seven radios
    int distinctColours = 0;
    std::string picture, saveError;
};

void LookAndShoot(plat_window window, void* context) {
    auto& seen = *static_cast<Seen*>(context);
    HWND dialog = static_cast<HWND>(window);
    char buf[128];
    GetWindowTextA(dialog, buf, sizeof buf);
    seen.caption = buf;
    plat_get_dlg_item_text(dialog, kAdapterLine, buf, sizeof buf);
    seen.adapterLine = buf;
    for (int k = 0; k < 7; ++k) {
        plat_get_dlg_item_text(dialog, kFirstRadio + k, buf, sizeof buf);
        seen.lines[static_cast<size_t>(k)] = buf;
    }
    // The X server has the dialog once Wine has painted it and handed it
    // over; the picture is taken again until every line carries ink (a few
    // tenths of a second; 5 s at most).
    SetForegroundWindow(dialog);
    RedrawWindow(dialog, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    Picture pic;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Paint messages only: the script's own messages wait for this step
        // to end.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(50);
        RECT r{};
        GetWindowRect(dialog, &r);
        pic = Grab(r);
        if (pic.bgrx.empty()) continue;
        // The face colour: the client area just inside the left border, below
        // the caption, where no control lies.
        POINT face{2, 2};
        ClientToScreen(dialog, &face);
        const uint32_t faceColour = pic.At(face.x - r.left, face.y - r.top);
        seen.ink[0] = InkOf(dialog, kAdapterLine, pic, faceColour);
        for (int k = 0; k < 7; ++k) {
            seen.ink[static_cast<size_t>(k) + 1] = InkOf(dialog, kFirstRadio + k, pic, faceColour);
        }
        if (*std::min_element(seen.ink.begin(), seen.ink.end()) > 20) break;
    }
    std::vector<uint32_t> colours;
    for (int y = 0; y < pic.height; ++y) {
        for (int x = 0; x < pic.width; ++x) colours.push_back(pic.At(x, y));
    }
    std::sort(colours.begin(), colours.end());
    seen.distinctColours =
        static_cast<int>(std::unique(colours.begin(), colours.end()) - colours.begin());
    const std::string folder = lmtest::join(lmtest::build_dir(), "artifacts");
    lmtest::make_dirs(folder);
    seen.picture = lmtest::join(folder, "choose-scanner.png");
    seen.saveError = pic.bgrx.empty() ? "no picture" : SavePng(pic, seen.picture);
}

plat_dialog_step Step(plat_step_kind kind, int32_t id = 0) {
    plat_dialog_step s{};
    s.kind = kind;
    s.id = id;
    return s;
}

TEST(ChooseScannerWindow, RealDialogOnTheScreen) {
    if (const char* skip = std::getenv("LM_XVFB_SKIP")) GTEST_SKIP() << skip;
    if (!std::getenv("LM_XVFB_DISPLAY")) {
        GTEST_SKIP() << "no X display: run through scripts/xvfb-test (ctest does)";
    }
    if (!plat_ctl_clock_is_virtual()) plat_ctl_clock_virtual(1);
    plat_ctl_set_windows_directory(lmtest::layout_dir().c_str());
    LoadBus(
        "[bus]\nadapters=3\n"
        "[adapter0]\nidentifier=FIRST CARD\ntarget2=scanner:m3600\ntarget4=scanner:m3300\n"
        "[adapter1]\nidentifier=SECOND CARD\ntarget3=disk\n"
        "[adapter2]\nidentifier=THIRD CARD\ntarget1=scanner:m2200d\n");
    plat_module library = plat_load_library(
        lmtest::join(lmtest::join(lmtest::join(lmtest::layout_dir(), "ZIVADOR"), "SCANDRV"),
                     "LMASPI32.DLL")
            .c_str());
    ASSERT_NE(library, nullptr);
    auto proc = [&](const char* name) { return plat_get_proc(library, name); };
    auto initializeDriver =
        reinterpret_cast<LMASPI32_InitializeDriver_PROC>(proc("InitializeDriver"));
    auto initializeScanner =
        reinterpret_cast<LMASPI32_InitializeScanner_PROC>(proc("InitializeScanner"));
    auto chooseScanner = reinterpret_cast<LMASPI32_ChooseScanner_PROC>(proc("ChooseScanner"));
    ASSERT_TRUE(initializeDriver && initializeScanner && chooseScanner);
    ASSERT_EQ(initializeDriver(), 1);
    const TempWindows windows = MakeTempWindows("choosewindow", "system32");
    plat_ctl_set_windows_directory(windows.windows.c_str());
    ASSERT_EQ(initializeScanner(), 1);  // adapter 2, target 1

    Seen seen;
    std::vector<plat_dialog_step> steps{Step(PLAT_STEP_CLICK, kNext), Step(PLAT_STEP_CALL),
                                        Step(PLAT_STEP_CLOSE)};
    steps[1].call = LookAndShoot;
    steps[1].context = &seen;
    ASSERT_EQ(plat_ctl_dialog_script(steps.data(), static_cast<uint32_t>(steps.size())), 1);
    EXPECT_EQ(chooseScanner(nullptr), 1);
    EXPECT_EQ(plat_ctl_dialog_steps_run(), 3);

    EXPECT_EQ(seen.caption, "Choose Scanner");
    EXPECT_EQ(seen.adapterLine, "SCSI CARD : FIRST CARD");
    const std::array<std::string, 7> devices{
        "", "None", Scanner("Quillon M3600"), "None", Scanner("Quillon M3300"), "None", "None"};
    for (size_t k = 0; k < 7; ++k) {
        EXPECT_EQ(seen.lines[k], "ID " + std::to_string(k) + ": " + devices[k]);
    }
    EXPECT_EQ(seen.saveError, "");
    std::printf("screenshot: %s\n", seen.picture.c_str());
    ::testing::Test::RecordProperty("screenshot", seen.picture);
    // Not blank: more than the face and a frame, and ink on every line.
    EXPECT_GT(seen.distinctColours, 3);
    for (size_t i = 0; i < seen.ink.size(); ++i) {
        EXPECT_GT(seen.ink[i], 20) << (i == 0 ? "adapter line" : "radio " + std::to_string(i - 1));
    }
    plat_ctl_set_windows_directory(lmtest::layout_dir().c_str());
    plat_free_library(library);
    Sim("load");
}

}  // namespace
