// Runs the kvx command as a user runs it and collects what it printed.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

namespace kit {

struct CommandRun {
    int status;
    std::string output;  // standard output and standard error together
};

// Each test keeps the command's remembered instruments in a folder of its own,
// never in the user's; `environment` (a command prefix such as "env HOME=/x")
// replaces that where a test is about it.
inline std::string testScratchName(
    const std::string& what, const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
    return std::string(::testing::TempDir()) + "kvx-" + what + "-" + std::to_string(::getpid()) + "-" +
           (test ? std::string(test->test_suite_name()) + "." + test->name() : "");
}

// `errors` is where standard error goes: "&1" with standard output, or a file.
inline CommandRun runKvxWithErrors(const std::string& arguments, const std::string& environment,
                                   const std::string& errors) {
    const std::string prefix = environment.empty() ? "XDG_STATE_HOME='" + testScratchName("state") + "'" : environment;
    std::string command = prefix + " " + std::string(KVX_BINARY_DIR) + "/kvx " + arguments + " 2>" + errors;
    CommandRun run{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> chunk;
    size_t got;
    while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) run.output.append(chunk.data(), got);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline CommandRun runKvx(const std::string& arguments, const std::string& environment = "") {
    return runKvxWithErrors(arguments, environment, "&1");
}

// Standard output and standard error apart.
struct SeparateRun {
    int status;
    std::string output;
    std::string errors;
};

inline SeparateRun runKvxApart(const std::string& arguments, const std::string& environment = "") {
    const std::string errors = testScratchName("errors");
    CommandRun run = runKvxWithErrors(arguments, environment, "'" + errors + "'");
    FILE* file = std::fopen(errors.c_str(), "rb");
    std::string text;
    if (file) {
        std::array<char, 4096> chunk;
        size_t got;
        while ((got = fread(chunk.data(), 1, chunk.size(), file)) > 0) text.append(chunk.data(), got);
        std::fclose(file);
    }
    std::remove(errors.c_str());
    return {run.status, run.output, text};
}

// The text as one word of the shell, whatever bytes it holds.
inline std::string singleQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
// How often `part` stands in `text`, not overlapping.
inline size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

}  // namespace kit
