// A bench for the send path: the import bench's build, scope and records, a host
// waveform laid out as the test says, and a tap on the bus that keeps every message
// the scope was sent, byte for byte, and can refuse one write of a chosen message.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/waveforms.h"
#include "kit/acquire_kit.h"
#include "sim/bus.h"
#include "sim/device.h"

namespace kit {

// A listener beside the scope at its address. A message counts once END has come
// with its last byte; a device clear drops a message broken off before that.
class BusTap : public sim::Device {
public:
    std::vector<std::string> messages;
    std::vector<HCURSOR> cursors;  // the cursor shown when each message was complete
    int clears = 0;

    // The write number `part` (0 = the first) of the next message that starts with
    // `prefix` is refused once, so that the driver's write of it fails.
    void refuse(std::string prefix, int part) {
        refusePrefix_ = std::move(prefix);
        refusePart_ = part;
    }

    bool responds() const override { return true; }
    bool listen(const BYTE* bytes, DWORD count, bool end) override {
        if (count == 0) return true;
        std::string_view incoming(reinterpret_cast<const char*>(bytes), count);
        std::string_view start = pending_.empty() ? incoming : std::string_view(pending_);
        if (refusePart_ >= 0 && start.starts_with(refusePrefix_) && part_ == refusePart_) {
            refusePart_ = -1;
            return false;
        }
        pending_.append(incoming);
        ++part_;
        if (end) {
            messages.push_back(std::move(pending_));
            cursors.push_back(win16::currentCursor());
            pending_.clear();
            part_ = 0;
        }
        return true;
    }
    sim::Talk talk(BYTE*, DWORD) override { return {}; }
    void clear() override {
        pending_.clear();
        part_ = 0;
        ++clears;
    }

private:
    std::string pending_;
    int part_ = 0;
    std::string refusePrefix_;
    int refusePart_ = -1;
};

// A host waveform as the test lays it out. Without markers the range is the whole
// waveform; an envelope has both traces of the same length.
struct HostWaveform {
    std::vector<LONG> upper = {};  // the samples of a plain waveform, or the upper trace
    std::vector<LONG> lower = {};  // the lower trace of an envelope, empty for a plain one
    double levelFactor = 1.0;
    LONG upperLimit = 127;
    LONG lowerLimit = -128;
    // 254 x 0.004: YMULT 0.004, and a sample of n levels goes out as level n.
    double verticalSpan = 1.016;
    double verticalOffset = 0.0;
    double sampleInterval = 1e-6;
    LONG firstMarker = 0;
    LONG secondMarker = -1;  // -1: the last point
};

// Levels 0, 1, .. 99, -100 .. -1, 0, ... : every level a sample of n levels can send.
inline std::vector<LONG> rampOf(size_t points, int shift = 0) {
    std::vector<LONG> samples(points);
    for (size_t i = 0; i < points; ++i) samples[i] = LONG(int((i + size_t(shift)) % 200) - 100);
    return samples;
}

class SendBench : public ScopeBench {
protected:
    explicit SendBench(std::string model = "kvx910") : ScopeBench(std::move(model)) {}

    void SetUp() override {
        ScopeBench::SetUp();
        tap = &static_cast<BusTap&>(sim::bus(0).attach(std::make_unique<BusTap>(), {1, sim::noSecondary}));
    }

public:
    // Lays the waveform out in the record `current` and its info record.
    void lay(const HostWaveform& wave, HGLOBAL waveform = 0) {
        if (!waveform) waveform = current;
        const bool envelope = !wave.lower.empty();
        std::vector<LONG> samples = wave.upper;
        samples.insert(samples.end(), wave.lower.begin(), wave.lower.end());
        ASSERT_TRUE(setSamples(waveform, samples, envelope));
        void* record = GlobalLock(waveform);
        waveformRecord::levelFactor.set(record, wave.levelFactor);
        waveformRecord::upperLimit.set(record, wave.upperLimit);
        waveformRecord::lowerLimit.set(record, wave.lowerLimit);
        HGLOBAL info = waveformRecord::infoHandle.get(record);
        GlobalUnlock(waveform);
        void* fields = GlobalLock(info);
        waveformInfo::verticalSpan.set(fields, wave.verticalSpan);
        waveformInfo::verticalOffset.set(fields, wave.verticalOffset);
        waveformInfo::sampleInterval.set(fields, wave.sampleInterval);
        waveformInfo::firstMarker.set(fields, wave.firstMarker);
        waveformInfo::secondMarker.set(fields,
                                       wave.secondMarker == -1 ? LONG(wave.upper.size()) - 1 : wave.secondMarker);
        GlobalUnlock(info);
    }

    static HGLOBAL infoOf(HGLOBAL waveform) {
        HGLOBAL info = waveformRecord::infoHandle.get(GlobalLock(waveform));
        GlobalUnlock(waveform);
        return info;
    }

    INT16 send(HGLOBAL waveform = 0) {
        if (!waveform) waveform = current;
        auto* doTheSend = driverExport(build, exports::doTheSend);
        return doTheSend ? doTheSend(0, build, instrument, infoOf(waveform), waveform, services) : INT16(-99);
    }

    // The messages from the last header command on: after the dialog, what the send
    // itself sent (the identification, a first header command and the dialog's
    // queries come before).
    std::vector<std::string> afterTheDialog() const {
        auto last = std::find(tap->messages.rbegin(), tap->messages.rend(), "header off;:verbose off;");
        if (last == tap->messages.rend()) return {};
        return {last.base() - 1, tap->messages.end()};
    }
    // The curve blocks the scope received whole.
    std::vector<std::string> curves() const {
        std::vector<std::string> blocks;
        for (const auto& message : tap->messages)
            if (message.rfind("CURVE ", 0) == 0) blocks.push_back(message);
        return blocks;
    }

    HGLOBAL settingsBlockHandle() {
        HGLOBAL settings = instrumentRecord::settingsHandle.get(GlobalLock(instrument));
        GlobalUnlock(instrument);
        return settings;
    }
    // The instrument record's settings block, made with the given send choices.
    void remember(WORD sendTarget, WORD betweenMarkers, double startAt, BYTE units, BYTE dontCareFill) {
        HGLOBAL settings = GlobalAlloc(GHND, settingsBlock::size);
        void* block = GlobalLock(settings);
        settingsBlock::acquireSource.set(block, 501);
        settingsBlock::createNew.set(block, 1);
        settingsBlock::sendTarget.set(block, sendTarget);
        settingsBlock::betweenMarkers.set(block, betweenMarkers);
        settingsBlock::startAt.set(block, startAt);
        settingsBlock::startAtUnits.set(block, units);
        settingsBlock::dontCareFill.set(block, dontCareFill);
        GlobalUnlock(settings);
        instrumentRecord::settingsHandle.set(GlobalLock(instrument), settings);
        GlobalUnlock(instrument);
    }

    BusTap* tap = nullptr;
};

// "CURVE #<digits><length>" and the data bytes, then the end byte 8.
inline std::string curveMessage(const std::vector<int8_t>& data) {
    const std::string length = std::to_string(data.size());
    std::string message = "CURVE #" + std::to_string(length.size()) + length;
    message.append(reinterpret_cast<const char*>(data.data()), data.size());
    return message + '\x08';
}

inline std::vector<int8_t> levelsOf(const std::vector<LONG>& samples) { return {samples.begin(), samples.end()}; }

}  // namespace kit
