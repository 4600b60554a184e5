// The writers behind OpenWriter, one per format, the same in both builds.
#pragma once

#include <memory>
#include <string>

#include "image_writer.h"

namespace lmscan::detail {

std::unique_ptr<ImageWriter> OpenPnm(const std::string& path, std::string* error);
std::unique_ptr<ImageWriter> OpenTiff(const std::string& path, std::string* error);
std::unique_ptr<ImageWriter> OpenPng(const std::string& path, std::string* error);
std::unique_ptr<ImageWriter> OpenJpeg(const std::string& path, const WriterOptions& options,
                                      std::string* error);
std::unique_ptr<ImageWriter> OpenPdf(const std::string& path, std::string* error);

}  // namespace lmscan::detail
