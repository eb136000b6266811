// Files through both exports: what the reader takes from a file, the writer gives
// back, and what the writer writes, the reader reads with its scaling and levels.
#include <algorithm>

#include "kit/isf_kit.h"

namespace {

class IsfRoundTrip : public kit::IsfBench {
protected:
    // Reads the file into a new waveform that the host then adopts; 0 on failure.
    HGLOBAL imported(const std::string& path, HGLOBAL& result) {
        result = readIsf(path);
        if (!result) return 0;
        HGLOBAL waveform = kit::resultFields(result).newWaveform;
        adoptImport(waveform, result);
        return waveform;
    }
};

std::vector<LONG> levelsOf(int points, int step) {
    std::vector<LONG> levels;
    for (int i = 0; i < points; ++i) levels.push_back((i * step) % 256 - 128);
    return levels;
}

// Plain and envelope files as the writer writes them (an envelope's curve holds
// (lower, upper) pairs): read and written again, each gives the same file.
TEST_F(IsfRoundTrip, AFileReadAndWrittenAgainIsTheSameFile) {
    const std::vector<LONG> plain = levelsOf(500, 7);
    std::vector<LONG> pairs;
    for (int k = 0; k < 250; ++k) {
        pairs.push_back(LONG(k % 100) - 90);
        pairs.push_back(LONG(k % 100) + 10);
    }
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"plain", kit::isfHeader(500, false, "1.0000E-6", "4.0000E-3", "12", "0.0E+0", '3') + "500" +
                      kit::bytesOf(plain)},
        {"envelope", kit::isfHeader(500, true, "2.0000E-8", "2.0000E-4", "-40", "0.0E+0", '3') + "500" +
                         kit::bytesOf(pairs)},
        {"offset in YZERO", kit::isfHeader(500, false, "4.0000E-3", "4.0000E-2", "0", "-6.0000E0", '3') + "500" +
                                kit::bytesOf(plain)},
    };
    for (const Case& c : cases) {
        writeFile(pathOf("first.isf"), c.file);
        kit::ScriptScope script(user);
        HGLOBAL result = 0;
        HGLOBAL waveform = imported(pathOf("first.isf"), result);
        ASSERT_NE(waveform, 0) << c.name;
        EXPECT_EQ(saveIsf(waveform, pathOf("second.isf")), 1) << c.name;
        EXPECT_EQ(fileBytes(pathOf("second.isf")), c.file) << c.name;
        GlobalFree(result);
    }
}

// Host waveforms written and read back: the same scaling, and the levels as the
// curve holds them; an envelope's adjacent points share their pair, and with an odd
// point count (a byte fewer in the file) the last point repeats the last pair in both
// traces, and the level range is that of the levels held.
TEST_F(IsfRoundTrip, AWrittenWaveformReadsBackWithItsScalingAndLevels) {
    struct Case {
        const char* name;
        int points;
        bool envelope;
        double verticalOffset;
        LONG upperLimit;
    };
    const Case cases[] = {
        {"plain", 300, false, 0.048, 127},
        {"plain, offset in YZERO", 300, false, -0.25, 60},
        {"envelope", 300, true, -0.02, 127},
        {"envelope of an odd point count", 301, true, 0.0, 127},
    };
    for (const Case& c : cases) {
        // Adjacent points alike, as an envelope read from a file or the scope holds them.
        std::vector<LONG> upper, lower;
        for (int i = 0; i < c.points; ++i) {
            upper.push_back(LONG((i / 2) % 100));
            lower.push_back(LONG((i / 2) % 100) - 100);
        }
        std::vector<LONG> samples = upper;
        if (c.envelope) samples.insert(samples.end(), lower.begin(), lower.end());
        HGLOBAL waveform = hostWaveform({.samples = samples,
                                         .envelope = c.envelope,
                                         .verticalSpan = 1.016,
                                         .verticalOffset = c.verticalOffset,
                                         .sampleInterval = 5e-7,
                                         .upperLimit = c.upperLimit});
        kit::ScriptScope script(user);
        ASSERT_EQ(saveIsf(waveform, pathOf("wave.isf")), 1) << c.name;
        HGLOBAL result = readIsf(pathOf("wave.isf"));
        ASSERT_NE(result, 0) << c.name;

        const kit::ResultFields fields = kit::resultFields(result);
        EXPECT_DOUBLE_EQ(fields.sampleInterval, 5e-7) << c.name;
        EXPECT_DOUBLE_EQ(fields.fullScale, 254 * 0.004) << c.name;
        // The value of level 0 is the waveform's offset, in YOFF or in YZERO.
        EXPECT_NEAR(fields.zeroLevelValue, c.verticalOffset, 1e-12) << c.name;
        std::vector<LONG> expected = samples;
        if (c.points % 2 != 0) {
            expected[c.points - 1] = upper[c.points - 2];
            expected.back() = lower[c.points - 2];
        }
        EXPECT_EQ(kit::samplesOf(fields.newWaveform), expected) << c.name;
        const auto [lowest, highest] = std::minmax_element(expected.begin(), expected.end());
        EXPECT_EQ(fields.levelRange, *highest - *lowest) << c.name;
        GlobalFree(result);
        freeWaveform(waveform);
    }
}

}  // namespace
