// A board behind a "++" controller adapter: the lines the backend sends, how it reads
// replies the adapter does not frame, and how it fails when the adapter does not
// answer or goes away. The adapter is a fake on a loopback port (or a pseudo-terminal
// for the serial line) that records its lines and answers "++read eoi" and "++spoll"
// from a list.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "gpib/boards.h"
#include "gpib/config.h"
#include "kit/bus_kit.h"

namespace {

using namespace std::string_literals;
using gpib::Outcome;

// Marks the next byte as data in what the backend sends. The fake uses it to tell a line feed
// inside a message from the one that ends a line.
constexpr BYTE escape = 0x1B;
// Transfer timeouts are in microseconds: this one shows up at the adapter as "++read_tmo_ms 1000".
constexpr DWORD oneSecond = 1'000'000;
// What each new connection must begin with. Tests compare the recorded lines from the very first
// one, so a change to the backend's setup or its order has to be made here too.
const std::vector<std::string> setupLines{"++mode 1", "++auto 0", "++eos 3", "++eot_enable 0"};

// One worker thread plays the adapter. Once it runs, it alone touches the link and the partly
// received line; the test thread talks to it through the fields guarded by mutex_ and waits on
// changed_, which the worker signals after each line, answer, connect and disconnect.
class FakeAdapter {
public:
    struct Answer {
        std::vector<std::string> parts;  // sent one after another
        // An empty first part turns this into a delay before the first byte: {"", "LATE\n"} with
        // 600 stays silent for 600 ms and then sends the text.
        int pauseMs = 0;                 // before every part but the first
        bool hangUp = false;             // closes the connection instead of answering
    };

    // Sets up either a listening socket or a pseudo-terminal. listener_ stays -1 in the serial
    // case, and the worker tells the two modes apart by that.
    explicit FakeAdapter(bool serial = false) {
        if (serial) {
            termios raw{};
            cfmakeraw(&raw);
            char name[64];
            // The fake works on the master end and the backend opens the slave by name. The slave
            // descriptor is kept open here as well, so the master does not report a hangup while
            // the backend has not opened the line. If openpty fails, device_ stays empty, which
            // the serial test checks first.
            if (openpty(&link_, &slave_, name, &raw, nullptr) == 0) device_ = name;
            connected_ = link_ >= 0;
            connections_ = connected_ ? 1 : 0;
        } else {
            // The address is left with port 0, so the kernel picks a free port at bind and
            // getsockname tells which. Fakes can therefore exist side by side without clashing.
            listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
            ::listen(listener_, 4);
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
            device_ = "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        }
        // Started last, because the worker uses the descriptors set up above without a lock.
        thread_ = std::thread([this] { run(); });
    }
    // The worker must be joined before the descriptors are closed, as it may be polling or writing
    // on them. It looks at stop_ once per round, so an idle one ends within about 20 ms, while one
    // in the middle of a paused answer finishes that answer first.
    ~FakeAdapter() {
        stop_ = true;
        thread_.join();
        for (int fd : {listener_, link_, slave_})
            if (fd >= 0) ::close(fd);
    }

    // Needs no lock: the name is set before the worker starts and does not change afterwards.
    const std::string& device() const { return device_; }
    // Answers are used up in order, one for each "++read eoi" or "++spoll" line, so a test has to
    // queue them in the order its reads will ask.
    void queue(Answer answer) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
    }
    void answer(std::string reply) { queue({{std::move(reply)}}); }
    // Leaves a request for the worker, which closes the link in its next round. The link is not
    // yet closed on return; awaitHungUp waits for that.
    void hangUp() {
        std::lock_guard lock(mutex_);
        hangUpAsked_ = true;
    }

    // Waits, five seconds at the most, until `done` holds; says whether it does.
    bool await(const std::function<bool()>& done) {
        // The predicate runs with mutex_ held, so it may read the guarded fields directly but must
        // not call anything that locks mutex_ again.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), done);
    }
    // Returns whatever was recorded once the wait is over, even if it is fewer lines than asked
    // for. A missing line thus fails the caller's comparison and shows the list, and does not hang
    // the test.
    std::vector<std::string> linesOnceThereAre(size_t count) {
        await([&] { return lines_.size() >= count; });
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Also true before the first connection has been accepted, so a test must first see something
    // arrive, such as the setup lines, for the result to mean a hangup.
    bool awaitHungUp() {
        return await([&] { return !connected_; });
    }
    // Counts over the fake's whole life; the second connection is awaited with 2, not 1.
    bool awaitConnections(int count) {
        return await([&] { return connections_ >= count; });
    }
    // Counts answers sent to their last part since the start, so a loop has to pass a rising
    // number. An answer that hangs up is not counted.
    bool awaitAnswersSent(int count) {
        return await([&] { return answersSent_ >= count; });
    }
    int connections() {
        std::lock_guard lock(mutex_);
        return connections_;
    }

private:
    // Each round waits up to 20 ms for a connection or bytes, then handles one new connection, or
    // a requested hangup followed by the input. The short wait is what lets stop_ and hangUpAsked_
    // be noticed on a silent line.
    void run() {
        while (!stop_) {
            pollfd entries[2];
            nfds_t count = 0;
            if (listener_ >= 0) entries[count++] = {listener_, POLLIN, 0};
            // The link goes in last, so entries[count - 1] is its entry whether or not there is a
            // listener before it.
            if (link_ >= 0) entries[count++] = {link_, POLLIN, 0};
            if (::poll(entries, count, 20) < 0) continue;
            if (listener_ >= 0 && (entries[0].revents & POLLIN)) {
                int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                // A new connection replaces the old one. Closing the old link also drops its
                // half-received line, which would otherwise be glued to the first line of the new
                // connection.
                closeLink();
                link_ = fd;
                std::lock_guard lock(mutex_);
                connected_ = fd >= 0;
                ++connections_;
                changed_.notify_all();
                // The poll results belong to the link just closed, so the new one has to wait for
                // the next round.
                continue;
            }
            bool hangUp;
            {
                // The request is taken and cleared under the lock, but acted on after it is
                // released, because closeLink locks the same mutex.
                std::lock_guard lock(mutex_);
                hangUp = hangUpAsked_;
                hangUpAsked_ = false;
            }
            if (hangUp) closeLink();
            // Hangup and error count as readable too: the read then returns 0 or less, and that is
            // how the worker learns that the backend has closed its end.
            if (link_ >= 0 && (entries[count - 1].revents & (POLLIN | POLLHUP | POLLERR))) {
                char bytes[1 << 16];
                ssize_t got = ::read(link_, bytes, sizeof bytes);
                if (got <= 0) closeLink();
                for (ssize_t i = 0; i < got; ++i) take(bytes[i]);
            }
        }
    }

    // Must be called without mutex_ held, since it locks it to publish the disconnect. Calling it
    // with no link open is harmless and still clears the partial line.
    void closeLink() {
        if (link_ >= 0) ::close(link_);
        link_ = -1;
        partial_.clear();
        escaped_ = false;
        std::lock_guard lock(mutex_);
        connected_ = false;
        changed_.notify_all();
    }

    // Lines are kept as they came, escapes and all; an escaped line feed is data.
    void take(char byte) {
        if (!escaped_ && byte == '\n') return finishLine();
        // An escape that is itself escaped does not escape what follows. In ESC ESC LF the second
        // ESC is data and the line feed ends the line; in ESC ESC ESC LF the third ESC makes the
        // line feed data.
        escaped_ = !escaped_ && BYTE(byte) == escape;
        partial_ += byte;
    }

    // Records the line and, if it asks for something, plays the next queued answer. This happens
    // on the worker thread, so whatever the backend sends during a paused answer is recorded after
    // the answer is out.
    void finishLine() {
        std::string line = std::move(partial_);
        partial_.clear();
        std::optional<Answer> answer;
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
            // With no answer queued, a read or poll meets silence, as from a device with nothing
            // to say; tests for timeouts make use of that.
            bool asks = line == "++read eoi" || line.rfind("++spoll", 0) == 0;
            if (asks && !answers_.empty()) {
                answer = std::move(answers_.front());
                answers_.pop_front();
            }
            // Waiting tests are told of the line before any answer goes out, so they can see a
            // request while its reply is still being delayed.
            changed_.notify_all();
        }
        if (!answer) return;
        // The lock scope above has ended by now, as closeLink needs the mutex.
        if (answer->hangUp) return closeLink();
        for (size_t i = 0; i < answer->parts.size(); ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer->pauseMs));
            const std::string& part = answer->parts[i];
            // MSG_NOSIGNAL keeps a backend that has closed its end from killing the test process
            // with SIGPIPE. A pseudo-terminal takes no send(), hence the plain write for it.
            if (listener_ >= 0)
                ::send(link_, part.data(), part.size(), MSG_NOSIGNAL);
            else if (::write(link_, part.data(), part.size()) < 0)
                break;
        }
        // Counted after the last part, so a test waiting on it knows that nothing of this answer
        // is still to come.
        std::lock_guard lock(mutex_);
        ++answersSent_;
        changed_.notify_all();
    }

    int listener_ = -1;
    int link_ = -1;
    // Held just to keep the line up; the fake does not read or write it.
    int slave_ = -1;
    std::string device_;
    std::string partial_;
    bool escaped_ = false;
    std::atomic<bool> stop_ = false;
    std::thread thread_;

    // Guards the fields below it. Those above belong to the worker or are fixed before it starts,
    // except stop_, which is atomic.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::deque<Answer> answers_;
    bool hangUpAsked_ = false;
    bool connected_ = false;
    int connections_ = 0;
    int answersSent_ = 0;
};

// Builds an expected list from lines already accounted for plus the new ones. Both arguments are
// left as they were for the caller, so setupLines can be reused.
std::vector<std::string> after(const std::vector<std::string>& first, std::vector<std::string> rest) {
    std::vector<std::string> all = first;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

// Each test gets its own adapter and a board 0 configured for it. The configuration is reset in
// TearDown, before the fixture and with it the adapter are destroyed.
class PrologixBoard : public ::testing::Test {
protected:
    void SetUp() override { configureFor(adapter.device()); }
    void TearDown() override { gpib::resetConfiguration(); }

    void configureFor(const std::string& device) {
        // The idle time of 100 ms and the 2 s timeout are what the pauses in the tests below are
        // measured against.
        ASSERT_EQ(gpib::configure("GPIB0 prologix device=" + device + " idle-ms=100 timeout-ms=2000"), "");
        // Lets traced() see just what happens after the configuration.
        gpib::clearTrace();
    }

    // Looked up on every call, because some tests configure the board again midway.
    gpib::Backend& board() { return *gpib::board(0); }
    gpib::Transfer commands(std::vector<BYTE> bytes) { return board().sendCommands(bytes.data(), DWORD(bytes.size())); }
    gpib::Transfer write(const std::string& data, bool end = true, DWORD timeout = oneSecond) {
        return board().write(reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size()), end, timeout);
    }
    // The buffer is filled to the full count first and then cut to what the transfer reports, so
    // the caller sees exactly the bytes that came, and an empty string on a timeout without data.
    gpib::Transfer read(std::string& data, DWORD count, DWORD timeout = oneSecond) {
        data.assign(count, '\0');
        gpib::Transfer transfer = board().read(reinterpret_cast<BYTE*>(data.data()), count, timeout);
        data.resize(transfer.count);
        return transfer;
    }

    // As the driver's device-level calls do it: unaddress, address, transfer, unaddress.
    gpib::Transfer deviceWrite(const std::string& data, int primary = 1) {
        // 95 is untalk and 63 unlisten. 64 + n makes address n the talker and 32 + n a listener,
        // so with the board at address 0 and primary 1 the last two bytes are 64 and 33.
        commands({95, 63, 64, BYTE(32 + primary)});
        gpib::Transfer transfer = write(data);
        commands({95, 63});
        return transfer;
    }
    gpib::Transfer deviceRead(std::string& data, DWORD count, DWORD timeout = oneSecond, int primary = 1) {
        // The reverse of a write: 32 makes the board at address 0 listen, and 65 makes device 1
        // talk.
        commands({95, 63, 32, BYTE(64 + primary)});
        gpib::Transfer transfer = read(data, count, timeout);
        commands({95, 63});
        return transfer;
    }
    // A failed read is not reported as such; it shows in the caller's comparison as missing text.
    std::string query(const std::string& message) {
        EXPECT_EQ(deviceWrite(message).outcome, Outcome::done) << message;
        std::string reply;
        deviceRead(reply, 100);
        return reply;
    }

    bool traced(const std::string& text) {
        for (const std::string& line : kit::traceTexts())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    FakeAdapter adapter;
};

// The "++loc" at the end is a marker: since it comes right after one set of setup lines, the
// second open sent nothing of its own.
TEST_F(PrologixBoard, OpeningConnectsAndSetsTheAdapterUpOnce) {
    ASSERT_EQ(board().open(), Outcome::done);
    EXPECT_EQ(adapter.linesOnceThereAre(setupLines.size()), setupLines);
    // A live connection stays; no interface clear is sent on the driver's behalf.
    ASSERT_EQ(board().open(), Outcome::done);
    EXPECT_EQ(board().goToLocal(), Outcome::done);
    EXPECT_EQ(adapter.linesOnceThereAre(setupLines.size() + 1), after(setupLines, {"++loc"}));
    EXPECT_EQ(adapter.connections(), 1);
}

TEST_F(PrologixBoard, AQuerySelectsTheDeviceOnceAndReadsTheReplyWithEnd) {
    adapter.answer("ID ORN/KVX 910,V1.2\n");
    adapter.answer("1.0E-2\n");
    ASSERT_EQ(board().open(), Outcome::done);
    ASSERT_EQ(deviceWrite("ID?").outcome, Outcome::done);
    std::string reply;
    gpib::Transfer transfer = deviceRead(reply, 100);
    EXPECT_EQ(transfer.outcome, Outcome::done);
    EXPECT_TRUE(transfer.end);
    EXPECT_EQ(reply, "ID ORN/KVX 910,V1.2\n");
    EXPECT_EQ(query("wfmpre:ch1:ymult?"), "1.0E-2\n");
    // The second query repeats neither the address, the END setting nor the read timeout, because
    // the adapter still has the values from the first. Only the message and the read request go
    // out.
    std::vector<std::string> expected = after(setupLines, {"++addr 1", "++eoi 1", "ID?", "++read_tmo_ms 1000",
                                                           "++read eoi", "wfmpre:ch1:ymult?", "++read eoi"});
    EXPECT_EQ(adapter.linesOnceThereAre(expected.size()), expected);
}

// Between SPE and SPD a read of the talker is the adapter's serial poll; an answer
// that is no status byte fails the read. After SPD a read is a read again.
TEST_F(PrologixBoard, ASerialPollIsTheAdaptersSpoll) {
    adapter.answer("96\r\n");
    adapter.answer("lost\r\n");
    adapter.answer("ID ORN/KVX 910,V1.2\n");
    ASSERT_EQ(board().open(), Outcome::done);
    const BYTE serialPollEnable = 24, serialPollDisable = 25;
    std::string status;
    // Talk address 5 (69) followed by secondary 99 becomes "++spoll 5 99"; without the secondary
    // it is "++spoll 5".
    commands({95, 63, 32, serialPollEnable, 64 + 5, 96 + 3});
    gpib::Transfer polled = read(status, 1);
    commands({serialPollDisable, 95});
    EXPECT_EQ(polled.outcome, Outcome::done);
    // The adapter answers in decimal text, and the caller gets one byte: "96" becomes 0x60.
    EXPECT_EQ(status, "\x60");

    commands({95, 63, 32, serialPollEnable, 64 + 5});
    EXPECT_EQ(read(status, 1).outcome, Outcome::failed);
    commands({serialPollDisable, 95});
    EXPECT_TRUE(traced("a serial poll answer that is no status byte"));

    EXPECT_EQ(query("ID?"), "ID ORN/KVX 910,V1.2\n");
    std::vector<std::string> expected = after(setupLines, {"++spoll 5 99", "++spoll 5", "++addr 1", "++eoi 1", "ID?",
                                                           "++read_tmo_ms 1000", "++read eoi"});
    EXPECT_EQ(adapter.linesOnceThereAre(expected.size()), expected);
}

TEST_F(PrologixBoard, ACurveReadAByteAtATimeAsksOnceAndKeepsLineFeedsInsideTheBlock) {
    // Ten bytes, matching the "10" in the header "#210". They include line feeds, an escape and a
    // NUL, so the reply can be delimited only by its length; the s suffix keeps the NUL from
    // cutting the string short.
    const std::string samples = "\n\r\x1b+\xff#\0\n9\x80"s;
    adapter.answer(":CURVE #210" + samples + "\n");
    ASSERT_EQ(board().open(), Outcome::done);
    ASSERT_EQ(deviceWrite("curve?").outcome, Outcome::done);
    std::string byte, skipped;
    // Looks for the start of the block as a program would, one byte per device read, with the bus
    // unaddressed and addressed again each time. The limit of 20 stops the loop if no '#' comes.
    do {
        ASSERT_EQ(deviceRead(byte, 1).outcome, Outcome::done) << skipped;
        skipped += byte;
    } while (byte != "#" && skipped.size() < 20);
    EXPECT_EQ(skipped, ":CURVE #");
    std::string digitCount, length, block, terminator;
    deviceRead(digitCount, 1);
    deviceRead(length, 2);
    gpib::Transfer blockRead = deviceRead(block, DWORD(samples.size()));
    gpib::Transfer last = deviceRead(terminator, 5);
    EXPECT_EQ(digitCount + length, "210");
    EXPECT_EQ(block, samples);
    EXPECT_EQ(blockRead.outcome, Outcome::done);
    // The line feed after the block is still unread, so END belongs to the next read and not to
    // this one, although the block itself is complete.
    EXPECT_FALSE(blockRead.end);
    EXPECT_EQ(terminator, "\n");
    EXPECT_EQ(last.outcome, Outcome::done);
    EXPECT_TRUE(last.end);
    std::vector<std::string> lines = adapter.linesOnceThereAre(setupLines.size() + 5);
    // All the small reads were served from the one reply fetched by the first.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "++read eoi"), 1);
}

TEST_F(PrologixBoard, DataIsEscapedAndEndSetOnlyWhenItChanges) {
    struct Case {
        std::string data;
        bool end;
        std::vector<std::string> lines;
    };
    // The cases share one connection and build on each other. "++eoi 0" appears in the third,
    // where END changes, and not in the fourth, where it is still off. Carriage return, line feed,
    // escape and plus are escaped; NUL, 0xFF and '#' go as they are.
    const Case cases[] = {
        {"plain", true, {"++addr 1", "++eoi 1", "plain"}},
        {"a\rb\nc", true, {"a\x1b\rb\x1b\nc"}},
        {"\x1b+x++", false, {"++eoi 0", "\x1b\x1b\x1b+x\x1b+\x1b+"}},
        {"\0\xff#"s, false, {"\0\xff#"s}},
        {"++ifc", true, {"++eoi 1", "\x1b+\x1b+ifc"}},
    };
    ASSERT_EQ(board().open(), Outcome::done);
    commands({95, 63, 64, 33});
    std::vector<std::string> expected = setupLines;
    for (const Case& c : cases) {
        gpib::Transfer transfer = write(c.data, c.end);
        EXPECT_EQ(transfer.outcome, Outcome::done);
        // The count is of the caller's bytes, without escapes: "a\rb\nc" counts 5 although 7 bytes
        // go out before the line's end.
        EXPECT_EQ(transfer.count, c.data.size());
        expected = after(expected, c.lines);
        EXPECT_EQ(adapter.linesOnceThereAre(expected.size()), expected) << c.data;
    }
}

TEST_F(PrologixBoard, TransfersNeedTheAddressingTheSimulatedBusNeeds) {
    struct Case {
        const char* what;
        std::vector<BYTE> commands;
        bool write;
        Outcome outcome;
    };
    // With the board at address 0, 64 makes it talk and 32 listen. Having no role itself gives
    // notAddressed; a missing partner gives noListener on a write but timeout on a read, as a
    // silent bus would.
    const Case cases[] = {
        {"write with nobody addressed", {95, 63}, true, Outcome::notAddressed},
        {"write while the board listens", {95, 63, 32, 65}, true, Outcome::notAddressed},
        {"write with no device listening", {95, 63, 64}, true, Outcome::noListener},
        {"write with the board as its own listener", {95, 63, 64, 32}, true, Outcome::noListener},
        {"write to two devices", {95, 63, 64, 33, 34}, true, Outcome::failed},
        {"read with nobody addressed", {95, 63}, false, Outcome::notAddressed},
        {"read while the board talks", {95, 63, 64, 33}, false, Outcome::notAddressed},
        {"read with no device talking", {95, 63, 32}, false, Outcome::timeout},
    };
    ASSERT_EQ(board().open(), Outcome::done);
    for (const Case& c : cases) {
        commands(c.commands);
        std::string reply;
        gpib::Transfer transfer = c.write ? write("ID?") : read(reply, 10);
        EXPECT_EQ(transfer.outcome, c.outcome) << c.what;
        EXPECT_EQ(transfer.count, 0u) << c.what;
    }
    EXPECT_TRUE(traced("prologix: 2 listeners; the adapter writes to one"));
    // Nothing went to the adapter for any of them.
    board().goToLocal();
    EXPECT_EQ(adapter.linesOnceThereAre(setupLines.size() + 1), after(setupLines, {"++loc"}));
}

TEST_F(PrologixBoard, TheBoardTalksAtItsOwnAddress) {
    ASSERT_EQ(board().open(), Outcome::done);
    // Starts at a value that is no valid address, so the check for 0 shows that the call really
    // stored the old one.
    WORD previous = 99;
    ASSERT_EQ(board().setOwnAddress(5, previous), Outcome::done);
    EXPECT_EQ(previous, 0);
    commands({95, 63, 64, 33});
    EXPECT_EQ(write("ID?").outcome, Outcome::notAddressed);
    // 69 is 64 + 5, the talk address that goes with the new own address; 64 no longer means this
    // board.
    commands({95, 63, 69, 33});
    EXPECT_EQ(write("ID?").outcome, Outcome::done);
}

TEST_F(PrologixBoard, CommandBytesBecomeTheAdaptersCommands) {
    struct Case {
        const char* what;
        std::vector<BYTE> commands;
        std::vector<std::string> lines;
    };
    // The adapter's "++clr" and "++loc" act on the device it has selected, so each listener needs
    // its own "++addr" first. Byte 20, the clear for all devices, is spelled out as one clear for
    // each device selected so far, here 1 and 7, even though 1 is no longer addressed.
    const Case cases[] = {
        {"pure addressing", {95, 63, 64, 33, 95, 63, 32, 65}, {}},
        {"SDC", {95, 63, 64, 33, 4}, {"++addr 1", "++clr"}},
        {"GTL", {95, 63, 64, 33, 1}, {"++addr 1", "++loc"}},
        {"SDC with a secondary address", {95, 63, 64, 37, 99, 4}, {"++addr 5 99", "++clr"}},
        {"SDC to two listeners", {95, 63, 64, 33, 37, 4}, {"++addr 1", "++clr", "++addr 5", "++clr"}},
        {"DCL clears every device selected", {95, 63, 64, 33, 4, 95, 63, 64, 39, 4, 20},
         {"++addr 1", "++clr", "++addr 7", "++clr", "++addr 1", "++clr", "++addr 7", "++clr"}},
        {"DCL before any device was selected", {20}, {}},
    };
    for (const Case& c : cases) {
        // A new adapter and configuration for each case, since the outcome depends on which
        // devices were selected before.
        FakeAdapter fresh;
        configureFor(fresh.device());
        ASSERT_EQ(board().open(), Outcome::done);
        gpib::Transfer transfer = commands(c.commands);
        EXPECT_EQ(transfer.outcome, Outcome::done) << c.what;
        EXPECT_EQ(transfer.count, c.commands.size()) << c.what;
        // Its "++ifc" closes the list, so a stray line sent by the commands would show up in front
        // of it.
        board().interfaceClear();
        std::vector<std::string> expected = after(after(setupLines, c.lines), {"++ifc"});
        EXPECT_EQ(fresh.linesOnceThereAre(expected.size()), expected) << c.what;
    }
}

TEST_F(PrologixBoard, InterfaceClearUnaddressesEveryone) {
    ASSERT_EQ(board().open(), Outcome::done);
    commands({95, 63, 64, 33});
    ASSERT_EQ(board().interfaceClear(), Outcome::done);
    EXPECT_EQ(write("ID?").outcome, Outcome::notAddressed);
    EXPECT_EQ(board().setRemoteEnable(true), Outcome::done);
    EXPECT_EQ(board().setSystemController(true), Outcome::done);
    EXPECT_EQ(adapter.linesOnceThereAre(setupLines.size() + 1), after(setupLines, {"++ifc"}));
}

TEST_F(PrologixBoard, RepliesSplitOverPacketsWithPausesArriveWhole) {
    std::string block(20000, '\n');
    // Every third byte varies and the rest are line feeds, so a reader that stopped at a line feed
    // would end almost at once. The header "#520000" announces five digits of length, 20000.
    for (size_t i = 0; i < block.size(); i += 3) block[i] = char(i);
    const std::string curve = "#520000" + block + "\n";
    // Pauses longer than the idle time inside the block, shorter ones in the text.
    adapter.queue({{curve.substr(0, 7000), curve.substr(7000, 7000), curve.substr(14000)}, 250});
    adapter.queue({{"1.5", "E-3", "\n"}, 30});
    ASSERT_EQ(board().open(), Outcome::done);
    ASSERT_EQ(deviceWrite("curve?").outcome, Outcome::done);
    std::string reply;
    gpib::Transfer transfer = deviceRead(reply, 30000);
    EXPECT_EQ(transfer.outcome, Outcome::done);
    EXPECT_TRUE(transfer.end);
    // Compared as a bool so that a failure prints the two sizes and not 20 KB of binary data.
    EXPECT_TRUE(reply == curve) << reply.size() << " bytes of " << curve.size();
    EXPECT_EQ(query("wfmpre:ch1:xincr?"), "1.5E-3\n");
}

TEST_F(PrologixBoard, AReplyWithoutItsLineFeedEndsWhenTheAdapterFallsQuiet) {
    // The '#' cases look like the start of a block but are none that can be measured: nothing
    // follows, three of five length digits follow, or no digit follows. They must end by silence
    // like plain text, and with END.
    const std::string replies[] = {"ABC", "#", "#5123", "1,#;2"};
    ASSERT_EQ(board().open(), Outcome::done);
    for (const std::string& text : replies) {
        adapter.answer(text);
        ASSERT_EQ(deviceWrite("X?").outcome, Outcome::done);
        std::string reply;
        gpib::Transfer transfer = deviceRead(reply, 100);
        EXPECT_EQ(transfer.outcome, Outcome::done) << text;
        EXPECT_TRUE(transfer.end) << text;
        EXPECT_EQ(reply, text);
    }
}

TEST_F(PrologixBoard, ABlockThatStopsShortIsReadWithATimeoutAndNoEnd) {
    // The header promises 100 bytes and 10 come. With a known length, silence does not end the
    // reply, so the read runs into its 300 ms timeout; 5 header bytes and 10 data bytes make the
    // 15 in the trace.
    adapter.answer("#3100" + std::string(10, '\n'));
    ASSERT_EQ(board().open(), Outcome::done);
    ASSERT_EQ(deviceWrite("curve?").outcome, Outcome::done);
    std::string reply;
    gpib::Transfer transfer = deviceRead(reply, 200, 300'000);
    EXPECT_EQ(transfer.outcome, Outcome::timeout);
    EXPECT_FALSE(transfer.end);
    EXPECT_EQ(reply, "#3100" + std::string(10, '\n'));
    EXPECT_TRUE(traced("prologix: block stopped short after 15 bytes"));
}

// The read's timeout is for the whole reply: a talker that sends a byte now and
// then, each within the idle time (or in a block), ends the read at the timeout
// with what came, without END, however long it would go on.
TEST_F(PrologixBoard, ATrickledReplyEndsAtTheTimeoutOfTheWholeReply) {
    ASSERT_EQ(board().open(), Outcome::done);
    int sent = 0;
    for (const std::string& start : {std::string("1"), std::string("#3100")}) {
        SCOPED_TRACE(start);
        std::vector<std::string> parts{start};
        // 60 more bytes at 40 ms each last 2.4 s. Each pause is below the idle time of 100 ms, so
        // the silence rule does not end the plain reply, and 60 bytes do not fill the announced
        // 100 either.
        for (int i = 0; i < 60; ++i) parts.push_back("5");
        adapter.queue({parts, 40});
        ASSERT_EQ(deviceWrite("X?").outcome, Outcome::done);
        std::string reply;
        const auto began = std::chrono::steady_clock::now();
        gpib::Transfer transfer = deviceRead(reply, 200, 300'000);
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(transfer.outcome, Outcome::timeout);
        EXPECT_FALSE(transfer.end);
        EXPECT_EQ(reply.substr(0, start.size()), start);
        // About 7 bytes fit into 300 ms at this pace; 20 leaves room for a slow machine.
        EXPECT_LT(reply.size(), start.size() + 20);
        EXPECT_LT(took, std::chrono::milliseconds(1500));  // not the 2.4 s the talker would take
        EXPECT_TRUE(traced(start == "1" ? "prologix: reply not whole within 300 ms, after "
                                        : "prologix: block stopped short after "));
        // Lets the talker finish first, so the tail of this answer cannot run into the next round.
        ASSERT_TRUE(adapter.awaitAnswersSent(++sent));
        gpib::clearTrace();
    }
}

TEST_F(PrologixBoard, NoAnswerIsATimeoutAndALateOneIsNotTakenForTheNext) {
    adapter.queue({{"", "LATE\n"}, 600});
    adapter.answer("FRESH\n");
    ASSERT_EQ(board().open(), Outcome::done);
    ASSERT_EQ(deviceWrite("A?").outcome, Outcome::done);
    // Addressed by hand and not through deviceRead, so that both reads below fall within one
    // addressing.
    commands({95, 63, 32, 65});
    std::string reply;
    gpib::Transfer transfer = read(reply, 100, 200'000);
    EXPECT_EQ(transfer.outcome, Outcome::timeout);
    EXPECT_EQ(transfer.count, 0u);
    EXPECT_TRUE(traced("prologix: no reply within 200 ms"));
    // A talker asked once in an addressing is not asked again in it.
    EXPECT_EQ(read(reply, 100, 200'000).outcome, Outcome::timeout);
    commands({95, 63});
    // Makes sure "LATE" has been sent before the next query, which then has to discard it to get
    // "FRESH".
    ASSERT_TRUE(adapter.awaitAnswersSent(1));
    EXPECT_EQ(query("B?"), "FRESH\n");
    std::vector<std::string> expected = after(setupLines, {"++addr 1", "++eoi 1", "A?", "++read_tmo_ms 200",
                                                           "++read eoi", "B?", "++read_tmo_ms 1000", "++read eoi"});
    EXPECT_EQ(adapter.linesOnceThereAre(expected.size()), expected);
}

// The adapter gives a read up once its own read timeout passed without a byte; a
// board timeout beyond that (the driver's 10 s) is not waited for in full.
TEST_F(PrologixBoard, NoAnswerUnderALongBoardTimeoutEndsWithTheAdaptersReadTimeout) {
    // The delay lies beyond the 3000 ms the adapter is told to wait, but well within the board's
    // 10 s, so the two limits can be told apart.
    adapter.queue({{"", "LATE\n"}, 3500});
    ASSERT_EQ(board().open(), Outcome::done);
    ASSERT_EQ(deviceWrite("ID?").outcome, Outcome::done);
    commands({95, 63, 32, 65});
    std::string reply;
    gpib::Transfer transfer = read(reply, 510, 10'000'000);
    EXPECT_EQ(transfer.outcome, Outcome::timeout);
    EXPECT_EQ(transfer.count, 0u);
    EXPECT_TRUE(traced("prologix: no reply within 3000 ms, the adapter's read timeout"));
    std::vector<std::string> expected = after(setupLines, {"++addr 1", "++eoi 1", "ID?", "++read_tmo_ms 3000", "++read eoi"});
    EXPECT_EQ(adapter.linesOnceThereAre(expected.size()), expected);
}

TEST_F(PrologixBoard, BytesAfterTheLineFeedAreNoPartOfTheReply) {
    // The reply ends at the line feed; if "XX" were kept, the second query would return it in
    // front of "TWO".
    adapter.answer("ONE\nXX");
    adapter.answer("TWO\n");
    ASSERT_EQ(board().open(), Outcome::done);
    EXPECT_EQ(query("A?"), "ONE\n");
    EXPECT_EQ(query("B?"), "TWO\n");
}

TEST_F(PrologixBoard, AnUnreadReplyGoesWithANewMessageOrAnotherTalker) {
    adapter.answer("FIRST\n");
    adapter.answer("SECOND\n");
    adapter.answer("THIRD\n");
    ASSERT_EQ(board().open(), Outcome::done);
    ASSERT_EQ(deviceWrite("A?").outcome, Outcome::done);
    std::string part;
    // Leaves "RST\n" unread. The next message must discard it, or "B?" would be answered with the
    // rest of "FIRST".
    deviceRead(part, 2);
    EXPECT_EQ(part, "FI");
    EXPECT_EQ(query("B?"), "SECOND\n");
    ASSERT_EQ(deviceWrite("C?").outcome, Outcome::done);
    deviceRead(part, 2);
    EXPECT_EQ(part, "TH");
    // Another device talking is asked for its own reply.
    deviceRead(part, 100, 200'000, 2);
    EXPECT_EQ(part, "");
    std::vector<std::string> expected =
        after(setupLines, {"++addr 1", "++eoi 1", "A?", "++read_tmo_ms 1000", "++read eoi", "B?", "++read eoi", "C?",
                           "++read eoi", "++addr 2", "++read_tmo_ms 200", "++read eoi"});
    EXPECT_EQ(adapter.linesOnceThereAre(expected.size()), expected);
}

TEST_F(PrologixBoard, AClosedConnectionFailsUntilTheNextOpenConnectsAgain) {
    // The connection is dropped in place of an answer to the first "++read eoi".
    adapter.queue({{}, 0, true});
    adapter.answer("ID ORN/KVX 910,V1.2\n");
    ASSERT_EQ(board().open(), Outcome::done);
    ASSERT_EQ(deviceWrite("ID?").outcome, Outcome::done);
    std::string reply;
    EXPECT_EQ(deviceRead(reply, 100).outcome, Outcome::failed);
    EXPECT_TRUE(traced("prologix: connection closed"));
    // A transfer on a lost connection does not reconnect by itself; that is left to open().
    EXPECT_EQ(deviceWrite("ID?").outcome, Outcome::failed);
    EXPECT_EQ(board().interfaceClear(), Outcome::failed);
    EXPECT_TRUE(traced("prologix: not connected"));

    ASSERT_EQ(board().open(), Outcome::done);
    EXPECT_EQ(query("ID?"), "ID ORN/KVX 910,V1.2\n");
    EXPECT_TRUE(adapter.awaitConnections(2));
    // The new connection is set up again and told everything again.
    std::vector<std::string> lines = adapter.linesOnceThereAre(2 * setupLines.size() + 10);
    std::vector<std::string> second(lines.begin() + long(setupLines.size()) + 5, lines.end());
    EXPECT_EQ(second, after(setupLines, {"++addr 1", "++eoi 1", "ID?", "++read_tmo_ms 1000", "++read eoi"}));
}

TEST_F(PrologixBoard, AnAdapterThatHasGoneFailsAWriteAndTheNextOpenReconnects) {
    ASSERT_EQ(board().open(), Outcome::done);
    // Waits until the fake has accepted the connection; before that awaitHungUp would already be
    // true and the hangup would prove nothing.
    adapter.linesOnceThereAre(setupLines.size());
    adapter.hangUp();
    ASSERT_TRUE(adapter.awaitHungUp());
    commands({95, 63, 64, 33});
    // Far more than the socket takes at once: the peer's reset shows while sending.
    EXPECT_EQ(write(std::string(1 << 22, 'x')).outcome, Outcome::failed);
    EXPECT_TRUE(traced("prologix: connection closed"));
    ASSERT_EQ(board().open(), Outcome::done);
    EXPECT_TRUE(adapter.awaitConnections(2));
}

TEST_F(PrologixBoard, AnOpenThatFindsNoAdapterFailsAndSaysWhy) {
    std::string device;
    {
        // Borrows a port that was free a moment ago and closes it again, so connecting to it is
        // refused.
        FakeAdapter gone;
        device = gone.device();
    }
    // Configuring succeeds without an adapter there; the failure comes with open().
    configureFor(device);
    EXPECT_EQ(board().open(), Outcome::failed);
    EXPECT_TRUE(traced("prologix: cannot connect to 127.0.0.1:" + device.substr(device.rfind(':') + 1)));
    EXPECT_TRUE(traced("OPEN FAILED"));
    std::string reply;
    EXPECT_EQ(read(reply, 10).outcome, Outcome::failed);
}

TEST_F(PrologixBoard, ASerialLineCarriesTheSameLines) {
    // Takes the place of the fixture's own adapter, which stays idle in this test.
    FakeAdapter serial(true);
    ASSERT_FALSE(serial.device().empty());
    ASSERT_EQ(gpib::configure("GPIB0 prologix device=" + serial.device() + " baud=9600"), "");
    serial.answer("ID ORN/KVX 910,V1.2\n");
    ASSERT_EQ(board().open(), Outcome::done);
    EXPECT_EQ(query("ID?"), "ID ORN/KVX 910,V1.2\n");
    // Four setup lines and five for the query, the same as over a socket.
    EXPECT_EQ(serial.linesOnceThereAre(9),
              after(setupLines, {"++addr 1", "++eoi 1", "ID?", "++read_tmo_ms 1000", "++read eoi"}));
}

TEST(PrologixOptions, TheCheckNamesWhatIsWrong) {
    // Each pair is a configuration and a part of the message expected for it; an empty message
    // means it is accepted. An IPv6 host needs brackets so that its colons are not taken for the
    // one before the port.
    kit::expectConfigurations({
        {"GPIB0 prologix:tcp:127.0.0.1:1234", ""},
        {"GPIB0 prologix:tcp:adapter.lab", ""},
        {"GPIB0 prologix:tcp:[::1]:5000", ""},
        {"GPIB0 prologix device=/dev/ttyUSB0 baud=9600 address=3 timeout-ms=500 idle-ms=50", ""},
        {"GPIB0 prologix", "prologix needs device="},
        {"GPIB0 prologix:udp:1.2.3.4", "is neither tcp:HOST[:PORT] nor a /dev path"},
        {"GPIB0 prologix:tcp:", "has no host"},
        {"GPIB0 prologix:tcp::1234", "has no host"},
        {"GPIB0 prologix:tcp:host:", "has no port 1..65535"},
        {"GPIB0 prologix:tcp:host:0", "has no port 1..65535"},
        {"GPIB0 prologix:tcp:host:65536", "has no port 1..65535"},
        {"GPIB0 prologix:tcp:[::1", "has no ']'"},
        {"GPIB0 prologix:tcp:[::1]x", "is not tcp:[HOST]:PORT"},
        {"GPIB0 prologix:/dev/ttyUSB0 baud=12345", "baud=12345 is no serial speed"},
        {"GPIB0 prologix:/dev/ttyUSB0 baud=fast", "baud=fast is not 1200..921600"},
        {"GPIB0 prologix:/dev/ttyUSB0 address=31", "address=31 is not 0..30"},
        {"GPIB0 prologix:/dev/ttyUSB0 timeout-ms=0", "timeout-ms=0 is not"},
        {"GPIB0 prologix:/dev/ttyUSB0 idle-ms=-5", "idle-ms=-5 is not"},
        {"GPIB0 prologix:/dev/ttyUSB0 scope=kvx910@1", "unknown option 'scope' for prologix"},
    });
    ASSERT_EQ(gpib::configure("GPIB1 prologix:tcp:127.0.0.1:1234"), "");
    // The short form "prologix:X" is reported back in the long form with device=.
    EXPECT_EQ(gpib::boardSetupText(1), "prologix device=tcp:127.0.0.1:1234");
    // This test does not use the fixture, so it has to clear the configuration itself.
    gpib::resetConfiguration();
}

}  // namespace
