#include "page_loop.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "exit_status.h"
#include "lumedra/isis_errors.h"
#include "output_target.h"
#include "progress.h"
#include "system.h"
#include "tags.h"

namespace lmscan {

namespace {

// Must stay within 16 bits, because ScanPages casts the size of a request to uint16_t.
constexpr uint32_t kMaxRead = 65534;  // the driver's transfer buffer

const char* Extension(Format format) {
    switch (format) {
        case Format::Pnm:
            return "pnm";
        case Format::Tiff:
            return "tif";
        case Format::Png:
            return "png";
        case Format::Jpeg:
            return "jpg";
        case Format::Pdf:
            return "pdf";
    }
    return "pnm";
}

// Whether the file name (not a folder above it) has an extension.
bool HasExtension(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) &&
           dot + 1 < name.size();
}

bool Multipage(Format format) { return format == Format::Tiff || format == Format::Pdf; }

// Where the pages of one run go.
class Sink {
public:
    Sink(const OutputPlan& plan, const Options& options) : plan_(plan), options_(options) {}
    // Lets ScanPages return from any failure without cleaning up files itself. After a successful
    // Complete there is nothing left for it to do.
    ~Sink() { Abandon(); }

    // The page needs the whole image in memory before it is handed on.
    bool Buffered() const { return plan_.one_file || options_.skip_blank.has_value(); }

    bool BeginPage(int number, const PageInfo& info, Failure* failure) {
        info_ = info;
        if (plan_.one_file) {
            if (!writer_ && !Open(plan_.file, failure)) return false;
            return true;
        }
        if (plan_.to_stdout) {
            if (!writer_) {
                std::string error;
                BinaryStdout();
                path_ = "-";
                writer_ = OpenWriter(plan_.format, "-", &error, Writing());
                if (!writer_) return Fail(failure, error);
            }
        } else {
            const std::string file =
                plan_.pattern.empty() ? plan_.file : PageFileName(plan_.pattern, number);
            if (!Open(file, failure)) return false;
        }
        if (Buffered()) return true;
        std::string error;
        if (!writer_->BeginPage(info_, &error)) return Fail(failure, error);
        return true;
    }

    bool Rows(const uint8_t* rows, uint32_t count, Failure* failure) {
        if (Buffered()) {
            page_.insert(page_.end(), rows, rows + size_t(count) * info_.bytes_per_line);
            return true;
        }
        std::string error;
        if (!writer_->WriteRows(rows, count, &error)) return Fail(failure, error);
        return true;
    }

    const std::vector<uint8_t>& Page() const { return page_; }
    // Forgets the current page. A file of its own is closed and its .part removed; a multi-page
    // file stays open, since its earlier pages are still wanted and the dropped one never reached
    // the writer.
    void DropPage() {
        page_.clear();
        if (!plan_.one_file && !plan_.to_stdout) Abandon();
    }

    // The page is complete: its file is renamed into place (not for a
    // multi-page file, which is renamed at Finish).
    bool EndPage(std::string* written, Failure* failure) {
        std::string error;
        // The buffered image goes out in one piece, with the height from info_, so page_ must hold
        // all of its rows by now.
        if (Buffered()) {
            if (!writer_->BeginPage(info_, &error) ||
                !writer_->WriteRows(page_.data(), info_.height, &error))
                return Fail(failure, error);
            page_.clear();
        }
        if (!writer_->EndPage(&error)) return Fail(failure, error);
        ++pages_;
        if (plan_.one_file) {
            *written = plan_.file;
            return true;
        }
        if (plan_.to_stdout) {
            *written = "-";
            return true;
        }
        return Complete(written, failure);
    }

    // After the last page: close the multi-page file or standard output.
    bool Finish(std::string* written, Failure* failure) {
        // With one file per page the writer is already gone, as Complete resets it after each
        // page. A multi-page run whose pages were all blank passes through with pages_ at 0, and
        // the destructor removes its .part file.
        if (!writer_) return true;
        if (plan_.to_stdout) {
            std::string error;
            const bool ok = writer_->Close(&error);
            writer_.reset();
            return ok || Fail(failure, error);
        }
        if (plan_.one_file && pages_ > 0) return Complete(written, failure);
        return true;
    }

    // A failed or interrupted run: the partial file goes; a multi-page file
    // keeps the pages that were complete.
    void Abandon() {
        if (plan_.one_file && pages_ > 0 && writer_ && !write_failed_) {
            std::string ignored, error;
            Failure f;
            Complete(&ignored, &f);
            return;
        }
        if (writer_) {
            std::string error;
            writer_->Close(&error);
            writer_.reset();
        }
        if (open_) DiscardTarget(target_);
        open_ = false;
    }

    int pages() const { return pages_; }

private:
    WriterOptions Writing() const {
        WriterOptions w;
        w.jpeg_quality = options_.jpeg_quality;
        return w;
    }

    bool Open(const std::string& file, Failure* failure) {
        std::string reason;
        if (!PlanTarget(file, &target_, &reason)) {
            *failure = {"cannot write " + file + ": " + reason, kExitOutput};
            return false;
        }
        path_ = file;
        std::string error;
        writer_ = OpenWriter(plan_.format, target_.written, &error, Writing());
        if (!writer_) return Fail(failure, error);
        open_ = true;
        return true;
    }

    bool Complete(std::string* written, Failure* failure) {
        std::string error;
        const bool closed = writer_->Close(&error);
        writer_.reset();
        open_ = false;
        if (!closed) {
            write_failed_ = true;
            DiscardTarget(target_);
            *failure = {"cannot write " + path_ + ": " + Reason(error), kExitOutput};
            return false;
        }
        if (!CommitTarget(target_, &error)) {
            DiscardTarget(target_);
            *failure = {error, kExitOutput};
            return false;
        }
        *written = path_;
        return true;
    }

    bool Fail(Failure* failure, const std::string& error) {
        write_failed_ = true;
        *failure = {"cannot write " + (path_ == "-" ? std::string("standard output") : path_) +
                        ": " + Reason(error),
                    kExitOutput};
        return false;
    }

    // A writer names the file it writes ("cannot write NAME.part: ..." or
    // "-"), which is not the name the user gave: the reason alone.
    std::string Reason(const std::string& error) const {
        const std::string named =
            "cannot write " + (path_ == "-" ? std::string("-") : target_.written) + ": ";
        return error.rfind(named, 0) == 0 ? error.substr(named.size()) : error;
    }

    const OutputPlan& plan_;
    const Options& options_;
    std::unique_ptr<ImageWriter> writer_;
    PageInfo info_;
    std::vector<uint8_t> page_;
    std::string path_;
    OutputTarget target_;
    bool open_ = false;  // target_'s file was opened and is not yet committed or discarded
    int pages_ = 0;
    bool write_failed_ = false;
};

Failure Interruption(int page) {
    return {"interrupted: page " + std::to_string(page) +
                " was ended and not written; the pages before it are complete",
            kExitInterrupted};
}

void Verbose(const Options& options, const std::string& written, const Geometry& g) {
    if (!options.verbose) return;
    std::fprintf(stderr, "%s: %u x %u pixels, %s, %u dpi\n",
                 written == "-" ? "standard output" : written.c_str(), g.width, g.height,
                 g.mode.c_str(), g.dpi_x);
}

// LMSCAN_TRACE_TIME=1: when the first page started and when its first and
// last image bytes arrived, on the steady clock (system-wide on Linux), so
// that a benchmark that starts the program can tell where the time goes.
void TraceTime(const char* what) {
    if (EnvironmentValue("LMSCAN_TRACE_TIME").empty()) return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(
        stderr, "lmscan: %s at %lld ns\n", what,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

// One run of the page cycle: a page is started, read into the sink and kept
// (or dropped as blank), then the feeder is asked for the next sheet.
class PageRun {
public:
    PageRun(isis::Driver& driver, AspiBus& bus, const Options& o, const OutputPlan& plan,
            Failure* failure)
        : driver_(driver),
          bus_(bus),
          o_(o),
          plan_(plan),
          failure_(failure),
          sink_(plan, o),
          progress_(o.progress),
          number_(o.batch_start) {}

    // 0 on success, else the exit status with *failure set.
    int Run();

private:
    enum class Started { Yes, FeederEmpty, Failed };

    int Fail(Failure f) {
        *failure_ = std::move(f);
        return failure_->exit_status;
    }
    int CheckFeeder();
    bool NextPageWanted();
    Started StartPage();
    int BeginPage(const Geometry& g, uint64_t total);
    int ReadRows(const Geometry& g, uint64_t total);
    void AbandonPage();
    int KeepPage(const Geometry& g);
    int Finish();

    isis::Driver& driver_;
    AspiBus& bus_;
    const Options& o_;
    const OutputPlan& plan_;
    Failure* failure_;
    Sink sink_;
    Progress progress_;
    bool flatbed_ = false;  // the driver offers the flatbed (named in the feeder's messages)
    bool feeder_ = false;   // the pages come from the feeder
    int number_;            // the number of the next page file
    int scanned_ = 0;
    std::vector<uint8_t> chunk_;
};

// Where the pages come from: a feeder that must hold paper for --source
// adf, and that --source auto takes when it does.
int PageRun::CheckFeeder() {
    const std::string source = CurrentSource(driver_);
    flatbed_ = SourceOffered(driver_, "flatbed");
    if (source == "flatbed") return kExitOk;
    bool ready = false;
    const isis::Status s = driver_.NextPageReady(&ready);
    if (!s.ok()) return Fail(DescribeStatus(s.raw, Stage::NextPage, &driver_, flatbed_));
    feeder_ = ready;
    if (!ready && source == "adf")
        return Fail(
            {std::string("feeder empty: load paper") + (flatbed_ ? " or use --source flatbed" : ""),
             kExitNoPaper});
    return kExitOk;
}

// Before each page of --batch-prompt: the user places the page and presses
// Enter; the end of the input ends the batch. A page number that would go
// below 0 (--batch-increment counting down) ends it too. False when the
// batch ends here (*failure set when it was interrupted).
bool PageRun::NextPageWanted() {
    if (number_ < 0) {
        std::fprintf(stderr, "lmscan: the next page number would be %d: the batch ends\n", number_);
        return false;
    }
    if (!o_.batch_prompt) return true;
    std::fprintf(stderr, "Place page %d on the scanner and press Enter (%s ends the batch).\n",
                 number_, kEndOfInputKeys);
    std::fflush(stderr);
    switch (ReadInputLine()) {
        case LineRead::Line:
            return true;
        case LineRead::End:
            std::fprintf(stderr, "lmscan: end of input: the batch ends after %d page%s\n", scanned_,
                         scanned_ == 1 ? "" : "s");
            return false;
        case LineRead::Interrupted:
            break;
    }
    Fail({"interrupted before page " + std::to_string(number_) +
              "; the pages before it are complete",
          kExitInterrupted});
    return false;
}

// The page start, which sends the settings and may calibrate. A feeder that
// runs out after the first page ends the batch; settings the scanner refuses
// are named with the values that were asked for.
PageRun::Started PageRun::StartPage() {
    const isis::Status started = driver_.StartPage();
    if (!started.ok()) {
        std::string refused;
        if (started.error() == LM_ERR_NO_SCANNER && SettingsRefused(&driver_, &refused)) {
            const Geometry g = CurrentGeometry(driver_);
            driver_.EndPage();
            Fail({"the scanner refused these settings (" + refused + "): --mode " + g.mode +
                      " --resolution " + std::to_string(g.dpi_x) + ", " + std::to_string(g.width) +
                      " x " + std::to_string(g.height) +
                      " pixels; choose others (lmscan --help -d DEVICE lists what the driver "
                      "offers)",
                  kExitUsage});
            return Started::Failed;
        }
        driver_.EndPage();
        if (started.error() == LM_ERR_NO_PAPER && scanned_ > 0) return Started::FeederEmpty;
        Fail(DescribeStatus(started.raw, Stage::PageStart, &driver_, flatbed_));
        return Started::Failed;
    }
    if (Interrupted()) {  // during the page start (calibration)
        driver_.EndPage();
        Fail(Interruption(number_));
        return Started::Failed;
    }
    return Started::Yes;
}

// The page's file (or the next page of the multi-page file) for the
// geometry the driver reports now that the page has started.
int PageRun::BeginPage(const Geometry& g, uint64_t total) {
    if (total == 0) {
        driver_.EndPage();
        return Fail({"the scan area is empty", kExitUsage});
    }
    PageInfo info;
    info.width = g.width;
    info.height = g.height;
    info.bytes_per_line = g.bytes_per_line;
    info.bits_per_sample = g.bits;
    info.samples = g.samples;
    info.dpi_x = g.dpi_x;
    info.dpi_y = g.dpi_y;
    Failure written_failure;
    if (!sink_.BeginPage(number_, info, &written_failure)) {
        driver_.EndPage();
        return Fail(written_failure);
    }
    progress_.Start(number_, o_.batch, total);
    return kExitOk;
}

// A page that cannot be completed: the driver ends it and its partial file
// goes.
void PageRun::AbandonPage() {
    progress_.Finish();
    driver_.EndPage();
    sink_.DropPage();
}

// The image in pieces of whole lines as large as the driver's transfer
// buffer takes; every complete line goes to the sink as it arrives.
int PageRun::ReadRows(const Geometry& g, uint64_t total) {
    const uint32_t bpl = g.bytes_per_line;
    const uint32_t request = bpl <= kMaxRead ? kMaxRead / bpl * bpl : kMaxRead;
    chunk_.assign(size_t(request) + bpl, 0);
    size_t held = 0;
    uint64_t done = 0;
    const bool invert_here = o_.invert && g.bits == 1;  // the driver inverts grey only
    while (done < total) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(request, total - done));
        const int32_t got = driver_.Read(chunk_.data() + held, static_cast<uint16_t>(want));
        if (got < 0) {
            AbandonPage();
            return Fail(DescribeStatus(got, Stage::Read, &driver_, flatbed_));
        }
        if (got == 0) {
            AbandonPage();
            return Fail({"the scanner delivered only " + std::to_string(done / bpl) + " of " +
                             std::to_string(g.height) + " lines of the page",
                         kExitDeviceLost});
        }
        if (done == 0 && scanned_ == 0) TraceTime("first image byte");
        done += static_cast<uint32_t>(got);
        held += static_cast<uint32_t>(got);
        const uint32_t rows = static_cast<uint32_t>(held / bpl);
        if (rows > 0) {
            if (invert_here)
                for (size_t i = 0; i < size_t(rows) * bpl; ++i) chunk_[i] ^= 0xFF;
            Failure written_failure;
            if (!sink_.Rows(chunk_.data(), rows, &written_failure)) {
                AbandonPage();
                return Fail(written_failure);
            }
            held -= size_t(rows) * bpl;
            std::memmove(chunk_.data(), chunk_.data() + size_t(rows) * bpl, held);
        }
        progress_.Update(done);
        if (Interrupted()) {
            AbandonPage();
            return Fail(Interruption(number_));
        }
    }
    if (scanned_ == 0) TraceTime("last image byte");
    progress_.Finish();
    driver_.EndPage();
    return kExitOk;
}

// The page is read: a blank one is dropped (--skip-blank), any other one
// completes its file.
int PageRun::KeepPage(const Geometry& g) {
    ++scanned_;
    if (o_.skip_blank) {
        const double ink =
            InkPercent(sink_.Page().data(), g.width, g.height, g.bytes_per_line, g.bits, g.samples);
        if (ink < *o_.skip_blank) {
            std::fprintf(stderr, "lmscan: page %d is blank (%.2f%% ink, below %.2f%%): skipped\n",
                         scanned_, ink, *o_.skip_blank);
            sink_.DropPage();
            return kExitOk;
        }
    }
    std::string written;
    Failure written_failure;
    if (!sink_.EndPage(&written, &written_failure)) return Fail(written_failure);
    if (!plan_.one_file) Verbose(o_, written, g);
    number_ += o_.batch_increment;
    return kExitOk;
}

// After the last page: the multi-page file or standard output is closed.
int PageRun::Finish() {
    std::string written;
    if (!sink_.Finish(&written, failure_)) return failure_->exit_status;
    if (plan_.one_file && !written.empty() && o_.verbose)
        std::fprintf(stderr, "%s: %d pages\n", written.c_str(), sink_.pages());
    if (sink_.pages() == 0 && o_.skip_blank)
        std::fprintf(stderr, "lmscan: every page was blank; no file was written\n");
    return kExitOk;
}

int PageRun::Run() {
    if (const int status = CheckFeeder(); status != kExitOk) return status;
    // A batch ends with the feeder, or with the input of --batch-prompt.
    const bool more = o_.batch && (feeder_ || o_.batch_prompt);
    const int limit = o_.batch_count ? *o_.batch_count : (more ? 1 << 30 : 1);
    while (scanned_ < limit) {
        if (Interrupted()) return Fail(Interruption(number_));
        if (!NextPageWanted()) {
            if (Interrupted()) return failure_->exit_status;
            break;
        }
        if (scanned_ == 0) TraceTime("page start");
        const Started started = StartPage();
        if (started == Started::FeederEmpty) break;
        if (started == Started::Failed) return failure_->exit_status;
        const Geometry g = CurrentGeometry(driver_);
        const uint64_t total = uint64_t(g.height) * g.bytes_per_line;
        if (const int status = BeginPage(g, total); status != kExitOk) return status;
        if (const int status = ReadRows(g, total); status != kExitOk) return status;
        if (const int status = KeepPage(g); status != kExitOk) return status;
        std::string error;
        if (!bus_.AfterPage(o_, scanned_, &error)) return Fail({error, kExitUsage});
        if (!more || scanned_ >= limit) break;
        if (!feeder_) continue;
        bool ready = false;
        const isis::Status next = driver_.NextPageReady(&ready);
        if (!next.ok()) return Fail(DescribeStatus(next.raw, Stage::NextPage, &driver_, flatbed_));
        if (!ready) break;
    }
    return Finish();
}

}  // namespace

// For "page%03d.png" and 7, percent is 4, width is "03", digits grows from "7" to "007", and the
// result is "page007.png". "%3d" would pad with spaces. A number longer than the width is kept
// whole, and a pattern without a usable %d comes back unchanged.
std::string PageFileName(const std::string& pattern, int number) {
    const auto percent = pattern.find('%');
    if (percent == std::string::npos) return pattern;
    size_t end = percent + 1;
    while (end < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[end]))) ++end;
    if (end >= pattern.size() || pattern[end] != 'd') return pattern;
    std::string digits = std::to_string(number);
    const std::string width = pattern.substr(percent + 1, end - percent - 1);
    // Two digits at most keep stoul in range and the padded number within 99 characters; longer
    // widths are ignored.
    if (!width.empty() && width.size() <= 2) {
        const size_t w = std::stoul(width);
        if (digits.size() < w) digits.insert(0, w - digits.size(), width[0] == '0' ? '0' : ' ');
    }
    return pattern.substr(0, percent) + digits + pattern.substr(end + 1);
}

bool PlanOutput(const Options& o, OutputPlan* plan, Failure* failure) {
    const std::string named = !o.output.empty() ? o.output : o.batch_pattern;
    Format format = Format::Pnm;
    if (o.format) {
        format = *o.format;
    } else if (!named.empty() && named != "-" && !GuessFormat(named, &format) &&
               HasExtension(named)) {
        *failure = {"cannot tell the format of " + named +
                        " from its extension: name the file .pnm, .tif, .png, .jpg or .pdf, "
                        "or give --format (pnm, tiff, png, jpeg, pdf)",
                    kExitUsage};
        return false;
    }
    plan->format = format;
    if (o.batch && !o.output.empty() && !o.batch_pattern.empty()) {
        *failure = {"--batch=PATTERN and -o cannot be used together", kExitUsage};
        return false;
    }
    std::string first;
    if (o.batch && !o.output.empty()) {
        if (!Multipage(format)) {
            *failure = {"--batch with -o " + o.output +
                            " needs a multi-page format (tiff, pdf); "
                            "use --batch=PATTERN for one file per page",
                        kExitUsage};
            return false;
        }
        if (o.batch_increment != 1) {
            *failure = {"--batch-increment numbers the files of --batch=PATTERN; -o " + o.output +
                            " holds every page in one file",
                        kExitUsage};
            return false;
        }
        plan->one_file = true;
        plan->file = first = o.output;
    } else if (o.batch) {
        plan->pattern =
            o.batch_pattern.empty() ? std::string("out%d.") + Extension(format) : o.batch_pattern;
        first = PageFileName(plan->pattern, o.batch_start);
    } else if (o.output.empty() || o.output == "-") {
        if (format != Format::Pnm) {
            *failure = {"standard output takes PNM only; name a file with -o for " +
                            std::string(FormatName(format)),
                        kExitUsage};
            return false;
        }
        plan->to_stdout = true;
    } else {
        plan->file = first = o.output;
    }
    std::string reason;
    OutputTarget target;
    if (!first.empty() && !PlanTarget(first, &target, &reason)) {
        *failure = {"cannot write " + first + ": " + reason, kExitOutput};
        return false;
    }
    return true;
}

// Counts the pixels darker than the middle of their range. The inner loop stops at width, so
// padding at the end of a row does not count.
double InkPercent(const uint8_t* data, uint32_t width, uint32_t height, uint32_t bpl, uint16_t bits,
                  uint16_t samples) {
    if (width == 0 || height == 0) return 0;
    uint64_t ink = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = data + size_t(y) * bpl;
        for (uint32_t x = 0; x < width; ++x) {
            bool dark = false;
            if (samples == 3) {
                const uint8_t* p = row + size_t(x) * 3;
                // The weights add up to 1000, so this compares the luminance with 128 without
                // dividing. Pure red gives 299 * 255 = 76245 and is dark; pure green gives 149685
                // and is not.
                dark = (299 * p[0] + 587 * p[1] + 114 * p[2]) < 128 * 1000;
            } else if (bits == 8) {
                dark = row[x] < 128;
            } else if (bits == 4) {
                const uint8_t v = (x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4;
                dark = v < 8;
            } else {
                // The leftmost pixel is the top bit and a set bit is dark: x = 10 reads row[1]
                // shifted right by 5.
                dark = (row[x / 8] >> (7 - x % 8)) & 1;
            }
            ink += dark;
        }
    }
    return 100.0 * static_cast<double>(ink) / (double(width) * height);
}

int ScanPages(isis::Driver& driver, AspiBus& bus, const Options& o, const OutputPlan& plan,
              Failure* failure) {
    PageRun run(driver, bus, o, plan, failure);
    return run.Run();
}

}  // namespace lmscan
