// A bus that plays back what the simulated scope answered in one recorded call, so
// that a benchmark can time the driver and the GPIB library without the scope's own
// work. Every call must come as recorded, bytes and all: the first one that does not
// fails, and the replay stays failed, so a benchmark never times a conversation other
// than the one the scope really had.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "gpib/backend.h"

namespace replay {

enum class Call { open, commands, write, read, ownAddress, systemController, remoteEnable, interfaceClear, goToLocal };

struct Exchange {
    Call call;
    DWORD count = 0;    // asked for
    DWORD value = 0;    // END on a write, the setting, the own address
    DWORD timeout = 0;
    size_t first = 0;   // where the bytes written or read start in the recording's bytes
    size_t size = 0;
    gpib::Transfer transfer = {};  // a setting's outcome too
    WORD previous = 0;             // the own address before
};

// The bytes of all exchanges lie in one block, in call order, so that a replay walks
// through memory as the conversation goes instead of chasing a block per call.
struct Recording {
    std::vector<Exchange> exchanges;
    std::vector<BYTE> bytes;
};

// Passes every call on to the backend it wraps and writes the call down.
class Recorder final : public gpib::Backend {
public:
    Recorder(std::unique_ptr<gpib::Backend> inner, Recording& recording)
        : inner_(std::move(inner)), recording_(recording) {}
    std::unique_ptr<gpib::Backend> release() { return std::move(inner_); }

    gpib::Outcome open() override { return note({Call::open}, inner_->open()); }
    gpib::Transfer sendCommands(const BYTE* bytes, DWORD count) override {
        return note({Call::commands, count}, inner_->sendCommands(bytes, count), bytes, count);
    }
    gpib::Transfer write(const BYTE* bytes, DWORD count, bool end, DWORD timeout) override {
        return note({Call::write, count, end, timeout}, inner_->write(bytes, count, end, timeout), bytes, count);
    }
    gpib::Transfer read(BYTE* buffer, DWORD count, DWORD timeout) override {
        gpib::Transfer transfer = inner_->read(buffer, count, timeout);
        return note({Call::read, count, 0, timeout}, transfer, buffer, transfer.count);
    }
    gpib::Outcome setOwnAddress(WORD address, WORD& previous) override {
        gpib::Outcome outcome = inner_->setOwnAddress(address, previous);
        Exchange exchange{Call::ownAddress, 0, address};
        exchange.previous = previous;
        return note(std::move(exchange), outcome);
    }
    gpib::Outcome setSystemController(bool on) override {
        return note({Call::systemController, 0, on}, inner_->setSystemController(on));
    }
    gpib::Outcome setRemoteEnable(bool on) override {
        return note({Call::remoteEnable, 0, on}, inner_->setRemoteEnable(on));
    }
    gpib::Outcome interfaceClear() override { return note({Call::interfaceClear}, inner_->interfaceClear()); }
    gpib::Outcome goToLocal() override { return note({Call::goToLocal}, inner_->goToLocal()); }

private:
    gpib::Transfer note(Exchange exchange, gpib::Transfer transfer, const BYTE* bytes = nullptr, size_t size = 0) {
        exchange.first = recording_.bytes.size();
        exchange.size = size;
        if (size) recording_.bytes.insert(recording_.bytes.end(), bytes, bytes + size);
        exchange.transfer = transfer;
        recording_.exchanges.push_back(exchange);
        return transfer;
    }
    gpib::Outcome note(Exchange exchange, gpib::Outcome outcome) {
        exchange.transfer.outcome = outcome;
        recording_.exchanges.push_back(exchange);
        return outcome;
    }

    std::unique_ptr<gpib::Backend> inner_;
    Recording& recording_;
};

// Gives back what was recorded, call by call, from the start after every rewind().
class Player final : public gpib::Backend {
public:
    explicit Player(const Recording& recording) : recording_(recording) {}
    void rewind() { next_ = 0; }
    // Whether everything since the last rewind came as recorded, and all of it came.
    bool played() const { return !failed_ && next_ == recording_.exchanges.size(); }

    gpib::Outcome open() override { return outcomeOf(expect(Call::open)); }
    gpib::Transfer sendCommands(const BYTE* bytes, DWORD count) override {
        return transferOf(expect(Call::commands, bytes, count));
    }
    gpib::Transfer write(const BYTE* bytes, DWORD count, bool end, DWORD timeout) override {
        return transferOf(expect(Call::write, bytes, count, end, timeout));
    }
    gpib::Transfer read(BYTE* buffer, DWORD count, DWORD timeout) override {
        const Exchange* exchange = expect(Call::read, nullptr, count, 0, timeout);
        if (exchange) std::memcpy(buffer, bytesOf(*exchange), exchange->size);
        return transferOf(exchange);
    }
    gpib::Outcome setOwnAddress(WORD address, WORD& previous) override {
        const Exchange* exchange = expect(Call::ownAddress, nullptr, 0, address);
        if (exchange) previous = exchange->previous;
        return outcomeOf(exchange);
    }
    gpib::Outcome setSystemController(bool on) override { return outcomeOf(expect(Call::systemController, nullptr, 0, on)); }
    gpib::Outcome setRemoteEnable(bool on) override { return outcomeOf(expect(Call::remoteEnable, nullptr, 0, on)); }
    gpib::Outcome interfaceClear() override { return outcomeOf(expect(Call::interfaceClear)); }
    gpib::Outcome goToLocal() override { return outcomeOf(expect(Call::goToLocal)); }

private:
    // The next exchange when the call is the one recorded there; nullptr otherwise.
    const Exchange* expect(Call call, const BYTE* written = nullptr, DWORD count = 0, DWORD value = 0,
                           DWORD timeout = 0) {
        if (failed_ || next_ >= recording_.exchanges.size()) {
            failed_ = true;
            return nullptr;
        }
        const Exchange& exchange = recording_.exchanges[next_];
        const bool same = exchange.call == call && exchange.count == count && exchange.value == value &&
                          exchange.timeout == timeout &&
                          (!written || std::memcmp(bytesOf(exchange), written, count) == 0);
        if (!same) {
            failed_ = true;
            return nullptr;
        }
        ++next_;
        return &exchange;
    }
    const BYTE* bytesOf(const Exchange& exchange) const { return recording_.bytes.data() + exchange.first; }
    static gpib::Transfer transferOf(const Exchange* exchange) {
        return exchange ? exchange->transfer : gpib::Transfer{gpib::Outcome::failed};
    }
    static gpib::Outcome outcomeOf(const Exchange* exchange) {
        return exchange ? exchange->transfer.outcome : gpib::Outcome::failed;
    }

    const Recording& recording_;
    size_t next_ = 0;
    bool failed_ = false;
};

}  // namespace replay
