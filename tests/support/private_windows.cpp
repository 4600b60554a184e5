/*
 * Builds a test's private Windows directory by walking the layout, dropping what left_behind
 * rejects and handing each remaining file to link_file. The filter decides on lower-cased relative
 * paths, while the links keep the original spelling. run_tag stands apart from that walk and only
 * makes the folder name.
 */
#include "private_windows.h"

#include <cctype>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "test_env.h"

namespace fs = std::filesystem;

namespace lmtest {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Computed at the first call and kept in a static, so later tags in the process share one stamp.
const std::string& RunStamp() {
    static const std::string stamp = [] {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string text(8, '0');
        // The low 32 bits of the milliseconds fill eight digits from the right, so 0x1A2 gives
        // "000001a2"; the value wraps after about 49 days.
        auto value = static_cast<unsigned long long>(ms) & 0xFFFFFFFFull;
        for (size_t i = text.size(); i-- > 0; value >>= 4) text[i] = kDigits[value & 0xF];
        return text;
    }();
    return stamp;
}

}  // namespace

std::string run_tag(std::string_view prefix, std::string_view test_name) {
    std::string name(test_name.substr(0, 16));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return std::string(prefix) + "-" + name + "-" + RunStamp();
}

void link_file(const std::string& from, const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    std::error_code ec;
    // create_hard_link fails on an existing name, so the old one goes first. An error here is
    // overwritten by the link's own result, which alone decides on the copy.
    fs::remove(to, ec);
    fs::create_hard_link(from, to, ec);
    if (ec) copy_file(from, to);
}

bool left_behind(std::string_view relative) {
    const std::string path = Lower(relative);
    const std::string name = fs::path(path).filename().string();
    // Searches the whole path, so files below a folder such as "x.state" match too.
    if (path.find(".state") != std::string::npos) return true;
    // A profile's lock files (a link would share the layout's lock) and the
    // temporary file renamed over it, which may vanish while the layout is
    // linked.
    if (name.ends_with(".lock") || name.ends_with(".select") ||
        (name.starts_with(".") && name.ends_with(".tmp")))
        return true;
    if (name.ends_with(".ini")) return name != "lmmodels.ini" && name != "pixdrv.ini";
    return name.starts_with("lmscan");
}

void link_layout(const std::string& windows) {
    const fs::path from = layout_dir();
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        if (!entry.is_regular_file()) continue;
        const fs::path relative = fs::relative(entry.path(), from);
        if (left_behind(relative.generic_string())) continue;
        link_file(entry.path().string(), (fs::path(windows) / relative).string());
    }
}

}  // namespace lmtest
