// A bench for the ISF exports: a build loaded as the host loads it, a services
// table whose waveform creation is recorded (and can be refused), a folder of its
// own for the files, and host waveforms laid out as the host lays them out.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/driver.h"
#include "host/isf_save.h"
#include "host/services.h"
#include "host/waveforms.h"
#include "kit/kit.h"
#include "records/records.h"
#include "records/services.h"

namespace kit {

// One call of createWaveformService as the driver made it.
struct CreateCall {
    std::string name;
    std::string fileStructPath;
    DWORD one;
    WORD zero, kind, eight;
};

// The create entry that the bench puts in the services table: it records the call
// and hands it on to the host's own entry, or refuses it.
struct CreateRecorder {
    static inline std::vector<CreateCall> calls;
    static inline bool refuse = false;
    static inline FARPROC hostEntry = 0;

    static HGLOBAL create(LPCSTR name, OFSTRUCT fileStruct, DWORD one, WORD zero, WORD kind, WORD eight) {
        calls.push_back({name, fileStruct.szPathName, one, zero, kind, eight});
        if (refuse) return 0;
        return win16::procFromInstance<services::CreateWaveformService>(hostEntry)(name, fileStruct, one, zero,
                                                                                  kind, eight);
    }
};

// What a host waveform holds: its samples (both traces of an envelope, upper first)
// and the scaling of its records.
struct HostWaveform {
    std::vector<LONG> samples;
    bool envelope = false;
    double verticalSpan = 1.0;
    double verticalOffset = 0.0;
    double sampleInterval = 1e-6;
    double levelFactor = 1.0;
    LONG upperLimit = 127;
    LONG lowerLimit = -128;
};

// The fields of an acquisition result record.
struct ResultFields {
    HGLOBAL newWaveform;
    double sampleInterval, levelRangeScale, fullScale, zeroLevelValue;
    WORD levelRange;
};

inline ResultFields resultFields(HGLOBAL result) {
    const void* fields = GlobalLock(result);
    ResultFields values{acquisitionResult::newWaveform.get(fields), acquisitionResult::sampleInterval.get(fields),
                        acquisitionResult::levelRangeScale.get(fields), acquisitionResult::fullScale.get(fields),
                        acquisitionResult::zeroLevelValue.get(fields), acquisitionResult::levelRange.get(fields)};
    GlobalUnlock(result);
    return values;
}

// Every sample of the waveform's block, as sampleCount says.
inline std::vector<LONG> samplesOf(HGLOBAL waveform) {
    const void* record = GlobalLock(waveform);
    HGLOBAL block = waveformRecord::sampleHandle.get(record);
    const LONG count = waveformRecord::sampleCount.get(record);
    GlobalUnlock(waveform);
    if (!block) return {};
    const auto* values = static_cast<const LONG*>(GlobalLock(block));
    std::vector<LONG> copy(values, values + count);
    GlobalUnlock(block);
    return copy;
}

// The bytes of a record, to show that a failed call left it as it was.
inline std::vector<BYTE> recordBytes(HGLOBAL handle) {
    const auto* bytes = static_cast<const BYTE*>(GlobalLock(handle));
    std::vector<BYTE> copy(bytes, bytes + GlobalSize(handle));
    GlobalUnlock(handle);
    return copy;
}

// The header that the writer puts before the curve block's length digits.
inline std::string isfHeader(LONG points, bool envelope, const std::string& xincr, const std::string& ymult,
                             const std::string& yoff, const std::string& yzero, char digitCount) {
    const std::string count = std::to_string(points);
    return ":WFMPRE:BYT_NR 1;BIT_NR 8;ENCDG BIN;BN_FMT RI;BYT_OR MSB;CH1:WFID \"CH1\";NR_PT " + count +
           ";PT_FMT " + (envelope ? "ENV" : "Y") + ";XUNIT \"s\";XINCR " + xincr + ";PT_OFF 0;YUNIT \"Volts\";YMULT " +
           ymult + ";YOFF " + yoff + ";YZERO " + yzero + ";:DATA:START 1;STOP " + count + ";:CURVE #" + digitCount;
}

inline std::string bytesOf(const std::vector<LONG>& levels) {
    std::string bytes;
    for (LONG level : levels) bytes += char(int8_t(level));
    return bytes;
}

class IsfBench : public ::testing::Test {
protected:
    explicit IsfBench(std::string model = "kvx910") : model_(std::move(model)) {}

    void SetUp() override {
        char pattern[] = "/tmp/isf-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        build = LoadLibrary((model_ + ".so").c_str());
        ASSERT_GE(build, 32);
        services = createServicesTable();
        void* table = GlobalLock(services);
        CreateRecorder::hostEntry = servicesTable::createWaveformService.get(table);
        servicesTable::createWaveformService.set(
            table, MakeProcInstance<services::CreateWaveformService>(CreateRecorder::create, 0));
        GlobalUnlock(services);
        CreateRecorder::calls.clear();
        CreateRecorder::refuse = false;
        cursor = win16::currentCursor();
    }
    void TearDown() override {
        win16::clearMemoryFaults();
        win16::clearFileFaults();
        freeAllWaveforms();
        clearCreatedWaveforms();
        void* table = GlobalLock(services);
        FreeProcInstance(servicesTable::createWaveformService.get(table));
        servicesTable::createWaveformService.set(table, CreateRecorder::hostEntry);
        GlobalUnlock(services);
        freeServicesTable(services);
        FreeLibrary(build);
        std::filesystem::remove_all(folder);
        EXPECT_EQ(win16::openFileCount(), 0u);
        EXPECT_EQ(win16::memoryReport().lockedCount(), 0u);
        EXPECT_EQ(win16::currentCursor(), cursor);
    }

    std::string pathOf(const std::string& name) const { return folder + "/" + name; }

    static void writeFile(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string fileBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

    // DOTHEREADASISF into `target`, or into a new waveform when it is 0.
    HGLOBAL readIsf(const std::string& path, HGLOBAL target = 0) {
        HGLOBAL name = textBlock(path);
        HGLOBAL result = readIsfNamed(name, target);
        GlobalFree(name);
        return result;
    }
    HGLOBAL readIsfNamed(HGLOBAL name, HGLOBAL target) {
        auto* read = driverExport(build, exports::doTheReadAsIsf);
        return read ? read(0, build, 0, 0, target, 0, name, services) : 0;
    }

    // DOTHESAVEASISF of the waveform with its own info record.
    INT16 saveIsf(HGLOBAL waveform, const std::string& path) {
        HGLOBAL name = textBlock(path);
        INT16 saved = saveIsfNamed(waveform, name);
        GlobalFree(name);
        return saved;
    }
    INT16 saveIsfNamed(HGLOBAL waveform, HGLOBAL name) {
        auto* save = driverExport(build, exports::doTheSaveAsIsf);
        return save ? save(0, build, 0, infoOf(waveform), waveform, name, 0) : 0;
    }

    static HGLOBAL infoOf(HGLOBAL waveform) {
        HGLOBAL info = waveformRecord::infoHandle.get(GlobalLock(waveform));
        GlobalUnlock(waveform);
        return info;
    }

    // A waveform in the host's list holding `wave`, its sample block sampleCount + 5
    // elements long as the driver's blocks are.
    static HGLOBAL hostWaveform(const HostWaveform& wave, const std::string& name = "wave") {
        HGLOBAL waveform = newWaveform(name);
        HGLOBAL block = GlobalAlloc(GHND, DWORD((wave.samples.size() + 5) * sizeof(LONG)));
        std::copy(wave.samples.begin(), wave.samples.end(), static_cast<LONG*>(GlobalLock(block)));
        GlobalUnlock(block);
        void* record = GlobalLock(waveform);
        waveformRecord::sampleHandle.set(record, block);
        waveformRecord::sampleCount.set(record, LONG(wave.samples.size()));
        waveformRecord::envelope.set(record, wave.envelope ? 1 : 0);
        waveformRecord::levelFactor.set(record, wave.levelFactor);
        waveformRecord::upperLimit.set(record, wave.upperLimit);
        waveformRecord::lowerLimit.set(record, wave.lowerLimit);
        GlobalUnlock(waveform);
        void* info = GlobalLock(infoOf(waveform));
        waveformInfo::verticalSpan.set(info, wave.verticalSpan);
        waveformInfo::verticalOffset.set(info, wave.verticalOffset);
        waveformInfo::sampleInterval.set(info, wave.sampleInterval);
        GlobalUnlock(infoOf(waveform));
        return waveform;
    }

    // What the host makes of an imported waveform: 8-bit levels in -128..127 and an
    // info record that gives them back their volts and seconds.
    static void adoptImport(HGLOBAL waveform, HGLOBAL result) {
        const ResultFields fields = resultFields(result);
        void* record = GlobalLock(waveform);
        waveformRecord::levelFactor.set(record, 1.0);
        waveformRecord::upperLimit.set(record, 127);
        waveformRecord::lowerLimit.set(record, -128);
        GlobalUnlock(waveform);
        void* info = GlobalLock(infoOf(waveform));
        waveformInfo::verticalSpan.set(info, fields.fullScale);
        waveformInfo::verticalOffset.set(info, fields.zeroLevelValue);
        waveformInfo::sampleInterval.set(info, fields.sampleInterval);
        GlobalUnlock(infoOf(waveform));
    }

    std::string model_;
    std::string folder;
    HINSTANCE build = 0;
    HGLOBAL services = 0;
    HCURSOR cursor = 0;
    win16::ScriptedUser user;
};

}  // namespace kit
