// Colour matrix: the matrix the host applies (loaded per model and firmware
// from cm3.ini, switched by SetColorMatrix) and the separate matrix that is
// downloaded into scanners that correct colours themselves.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace lmaspi {

// Loads the colour matrix of a model (the product identification without
// trailing blanks) and firmware revision (4 characters) from "\cm3.ini" in the
// Windows directory and the matrix file it names. Sets ActiveColorMatrix.Flag;
// when that is not 0, the nine coefficients go into ActiveColorMatrix and
// LoadedColorMatrix. Missing files, sections and keys give the defaults.
void LoadColorMatrix(const char* model, const char* firmwareVersion);

// The download block: nine 16-bit sign-and-magnitude words, low byte first.
inline constexpr uint32_t kColorMatrixBlockBytes = 18;
using MatrixCoefficients = std::array<int16_t, 9>;

// Each row's sum divided by divisor (truncating) must be exactly 1; a divisor
// of 0 fails.
bool MatrixRowsPass(int16_t divisor, const MatrixCoefficients& coefficients);

// One coefficient divided by divisor in single precision, as the scanner's
// word: bit 12 sign, bits 10-11 integer part, bits 0-9 fraction in 1/1024
// (truncated). Empty for a divisor of 0 or a quotient of magnitude 4 or more,
// which the word cannot hold.
std::optional<uint16_t> EncodeMatrixCoefficient(int16_t coefficient, int16_t divisor);

// The 18-byte block, or empty when a row fails the check or a coefficient
// cannot be encoded.
std::optional<std::array<uint8_t, kColorMatrixBlockBytes>> EncodeColorMatrix(
    int16_t divisor, const MatrixCoefficients& coefficients);

// Sends the block to the selected scanner when ScannerCapability bit 12 is set.
// 1 when sent or not needed; 0 when refused (nothing sent) or the command failed.
int32_t DownloadColorMatrix(int16_t divisor, const int16_t coefficients[9]);

}  // namespace lmaspi
