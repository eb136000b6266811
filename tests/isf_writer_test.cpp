// DOTHESAVEASISF as the host calls it: the header byte for byte, the curve block
// from the encoders, the chunked writes, and no file left after a failure.
#include <cstring>
#include <functional>
#include <limits>

#include "kit/isf_kit.h"

namespace {

// Levels climb by step and wrap at 256, so they stay within a signed byte, -128 to 127. With a
// step of 3, point 85 is 255 - 128 = 127 and point 86 is 258 % 256 - 128 = -126.
std::vector<LONG> ramp(int points, int step = 1) {
    std::vector<LONG> levels;
    for (int i = 0; i < points; ++i) levels.push_back((i * step) % 256 - 128);
    return levels;
}

// A span of 1.016 V gives YMULT 0.004 and levels that leave the encoders unchanged.
constexpr double unitSpan = 1.016;

// The build's name is the test parameter and goes straight to the bench's constructor, so a test
// of this suite runs once for each name in kit::allModels. The plain IsfWriter fixture below stays
// with the bench's default build.
class IsfWriterBuilds : public kit::IsfBench, public ::testing::WithParamInterface<std::string> {
protected:
    IsfWriterBuilds() : IsfBench(GetParam()) {}
};

TEST_P(IsfWriterBuilds, TheExampleWaveformGivesTheExampleFile) {
    const std::vector<LONG> levels = ramp(500, 3);
    // 1 V over 254 levels of 4 mV: a level factor of 1.016 keeps every level.
    HGLOBAL waveform = hostWaveform({.samples = levels, .verticalSpan = 1.0, .levelFactor = 1.016});
    const std::string path = pathOf("example.isf");
    // Taken after the waveform exists, so the comparison at the end shows only handles that the
    // save itself left behind or freed.
    const std::vector<HGLOBAL> before = kit::liveHandles();
    kit::ScriptScope script(user);
    EXPECT_EQ(saveIsf(waveform, path), 1);
    // The header is spelled out in full here, while the later tests build theirs with
    // kit::isfHeader. In "#3500" the 3 says that three digits follow, and 500 is the number of
    // curve bytes.
    EXPECT_EQ(fileBytes(path),
              ":WFMPRE:BYT_NR 1;BIT_NR 8;ENCDG BIN;BN_FMT RI;BYT_OR MSB;CH1:WFID \"CH1\";NR_PT 500;PT_FMT Y;"
              "XUNIT \"s\";XINCR 1.0000E-6;PT_OFF 0;YUNIT \"Volts\";YMULT 4.0000E-3;YOFF 0;YZERO 0.0E+0;"
              ":DATA:START 1;STOP 500;:CURVE #3500" +
                  kit::bytesOf(levels));
    kit::expectHandleTableAsBefore(before);
    EXPECT_EQ(win16::openFileCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryBuild, IsfWriterBuilds, ::testing::ValuesIn(kit::allModels));

class IsfWriter : public kit::IsfBench {};

// Each waveform with the header and the curve bytes its file must hold.
TEST_F(IsfWriter, HeaderAndCurveCases) {
    // The two ramps wrap at different points, so an upper level can lie below the lower one of the
    // same point: at point 60 upper is -84 and lower is 36. The expected pairs therefore compare
    // points within one trace, never one trace with the other.
    std::vector<LONG> upper = ramp(501, 5), lower = ramp(501, 7);
    std::vector<LONG> envelope = upper;
    envelope.insert(envelope.end(), lower.begin(), lower.end());
    std::vector<LONG> pairs;  // two host points a pair: the smaller lower, the larger upper value
    // 501 points make 250 whole pairs, or 500 curve bytes. The last point, index 500, has no
    // partner and does not reach the file, although the header helper is given all 501 points.
    for (int k = 0; k < 250; ++k) {
        // Mostly the first point has the smaller lower value, but where a ramp wraps inside a pair
        // it is the second: for k = 18 the levels are 124 and -125, and -125 is written. Likewise
        // for k = 51 the upper levels are 126 and -125, and 126 is written.
        pairs.push_back(std::min(lower[2 * k], lower[2 * k + 1]));
        pairs.push_back(std::max(upper[2 * k], upper[2 * k + 1]));
    }
    const std::vector<LONG> plain = ramp(20, 11);
    struct Case {
        const char* name;
        kit::HostWaveform wave;
        std::string header;
        std::vector<LONG> curve;
    };
    // One level is 1.016 V / 254 = 4 mV, and YOFF is the negated offset in levels: 0.048 V gives
    // -12. An offset of -0.25 V would need 62.5, above the upper limit of 60, and 0.6 V would need
    // -150, so both go to YZERO in volts and YOFF stays 0. In the last case 10 V / 254 * 1.016
    // gives 40 mV a level.
    const Case cases[] = {
        {"an envelope of 501 points", {.samples = envelope, .envelope = true, .verticalSpan = unitSpan},
         kit::isfHeader(501, true, "1.0000E-6", "4.0000E-3", "0", "0.0E+0", '3') + "500", pairs},
        {"an offset beyond the level range",
         {.samples = plain, .verticalSpan = unitSpan, .verticalOffset = -0.25, .upperLimit = 60},
         kit::isfHeader(20, false, "1.0000E-6", "4.0000E-3", "0", "-2.5000E-1", '2') + "20", plain},
        {"a positive offset beyond the level range", {.samples = plain, .verticalSpan = unitSpan,
                                                       .verticalOffset = 0.6},
         kit::isfHeader(20, false, "1.0000E-6", "4.0000E-3", "0", "6.0000E-1", '2') + "20", plain},
        {"a negative YOFF", {.samples = plain, .verticalSpan = unitSpan, .verticalOffset = 0.048},
         kit::isfHeader(20, false, "1.0000E-6", "4.0000E-3", "-12", "0.0E+0", '2') + "20", plain},
        {"a positive YOFF", {.samples = plain, .verticalSpan = unitSpan, .verticalOffset = -0.048},
         kit::isfHeader(20, false, "1.0000E-6", "4.0000E-3", "12", "0.0E+0", '2') + "20", plain},
        {"another interval and span", {.samples = plain, .verticalSpan = 10.0, .sampleInterval = 2.5e-9,
                                       .levelFactor = 1.016},
         kit::isfHeader(20, false, "2.5000E-9", "4.0000E-2", "0", "0.0E+0", '2') + "20", plain},
    };
    // The cases share one path and the file is not removed between them. The first case writes the
    // longest file, so the shorter ones after it also show that nothing of an earlier save
    // remains.
    for (const Case& c : cases) {
        HGLOBAL waveform = hostWaveform(c.wave);
        const std::string path = pathOf("case.isf");
        kit::ScriptScope script(user);
        EXPECT_EQ(saveIsf(waveform, path), 1) << c.name;
        EXPECT_EQ(fileBytes(path), c.header + kit::bytesOf(c.curve)) << c.name;
        freeWaveform(waveform);
    }
}

TEST_F(IsfWriter, AFileOfManyChunksHoldsWhatOneWriteWould) {
    // 40000 levels take more than two chunks of 15000 bytes, so the joins between chunks fall
    // inside the curve and a lost or repeated byte there would show in the comparison.
    const std::vector<LONG> levels = ramp(40000, 7);
    HGLOBAL waveform = hostWaveform({.samples = levels, .verticalSpan = unitSpan});
    const std::string path = pathOf("long.isf");
    kit::ScriptScope script(user);
    win16::clearFileFaults();
    EXPECT_EQ(saveIsf(waveform, path), 1);
    const std::string header = kit::isfHeader(40000, false, "1.0000E-6", "4.0000E-3", "0", "0.0E+0", '5');
    EXPECT_EQ(fileBytes(path), header + "40000" + kit::bytesOf(levels));
    // The header text in one write, then the block ("CURVE #5", "40000" and the
    // levels) in chunks of 15000 bytes.
    const UINT headerText = UINT(header.size() - std::strlen("CURVE #5"));
    // The helper's header ends in "CURVE #5", which belongs to the block, so those 8 bytes are
    // taken off the first write. The block is 8 + 5 + 40000 = 40013 bytes, which leaves 10013 for
    // the last chunk. The list is compared whole, so an additional write fails the test too.
    EXPECT_EQ(win16::writeRecord(), (std::vector<UINT>{headerText, 15000, 15000, 8 + 5 + 40000 - 30000}));
}

TEST_F(IsfWriter, AnExistingFileIsTruncatedAndOverwritten) {
    const std::string path = pathOf("old.isf");
    // Far longer than the new file, so a save that overwrote without truncating would leave a tail
    // of x's.
    writeFile(path, std::string(100000, 'x'));
    const std::vector<LONG> levels = ramp(10, 13);
    HGLOBAL waveform = hostWaveform({.samples = levels, .verticalSpan = unitSpan});
    kit::ScriptScope script(user);
    EXPECT_EQ(saveIsf(waveform, path), 1);
    EXPECT_EQ(fileBytes(path), kit::isfHeader(10, false, "1.0000E-6", "4.0000E-3", "0", "0.0E+0", '2') + "10" +
                                   kit::bytesOf(levels));
}

// Each failure: its message, result 0, no file left (a file that was there before a
// refusal stays as it was), nothing leaked or open, the waveform untouched.
TEST_F(IsfWriter, EveryFailureLeavesNoFileBehind) {
    const std::string tooLong = pathOf(std::string(200, 'p'));      // beyond the 160-byte copy
    const std::string beyondPlatform = pathOf(std::string(120, 'p'));  // fits the copy, not the platform
    const std::string missingFolder = pathOf("missing/wave.isf");
    const std::string diskFull = "Error writing to disk.  Check for disk full.";
    struct Case {
        const char* name;
        std::string path;
        double verticalSpan;
        std::function<void()> arrange;
        WORD message;
        std::string text;
        UINT style;
        // Set only where the save is refused before it creates the file; the test then puts "kept"
        // there and expects it unchanged. In the other cases no file may exist afterwards.
        bool fileBefore;
        double sampleInterval = 1e-6;
    };
    const std::string badInterval = "Invalid sample interval.  It must be more than 0 seconds.";
    // The overlong path appears in its message cut to 159 bytes, as the 160-byte copy also holds
    // the closing zero. A disk full after 10 bytes stops the header write; after 20000 the header
    // and the first chunk of 15000 still fit and the second chunk fails.
    const Case cases[] = {
        {"the file cannot be created", missingFolder, unitSpan, [] {}, 306,
         "Error creating file '" + missingFolder + "'.", MB_ICONSTOP, false},
        {"a path longer than its copy", tooLong, unitSpan, [] {}, 306,
         "Error creating file '" + tooLong.substr(0, 159) + "'.", MB_ICONSTOP, false},
        {"a path beyond the platform's limit", beyondPlatform, unitSpan, [] {}, 306,
         "Error creating file '" + beyondPlatform + "'.", MB_ICONSTOP, false},
        {"a span beyond the largest step", pathOf("kept.isf"), 1e6, [] {}, 312,
         "Vertical scale too large.  Largest is 5000 V/div.", MB_ICONSTOP, true},
        // A silent clock check that refuses leaves -1: without its sign, 1 s a point.
        {"a refused sample interval", pathOf("kept.isf"), unitSpan, [] {}, 313, badInterval, MB_ICONSTOP, true, -1.0},
        {"no sample interval", pathOf("zero.isf"), unitSpan, [] {}, 313, badInterval, MB_ICONSTOP, false, 0.0},
        {"a sample interval that is no number", pathOf("nan.isf"), unitSpan, [] {}, 313, badInterval, MB_ICONSTOP,
         false, std::numeric_limits<double>::quiet_NaN()},
        {"an infinite sample interval", pathOf("inf.isf"), unitSpan, [] {}, 313, badInterval, MB_ICONSTOP, false,
         std::numeric_limits<double>::infinity()},
        {"a short header write", pathOf("header.isf"), unitSpan, [] { win16::setDiskFullAfter(10); }, 311, diskFull,
         MB_ICONSTOP, false},
        {"a short curve write", pathOf("curve.isf"), unitSpan, [] { win16::setDiskFullAfter(20000); }, 311,
         diskFull, MB_ICONSTOP, false},
        {"no room for the curve block", pathOf("memory.isf"), unitSpan, [] { win16::failNthAllocation(1); }, 300,
         "Out of memory.", MB_OK, false},
    };
    for (const Case& c : cases) {
        // Long enough for several chunks, which the case that fails in the middle of the curve
        // needs.
        HGLOBAL waveform = hostWaveform(
            {.samples = ramp(40000, 3), .verticalSpan = c.verticalSpan, .sampleInterval = c.sampleInterval});
        if (c.fileBefore) writeFile(c.path, "kept");
        const std::vector<BYTE> recordBefore = kit::recordBytes(waveform);
        // The name's block is made before the fault is armed, so the failing first allocation
        // falls inside the save. It is also part of the handle snapshot: the save must leave it
        // allocated, and the test frees it at the end of the round.
        HGLOBAL name = textBlock(c.path);
        const std::vector<HGLOBAL> before = kit::liveHandles();
        win16::ScriptedUser caseUser;
        caseUser.expectMessageBox(c.message, c.text, c.style | MB_TASKMODAL, IDOK);
        {
            kit::ScriptScope script(caseUser);
            // The fault is armed last, just before the save, and cleared right after it, so that
            // it reaches neither the setup of this case nor the checks and the cases that follow.
            c.arrange();
            EXPECT_EQ(saveIsfNamed(waveform, name), 0) << c.name;
            win16::clearMemoryFaults();
            win16::clearFileFaults();
        }
        // Exactly one box: a failure may not be reported a second time by a later step.
        EXPECT_EQ(caseUser.seen().size(), 1u) << c.name;
        if (c.fileBefore) EXPECT_EQ(fileBytes(c.path), "kept") << c.name;
        else EXPECT_FALSE(fileExists(c.path)) << c.name;
        kit::expectHandleTableAsBefore(before);
        EXPECT_EQ(win16::openFileCount(), 0u) << c.name;
        EXPECT_EQ(win16::currentCursor(), cursor) << c.name;  // as before the test
        EXPECT_EQ(kit::recordBytes(waveform), recordBefore) << c.name;
        GlobalFree(name);
        freeWaveform(waveform);
    }
}

// The host's save: the driver writes beside the file, which is replaced only by a
// complete save; a full disk leaves the old file whole and nothing beside it.
TEST_F(IsfWriter, TheHostsSaveReplacesAFileOnlyWithACompleteOne) {
    const std::string diskFull = "Error writing to disk.  Check for disk full.";
    const std::vector<LONG> levels = ramp(40000, 3);
    struct Case {
        const char* name;
        std::size_t diskFullAfter;  // 0: room enough
        bool saved;
    };
    // The limits are those of the driver's own failure cases above: one inside the header, one
    // inside the second curve chunk. Each round writes "kept" anew, so the rounds do not depend on
    // one another.
    const Case cases[] = {{"a short header write", 10, false},
                          {"a short curve write", 20000, false},
                          {"room enough", 0, true}};
    for (const Case& c : cases) {
        const std::string path = pathOf("kept.isf");
        writeFile(path, "kept");
        HGLOBAL waveform = hostWaveform({.samples = levels, .verticalSpan = unitSpan});
        win16::ScriptedUser caseUser;
        if (!c.saved) caseUser.expectMessageBox(311, diskFull, MB_ICONSTOP | MB_TASKMODAL, IDOK);
        // A value no save would give, so the check for an empty string below proves that the call
        // clears it, both on success and when the driver has already shown its box.
        std::string error = "unset";
        bool saved;
        {
            kit::ScriptScope script(caseUser);
            // The fault is armed only after "kept" is written, so it counts the bytes of the save
            // alone.
            if (c.diskFullAfter) win16::setDiskFullAfter(c.diskFullAfter);
            saved = saveIsfAside(build, 0, waveform, path, error);
            win16::clearFileFaults();
        }
        EXPECT_EQ(saved, c.saved) << c.name;
        EXPECT_EQ(error, "") << c.name;  // the driver said why
        EXPECT_EQ(fileBytes(path), c.saved ? kit::isfHeader(40000, false, "1.0000E-6", "4.0000E-3", "0", "0.0E+0",
                                                            '5') + "40000" + kit::bytesOf(levels)
                                           : "kept")
            << c.name;
        // The whole folder is listed, not just the target looked up, so a temporary file is found
        // whatever its name.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"kept.isf"}) << c.name;
        EXPECT_EQ(win16::openFileCount(), 0u) << c.name;
        freeWaveform(waveform);
    }
}

// The driver takes a path of up to 127 bytes: a short name at that limit is saved
// too, as its temporary name is no longer than the file's.
TEST_F(IsfWriter, TheHostsSaveTakesAShortNameAtThePlatformsLimit) {
    // Fills the path up to the limit of 127 bytes: what the bench's folder, one slash and the 6
    // bytes of "/a.isf" leave. A folder of 20 bytes gives 100 d's. The bench's folder must be
    // shorter than 120 bytes, or the unsigned subtraction has nothing left to give.
    const std::string deep = pathOf(std::string(OFS_MAXPATHNAME - 1 - folder.size() - 1 - 6, 'd'));
    std::filesystem::create_directory(deep);
    const std::string path = deep + "/a.isf";
    // Stops the test if the sum above no longer meets the limit exactly, since a shorter path
    // would pass without testing it.
    ASSERT_EQ(path.size(), OFS_MAXPATHNAME - 1);
    HGLOBAL waveform = hostWaveform({.samples = ramp(10), .verticalSpan = unitSpan});
    std::string error;
    kit::ScriptScope script(user);
    EXPECT_TRUE(saveIsfAside(build, 0, waveform, path, error)) << error;
    // The 12 bytes after the header are the two digits "10" and the ten levels.
    EXPECT_EQ(fileBytes(path).size(), kit::isfHeader(10, false, "1.0000E-6", "4.0000E-3", "0", "0.0E+0", '2').size() + 12);
    freeWaveform(waveform);
}

// The driver is handed the temporary file, and names it in message 306; the person
// is shown the file they named, whole even where the driver cut a long path.
TEST_F(IsfWriter, TheDriversBoxesDuringTheHostsSaveNameTheFileTheUserNamed) {
    struct Case {
        const char* name;
        std::string folder;  // below the bench's folder
    };
    // Each folder name is short enough for the file system to create, so the refusal comes from
    // the driver's side and not from a missing folder. The last name is split into two literals
    // because a hex escape takes every hex digit after it, and the f of "folder" is one.
    const Case cases[] = {
        {"a path beyond the platform's 127 bytes", std::string(130, 'd')},
        {"a path beyond the driver's copy of 160 bytes", std::string(200, 'd')},
        {"a folder name the platform refuses", "bad\x01" "folder"},
    };
    for (const Case& c : cases) {
        std::filesystem::create_directory(pathOf(c.folder));
        const std::string path = pathOf(c.folder + "/named.isf");
        HGLOBAL waveform = hostWaveform({.samples = ramp(10), .verticalSpan = unitSpan});
        win16::ScriptedUser caseUser;
        // The path is expected whole even for the folder of 200 bytes, unlike the direct save
        // above, where the driver's own text ends at 159 bytes.
        caseUser.expectMessageBox(306, "Error creating file '" + path + "'.", MB_ICONSTOP | MB_TASKMODAL, IDOK);
        std::string error = "unset";
        {
            kit::ScriptScope script(caseUser);
            EXPECT_FALSE(saveIsfAside(build, 0, waveform, path, error)) << c.name;
        }
        EXPECT_EQ(error, "") << c.name;
        // The named file was never there, so an empty folder shows that neither it nor a temporary
        // file was left.
        EXPECT_TRUE(std::filesystem::is_empty(pathOf(c.folder))) << c.name;
        freeWaveform(waveform);
    }
}

// This refusal comes back through the error text, with no message box expected, whereas a failure
// that the driver reports leaves the text empty.
TEST_F(IsfWriter, TheHostsSaveRefusesWhatIsNotARegularFile) {
    HGLOBAL waveform = hostWaveform({.samples = ramp(10), .verticalSpan = unitSpan});
    std::filesystem::create_directory(pathOf("folder"));
    std::string error;
    kit::ScriptScope script(user);
    EXPECT_FALSE(saveIsfAside(build, 0, waveform, pathOf("folder"), error));
    EXPECT_EQ(error, "will not write " + pathOf("folder") + ": it is a folder, not a regular file");
    // The folder must survive the refusal, as a save that replaced its target by name could
    // otherwise have removed it.
    EXPECT_TRUE(std::filesystem::is_directory(pathOf("folder")));
    freeWaveform(waveform);
}

}  // namespace
