/*
 * Turns the marked command blocks of a Markdown text into a bash script, in two steps.
 * RunnableCommands walks the text line by line and toggles at each fence, where ReadInfo decides
 * for an opening one whether the block runs and with what status. ShellScript then writes the list
 * out; give it only a list from a call that returned true, since a failed one leaves the commands
 * read so far.
 */
#include "readme_blocks.h"

#include <charconv>
#include <sstream>

namespace readmetest {

namespace {

std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    std::istringstream in{std::string(text)};
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The info string of an opening fence: *marked for `sh run`, *status its
// status=N. False for a marked block with words it does not know.
bool ReadInfo(std::string_view info, bool* marked, int* status, std::string* error) {
    const std::vector<std::string> words = Words(info);
    *marked = words.size() >= 2 && words[0] == "sh" && words[1] == "run";
    *status = 0;
    if (!*marked) return true;
    for (size_t i = 2; i < words.size(); ++i) {
        const std::string& w = words[i];
        int value = -1;
        const char* end = w.data() + w.size();
        // The number has to fill the rest of the word and lie in 0 to 255. 5x stops short of the
        // end; an empty or overflowing number leaves value at -1 and so fails the range check.
        if (w.starts_with("status=") && std::from_chars(w.data() + 7, end, value).ptr == end &&
            value >= 0 && value <= 255) {
            *status = value;
            continue;
        }
        *error = "unknown word in a runnable block's info string: " + w;
        return false;
    }
    return true;
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // A carriage return has to go too, or a line ending in CRLF would hide its trailing backslash.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Single quotes around any text, for the shell.
std::string Quoted(std::string_view text) {
    std::string q = "'";
    // The text it's becomes 'it'\''s': the quotes are closed, an escaped quote is added and they
    // open again.
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

bool RunnableCommands(std::string_view markdown, std::vector<Command>* commands,
                      std::string* error) {
    commands->clear();
    bool inside = false, marked = false, continued = false;
    int status = 0, line_number = 0, opened_at = 0;
    std::istringstream in{std::string(markdown)};
    for (std::string raw; std::getline(in, raw);) {
        ++line_number;
        const std::string_view line = Trimmed(raw);
        if (raw.starts_with("```")) {
            if (inside && continued) {
                *error = "line " + std::to_string(line_number) + ": a block ends in a continuation";
                return false;
            }
            if (!inside && !ReadInfo(std::string_view(raw).substr(3), &marked, &status, error)) {
                *error = "line " + std::to_string(line_number) + ": " + *error;
                return false;
            }
            inside = !inside;
            // Set at closing fences too, but read only if the text ends inside a block, when it
            // holds the opening line.
            opened_at = line_number;
            continue;
        }
        if (!inside || !marked) continue;
        // Within a continuation such lines belong to the command, so they are joined to it and not
        // skipped.
        if (!continued && (line.empty() || line.front() == '#')) continue;
        const bool continues = line.ends_with('\\');
        const std::string_view part = continues ? line.substr(0, line.size() - 1) : line;
        if (continued)
            commands->back().text += " " + std::string(part);
        else
            commands->push_back({line_number, std::string(part), status});
        continued = continues;
    }
    if (inside) {
        *error = "line " + std::to_string(opened_at) + ": the block is never closed";
        return false;
    }
    return true;
}

std::string ShellScript(const std::vector<Command>& commands, std::string_view readme,
                        const std::string& statuses) {
    std::string script;
    for (const Command& c : commands) {
        const std::string where = std::string(readme) + ":" + std::to_string(c.line);
        script += "echo " + Quoted("== " + where + ": " + c.text) + " >&2\n";
        script += c.text + "\n";
        // Saved at once, because the echo that follows replaces $?. That echo comes before the
        // check so that a failing command is recorded too.
        script += "readme_status_=$?\n";
        script +=
            "echo \"" + std::to_string(c.line) + " $readme_status_\" >> " + Quoted(statuses) + "\n";
        script += "[ \"$readme_status_\" = " + std::to_string(c.status) + " ] || exit 1\n";
    }
    return script;
}

}  // namespace readmetest
