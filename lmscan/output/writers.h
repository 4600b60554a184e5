// The writers behind OpenWriter, one per format and build.
#pragma once

#include <memory>
#include <string>

#include "image_writer.h"

namespace lmscan::detail {

std::unique_ptr<ImageWriter> OpenPnm(const std::string& path, std::string* error);
#ifdef _WIN32
// PNG, TIFF and JPEG through the Windows Imaging Component.
std::unique_ptr<ImageWriter> OpenWic(Format format, const std::string& path,
                                     const WriterOptions& options, std::string* error);
#else
std::unique_ptr<ImageWriter> OpenTiff(const std::string& path, std::string* error);
std::unique_ptr<ImageWriter> OpenPng(const std::string& path, std::string* error);
std::unique_ptr<ImageWriter> OpenJpeg(const std::string& path, const WriterOptions& options,
                                      std::string* error);
std::unique_ptr<ImageWriter> OpenPdf(const std::string& path, std::string* error);
#endif

}  // namespace lmscan::detail
