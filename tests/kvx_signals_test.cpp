// kvx ended by a signal while it writes a file aside: it dies of that signal, as a
// shell expects, and leaves neither the hidden temporary file nor its scratch folder.
// kvx -i is held there by a box of the driver during the save, on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "kit/command_kit.h"
#include "kit/folder_kit.h"

namespace {

namespace fs = std::filesystem;
using kit::contains;
using kit::fileText;

constexpr auto patience = std::chrono::seconds(10);

// kvx on a pseudo-terminal of its own, driven a step at a time.
class KvxOnTerminal {
public:
    // `ignored` is a signal that kvx inherits as ignored (0: none).
    KvxOnTerminal(const std::vector<std::string>& arguments, const std::string& temporaryFolder,
                  const std::string& stateHome, int ignored) {
        std::vector<std::string> argv = {std::string(KVX_BINARY_DIR) + "/kvx"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        child_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
        if (child_ != 0) return;
        setenv("TMPDIR", temporaryFolder.c_str(), 1);
        setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
        if (ignored) signal(ignored, SIG_IGN);
        const rlimit noCore{0, 0};  // SIGQUIT would leave one in the working folder
        setrlimit(RLIMIT_CORE, &noCore);
        std::vector<char*> pointers;
        for (auto& argument : argv) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    ~KvxOnTerminal() {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        if (terminal_ >= 0) close(terminal_);
    }
    KvxOnTerminal(const KvxOnTerminal&) = delete;
    KvxOnTerminal& operator=(const KvxOnTerminal&) = delete;

    // Reads what it draws until `seen` holds (false after the patience).
    template <typename Condition>
    bool waitUntil(Condition seen) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!seen()) {
            if (std::chrono::steady_clock::now() >= deadline || !readSome(10)) return false;
        }
        return true;
    }
    bool waitFor(const std::string& text) {
        return waitUntil([&] { return contains(screen, text); });
    }
    void type(const std::string& keys) { ASSERT_EQ(write(terminal_, keys.data(), keys.size()), ssize_t(keys.size())); }

    // The wait status once it has ended, what it drew meanwhile read; -1 when it
    // did not end within the patience.
    int ended() {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        int status = 0;
        while (waitpid(child_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) return -1;
            readSome(10);
        }
        child_ = -1;
        while (readSome(0)) {
        }
        return status;
    }

    pid_t child() const { return child_; }
    std::string screen;

private:
    // False once the terminal has nothing more to give (the command closed it).
    bool readSome(int waitMs) {
        pollfd poller{terminal_, POLLIN, 0};
        if (poll(&poller, 1, waitMs) <= 0) return waitMs > 0;
        char chunk[4096];
        const ssize_t got = read(terminal_, chunk, sizeof chunk);
        if (got <= 0) return false;
        screen.append(chunk, size_t(got));
        return true;
    }

    pid_t child_ = -1;
    int terminal_ = -1;
};

class KvxSignals : public kit::FolderTest {
protected:
    // A simulated scope whose CH1 is at 1 MV/div: the driver's save shows its box
    // "Vertical scale too large" with the temporary file already made.
    void SetUp() override {
        FolderTest::SetUp();
        kit::CommandRun made = kit::runKvx("--sim-time virtual --sim-state " + file("scope") + " acquire CH2 -o " +
                                           file("ch2.isf"));
        ASSERT_EQ(made.status, 0) << made.output;
        const std::string settings = fileText(file("scope/scope.txt"));
        std::ofstream(file("scope/scope.txt"))
            << std::regex_replace(settings, std::regex("\nCH1 [^\n]*"), "\nCH1 1000000 0 1");
        fs::remove(file("ch2.isf"));
        std::ofstream(file("target.isf")) << "precious";
        fs::create_directory(file("tmp"));
    }

    // kvx -i acquiring CH1 into `output`, its box shown.
    std::unique_ptr<KvxOnTerminal> inTheBox(const std::string& output, int ignored = 0) {
        auto kvx = std::make_unique<KvxOnTerminal>(
            std::vector<std::string>{"-i", "--sim-time", "virtual", "--sim-state", file("scope"), "acquire", "CH1",
                                     "-o", output},
            file("tmp"), file("state"), ignored);
        EXPECT_TRUE(kvx->waitFor("Acquire - KVX91X Series")) << kvx->screen;
        kvx->type("\r");
        EXPECT_TRUE(kvx->waitFor("Vertical scale too large")) << kvx->screen;
        return kvx;
    }

    // The hidden temporary files under `where`, at any depth.
    std::vector<std::string> temporaries(const std::string& where) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(where))
            if (entry.path().filename().string().rfind(".k", 0) == 0) found.push_back(entry.path().string());
        return found;
    }
    std::vector<std::string> names(const std::string& where) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(where)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
};

// The box's dialog is on the alternate screen: the terminal is given back too.
bool screenLeft(const std::string& screen) {
    const std::size_t left = screen.rfind("\x1b[?1049l");
    return left != std::string::npos && left > screen.rfind("\x1b[?1049h");
}

TEST_F(KvxSignals, ASignalDuringASaveRemovesTheTemporaryFileAndKeepsTheTarget) {
    for (int signal : {SIGTERM, SIGINT}) {
        std::unique_ptr<KvxOnTerminal> kvx = inTheBox(file("target.isf"));
        ASSERT_TRUE(kvx->waitUntil([&] { return temporaries(folder).size() == 1; })) << names(folder).size();
        kill(kvx->child(), signal);
        const int status = kvx->ended();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << " " << status;
        EXPECT_EQ(temporaries(folder), std::vector<std::string>{}) << signal;
        EXPECT_EQ(names(folder), (std::vector<std::string>{"scope", "target.isf", "tmp"})) << signal;
        EXPECT_EQ(fileText(file("target.isf")), "precious") << signal;
        EXPECT_TRUE(screenLeft(kvx->screen)) << signal;
    }
}

// Standard output is written through a scratch folder in $TMPDIR: gone as well.
TEST_F(KvxSignals, ASignalDuringASaveToStandardOutputRemovesTheScratchFolder) {
    for (int signal : {SIGHUP, SIGQUIT}) {
        std::unique_ptr<KvxOnTerminal> kvx = inTheBox("-");
        ASSERT_TRUE(kvx->waitUntil([&] { return temporaries(file("tmp")).size() == 1; })) << signal;
        const fs::path scratch = fs::path(temporaries(file("tmp"))[0]).parent_path();
        EXPECT_EQ(scratch.parent_path(), file("tmp"));
        EXPECT_EQ(scratch.filename().string().rfind("kvx-", 0), 0u) << scratch;
        kill(kvx->child(), signal);
        const int status = kvx->ended();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << " " << status;
        EXPECT_EQ(names(file("tmp")), std::vector<std::string>{}) << signal;
        EXPECT_TRUE(screenLeft(kvx->screen)) << signal;
    }
}

// A signal that whoever started kvx ignores (nohup) stays ignored: the box is still
// there to answer, and the run ends as answering it ends it.
TEST_F(KvxSignals, AnIgnoredSignalStaysIgnored) {
    std::unique_ptr<KvxOnTerminal> kvx = inTheBox(file("target.isf"), SIGHUP);
    ASSERT_TRUE(kvx->waitUntil([&] { return temporaries(folder).size() == 1; }));
    kill(kvx->child(), SIGHUP);
    kvx->type("\r");
    const int status = kvx->ended();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << kvx->screen;
    EXPECT_EQ(temporaries(folder), std::vector<std::string>{});
    EXPECT_EQ(fileText(file("target.isf")), "precious");
}

// A reader of standard output that leaves early (`| head`) ends kvx with SIGPIPE
// on its first write: that takes the scratch folder too.
TEST_F(KvxSignals, AReaderThatLeftRemovesTheScratchFolder) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);  // no reader at all: the first write raises SIGPIPE
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(ends[1], STDOUT_FILENO);
        const int nowhere = open("/dev/null", O_WRONLY);
        dup2(nowhere, STDERR_FILENO);
        setenv("TMPDIR", file("tmp").c_str(), 1);
        setenv("XDG_STATE_HOME", file("state").c_str(), 1);
        signal(SIGPIPE, SIG_DFL);
        const std::string kvx = std::string(KVX_BINARY_DIR) + "/kvx";
        execl(kvx.c_str(), kvx.c_str(), "--sim-time", "virtual", "acquire", "CH2", "-o", "-", nullptr);
        _exit(127);
    }
    close(ends[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    EXPECT_EQ(names(file("tmp")), std::vector<std::string>{});
}

// $TMPDIR holds the scratch folder where it names a folder from the root; a
// folder that is not there is said, and so is one too long for the driver's paths
// of 127 bytes with "/kvx-XXXXXX/output.isf" after it.
TEST_F(KvxSignals, TheScratchFolderGoesWhereTMPDIRSays) {
    struct Case {
        std::string temporaryFolder;
        int status;
        std::string said;
    };
    const std::string longest = file(std::string(105 - file("").size(), 'd'));
    const std::string tooLong = longest + "d";
    fs::create_directory(longest);
    fs::create_directory(tooLong);
    const Case cases[] = {
        {longest, 0, "name: CH2"},
        {tooLong, 1,
         "kvx: cannot make a scratch folder in " + tooLong +
             ": its files' paths would be longer than the 127 bytes the driver takes\n"},
        {file("missing"), 1,
         "kvx: cannot make a scratch folder in " + file("missing") + ": No such file or directory\n"},
        {file("missing") + "//", 1, "kvx: cannot make a scratch folder in " + file("missing") + ":"},
        {"missing", 0, "name: CH2"},  // not from the root: /tmp
        {"", 0, "name: CH2"},
    };
    for (const Case& c : cases) {
        const std::string environment = "TMPDIR='" + c.temporaryFolder + "' XDG_STATE_HOME='" + file("state") + "'";
        kit::SeparateRun run = kit::runKvxApart("--sim-time virtual acquire CH2 -o -", environment);
        EXPECT_EQ(run.status, c.status) << c.temporaryFolder << "\n" << run.errors;
        EXPECT_TRUE(contains(run.errors, c.said)) << c.temporaryFolder << "\n" << run.errors;
        EXPECT_EQ(run.output.rfind(":WFMPRE:", 0) == 0, c.status == 0) << c.temporaryFolder;
    }
}

}  // namespace
