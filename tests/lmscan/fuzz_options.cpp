// Fuzz target: lmscan's command line. The input is split into words at
// newlines; every word list must parse or be refused with a reason, and a
// batch pattern must give a file name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "options.h"
#include "page_loop.h"

extern "C" int lm_fuzz_options(const uint8_t* data, size_t size) {
    std::vector<std::string> words{"lmscan"};
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n') {
            words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    lmscan::Options options;
    std::string error;
    if (!lmscan::ParseOptions(static_cast<int>(words.size()), argv.data(), &options, &error)) {
        if (error.empty()) __builtin_trap();  // a refusal always says why
        return 0;
    }
    if (!options.batch_pattern.empty()) {
        (void)lmscan::PageFileName(options.batch_pattern, options.batch_start);
    }
    return 0;
}
