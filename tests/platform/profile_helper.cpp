// A process that writes or reads one profile through the platform layer, for
// the tests of profiles shared between processes (test_profile_sharing.cpp).
//
//   profile_helper write FILE SECTION KEY VALUE [--file-size-limit N] [--unprivileged]
//       one write; prints "read=<KEY's value before>" and "result=<result>".
//       --file-size-limit caps the size of files the process may write (a
//       full disk); --unprivileged drops root to the "nobody" user first, so
//       that folder permissions apply.
//   profile_helper writer FILE ID ROUNDS
//       per round r: sets S/W<ID>K<r> to v<ID>.<r> and S/Shared to <ID>.<r>,
//       then reads its key back; prints "failed=<writes that returned 0>
//       lost=<keys not read back>"; exit status 1 when either is non-zero.
//   profile_helper reader FILE STOPFILE WRITERS ROUNDS
//       reads until STOPFILE exists (one last read after): the file as it is
//       on disk, whose every line must be one some writer wrote ("[S]",
//       "W<i>K<r>=v<i>.<r>", "Shared=<i>.<r>" or "Shared=init", each ending in
//       CRLF) with never fewer W lines than the read before, and S/Shared
//       through the platform; prints "reads=<n> torn=<bad reads>"; exit
//       status 1 when a read was bad.
// The file starts as "[S]\r\nShared=init\r\n", made by the test.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "lmplat/platform.h"

namespace {

std::string Get(const std::string& file, const std::string& section, const std::string& key) {
    char buf[256];
    plat_profile_get_string(section.c_str(), key.c_str(), "?", buf, sizeof buf, file.c_str());
    return buf;
}

bool Set(const std::string& file, const std::string& key, const std::string& value) {
    return plat_profile_write_string("S", key.c_str(), value.c_str(), file.c_str()) == 1;
}

int Write(int argc, char** argv) {
    const std::string file = argv[2], section = argv[3], key = argv[4], value = argv[5];
    for (int i = 6; i < argc; ++i) {
        const std::string_view opt = argv[i];
        if (opt == "--file-size-limit" && i + 1 < argc) {
            const rlim_t bytes = std::strtoul(argv[++i], nullptr, 10);
            const rlimit limit{bytes, bytes};
            // Past the limit write() then fails with EFBIG instead of the
            // signal ending the process.
            if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                return 2;
            }
        } else if (opt == "--unprivileged") {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;
        } else {
            return 2;
        }
    }
    std::printf("read=%s\n", Get(file, section, key).c_str());
    std::printf("result=%d\n", plat_profile_write_string(section.c_str(), key.c_str(),
                                                         value.c_str(), file.c_str()));
    return 0;
}

int Writer(const std::string& file, int id, int rounds) {
    int failed = 0, lost = 0;
    for (int r = 0; r < rounds; ++r) {
        const std::string round = std::to_string(id) + "." + std::to_string(r);
        const std::string key = "W" + std::to_string(id) + "K" + std::to_string(r);
        if (!Set(file, key, "v" + round)) ++failed;
        if (!Set(file, "Shared", round)) ++failed;
        if (Get(file, "S", key) != "v" + round) ++lost;
    }
    std::printf("failed=%d lost=%d\n", failed, lost);
    return failed == 0 && lost == 0 ? 0 : 1;
}

// "<i>.<r>" with i < writers and r < rounds.
bool IsRound(std::string_view s, int writers, int rounds) {
    const size_t dot = s.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == s.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i != dot && (s[i] < '0' || s[i] > '9')) return false;
    }
    const int i = std::atoi(std::string(s.substr(0, dot)).c_str());
    const int r = std::atoi(std::string(s.substr(dot + 1)).c_str());
    return i < writers && r < rounds;
}

// A line some writer wrote; counts the W lines.
bool WrittenLine(std::string_view line, int writers, int rounds, int& w_lines) {
    if (line == "[S]" || line == "Shared=init") return true;
    if (line.rfind("Shared=", 0) == 0) return IsRound(line.substr(7), writers, rounds);
    const size_t k = line.find('K'), eq = line.find('=');
    if (line.empty() || line[0] != 'W' || k == std::string_view::npos ||
        eq == std::string_view::npos || k > eq) {
        return false;
    }
    // W<i>K<r>=v<i>.<r>: key and value name the same round.
    const std::string round =
        std::string(line.substr(1, k - 1)) + "." + std::string(line.substr(k + 1, eq - k - 1));
    ++w_lines;
    return line.substr(eq + 1) == "v" + round && IsRound(round, writers, rounds);
}

bool ReadRaw(const std::string& file, std::string& out) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<size_t>(n));
    close(fd);
    return n == 0;
}

// One read of the file on disk: whole and made of written lines only.
bool WholeFile(const std::string& file, int writers, int rounds, int& w_lines) {
    std::string content;
    if (!ReadRaw(file, content) || content.empty()) return false;
    w_lines = 0;
    std::string_view rest = content;
    while (!rest.empty()) {
        const size_t end = rest.find("\r\n");
        if (end == std::string_view::npos) return false;  // a cut last line
        if (!WrittenLine(rest.substr(0, end), writers, rounds, w_lines)) return false;
        rest.remove_prefix(end + 2);
    }
    return true;
}

int Reader(const std::string& file, const std::string& stop, int writers, int rounds) {
    int reads = 0, torn = 0, w_before = 0;
    for (bool last = false; !last;) {
        last = access(stop.c_str(), F_OK) == 0;
        int w_lines = 0;
        const bool whole = WholeFile(file, writers, rounds, w_lines) && w_lines >= w_before;
        const std::string shared = Get(file, "S", "Shared");
        if (!whole || (shared != "init" && !IsRound(shared, writers, rounds))) ++torn;
        w_before = std::max(w_before, w_lines);
        ++reads;
    }
    std::printf("reads=%d torn=%d\n", reads, torn);
    return torn == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view cmd = argc > 1 ? argv[1] : "";
    if (cmd == "write" && argc >= 6) return Write(argc, argv);
    if (cmd == "writer" && argc == 5)
        return Writer(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (cmd == "reader" && argc == 6) {
        return Reader(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    }
    std::fprintf(stderr, "usage: see profile_helper.cpp\n");
    return 2;
}
