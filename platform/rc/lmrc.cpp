// lmrc: the native resource compiler. Reads a resource script and writes the
// C++ source of the module's resource table (lmplat/resources.h).
//   lmrc <script.rc> <out.cpp>
// A script it cannot read is refused with "<file>:<line>: <reason>" and exit
// status 1; nothing is written then.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "rc_parser.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lmrc <script.rc> <out.cpp>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "lmrc: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const lmrc::ParseResult r = lmrc::Parse(text.str(), argv[1]);
    if (!r.ok) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        return 1;
    }
    const std::string source = lmrc::Emit(r.script, argv[1]);
    const std::string tmp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << source;
        if (!out) {
            std::fprintf(stderr, "lmrc: cannot write %s\n", tmp.c_str());
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "lmrc: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
