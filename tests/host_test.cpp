// The host library: number text, the waveform list, the services table as the
// driver reaches it, and the instrument record.
#include <cstring>

#include "host/instrument.h"
#include "host/numbers.h"
#include "host/resource.h"
#include "host/services.h"
#include "host/waveform_view.h"
#include "host/waveforms.h"
#include "kit/kit.h"
#include "records/records.h"
#include "records/services.h"

namespace {

// Format 2.0 gives six significant digits and 4.0 gives ten, so 1/3 reads 0.333333 or
// 0.3333333333. Trailing zeros are dropped, and small values switch to an exponent of at least two
// digits.
TEST(HostNumbers, FormatsWhatAnEngineerExpectsToRead) {
    struct Case {
        double value;
        double format;
        const char* text;
    };
    const Case cases[] = {
        {1.5e-9, 2.0, "1.5e-09"}, {0.001, 2.0, "0.001"},       {25400, 2.0, "25400"},
        {0.0, 2.0, "0"},          {1.0 / 3, 2.0, "0.333333"},   {1.0 / 3, 4.0, "0.3333333333"},
        {1e-7, 4.0, "1e-07"},     {-2e-9, 2.0, "-2e-09"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatNumber(c.value, c.format), c.text) << c.value;
}

// One prefix letter may follow the number, and its case matters: "-3m" is -0.003 while "2M" is two
// million. Blanks around the number are accepted, blanks inside it are not. A second prefix
// letter, "nan" and a value too large for a double are refused like plain words.
TEST(HostNumbers, ParsesNumbersWithAnOptionalPrefixAndLeavesZeroOtherwise) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"1.5e-9", true, 1.5e-9}, {"1.5n", true, 1.5e-9}, {" 2 ", true, 2.0},     {"10k", true, 1e4},
        {"4.7u", true, 4.7e-6},   {"-3m", true, -3e-3},   {"2M", true, 2e6},      {"0", true, 0.0},
        {"", false, 0.0},         {"abc", false, 0.0},    {"1.5x", false, 0.0},   {"1.5nn", false, 0.0},
        {"1e999", false, 0.0},    {"nan", false, 0.0},    {"1 2", false, 0.0},
    };
    for (const Case& c : cases) {
        // The 123.0 matches no expected value, so a failed parse that left the output alone would
        // be caught: failure must write 0.
        double value = 123.0;
        EXPECT_EQ(parseNumber(c.text, value), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
}

// A missing secondary address becomes -1, because 0 is an address of its own, as "GPIB3::12::0"
// shows. The board number defaults to 0, letter case is ignored and the INSTR ending may be left
// out.
TEST(HostResources, ReadBoardAndAddressesFromAResourceString) {
    struct Case {
        const char* text;
        int board, primary, secondary;
    };
    const Case cases[] = {
        {"GPIB0::5::INSTR", 0, 5, -1}, {"GPIB0::5::3::INSTR", 0, 5, 3}, {"gpib2::30::instr", 2, 30, -1},
        {"GPIB::7::INSTR", 0, 7, -1},  {"GPIB1::0", 1, 0, -1},         {"GPIB3::12::0", 3, 12, 0},
    };
    for (const Case& c : cases) {
        InstrumentResource resource;
        EXPECT_EQ(parseResource(c.text, resource), "") << c.text;
        EXPECT_EQ(resource.board, c.board) << c.text;
        EXPECT_EQ(resource.primary, c.primary) << c.text;
        EXPECT_EQ(resource.secondary, c.secondary) << c.text;
    }
    // Going back to text, the board number and the INSTR ending are written out, and a secondary
    // of -1 is left out altogether.
    EXPECT_EQ(resourceText({0, 5, -1}), "GPIB0::5::INSTR");
    EXPECT_EQ(resourceText({1, 5, 3}), "GPIB1::5::3::INSTR");
}

// Each expected text is just a part of the message, enough to tell which check refused the
// resource. The parser reports through its returned string, which is empty on success.
TEST(HostResources, SayWhatIsWrongWithAResourceAndKeepTheOldOne) {
    struct Case {
        const char* text;
        const char* said;
    };
    const Case cases[] = {
        {"TCPIP0::192.168.1.4::INSTR", "speaks GPIB[board]::primary[::secondary][::INSTR] only"},
        {"USB0::0x1234::0x5678::SN::INSTR", "speaks GPIB"},
        {"ASRL1::INSTR", "speaks GPIB"},
        {"GPIB-VXI0::5::INSTR", "speaks GPIB"},
        {"", "speaks GPIB"},
        {"GPIB0::INTFC", "names the board's interface"},
        {"GPIB4::5::INSTR", "the board is GPIB0 to GPIB3"},
        {"GPIBx::5::INSTR", "speaks GPIB"},
        {"GPIB0::31::INSTR", "the primary address is 0 to 30"},
        {"GPIB0::-1::INSTR", "the primary address is 0 to 30"},
        {"GPIB0::::INSTR", "the primary address is 0 to 30"},
        {"GPIB0::5::31::INSTR", "the secondary address is 0 to 30"},
        {"GPIB0::5::3::4::INSTR", "does not read as GPIB"},
        {"GPIB0", "does not read as GPIB"},
        {"GPIB0::INSTR", "does not read as GPIB"},
    };
    for (const Case& c : cases) {
        // The starting values are valid and differ from what the bad texts hold.
        // "GPIB0::5::31::INSTR" fails only at its last address, so a parser that stored fields as
        // it went would leave board 0 and primary 5 here instead of 2 and 9.
        InstrumentResource resource{2, 9, 4};
        std::string error = parseResource(c.text, resource);
        EXPECT_NE(error.find(c.said), std::string::npos) << c.text << ": " << error;
        // The message must quote the whole input, even an empty one, which shows as a pair of
        // quotes.
        EXPECT_NE(error.find(std::string("\"") + c.text + "\""), std::string::npos) << c.text << ": " << error;
        EXPECT_EQ(resource.board, 2) << c.text;
        EXPECT_EQ(resource.primary, 9) << c.text;
        EXPECT_EQ(resource.secondary, 4) << c.text;
    }
}

class HostLibrary : public ::testing::Test {
protected:
    // The memory check comes last, after the lists have been emptied, so a handle still live at
    // that point is a leak. Whatever else a test allocates, such as a services table or an
    // instrument record, it must free itself.
    void TearDown() override {
        freeAllWaveforms();
        clearCreatedWaveforms();
        clearHelpRequests();
        EXPECT_TRUE(win16::memoryReport().live.empty());
    }
};

// The list keeps the order of creation. Removing the middle waveform must join its neighbours, and
// removing the head must make the next one first. The third is left for TearDown to free.
TEST_F(HostLibrary, WaveformsAreLinkedInOrderAndFreedWithWhatTheyHold) {
    HGLOBAL first = newWaveform("first");
    HGLOBAL second = newWaveform("a name longer than fourteen");
    HGLOBAL third = newWaveform("third");
    EXPECT_EQ(firstWaveform(), first);
    EXPECT_EQ(waveformList(), (std::vector<HGLOBAL>{first, second, third}));
    // Fourteen characters are kept, the trailing blank among them, and the rest of the name is
    // cut.
    EXPECT_EQ(waveformName(second), "a name longer ");  // the field ends before offset 25

    void* record = GlobalLock(second);
    // The record now owns this block. Nothing else here keeps its handle, so if freeWaveform did
    // not free it too, TearDown would find it live.
    waveformRecord::sampleHandle.set(record, GlobalAlloc(GHND, 400));
    GlobalUnlock(second);
    freeWaveform(second);
    EXPECT_EQ(waveformList(), (std::vector<HGLOBAL>{first, third}));
    freeWaveform(first);
    EXPECT_EQ(firstWaveform(), third);
}

TEST_F(HostLibrary, ServicesTableEntriesBehaveAsTheDriverExpects) {
    HGLOBAL table = createServicesTable();
    ASSERT_NE(table, 0);
    ASSERT_EQ(GlobalSize(table), servicesTable::size);
    const void* entries = GlobalLock(table);
    // The entries are turned into callable pointers while the table is locked. The locals hold
    // copies, so they can still be called after the unlock.
    auto* help = win16::procFromInstance<services::HelpService>(servicesTable::helpService.get(entries));
    auto* format = win16::procFromInstance<services::FormatNumberService>(servicesTable::formatNumberService.get(entries));
    auto* parse = win16::procFromInstance<services::ParseNumberService>(servicesTable::parseNumberService.get(entries));
    auto* create =
        win16::procFromInstance<services::CreateWaveformService>(servicesTable::createWaveformService.get(entries));
    // This entry must be filled in, but the test does not call it.
    EXPECT_NE(servicesTable::entry3.get(entries), 0u);
    GlobalUnlock(table);
    ASSERT_TRUE(help && format && parse && create);

    help(0, 0, "910acq", 1);
    EXPECT_EQ(helpRequests(), std::vector<std::string>{"910acq"});

    double value = 2e-9;
    char text[100];
    format(&value, 2.0, text);
    EXPECT_STREQ(text, "2e-09");
    // The service returns 0 for success, the reverse of parseNumber's true. A failed parse still
    // writes 0 to the value.
    EXPECT_EQ(parse("1.5n", &value), 0);
    EXPECT_DOUBLE_EQ(value, 1.5e-9);
    EXPECT_NE(parse("volts", &value), 0);
    EXPECT_EQ(value, 0.0);

    // The path given in the file structure must turn up in the new record, which is read back
    // below.
    OFSTRUCT file{};
    std::strcpy(file.szPathName, "/tmp/ch1.isf");
    HGLOBAL waveform = create("CH1", file, 1, 0, services::kindAcquired, 8);
    ASSERT_NE(waveform, 0);
    EXPECT_EQ(createdWaveforms(), std::vector<HGLOBAL>{waveform});
    EXPECT_EQ(waveformName(waveform), "CH1");
    const void* record = GlobalLock(waveform);
    OFSTRUCT stored;
    // Copied out rather than read through a cast pointer, since a field inside a packed record
    // need not be aligned for its type.
    std::memcpy(&stored, waveformRecord::fileStruct.at(record), sizeof stored);
    EXPECT_STREQ(stored.szPathName, "/tmp/ch1.isf");
    EXPECT_NE(waveformRecord::infoHandle.get(record), 0);
    GlobalUnlock(waveform);

    // None of the calls above may have reached an entry that counts as forbidden.
    EXPECT_EQ(forbiddenEntryCalls(), 0);
    freeServicesTable(table);
}

TEST_F(HostLibrary, InstrumentRecordNamesTheBoardByItsCode) {
    // The arguments are board, primary and secondary address. Board 1 is stored as code -2, not as
    // 1, and the settings handle stays 0 until a settings block exists.
    HGLOBAL record = createInstrumentRecord(1, 9, 2);
    const void* fields = GlobalLock(record);
    EXPECT_EQ(instrumentRecord::busType.get(fields), 1);
    EXPECT_EQ(instrumentRecord::boardCode.get(fields), -2);
    EXPECT_EQ(instrumentRecord::primaryAddress.get(fields), 9);
    EXPECT_EQ(instrumentRecord::secondaryAddress.get(fields), 2);
    EXPECT_EQ(instrumentRecord::settingsHandle.get(fields), 0);
    GlobalUnlock(record);
    freeInstrumentRecord(record);
}

TEST(RecordLayout, UnalignedFieldsAreStoredLittleEndianInPlace) {
    // The extra byte at the end is a guard: it must still be 0 after the writes, which shows that
    // none of them ran past the block.
    BYTE block[settingsBlock::size + 1] = {};
    settingsBlock::startAt.set(block, 1.0);  // 0x3FF0000000000000 at offset 5
    const BYTE expected[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(std::memcmp(block + 5, expected, 8), 0);
    // This field sits at offsets 13 and 14, right behind the eight bytes of startAt at 5 to 12.
    // Reading startAt again afterwards shows that the neighbours do not overwrite each other.
    settingsBlock::betweenMarkers.set(block, 0x0102);
    EXPECT_EQ(block[13], 0x02);
    EXPECT_EQ(block[14], 0x01);
    EXPECT_EQ(settingsBlock::startAt.get(block), 1.0);
    EXPECT_EQ(block[settingsBlock::size], 0);
}

}  // namespace

namespace {

// The value is rounded to three significant digits before the prefix is settled. So 999.7 becomes
// 1000 and reads "1 kHz", while 999.4 stays "999 Hz", and a value just under a millionth reads "1
// uV" rather than "1000 nV". Zero takes no prefix.
TEST(HostWaveformView, EngineeringTextPicksThePrefix) {
    struct Case {
        double value;
        const char* unit;
        const char* text;
    };
    const Case cases[] = {{1e-5, "s", "10 us"}, {0.02, "V", "20 mV"}, {-0.3, "V", "-300 mV"},
                          {0.0, "V", "0 V"},    {2.5, "s", "2.5 s"},  {12500, "Hz", "12.5 kHz"},
                          {9.99999999999335e-07, "V", "1 uV"}, {-0.99996, "V", "-1 V"}, {999.7, "Hz", "1 kHz"},
                          {999.4, "Hz", "999 Hz"}};
    for (const Case& c : cases) EXPECT_EQ(engineering(c.value, c.unit), c.text) << c.value;
}

TEST(HostWaveformView, TableAndPlotShowVoltsAgainstSeconds) {
    WaveformView plain;
    // A level becomes volts as zeroLevelValue + level * voltsPerLevel: 10 gives 0.5 + 10 * 0.01 =
    // 0.6, and -10 gives 0.4. The time is the point's index times the sample interval.
    plain.upper = {0, 10, -10};
    plain.sampleInterval = 1e-6;
    plain.voltsPerLevel = 0.01;
    plain.zeroLevelValue = 0.5;
    EXPECT_EQ(csvText(plain), "time_s,value_V\n0,0.5\n1e-06,0.6\n2e-06,0.4\n");
    std::string svg = svgPlot(plain, {"CH1", "kvx910", "CH1"});
    EXPECT_NE(svg.find("<polyline"), std::string::npos);
    EXPECT_NE(svg.find(">CH1</text>"), std::string::npos);
    // Three points 1 us apart span 2 us, and a tenth of that is 200 ns per division. At 0.01 V per
    // level, 250 mV per division is 25 levels.
    EXPECT_NE(svg.find(">kvx910, source CH1, 1 us per point (200 ns/div), 250 mV/div</text>"), std::string::npos);

    WaveformView envelope = plain;
    // Filling the lower trace is what makes the view an envelope: the table gains a column and the
    // plot draws a filled band instead of a line. Level -5 gives 0.45 V and -20 gives 0.3 V.
    envelope.lower = {-5, 0, -20};
    EXPECT_EQ(csvText(envelope), "time_s,upper_V,lower_V\n0,0.5,0.45\n1e-06,0.6,0.5\n2e-06,0.4,0.3\n");
    EXPECT_NE(svgPlot(envelope, {"REF1", "kvx910", "REF1"}).find("<polygon"), std::string::npos);
}

}  // namespace
