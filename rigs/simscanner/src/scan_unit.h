// The imaging part of a scanner: the documents on the glass and in the
// transparency unit, the feeder, the stored window, shading, tone tables and
// the page being read. It answers SET WINDOW (window.*), SCAN and OBJECT
// POSITION (scan_command.cpp), the feeder status command (feeder.*), READ
// data type 0 image data and 0x40 end-of-page status (read_image.cpp), the
// calibration data types (shading.*) and SEND 0x81 tone tables
// (tone_tables.*), and the controls document, feeder, shading, calibration
// and tone.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device_service.h"
#include "document.h"
#include "feeder.h"
#include "model_table.h"
#include "page.h"
#include "scan_traits.h"
#include "shading.h"
#include "tone_tables.h"
#include "window.h"

namespace simscsi {

inline constexpr uint8_t kOpScan = 0x1B;
inline constexpr uint8_t kOpObjectPosition = 0x31;
inline constexpr uint8_t kTypeImage = 0x00;
inline constexpr uint8_t kTypeEndOfPage = 0x40;

// Options from the configuration value (scanner:<model>,<option>...).
struct ScanOptions {
    bool ripple = false;  // "ripple": shading ripple from power-up
    bool tone16 = false;  // "tone16": tone tables in the 16-bit form
    // "batch=none|tone|window|both": INQUIRY byte 50 bits 2 (tone tables kept
    // over a feeder batch) and 1 (window kept) as given instead of the model's;
    // -1 keeps the model's. Models with the extended block only.
    int batch = -1;
    // "flatbed=<width>x<length>" (1/300 inch): the flatbed size INQUIRY bytes
    // 81-84 report instead of the model's; 0 keeps the model's. Only what is
    // reported changes: windows are still checked against the model's own
    // flatbed. Models with the extended block and a flatbed only.
    uint16_t flatbed_width = 0, flatbed_length = 0;
};

class ScanUnit final : public DeviceService {
public:
    ScanUnit(const ScannerModel& model, TransferTables tables, const ScanOptions& options);

    Reply set_window(const Command& command);
    Reply scan(const Command& command);
    Reply object_position(const Command& command);
    Reply feeder_status(const Command& command) const { return feeder_.status_command(command); }

    void describe(std::string& text) const override;
    bool control(const std::vector<std::string>& words, std::string& reply, bool& ok) override;

private:
    Reply read_image(const Transfer& t);
    Reply read_end_of_page(const Transfer& t) const;
    Reply send_81(const Transfer& t);
    bool document_control(const std::vector<std::string>& words, std::string& reply, bool& ok);
    const Window* window() const { return window_ ? &*window_ : nullptr; }

    ScanTraits traits_;
    DocumentPtr flatbed_, tpu_;
    std::string flatbed_name_ = "chart", tpu_name_ = "chart";
    Feeder feeder_;
    Shading shading_;
    std::optional<ToneTables> tones_;  // models that take tone tables
    std::optional<Window> window_;
    std::unique_ptr<Page> page_;
    bool end_of_page_ = false;
    uint32_t pages_ = 0;
    int object_position_ = -1;
};

}  // namespace simscsi
