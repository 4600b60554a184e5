#include "config.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "lmplat/platform.h"

namespace lumedra_sane {

namespace {

constexpr const char* kSystemConfigDir = "/etc/sane.d";
constexpr const char* kSection = "lumedra";
constexpr int kControls = 64;
// Numbers past the last control line that are looked at, so that a line the
// backend would not send is refused rather than dropped unmentioned.
constexpr int kControlsChecked = 1024;
constexpr uint32_t kMaxValue = 8191;  // characters of one value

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

// A path from the file, taken relative to the file's folder.
std::string PathFrom(const std::string& file, const std::string& value) {
    // Joining an empty value would yield the file's own folder, so empty must stay empty to mean
    // "not set".
    if (value.empty()) return value;
    std::filesystem::path path(value);
    if (path.is_relative()) path = std::filesystem::path(file).parent_path() / path;
    return path.lexically_normal().string();
}

// A value of the file; a value longer than the backend takes is an error,
// never a shortened value that may name something else.
std::string Key(Config* config, const char* key, const char* fallback) {
    char buf[kMaxValue + 2];
    const uint32_t n =
        plat_profile_get_string(kSection, key, fallback, buf, sizeof buf, config->file.c_str());
    if (n > kMaxValue && config->error.empty())
        config->error = std::string("the value of ") + key + " is longer than " +
                        std::to_string(kMaxValue) + " characters";
    return buf;
}

// The numbers n up to kControlsChecked for which "control<n>" stands in the
// file's text (in any case, not followed by another digit): every control key
// the profile can hold is among them. Asking the profile for those alone
// spares a read of the whole file for each of the 1024 numbers at every
// sane_init; the profile still decides what each key holds.
std::set<int> ControlCandidates(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::set<int> numbers;
    const std::string word = "control";
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        size_t end = at + word.size();
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        const std::string digits = text.substr(at + word.size(), end - at - word.size());
        if (digits.empty() || digits[0] == '0' || digits.size() > 4) continue;
        const int n = std::stoi(digits);
        if (n <= kControlsChecked) numbers.insert(n);
    }
    return numbers;
}

// The simulated bus's configuration and control lines.
void ReadSimulatedBus(Config* config) {
    config->bus = PathFrom(config->file, Key(config, "bus", ""));
    std::error_code ec;
    if (!config->bus.empty() && !std::filesystem::is_regular_file(config->bus, ec) &&
        config->error.empty())
        config->error = "bus=" + config->bus + ": no such file";
    for (const int i : ControlCandidates(config->file)) {
        const std::string key = "control" + std::to_string(i);
        const std::string line = Key(config, key.c_str(), "");
        if (line.empty()) continue;
        if (i > kControls) {
            if (config->error.empty())
                config->error = key + ": at most " + std::to_string(kControls) +
                                " control lines (control1 .. control" + std::to_string(kControls) +
                                ")";
            return;
        }
        config->controls.push_back(line);
    }
}

}  // namespace

std::string ConfigSearchPath() {
    std::string text;
    for (const std::string& dir : ConfigDirs()) text += (text.empty() ? "" : ":") + dir;
    return text;
}

Config ReadConfig() {
    Config config;
    std::error_code ec;
    for (const std::string& dir : ConfigDirs()) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / "lumedra.conf";
        if (std::filesystem::is_regular_file(candidate, ec)) {
            config.file = std::filesystem::absolute(candidate, ec).string();
            break;
        }
    }
    if (config.file.empty()) return config;
    config.windows = PathFrom(config.file, Key(&config, "windows", ""));
    config.transport = Key(&config, "transport", "sim");
    if (config.transport == "sg") {
        config.bus = PathFrom(config.file, Key(&config, "sg-bus", "sg.ini"));
    } else {
        config.transport = "sim";
        ReadSimulatedBus(&config);
    }
    return config;
}

}  // namespace lumedra_sane
