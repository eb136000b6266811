// `kvx sim serve` in a process of its own on free ports, as another program meets it:
// the ports come from the lines it prints, what it says on standard error is kept in
// a file, and it is killed at the end of the scope if it is still running.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kit {

// The longest any step waits for the server.
constexpr int serverPatienceMs = 10000;

// The time left of a wait that started at `start`, for poll().
inline int msLeft(std::chrono::steady_clock::time_point start) {
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return std::max(0, serverPatienceMs - int(spent.count()));
}

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // kvx [global options] sim serve [serve options] on free ports, standard error into
    // `errorFile`. Use with ASSERT_NO_FATAL_FAILURE.
    void start(const std::string& errorFile, const std::vector<std::string>& options = {},
               const std::vector<std::string>& serveOptions = {}) {
        std::vector<std::string> arguments = options;
        for (const char* word : {"sim", "serve", "--listen", "127.0.0.1:0", "--socket-listen", "127.0.0.1:0"})
            arguments.push_back(word);
        arguments.insert(arguments.end(), serveOptions.begin(), serveOptions.end());
        std::string printed;
        // --vxi11 adds the core channel's, the abort channel's and the portmapper's lines.
        bool vxi11 = std::find(serveOptions.begin(), serveOptions.end(), "--vxi11") != serveOptions.end();
        ASSERT_NO_FATAL_FAILURE(spawn(errorFile, arguments, vxi11 ? 5 : 2, printed));
        std::istringstream all(printed);
        for (std::string name, address; all >> name >> address;) ports[name] = address;
        std::istringstream lines(printed);
        std::string name, address;
        lines >> name >> address;
        ASSERT_EQ(name, "prologix");
        ASSERT_EQ(address.rfind("127.0.0.1:", 0), 0u) << address;
        adapterAddress = address;
        adapterPort = std::stoi(address.substr(10));
        lines >> name >> address;
        ASSERT_EQ(name, "socket");
        ASSERT_EQ(address.rfind("127.0.0.1:", 0), 0u) << address;
        socketPort = std::stoi(address.substr(10));
    }

    // kvx with the arguments, standard error into `errorFile`, until it has printed
    // `lines` lines on standard output, which come back in `printed`. Use with
    // ASSERT_NO_FATAL_FAILURE.
    void spawn(const std::string& errorFile, const std::vector<std::string>& kvxArguments, int lines,
               std::string& printed) {
        std::vector<std::string> arguments{std::string(KVX_BINARY_DIR) + "/kvx"};
        arguments.insert(arguments.end(), kvxArguments.begin(), kvxArguments.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);

        int pipeEnds[2];
        ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
        errorFile_ = errorFile;
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            dup2(pipeEnds[1], 1);
            int errorFd = open(errorFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(errorFd, 2);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (fileLimit > 0) {
                // The server starts with standard input, output and error alone, whatever
                // the test's own runner left open.
                close_range(3, ~0u, 0);
                rlimit files{rlim_t(fileLimit), rlim_t(fileLimit)};
                setrlimit(RLIMIT_NOFILE, &files);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(pipeEnds[1]);
        if (out_ >= 0) close(out_);
        out_ = pipeEnds[0];

        auto begin = std::chrono::steady_clock::now();
        while (std::count(printed.begin(), printed.end(), '\n') < lines) {
            pollfd readable{out_, POLLIN, 0};
            char chunk[256];
            ssize_t n = poll(&readable, 1, msLeft(begin)) > 0 ? read(out_, chunk, sizeof chunk) : 0;
            ASSERT_GT(n, 0) << "not the lines expected; said:\n" << printed << errors();
            printed.append(chunk, size_t(n));
        }
    }

    // The exit status after the signal; -1 when it did not exit by itself within the patience.
    int stop(int signal) {
        kill(pid_, signal);
        int status = 0;
        auto begin = std::chrono::steady_clock::now();
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (msLeft(begin) > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The processor time the server has used so far, user and system, in seconds.
    double processorSeconds() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i >= 14) ticks += std::stod(field);  // utime and stime, fields 14 and 15
        return ticks / double(sysconf(_SC_CLK_TCK));
    }

    // The most files the server may hold open (RLIMIT_NOFILE), beside standard input,
    // output and error and nothing else at its start; 0 for as inherited. Set before start().
    int fileLimit = 0;

    // What the server said on standard error so far.
    std::string errors() const {
        std::ifstream in(errorFile_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::map<std::string, std::string> ports;  // by the first word of each line: "vxi11" -> "127.0.0.1:PORT"
    std::string adapterAddress;  // "127.0.0.1:PORT"
    int adapterPort = 0, socketPort = 0;

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string errorFile_;
};

}  // namespace kit
