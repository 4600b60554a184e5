// Colour matrix: loading from cm3.ini, SetColorMatrix and the download block.
#include "device/color_matrix.h"

#include <cstddef>
#include <cstring>

#include "core/command_set.h"
#include "core/commands.h"
#include "core/library_exports.h"
#include "core/paths.h"
#include "core/state.h"
#include "lmplat/platform.h"

namespace lmaspi {

namespace {

inline constexpr const char* kColorMatrixFile = "\\cm3.ini";
inline constexpr const char* kDefaultMatrixSection = "Color Matrix1";
inline constexpr uint32_t kProfileChars = 256;
inline constexpr uint32_t kModelChars = 20;    // tagScannerAbilityEx.Model
inline constexpr uint32_t kRevisionChars = 4;  // the product revision
inline constexpr uint32_t kColorMatrixTimeout = 3000;

struct CoefficientKey {
    const char* name;
    int32_t fallback;
};
// Row by row; the defaults are the identity matrix.
inline constexpr std::array<CoefficientKey, 9> kCoefficientKeys{{
    {"m11", 10000},
    {"m12", 0},
    {"m13", 0},
    {"m21", 0},
    {"m22", 10000},
    {"m23", 0},
    {"m31", 0},
    {"m32", 0},
    {"m33", 10000},
}};

inline constexpr uint16_t kSignBit = 1u << 12;
inline constexpr int kIntegerShift = 10;
inline constexpr int kFractionBits = 10;
inline constexpr int32_t kMaxMagnitude = 4;  // the integer part has two bits

// A NUL-terminated copy of at most N characters of text (empty for null).
template <std::size_t N>
std::array<char, N + 1> Bounded(const char* text) {
    std::array<char, N + 1> out{};
    for (std::size_t i = 0; text && i < N && text[i]; ++i) out[i] = text[i];
    return out;
}

std::array<int32_t, 9> CoefficientsOf(const COLORMATRIX& matrix) {
    std::array<int32_t, 9> values{};
    std::memcpy(values.data(),
                reinterpret_cast<const uint8_t*>(&matrix) + offsetof(COLORMATRIX, m11),
                sizeof values);
    return values;
}

void SetCoefficients(COLORMATRIX& matrix, const std::array<int32_t, 9>& values) {
    std::memcpy(reinterpret_cast<uint8_t*>(&matrix) + offsetof(COLORMATRIX, m11), values.data(),
                sizeof values);
}

}  // namespace

void LoadColorMatrix(const char* model, const char* firmwareVersion) {
    const auto section = Bounded<kModelChars - 1>(model);
    const auto revision = Bounded<kRevisionChars>(firmwareVersion);

    // A Windows directory too long for the path buffer counts as a missing file.
    std::array<char, kPathChars> iniPath{};
    std::array<char, kProfileChars> matrixFile{};
    if (WindowsDirectoryPath(kColorMatrixFile, iniPath)) {
        plat_profile_get_string(section.data(), "Path", iniPath.data(), matrixFile.data(),
                                kProfileChars, iniPath.data());
    }

    std::array<char, kProfileChars> matrixSection{};
    plat_profile_get_string(section.data(), revision.data(), kDefaultMatrixSection,
                            matrixSection.data(), kProfileChars, matrixFile.data());

    // Values that are not numbers read as the profile functions parse them.
    const uint32_t flag = plat_profile_get_int(matrixSection.data(), "Flag", 0, matrixFile.data());
    ActiveColorMatrix.Flag = static_cast<uint16_t>(flag & 0xFF);
    if (ActiveColorMatrix.Flag == 0) return;  // the coefficients keep their values

    for (std::size_t k = 0; k < kCoefficientKeys.size(); ++k) {
        LoadedColorMatrix[k] = static_cast<int32_t>(
            plat_profile_get_int(matrixSection.data(), kCoefficientKeys[k].name,
                                 kCoefficientKeys[k].fallback, matrixFile.data()));
    }
    SetCoefficients(ActiveColorMatrix, LoadedColorMatrix);
}

int32_t SetColorMatrix(COLORMATRIX* matrix) {
    // A null record changes nothing, like an unknown Flag.
    if (!matrix) return 1;
    switch (matrix->Flag) {
        case 0:
            ActiveColorMatrix.Flag = 0;
            break;
        case 1:
            ActiveColorMatrix.Flag = 1;
            SetCoefficients(ActiveColorMatrix, LoadedColorMatrix);
            break;
        case 2:
            ActiveColorMatrix.Flag = 2;
            SetCoefficients(ActiveColorMatrix, CoefficientsOf(*matrix));
            break;
        default:
            break;
    }
    return 1;
}

bool MatrixRowsPass(int16_t divisor, const MatrixCoefficients& c) {
    // Divisor 0 fails the check: nothing is sent.
    if (divisor == 0) return false;
    for (std::size_t row = 0; row < 3; ++row) {
        const int32_t sum = int32_t{c[3 * row]} + c[3 * row + 1] + c[3 * row + 2];
        if (sum / divisor != 1) return false;
    }
    return true;
}

std::optional<uint16_t> EncodeMatrixCoefficient(int16_t coefficient, int16_t divisor) {
    if (divisor == 0) return std::nullopt;
    // The quotient is taken in single precision; the store through a volatile
    // keeps an x87 build from carrying extra precision into the bits.
    volatile float quotient = static_cast<float>(coefficient) / static_cast<float>(divisor);
    float v = quotient;
    uint16_t word = 0;
    if (v < 0) {
        word |= kSignBit;
        v = -v;
    }
    const auto n = static_cast<int32_t>(v);
    // Magnitudes of 4 or more do not fit the word: the download is refused.
    if (n >= kMaxMagnitude) return std::nullopt;
    word = static_cast<uint16_t>(word | n << kIntegerShift);
    float f = v - static_cast<float>(n);
    for (int bit = kFractionBits - 1; bit >= 0; --bit) {
        f = 2 * f;
        if (f >= 1) {
            word = static_cast<uint16_t>(word | 1u << bit);
            f = f - 1;
        }
    }
    return word;
}

std::optional<std::array<uint8_t, kColorMatrixBlockBytes>> EncodeColorMatrix(
    int16_t divisor, const MatrixCoefficients& coefficients) {
    if (!MatrixRowsPass(divisor, coefficients)) return std::nullopt;
    std::array<uint8_t, kColorMatrixBlockBytes> block{};
    for (std::size_t k = 0; k < coefficients.size(); ++k) {
        const std::optional<uint16_t> word = EncodeMatrixCoefficient(coefficients[k], divisor);
        if (!word) return std::nullopt;
        block[2 * k] = static_cast<uint8_t>(*word);  // low byte first
        block[2 * k + 1] = static_cast<uint8_t>(*word >> 8);
    }
    return block;
}

int32_t DownloadColorMatrix(int16_t divisor, const int16_t coefficients[9]) {
    if (!coefficients) return 0;
    MatrixCoefficients c{};
    std::memcpy(c.data(), coefficients, sizeof c);
    // A failed check or an unencodable coefficient sends nothing; the scanner
    // keeps its previous matrix.
    const auto block = EncodeColorMatrix(divisor, c);
    if (!block) return 0;
    if (!(ScannerCapability & kCapabilityMatrixDownload)) return 1;
    return SendData(block->data(), 0, SEND_COLOR_MATRIX, kColorMatrixBlockBytes,
                    kColorMatrixTimeout);
}

}  // namespace lmaspi
