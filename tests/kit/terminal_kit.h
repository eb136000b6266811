// Runs the kvx command on a pseudo-terminal, as a user at a terminal runs it: keys
// go in through the terminal, and everything it drew comes back.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace kit {

struct TerminalRun {
    int status = -1;     // -1 when it had to be killed
    std::string screen;  // every byte written to the terminal
};

// `keys` are typed one group at a time, each once the command has drawn something
// since the group before, so that a dialog is on the screen before its keys come (or,
// where a key changed nothing on the screen, after a longer quiet). The run is killed
// after `limit` without an exit.
inline TerminalRun runKvxOnTerminal(const std::vector<std::string>& arguments, const std::vector<std::string>& keys = {},
                                    const std::string& stateHome = "",
                                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    TerminalRun run;
    std::vector<std::string> argv = {std::string(KVX_BINARY_DIR) + "/kvx"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) return run;
    if (child == 0) {
        if (!stateHome.empty()) setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
        std::vector<char*> pointers;
        for (auto& argument : argv) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    size_t nextKeys = 0;
    size_t drawnAtLastKeys = 0;
    auto lastKeys = std::chrono::steady_clock::now();
    auto deadline = std::chrono::steady_clock::now() + limit;
    char chunk[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd poller{master, POLLIN, 0};
        int ready = poll(&poller, 1, 50);
        if (ready > 0) {
            ssize_t got = read(master, chunk, sizeof chunk);
            if (got <= 0) break;  // the command closed the terminal: it has ended
            run.screen.append(chunk, size_t(got));
            continue;
        }
        // Quiet for a moment: the command waits for keys, or is about to end.
        bool longQuiet = nextKeys > 0 && std::chrono::steady_clock::now() - lastKeys > std::chrono::milliseconds(500);
        if (nextKeys < keys.size() && (run.screen.size() > drawnAtLastKeys || longQuiet)) {
            drawnAtLastKeys = run.screen.size();
            lastKeys = std::chrono::steady_clock::now();
            const std::string& group = keys[nextKeys++];
            if (write(master, group.data(), group.size()) < 0) break;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            child = -1;
            break;
        }
    }
    if (child > 0) {
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        if (run.status == -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    close(master);
    return run;
}

}  // namespace kit
