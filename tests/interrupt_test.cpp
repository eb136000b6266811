// A person's interrupt of the call that runs (win16/interrupt.h): while it is pending
// the platform's waits end and the GPIB library's operations fail as aborted, so that
// the driver unwinds by its own error paths; once cleared, all is as before.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "gpib/byte_stream.h"
#include "gpib/codes.h"
#include "host/flows/gpib_link.h"
#include "kit/acquire_kit.h"
#include "kit/bus_kit.h"
#include "kit/kit.h"
#include "win16/interrupt.h"

namespace {

using Clock = std::chrono::steady_clock;

// The interrupt cleared again whatever a test does.
struct Interrupted {
    Interrupted() { win16::raiseInterrupt(); }
    ~Interrupted() { win16::clearInterrupt(); }
};

TEST(Interrupt, EveryReadOfAnInterruptedClockRunsAMinuteAheadAndClearedItTellsTimeAgain) {
    for (bool virtualTime : {false, true}) {
        SCOPED_TRACE(virtualTime ? "virtual clock" : "real clock");
        if (virtualTime) win16::useVirtualClock(1000, 1);
        const DWORD before = GetTickCount();
        _timeb dayBefore;
        _ftime(&dayBefore);
        {
            Interrupted interrupt;
            const DWORD first = GetTickCount();
            const DWORD second = GetTickCount();
            EXPECT_GE(DWORD(second - first), 60000u) << "a wait that reads the clock twice has run out";
            _timeb day;
            _ftime(&day);
            EXPECT_GE(day.time - dayBefore.time, 3 * 60) << "the time of day, which generation 1 waits on, too";
            const auto start = Clock::now();
            for (int i = 0; i < 1000; ++i) Yield();
            EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500)) << "Yield returns at once";
        }
        EXPECT_LT(DWORD(GetTickCount() - before), 5000u);
        win16::useRealClock();
    }
}

class InterruptedGpib : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(gpib::configure("GPIB0 sim scope=kvx910@1"), "");
        ASSERT_TRUE(library.loaded());
        ASSERT_EQ(library.entry5(status, "GPIB0"), 0);
    }
    void TearDown() override { gpib::resetConfiguration(); }

    WORD statusWord() const { return gpibStatus::statusWord.get(status); }
    WORD errorCode() const { return gpibStatus::errorCode.get(status); }

    kit::VirtualClock clock;
    kit::GpibLibrary library;
    BYTE status[gpibStatus::size] = {};
};

TEST_F(InterruptedGpib, EveryOperationFailsAsAbortedUntilTheInterruptIsCleared) {
    BYTE listen[] = {95, 63, 64, 33};
    char message[] = "*idn?";
    const std::vector<std::function<INT16()>> operations = {
        [&] { return library.entry4(gpibCodes::sendCommandBytes, status, 0, listen, 4); },
        [&] { return library.entry4(gpibCodes::writeBytes, status, 0, message, 5); },
        [&] { return library.entry3(gpibCodes::setTimeout, status, 0, 11); },
        [&] { return library.entry2(gpibCodes::interfaceClear, status, 0); },
        [&] { return library.entry5(status, "GPIB0"); },
    };
    {
        Interrupted interrupt;
        for (size_t i = 0; i < operations.size(); ++i) {
            SCOPED_TRACE(i);
            operations[i]();
            EXPECT_EQ(statusWord(), gpibStatusBits::error) << "aborted, not timed out";
            EXPECT_EQ(errorCode(), gpibErrors::aborted);
            EXPECT_EQ(gpibStatus::byteCount.get(status), 0u);
        }
    }
    for (size_t i = 0; i < operations.size(); ++i) {
        SCOPED_TRACE(i);
        operations[i]();
        EXPECT_EQ(statusWord() & gpibStatusBits::error, 0);
    }
}

// What kvx query and Scope.query say of an operation the interrupt stopped.
TEST_F(InterruptedGpib, AMessageExchangeSaysItWasInterruptedNotTimedOut) {
    GpibLink link;
    ASSERT_EQ(link.open(0), "");
    {
        Interrupted interrupt;
        EXPECT_EQ(link.write(1, -1, "ID?"), "interrupted");
    }
    EXPECT_EQ(link.write(1, -1, "ID?"), "");
    std::string reply;
    EXPECT_EQ(link.read(1, -1, reply, 100), "");
    EXPECT_EQ(reply.rfind("ID ORN/KVX 910", 0), 0u) << reply;
}

// A read that waits on an adapter that says nothing ends as the interrupt comes,
// long before its timeout.
TEST(Interrupt, AStreamWaitEndsWhenTheInterruptComes) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    gpib::StreamDevice device{true, "127.0.0.1", WORD(ntohs(address.sin_port)), ""};
    std::string error;
    gpib::ByteStream stream = gpib::connectStream(device, 0, 5000, error);
    ASSERT_TRUE(stream.isOpen()) << error;

    std::thread person([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        win16::raiseInterrupt();
    });
    std::vector<BYTE> bytes;
    const auto start = Clock::now();
    EXPECT_EQ(stream.receive(bytes, 100, 60000), gpib::StreamStatus::timeout);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << "ended by the interrupt, not the minute's timeout";
    person.join();
    win16::clearInterrupt();
    EXPECT_TRUE(bytes.empty());
    ::close(listener);
}

class InterruptedAcquire : public kit::ScopeBench {};

// Interrupted once its dialog has closed, the acquisition fails by the driver's own
// error path: its box, then nothing leaked or left locked and the target untouched;
// the next one runs as ever.
TEST_F(InterruptedAcquire, FailsByItsOwnErrorPathAndTheNextOneWorks) {
    const std::vector<HGLOBAL> before = kit::liveHandles();
    win16::ScriptedUser interrupted;
    interrupted.expectDialog(500, [](win16::DialogSession& dialog) {
        kit::chooseSource(501, "CH1")(dialog);
        win16::raiseInterrupt();
    });
    interrupted.expectMessageBox(1100, std::nullopt, MB_RETRYCANCEL | MB_ICONSTOP | MB_TASKMODAL, IDCANCEL);
    {
        kit::ScriptScope script(interrupted);
        EXPECT_EQ(acquire(firstWaveform()), 0u);
    }
    win16::clearInterrupt();
    EXPECT_EQ(interrupted.failures(), std::vector<std::string>{});
    // The settings block stays with the instrument once it was made.
    std::vector<HGLOBAL> kept = before;
    kept.push_back(instrumentRecord::settingsHandle.get(GlobalLock(instrument)));
    GlobalUnlock(instrument);
    kit::expectHandleTableAsBefore(kept);

    user.expectDialog(500, kit::chooseSource(501, "CH1"));
    kit::ScriptScope script(user);
    DWORD result = acquire(firstWaveform());
    ASSERT_NE(result, 0u);
    ASSERT_NE(result, acquireCancelled);
    GlobalFree(LOWORD(result));
}

}  // namespace
