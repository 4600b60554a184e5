// Fuzz target of the document readers: any file bytes, written to a scratch
// file and loaded as the "document" control loads it (PNM, PNG or TIFF by
// the first bytes; PNG and TIFF where the build has the libraries). A
// document that loads keeps the readers' limits (size, resolution) and its
// rows end in the white pixel and white row the sampling engine reads; a
// refusal has a reason.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "document.h"
#include "test_env.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool White(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != 255) return false;
    }
    return true;
}

}  // namespace

extern "C" int lm_fuzz_documents(const uint8_t* data, size_t size) {
    static const std::string file = lmtest::join(lmtest::scratch_dir(), "fuzz_document.img");
    lmtest::write_file(file, std::string_view(reinterpret_cast<const char*>(data), size));
    std::string error;
    const simscsi::DocumentPtr doc = simscsi::load_document(file, error);
    if (!doc) {
        Check(!error.empty());
        return 0;
    }
    const uint64_t w = doc->width(), h = doc->height();
    Check(w >= 1 && w <= simscsi::kMaxDocumentSide && h >= 1 && h <= simscsi::kMaxDocumentSide);
    Check(w * h <= simscsi::kMaxDocumentPixels);
    Check(doc->x_dpi() >= 1 && doc->x_dpi() <= 100000);
    Check(doc->y_dpi() >= 1 && doc->y_dpi() <= 100000);
    // The white pixel past the last column of the first and last rows, and
    // the white row outside the document on both sides.
    Check(White(doc->row(0) + 3 * w, 3) && White(doc->row(h - 1) + 3 * w, 3));
    Check(White(doc->row(-1), 3 * (w + 1)) && White(doc->row(h), 3 * (w + 1)));
    return 0;
}
