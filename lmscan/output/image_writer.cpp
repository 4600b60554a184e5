/*
 * Turns format names and file extensions into Format values and opens the matching writer.
 * GuessFormat cuts the extension from a path and leaves its meaning to ParseFormat, which searches
 * kNames. OpenWriter checks the destination first, then returns what the format's own opener
 * gives, null included.
 */
#include "image_writer.h"

#include <algorithm>
#include <cctype>

#ifndef _WIN32
#include <csignal>
#endif

#include "writers.h"

namespace lmscan {

namespace {

struct FormatNameEntry {
    const char* name;
    Format format;
};

// Names must be in lower case, because ParseFormat lowers only its argument before comparing.
constexpr FormatNameEntry kNames[] = {
    {"pnm", Format::Pnm},   {"pbm", Format::Pnm},  {"pgm", Format::Pnm}, {"ppm", Format::Pnm},
    {"tiff", Format::Tiff}, {"tif", Format::Tiff}, {"png", Format::Png}, {"jpeg", Format::Jpeg},
    {"jpg", Format::Jpeg},  {"pdf", Format::Pdf},
};

// tolower is undefined for negative values other than EOF, so bytes above 127 have to go through
// unsigned char.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

bool ParseFormat(const std::string& name, Format* format) {
    const std::string lower = Lower(name);
    for (const auto& e : kNames) {
        if (lower == e.name) {
            if (format) *format = e.format;
            return true;
        }
    }
    return false;
}

// A dot before the last separator belongs to a directory: in "scans.d/page" the dot is at 5 and
// the slash at 7, so there is no extension.
bool GuessFormat(const std::string& path, Format* format) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    // A trailing ".part" is the name of a file still being written.
    std::string stem = path;
    if (Lower(path.substr(dot)) == ".part") {
        stem = path.substr(0, dot);
        // Each pass removes one ".part", so "page.pdf.part" gives Pdf, while "page.part" is left
        // without an extension and fails.
        return GuessFormat(stem, format);
    }
    return ParseFormat(path.substr(dot + 1), format);
}

const char* FormatName(Format format) {
    switch (format) {
        case Format::Pnm:
            return "pnm";
        case Format::Tiff:
            return "tiff";
        case Format::Png:
            return "png";
        case Format::Jpeg:
            return "jpeg";
        case Format::Pdf:
            return "pdf";
    }
    return "unknown";
}

std::unique_ptr<ImageWriter> OpenWriter(Format format, const std::string& path, std::string* error,
                                        const WriterOptions& options) {
    if (path.empty()) {
        if (error) *error = "no output file named";
        return nullptr;
    }
    if (path == "-" && format != Format::Pnm) {
        if (error) {
            *error = std::string("standard output takes PNM only; name a file for ") +
                     FormatName(format);
        }
        return nullptr;
    }
#ifndef _WIN32
    // A file size limit must fail the write (EFBIG), which the writer then
    // reports, instead of ending the program with SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    switch (format) {
        case Format::Pnm:
            return detail::OpenPnm(path, error);
        case Format::Tiff:
            return detail::OpenTiff(path, error);
        case Format::Png:
            return detail::OpenPng(path, error);
        case Format::Jpeg:
            return detail::OpenJpeg(path, options, error);
        case Format::Pdf:
            return detail::OpenPdf(path, error);
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    if (error) *error = "unknown output format";
    return nullptr;
}

}  // namespace lmscan
