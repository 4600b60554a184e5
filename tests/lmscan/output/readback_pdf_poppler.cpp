// PDF read back natively through poppler: every page rendered as a viewer
// shows it.
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <memory>

#include "readback.h"

namespace lmtest {

bool ReadPdf(const std::string& path, double dpi_x, double dpi_y, std::vector<Picture>* pages,
             std::string* error) {
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
    if (!doc) {
        *error = "poppler cannot open " + path;
        return false;
    }
    // Rendered at four times the resolution and sampled in the middle of
    // every 4 x 4 block: at a scale of four the renderer repeats image pixels
    // instead of interpolating them, so each sample is the image's own value.
    constexpr int kScale = 4;
    poppler::page_renderer renderer;
    renderer.set_render_hints(0);  // no anti-aliasing
    for (int i = 0; i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        const poppler::rectf box = page->page_rect(poppler::media_box);
        poppler::image img = renderer.render_page(page.get(), dpi_x * kScale, dpi_y * kScale);
        if (!img.is_valid() || img.format() != poppler::image::format_argb32) {
            *error = "poppler cannot render page " + std::to_string(i);
            return false;
        }
        Picture pic;
        pic.width = static_cast<uint32_t>(img.width() / kScale);
        pic.height = static_cast<uint32_t>(img.height() / kScale);
        pic.dpi_x = pic.width * 72.0 / box.width();
        pic.dpi_y = pic.height * 72.0 / box.height();
        pic.channels = 3;
        pic.coding = "pdf";
        pic.pixels.resize(size_t{pic.width} * pic.height * 3);
        for (uint32_t y = 0; y < pic.height; ++y) {
            const auto* row =
                reinterpret_cast<const uint8_t*>(img.const_data()) +
                size_t{y * kScale + kScale / 2} * static_cast<size_t>(img.bytes_per_row());
            for (uint32_t x = 0; x < pic.width; ++x) {
                const uint8_t* in = row + 4 * size_t{x * kScale + kScale / 2};
                uint8_t* out = &pic.pixels[(size_t{y} * pic.width + x) * 3];
                out[0] = in[2];  // B, G, R, A in memory
                out[1] = in[1];
                out[2] = in[0];
            }
        }
        pages->push_back(std::move(pic));
    }
    return true;
}

}  // namespace lmtest
