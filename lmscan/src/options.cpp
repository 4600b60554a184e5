/*
 * Turns the words of a command line into an Options object for the scan, buttons and flash
 * commands, or stops at the first fault with a reason in the error string. ParseCommandLine walks
 * the words: ReadWord sorts each one and reduces an option to its long name, OptionRules gives the
 * rule for that name, and the rule's apply function converts and stores the value. Conditions that
 * span several options wait until the loop is over, so they do not depend on the order of the
 * line. CheckScan, CheckButtons or CheckFlash then judges the result for its own command. After a
 * failure the Options may be partly filled.
 */
#include "options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <utility>

#include "device_format.h"
#include "page_loop.h"

namespace lmscan {

// Accepts a decimal integer from -1000000000 to 1000000000 that takes up the whole text, so "12"
// passes and "12a", "1.5" and "" fail. As strtol does, it lets leading white space and a plus sign
// through. *value is written only on success, which lets callers keep a default in it.
bool ParseInt(const std::string& text, int* value) {
    if (text.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure here.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // A text without digits leaves end at its start, so the test for the terminating zero catches
    // that case too. The limits keep the value well inside a 32-bit int, which makes the cast
    // below lossless.
    if (errno != 0 || *end != '\0' || v < -1000000000L || v > 1000000000L) return false;
    *value = static_cast<int>(v);
    return true;
}

// The counterpart of ParseInt for fractions: the whole text must be a number strictly between -1e9
// and 1e9, and *value stays untouched on failure. strtod also reads exponents, so "2.5e1" gives
// 25.
bool ParseNumber(const std::string& text, double* value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The range test is written as a negated "inside" test because comparisons with NaN are false:
    // strtod accepts "nan", and v <= -1e9 || v >= 1e9 would let it pass. Infinity fails the same
    // test.
    if (errno != 0 || *end != '\0' || !(v > -1e9 && v < 1e9)) return false;
    *value = v;
    return true;
}

namespace {

// How an option gets its value. Required takes it from the word itself or else from the next word;
// Optional takes it from the word itself alone, since a following word could not be told from a
// separate argument.
enum class Arg { None, Required, Optional };

// The commands that take an option.
constexpr unsigned kScan = 1u << static_cast<int>(Command::Scan);
// Each command owns the bit at the position of its enumerator, so a rule can name several commands
// in one mask and ParseCommandLine tests it with a single AND. The enumerators must therefore stay
// distinct and below the bit width of unsigned.
constexpr unsigned kButtons = 1u << static_cast<int>(Command::Buttons);
constexpr unsigned kFlash = 1u << static_cast<int>(Command::Flash);
constexpr unsigned kScanning = kScan | kButtons;  // the scan settings, output and bus
// A new command needs its bit here as well, or options such as --help and --verbose would be
// refused for it.
constexpr unsigned kEvery = kScan | kButtons | kFlash;

// One row of the option table: whether a value is expected, which commands accept the option, and
// the function that carries it out.
struct OptionRule {
    Arg arg;
    unsigned commands;
    // Checks the value and stores it in the Options. It must fill *error before it returns false,
    // because ParseCommandLine passes the failure on as it is. given tells an absent value from an
    // empty one, which matters to the Optional rules.
    std::function<bool(Options&, const std::string& value, bool given, std::string* error)> apply;
};

// A batch pattern holds the page number as %d or %0Nd.
bool HasPageNumber(const std::string& pattern) {
    // Only the first percent sign counts: "50%_%d" is refused, because the character after that
    // sign is neither a digit nor d.
    const auto percent = pattern.find('%');
    if (percent == std::string::npos) return false;
    size_t end = percent + 1;
    // Steps over at most two digits. For "%03d" end moves past 0 and 3 and stops on d, so the
    // pattern passes; in "%003d" it stops on the 3 and the pattern is refused. The cast is needed
    // because isdigit is undefined for negative char values.
    while (end < pattern.size() && end - percent <= 2 &&
           std::isdigit(static_cast<unsigned char>(pattern[end])))
        ++end;
    // The bound is checked first, since a pattern may end right after the percent sign or its
    // digits.
    return end < pattern.size() && pattern[end] == 'd';
}

// One hour. The limit is also printed in the error message of --interval, so both change together.
constexpr int kMaxIntervalMs = 3600000;

// A push button: 1-255, or "any".
bool ParseButton(const std::string& text, int* button) {
    // The word must be in lower case and is tried before the number. kAnyButton then stands in the
    // same int as a real button number, so it has to lie outside 1-255 to be told apart.
    if (text == "any") {
        *button = kAnyButton;
        return true;
    }
    int n = 0;
    // Parsing into a local keeps *button unchanged when the number is out of range.
    if (!ParseInt(text, &n) || n < 1 || n > 255) return false;
    *button = n;
    return true;
}

// ParseInt for an option that may be absent: out receives a value only on success, so an empty
// optional still means "not given". The name goes into the message with its dashes. Narrower
// limits are left to the calling rule.
bool Int(const std::string& name, const std::string& v, std::optional<int>& out,
         std::string* error) {
    int n = 0;
    if (!ParseInt(v, &n)) {
        *error = name + ": not a whole number: '" + v + "'";
        return false;
    }
    out = n;
    return true;
}

// Same contract as Int, for lengths. The sign and the size of the scan area are not judged here:
// "-5" is a valid length to this function.
bool Millimetres(const std::string& name, const std::string& v, std::optional<double>& out,
                 std::string* error) {
    double n = 0;
    if (!ParseNumber(v, &n)) {
        *error = name + ": not a length in millimetres: '" + v + "'";
        return false;
    }
    out = n;
    return true;
}

// The table of options, keyed by long name without dashes. It is built on the first call and lives
// until the program ends, so references and iterators into it stay valid. The flag rules use
// "return o.x = true", which sets the field and reports success in one expression. For options
// that store a single value the last occurrence on the line wins; those that push_back collect
// their occurrences in order.
const std::map<std::string, OptionRule>& OptionRules() {
    static const std::map<std::string, OptionRule> rules = {
        {"help", {Arg::None, kEvery, [](Options& o, auto&, bool, auto*) { return o.help = true; }}},
        {"list-devices", {Arg::None, kScanning, [](Options& o, auto&, bool, auto*) { return o.list = true; }}},
        {"formatted-device-list",
         {Arg::Required, kScan, [](Options& o, auto& v, bool, std::string* e) {
              // Checked while the line is read, so a bad format is reported before any scanner is
              // looked for. CheckListFormat gets the error string to fill in itself.
              if (!CheckListFormat(v, e)) return false;
              o.list_format = v;
              return true;
          }}},
        {"dont-scan", {Arg::None, kScan, [](Options& o, auto&, bool, auto*) { return o.dont_scan = true; }}},
        {"test", {Arg::None, kScan, [](Options& o, auto&, bool, auto*) { return o.test_scan = true; }}},
        {"all-options",
         {Arg::None, kScanning, [](Options& o, auto&, bool, auto*) { return o.all_options = true; }}},
        {"abilities", {Arg::None, kScanning, [](Options& o, auto&, bool, auto*) { return o.abilities = true; }}},
        {"version", {Arg::None, kScanning, [](Options& o, auto&, bool, auto*) { return o.version = true; }}},
        {"device-name", {Arg::Required, kEvery, [](Options& o, auto& v, bool, auto*) {
                             o.device = v;
                             return true;
                         }}},
        {"set-default",
         {Arg::None, kScanning, [](Options& o, auto&, bool, auto*) { return o.set_default = true; }}},
        {"choose-scanner",
         {Arg::None, kScanning, [](Options& o, auto&, bool, auto*) { return o.choose_scanner = true; }}},
        {"mode", {Arg::Required, kScanning, [](Options& o, auto& v, bool, auto*) {
                      o.mode = v;
                      return true;
                  }}},
        {"resolution",
         {Arg::Required, kScanning, [](Options& o, auto& v, bool, std::string* e) {
              std::string t = v;
              // Allows the unit after the number: "300dpi" is cut to "300". The size test leaves a
              // bare "dpi" whole, so Int refuses it with the text the user typed instead of an
              // empty one. The suffix must be in lower case.
              if (t.size() > 3 && t.substr(t.size() - 3) == "dpi") t.resize(t.size() - 3);
              return Int("--resolution", t, o.resolution, e);
          }}},
        {"source", {Arg::Required, kScanning, [](Options& o, auto& v, bool, auto*) {
                        o.source = v;
                        return true;
                    }}},
        {"paper", {Arg::Required, kScanning, [](Options& o, auto& v, bool, auto*) {
                       o.paper = v;
                       return true;
                   }}},
        {"l", {Arg::Required, kScanning,
               [](Options& o, auto& v, bool, auto* e) { return Millimetres("-l", v, o.left, e); }}},
        {"t", {Arg::Required, kScanning,
               [](Options& o, auto& v, bool, auto* e) { return Millimetres("-t", v, o.top, e); }}},
        {"x", {Arg::Required, kScanning,
               [](Options& o, auto& v, bool, auto* e) { return Millimetres("-x", v, o.width, e); }}},
        {"y",
         {Arg::Required, kScanning,
          [](Options& o, auto& v, bool, auto* e) { return Millimetres("-y", v, o.height, e); }}},
        {"brightness", {Arg::Required, kScanning, [](Options& o, auto& v, bool, auto* e) {
                            return Int("--brightness", v, o.brightness, e);
                        }}},
        {"contrast", {Arg::Required, kScanning, [](Options& o, auto& v, bool, auto* e) {
                          return Int("--contrast", v, o.contrast, e);
                      }}},
        {"halftone", {Arg::Required, kScanning, [](Options& o, auto& v, bool, auto* e) {
                          return Int("--halftone", v, o.halftone, e);
                      }}},
        {"invert", {Arg::None, kScanning, [](Options& o, auto&, bool, auto*) { return o.invert = true; }}},
        {"default-paper", {Arg::Optional, kScanning, [](Options& o, auto& v, bool given, auto*) {
                               // Two requests share this option: "--default-paper=A4" sets the
                               // size and "--default-paper" asks for it to be shown. In
                               // "--default-paper A4" the A4 is a word of its own and is refused
                               // later as an unexpected argument.
                               if (given) {
                                   o.default_paper_set = v;
                               } else {
                                   o.default_paper_show = true;
                               }
                               return true;
                           }}},
        {"output-file", {Arg::Required, kScanning, [](Options& o, auto& v, bool, auto*) {
                             o.output = v;
                             return true;
                         }}},
        {"format", {Arg::Required, kScanning, [](Options& o, auto& v, bool, std::string* e) {
                        // f has no value until ParseFormat succeeds, so it is read only after the
                        // test.
                        Format f;
                        if (!ParseFormat(v, &f)) {
                            *e = "--format: unknown format '" + v +
                                 "' (one of: pnm, tiff, png, jpeg, pdf)";
                            return false;
                        }
                        o.format = f;
                        return true;
                    }}},
        {"batch", {Arg::Optional, kScanning, [](Options& o, auto& v, bool given, std::string* e) {
                       // Batch mode is switched on with or without a pattern; without one,
                       // batch_pattern keeps the default it had in Options.
                       o.batch = true;
                       if (given) {
                           // Without a page number in the pattern the pages of a batch would all
                           // get the same file name.
                           if (!HasPageNumber(v)) {
                               *e = "--batch: the pattern '" + v + "' has no %d for the page number";
                               return false;
                           }
                           o.batch_pattern = v;
                       }
                       return true;
                   }}},
        {"batch-start", {Arg::Required, kScanning, [](Options& o, auto& v, bool, std::string* e) {
                             // batch_start is a plain number with a default, so the value goes
                             // through a local optional and reaches the Options only after the
                             // range check. The dereference below relies on Int having returned
                             // true.
                             std::optional<int> n;
                             if (!Int("--batch-start", v, n, e)) return false;
                             if (*n < 0) {
                                 *e = "--batch-start: must be 0 or more";
                                 return false;
                             }
                             o.batch_start = *n;
                             return true;
                         }}},
        {"batch-count", {Arg::Required, kScanning, [](Options& o, auto& v, bool, std::string* e) {
                             // Int has stored the count before the lower limit is checked, so a
                             // refused 0 stays in the Options. This rule does not switch batch
                             // mode on itself; ParseCommandLine does so after the loop.
                             if (!Int("--batch-count", v, o.batch_count, e)) return false;
                             if (*o.batch_count < 1) {
                                 *e = "--batch-count: must be 1 or more";
                                 return false;
                             }
                             return true;
                         }}},
        {"batch-increment", {Arg::Required, kScan, [](Options& o, auto& v, bool, std::string* e) {
                                 std::optional<int> n;
                                 if (!Int("--batch-increment", v, n, e)) return false;
                                 // Zero would give each page the same number. Negative steps are
                                 // allowed and count down, as for the backs of a stack that come
                                 // out in reverse order.
                                 if (*n == 0 || *n < -1000 || *n > 1000) {
                                     *e = "--batch-increment: -1000 to 1000, not 0";
                                     return false;
                                 }
                                 o.batch_increment = *n;
                                 // An increment makes sense only in a batch, so it implies one;
                                 // the assignment also serves as the success result.
                                 return o.batch = true;
                             }}},
        {"batch-double", {Arg::None, kScan, [](Options& o, auto&, bool, auto*) {
                              // Writes the same field as --batch-increment, so whichever of the
                              // two stands later on the line decides the step.
                              o.batch_increment = 2;
                              return o.batch = true;
                          }}},
        {"batch-prompt", {Arg::None, kScan, [](Options& o, auto&, bool, auto*) {
                              o.batch_prompt = true;
                              return o.batch = true;
                          }}},
        {"jpeg-quality", {Arg::Required, kScanning, [](Options& o, auto& v, bool, std::string* e) {
                              int n = 0;
                              // The test runs from left to right: n is compared with the limits
                              // only after ParseInt accepted the text. The other rules with a
                              // range use the same order.
                              if (!ParseInt(v, &n) || n < 0 || n > 100) {
                                  *e = "--jpeg-quality: a whole number from 0 to 100: '" + v + "'";
                                  return false;
                              }
                              o.jpeg_quality = n;
                              return true;
                          }}},
        {"skip-blank", {Arg::Optional, kScanning, [](Options& o, auto& v, bool given, std::string* e) {
                            // Blank simulated sheets measure 0 %, a sheet with
                            // one short line of text 0.18 %, a word about 0.05 %.
                            double percent = 0.05;
                            // The default stays in place when no value is given, because
                            // ParseNumber is then not called. The value is a percentage, not a
                            // fraction: "--skip-blank=1" means 1 %, twenty times the default.
                            if (given && (!ParseNumber(v, &percent) || percent < 0 || percent > 100)) {
                                *e = "--skip-blank: not a percentage from 0 to 100: '" + v + "'";
                                return false;
                            }
                            o.skip_blank = percent;
                            return true;
                        }}},
        {"progress", {Arg::None, kEvery, [](Options& o, auto&, bool, auto*) { return o.progress = true; }}},
        {"verbose", {Arg::None, kEvery, [](Options& o, auto&, bool, auto*) { return o.verbose = true; }}},
        {"sim-model", {Arg::Required, kEvery, [](Options& o, auto& v, bool, auto*) {
                           // Appended instead of replaced, so repeating the option adds scanners
                           // in the order of the line. --sim-control does the same with its
                           // control lines.
                           o.sim_scanners.push_back(v);
                           return true;
                       }}},
        {"sim-document", {Arg::Required, kScanning, [](Options& o, auto& v, bool, auto*) {
                              o.sim_document = v;
                              return true;
                          }}},
        {"sim-feeder", {Arg::Required, kScanning, [](Options& o, auto& v, bool, auto*) {
                            // The order of the line is kept, which the promise "first is fed
                            // first" in the usage text depends on.
                            o.sim_feeder.push_back(v);
                            return true;
                        }}},
        {"sim-feeder-chart", {Arg::Required, kScanning, [](Options& o, auto& v, bool, std::string* e) {
                                  // As with --batch-count, the number is stored first and its
                                  // range checked afterwards. Zero sheets is a valid request.
                                  if (!Int("--sim-feeder-chart", v, o.sim_feeder_chart, e))
                                      return false;
                                  if (*o.sim_feeder_chart < 0 || *o.sim_feeder_chart > 1000) {
                                      *e = "--sim-feeder-chart: 0 to 1000 sheets";
                                      return false;
                                  }
                                  return true;
                              }}},
        {"sim-latency", {Arg::Required, kEvery, [](Options& o, auto& v, bool, std::string* e) {
                             // No range check beyond that of ParseInt takes place here, so a
                             // negative number also reaches the Options.
                             return Int("--sim-latency", v, o.sim_latency, e);
                         }}},
        {"sim-control", {Arg::Required, kEvery, [](Options& o, auto& v, bool, auto*) {
                             o.sim_controls.push_back(v);
                             return true;
                         }}},
        {"sim-after-page", {Arg::Required, kScanning, [](Options& o, auto& v, bool, std::string* e) {
                                // Splits at the first colon, so the control line may contain
                                // colons of its own. "3:dev 0 2 fault 0x28" becomes the pair of
                                // page 3 and "dev 0 2 fault 0x28". Pages count from 1, and the
                                // text of the control is not examined here.
                                const auto colon = v.find(':');
                                int page = 0;
                                if (colon == std::string::npos ||
                                    !ParseInt(v.substr(0, colon), &page) || page < 1) {
                                    *e = "--sim-after-page: expected N:CONTROL, got '" + v + "'";
                                    return false;
                                }
                                o.sim_after_page.emplace_back(page, v.substr(colon + 1));
                                return true;
                            }}},
        {"sim-log", {Arg::Required, kEvery, [](Options& o, auto& v, bool, auto*) {
                         o.sim_log = v;
                         return true;
                     }}},
        {"sim-virtual-clock",
         {Arg::None, kEvery, [](Options& o, auto&, bool, auto*) { return o.sim_virtual_clock = true; }}},
        {"sim-state", {Arg::Required, kEvery, [](Options& o, auto& v, bool, auto*) {
                           o.sim_state = v;
                           return true;
                       }}},
        // lmscan buttons.
        {"interval", {Arg::Required, kButtons, [](Options& o, auto& v, bool, std::string* e) {
                          // Parses straight into the field: text that is not a number leaves the
                          // previous interval there, while a number out of range has already
                          // replaced it when the error is returned.
                          if (!ParseInt(v, &o.interval_ms) || o.interval_ms < 1 ||
                              o.interval_ms > kMaxIntervalMs) {
                              *e = "--interval: not a number of milliseconds from 1 to " +
                                   std::to_string(kMaxIntervalMs) + ": '" + v + "'";
                              return false;
                          }
                          return true;
                      }}},
        {"count", {Arg::Required, kButtons, [](Options& o, auto& v, bool, std::string* e) {
                       // Zero is refused, so a stored count means at least one press. The upper
                       // limit is the 1000000000 of ParseInt. --timeout follows the same pattern.
                       int n = 0;
                       if (!ParseInt(v, &n) || n < 1) {
                           *e = "--count: not a number of presses (1 or more): '" + v + "'";
                           return false;
                       }
                       o.press_count = n;
                       return true;
                   }}},
        {"timeout", {Arg::Required, kButtons, [](Options& o, auto& v, bool, std::string* e) {
                         int n = 0;
                         if (!ParseInt(v, &n) || n < 1) {
                             *e = "--timeout: not a number of milliseconds (1 or more): '" + v + "'";
                             return false;
                         }
                         o.timeout_ms = n;
                         return true;
                     }}},
        {"scan-on", {Arg::Required, kButtons, [](Options& o, auto& v, bool, std::string* e) {
                         // May be repeated to name several buttons; duplicates are kept.
                         // CheckButtons later requires at least one entry when -o is given.
                         int button = 0;
                         if (!ParseButton(v, &button)) {
                             *e = "--scan-on: not a button (1-255 or any): '" + v + "'";
                             return false;
                         }
                         o.scan_on.push_back(button);
                         return true;
                     }}},
        {"on", {Arg::Required, kButtons, [](Options& o, auto& v, bool, std::string* e) {
                    // Splits at the first equals sign, so the command may contain more of them:
                    // "3=cp a=b c" gives button 3 and the command "cp a=b c".
                    const auto eq = v.find('=');
                    ButtonAction action;
                    // The order matters: the position is valid for substr only once npos is ruled
                    // out. The last part refuses an empty command: for "3=" eq is 1 and the size
                    // is 2, so eq + 1 >= size holds.
                    if (eq == std::string::npos || !ParseButton(v.substr(0, eq), &action.button) ||
                        eq + 1 >= v.size()) {
                        *e = "--on: expected BUTTON=COMMAND (BUTTON 1-255 or any), got '" + v + "'";
                        return false;
                    }
                    action.command = v.substr(eq + 1);
                    o.on_press.push_back(action);
                    return true;
                }}},
        {"sim-at", {Arg::Required, kButtons, [](Options& o, auto& v, bool, std::string* e) {
                        // The same split as for --sim-after-page, but the number is a time that
                        // may be 0, and the control after the colon must not be empty.
                        const auto colon = v.find(':');
                        int ms = 0;
                        if (colon == std::string::npos || !ParseInt(v.substr(0, colon), &ms) ||
                            ms < 0 || colon + 1 >= v.size()) {
                            *e = "--sim-at: expected MS:CONTROL, got '" + v + "'";
                            return false;
                        }
                        // The cast cannot change the value, because negative times were refused
                        // above. Entries are stored in the order of the line; CheckButtons sorts
                        // them by time later.
                        o.sim_at.emplace_back(static_cast<uint32_t>(ms), v.substr(colon + 1));
                        return true;
                    }}},
        // lmscan flash.
        {"region", {Arg::Required, kFlash, [](Options& o, auto& v, bool, std::string* e) {
                        // Holds the number to the range of one byte. Whether the action takes a
                        // region at all is decided by CheckFlash, since the action may come later
                        // on the line.
                        int n = 0;
                        if (!ParseInt(v, &n) || n < 0 || n > 255) {
                            *e = "--region: not a region number (0 to 255): '" + v + "'";
                            return false;
                        }
                        o.flash_region = n;
                        return true;
                    }}},
        {"force", {Arg::None, kFlash, [](Options& o, auto&, bool, auto*) { return o.flash_force = true; }}},
    };
    return rules;
}

// Maps option letters to keys of OptionRules, so a letter needs an entry in both tables to work.
// Case counts: -l is the left edge and -L the device list. l, t, x and y map to themselves because
// those options have no long form.
const std::map<char, std::string>& ShortNames() {
    static const std::map<char, std::string> names = {{'h', "help"},
                                                      {'L', "list-devices"},
                                                      {'f', "formatted-device-list"},
                                                      {'n', "dont-scan"},
                                                      {'T', "test"},
                                                      {'A', "all-options"},
                                                      {'V', "version"},
                                                      {'d', "device-name"},
                                                      {'o', "output-file"},
                                                      {'b', "batch"},
                                                      {'p', "progress"},
                                                      {'v', "verbose"},
                                                      {'l', "l"},
                                                      {'t', "t"},
                                                      {'x', "x"},
                                                      {'y', "y"}};
    return names;
}

// Second spellings of long options. ReadWord replaces them before the table lookup, so the rules
// and their stored fields know just the main name.
const std::map<std::string, std::string>& Aliases() {
    static const std::map<std::string, std::string> aliases = {{"device", "device-name"},
                                                               {"output", "output-file"}};
    return aliases;
}

// "--name" or "--name=value" taken apart: the name without the dashes, and
// the value when one was given after '='.
struct LongOption {
    std::string name, value;
    // Keeps "--name=" apart from "--name": value is empty in both, but the first did give one.
    bool given = false;
};

// The word must start with two dashes. It is split at the first equals sign, so "--on=3=cp a b"
// yields the name "on" and the value "3=cp a b".
LongOption SplitLongOption(const std::string& word) {
    LongOption o;
    o.name = word.substr(2);
    const auto eq = o.name.find('=');
    if (eq != std::string::npos) {
        // The value is copied out before the name is cut, as both come from the same string.
        o.value = o.name.substr(eq + 1);
        o.name.resize(eq);
        o.given = true;
    }
    return o;
}

// An option the command does not take (or no option at all). The scan and
// buttons name the word as given; flash names the option without its value.
std::string Unknown(Command command, const std::string& word, bool long_option) {
    // Serves two cases of ParseCommandLine, a name without a rule and a rule that excludes the
    // command, as well as the unknown letters found by ReadWord.
    switch (command) {
        case Command::Scan:
            return "unknown option '" + word + "' (lmscan --help lists them)";
        case Command::Buttons:
            return "unknown option '" + word + "' (lmscan buttons --help lists them)";
        case Command::Flash:
            break;
    }
    // Reached for flash. "--mode=gray" is shortened to "--mode"; without an equals sign find
    // returns npos and substr keeps the whole word. A short option is quoted in full, because its
    // value follows the letter directly.
    return "option '" + (long_option ? word.substr(0, word.find('=')) : word) +
           "' does not apply to flash (lmscan flash --help)";
}

// Used for scan and buttons, which take no words beside their options. Flash collects such words
// instead, and CheckFlash reports the surplus ones.
std::string Unexpected(Command command, const std::string& word) {
    return "unexpected argument '" + word + "' (lmscan " +
           (command == Command::Buttons ? "buttons --help lists them)"
                                        : "--help lists the options)");
}

// Options that only a scan takes, refused by lmscan buttons after the whole
// line was read.
bool CheckButtons(Options* o, std::string* error) {
    // The table accepts these options for buttons because their rules use kScanning, so they have
    // to be caught here. If several were given, the message names the first in this chain, not the
    // first on the line. --batch-count has switched batch on by now and is refused as --batch.
    const char* other = o->list                                         ? "-L"
                        : o->all_options                                ? "-A"
                        : o->abilities                                  ? "--abilities"
                        : o->version                                    ? "-V"
                        : o->set_default                                ? "--set-default"
                        : o->default_paper_show || o->default_paper_set ? "--default-paper"
                        : o->batch                                      ? "--batch"
                                                                        : nullptr;
    if (other) {
        *error = std::string(other) + " is not an option of lmscan buttons";
        return false;
    }
    if (!o->output.empty()) {
        // This depends on two options that may come in either order, which is why it is checked
        // here and not in the rule of -o.
        if (o->scan_on.empty()) {
            *error = "-o names the files of --scan-on: give --scan-on BUTTON";
            return false;
        }
        // Tests the pattern by its effect: if pages 1 and 2 get the same name, the name does not
        // depend on the number, and a second scan would go to the file of the first.
        if (PageFileName(o->output, 1) == PageFileName(o->output, 2)) {
            *error = "-o: the pattern '" + o->output + "' has no %d for the scan's number";
            return false;
        }
    }
    // Puts the simulated events in order of time. The sort is stable, so events of the same
    // millisecond keep the order of the line: 500:a, 100:b, 500:c becomes b, a, c.
    std::stable_sort(o->sim_at.begin(), o->sim_at.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    return true;
}

// -T reads a page through without keeping it: options that name where
// pages go do not apply.
bool CheckScan(const Options& o, std::string* error) {
    // The rest applies to a test scan alone. batch may have been set by --batch-count,
    // --batch-increment, --batch-double or --batch-prompt, so those are refused too, under the
    // name --batch.
    if (!o.test_scan) return true;
    const char* other = !o.output.empty() ? "-o"
                        : o.batch         ? "--batch"
                        : o.format        ? "--format"
                        : o.skip_blank    ? "--skip-blank"
                                          : nullptr;
    if (!other) return true;
    *error = std::string("-T reads one page and writes no file: ") + other + " does not apply";
    return false;
}

// lmscan flash ACTION [FILE]: the words beside the options, and the options
// that apply to some actions only.
bool CheckFlash(Options* o, const std::vector<std::string>& words, std::string* error) {
    // Help comes first so that "lmscan flash --help" works without an action. flash_action and
    // flash_file are then not filled in, so the caller must look at help before it uses them.
    if (o->help) return true;
    if (words.empty()) {
        *error = "which action? info, read, write or verify (lmscan flash --help)";
        return false;
    }
    o->flash_action = words[0];
    // A reference to the stored action, not a second copy; it stays valid because flash_action is
    // not assigned again in this function.
    const std::string& action = o->flash_action;
    const bool with_file = action == "read" || action == "write" || action == "verify";
    if (!with_file && action != "info") {
        *error = "unknown action '" + action + "' (info, read, write or verify)";
        return false;
    }
    if (with_file && words.size() < 2) {
        *error = action + " needs a FILE";
        return false;
    }
    // The number of words allowed, the action included. This makes words[expected] the first one
    // too many: for "read a b" it is words[2], the b, and for "info a" it is words[1].
    const size_t expected = with_file ? 2 : 1;
    if (words.size() > expected) {
        *error = "unexpected argument '" + words[expected] + "'";
        return false;
    }
    // words[1] exists here, because an action with a file and fewer than two words was refused
    // above.
    if (with_file) o->flash_file = words[1];
    if (action == "info" && o->flash_region) {
        *error = "--region does not apply to info";
        return false;
    }
    // This also covers info and read. The action is known to be one of the four by now, so the
    // message can name the two that remain.
    if (o->flash_force && action != "write" && action != "verify") {
        *error = "--force applies to write and verify only";
        return false;
    }
    return true;
}

// One word of a command line: an option with its name (looked up in the
// table) and the value given in the word itself, or a word beside the options.
struct Word {
    bool option = false, long_option = false;
    // For an option, name is the key for OptionRules, after short letters and aliases were
    // translated. It stays empty for a word beside the options, whose text ParseCommandLine takes
    // from the word itself.
    std::string name, value;
    bool given = false;
};

// False with the reason for a short option of no known letter.
bool ReadWord(Command command, const std::string& word, Word* w, std::string* error) {
    // A lone "--" is refused: as an unexpected argument where the command
    // takes no words, as an option of no name by flash.
    w->long_option =
        word.compare(0, 2, "--") == 0 && (word.size() > 2 || command == Command::Flash);
    // Assumed for now and taken back in the last branch. Words that end up there are plain text,
    // the empty word, a lone "-" and, except for flash, a lone "--".
    w->option = true;
    if (w->long_option) {
        LongOption split = SplitLongOption(word);
        w->name = std::move(split.name);
        w->value = std::move(split.value);
        w->given = split.given;
        // Looked up after the split, so that "--output=page.png" finds the alias "output" without
        // its value.
        if (auto a = Aliases().find(w->name); a != Aliases().end()) w->name = a->second;
        // The table holds l, t, x and y as keys, so "--l" would otherwise match. No rule has an
        // empty name, so clearing it makes the lookup fail and the word is reported as unknown.
        if (w->name.size() == 1) w->name.clear();  // -l -t -x -y are short options only
    } else if (word.size() >= 2 && word[0] == '-' && word[1] != '-') {
        // Just the first letter is looked up, so short flags cannot be joined: "-pv" is read as -p
        // with the value "v", and ParseCommandLine refuses it because -p takes no value.
        const auto s = ShortNames().find(word[1]);
        if (s == ShortNames().end()) {
            *error = Unknown(command, word, false);
            return false;
        }
        w->name = s->second;
        // The rest of the word is the value: "-l10" gives "10". For a plain "-l" given stays
        // false, and ParseCommandLine fetches the next word.
        if (word.size() > 2) {
            w->value = word.substr(2);
            w->given = true;
        }
    } else {
        // Not an error yet: whether a plain word is allowed depends on the command, and
        // ParseCommandLine decides that.
        w->option = false;
    }
    return true;
}

}  // namespace

// Reads argv from index 1, so argv[0] must hold something other than the first option. Rules are
// applied from left to right, straight into *options, which should hold the defaults on entry;
// fields without an option on the line are kept. The first failure ends the parsing, with *error
// set and the earlier options already stored.
bool ParseCommandLine(Command command, int argc, char** argv, Options* options,
                      std::string* error) {
    const auto& rules = OptionRules();
    // The bit of this command, built in the same way as the masks in the table.
    const unsigned mine = 1u << static_cast<int>(command);
    std::vector<std::string> words;  // flash's action and FILE
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        Word w;
        if (!ReadWord(command, word, &w, error)) return false;
        if (!w.option) {
            if (command != Command::Flash) {
                *error = Unexpected(command, word);
                return false;
            }
            // Only collected here. Flash options may stand before, between or after the action and
            // the file, so the words are judged by CheckFlash once the line is complete.
            words.push_back(word);
            continue;
        }
        const auto rule = rules.find(w.name);
        // Both cases get the same message. The end test has to come first, as the iterator may not
        // be dereferenced otherwise.
        if (rule == rules.end() || !(rule->second.commands & mine)) {
            *error = Unknown(command, word, w.long_option);
            return false;
        }
        // Catches "--verbose=1" as well as "-v1". The message leaves out what follows an equals
        // sign, so the first is quoted as "--verbose".
        if (rule->second.arg == Arg::None && w.given) {
            *error = "option '" + word.substr(0, word.find('=')) + "' takes no value";
            return false;
        }
        // The next word is taken whatever it looks like, which makes "-l -5" a value of -5; by the
        // same rule "-o -v" writes to a file named "-v". Optional rules do not get here, so they
        // see a value only if it is part of the word.
        if (rule->second.arg == Arg::Required && !w.given) {
            if (i + 1 >= argc) {
                *error = "option '" + word + "' needs a value";
                return false;
            }
            // Advancing i consumes the value, so the loop does not read it again as an option or a
            // plain word.
            w.value = argv[++i];
            w.given = true;
        }
        if (!rule->second.apply(*options, w.value, w.given, error)) return false;
    }
    // Done after the loop, so it holds wherever --batch-count stands, and before the checks below,
    // because CheckScan and CheckButtons test batch and not the count.
    if (options->batch_count && !options->batch) options->batch = true;
    // Both options select the scanner. The device counts as given when its text is not empty, so
    // an empty value after -d does not conflict.
    if (options->choose_scanner && !options->device.empty()) {
        *error = "--choose-scanner and -d DEVICE exclude each other";
        return false;
    }
    // A scan that passes falls through to the final return; the other two commands return the
    // verdict of their own check.
    if (command == Command::Scan && !CheckScan(*options, error)) return false;
    if (command == Command::Buttons) return CheckButtons(options, error);
    if (command == Command::Flash) return CheckFlash(options, words, error);
    return true;
}

// The entry for a plain scan: the same parsing with the command fixed, so words beside the options
// and those that belong to buttons or flash are refused.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    return ParseCommandLine(Command::Scan, argc, argv, options, error);
}

std::string UsageText() {
    return R"(Usage: lmscan [OPTION]...
Scan pages through the LUMEDRA ISIS driver (host, driver, scanner access
library, ASPI, scanner) and write them as image files.

Devices:
  -L, --list-devices         list the scanners on every SCSI adapter
  -f, --formatted-device-list FORMAT
                             -L as FORMAT says, for each scanner in turn: %d
                             device, %v vendor, %m model, %t type, %i index
                             (from 0), %n newline, %% a percent sign
  -d, --device-name DEVICE   use DEVICE (lumedra:ADAPTER:ID as -L shows it, or
                             the driver's device text); without -d the
                             remembered default device, else the first scanner
      --set-default          remember the device given with -d as the default
      --choose-scanner       choose the scanner in the scanner access library's
                             selection dialog (on the terminal: a digit picks
                             SCSI ID d, Enter is OK, q closes it) and use it;
                             the library keeps the choice (lmdrv32.ini), with
                             --set-default lmscan too; with -L it is marked
  -h, --help                 this text; with -d also the options the scanner
                             offers, with their ranges and [defaults]
  -A, --all-options          every tag of the driver with its choices
      --abilities            what the scanner can do (the driver's view)
      --default-paper[=NAME] show, or set, the remembered paper size
  -V, --version              the program's and the driver's version
  -n, --dont-scan            open the scanner and give the driver the scan
                             settings (values it does not offer are refused),
                             scan nothing
  -T, --test                 test the data flow: read one page in requests of
                             a line, a byte and growing steps, check every
                             answer and the end of the page, report on stderr;
                             no file is written

Scan settings (values the scanner does not offer are refused):
      --mode MODE            lineart|halftone|gray4|gray|color (abbreviations
                             and any case accepted)
      --resolution DPI       dots per inch
      --source SOURCE        flatbed|adf|auto (auto: the feeder when it holds
                             paper, else the flatbed)
      --paper NAME           a paper size the scanner offers (Letter, A4, ...)
  -l MM, -t MM               top left corner of the scan area (millimetres)
  -x MM, -y MM               width and height of the scan area (millimetres)
      --brightness N         0..255, 128 neutral
      --contrast N           0..255, 128 neutral
      --halftone N           halftone pattern N (with --mode halftone)
      --invert               negative image

Output:
  -o, --output-file FILE     write to FILE (FILE.part until it is complete);
                             standard output (PNM) when no file is named
      --format FORMAT        pnm|tiff|png|jpeg|pdf (default: from the file
                             name's extension, which must name one of them;
                             pnm for a name without one)
      --jpeg-quality N       0..100 for jpeg (default 90)
  -b, --batch[=PATTERN]      scan every sheet of the feeder into numbered
                             files (PATTERN with %d, default out%d.pnm); with
                             -o and a multi-page format (tiff, pdf) all sheets
                             go into that one file
      --batch-start N        number of the first page (default 1)
      --batch-increment N    add N to the page number after each page
                             (default 1; below 0 counts down, and the batch
                             ends before a number below 0)
      --batch-double         --batch-increment 2 (fronts, then backs, of a
                             stack on a one-sided feeder)
      --batch-prompt         before each page, wait for Enter on standard
                             input (the end of the input ends the batch):
                             pages from the flatbed into numbered files or,
                             with -o, one tiff or pdf file
      --batch-count N        at most N pages
      --skip-blank[=PERCENT] drop pages with less ink than PERCENT of their
                             area (default 0.05), reported on stderr
  -p, --progress             show progress on a terminal
  -v, --verbose              name each file written with its pixel size, mode
                             and resolution (stderr)

Simulated scanner (the ASPI stand-in's bus; refused with a real SCSI bus):
      --sim-model [A:T:]MODEL[,OPTIONS]
                             a simulated scanner of MODEL (m3600f, m3600,
                             m3300, m2200d, m2400f, c700, c710, c900d,
                             m1100f, p180, m1200, m2300) at adapter A,
                             SCSI ID T
                             (default 0:2); repeat for more scanners
      --sim-document PATH|chart|none
                             the document on the glass (default: the chart)
      --sim-feeder PATH      one sheet into the feeder (repeat; first is fed
                             first); PATH may be "chart"
      --sim-feeder-chart N   N sheets of the test chart into the feeder
      --sim-latency MS       completion latency of every SCSI command
      --sim-control LINE     a control line for the stand-in (standins/aspi/README.md),
                             e.g. "dev 0 2 fault 0x28 gone after=5"
      --sim-after-page N:LINE  the same, after page N is complete
      --sim-log FILE         write the scanner's command log to FILE at the end
      --sim-virtual-clock    a clock that moves only when the stack waits, so
                             that waits and time-outs (such as the 60 s the
                             scanner is given to take the settings) pass at once
      --sim-state DIR        keep the bus configuration and the scanners' state
                             (their flash memory) in DIR, made when missing, so
                             that the next run with the same DIR finds it

Exit status:
  0    done (a batch that emptied the feeder after its first page included)
  1    the scanner refused a command (the reason is named), or the scanner
       or the driver failed in another way
  2    bad command line, or a value the scanner does not offer
  3    no such device, no scanner, or it cannot be opened
  4    the output file cannot be written
  5    the feeder is empty before the first page
  6    paper jam, or the feeder cover is open
  7    the scanner stopped answering once it was open (check power and
       cable)
  130  interrupted (the page was ended; no partial file is left)
)";
}

}  // namespace lmscan
