// Every export that allocates, in every build, with its first, second, third ...
// allocation failing in turn until the call makes fewer allocations than the one
// set to fail: each failure leaves nothing allocated or locked, no misuse, and the
// host's waveforms, samples and info as they were.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "host/isf_save.h"
#include "kit/send_kit.h"
#include "win16/misuse.h"

namespace {

namespace fs = std::filesystem;

// The id of the control whose text, without its mnemonic '&', is `text`.
INT16 controlNamed(const win16::DialogSession& dialog, const std::string& text) {
    for (const auto& item : dialog.dialogTemplate().items) {
        std::string plain;
        for (char c : item.text)
            if (c != '&') plain += c;
        if (plain == text) return INT16(item.id);
    }
    return 0;
}

// Answers the Acquire and Send dialogs as told and every box with its cancel
// answer (OK for "Out of memory."), so that a failure ends the call.
class SweepUser : public win16::Ui {
public:
    bool createNew = true;

    void runDialog(win16::DialogSession& dialog) override {
        if (dialog.templateId() == 500) {
            dialog.click(controlNamed(dialog, "CH1"));
            dialog.click(controlNamed(dialog, createNew ? "Create New Waveform" : "Replace Current Waveform"));
            for (const auto& item : dialog.dialogTemplate().items)
                if (item.className == "EDIT" && createNew) dialog.type(INT16(item.id), "swept");
        } else if (dialog.templateId() == 600) {
            dialog.click(controlNamed(dialog, "REF1"));
        }
        dialog.pressEnter();
    }
    INT16 messageBox(const win16::MessageBoxRequest& request) override { return win16::cancelAnswer(request.style); }
};

// What the host holds, byte for byte: every waveform record of the list, its
// samples and its info record.
std::vector<std::vector<BYTE>> hostState() {
    std::vector<std::vector<BYTE>> state;
    auto bytesOf = [](HGLOBAL handle) {
        if (!handle) return std::vector<BYTE>{};
        const auto* bytes = static_cast<const BYTE*>(GlobalLock(handle));
        std::vector<BYTE> copy(bytes, bytes + GlobalSize(handle));
        GlobalUnlock(handle);
        return copy;
    };
    for (HGLOBAL waveform : waveformList()) {
        const void* record = GlobalLock(waveform);
        HGLOBAL samples = waveformRecord::sampleHandle.get(record);
        HGLOBAL info = waveformRecord::infoHandle.get(record);
        GlobalUnlock(waveform);
        state.push_back(bytesOf(waveform));
        state.push_back(bytesOf(samples));
        state.push_back(bytesOf(info));
    }
    return state;
}

class AllocationSweep : public kit::SendBench, public ::testing::WithParamInterface<std::string> {
protected:
    AllocationSweep() : SendBench(GetParam()) {}

    void SetUp() override {
        SendBench::SetUp();
        char pattern[] = "/tmp/sweep-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // A short record keeps the sweep quick; the waveform the host holds.
        scope().settings().recordLength = 500;
        lay({.upper = kit::rampOf(500)});
        keptName = textBlock(folder + "/kept.isf");
        savedName = textBlock(folder + "/saved.isf");
        win16::setUi(&sweepUser);
    }
    void TearDown() override {
        win16::setUi(nullptr);
        GlobalFree(keptName);
        GlobalFree(savedName);
        fs::remove_all(folder);
        SendBench::TearDown();
    }

    // DOTHEACQUIRE; on success the result record is freed and a new waveform
    // dropped, so that the next call starts from the same host.
    bool acquireInto(bool createNew) {
        sweepUser.createNew = createNew;
        DWORD result = acquire(firstWaveform());
        if (result == 0 || result == 1) return false;
        HGLOBAL record = HGLOBAL(LOWORD(result));
        HGLOBAL created = acquisitionResult::newWaveform.get(GlobalLock(record));
        GlobalUnlock(record);
        GlobalFree(record);
        if (created) freeWaveform(created);
        return true;
    }
    bool readInto(HGLOBAL target) {
        auto* read = driverExport(build, exports::doTheReadAsIsf);
        HGLOBAL result = read(0, build, 0, 0, target, 0, keptName, services);
        if (!result) return false;
        HGLOBAL created = acquisitionResult::newWaveform.get(GlobalLock(result));
        GlobalUnlock(result);
        GlobalFree(result);
        if (created) freeWaveform(created);
        return true;
    }
    bool save() {
        auto* save = driverExport(build, exports::doTheSaveAsIsf);
        return save(0, build, 0, infoOf(current), current, savedName, 0) == 1;
    }

    std::string folder;
    HGLOBAL keptName = 0, savedName = 0;  // the files' names, as the host passes them
    SweepUser sweepUser;
};

TEST_P(AllocationSweep, EveryFailedAllocationLeavesTheHostAsItWas) {
    struct Case {
        const char* name;
        std::function<bool()> call;
        bool replaces;  // a success changes the current waveform: lay it out again
    };
    const Case cases[] = {
        {"acquire with Create New", [this] { return acquireInto(true); }, false},
        {"acquire with Replace", [this] { return acquireInto(false); }, true},
        {"send", [this] { return send() == 1; }, false},
        {"save", [this] { return save(); }, false},
        {"read into the current waveform", [this] { return readInto(current); }, true},
        {"read into a new waveform", [this] { return readInto(0); }, false},
    };
    // A file to read, and the settings block that the first acquire or send makes
    // (it stays with the instrument): the calls below allocate only for themselves.
    ASSERT_TRUE(save());
    fs::rename(folder + "/saved.isf", folder + "/kept.isf");
    ASSERT_TRUE(acquireInto(true));
    for (const Case& c : cases) {
        ASSERT_TRUE(c.call()) << c.name << " does not succeed without a fault";
        if (c.replaces) lay({.upper = kit::rampOf(500)});
        std::size_t failing = 1;
        for (;; ++failing) {
            const std::vector<HGLOBAL> before = kit::liveHandles();
            const auto held = hostState();
            const std::size_t counted = win16::allocationCount();
            win16::failNthAllocation(failing);
            const bool succeeded = c.call();
            win16::clearMemoryFaults();
            const std::size_t made = win16::allocationCount() - counted;
            EXPECT_TRUE(win16::misuseRecord().empty()) << c.name << ", allocation " << failing;
            win16::clearMisuseRecord();
            EXPECT_EQ(win16::memoryReport().lockedCount(), 0u) << c.name << ", allocation " << failing;
            if (made < failing) {
                EXPECT_TRUE(succeeded) << c.name << " fails with no failed allocation";
                break;
            }
            EXPECT_FALSE(succeeded) << c.name << ", allocation " << failing << " of " << made;
            EXPECT_EQ(kit::liveHandles(), before) << c.name << ", allocation " << failing;
            EXPECT_EQ(hostState(), held) << c.name << ", allocation " << failing;
            EXPECT_FALSE(fs::exists(folder + "/saved.isf")) << c.name << ", allocation " << failing;
            fs::remove(folder + "/saved.isf");
            if (c.replaces) lay({.upper = kit::rampOf(500)});
        }
        EXPECT_GT(failing, 1u) << c.name << " allocates nothing";
        fs::remove(folder + "/saved.isf");
        if (c.replaces) lay({.upper = kit::rampOf(500)});
    }
}

INSTANTIATE_TEST_SUITE_P(EveryBuild, AllocationSweep, ::testing::ValuesIn(kit::allModels));

}  // namespace
