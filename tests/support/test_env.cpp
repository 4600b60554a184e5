/*
 * Gives tests their paths and files. The build and source folders come from the environment, and
 * join adds the platform's separator where one is needed. make_temp_dir uses both to hand out
 * numbered folders under the build; scratch_dir keeps one of these for the whole process, or one
 * in the system's temporary folder when no build is set. Writing and copying make the target's
 * parent folders first.
 */
#include "test_env.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#if defined(_WIN32)
#include <process.h>
#define LM_GETPID _getpid
#else
#include <unistd.h>
#define LM_GETPID getpid
#endif

namespace fs = std::filesystem;

namespace lmtest {

char separator() {
#if defined(_WIN32)
    return '\\';
#else
    return '/';
#endif
}

std::string join(std::string_view a, std::string_view b) {
    std::string out(a);
    // Either slash counts as a separator already there, and an empty first part gets none, so
    // joining "" and "x" stays the relative "x".
    if (!out.empty() && out.back() != '/' && out.back() != '\\') out += separator();
    out += b;
    return out;
}

static std::string env_or_throw(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v)
        throw std::runtime_error(std::string(name) + " is not set; run the test through ctest");
    return v;
}

std::string build_dir() { return env_or_throw("LM_BUILD_DIR"); }
std::string source_dir() { return env_or_throw("LM_SOURCE_DIR"); }
std::string layout_dir() { return join(build_dir(), "windows"); }

std::string make_temp_dir(std::string_view tag) {
    static std::atomic<int> counter{0};
    std::string dir =
        join(join(build_dir(), "tmp"), std::string(tag) + "-" + std::to_string(LM_GETPID()) + "-" +
                                           std::to_string(counter++));
    // Process ids come round again, so a folder left by an earlier run may have this very name;
    // its contents go first.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

const std::string& scratch_dir() {
    // Set once, even when threads race to the first call; later changes to the environment have no
    // effect.
    static const std::string dir = [] {
        const char* build = std::getenv("LM_BUILD_DIR");
        if (build && *build) return make_temp_dir("scratch");
        std::string d =
            join(fs::temp_directory_path().string(), "lm-scratch-" + std::to_string(LM_GETPID()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

void write_file(const std::string& path, std::string_view content) {
    fs::create_directories(fs::path(path).parent_path());
    // Binary mode keeps \n as given; text mode on Windows would write \r\n.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool file_exists(const std::string& path) { return fs::exists(path); }

void copy_file(const std::string& from, const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

void make_dirs(const std::string& path) { fs::create_directories(path); }

}  // namespace lmtest
