#include "host/cli/command_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "host/cli/options.h"
#include "host/flows/messages.h"
#include "host/terminal/terminal_user.h"

namespace {

// The person at the terminal for -i, with the progress line cleared before a dialog
// or a box is drawn.
class TerminalPerson : public Person {
public:
    TerminalPerson(int input, int output, int ownFd, ProgressLine& progress)
        : ownFd_(ownFd), progress_(progress), terminal_(input, output) {}
    ~TerminalPerson() override {
        if (ownFd_ >= 0) close(ownFd_);
    }
    TerminalPerson(const TerminalPerson&) = delete;
    TerminalPerson& operator=(const TerminalPerson&) = delete;

    void runDialog(win16::DialogSession& dialog) override {
        progress_.hide();
        terminal_.runDialog(dialog);
    }
    INT16 messageBox(const win16::MessageBoxRequest& request) override {
        progress_.hide();
        return terminal_.messageBox(request);
    }
    bool cancelled() const override { return terminal_.cancelled(); }

private:
    int ownFd_;  // /dev/tty, opened when standard input or error is not it; closed after the terminal
    ProgressLine& progress_;
    TerminalUser terminal_;
};

// Keys from standard input and the drawing on standard error where those are the
// terminal, else on /dev/tty, never on standard output, which may carry data.
// nullptr after saying why there is none.
std::unique_ptr<Person> openTerminal(ProgressLine& progress) {
    int input = STDIN_FILENO, output = STDERR_FILENO, own = -1;
    if (!isatty(input) || !isatty(output)) {
        own = open("/dev/tty", O_RDWR | O_CLOEXEC);
        if (own < 0) {
            say("-i needs a terminal");
            return nullptr;
        }
        if (!isatty(input)) input = own;
        if (!isatty(output)) output = own;
    }
    return std::make_unique<TerminalPerson>(input, output, own, progress);
}

}  // namespace

CommandSession::CommandSession() : outerSink(messageSink()) {
    frontEnd.person = [this] { return openTerminal(progress); };
    frontEnd.progress = [this](bool on) {
        if (on) progress.start();
        else progress.stop();
    };
    setMessageSink([this](const Message& message) {
        progress.hide();
        if (outerSink) outerSink(message);
        else std::fprintf(stderr, "kvx: %s\n", message.text.c_str());
    });
}

CommandSession::~CommandSession() { setMessageSink(outerSink); }

int closeSession(Session& session, int status) {
    closeSession(session);
    return session.stateLost && status == exitSuccess ? exitFailure : status;
}

int failureStatus(const CommandUser& user) { return user.cancelledByUser() ? exitCancelled : exitFailure; }
