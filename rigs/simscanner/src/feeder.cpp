/*
 * Models a sheet feeder as a queue of shared documents with a jam flag and a cover flag. Control
 * words fill or empty the queue and set the flags; scans take sheets from the front, and the
 * status command reports whether some remain. Both ask fault before looking at the queue, so an
 * open cover or a jam hides the state of the stack. Without a feeder the control words are
 * refused, so the queue stays empty and the flags stay off.
 */
#include "feeder.h"

#include "cdb_check.h"
#include "control_numbers.h"

namespace simscsi {

std::optional<Sense> Feeder::fault() const {
    if (cover_open_) return sense::kCoverOpen;
    if (jammed_) return sense::kPaperJam;
    return std::nullopt;
}

Reply Feeder::status_command(const Command& command) const {
    if (auto bad = check_zero_bytes(command.cdb, {1, 2, 3})) return Reply::check(*bad);
    if (auto bad = check_direction(command, Phase::In)) return Reply::check(*bad);
    if (auto bad = fault()) return Reply::check(*bad);
    std::vector<uint8_t> data;
    // A zero length in byte 4 asks for no data and still succeeds; any larger value gets a single
    // byte.
    if (command.cdb[4] != 0) data.push_back(present_ && !sheets_.empty() ? 0x01 : 0x00);
    return Reply::good_with(std::move(data));
}

std::optional<Sense> Feeder::take_sheet(DocumentPtr& sheet) {
    if (auto bad = fault()) return bad;
    if (sheets_.empty()) return sense::kNoPaper;
    sheet = sheets_.front();
    sheets_.pop_front();
    ++fed_;
    return std::nullopt;
}

bool Feeder::control(const std::vector<std::string>& words, std::string& reply, bool& ok) {
    if (words.empty() || words[0] != "feeder") return false;
    // Stays false on the early returns below, which then only have to fill in reply.
    ok = false;
    if (!present_) {
        reply = "this model has no document feeder";
        return true;
    }
    const std::string usage =
        "usage: feeder load <path>... | chart <N> | clear | jam on|off | cover open|closed";
    const std::string what = words.size() > 1 ? words[1] : "";
    if (what == "load" && words.size() > 2) {
        // The first two words are no paths: with 999 sheets in place, two paths make 1001 and are
        // refused before a file is read.
        if (sheets_.size() + words.size() - 2 > kMaxFeederSheets) {
            reply = "the feeder holds at most " + std::to_string(kMaxFeederSheets) + " sheets";
            return true;
        }
        // Collected apart first, so one unreadable file leaves the stack unchanged instead of half
        // loaded.
        std::vector<DocumentPtr> loaded;
        for (size_t i = 2; i < words.size(); ++i) {
            std::string error;
            DocumentPtr doc = load_document(words[i], error);
            if (!doc) {
                reply = error;
                return true;
            }
            loaded.push_back(std::move(doc));
        }
        sheets_.insert(sheets_.end(), loaded.begin(), loaded.end());
    } else if (what == "chart" && words.size() == 3) {
        uint32_t n = 0;
        if (!parse_control_number(words[2], kMaxFeederSheets, n) || n == 0 ||
            sheets_.size() + n > kMaxFeederSheets) {
            reply = "usage: feeder chart <1-" + std::to_string(kMaxFeederSheets) +
                    "> (the feeder holds at most " + std::to_string(kMaxFeederSheets) + ")";
            return true;
        }
        DocumentPtr chart = test_chart_document();
        if (!chart) {
            reply = "not enough memory for the test chart";
            return true;
        }
        // Adds n pointers to one chart, so 500 sheets share the same pixels.
        sheets_.insert(sheets_.end(), n, chart);
    } else if (what == "clear" && words.size() == 2) {
        // Also ends a jam and closes the cover; the count of fed sheets goes on.
        sheets_.clear();
        jammed_ = false;
        cover_open_ = false;
    } else if (what == "jam" && words.size() == 3 && (words[2] == "on" || words[2] == "off")) {
        jammed_ = words[2] == "on";
    } else if (what == "cover" && words.size() == 3 &&
               (words[2] == "open" || words[2] == "closed")) {
        cover_open_ = words[2] == "open";
    } else {
        reply = usage;
        return true;
    }
    reply = "ok";
    ok = true;
    return true;
}

void Feeder::describe(std::string& text) const {
    if (!present_) return;
    text += "feeder_sheets=" + std::to_string(sheets_.size()) + '\n';
    text += "feeder_fed=" + std::to_string(fed_) + '\n';
    text += std::string("feeder_jam=") + (jammed_ ? "on" : "off") + '\n';
    text += std::string("feeder_cover=") + (cover_open_ ? "open" : "closed") + '\n';
}

}  // namespace simscsi
