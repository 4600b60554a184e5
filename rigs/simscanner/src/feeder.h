// The document feeder: a stack of sheets (documents, or copies of the test
// chart), a jam and an open cover. A feeder SCAN takes the top sheet.
//
// Feeder status command (every scanner answers it; 0 without a feeder):
//   08 00 00 00 LL 00   data-in, LL bytes at most (1): 0x01 while sheets
//                       remain, else 0x00. Jammed: 03/80/01; cover open:
//                       02/80/02 (the cover wins).
// A feeder SCAN with the cover open gets 02/80/02, jammed 03/80/01, with no
// sheet 02/3A/00; the sheet stays in the feeder in all three cases.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "document.h"

namespace simscsi {

inline constexpr uint8_t kOpFeederStatus = 0x08;
inline constexpr uint32_t kMaxFeederSheets = 1000;

class Feeder {
public:
    explicit Feeder(bool present) : present_(present) {}

    Reply status_command(const Command& command) const;
    // The next sheet for a feeder SCAN, or the sense that stops the scan.
    std::optional<Sense> take_sheet(DocumentPtr& sheet);

    // feeder load|chart|clear|jam|cover; true when the words were for it.
    bool control(const std::vector<std::string>& words, std::string& reply, bool& ok);
    void describe(std::string& text) const;

private:
    std::optional<Sense> fault() const;

    bool present_;
    std::deque<DocumentPtr> sheets_;
    bool jammed_ = false;
    bool cover_open_ = false;
    uint32_t fed_ = 0;
};

}  // namespace simscsi
