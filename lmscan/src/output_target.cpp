#include "output_target.h"

#include <filesystem>
#include <system_error>

#include "new_file.h"
#include "system.h"

namespace fs = std::filesystem;

namespace lmscan {

namespace {

constexpr int kMaxLinks = 40;      // as the system follows them
constexpr int kMaxPartial = 1000;  // partial names tried before giving up

// A name nothing has, not even a link: symlink_status does not follow.
bool Free(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::not_found;
}

// The file a chain of links ends at (which may be absent).
bool FollowLinks(fs::path p, fs::path* end, std::string* reason) {
    std::error_code ec;
    for (int i = 0; i < kMaxLinks; ++i) {
        if (!fs::is_symlink(fs::symlink_status(p, ec))) {
            *end = p;
            return true;
        }
        const fs::path to = fs::read_symlink(p, ec);
        if (ec) {
            *reason = "cannot read the link " + p.string() + ": " + ec.message();
            return false;
        }
        p = to.is_absolute() ? to : (p.parent_path() / to);
        p = p.lexically_normal();
    }
    *reason = "too many levels of links";
    return false;
}

bool PickPartial(OutputTarget* target, std::string* reason) {
    for (int n = 0; n < kMaxPartial; ++n) {
        const std::string partial =
            target->final + (n == 0 ? std::string() : "." + std::to_string(n)) + ".part";
        if (Free(partial)) {
            target->written = partial;
            return true;
        }
    }
    *reason = "no free name for the partial file beside " + target->final;
    return false;
}

}  // namespace

bool PlanTarget(const std::string& name, OutputTarget* target, std::string* reason) {
    *target = {name, name, name, false};
    std::error_code ec;
    // Followed: a link to a device or FIFO (/dev/stdout on a pipe) is that
    // device.
    const fs::file_status followed = fs::status(name, ec);
    if (fs::is_directory(followed)) {
        *reason = name + " is a folder";
        return false;
    }
    if (IsDevice(name)) {
        target->direct = true;
        return true;
    }
    fs::path end;
    if (!FollowLinks(name, &end, reason)) return false;
    target->final = end.string();
    if (!CanCreateFile(target->final, reason)) return false;
    return PickPartial(target, reason);
}

bool CommitTarget(const OutputTarget& target, std::string* reason) {
    if (target.direct) return true;
    return RenameFile(target.written, target.final, reason);
}

void DiscardTarget(const OutputTarget& target) {
    if (!target.direct) RemoveFile(target.written);
}

}  // namespace lmscan
