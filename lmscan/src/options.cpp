/*
 * Turns argv into an Options struct through a table of rules keyed by full option name.
 * ParseOptions splits each word into a name and a perhaps attached value, maps aliases and short
 * letters to the table's key, settles where the value comes from by the rule's Arg kind, and lets
 * the rule's apply function check and store it. The first error stops the parse with one line in
 * *error and leaves Options partly filled, so callers must not use it then. Checks involving two
 * options wait until the loop ends, so word order does not matter.
 */
#include "options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <utility>

namespace lmscan {

// *value is written only on success. strtol must consume the whole text, so "12x" and "12 " fail
// while " 12" and "+12" pass, and the limit of a thousand million either way keeps the cast to int
// exact.
bool ParseInt(const std::string& text, int* value) {
    if (text.empty()) return false;
    // strtol reports overflow through errno but does not clear it, so a stale value from an
    // earlier call would refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < -1000000000L || v > 1000000000L) return false;
    *value = static_cast<int>(v);
    return true;
}

bool ParseNumber(const std::string& text, double* value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The range test is written as a negated "inside" so that NaN, which fails both comparisons,
    // is refused along with the infinities. Exponents pass: "1e2" reads as 100.
    if (errno != 0 || *end != '\0' || !(v > -1e9 && v < 1e9)) return false;
    *value = v;
    return true;
}

namespace {

// Where a value may come from: None refuses one, Required takes it attached or from the next word,
// Optional takes it attached and otherwise goes without.
enum class Arg { None, Required, Optional };

struct OptionRule {
    Arg arg;
    // given separates "no value" from an empty one such as "--default-paper=". A false return must
    // come with *error set, because ParseOptions passes it on unchanged; the plain flags return
    // the true they have just assigned.
    std::function<bool(Options&, const std::string& value, bool given, std::string* error)> apply;
};

// A batch pattern holds the page number as %d or %0Nd.
bool HasPageNumber(const std::string& pattern) {
    // The first '%' decides, as in PageFileName: "out%03d.png" passes, but "50%-%d.png" fails
    // because '-' follows the first one. At most two digits are skipped, so "%123d" stops at the 3
    // and is refused.
    const auto percent = pattern.find('%');
    if (percent == std::string::npos) return false;
    size_t end = percent + 1;
    while (end < pattern.size() && end - percent <= 2 &&
           std::isdigit(static_cast<unsigned char>(pattern[end])))
        ++end;
    return end < pattern.size() && pattern[end] == 'd';
}

// Leaves out untouched on bad text and does no range check: rules with limits test the stored
// number themselves.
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

// Negative and zero lengths pass, since this checks the spelling of the number and not whether the
// scan area can hold it.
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

// Built once, on the first call, and shared by reference afterwards. The keys are the names left
// after aliases and short letters are resolved, so a new option needs its entry here, plus one in
// ShortNames if it has a letter. When an option is repeated, rules that assign keep the last value
// and rules that append keep them all in order.
const std::map<std::string, OptionRule>& OptionRules() {
    static const std::map<std::string, OptionRule> rules = {
        {"help", {Arg::None, [](Options& o, auto&, bool, auto*) { return o.help = true; }}},
        {"list-devices", {Arg::None, [](Options& o, auto&, bool, auto*) { return o.list = true; }}},
        {"all-options",
         {Arg::None, [](Options& o, auto&, bool, auto*) { return o.all_options = true; }}},
        {"abilities", {Arg::None, [](Options& o, auto&, bool, auto*) { return o.abilities = true; }}},
        {"version", {Arg::None, [](Options& o, auto&, bool, auto*) { return o.version = true; }}},
        {"device-name", {Arg::Required, [](Options& o, auto& v, bool, auto*) {
                             o.device = v;
                             return true;
                         }}},
        {"set-default",
         {Arg::None, [](Options& o, auto&, bool, auto*) { return o.set_default = true; }}},
        {"choose-scanner",
         {Arg::None, [](Options& o, auto&, bool, auto*) { return o.choose_scanner = true; }}},
        {"mode", {Arg::Required, [](Options& o, auto& v, bool, auto*) {
                      o.mode = v;
                      return true;
                  }}},
        {"resolution",
         {Arg::Required, [](Options& o, auto& v, bool, std::string* e) {
              std::string t = v;
              // "300dpi" becomes "300". The size test keeps substr from starting before the text
              // when the value is short, and leaves a bare "dpi" whole, so that Int refuses it and
              // quotes what was typed.
              if (t.size() > 3 && t.substr(t.size() - 3) == "dpi") t.resize(t.size() - 3);
              return Int("--resolution", t, o.resolution, e);
          }}},
        {"source", {Arg::Required, [](Options& o, auto& v, bool, auto*) {
                        o.source = v;
                        return true;
                    }}},
        {"paper", {Arg::Required, [](Options& o, auto& v, bool, auto*) {
                       o.paper = v;
                       return true;
                   }}},
        {"l", {Arg::Required,
               [](Options& o, auto& v, bool, auto* e) { return Millimetres("-l", v, o.left, e); }}},
        {"t", {Arg::Required,
               [](Options& o, auto& v, bool, auto* e) { return Millimetres("-t", v, o.top, e); }}},
        {"x", {Arg::Required,
               [](Options& o, auto& v, bool, auto* e) { return Millimetres("-x", v, o.width, e); }}},
        {"y",
         {Arg::Required,
          [](Options& o, auto& v, bool, auto* e) { return Millimetres("-y", v, o.height, e); }}},
        {"brightness", {Arg::Required, [](Options& o, auto& v, bool, auto* e) {
                            return Int("--brightness", v, o.brightness, e);
                        }}},
        {"contrast", {Arg::Required, [](Options& o, auto& v, bool, auto* e) {
                          return Int("--contrast", v, o.contrast, e);
                      }}},
        {"halftone", {Arg::Required, [](Options& o, auto& v, bool, auto* e) {
                          return Int("--halftone", v, o.halftone, e);
                      }}},
        {"invert", {Arg::None, [](Options& o, auto&, bool, auto*) { return o.invert = true; }}},
        {"default-paper", {Arg::Optional, [](Options& o, auto& v, bool given, auto*) {
                               // An attached name, even an empty one, asks for a set; after a
                               // successful set Run shows the paper as well.
                               if (given) {
                                   o.default_paper_set = v;
                               } else {
                                   o.default_paper_show = true;
                               }
                               return true;
                           }}},
        {"output-file", {Arg::Required, [](Options& o, auto& v, bool, auto*) {
                             o.output = v;
                             return true;
                         }}},
        {"format", {Arg::Required, [](Options& o, auto& v, bool, std::string* e) {
                        Format f;
                        if (!ParseFormat(v, &f)) {
                            *e = "--format: unknown format '" + v +
                                 "' (one of: pnm, tiff, png, jpeg, pdf)";
                            return false;
                        }
                        o.format = f;
                        return true;
                    }}},
        {"batch", {Arg::Optional, [](Options& o, auto& v, bool given, std::string* e) {
                       o.batch = true;
                       // The pattern has to be attached, as in --batch=p%d.png or -bp%d.png. In
                       // "-b p%d.png" the second word is a separate argument and ParseOptions
                       // refuses it. With no pattern, batch_pattern stays empty and PlanOutput
                       // supplies the default name.
                       if (given) {
                           if (!HasPageNumber(v)) {
                               *e = "--batch: the pattern '" + v + "' has no %d for the page number";
                               return false;
                           }
                           o.batch_pattern = v;
                       }
                       return true;
                   }}},
        {"batch-start", {Arg::Required, [](Options& o, auto& v, bool, std::string* e) {
                             // batch_start is a plain int with a default, so the number goes
                             // through a local optional and is stored only once it is known to be
                             // 0 or more.
                             std::optional<int> n;
                             if (!Int("--batch-start", v, n, e)) return false;
                             if (*n < 0) {
                                 *e = "--batch-start: must be 0 or more";
                                 return false;
                             }
                             o.batch_start = *n;
                             return true;
                         }}},
        {"batch-count", {Arg::Required, [](Options& o, auto& v, bool, std::string* e) {
                             if (!Int("--batch-count", v, o.batch_count, e)) return false;
                             // The count is already stored here even if it is too small; the false
                             // return ends the parse, so Run does not go on with it.
                             if (*o.batch_count < 1) {
                                 *e = "--batch-count: must be 1 or more";
                                 return false;
                             }
                             return true;
                         }}},
        {"skip-blank", {Arg::Optional, [](Options& o, auto& v, bool given, std::string* e) {
                            // Blank simulated sheets measure 0 %, a sheet with
                            // one short line of text 0.18 %, a word about 0.05 %.
                            double percent = 0.05;
                            // Without a value the default above stands and no test is made. 0 is
                            // accepted and drops nothing, because ScanPages skips a page only when
                            // its ink is below the threshold; the pages are still buffered.
                            if (given && (!ParseNumber(v, &percent) || percent < 0 || percent > 100)) {
                                *e = "--skip-blank: not a percentage from 0 to 100: '" + v + "'";
                                return false;
                            }
                            o.skip_blank = percent;
                            return true;
                        }}},
        {"progress", {Arg::None, [](Options& o, auto&, bool, auto*) { return o.progress = true; }}},
        {"verbose", {Arg::None, [](Options& o, auto&, bool, auto*) { return o.verbose = true; }}},
        {"sim-model", {Arg::Required, [](Options& o, auto& v, bool, auto*) {
                           o.sim_scanners.push_back(v);
                           return true;
                       }}},
        {"sim-document", {Arg::Required, [](Options& o, auto& v, bool, auto*) {
                              o.sim_document = v;
                              return true;
                          }}},
        {"sim-feeder", {Arg::Required, [](Options& o, auto& v, bool, auto*) {
                            o.sim_feeder.push_back(v);
                            return true;
                        }}},
        {"sim-feeder-chart", {Arg::Required, [](Options& o, auto& v, bool, std::string* e) {
                                  if (!Int("--sim-feeder-chart", v, o.sim_feeder_chart, e))
                                      return false;
                                  // 0 is allowed and still counts as given, so it alone makes
                                  // UsesSimulator true.
                                  if (*o.sim_feeder_chart < 0 || *o.sim_feeder_chart > 1000) {
                                      *e = "--sim-feeder-chart: 0 to 1000 sheets";
                                      return false;
                                  }
                                  return true;
                              }}},
        {"sim-latency", {Arg::Required, [](Options& o, auto& v, bool, std::string* e) {
                             return Int("--sim-latency", v, o.sim_latency, e);
                         }}},
        {"sim-control", {Arg::Required, [](Options& o, auto& v, bool, auto*) {
                             o.sim_controls.push_back(v);
                             return true;
                         }}},
        {"sim-after-page", {Arg::Required, [](Options& o, auto& v, bool, std::string* e) {
                                // Split at the first colon, so the control line may hold colons of
                                // its own: "2:a:b" gives page 2 and "a:b". ScanPages hands
                                // AfterPage the count of sheets scanned so far, skipped blanks
                                // included, and not the number used in file names.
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
        {"sim-log", {Arg::Required, [](Options& o, auto& v, bool, auto*) {
                         o.sim_log = v;
                         return true;
                     }}},
        {"sim-virtual-clock",
         {Arg::None, [](Options& o, auto&, bool, auto*) { return o.sim_virtual_clock = true; }}},
        {"sim-state", {Arg::Required, [](Options& o, auto& v, bool, auto*) {
                           o.sim_state = v;
                           return true;
                       }}},
    };
    return rules;
}

// l, t, x and y map to themselves, since their rules have one-letter keys and no long form. A
// letter mapped to a name missing from OptionRules would be reported as an unknown option.
const std::map<char, std::string>& ShortNames() {
    static const std::map<char, std::string> names = {{'h', "help"},
                                                      {'L', "list-devices"},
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

// Consulted for long names only, and just once for each: an alias must lead straight to a key of
// OptionRules, not to another alias.
const std::map<std::string, std::string>& Aliases() {
    static const std::map<std::string, std::string> aliases = {{"device", "device-name"},
                                                               {"output", "output-file"}};
    return aliases;
}

}  // namespace

// word must begin with the two dashes; substr(2) throws on anything shorter than two characters.
// The cut is at the first '=', so "--sim-control=a=b" gives the name sim-control and the value
// "a=b", and "--batch=" counts as given with an empty value.
LongOption SplitLongOption(const std::string& word) {
    LongOption o;
    o.name = word.substr(2);
    const auto eq = o.name.find('=');
    if (eq != std::string::npos) {
        // The value is copied out before resize cuts it off the name.
        o.value = o.name.substr(eq + 1);
        o.name.resize(eq);
        o.given = true;
    }
    return o;
}

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    const auto& rules = OptionRules();
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        std::string name, value;
        bool given = false;
        // A bare "--" fails this test by its length and the next by its second dash, so it ends as
        // an unexpected argument. A lone "-" does too, being too short for either.
        if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
            LongOption split = SplitLongOption(word);
            name = std::move(split.name);
            value = std::move(split.value);
            given = split.given;
            if (auto a = Aliases().find(name); a != Aliases().end()) name = a->second;
            if (name.size() == 1) name.clear();  // -l -t -x -y are short options only
        } else if (word.size() >= 2 && word[0] == '-' && word[1] != '-') {
            const auto s = ShortNames().find(word[1]);
            if (s == ShortNames().end()) {
                *error = "unknown option '" + word + "' (lmscan --help lists them)";
                return false;
            }
            name = s->second;
            // Whatever follows the letter is the value: "-x210" gives 210. Letters therefore
            // cannot be bundled, as "-vp" reads as -v with the value "p" and is refused below, and
            // "-d=NAME" keeps the '=' in the value.
            if (word.size() > 2) {
                value = word.substr(2);
                given = true;
            }
        } else {
            *error = "unexpected argument '" + word + "' (lmscan --help lists the options)";
            return false;
        }
        // The lookup uses the resolved name while messages quote the word as typed. A long name
        // emptied above has no entry, so "--x" ends here as unknown.
        const auto rule = rules.find(name);
        if (rule == rules.end()) {
            *error = "unknown option '" + word + "' (lmscan --help lists them)";
            return false;
        }
        switch (rule->second.arg) {
            case Arg::None:
                // find returns npos when there is no '=', and substr then keeps the whole word:
                // "--invert=1" is quoted as "--invert", "-vp" as "-vp".
                if (given) {
                    *error = "option '" + word.substr(0, word.find('=')) + "' takes no value";
                    return false;
                }
                break;
            case Arg::Required:
                if (!given) {
                    if (i + 1 >= argc) {
                        *error = "option '" + word + "' needs a value";
                        return false;
                    }
                    // The next word is taken whatever it looks like, which lets "-t -5" pass a
                    // negative number and "-o -" name standard output, but also makes "-o -v" name
                    // a file called "-v". The increment keeps the loop from parsing it again as an
                    // option.
                    value = argv[++i];
                    given = true;
                }
                break;
            case Arg::Optional:
                break;
        }
        if (!rule->second.apply(*options, value, given, error)) return false;
    }
    // A page limit has a meaning only for a batch, so --batch-count alone turns batch on, and
    // PlanOutput then chooses numbered files or the one multi-page file.
    if (options->batch_count && !options->batch) options->batch = true;
    // Run writes the dialog's choice into device, so a name given with -d would be lost if both
    // were let through.
    if (options->choose_scanner && !options->device.empty()) {
        *error = "--choose-scanner and -d DEVICE exclude each other";
        return false;
    }
    return true;
}

// Printed for plain --help and, after the scanner's own options, for --help with a device. The
// text is fixed: the defaults it names, such as 0.05 for --skip-blank and 1 for --batch-start, are
// set in OptionRules and Options, so a change there has to be made here too.
std::string UsageText() {
    return R"(Usage: lmscan [OPTION]...
Scan pages through the LUMEDRA ISIS driver (host, driver, scanner access
library, ASPI, scanner) and write them as image files.

Devices:
  -L, --list-devices         list the scanners on every SCSI adapter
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
                             name, else pnm)
  -b, --batch[=PATTERN]      scan every sheet of the feeder into numbered
                             files (PATTERN with %d, default out%d.pnm); with
                             -o and a multi-page format (tiff, pdf) all sheets
                             go into that one file
      --batch-start N        number of the first page (default 1)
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
      --sim-control LINE     a control line for the stand-in (aspi/README.md),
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
  1    the scanner or the driver failed in another way
  2    bad command line, or a value the scanner does not offer
  3    no such device, no scanner, or it cannot be opened
  4    the output file cannot be written
  5    the feeder is empty before the first page
  6    paper jam, or the feeder cover is open
  7    the scanner stopped answering during a page
  130  interrupted (the page was ended; no partial file is left)
)";
}

}  // namespace lmscan
