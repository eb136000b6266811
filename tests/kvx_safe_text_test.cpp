// What kvx prints and draws of a name that came from outside is made safe by one
// rule: the terminal line, the SVG picture (read by Python's XML parser) and the
// JSON line (read by a JSON parser) escape the same bytes the same way, and a name
// that is not UTF-8 no longer stops a --json run after its files are written.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "kit/command_kit.h"
#include "kit/folder_kit.h"
#include "kit/plot_kit.h"

namespace {

using kit::contains;
using kit::singleQuoted;

struct Case {
    const char* what;
    std::string name;
    std::string terminal;  // as the terminal line shows it
    std::string document;  // as the SVG and the JSON hold it
    bool waveformName;     // the driver takes it as a waveform's name (no control bytes)
};

const Case cases[] = {
    {"control bytes", "c\x01\x1b[2J", "c\\x01\\x1b[2J", "c\\x01\\x1b[2J", false},
    {"DEL", "d\x7f", "d\\x7f", "d\\x7f", false},
    {"C1 control (CSI)", "c1\xc2\x9b", "c1\\xc2\\x9b", "c1\\xc2\\x9b", true},
    {"a byte of no UTF-8", "w\xff", "w\\xff", "w\\xff", true},
    {"a cut sequence", "c\xe2\x82.", "c\\xe2\\x82.", "c\\xe2\\x82.", true},
    {"an overlong form", "o\xc0\xaf", "o\\xc0\\xaf", "o\\xc0\\xaf", true},
    {"U+FFFE", "n\xef\xbf\xbe", "n\\xef\\xbf\\xbe", "n\\xef\\xbf\\xbe", true},
    {"U+FFFF", "n\xef\xbf\xbf", "n\\xef\\xbf\\xbf", "n\\xef\\xbf\\xbf", true},
    {"right-to-left override", "r\xe2\x80\xaexe", "r\\xe2\\x80\\xaexe", "r\xe2\x80\xaexe", true},
    {"isolate", "i\xe2\x81\xa6x\xe2\x81\xa9", "i\\xe2\\x81\\xa6x\\xe2\\x81\\xa9", "i\xe2\x81\xa6x\xe2\x81\xa9", true},
    {"zero-width space", "z\xe2\x80\x8bw", "z\\xe2\\x80\\x8bw", "z\xe2\x80\x8bw", true},
    {"zero-width no-break space", "b\xef\xbb\xbf", "b\\xef\\xbb\\xbf", "b\xef\xbb\xbf", true},
    {"printable UTF-8 and markup", "\xc2\xb5s&\xe2\x82\xac<", "\xc2\xb5s&\xe2\x82\xac<", "\xc2\xb5s&\xe2\x82\xac<", true},
};

using KvxSafeText = kit::FolderTest;

// The JSON object of a run that printed one line of it.
nlohmann::json jsonOf(const kit::SeparateRun& run) {
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    try {
        return nlohmann::json::parse(run.output);
    } catch (const nlohmann::json::exception& error) {
        ADD_FAILURE() << error.what() << "\n" << run.output;
        return {};
    }
}

// As a waveform's name and its ISF file's: the summary's lines, the picture's
// title and the JSON's name and file.
TEST_F(KvxSafeText, AWaveformNameIsTheSameOnTheTerminalInThePictureAndInJson) {
    for (const Case& c : cases) {
        if (!c.waveformName) continue;
        SCOPED_TRACE(c.what);
        const std::string isf = file(c.name + ".isf");
        const std::string arguments = "--sim-time virtual acquire CH1 --name " + singleQuoted(c.name) + " -o " +
                                      singleQuoted(isf);
        const kit::SeparateRun said = kit::runKvxApart(arguments + " --plot " + file("named.svg"));
        ASSERT_EQ(said.status, 0) << said.errors;
        EXPECT_TRUE(contains(said.output, "name: " + c.terminal + "\n")) << said.output;
        EXPECT_TRUE(contains(said.output, "file: " + file(c.terminal + ".isf") + "\n")) << said.output;
        EXPECT_TRUE(std::filesystem::exists(isf)) << "the file keeps its own name";

        const kit::PlotFacts plot = kit::readPlot(file("named.svg"));
        ASSERT_TRUE(plot.parsed) << plot.complaint;
        ASSERT_FALSE(plot.texts.empty());
        EXPECT_EQ(plot.texts.front().second, c.document);

        std::filesystem::remove(isf);
        const nlohmann::json json = jsonOf(kit::runKvxApart("--json " + arguments));
        EXPECT_EQ(json.value("name", ""), c.document);
        EXPECT_EQ(json.value("file", ""), file(c.document + ".isf"));
        EXPECT_TRUE(std::filesystem::exists(isf)) << "written before the JSON line";
    }
}

// As the folder of a driver build: kvx info's file line and its JSON.
TEST_F(KvxSafeText, ADriversFileNameIsTheSameOnTheTerminalAndInJson) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = file(c.name);
        std::filesystem::create_directory(folder);
        std::filesystem::copy_file(std::string(KVX_LIBRARY_DIR) + "/kvx910.so", folder + "/kvx910.so");
        const std::string driver = "--driver " + singleQuoted(folder + "/kvx910.so");

        const kit::SeparateRun said = kit::runKvxApart(driver + " info");
        ASSERT_EQ(said.status, 0) << said.errors;
        EXPECT_TRUE(contains(said.output, "\nfile: " + file(c.terminal) + "/kvx910.so\n")) << said.output;

        const nlohmann::json json = jsonOf(kit::runKvxApart("--json " + driver + " info"));
        EXPECT_EQ(json.value("file", ""), file(c.document) + "/kvx910.so");
    }
}

}  // namespace
