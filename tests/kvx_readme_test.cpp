// Every kvx example of README.md runs, in the order the README gives them, in one
// folder, as a reader would type them: the examples are read from the README itself,
// so a new one is tested too. Their waits run on the virtual clock. What this machine
// lacks stands in for it: a pseudo-terminal for -i, kvx sim serve for the "++" adapter
// on the network or a serial line and for a VXI-11 gateway, the test stand-in of the
// Linux GPIB library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "kit/command_kit.h"
#include "kit/folder_kit.h"
#include "kit/serve_kit.h"
#include "kit/stand_in_kit.h"
#include "kit/terminal_kit.h"

namespace {

namespace fs = std::filesystem;
using kit::contains;

// The kvx command lines of the README's examples (and the shell lines around them
// in the same blocks), without their comments.
std::vector<std::string> readmeExamples() {
    std::istringstream readme(kit::fileText(std::string(KVX_SOURCE_DIR) + "/README.md"));
    std::vector<std::string> examples;
    const std::regex comment("\\s{2,}#.*$");
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("    build/bin/kvx ", 0) != 0 && line.rfind("    mkdir ", 0) != 0) continue;
        examples.push_back(std::regex_replace(line.substr(4), comment, ""));
    }
    return examples;
}

std::vector<std::string> wordsOf(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

class KvxReadme : public kit::FolderTest {
protected:
    // The example through the shell in the test's folder, its kvx the one just built.
    kit::CommandRun runInShell(std::string line, const std::string& environment = "") const {
        const std::string kvx = std::string(KVX_BINARY_DIR) + "/kvx";
        replaceAll(line, "build/bin/kvx", kvx + (contains(line, "--sim-time") ? "" : " --sim-time virtual"));
        std::string command = "cd '" + folder.string() + "' && export XDG_STATE_HOME='" + file("state") + "' " +
                              environment + " && (" + line + ") 2>&1";
        kit::CommandRun run{-1, ""};
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return run;
        char chunk[4096];
        for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.output.append(chunk, got);
        int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    // The example with the dialogs at a terminal: Enter takes what they show.
    kit::CommandRun runOnTerminal(const std::string& line) const {
        std::vector<std::string> arguments = wordsOf(line);
        arguments.erase(arguments.begin());
        arguments.insert(arguments.begin(), {"--sim-time", "virtual"});
        const fs::path before = fs::current_path();
        fs::current_path(folder);
        kit::TerminalRun run = kit::runKvxOnTerminal(arguments, {"\r"}, file("state"));
        fs::current_path(before);
        return {run.status, run.screen};
    }

    // kvx sim serve as the example starts it, on free ports, ended by Ctrl-C.
    kit::CommandRun runServer(const std::string& line) const {
        std::vector<std::string> words = wordsOf(line);
        // "sim serve", which the server kit adds with its ports, between the global
        // options and the server's.
        auto serve = std::find(words.begin(), words.end(), "sim");
        std::vector<std::string> options(words.begin() + 1, serve);
        std::vector<std::string> serveOptions(serve + 2, words.end());
        const fs::path before = fs::current_path();
        fs::current_path(folder);
        kit::ServerProcess server;
        server.start(file("server.err"), options, serveOptions);
        fs::current_path(before);
        int status = server.stop(SIGINT);
        return {status, server.errors()};
    }

    // The example against the "++" adapter that kvx sim serve plays on the network, in
    // place of the adapter at 192.168.1.40 or on /dev/ttyUSB0.
    kit::CommandRun runAgainstAdapter(std::string line) const {
        kit::ServerProcess server;
        server.start(file("adapter.err"), {"--model", "kvx910", "--address", "5"});
        replaceAll(line, "tcp:192.168.1.40", "tcp:" + server.adapterAddress);
        replaceAll(line, "/dev/ttyUSB0", "tcp:" + server.adapterAddress);
        return runInShell(line);
    }

    // The example against the VXI-11 gateway that kvx sim serve plays, with the
    // example's model at address 5, in place of the gateway at 192.168.1.50 (found by
    // its portmapper, or at its port) or the server of the README's own example.
    kit::CommandRun runAgainstGateway(std::string line) const {
        std::smatch model;
        std::regex_search(line, model, std::regex("--model (\\S+)"));
        kit::ServerProcess server;
        server.start(file("gateway.err"), {"--model", model.empty() ? "kvx910" : model[1].str(), "--address", "5"},
                     {"--vxi11", "127.0.0.1:0", "--portmapper", "127.0.0.1:0"});
        const std::string core = server.ports["vxi11"], portmapper = server.ports["portmapper"];
        replaceAll(line, "vxi11:192.168.1.50:1025", "vxi11:" + core);
        replaceAll(line, "vxi11:127.0.0.1:40123", "vxi11:" + core);
        replaceAll(line, "--bus vxi11:192.168.1.50",
                   "--bus 'vxi11:127.0.0.1 portmapper-port=" + portmapper.substr(portmapper.rfind(':') + 1) + "'");
        return runInShell(line);
    }

    // The example with the test stand-in of the Linux GPIB library as libgpib.so.0 and
    // the library's template as its gpib.conf; the stand-in's own scope answers at
    // address 1 of its bus.
    kit::CommandRun runOnStandIn(std::string line) const {
        fs::create_directories(file("linux-gpib"));
        if (!fs::exists(file("linux-gpib/libgpib.so.0")))
            fs::create_symlink(std::string(KVX_LIBRARY_DIR) + "/libgpib_stand_in.so", file("linux-gpib/libgpib.so.0"));
        std::ofstream(file("linux-gpib/gpib.conf")) << kit::gpibConfText();
        replaceAll(line, "--address 5", "--address 1");
        return runInShell(line, "LD_LIBRARY_PATH='" + file("linux-gpib") + "' IB_CONFIG='" +
                                    file("linux-gpib/gpib.conf") + "'");
    }
};

TEST_F(KvxReadme, EveryExampleRunsAsWritten) {
    const std::vector<std::string> examples = readmeExamples();
    // The README's own examples are there to be run: the first, and a few that users reach for.
    ASSERT_FALSE(examples.empty());
    EXPECT_EQ(examples.front(), "build/bin/kvx --help");
    for (const char* known : {"build/bin/kvx acquire CH1 --replace ch2.isf -o ch1.isf", "build/bin/kvx query 'ID?'"})
        EXPECT_NE(std::find(examples.begin(), examples.end(), known), examples.end()) << known;

    for (const std::string& example : examples) {
        kit::CommandRun run;
        if (contains(example, " -i ")) run = runOnTerminal(example);
        else if (contains(example, " sim serve")) run = runServer(example);
        else if (contains(example, "192.168.1.40") || contains(example, "/dev/ttyUSB0")) run = runAgainstAdapter(example);
        else if (contains(example, "--bus vxi11:")) run = runAgainstGateway(example);
        else if (contains(example, "linux-gpib:")) run = runOnStandIn(example);
        else run = runInShell(example);
        EXPECT_EQ(run.status, 0) << example << "\n" << run.output;
        EXPECT_FALSE(contains(run.output, "Usage: kvx")) << example << "\n" << run.output;
    }
    // What the examples promise to write is there.
    for (const char* written : {"ch1.isf", "ch1.svg", "ch1.csv", "again.svg", "fast.isf", "ch2.isf", "ref1.isf",
                                "math1.isf", "run-3.isf", "probe.svg", "curve.bin"})
        EXPECT_TRUE(fs::exists(file(written))) << written;
}

}  // namespace
