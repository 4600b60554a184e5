// bench_pipe_timer: runs a scanning program that writes one PNM page to its
// standard output, reads that output from a pipe as fast as the program
// writes it, and prints one line:
//   <first image byte s> <exit s> <image bytes> <width>x<height>
// The first image byte is the first byte past the PNM header, seen on the
// pipe: the moment a reader of the program's output could start on the
// image. Both times count from just before the program is started; the exit
// time is when the program has ended and its output is drained. The program's
// standard error goes to the file named by -e (default /dev/null). Exit
// status 1 when the program fails or its output is not a whole PNM page.
//   bench_pipe_timer [-e ERRFILE] PROGRAM [ARG...]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The PNM header's length once `text` holds all of it (magic, width,
// height, and the maximum value of P5/P6, then one white-space byte), else 0.
size_t HeaderLength(const std::string& text, long* width, long* height) {
    if (text.size() < 2 || text[0] != 'P') return 0;
    const int fields = text[1] == '4' ? 2 : 3;
    long values[3] = {};
    size_t pos = 2;
    for (int i = 0; i < fields; ++i) {
        for (;;) {
            while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
            if (pos < text.size() && text[pos] == '#') {
                pos = text.find('\n', pos);
                if (pos == std::string::npos) return 0;
                continue;
            }
            break;
        }
        const size_t start = pos;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
        if (pos == start || pos >= text.size()) return 0;
        values[i] = std::stol(text.substr(start, pos - start));
    }
    *width = values[0];
    *height = values[1];
    return pos + 1;  // the single white-space byte after the last field
}

long ImageBytes(char magic, long width, long height) {
    const long per_line = magic == '4' ? (width + 7) / 8 : magic == '5' ? width : width * 3;
    return per_line * height;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    std::string errors = "/dev/null";
    if (argc > 2 && std::strcmp(argv[1], "-e") == 0) {
        errors = argv[2];
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: bench_pipe_timer [-e ERRFILE] PROGRAM [ARG...]\n");
        return 2;
    }
    int out[2];
    if (pipe(out) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    const auto start = Clock::now();
    if (posix_spawnp(&pid, argv[first], &actions, nullptr, argv + first, environ) != 0) {
        std::fprintf(stderr, "bench_pipe_timer: cannot start %s\n", argv[first]);
        return 1;
    }
    close(out[1]);
    posix_spawn_file_actions_destroy(&actions);

    std::vector<char> buffer(1 << 20);
    std::string header;
    size_t header_length = 0;
    long width = 0, height = 0, total = 0;
    double first_byte = -1;
    for (;;) {
        const ssize_t got = read(out[0], buffer.data(), buffer.size());
        if (got <= 0) break;
        const auto now = Clock::now();
        total += got;
        if (header_length == 0) {
            header.append(buffer.data(), std::min<size_t>(static_cast<size_t>(got), 4096));
            header_length = HeaderLength(header, &width, &height);
        }
        if (first_byte < 0 && header_length > 0 && static_cast<size_t>(total) > header_length)
            first_byte = std::chrono::duration<double>(now - start).count();
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const double exited = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_pipe_timer: %s failed (see %s)\n", argv[first], errors.c_str());
        return 1;
    }
    const long image = total - static_cast<long>(header_length);
    if (header_length == 0 || first_byte < 0 || image != ImageBytes(header[1], width, height)) {
        std::fprintf(stderr, "bench_pipe_timer: %s wrote no whole PNM page (%ld bytes)\n",
                     argv[first], total);
        return 1;
    }
    std::printf("%.6f %.6f %ld %ldx%ld\n", first_byte, exited, image, width, height);
    return 0;
}
