#include "host/terminal/terminal_user.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>

#include "host/terminal/terminal_box_view.h"
#include "host/terminal/terminal_dialog_keys.h"
#include "host/terminal/terminal_dialog_view.h"

namespace {

constexpr int longestBoxLine = 60;

struct TerminalSize {
    int rows = 0, columns = 0;  // 0: unknown
};

// The terminal left as it was found when the process is stopped with a signal while
// a dialog is shown: raw mode and the alternate screen would outlive it otherwise.
volatile sig_atomic_t rawInputFd = -1;
volatile sig_atomic_t screenFd = -1;
termios settingsToRestore;
// A size change while something is shown wakes the key reader, which has it drawn again.
volatile sig_atomic_t resizeWriteFd = -1;

void tellResize(int) {
    const int saved = errno;
    const char byte = 0;
    if (resizeWriteFd >= 0) {
        ssize_t ignored = write(resizeWriteFd, &byte, 1);  // a full pipe has told it already
        (void)ignored;
    }
    errno = saved;
}

// The signals that end the process, and what handled them before something was
// shown (kvx's removal of its temporary files, or the default): the terminal is
// restored first, then the signal is theirs.
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction handledBefore[std::size(endingSignals)];
struct sigaction resizeHandledBefore;

void restoreAndPassOn(int signal) {
    if (rawInputFd >= 0) tcsetattr(rawInputFd, TCSANOW, &settingsToRestore);
    if (screenFd >= 0) {
        const char leave[] = "\x1b[0m\x1b[?1049l";
        ssize_t ignored = write(screenFd, leave, sizeof leave - 1);
        (void)ignored;
    }
    for (std::size_t i = 0; i < std::size(endingSignals); ++i)
        if (endingSignals[i] == signal) sigaction(signal, &handledBefore[i], nullptr);
    std::raise(signal);  // delivered to them once this handler returns
}

void guardAgainstSignals(int inputFd, int outputFd, const termios& saved, int resizeFd) {
    settingsToRestore = saved;
    rawInputFd = inputFd;
    screenFd = outputFd;
    struct sigaction restoring {};
    restoring.sa_handler = restoreAndPassOn;
    restoring.sa_flags = SA_RESTART;
    sigemptyset(&restoring.sa_mask);
    for (std::size_t i = 0; i < std::size(endingSignals); ++i) {
        sigaction(endingSignals[i], nullptr, &handledBefore[i]);
        // An ignored signal (nohup) does not end the process: nothing to restore for it.
        if (handledBefore[i].sa_handler != SIG_IGN) sigaction(endingSignals[i], &restoring, nullptr);
    }
    resizeWriteFd = resizeFd;
    struct sigaction onResize {};
    onResize.sa_handler = tellResize;
    onResize.sa_flags = SA_RESTART;
    sigemptyset(&onResize.sa_mask);
    sigaction(SIGWINCH, &onResize, &resizeHandledBefore);
}

void dropSignalGuard() {
    for (std::size_t i = 0; i < std::size(endingSignals); ++i) sigaction(endingSignals[i], &handledBefore[i], nullptr);
    sigaction(SIGWINCH, &resizeHandledBefore, nullptr);
    rawInputFd = -1;
    screenFd = -1;
    resizeWriteFd = -1;
}

TerminalSize terminalSize(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0) return {};
    return {size.ws_row, size.ws_col};
}

}  // namespace

struct TerminalUser::Showing {
    explicit Showing(TerminalUser& user) : user(user) { user.enterScreen(); }
    ~Showing() { user.leaveScreen(); }
    Showing(const Showing&) = delete;
    Showing& operator=(const Showing&) = delete;
    TerminalUser& user;
};

TerminalUser::TerminalUser(int inputFd, int outputFd) : output_(outputFd) {
    keys_.fd = inputFd;
    if (pipe2(resizePipe_, O_NONBLOCK | O_CLOEXEC) == 0) keys_.resizeFd = resizePipe_[0];
}

TerminalUser::~TerminalUser() {
    restoreTerminal();
    for (int fd : resizePipe_)
        if (fd >= 0) close(fd);
}

void TerminalUser::runDialog(win16::DialogSession& dialog) {
    Showing showing(*this);
    Typing typing;
    bool cancelling = false;
    while (!dialog.ended()) {
        show(drawDialog(dialog));
        const Key key = readKey(keys_);
        if (key.kind == KeyKind::resize) continue;
        if (key.kind == KeyKind::endOfInput) {
            cancelled_ = true;
            dialog.pressEscape();
            if (!dialog.ended()) dialog.close();
            return;
        }
        const DialogKeyResult result = actOnDialog(dialog, key, typing);
        if (result == DialogKeyResult::closedToInput) {
            cancelled_ = true;  // the dialog manager cancels what is left open
            return;
        }
        cancelling = result == DialogKeyResult::cancelPressed;
    }
    if (cancelling) cancelled_ = true;
}

INT16 TerminalUser::messageBox(const win16::MessageBoxRequest& request) {
    Showing showing(*this);
    const std::vector<BoxButton> buttons = boxButtons(request.style);
    const std::size_t count = buttons.size();
    std::size_t focus = 0;
    while (true) {
        const int columns = terminalSize(output_).columns;
        show(
            drawMessageBox(request, focus, columns > 0 ? std::clamp(columns - 8, 20, longestBoxLine) : longestBoxLine));
        const Key key = readKey(keys_);
        switch (key.kind) {
            case KeyKind::endOfInput:
                cancelled_ = true;
                return win16::cancelAnswer(request.style);
            case KeyKind::escape:
                return answered(win16::cancelAnswer(request.style));
            case KeyKind::enter:
                return answered(buttons[focus].answer);
            case KeyKind::left:
            case KeyKind::up:
            case KeyKind::backTab:
                focus = (focus + count - 1) % count;
                break;
            case KeyKind::right:
            case KeyKind::down:
            case KeyKind::tab:
                focus = (focus + 1) % count;
                break;
            case KeyKind::character:
                if (key.character == ' ') return answered(buttons[focus].answer);
                for (const BoxButton& button : buttons)
                    if (buttonKey(button) == std::toupper(static_cast<unsigned char>(key.character)))
                        return answered(button.answer);
                break;
            case KeyKind::backspace:
            case KeyKind::resize:  // drawn again for the new size
                break;
        }
    }
}

INT16 TerminalUser::answered(INT16 answer) {
    if (answer == IDCANCEL) cancelled_ = true;
    return answer;
}

void TerminalUser::enterScreen() {
    if (showing_++ > 0) return;
    std::fflush(nullptr);  // the command's buffered output belongs before the dialog
    if (tcgetattr(keys_.fd, &saved_) == 0) {
        termios raw = saved_;
        raw.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG | IEXTEN));
        raw.c_iflag &= tcflag_t(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        // TCSANOW: flushing would drop keys typed ahead, draining could wait on a stuck terminal.
        rawMode_ = tcsetattr(keys_.fd, TCSANOW, &raw) == 0;
    }
    guardAgainstSignals(rawMode_ ? keys_.fd : -1, output_, saved_, resizePipe_[1]);
    writeOut("\x1b[?1049h");
}

void TerminalUser::leaveScreen() {
    writeOut("\x1b[0m\x1b[H\x1b[J");  // what shows beneath is drawn again by the dialog it belongs to
    if (--showing_ > 0) return;
    writeOut("\x1b[?1049l");
    restoreTerminal();
    dropSignalGuard();
}

void TerminalUser::restoreTerminal() {
    if (!rawMode_) return;
    tcsetattr(keys_.fd, TCSANOW, &saved_);
    rawMode_ = false;
}

void TerminalUser::show(Canvas canvas) {
    const TerminalSize size = terminalSize(output_);
    if (size.rows > 0) fitToRows(canvas, size.rows);
    writeOut(canvasAnsi(canvas, size.rows, size.columns));
}

// A terminal that takes no more output cannot show what the user would answer:
// that ends the input as well.
void TerminalUser::writeOut(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size() && !outputBroken_) {
        ssize_t wrote = write(output_, bytes.data() + done, bytes.size() - done);
        if (wrote > 0) {
            done += std::size_t(wrote);
        } else if (wrote < 0 && errno == EAGAIN) {
            pollfd poller{output_, POLLOUT, 0};
            poll(&poller, 1, -1);
        } else if (wrote == 0 || errno != EINTR) {
            outputBroken_ = true;
            keys_.ended = true;
        }
    }
}
