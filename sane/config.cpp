/*
 * Builds the list of folders to search, takes the first lumedra.conf found in them and turns its
 * keys into a Config. ReadConfig and ConfigSearchPath both start from ConfigDirs, so the path
 * shown is the path searched. Nothing is cached: each call reads the environment again.
 */
#include "config.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "lmplat/platform.h"

namespace lumedra_sane {

namespace {

constexpr const char* kSystemConfigDir = "/etc/sane.d";
constexpr const char* kSection = "lumedra";
constexpr int kControls = 64;

std::vector<std::string> ConfigDirs() {
    std::vector<std::string> dirs;
    const char* env = std::getenv("SANE_CONFIG_DIR");
    std::string list = env ? env : "";
    // An unset and an empty variable count the same. "/a:/b:" gives /a, /b, /etc/sane.d, while
    // "/a:/b" leaves the system folder out.
    bool system = list.empty() || list.back() == ':';
    size_t start = 0;
    while (start < list.size()) {
        const size_t colon = list.find(':', start);
        const std::string dir =
            list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty()) dirs.push_back(dir);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (system) dirs.push_back(kSystemConfigDir);
    return dirs;
}

std::string Key(const std::string& file, const char* key, const char* fallback) {
    char buf[8192];
    plat_profile_get_string(kSection, key, fallback, buf, sizeof buf, file.c_str());
    return buf;
}

// A path from the file, taken relative to the file's folder.
std::string PathFrom(const std::string& file, const std::string& value) {
    // Joining an empty value would yield the file's own folder, so empty must stay empty to mean
    // "not set".
    if (value.empty()) return value;
    std::filesystem::path path(value);
    if (path.is_relative()) path = std::filesystem::path(file).parent_path() / path;
    return path.lexically_normal().string();
}

}  // namespace

std::string ConfigSearchPath() {
    std::string text;
    for (const std::string& dir : ConfigDirs()) text += (text.empty() ? "" : ":") + dir;
    return text;
}

Config ReadConfig() {
    Config config;
    // With an error code, a folder that cannot be examined counts as no match instead of throwing.
    std::error_code ec;
    for (const std::string& dir : ConfigDirs()) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / "lumedra.conf";
        if (std::filesystem::is_regular_file(candidate, ec)) {
            config.file = std::filesystem::absolute(candidate, ec).string();
            break;
        }
    }
    if (config.file.empty()) return config;
    config.windows = PathFrom(config.file, Key(config.file, "windows", ""));
    config.transport = Key(config.file, "transport", "sim");
    if (config.transport == "sg") {
        config.bus = PathFrom(config.file, Key(config.file, "sg-bus", "sg.ini"));
    } else {
        // Any value other than "sg" ends up here and is stored as "sim".
        config.transport = "sim";
        config.bus = PathFrom(config.file, Key(config.file, "bus", ""));
        // Gaps are allowed: control1 and control3 alone give two lines, in that order.
        for (int i = 1; i <= kControls; ++i) {
            const std::string key = "control" + std::to_string(i);
            const std::string line = Key(config.file, key.c_str(), "");
            if (!line.empty()) config.controls.push_back(line);
        }
    }
    return config;
}

}  // namespace lumedra_sane
