// Waveforms out and back in: ISF read by the host's reader, written as CSV, MATLAB
// and HDF5 files and read back with identical volts and times; the MATLAB file read
// by scipy.io and the HDF5 file by h5py as their users would; and the tables and
// files these readers refuse.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "host/files/csv_file.h"
#include "host/files/hdf5_file.h"
#include "host/files/isf_file.h"
#include "host/files/mat_file.h"
#include "kit/folder_kit.h"

namespace {

using wavefile::Series;

// 2-byte points of a foreign writer, with a fractional YOFF and a time origin.
std::string foreignIsf(bool envelope) {
    // The short field names (BYT_N, XIN, YMU) are used throughout, and the quoted WFI text holds a
    // comma and a semicolon that must not end the field. #3600 announces a length of 3 digits, 600
    // bytes, which is 300 points of 2 bytes; the count in NR_P has to agree with it.
    std::string file = std::string(":WFMP:BYT_N 2;BIT_N 16;ENC BIN;BN_F RP;BYT_O LSB;WFI \"Ch2, AC; 5 mV/div\";NR_P 300;") +
                       "PT_F " + (envelope ? "ENV" : "Y") +
                       ";XUN \"s\";XIN 4.0E-9;XZE -6.0E-7;PT_O 10;YUN \"V\";YMU 3.0517578125E-6;YOF 32767.5;"
                       "YZE 1.0E-1;VSCALE 5.0E-3;DOMAIN TIME;:CURV #3600";
    // The highest level is 299 * 211 + 1000 = 64089, so no value wraps in 16 bits. The low byte
    // goes first, as BYT_O LSB states.
    for (int i = 0; i < 300; ++i) {
        const uint16_t level = uint16_t(i * 211 + 1000);
        file += char(level & 0xFF);
        file += char(level >> 8);
    }
    return file + "\n";
}

Series seriesOfFile(bool envelope) {
    wavefile::IsfWaveform read;
    // The readers and writers of wavefile report through their returned text: empty means success,
    // anything else is the error.
    EXPECT_EQ(wavefile::readIsfBytes(foreignIsf(envelope), read), "");
    return wavefile::seriesOf(read);
}

class WaveformFormats : public kit::FolderTest {};

// Compares doubles exactly, without a tolerance, so a format passes only if it brings back the
// very same values. Of the axis only xincr is compared, because a CSV table carries times and
// volts but no point offset; the tests check further fields where a format keeps them.
void expectSameWaveform(const Series& back, const Series& written) {
    EXPECT_EQ(back.times, written.times);
    EXPECT_EQ(back.volts, written.volts);
    EXPECT_EQ(back.lower, written.lower);
    EXPECT_EQ(back.timeUnit, written.timeUnit);
    EXPECT_EQ(back.valueUnit, written.valueUnit);
    EXPECT_EQ(back.axis.xincr, written.axis.xincr);
}

TEST_F(WaveformFormats, IsfThroughCsvMatAndHdf5ComesBackWithTheSameVoltsAndTimes) {
    for (bool envelope : {false, true}) {
        SCOPED_TRACE(envelope ? "envelope" : "plain");
        const Series written = seriesOfFile(envelope);
        ASSERT_EQ(written.points(), 300u);
        // One series receives all three files in turn, so the comparisons also show that a reader
        // replaces the points of the file before instead of adding to them.
        Series back;
        ASSERT_EQ(wavefile::readCsv(wavefile::csvText(written), back), "");
        expectSameWaveform(back, written);

        ASSERT_EQ(wavefile::writeMat(file("w.mat"), written), "");
        ASSERT_EQ(wavefile::readMat(file("w.mat"), back), "");
        expectSameWaveform(back, written);
        EXPECT_EQ(back.axis.ptOff, 10);
        ASSERT_NE(wavefile::fieldOf(back, "WFID"), nullptr);
        EXPECT_EQ(*wavefile::fieldOf(back, "WFID"), "Ch2, AC; 5 mV/div");

        ASSERT_EQ(wavefile::writeHdf5(file("w.h5"), written), "");
        ASSERT_EQ(wavefile::readHdf5(file("w.h5"), back), "");
        expectSameWaveform(back, written);
        ASSERT_NE(wavefile::fieldOf(back, "VSCALE"), nullptr);
        // The ISF text spelled this field 5.0E-3. After HDF5 the number is the same but its
        // spelling is not, so the expected text is 0.005.
        EXPECT_EQ(*wavefile::fieldOf(back, "VSCALE"), "0.005");
    }
}

TEST_F(WaveformFormats, TheCsvKeepsItsHeaderLineAndShortestNumbers) {
    Series series;
    series.volts = {0.5, 0.6, 0.4};
    series.times = {0, 1e-6, 2e-6};
    EXPECT_EQ(wavefile::csvText(series), "time_s,value_V\n0,0.5\n1e-06,0.6\n2e-06,0.4\n");
    // Filling lower is enough to turn the table into an envelope: a third column appears and
    // value_V becomes upper_V.
    series.lower = {0.45, 0.5, 0.3};
    EXPECT_EQ(wavefile::csvText(series), "time_s,upper_V,lower_V\n0,0.5,0.45\n1e-06,0.6,0.5\n2e-06,0.4,0.3\n");
}

TEST_F(WaveformFormats, ScipyAndH5pyReadTheFilesAsTheirUsersWould) {
    const Series written = seriesOfFile(false);
    ASSERT_EQ(wavefile::writeMat(file("w.mat"), written), "");
    ASSERT_EQ(wavefile::writeHdf5(file("w.h5"), written), "");
    // KVX_SOURCE_DIR has to be a string literal, since it is joined to its neighbours at compile
    // time. The single quotes keep a path with spaces as one argument.
    const std::string command = "/usr/bin/python3 " KVX_SOURCE_DIR "/tests/clients/read_mat_hdf5.py '" + file("w.mat") +
                                "' '" + file("w.h5") + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[65536];
    // The pipe hands over its data in pieces, so the loop reads until fread returns 0. Closing
    // earlier could cut off the script while it is still writing its JSON.
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
    // pclose waits for the script and returns its exit status. Anything but 0, such as a failed
    // Python import, stops the test before the output is parsed, and the output is shown.
    ASSERT_EQ(pclose(pipe), 0) << output;
    const nlohmann::json found = nlohmann::json::parse(output);
    EXPECT_EQ(found["mat"]["time"].get<std::vector<double>>(), written.times);
    EXPECT_EQ(found["mat"]["volts"].get<std::vector<double>>(), written.volts);
    EXPECT_EQ(found["mat"]["header"]["WFID"], "Ch2, AC; 5 mV/div");
    EXPECT_EQ(found["mat"]["header"]["XINCR"], 4.0E-9);
    // The ISF file said NR_P and XIN; the fields are found here under their long names, and as
    // numbers rather than texts.
    EXPECT_EQ(found["mat"]["header"]["NR_PT"], 300);
    EXPECT_EQ(found["hdf5"]["volts"].get<std::vector<double>>(), written.volts);
    EXPECT_EQ(found["hdf5"]["attributes"]["XZERO"], -6.0E-7);
    EXPECT_EQ(found["hdf5"]["attributes"]["YUNIT"], "V");
    EXPECT_EQ(found["hdf5"]["attributes"]["WFID"], "Ch2, AC; 5 mV/div");
}

TEST_F(WaveformFormats, TablesThatAreNoWaveformAreRefusedByLine) {
    const struct {
        const char* what;
        const char* text;
        const char* message;
    } cases[] = {
        {"a word for a number", "time_s,value_V\n0,1\n1,x\n", "line 3: \"x\" in column 2 is not a finite number"},
        {"a missing column", "time_s,value_V\n0,1\n1\n", "line 3: 1 columns where the table has 2"},
        {"four columns", "0,1,2,3\n", "line 1: a waveform table has 2 or 3 columns"},
        {"nan", "0,nan\n1,2\n", "line 1: \"nan\" in column 2 is not a finite number"},
        {"one point", "time_s,value_V\n0,1\n", "a waveform table needs at least two points"},
        {"falling times", "0,1\n-1,2\n", "the times do not rise"},
        {"uneven times", "0,1\n1,1\n2.5,1\n3,1\n", "the time of point 2 (2.5) is not evenly spaced"},
        {"a long line", "0,1\n1,1" "                                                                              "
                        "                                                                              "
                        "                                                                              "
                        "                                                                              "
                        "                                                                              "
                        "                                                                              "
                        "                                                                              "
                        "                                                                              "
                        "                                                                              "
                        "                                                                              "
                        "                                                                              "
                        "                                                                              "
                        "                                                                              "
                        "                                                                              \n",
         "line 2: longer than any line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Series series;
        const std::string error = wavefile::readCsv(c.text, series);
        // Only the start of the error has to match. An accepted table returns an empty text, which
        // equals none of the messages and so fails as well.
        EXPECT_EQ(error.substr(0, std::string(c.message).size()), c.message) << error;
    }
    Series crlf;
    // The units come from the column names after the underscore and the numbers are not converted:
    // xincr is 0.5 in ms, not 0.0005 s. Two points are the fewest a table may have.
    ASSERT_EQ(wavefile::readCsv("time_ms,value_mA\r\n0,1\r\n0.5,2\r\n", crlf), "");
    EXPECT_EQ(crlf.timeUnit, "ms");
    EXPECT_EQ(crlf.valueUnit, "mA");
    EXPECT_EQ(crlf.axis.xincr, 0.5);
}

TEST_F(WaveformFormats, FilesOfAnotherKindAreRefused) {
    {
        std::FILE* out = std::fopen(file("text.mat").c_str(), "w");
        std::fputs("not a file of numbers\n", out);
        // Closing flushes the text to disk before the readers open the file.
        std::fclose(out);
    }
    Series series;
    EXPECT_EQ(wavefile::readMat(file("text.mat"), series), "not a MATLAB file");
    EXPECT_EQ(wavefile::readHdf5(file("text.mat"), series), "not an HDF5 file");
    EXPECT_EQ(wavefile::readMat(file("absent.mat"), series), "no such file");
    EXPECT_EQ(wavefile::readHdf5(folder.string(), series), "not a regular file");
    // An HDF5 file of a waveform read as MATLAB, and the other way round.
    const Series written = seriesOfFile(false);
    ASSERT_EQ(wavefile::writeHdf5(file("w.h5"), written), "");
    ASSERT_EQ(wavefile::writeMat(file("w.mat"), written), "");
    // Any error will do here, as the wording is left open; the other refusals are compared word
    // for word.
    EXPECT_NE(wavefile::readMat(file("w.h5"), series), "");
    EXPECT_EQ(wavefile::readHdf5(file("w.mat"), series), "not an HDF5 file");
}

TEST_F(WaveformFormats, AFailedWriteLeavesTheFileThatWasThere) {
    {
        std::FILE* out = std::fopen(file("kept.mat").c_str(), "w");
        std::fputs("precious", out);
        std::fclose(out);
    }
    const Series written = seriesOfFile(false);
    EXPECT_NE(wavefile::writeMat(file("no-folder/w.mat"), written), "");
    EXPECT_EQ(kit::fileText(file("kept.mat")), "precious");
    // A write that succeeds does replace the old text, and readMat must then accept the result as
    // a whole file.
    ASSERT_EQ(wavefile::writeMat(file("kept.mat"), written), "");
    Series back;
    EXPECT_EQ(wavefile::readMat(file("kept.mat"), back), "");
    // The folder may hold kept.mat and nothing else, so neither the failed write nor the
    // successful one may leave a temporary file behind. A default-made directory_iterator is the
    // end of the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

}  // namespace
