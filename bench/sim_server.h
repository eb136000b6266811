// `kvx sim serve` as a child process for the benchmarks that talk to it: started with
// the given arguments, its ports read from the "name address" lines it prints until
// every wanted one was seen, stopped by SIGTERM when the object goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

class SimServer {
public:
    SimServer(std::vector<std::string> arguments, const std::vector<std::string>& wanted) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) std::abort();
        const std::string kvx = std::string(KVX_BINARY_DIR) + "/kvx";
        arguments.insert(arguments.begin(), kvx);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            execv(kvx.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        FILE* lines = fdopen(out[0], "r");
        char name[32], address[64];
        auto missing = [&] {
            for (const std::string& one : wanted)
                if (!ports_.count(one)) return true;
            return false;
        };
        while (missing() && std::fscanf(lines, "%31s %63s", name, address) == 2) ports_[name] = address;
        std::fclose(lines);
        if (missing()) std::abort();
    }
    ~SimServer() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // The address printed for a port, "host:port".
    const std::string& address(const std::string& name) const { return ports_.at(name); }
    // Its port number.
    uint16_t port(const std::string& name) const {
        const std::string& at = address(name);
        return uint16_t(std::atoi(at.substr(at.rfind(':') + 1).c_str()));
    }

private:
    pid_t pid_ = -1;
    std::map<std::string, std::string> ports_;
};
