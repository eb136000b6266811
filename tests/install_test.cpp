// The installation as `make install PREFIX=DIR` makes it: kvx from the prefix finds
// its drivers in the prefix's library folder (not in the build), and the man page and
// the bash completion are where man and bash look for them.
#include <filesystem>

#include "kit/command_kit.h"
#include "kit/folder_kit.h"
#include "kit/kit.h"

namespace {

using kit::contains;

// A shell command's status and what it printed.
kit::CommandRun runShell(const std::string& command) {
    // Status -1 stands for a command that could not be started or did not exit by itself, so it
    // cannot be mistaken for a real exit status.
    kit::CommandRun run{-1, ""};
    // Error output is joined to the normal output so that a failed assertion can print it. The
    // redirection binds to the last simple command in the string only.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char chunk[4096];
    // Reading to the end before pclose keeps the child from blocking on a full pipe. Appending by
    // count means the chunk needs no terminating zero.
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.output.append(chunk, got);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Every test installs afresh into a prefix of its own folder, so a test may change its
// installation without affecting the next.
class Installation : public kit::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        prefix = file("prefix");
        // One install at a time: each writes the build's install manifest.
        const std::string build = KVX_BUILD_DIR;
        // The lock file lies in the build folder, so test processes running side by side wait for
        // each other. flock passes on the status of the install command, and if that is not 0 the
        // assertion keeps the test body from running.
        const kit::CommandRun install = runShell("flock '" + build + "/install_test.lock' '" + KVX_CMAKE_COMMAND +
                                                 "' --install '" + build + "' --prefix '" + prefix + "'");
        ASSERT_EQ(install.status, 0) << install.output;
    }
    // The installed kvx, with nothing of the build on its search path.
    kit::CommandRun installedKvx(const std::string& arguments) {
        // Without the variable, kvx has to find its drivers from where it is installed. The state
        // folder is moved into the test's folder so that the user's own is neither read nor
        // changed. The arguments are shell text, so callers quote their own paths.
        return runShell("env -u KVX_LIBRARY_PATH XDG_STATE_HOME='" + file("state") + "' '" + prefix + "/bin/kvx' " +
                        arguments);
    }
    std::string prefix;
};

TEST_F(Installation, TheInstalledCommandFindsTheInstalledDrivers) {
    const kit::CommandRun info = installedKvx("--model kvx950 info");
    ASSERT_EQ(info.status, 0) << info.output;
    // The newline in the expected text pins the end of the path, and the prefix in it rules out a
    // driver loaded from the build.
    EXPECT_TRUE(contains(info.output, "file: " + prefix + "/lib/kvx/kvx950.so\n")) << info.output;
    EXPECT_TRUE(contains(info.output, "max record length: 1000\n")) << info.output;
    // A generation 2 build imports the GPIB library, which must be there too.
    for (const std::string& model : kit::allModels) {
        // Each model writes a file of its own name, and a failing model does not stop the others
        // from being tried.
        const kit::CommandRun acquire =
            installedKvx("--model " + model + " --sim-time virtual acquire CH1 -o '" + file(model + ".isf") + "'");
        EXPECT_EQ(acquire.status, 0) << model << "\n" << acquire.output;
    }
}

TEST_F(Installation, TheManPageIsTheCommandsOwnHelp) {
    // Installed compressed, as man pages are.
    const kit::CommandRun unpacked = runShell("gzip -dc '" + prefix + "/share/man/man1/kvx.1.gz'");
    ASSERT_EQ(unpacked.status, 0) << "no man page installed: " << unpacked.output;
    const std::string& page = unpacked.output;
    EXPECT_TRUE(contains(page, ".TH KVX \"1\"")) << page.substr(0, 200);
    EXPECT_TRUE(contains(page, std::string("kvx ") + KVX_VERSION)) << "kvx's version";
    EXPECT_FALSE(contains(page, "kvx910 driver")) << "the driver build that --version names is no part of the page";
    for (const char* part : {".SH OPTIONS", ".SH COMMANDS", ".SS \"kvx acquire\"", ".SS \"kvx sim serve\"",
                             ".SH \"EXIT STATUS\"", ".SH ENVIRONMENT", ".SH FILES", ".SH EXAMPLES"})
        EXPECT_TRUE(contains(page, part)) << part;
    // The description says what kvx does, not its NAME line once more.
    const size_t description = page.find(".SH DESCRIPTION\n");
    // The search below starts at this heading, because the NAME section further up may well hold
    // the same phrase.
    ASSERT_NE(description, std::string::npos);
    EXPECT_EQ(page.find("acquire, send and inspect", description), std::string::npos) << page.substr(description, 2000);
    EXPECT_TRUE(contains(page, "instruments.txt")) << "the state folder under FILES";
    // Option dashes are escaped in the page source, so man shows them as plain minus signs that
    // can be searched for and copied.
    EXPECT_TRUE(contains(page, "\\-\\-per\\-point")) << "each command's options are on the page";
    EXPECT_TRUE(contains(page, "\n.br\nmode=sample|envelope: ")) << "the --sim keys a line each";
}

// The plotting library built into the view's page keeps its own notice.
TEST_F(Installation, TheCopyrightFileHoldsTheNoticeOfThePlottingLibraryBuiltIn) {
    const std::string copyright = kit::fileText(prefix + "/share/doc/kvx/copyright");
    const std::string license = kit::fileText(std::string(KVX_SOURCE_DIR) + "/node_modules/uplot/LICENSE");
    const size_t line = license.find("Copyright (c) ");
    ASSERT_NE(line, std::string::npos) << license;
    const std::string holder = license.substr(line + 14, license.find('\n', line) - line - 14);
    EXPECT_TRUE(contains(copyright, "Files: node_modules/uplot/*\nCopyright: " + holder + "\nLicense: MIT\n"))
        << holder << "\n" << copyright;
}

TEST_F(Installation, TheBashCompletionCompletesFromTheCommandsHelp) {
    const std::string script = prefix + "/share/bash-completion/completions/kvx";
    ASSERT_TRUE(std::filesystem::exists(script));
    // The last word is the one being completed, and '' is an empty one, as after a blank. Options
    // and their values must not be counted as arguments: in "send --markers 2:9 ch1.isf ''" the
    // file is already given, so a reference is offered next.
    const struct {
        std::string words, offered;
    } cases[] = {
        {"ac", "acquire"},
        {"--mo", "--model"},
        {"--model kvx2", "kvx270 kvx250 kvx230"},
        {"--model kvx920 acquire --pl", "--plot"},
        {"sim ''", "serve"},
        {"--address ''", ""},
        {"--json ''", "info config forget sim view acquire show convert measure detail clock send query write"},  // flags take no value
        {"-q sh", "show"},
        {"acquire --count ''", ""},
        {"--sim mo", "mode="},
        {"--sim short-read", "short-read= short-read-ends="},
        {"--sim ch", "ch1= ch2= ch3= ch4="},
        {"acquire ''", "CH1 CH2 CH3 CH4 MATH1 MATH2 MATH3 REF1 REF2 REF3 REF4"},
        {"--model kvx950 acquire CH1 R", "REF1 REF2 REF3 REF4"},
        {"send ch1.isf R", "REF1 REF2 REF3 REF4"},
        {"send --markers 2:9 ch1.isf ''", "REF1 REF2 REF3 REF4"},
    };
    for (const auto& c : cases) {
        // This plays the part of bash at a Tab press. Inside, $0 is the completion script, $1 the
        // installed kvx and $2 the typed words, which eval splits so that '' becomes an empty
        // word. For "sim ''" COMP_WORDS holds three words and COMP_CWORD is 2.
        const std::string command =
            "bash -c 'source \"$0\"; COMP_WORDS=(\"$1\"); eval \"COMP_WORDS+=($2)\"; "
            "COMP_CWORD=$((${#COMP_WORDS[@]}-1)); _kvx; echo \"${COMPREPLY[*]}\"' '" +
            script + "' '" + prefix + "/bin/kvx' \"" + c.words + "\"";
        const kit::CommandRun run = runShell(command);
        EXPECT_EQ(run.status, 0) << c.words << "\n" << run.output;
        // The comparison is exact, so the order of the offers counts too. No offers leave just the
        // newline that echo prints.
        EXPECT_EQ(run.output, c.offered + "\n") << c.words;
    }
}

}  // namespace

TEST_F(Installation, TheInstalledPythonModuleFindsTheInstalledDrivers) {
#ifndef KVX_PYTHON
    // The fixture has already installed by now, so the installation itself is still checked when
    // this test is skipped.
    GTEST_SKIP() << "the Python module is not built here";
#else
    const std::string modules = prefix + "/lib/python3/dist-packages";
    ASSERT_TRUE(std::filesystem::exists(modules + "/kvx.pyi"));
    // Python run with -c looks for modules in the current folder first, so the command moves to
    // the test's folder before it starts. The program stands in single quotes for the shell and
    // therefore uses double quotes itself.
    const kit::CommandRun run = runShell(
        "cd '" + file("") + "' && env -u KVX_LIBRARY_PATH XDG_STATE_HOME='" + file("state") + "' PYTHONPATH='" +
        modules + "' " + KVX_PYTHON +
        " -c 'import kvx\nwith kvx.Scope(\"kvx950\", virtual_time=True) as scope:\n"
        "    print(scope.info()[\"file\"], len(scope.acquire(\"CH1\")))'");
    ASSERT_EQ(run.status, 0) << run.output;
    // print puts a blank between its two values, so the blank here pins the end of the path. The
    // number of samples is not checked.
    EXPECT_TRUE(contains(run.output, prefix + "/lib/kvx/kvx950.so ")) << run.output;
#endif
}
