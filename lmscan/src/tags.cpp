/*
 * Translates between lmscan's command-line options and the numbered tags of a scanner driver.
 * ApplySettings writes the options in a fixed order, because the choices a driver offers can
 * depend on what was set before: samples, then bits, then halftone, and the resolution before
 * lengths in millimetres. Each value goes through a check against the driver's current choices or
 * through CheckedSet, which turns a refused write into a Failure. The text functions list what the
 * scanner offers; where they must change the mode to find out, they save it and put it back.
 * CurrentGeometry reads the resulting image layout from the driver.
 */
#include "tags.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

#include "exit_status.h"

namespace lmscan {

namespace {

constexpr uint16_t kSamples = PIX_TAG_SAMPLES_PER_PIXEL, kBits = PIX_TAG_BITS_PER_SAMPLE,
                   kHalftone = PIX_TAG_HALFTONE, kXRes = PIX_TAG_XRESOLUTION,
                   kYRes = PIX_TAG_YRESOLUTION, kSource = PIX_TAG_PAPER_SOURCE,
                   kPaper = PIX_TAG_PAPER_SIZE, kXPos = PIX_TAG_XPOSITION,
                   kYPos = PIX_TAG_YPOSITION, kWidth = PIX_TAG_IMAGE_WIDTH,
                   kLength = PIX_TAG_IMAGE_LENGTH, kBrightness = PIX_TAG_BRIGHTNESS,
                   kContrast = PIX_TAG_CONTRAST, kPhotometric = PIX_TAG_PHOTOMETRIC;

// The order matters: it is the order of the listing, and an abbreviated mode name takes the first
// entry that fits.
const char* const kModes[] = {"lineart", "halftone", "gray", "gray4", "color"};
const char* const kNoHalftone = "None";

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool StartsWithNoCase(const std::string& text, const std::string& start) {
    // An empty start matches nothing, so an empty option value does not pick the first entry of a
    // list.
    return !start.empty() && Lower(text).compare(0, start.size(), Lower(start)) == 0;
}

int32_t Number(isis::Driver& d, uint16_t tag, int32_t fallback = 0) {
    // Drivers differ in the tags they have, so a tag without a value gives the fallback and is no
    // error.
    const auto v = d.Get(tag);
    return v ? v->number : fallback;
}

std::string Text(isis::Driver& d, uint16_t tag) {
    const auto v = d.Get(tag);
    return v ? v->text : std::string();
}

uint32_t Dpi(isis::Driver& d, uint16_t tag) {
    const auto v = d.Get(tag);
    if (!v) return 0;
    // With no usable denominator the number is taken as whole dpi, and a negative one as 0, which
    // callers read as unknown.
    if (v->denom <= 0) return static_cast<uint32_t>(std::max(v->number, 0));
    // Half the denominator is added to round to the nearest whole: 2999/10 becomes (2999 + 5) / 10
    // = 300.
    return static_cast<uint32_t>((v->number + v->denom / 2) / v->denom);
}

std::string Mm(double pixels, uint32_t dpi) {
    char buf[32];
    // 1181 pixels at 300 dpi give "100.0"; an unknown resolution gives "0.0" and avoids the
    // division by zero.
    std::snprintf(buf, sizeof buf, "%.1f", dpi ? pixels * 25.4 / dpi : 0.0);
    return buf;
}

std::string SourceName(int32_t value) {
    switch (value) {
        case 2:
            return "flatbed";
        case 3:
            return "adf";
        case 0:
            return "auto";
        default:
            // A source without a name here is shown by its number, so the listing still has an
            // entry for it.
            return std::to_string(value);
    }
}

// The reverse of SourceName for its three names; other text gives 0, the same as "auto".
int32_t SourceValue(const std::string& name) {
    if (name == "flatbed") return 2;
    if (name == "adf") return 3;
    return 0;
}

std::string CurrentMode(isis::Driver& d) {
    // Samples decide first, as the bits and the halftone pattern matter only for one sample per
    // pixel. With no tags at all the fallbacks of 1 lead to "lineart".
    if (Number(d, kSamples, 1) >= 3) return "color";
    const int32_t bits = Number(d, kBits, 1);
    if (bits > 4) return "gray";
    if (bits > 1) return "gray4";
    const std::string pattern = Text(d, kHalftone);
    return pattern.empty() || pattern == kNoHalftone ? "lineart" : "halftone";
}

// The saved mode tags, put back after the offered modes were probed.
struct ModeState {
    int32_t samples, bits;
    std::string halftone;
};

ModeState SaveMode(isis::Driver& d) {
    return {Number(d, kSamples, 1), Number(d, kBits, 1), Text(d, kHalftone)};
}

void RestoreMode(isis::Driver& d, const ModeState& s) {
    // Samples go first and the pattern last, the order in which ApplyMode sets them, since the
    // bits and patterns on offer depend on the earlier tags. The results are not looked at.
    d.SetNumber(kSamples, s.samples);
    d.SetNumber(kBits, s.bits);
    if (d.Declared(kHalftone) && !s.halftone.empty()) d.SetText(kHalftone, s.halftone);
}

// The modes this scanner offers, in kModes order; leaves the mode tags changed.
std::vector<std::string> ProbeModes(isis::Driver& d) {
    std::vector<std::string> modes;
    // Asked before the samples are set to 1, while the driver is still in the mode it was found
    // in.
    const bool colour = d.ChoicesOf(kSamples).Allows(3);
    d.SetNumber(kSamples, 1);
    // The depths are read with one sample per pixel, so they are those of the monochrome modes.
    const isis::Choices bits = d.ChoicesOf(kBits);
    bool halftone = false;
    // The first pattern text stands for no halftone, so it takes at least two texts for the mode
    // to exist.
    if (bits.Allows(1) && d.SetNumber(kBits, 1).ok())
        halftone = d.Declared(kHalftone) && d.ChoicesOf(kHalftone).texts.size() > 1;
    if (bits.Allows(1)) modes.push_back("lineart");
    if (halftone) modes.push_back("halftone");
    if (bits.Allows(8)) modes.push_back("gray");
    if (bits.Allows(4)) modes.push_back("gray4");
    if (colour) modes.push_back("color");
    return modes;
}

std::vector<std::string> OfferedModes(isis::Driver& d) {
    // Probing changes the mode tags; the save and restore around it let the listings ask for the
    // modes without disturbing the user's settings.
    const ModeState saved = SaveMode(d);
    std::vector<std::string> modes = ProbeModes(d);
    RestoreMode(d, saved);
    return modes;
}

std::string Join(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : separator) + item;
    return text;
}

bool Refuse(Failure* failure, const std::string& message) {
    *failure = {message, kExitUsage};
    // The constant false lets a caller refuse and return in one statement.
    return false;
}

bool CheckedSet(isis::Driver& d, uint16_t tag, const isis::Status& status, const char* option,
                Failure* failure) {
    // On success *failure is left alone. Otherwise the driver's description is put between the
    // option and the tag number, so the message names both what the user typed and what the driver
    // refused.
    if (status.ok()) return true;
    *failure = DescribeStatus(status.raw, Stage::Setting, &d);
    failure->message =
        std::string(option) + ": " + failure->message + " (tag " + std::to_string(tag) + ")";
    return false;
}

// A number option: refused with the allowed values unless the choices take it.
bool SetChecked(isis::Driver& d, uint16_t tag, int32_t value, const std::string& option,
                Failure* failure) {
    if (!d.Declared(tag)) return Refuse(failure, option + ": this scanner has no such setting");
    const isis::Choices choices = d.ChoicesOf(tag);
    // A driver that states no choices for the tag is not second-guessed: the value is sent and its
    // status decides.
    if (choices.kind != isis::Choices::Kind::None && !choices.Allows(value))
        return Refuse(failure, option + " " + std::to_string(value) +
                                   ": not offered by this scanner now (" + choices.Describe() +
                                   ")");
    // Resolutions may be stored as fractions; 300 is then written as 300/1.
    const isis::Status s =
        d.TypeOf(tag) == PIX_TIFF_RATIONAL ? d.SetRational(tag, value, 1) : d.SetNumber(tag, value);
    return CheckedSet(d, tag, s, option.c_str(), failure);
}

bool ApplyMode(isis::Driver& d, const std::string& wanted, const std::optional<int>& halftone,
               Failure* failure) {
    std::string mode;
    const std::string key = Lower(wanted);
    // Whole names come before abbreviations, so that "gray" and "gray4" stay apart. The British
    // spellings are mapped next, and what is still unknown is tried as a beginning: "l" gives
    // "lineart" and "gr" gives "gray".
    for (const char* m : kModes)
        if (key == m) mode = m;
    if (key == "colour") mode = "color";
    if (key == "grey") mode = "gray";
    if (key == "grey4") mode = "gray4";
    if (mode.empty()) {
        for (const char* m : kModes)
            if (StartsWithNoCase(m, key)) {
                mode = m;
                break;
            }
    }
    // Needed for "colou", which is a beginning of "colour" but not of "color".
    if (mode.empty() && StartsWithNoCase("colour", key)) mode = "color";
    // Asked even when the name is unknown, because both refusals list the offered modes. The mode
    // tags are back at their earlier values afterwards.
    const std::vector<std::string> offered = OfferedModes(d);
    if (mode.empty())
        return Refuse(failure, "--mode " + wanted + ": unknown mode (this scanner offers: " +
                                   Join(offered, ", ") + ")");
    if (std::find(offered.begin(), offered.end(), mode) == offered.end())
        return Refuse(failure, "--mode " + wanted + ": not offered by this scanner (one of: " +
                                   Join(offered, ", ") + ")");
    const char* o = "--mode";
    // Three samples alone make the mode; bits and halftone pattern are left to the driver.
    if (mode == "color") return CheckedSet(d, kSamples, d.SetNumber(kSamples, 3), o, failure);
    if (!CheckedSet(d, kSamples, d.SetNumber(kSamples, 1), o, failure)) return false;
    const int32_t bits = mode == "gray" ? 8 : mode == "gray4" ? 4 : 1;
    if (!CheckedSet(d, kBits, d.SetNumber(kBits, bits), o, failure)) return false;
    // A halftone number given with a gray mode has no effect, since the patterns belong to one bit
    // per pixel.
    if (bits != 1 || !d.Declared(kHalftone)) return true;
    // Lineart writes this text too, which turns off a pattern left from an earlier setting.
    std::string pattern = kNoHalftone;
    if (mode == "halftone") pattern = "Pattern " + std::to_string(halftone.value_or(1));
    const isis::Choices choices = d.ChoicesOf(kHalftone);
    if (!choices.Allows(pattern)) {
        std::vector<std::string> numbers;
        // Counting starts at 1 because the first text is the one for no halftone: four texts make
        // the numbers 1, 2 and 3.
        for (size_t i = 1; i < choices.texts.size(); ++i) numbers.push_back(std::to_string(i));
        return Refuse(failure, "--halftone " + std::to_string(halftone.value_or(1)) +
                                   ": not offered by this scanner (one of: " + Join(numbers, ", ") +
                                   ")");
    }
    return CheckedSet(d, kHalftone, d.SetText(kHalftone, pattern), "--halftone", failure);
}

bool ApplyPaper(isis::Driver& d, const std::string& wanted, Failure* failure) {
    if (!d.Declared(kPaper)) return Refuse(failure, "--paper: this scanner has no paper sizes");
    const isis::Choices choices = d.ChoicesOf(kPaper);
    // A full name, in upper or lower case, wins over a beginning, so a short name is not taken for
    // a longer one that stands earlier in the list.
    std::string name;
    for (const auto& t : choices.texts)
        if (Lower(t) == Lower(wanted)) name = t;
    if (name.empty()) {
        std::string key = Lower(wanted);
        // Short words for the driver's entry that begins this way; the search below compares
        // beginnings, so the entry may go on after it.
        if (key == "max" || key == "maximum") key = "scanner's maximum";
        for (const auto& t : choices.texts)
            if (StartsWithNoCase(t, key)) {
                name = t;
                break;
            }
    }
    if (name.empty())
        return Refuse(failure, "--paper " + wanted + ": not offered by this scanner (" +
                                   choices.Describe() + ")");
    return CheckedSet(d, kPaper, d.SetText(kPaper, name), "--paper", failure);
}

// One side of the area: millimetres to pixels at the resolution, down to the
// step of the range, refused when outside the paper.
bool ApplyLength(isis::Driver& d, uint16_t tag, double mm, uint32_t dpi, const char* option,
                 Failure* failure) {
    const isis::Choices c = d.ChoicesOf(tag);
    // 100 mm at 300 dpi is 1181.1, so 1181 pixels; with a step of 8 the next line brings that down
    // to 147 * 8 = 1176.
    int32_t px = static_cast<int32_t>(std::lround(mm * dpi / 25.4));
    if (c.kind == isis::Choices::Kind::Range && c.step > 1) px = px / c.step * c.step;
    // The sign of the millimetres is tested by itself because a small negative length can vanish
    // in the rounding: -0.4 mm at 300 dpi is -5 pixels, and a step of 8 turns that into 0. The
    // limits apply to the rounded pixels, the value that would be sent.
    if (mm < 0 || (c.kind == isis::Choices::Kind::Range && (px < c.min || px > c.max))) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g", mm);
        return Refuse(failure, std::string("area outside the paper: ") + option + " " + buf +
                                   " mm is " + std::to_string(px) + " pixels at " +
                                   std::to_string(dpi) + " dpi; allowed " + Mm(c.min, dpi) + ".." +
                                   Mm(c.max, dpi) + " mm (" + c.Describe() + " pixels)");
    }
    return CheckedSet(d, tag, d.SetNumber(tag, px), option, failure);
}

}  // namespace

Geometry CurrentGeometry(isis::Driver& d) {
    Geometry g;
    // A negative number from the driver becomes 0 here, where a plain conversion to unsigned would
    // make it huge.
    g.width = static_cast<uint32_t>(std::max(Number(d, kWidth), 0));
    g.height = static_cast<uint32_t>(std::max(Number(d, kLength), 0));
    g.dpi_x = Dpi(d, kXRes);
    g.dpi_y = Dpi(d, kYRes);
    // A driver may give only the horizontal resolution; the vertical one is then the same.
    if (g.dpi_y == 0) g.dpi_y = g.dpi_x;
    g.mode = CurrentMode(d);
    g.samples = g.mode == "color" ? 3 : 1;
    g.bits = g.mode == "color" || g.mode == "gray" ? 8 : g.mode == "gray4" ? 4 : 1;
    // For a width of 2480 pixels a line takes 7440 bytes in colour, 2480 in gray, 1240 in gray4
    // and 310 with one bit per pixel.
    g.bytes_per_line = g.mode == "color"   ? g.width * 3
                       : g.mode == "gray"  ? g.width
                       : g.mode == "gray4" ? g.width / 2
                                           : g.width / 8;
    // The same value that ApplySettings writes for --invert.
    g.invert = Number(d, kPhotometric, 0) == 1;
    return g;
}

// Stops at the first setting that is refused and returns false with the reason; settings made
// before it stay in the driver. An option that was not given leaves its tag as it is, except for
// the inversion at the end.
bool ApplySettings(isis::Driver& d, const Options& o, Failure* failure) {
    if (o.source) {
        const std::string key = Lower(*o.source);
        std::string name;
        // There is no break, so the last name that fits counts: "a" fits both "adf" and "auto" and
        // gives "auto".
        for (const char* s : {"flatbed", "adf", "auto"})
            if (StartsWithNoCase(s, key)) name = s;
        if (key == "feeder") name = "adf";
        std::vector<std::string> offered;
        if (d.Declared(kSource))
            for (int32_t v : d.ChoicesOf(kSource).numbers) offered.push_back(SourceName(v));
        // A scanner without the source tag is treated as a flatbed: asking for that succeeds and
        // writes nothing, and another source is refused.
        if (!d.Declared(kSource)) offered.push_back("flatbed");
        if (name.empty() || std::find(offered.begin(), offered.end(), name) == offered.end())
            return Refuse(
                failure, "--source " + *o.source +
                             ": not offered by this scanner (one of: " + Join(offered, ", ") + ")");
        if (d.Declared(kSource) &&
            !CheckedSet(d, kSource, d.SetNumber(kSource, SourceValue(name)), "--source", failure))
            return false;
    }
    if (o.mode) {
        if (!ApplyMode(d, *o.mode, o.halftone, failure)) return false;
    } else if (o.halftone) {
        // A halftone number without a mode implies the halftone mode; without this the number
        // would have nothing to act on.
        if (!ApplyMode(d, "halftone", o.halftone, failure)) return false;
    }
    if (o.resolution && !SetChecked(d, kXRes, *o.resolution, "--resolution", failure)) return false;
    if (o.paper && !ApplyPaper(d, *o.paper, failure)) return false;
    // Read back from the driver after --resolution was applied, so the millimetres below are
    // converted at the resolution really in force. Moving the area settings above it would give
    // lengths for the old resolution.
    const uint32_t dpi_x = Dpi(d, kXRes), dpi_y = Dpi(d, kYRes) ? Dpi(d, kYRes) : Dpi(d, kXRes);
    if (o.left && !ApplyLength(d, kXPos, *o.left, dpi_x, "-l", failure)) return false;
    if (o.width && !ApplyLength(d, kWidth, *o.width, dpi_x, "-x", failure)) return false;
    if (o.top && !ApplyLength(d, kYPos, *o.top, dpi_y, "-t", failure)) return false;
    if (o.height && !ApplyLength(d, kLength, *o.height, dpi_y, "-y", failure)) return false;
    if (o.brightness && !SetChecked(d, kBrightness, *o.brightness, "--brightness", failure))
        return false;
    if (o.contrast && !SetChecked(d, kContrast, *o.contrast, "--contrast", failure)) return false;
    if (d.Declared(kPhotometric)) {
        // Written even without --invert, so that an inversion left from an earlier scan is undone.
        const isis::Status s = d.SetNumber(kPhotometric, o.invert ? 1 : 0);
        if (!CheckedSet(d, kPhotometric, s, "--invert", failure)) return false;
    }
    return true;
}

std::string CurrentSource(isis::Driver& d) {
    if (!d.Declared(kSource)) return "flatbed";
    // When the tag exists but has no value, 2 stands in, which is the flatbed.
    return SourceName(Number(d, kSource, 2));
}

bool SourceOffered(isis::Driver& d, const std::string& source) {
    if (!d.Declared(kSource)) return source == "flatbed";
    // Asks for the choices as they are now, so the answer can change with the other settings.
    return d.ChoicesOf(kSource).Allows(SourceValue(source));
}

namespace {

// A list of choices as its values (Describe's words for any other kind).
std::vector<std::string> Values(const isis::Choices& c) {
    // Returning one description for a range or an empty set lets the caller treat it like a list;
    // with a single entry it is then shown as "fixed at".
    if (c.kind != isis::Choices::Kind::List) return {c.Describe()};
    return c.texts;
}

}  // namespace

std::string ScannerOptionsText(isis::Driver& d) {
    std::string text;
    auto line = [&](const std::string& option, const std::string& values,
                    const std::string& current, const std::string& note = "") {
        // A range of 50 to 600 with 300 set comes out as "--resolution 50..600 [300]  dpi",
        // indented by four spaces.
        text += "    " + option + " " + values + " [" + current + "]" +
                (note.empty() ? "" : "  " + note) + "\n";
    };
    // An option of one choice cannot be changed: it says its value.
    auto fixed = [&](const std::string& option, const std::string& value,
                     const std::string& note = "") {
        text += "    " + option + " fixed at " + value + (note.empty() ? "" : "  " + note) + "\n";
    };
    auto choice = [&](const std::string& option, const std::vector<std::string>& values,
                      const std::string& current, const std::string& note = "") {
        if (values.size() == 1) return fixed(option, values[0], note);
        line(option, Join(values, "|"), current, note);
    };
    // OfferedModes restores the mode tags before it returns, so CurrentMode sees the user's mode
    // whichever argument is evaluated first.
    choice("--mode", OfferedModes(d), CurrentMode(d));
    const isis::Choices res = d.ChoicesOf(kXRes);
    // A range whose ends meet leaves nothing to choose and is shown as one fixed value.
    if (res.kind == isis::Choices::Kind::Range && res.min == res.max)
        fixed("--resolution", std::to_string(res.min), "dpi");
    else if (res.kind == isis::Choices::Kind::Range)
        line("--resolution", std::to_string(res.min) + ".." + std::to_string(res.max),
             std::to_string(Dpi(d, kXRes)),
             res.step > 1 ? "dpi, in steps of " + std::to_string(res.step) : "dpi");
    else
        choice("--resolution", Values(res), std::to_string(Dpi(d, kXRes)), "dpi");
    if (d.Declared(kSource)) {
        std::vector<std::string> sources;
        for (int32_t v : d.ChoicesOf(kSource).numbers) sources.push_back(SourceName(v));
        choice("--source", sources, CurrentSource(d));
    } else {
        fixed("--source", "flatbed");
    }
    if (d.Declared(kPaper)) {
        std::vector<std::string> papers;
        // Paper names can contain spaces, and the quotes show that such a name is one argument.
        for (const auto& t : d.ChoicesOf(kPaper).texts) papers.push_back("\"" + t + "\"");
        choice("--paper", papers, Text(d, kPaper));
    }
    const uint32_t dx = Dpi(d, kXRes), dy = Dpi(d, kYRes) ? Dpi(d, kYRes) : dx;
    // Each side goes with the resolution of its own axis: left and width with the horizontal one,
    // top and height with the vertical one.
    for (auto [option, tag, dpi] : {std::tuple{"-l", kXPos, dx}, std::tuple{"-t", kYPos, dy},
                                    std::tuple{"-x", kWidth, dx}, std::tuple{"-y", kLength, dy}}) {
        const isis::Choices c = d.ChoicesOf(tag);
        // Without a range there are no limits to print, so the side is left out of the listing.
        if (c.kind != isis::Choices::Kind::Range) continue;
        line(option, Mm(c.min, dpi) + ".." + Mm(c.max, dpi), Mm(Number(d, tag), dpi),
             "mm (" + std::to_string(c.min) + ".." + std::to_string(c.max) + " pixels, step " +
                 std::to_string(c.step) + ")");
    }
    for (auto [option, tag] :
         {std::pair{"--brightness", kBrightness}, std::pair{"--contrast", kContrast}}) {
        if (!d.Declared(tag)) continue;
        const isis::Choices c = d.ChoicesOf(tag);
        // The same three cases as for the resolution: a real range, a range of one value, and a
        // list or description.
        if (c.kind == isis::Choices::Kind::Range && c.min != c.max)
            line(option, std::to_string(c.min) + ".." + std::to_string(c.max),
                 std::to_string(Number(d, tag)));
        else if (c.kind == isis::Choices::Kind::Range)
            fixed(option, std::to_string(c.min));
        else
            choice(option, Values(c), std::to_string(Number(d, tag)));
    }
    if (d.Declared(kHalftone)) {
        // The patterns exist with one bit per pixel; ask the choices there.
        const ModeState saved = SaveMode(d);
        d.SetNumber(kSamples, 1);
        d.SetNumber(kBits, 1);
        const size_t patterns = d.ChoicesOf(kHalftone).texts.size();
        RestoreMode(d, saved);
        // The last number is one less than the count, as the first text means no halftone: five
        // texts give "1..4". The current pattern is read after the restore, so it is the user's
        // and not the probe's.
        if (patterns > 1)
            line("--halftone", "1.." + std::to_string(patterns - 1), Text(d, kHalftone),
                 "(with --mode halftone)");
    }
    text += "    --invert  negative image\n";
    return text;
}

std::string AllTagsText(isis::Driver& d) {
    std::string text;
    for (uint16_t tag : d.Tags()) {
        const auto v = d.Get(tag);
        std::string value = "-";
        // A tag that is declared but has no value yet keeps the dash.
        if (v && v->set) {
            switch (d.TypeOf(tag)) {
                case PIX_TIFF_ASCII:
                    value = "\"" + v->text + "\"";
                    break;
                case PIX_TIFF_RATIONAL:
                    value = std::to_string(v->number) + "/" + std::to_string(v->denom);
                    break;
                default:
                    value = std::to_string(v->number);
            }
        }
        // A type outside the four named ones leaves the brackets empty, while its value is still
        // printed as a number above.
        const char* type = "";
        switch (d.TypeOf(tag)) {
            case PIX_TIFF_ASCII:
                type = "ASCII";
                break;
            case PIX_TIFF_SHORT:
                type = "SHORT";
                break;
            case PIX_TIFF_LONG:
                type = "LONG";
                break;
            case PIX_TIFF_RATIONAL:
                type = "RATIONAL";
                break;
        }
        const isis::Choices c = d.ChoicesOf(tag);
        text += "    tag " + std::to_string(tag) + " (" + type + ") = " + value;
        if (c.kind != isis::Choices::Kind::None) text += "  " + c.Describe();
        text += "\n";
    }
    return text;
}

std::string AbilitiesText(isis::Driver& d) {
    std::string text;
    text += "    model: " + Text(d, PIX_TAG_MODEL_TEXT) + "\n";
    text += "    modes: " + Join(OfferedModes(d), ", ") + "\n";
    // The choices are those for the mode now set; OfferedModes has already put that mode back.
    const isis::Choices res = d.ChoicesOf(kXRes);
    text += "    resolutions: " + res.Describe() + " dpi\n";
    std::vector<std::string> sources;
    if (d.Declared(kSource)) {
        for (int32_t v : d.ChoicesOf(kSource).numbers) sources.push_back(SourceName(v));
    } else {
        sources.push_back("flatbed");
    }
    text += "    sources: " + Join(sources, ", ") + "\n";
    if (d.Declared(kPaper))
        text += "    paper sizes: " + Join(d.ChoicesOf(kPaper).texts, ", ") + "\n";
    if (d.Declared(kHalftone)) {
        // The patterns are counted with one bit per pixel, as in ScannerOptionsText, and the
        // user's mode is restored before the text goes on.
        const ModeState saved = SaveMode(d);
        d.SetNumber(kSamples, 1);
        d.SetNumber(kBits, 1);
        const size_t patterns = d.ChoicesOf(kHalftone).texts.size();
        RestoreMode(d, saved);
        // The count is unsigned, so 0 - 1 would wrap to a huge number; no patterns at all gives 0.
        text += "    halftone patterns: " + std::to_string(patterns > 0 ? patterns - 1 : 0) + "\n";
    }
    text += "    driver tags: ";
    std::vector<std::string> tags;
    for (uint16_t tag : d.Tags()) tags.push_back(std::to_string(tag));
    text += Join(tags, " ") + "\n";
    return text;
}

bool SetDefaultPaper(isis::Driver& d, const std::string& wanted, Failure* failure) {
    const isis::Choices choices = d.ChoicesOf(PIX_TAG_DEFAULT_PAPER);
    std::string name;
    // The first name in the driver's order that begins with the wanted text is taken, upper or
    // lower case alike. An empty text fits none and is refused with the list of sizes.
    for (const auto& t : choices.texts)
        if (StartsWithNoCase(t, wanted)) {
            name = t;
            break;
        }
    if (name.empty())
        return Refuse(failure, "--default-paper " + wanted + ": not a paper size (" +
                                   choices.Describe() + ")");
    return CheckedSet(d, PIX_TAG_DEFAULT_PAPER, d.SetText(PIX_TAG_DEFAULT_PAPER, name),
                      "--default-paper", failure);
}

// Read through GetSetup, where the current settings above are read through Get.
std::string DefaultPaper(isis::Driver& d) { return d.GetSetup(PIX_TAG_DEFAULT_PAPER); }

}  // namespace lmscan
