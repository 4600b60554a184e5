// Fuzz target of the colour matrix loading: the input's first line is the
// model and, after a tab, the firmware revision (no tab: the model alone; an
// empty line: neither); the rest is the content of cm3.ini in a scratch
// Windows directory. Whatever the file holds (or the file it names with
// Path=), the flag stays a byte; a flag of 0 leaves both matrices as they
// were; any other flag puts the loaded coefficients into the active matrix.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/state.h"
#include "device/color_matrix.h"
#include "lmplat/control.h"
#include "test_env.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr std::array<int32_t, 9> kEarlier{1, -2, 3, -4, 5, -6, 7, -8, 9};

std::array<int32_t, 9> Active() {
    const COLORMATRIX& m = lmaspi::ActiveColorMatrix;
    return {m.m11, m.m12, m.m13, m.m21, m.m22, m.m23, m.m31, m.m32, m.m33};
}

}  // namespace

extern "C" int lm_fuzz_color_matrix(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Path= may name any file: keep to plain files, not devices that never end.
    for (std::string_view place : {"/dev", "/proc", "/sys", "\\\\.\\"}) {
        if (input.find(place) != std::string_view::npos) return 0;
    }
    const size_t nl = input.find('\n');
    const std::string_view first = input.substr(0, nl);
    const std::string_view content =
        nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
    const size_t tab = first.find('\t');
    const std::string model(first.substr(0, tab));
    const std::string revision(tab == std::string_view::npos ? "" : first.substr(tab + 1));

    static const std::string windows = [] {
        const std::string dir = lmtest::join(lmtest::scratch_dir(), "cm3win");
        lmtest::make_dirs(dir);
        return dir;
    }();
    lmtest::write_file(lmtest::join(windows, "cm3.ini"), content);
    plat_ctl_set_windows_directory(windows.c_str());

    lmaspi::ActiveColorMatrix = {7, 1, -2, 3, -4, 5, -6, 7, -8, 9};
    lmaspi::LoadedColorMatrix = kEarlier;
    if (first.empty()) {
        lmaspi::LoadColorMatrix(nullptr, nullptr);
    } else {
        lmaspi::LoadColorMatrix(model.c_str(),
                                tab == std::string_view::npos ? nullptr : revision.c_str());
    }
    Check(lmaspi::ActiveColorMatrix.Flag <= 0xFF);
    if (lmaspi::ActiveColorMatrix.Flag == 0) {
        Check(lmaspi::LoadedColorMatrix == kEarlier && Active() == kEarlier);
    } else {
        Check(Active() == lmaspi::LoadedColorMatrix);
    }
    return 0;
}
