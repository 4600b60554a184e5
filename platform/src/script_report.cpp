// What the per-system script drivers share: the one line a dialog script's
// failed step leaves on stderr, and the answers cleared before a script runs.
#include <cstdio>

#include "internal.h"

namespace lmplat {

namespace {

const char* StepName(plat_step_kind k) {
    switch (k) {
        case PLAT_STEP_CLICK:
            return "CLICK";
        case PLAT_STEP_COMMAND:
            return "COMMAND";
        case PLAT_STEP_CLOSE:
            return "CLOSE";
        case PLAT_STEP_TIMER:
            return "TIMER";
        case PLAT_STEP_ANSWER:
            return "ANSWER";
        case PLAT_STEP_CALL:
            return "CALL";
    }
    return "unknown";
}

}  // namespace

void report_script_failure(const plat_dialog_step* steps, uint32_t count, uint32_t at,
                           const std::string& why) {
    if (at < count) {
        std::fprintf(stderr, "lmplat: dialog script, step %u (%s %d): %s\n", at,
                     StepName(steps[at].kind), static_cast<int>(steps[at].id), why.c_str());
    } else {
        std::fprintf(stderr, "lmplat: dialog script, after its last step: %s\n", why.c_str());
    }
    std::fflush(stderr);
}

void clear_script_answers(plat_dialog_step* steps, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (steps[i].kind != PLAT_STEP_ANSWER) continue;
        steps[i].caption[0] = '\0';
        steps[i].text[0] = '\0';
        steps[i].flags = 0;
        steps[i].answered = 0;
    }
}

}  // namespace lmplat
