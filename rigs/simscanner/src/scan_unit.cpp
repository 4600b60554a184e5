/*
 * Joins the window, documents, feeder, shading and tone tables into one device. The constructor
 * derives the traits and registers handlers for the data types the model supports. SET WINDOW
 * stores a window and drops the current page; SCAN builds a new page from that window, and image
 * READs drain it. Calibration handlers share the same stored window. Text controls change
 * documents and settings, and describe prints the resulting state.
 */
#include "scan_unit.h"

namespace simscsi {
namespace {

// A document given at power-up: the chart, made at the first page that
// needs it.
constexpr const char* kChart = "chart";

const char* source_name(Source s) {
    switch (s) {
        case Source::Flatbed:
            return "flatbed";
        case Source::Feeder:
            return "feeder";
        case Source::Tpu:
            return "tpu";
    }
    return "?";
}

}  // namespace

// feeder_ and shading_ are built from traits_, so traits_ must stay declared before them in the
// class: members are initialised in declaration order. The handlers capture this, so the object
// must stay at its address while the tables are in use.
ScanUnit::ScanUnit(const ScannerModel& model, TransferTables tables, const ScanOptions& options)
    : traits_(scan_traits(model)),
      feeder_(traits_.feeder),
      shading_(model, traits_, options.ripple) {
    // This must precede the registration of SEND 0x81 below, which tests whether tones_ exists.
    if (traits_.tone_download) tones_.emplace(traits_.asic, options.tone16);
    tables.read.add(kTypeImage, [this](const Transfer& t) { return read_image(t); });
    tables.read.add(kTypeEndOfPage, [this](const Transfer& t) { return read_end_of_page(t); });
    if (shading_.calibrates()) {
        tables.read.add(kTypeCalibrationInfo,
                        [this](const Transfer& t) { return shading_.read_info(t, window()); });
        // Mono and colour rows share one handler. window() is evaluated at each transfer, so the
        // handler sees the latest window, or null before the first SET WINDOW.
        auto rows = [this](const Transfer& t) { return shading_.read_rows(t, window()); };
        tables.read.add(kTypeCalibrationMono, rows);
        tables.read.add(kTypeCalibrationColour, rows);
    }
    if (traits_.calibration == CalibrationForm::StatusByte) {
        tables.read.add(kTypeCalibrationStatus,
                        [this](const Transfer& t) { return shading_.read_status(t); });
    }
    if (traits_.calibration == CalibrationForm::Info) {
        tables.send.add(kTypeGainsInfoForm,
                        [this](const Transfer& t) { return shading_.send_gains(t, window()); });
    }
    // One data type serves two purposes, so it is registered once and send_81 sorts the transfers
    // by qualifier.
    if (tones_ || traits_.calibration == CalibrationForm::StatusByte) {
        tables.send.add(kTypeToneTable, [this](const Transfer& t) { return send_81(t); });
    }
}

// SEND 0x81: tone tables (qualifier 0-2) on models that take them, gains
// (qualifier 0x11, 0x12) on older models with the calibration status byte.
Reply ScanUnit::send_81(const Transfer& t) {
    // On a model without tone tables, qualifiers 0 to 2 fall through to the invalid field reply.
    if (t.qualifier <= 2 && tones_) return tones_->send(t);
    if ((t.qualifier == kGainsMono || t.qualifier == kGainsColour) &&
        traits_.calibration == CalibrationForm::StatusByte) {
        return shading_.send_gains(t, window());
    }
    return Reply::check(sense::kInvalidField);
}

Reply ScanUnit::set_window(const Command& command) {
    // Parsed into a local, so a refused command leaves the stored window and the page in progress
    // untouched.
    Window w;
    if (auto bad = parse_set_window(command, traits_, w)) return Reply::check(*bad);
    window_ = w;
    // The old page was made for the old window. Image READs now get a sequence error until the
    // next SCAN.
    page_.reset();
    end_of_page_ = false;
    shading_.restart_rows();
    Reply reply = Reply::good();
    // The 8-byte parameter header plus the descriptor: a 51-byte descriptor makes 59 bytes taken.
    reply.data_out_taken = static_cast<uint32_t>(8 + w.descriptor_length);
    return reply;
}

bool ScanUnit::document_control(const std::vector<std::string>& words, std::string& reply,
                                bool& ok) {
    // Preset to failure so that every early return below reports an error; the true result only
    // says that the command was handled here.
    ok = false;
    if (words.size() != 3 || (words[1] != "flatbed" && words[1] != "tpu")) {
        reply = "usage: document flatbed|tpu <path>|chart|none";
        return true;
    }
    const bool tpu = words[1] == "tpu";
    if (tpu ? !traits_.tpu : !traits_.flatbed) {
        reply = std::string("this model has no ") + (tpu ? "transparency unit" : "flatbed");
        return true;
    }
    // Stays null for "none". The name is stored along with it, because scan() makes the chart when
    // the slot is empty and the name is still "chart".
    DocumentPtr doc;
    const std::string& what = words[2];
    if (what == kChart) {
        // Made now rather than at the next SCAN, so that a lack of memory is reported to whoever
        // gave the command.
        doc = test_chart_document();
        if (!doc) {
            reply = "not enough memory for the test chart";
            return true;
        }
    } else if (what != "none") {
        std::string error;
        // Loaded into a local first: if it fails, the previous document and its name remain.
        doc = load_document(what, error);
        if (!doc) {
            reply = error;
            return true;
        }
    }
    (tpu ? tpu_ : flatbed_) = std::move(doc);
    (tpu ? tpu_name_ : flatbed_name_) = what;
    reply = "ok";
    ok = true;
    return true;
}

// Offers the words to each part in turn until one claims them. False means that none did, and the
// caller may try elsewhere.
bool ScanUnit::control(const std::vector<std::string>& words, std::string& reply, bool& ok) {
    if (words.empty()) return false;
    if (words[0] == "document") return document_control(words, reply, ok);
    if (feeder_.control(words, reply, ok)) return true;
    if (shading_.control(words, reply, ok)) return true;
    if (words[0] == "tone") {
        ok = false;
        // Checked before the syntax, so a model without tone tables gives this reply to any tone
        // command.
        if (!tones_) {
            reply = "this model has its own tone hardware and takes no tone tables";
        } else if (words.size() != 3 || words[1] != "form" ||
                   (words[2] != "8" && words[2] != "16")) {
            reply = "usage: tone form 8|16";
        } else {
            tones_->set_sixteen_bit(words[2] == "16");
            reply = "ok";
            ok = true;
        }
        return true;
    }
    return false;
}

// Lines for the flatbed, transparency unit and tone tables appear only when the model has them,
// while a window or page not yet set is printed as "-".
void ScanUnit::describe(std::string& text) const {
    if (traits_.flatbed) text += "flatbed=" + flatbed_name_ + '\n';
    if (traits_.tpu) text += "tpu=" + tpu_name_ + '\n';
    feeder_.describe(text);
    if (window_) {
        const Window& w = *window_;
        text += "window=" + std::string(source_name(w.source)) + ' ' + std::to_string(w.x_res) +
                'x' + std::to_string(w.y_res) + " composition=" + std::to_string(w.composition) +
                " bits=" + std::to_string(w.bits) + " channel=" + std::to_string(w.channel_code) +
                " pixels=" + std::to_string(w.pixels) + " lines=" + std::to_string(w.lines) + '\n';
    } else {
        text += "window=-\n";
    }
    if (page_) {
        text += "page=" + std::to_string(page_->delivered()) + '/' +
                std::to_string(page_->total_bytes()) + '\n';
        text += "line_lag=" + std::to_string(page_->line_lag()) + '\n';
    } else {
        text += "page=-\n";
    }
    // Counts pages started by SCAN, whether or not they were read; SET WINDOW does not reset it.
    text += "pages=" + std::to_string(pages_) + '\n';
    text += std::string("end_of_page=") + (end_of_page_ ? "1" : "0") + '\n';
    // The initial -1 means that no OBJECT POSITION has been accepted yet.
    text += "object_position=" +
            (object_position_ < 0 ? std::string("-") : std::to_string(object_position_)) + '\n';
    shading_.describe(text);
    if (tones_) tones_->describe(text);
}

}  // namespace simscsi
