// Dialogs and message boxes on the controlling terminal.
//
// The presenter opens /dev/tty itself (so that a program whose standard
// streams are redirected still shows its dialogs to the person at the
// terminal) and refuses, giving null, when there is none, when it is not a
// terminal, or when TERM is unset, empty or "dumb" (no cursor addressing to
// rely on). While a presenter is open the terminal is in raw mode, on the
// alternate screen, with the cursor hidden; every Show clears the screen and
// draws it again (terminal_screen.h has the look and the keys). Close, exit
// and the signals SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGTSTP put the
// terminal back as it was: a signal restores it, then goes to the handler
// that was there before (the default one ends the process, or stops it for
// SIGTSTP); should the process live on, or go on after the stop, raw mode
// comes back and the dialog is drawn again. (In raw mode the terminal sends
// no signals: Ctrl-C is a key of the dialog, Ctrl-Z nothing.) Presenters
// opened while one is open (a message box or a dialog from a dialog's
// procedure) share the terminal; the last Close restores it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "internal.h"
#include "posix/dialog_presenter.h"
#include "posix/terminal_screen.h"

namespace lmplat::dialogs {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr uint32_t kEscapeWaitMs = 50;  // a lone ESC: no more bytes within this time

constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l";
constexpr char kLeave[] = "\x1b[0m\x1b[H\x1b[2J\x1b[?25h\x1b[?1049l";
constexpr char kClear[] = "\x1b[H\x1b[2J";

// The terminal as the signal handlers see it: plain data only.
struct TerminalState {
    int fd = -1;
    struct termios saved {};
    struct termios raw {};
    volatile sig_atomic_t is_raw = 0;
    volatile sig_atomic_t redraw = 0;  // a signal came and went, or the size changed
    struct sigaction old[kSignalCount] = {};
    struct sigaction old_winch {};
    int users = 0;
};
TerminalState g_term;
std::mutex g_term_mutex;
bool g_atexit = false;

void WriteRaw(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Async-signal-safe: tcsetattr and write only.
void LeaveRaw() {
    if (!g_term.is_raw) return;
    g_term.is_raw = 0;
    WriteRaw(g_term.fd, kLeave, sizeof(kLeave) - 1);
    ::tcsetattr(g_term.fd, TCSAFLUSH, &g_term.saved);
}

void EnterRaw() {
    ::tcsetattr(g_term.fd, TCSAFLUSH, &g_term.raw);
    WriteRaw(g_term.fd, kEnter, sizeof(kEnter) - 1);
    g_term.is_raw = 1;
}

void OnSignal(int sig);

void Install(int sig, void (*handler)(int), struct sigaction* old) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: poll() returns and the presenter redraws
    ::sigaction(sig, &sa, old);
}

void OnSignal(int sig) {
    const int saved_errno = errno;
    const bool was_raw = g_term.is_raw;
    LeaveRaw();
    int k = 0;
    while (k < kSignalCount && kSignals[k] != sig) ++k;
    if (k < kSignalCount) {
        // The previous handler takes the signal now, while we still run.
        ::sigaction(sig, &g_term.old[k], nullptr);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(sig);
        // Still alive: the handler returned or ignores the signal.
        Install(sig, OnSignal, nullptr);
    }
    if (was_raw) {
        EnterRaw();
        g_term.redraw = 1;
    }
    errno = saved_errno;
}

void OnWinch(int) { g_term.redraw = 1; }

void RestoreAtExit() { LeaveRaw(); }

// Blocks the signals the handlers take for the life of the object.
class SignalBlock {
public:
    SignalBlock() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kSignals) sigaddset(&set, sig);
        sigaddset(&set, SIGWINCH);
        ::pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalBlock() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t old_;
};

bool TermUsable() {
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

// The first user puts the terminal into raw mode; false when it cannot.
bool Acquire() {
    std::lock_guard<std::mutex> lock(g_term_mutex);
    if (g_term.users > 0) {
        ++g_term.users;
        return true;
    }
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct termios saved {};
    if (!::isatty(fd) || ::tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        return false;
    }
    struct termios raw = saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    SignalBlock block;
    g_term.fd = fd;
    g_term.saved = saved;
    g_term.raw = raw;
    g_term.redraw = 0;
    for (int k = 0; k < kSignalCount; ++k) Install(kSignals[k], OnSignal, &g_term.old[k]);
    Install(SIGWINCH, OnWinch, &g_term.old_winch);
    if (!g_atexit) {
        g_atexit = std::atexit(RestoreAtExit) == 0;
    }
    EnterRaw();
    g_term.users = 1;
    return true;
}

void Release() {
    std::lock_guard<std::mutex> lock(g_term_mutex);
    if (g_term.users == 0 || --g_term.users > 0) return;
    SignalBlock block;
    LeaveRaw();
    for (int k = 0; k < kSignalCount; ++k) ::sigaction(kSignals[k], &g_term.old[k], nullptr);
    ::sigaction(SIGWINCH, &g_term.old_winch, nullptr);
    ::close(g_term.fd);
    g_term.fd = -1;
}

term::Size TerminalSize(int fd) {
    term::Size size;
    struct winsize ws {};
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        size.cols = std::min<int>(ws.ws_col, 250);
        size.rows = std::min<int>(ws.ws_row, 100);
    }
    size.cols = std::max(size.cols, 20);
    size.rows = std::max(size.rows, 6);
    return size;
}

class TerminalPresenter final : public Presenter {
public:
    TerminalPresenter() = default;
    ~TerminalPresenter() override { Close(); }
    TerminalPresenter(const TerminalPresenter&) = delete;
    TerminalPresenter& operator=(const TerminalPresenter&) = delete;

    void Show(const DialogView& view) override {
        if (closed_) return;
        const int32_t id = focus_ >= 0 && focus_ < static_cast<int>(view_.controls.size())
                               ? view_.controls[focus_].id
                               : -1;
        const int hint = focus_;
        view_ = view;
        have_view_ = true;
        focus_ = term::FocusAfterUpdate(view_, id, hint);
        Draw();
    }

    bool NextAction(uint32_t timeout_ms, Action* action) override {
        const uint32_t start = os_real_tick();
        while (true) {
            if (closed_ || gone_) {
                *action = Action{};
                action->kind = Action::Kind::Gone;
                return true;
            }
            term::KeyPress key;
            if (!NextKey(timeout_ms, start, &key)) {
                if (gone_) continue;
                return false;
            }
            const term::Reaction r = term::OnDialogKey(view_, focus_, key);
            const bool moved = r.focus != focus_;
            focus_ = r.focus;
            if (moved || r.redraw) Draw();
            if (r.act) {
                *action = r.action;
                return true;
            }
        }
    }

    int MessageBox(const MessageBoxView& box) override {
        if (closed_ || gone_) return 0;
        box_ = box;
        in_box_ = true;
        box_focus_ = term::DefaultMessageButton(box.flags);
        Draw();
        int answer = 0;
        const uint32_t start = os_real_tick();
        while (!gone_) {
            term::KeyPress key;
            if (!NextKey(UINT32_MAX, start, &key)) continue;
            const term::BoxReaction r = term::OnMessageBoxKey(box.flags, box_focus_, key);
            const bool moved = r.focus != box_focus_;
            box_focus_ = r.focus;
            if (r.answer) {
                answer = r.answer;
                break;
            }
            if (moved || r.redraw) Draw();
        }
        in_box_ = false;
        if (!gone_) Draw();
        return answer;
    }

    void Close() override {
        if (closed_) return;
        closed_ = true;
        Release();
    }

private:
    void Draw() {
        if (gone_ || closed_) return;
        g_term.redraw = 0;
        const term::Size size = TerminalSize(g_term.fd);
        term::Screen screen =
            have_view_ ? term::RenderDialog(view_, focus_, size) : term::Screen(size);
        if (in_box_) term::DrawMessageBox(screen, box_, box_focus_);
        const std::string out = kClear + screen.Serialize();
        if (!Write(out)) gone_ = true;
    }

    bool Write(const std::string& data) {
        const char* p = data.data();
        size_t size = data.size();
        while (size > 0) {
            const ssize_t n = ::write(g_term.fd, p, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    // The next key, reading the terminal as needed; false on time-out or
    // when the terminal is gone (gone_ set).
    bool NextKey(uint32_t timeout_ms, uint32_t start, term::KeyPress* key) {
        while (true) {
            if (TakePendingKey(key)) return true;
            if (g_term.redraw) Draw();
            if (gone_) return false;
            bool time_up = false;
            switch (ReadInput(PollWait(timeout_ms, start, &time_up))) {
                case Input::Read:
                case Input::Again:
                    break;
                case Input::Nothing:
                    if (time_up) return false;
                    break;  // the time-out or the ESC wait: checked again above
                case Input::Gone:
                    gone_ = true;
                    return false;
            }
        }
    }

    // A key from the bytes read already; an ESC that may begin a sequence
    // waits for the rest up to kEscapeWaitMs.
    bool TakePendingKey(term::KeyPress* key) {
        if (pending_.empty()) return false;
        const bool late = pending_since_valid_ && os_real_tick() - pending_since_ >= kEscapeWaitMs;
        *key = term::DecodeKey(pending_, !late);
        if (key->used > 0) {
            pending_.erase(0, key->used);
            pending_since_valid_ = !pending_.empty();
            pending_since_ = os_real_tick();
            return true;
        }
        if (!pending_since_valid_) {
            pending_since_valid_ = true;
            pending_since_ = os_real_tick();
        }
        return false;
    }

    // How long to poll: what is left of the time-out (-1: none), at most the
    // rest of an ESC's wait. It polls at least once, also with no time left,
    // so that keys typed are read even while timers keep the wait at zero.
    int PollWait(uint32_t timeout_ms, uint32_t start, bool* time_up) const {
        int wait = -1;
        if (timeout_ms != UINT32_MAX) {
            const uint32_t spent = os_real_tick() - start;
            *time_up = spent >= timeout_ms;
            wait =
                *time_up ? 0 : static_cast<int>(std::min<uint32_t>(timeout_ms - spent, INT32_MAX));
        }
        if (!pending_.empty()) {
            const uint32_t held = os_real_tick() - pending_since_;
            const int rest = held >= kEscapeWaitMs ? 0 : static_cast<int>(kEscapeWaitMs - held);
            wait = wait < 0 ? rest : std::min(wait, rest);
        }
        return wait;
    }

    enum class Input {
        Read,     // bytes added to pending_
        Again,    // interrupted: poll again
        Nothing,  // the wait passed
        Gone,     // the terminal hung up or failed
    };

    // Waits up to `wait` ms for the terminal and reads what it has.
    Input ReadInput(int wait) {
        struct pollfd pfd {};
        pfd.fd = g_term.fd;
        pfd.events = POLLIN;
        const int ready = ::poll(&pfd, 1, wait);
        if (ready < 0) return errno == EINTR ? Input::Again : Input::Gone;
        if (ready == 0) return Input::Nothing;
        if (!(pfd.revents & POLLIN)) return Input::Gone;  // POLLHUP, POLLERR or POLLNVAL alone
        char buf[256];
        const ssize_t n = ::read(g_term.fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Input::Again;
        if (n <= 0) return Input::Gone;
        if (pending_.empty()) {
            pending_since_ = os_real_tick();
            pending_since_valid_ = true;
        }
        pending_.append(buf, static_cast<size_t>(n));
        return Input::Read;
    }

    DialogView view_;
    bool have_view_ = false;
    int focus_ = -1;
    MessageBoxView box_;
    bool in_box_ = false;
    int box_focus_ = 0;
    std::string pending_;  // bytes read and not yet decoded
    uint32_t pending_since_ = 0;
    bool pending_since_valid_ = false;
    bool gone_ = false;
    bool closed_ = false;
};

}  // namespace

std::unique_ptr<Presenter> OpenTerminalPresenter() {
    if (!TermUsable() || !Acquire()) return nullptr;
    return std::make_unique<TerminalPresenter>();
}

}  // namespace lmplat::dialogs
