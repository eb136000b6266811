// A board behind a GPIB controller adapter that speaks the "++" command set, over TCP
// or a serial line. Options:
//   device=tcp:HOST[:PORT]  the adapter on the network (port 1234 by default), or
//   device=/dev/PATH        on a serial line (raw, 8N1); the short form is
//                           "prologix:tcp:HOST:PORT". Required.
//   baud=N                  the serial line's speed, 1200..921600, default 115200
//   address=N               the board's own primary address, default 0
//   timeout-ms=N            the longest wait for the adapter where the driver sets
//                           none: connecting, adapter commands, transfers under a board
//                           timeout of none; default 10000
//   idle-ms=N               the quiet time that ends a reply without a line feed,
//                           default 1000
//
// open() connects, or connects again after the connection failed, and sets the adapter
// up as a controller that adds nothing and reads only when asked: "++mode 1",
// "++auto 0", "++eos 3", "++eot_enable 0". It sends no "++ifc": the driver asks for
// that itself.
//
// The adapter addresses devices itself, so the command bytes are decoded here
// (gpib/command_bytes.h) to know who the driver addressed. GTL is "++loc" and SDC "++clr"
// to each device listener. The adapter has no universal device clear: DCL is "++clr"
// to every device this connection has selected.
//
// A write needs the board as talker and one device listener (else not addressed / no
// listener, as on the simulated bus; more than one listener fails). It selects the
// listener with "++addr P" ("++addr P S+96" with a secondary) and sets "++eoi 1|0" from
// END, each only when it changes, then sends the data with ESC before CR, LF, ESC and
// '+', and a line feed. An empty write sends nothing.
//
// A read needs the board as listener and a device as talker. The first read after the
// talker is addressed selects it, sets "++read_tmo_ms" from the read's timeout (at most
// 3000, when it changes) and sends "++read eoi"; the whole reply is taken into a buffer.
// Later reads, also after the same talker is addressed again, are served from that
// buffer, END on its last byte; a new message, a clear, IFC or another talker drops it.
// Once it is read, nothing more comes in that addressing (timeout at once), and no
// device talking is a timeout at once too.
//
// The end of a reply: the adapter frames nothing, so a reply ends at its first line
// feed outside an IEEE 488.2 definite-length block ("#<n><n digits><bytes>", whose bytes
// may hold any value). A reply without one ends when no byte comes for idle-ms, with
// END. A block that stops short ends when no byte comes within the read's timeout,
// without END: the read brings what came, with a timeout. No byte at all within the
// read's timeout is a timeout; the adapter waits its "++read_tmo_ms" for a byte and
// then gives the read up, so no first byte within that and the link's allowance
// (linkAllowanceMs) is a timeout too: an address where nothing talks costs the
// adapter's timeout, not the board's. The timeout holds for the whole reply, as a board's
// does: a reply still coming when it ends is cut there, without END, however steadily
// its bytes trickle in. A reply may be 16 MiB at the most.
//
// Between SPE and SPD (a serial poll) a read of the talker is "++spoll P" ("++spoll P
// S+96"): the adapter prints the status byte in decimal, which the read gives as its
// one byte; an answer that is no number 0..255 fails the read.
//
// IFC is "++ifc" and the board's go-to-local "++loc"; the adapter as controller drives
// REN and system control itself, so those calls succeed; the own address is only
// remembered. A connection that is refused, closed or stuck (a send that runs out) is
// given up: every call fails until an open connects again, and a trace line
// ("prologix: ...") says why.

#include "gpib/backend_kinds.h"

#include <algorithm>
#include <chrono>
#include <charconv>
#include <cstdint>
#include <optional>

#include "gpib/byte_stream.h"
#include "gpib/command_bytes.h"
#include "gpib/trace.h"

namespace gpib {

namespace {

constexpr WORD defaultPort = 1234;
constexpr size_t largestReply = size_t(1) << 24;
constexpr size_t receiveChunk = size_t(1) << 16;
constexpr DWORD longestAdapterReadTimeout = 3000;
// How much later than the adapter's read timeout its first byte may still come: the
// way of "++read eoi" out and of a byte back, over a slow serial line too.
constexpr DWORD linkAllowanceMs = 250;
constexpr BYTE escape = 0x1B;
// "255" and CR LF, with room for blanks.
constexpr size_t longestPollAnswer = 16;

// A controller that adds no terminator (binary blocks pass intact), reads only when
// asked, and sends nothing after a reply.
constexpr const char* setupLines[] = {"++mode 1", "++auto 0", "++eos 3", "++eot_enable 0"};

struct AdapterSetup {
    StreamDevice device;
    DWORD baud = 115200;
    DWORD ownAddress = 0;
    DWORD timeoutMs = 10000;
    DWORD idleMs = 1000;
};

// The bounds are inclusive, and the pointer to member lets one parser fill any of the numeric
// fields.
struct NumberOption {
    const char* key;
    DWORD lowest;
    DWORD highest;
    DWORD AdapterSetup::*field;
};

constexpr NumberOption numberOptions[] = {
    {"baud", 1200, 921600, &AdapterSetup::baud},
    {"address", 0, lastPrimary, &AdapterSetup::ownAddress},
    {"timeout-ms", 1, 3600000, &AdapterSetup::timeoutMs},
    {"idle-ms", 1, 60000, &AdapterSetup::idleMs},
};

std::string parseNumber(const Option& option, const NumberOption& rule, AdapterSetup& setup) {
    DWORD value = 0;
    if (std::string error = readNumberOption(option, rule.lowest, rule.highest, value); !error.empty()) return error;
    if (option.key == "baud" && !serialSpeedKnown(value)) return "baud=" + option.value + " is no serial speed";
    setup.*rule.field = value;
    return "";
}

std::string parseSetup(const Options& options, AdapterSetup& setup) {
    bool hasDevice = false;
    for (const Option& option : options) {
        if (option.key == "device") {
            if (std::string error = parseStreamDevice(option.value, defaultPort, setup.device); !error.empty())
                return error;
            hasDevice = true;
            continue;
        }
        const NumberOption* rule = nullptr;
        for (const NumberOption& candidate : numberOptions)
            if (option.key == candidate.key) rule = &candidate;
        if (!rule) return "unknown option '" + option.key + "' for prologix";
        if (std::string error = parseNumber(option, *rule, setup); !error.empty()) return error;
    }
    // The device is the one option without a default, so its absence can be told only after the
    // whole list has been read.
    return hasDevice ? "" : "prologix needs device=tcp:HOST[:PORT] or device=/dev/PATH";
}

bool holds(const std::vector<BusAddress>& devices, BusAddress device) {
    return std::find(devices.begin(), devices.end(), device) != devices.end();
}

// A bare CR or LF would end the line early and a "+" could be taken for an adapter command, so
// these and ESC itself get an ESC in front. The three bytes 'A', '+', LF become five: 'A', ESC,
// '+', ESC, LF. The line feed that really ends the line is added unescaped by sendLine().
std::string escaped(const BYTE* bytes, DWORD count) {
    std::string line;
    line.reserve(count + count / 8 + 1);
    for (DWORD i = 0; i < count; ++i) {
        BYTE byte = bytes[i];
        if (byte == '\r' || byte == '\n' || byte == escape || byte == '+') line += char(escape);
        line += char(byte);
    }
    return line;
}

struct BlockHeader {
    enum Kind { none, coming, whole } kind = none;
    size_t end = 0;  // just past the block's bytes, for a whole header
};

// What stands at the '#' at `at`: no block header, one still coming, or a whole one.
BlockHeader blockHeader(const std::vector<BYTE>& bytes, size_t at) {
    if (at + 1 >= bytes.size()) return {BlockHeader::coming};
    // "#0", or '#' before some other character, is no definite-length block; the '#' is then an
    // ordinary byte of the reply.
    if (bytes[at + 1] < '1' || bytes[at + 1] > '9') return {};
    size_t first = at + 2;
    size_t digits = size_t(bytes[at + 1] - '0');
    if (first + digits > bytes.size()) return {BlockHeader::coming};
    size_t length = 0;
    for (size_t i = first; i < first + digits; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9') return {};
        length = length * 10 + size_t(bytes[i] - '0');
    }
    // For "#3200" at position 0 the length digits start at 2, there are 3 of them and the length
    // is 200, so the block ends at 205. Nine digits at most keep the sum well within range.
    return {BlockHeader::whole, first + digits + length};
}

struct ReplyScan {
    size_t length = 0;     // the reply's bytes once its line feed has come, else 0
    bool inBlock = false;  // the bytes stop inside a block of known length
};

// Looks for the reply's line feed from `from` on, skipping definite-length blocks, and
// leaves `from` where the next look goes on.
ReplyScan scanReply(const std::vector<BYTE>& bytes, size_t& from) {
    while (from < bytes.size()) {
        // A line feed counts only outside a block, since binary data may contain the same byte.
        // The length is measured from the start of the buffer, not from where this look began.
        if (bytes[from] == '\n') return {from + 1};
        if (bytes[from] == '#') {
            BlockHeader header = blockHeader(bytes, from);
            // `from` stays on the '#' while its header or block is incomplete, so the next look,
            // with more bytes, judges it again from there.
            if (header.kind == BlockHeader::coming) return {};
            if (header.kind == BlockHeader::whole) {
                if (header.end > bytes.size()) return {0, true};
                from = header.end;
                continue;
            }
        }
        ++from;
    }
    return {};
}

class PrologixBackend final : public Backend {
public:
    PrologixBackend(int board, AdapterSetup setup)
        : board_(board), setup_(std::move(setup)), ownAddress_(WORD(setup_.ownAddress)) {}

    Outcome open() override {
        // Draining serves as a test of the connection as well: a peer that has closed is noticed
        // here and leads to a new connection.
        if (stream_.isOpen() && drainStale() != StreamStatus::closed) return Outcome::done;
        std::string error;
        stream_ = connectStream(setup_.device, setup_.baud, setup_.timeoutMs, error);
        // Nothing is known about the settings behind a new connection, so they are forgotten and
        // sent again when next needed. The addressing is kept, since it follows the command bytes
        // and not the connection.
        told_ = Told{};
        reply_ = Reply{};
        if (!stream_.isOpen()) return troubled(Outcome::failed, error);
        for (const char* line : setupLines)
            if (Outcome outcome = sendLine(line, setup_.timeoutMs); outcome != Outcome::done) return outcome;
        return Outcome::done;
    }

    Transfer sendCommands(const BYTE* bytes, DWORD count) override {
        if (!stream_.isOpen()) return {notConnected()};
        for (DWORD i = 0; i < count; ++i) {
            CommandAction action = applyCommand(addressing_, bytes[i]);
            // Addressing a talker anew permits one more request for a reply; see the check in
            // read().
            if (addressing_.pending == Addressing::Pending::talker) replyAsked_ = false;
            // The count leaves out the byte that failed: a failure at the third byte reports 2,
            // although the addressing already includes it.
            if (Outcome outcome = carryOut(action); outcome != Outcome::done) return {outcome, i};
        }
        return {Outcome::done, count};
    }

    Transfer write(const BYTE* bytes, DWORD count, bool end, DWORD timeoutMicroseconds) override {
        if (!stream_.isOpen()) return {notConnected()};
        if (!isTalker(addressing_, own())) return {Outcome::notAddressed};
        std::vector<BusAddress> listeners = deviceListeners(addressing_, ownAddress_);
        if (listeners.empty()) return {Outcome::noListener};
        if (listeners.size() > 1)
            return {traced(Outcome::failed,
                           std::to_string(listeners.size()) + " listeners; the adapter writes to one")};
        if (count == 0) return {};
        reply_ = Reply{};
        Outcome outcome = select(listeners.front());
        if (outcome == Outcome::done) outcome = tell(told_.eoi, end ? 1 : 0, "++eoi");
        if (outcome == Outcome::done) outcome = sendLine(escaped(bytes, count), waitMs(timeoutMicroseconds));
        return {outcome, outcome == Outcome::done ? count : 0};
    }

    Transfer read(BYTE* buffer, DWORD count, DWORD timeoutMicroseconds) override {
        if (!stream_.isOpen()) return {notConnected()};
        if (!isListener(addressing_, own())) return {Outcome::notAddressed};
        std::optional<BusAddress> talker = addressing_.talker;
        if (!talker || talker->primary == ownAddress_) return {Outcome::timeout};
        if (count == 0) return {};
        if (serialPolling_) return pollStatus(*talker, buffer, waitMs(timeoutMicroseconds));
        if (reply_.talker != *talker) reply_ = Reply{};
        if (reply_.served == reply_.bytes.size()) {
            if (replyAsked_) return {Outcome::timeout};
            replyAsked_ = true;
            if (Outcome outcome = fetchReply(*talker, waitMs(timeoutMicroseconds)); outcome != Outcome::done)
                return {outcome};
        }
        size_t given = std::min<size_t>(count, reply_.bytes.size() - reply_.served);
        std::copy_n(reply_.bytes.data() + reply_.served, given, buffer);
        reply_.served += given;
        bool end = reply_.served == reply_.bytes.size() && !reply_.cut;
        return {given == count || end ? Outcome::done : Outcome::timeout, DWORD(given), end};
    }

    Outcome setOwnAddress(WORD address, WORD& previous) override {
        previous = ownAddress_;
        ownAddress_ = address;
        return Outcome::done;
    }
    // The adapter as controller drives system control and remote enable itself.
    Outcome setSystemController(bool) override { return Outcome::done; }
    Outcome setRemoteEnable(bool) override { return Outcome::done; }

    Outcome interfaceClear() override {
        if (!stream_.isOpen()) return notConnected();
        // The model is cleared before the line goes out, so it holds no addresses even if the
        // adapter cannot be reached.
        unaddressAll(addressing_);
        reply_ = Reply{};
        serialPolling_ = false;
        return sendLine("++ifc", setup_.timeoutMs);
    }

    Outcome goToLocal() override {
        if (!stream_.isOpen()) return notConnected();
        return sendLine("++loc", setup_.timeoutMs);
    }

private:
    // What the adapter was last told on this connection.
    struct Told {
        // An empty value means unknown, which differs from any real setting and so makes the first
        // one go out.
        std::optional<BusAddress> address;
        std::optional<DWORD> eoi;
        std::optional<DWORD> readTimeoutMs;
        std::vector<BusAddress> devices;  // every device selected, for DCL
    };

    struct Reply {
        std::vector<BYTE> bytes;
        // At most bytes.size(); when equal, nothing is left to hand out, which is also the state
        // of a fresh Reply.
        size_t served = 0;
        BusAddress talker;
        bool cut = false;  // a block that stopped short: no END
    };

    BusAddress own() const { return {ownAddress_, noSecondary}; }

    DWORD waitMs(DWORD microseconds) const {
        // Rounds up, so that a short wait does not become 0: 1 microsecond gives 1 ms and 1500
        // give 2 ms. The sum is made in 64 bits because adding 999 could overflow a DWORD. Zero
        // stands for the configured timeout, not for an endless wait.
        return microseconds ? DWORD((uint64_t(microseconds) + 999) / 1000) : setup_.timeoutMs;
    }

    // Unlike giveUp(), this leaves the connection open: the lines sent were whole and the next one
    // can follow.
    Outcome traced(Outcome outcome, const std::string& why) {
        addTrace(board_, "prologix: " + why);
        return outcome;
    }

    Outcome notConnected() { return traced(Outcome::failed, "not connected"); }

    // A connection that lost a line part-way cannot be trusted with the next one.
    Outcome giveUp(Outcome outcome, const std::string& why) {
        stream_.close();
        return troubled(outcome, why);
    }

    Outcome troubled(Outcome outcome, const std::string& why) {
        reportTrouble(board_, "prologix: " + why);
        return outcome;
    }

    Outcome sendLine(std::string line, DWORD timeoutMs) {
        // The one unescaped line feed of a line is added here; data must have been through
        // escaped() before.
        line += '\n';
        StreamStatus status = stream_.send(reinterpret_cast<const BYTE*>(line.data()), line.size(), timeoutMs);
        if (status == StreamStatus::done) return Outcome::done;
        if (status == StreamStatus::closed) return giveUp(Outcome::failed, "connection closed");
        return giveUp(Outcome::timeout, "the adapter took no bytes for " + std::to_string(timeoutMs) + " ms");
    }

    // A setting sent only when the adapter holds another value.
    Outcome tell(std::optional<DWORD>& told, DWORD value, const char* command) {
        if (told == value) return Outcome::done;
        Outcome outcome = sendLine(command + (" " + std::to_string(value)), setup_.timeoutMs);
        if (outcome == Outcome::done) told = value;
        return outcome;
    }

    Outcome select(BusAddress device) {
        if (told_.address && *told_.address == device) return Outcome::done;
        std::string line = "++addr " + std::to_string(device.primary);
        if (device.secondary != noSecondary) line += " " + std::to_string(device.secondary + 96);
        Outcome outcome = sendLine(line, setup_.timeoutMs);
        if (outcome != Outcome::done) return outcome;
        told_.address = device;
        if (!holds(told_.devices, device)) told_.devices.push_back(device);
        return Outcome::done;
    }

    // The list is taken by value because carryOut() passes told_.devices, which select() may
    // append to while the loop runs. The first failure ends the round, and the remaining devices
    // do not get the command.
    Outcome toEach(std::vector<BusAddress> devices, const char* command) {
        for (BusAddress device : devices) {
            Outcome outcome = select(device);
            if (outcome == Outcome::done) outcome = sendLine(command, setup_.timeoutMs);
            if (outcome != Outcome::done) return outcome;
        }
        return Outcome::done;
    }

    Outcome carryOut(CommandAction action) {
        switch (action) {
        case CommandAction::listenersGoToLocal: return toEach(deviceListeners(addressing_, ownAddress_), "++loc");
        case CommandAction::clearListeners: reply_ = Reply{}; return toEach(deviceListeners(addressing_, ownAddress_), "++clr");
        case CommandAction::clearAll: reply_ = Reply{}; return toEach(told_.devices, "++clr");
        case CommandAction::serialPollEnable: serialPolling_ = true; break;
        case CommandAction::serialPollDisable: serialPolling_ = false; break;
        case CommandAction::listenerAddressed:
        case CommandAction::none: break;
        }
        return Outcome::done;
    }

    // Bytes that come outside a reply (the late end of one whose read ran out) are no
    // part of the next; a peer that keeps sending is not followed for ever.
    StreamStatus drainStale() {
        std::vector<BYTE> stale;
        StreamStatus status = StreamStatus::done;
        // A wait of 0 takes only what has already arrived. Timeout is therefore the usual result
        // and means that the line is quiet; done means that the byte limit ended the loop.
        for (size_t drained = 0; status == StreamStatus::done && drained < largestReply; drained += stale.size()) {
            stale.clear();
            status = stream_.receive(stale, receiveChunk, 0);
        }
        return status;
    }

    Outcome fetchReply(BusAddress talker, DWORD waitMs) {
        if (drainStale() == StreamStatus::closed) return giveUp(Outcome::failed, "connection closed");
        Outcome outcome = select(talker);
        DWORD adapterWait = std::clamp<DWORD>(waitMs, 1, longestAdapterReadTimeout);
        if (outcome == Outcome::done) outcome = tell(told_.readTimeoutMs, adapterWait, "++read_tmo_ms");
        if (outcome == Outcome::done) outcome = sendLine("++read eoi", setup_.timeoutMs);
        if (outcome != Outcome::done) return outcome;
        reply_ = Reply{{}, 0, talker};
        std::vector<BYTE>& bytes = reply_.bytes;
        size_t scanned = 0;
        // The read's timeout holds for the whole reply, as a board's does: a talker
        // that trickles a byte now and then holds the bus no longer than that.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            ReplyScan scan = scanReply(bytes, scanned);
            if (scan.length) {
                // Whatever follows the line feed is no part of this reply.
                bytes.resize(scan.length);
                return Outcome::done;
            }
            if (bytes.size() >= largestReply) {
                reply_ = Reply{};
                return traced(Outcome::failed, "a reply longer than " + std::to_string(largestReply) + " bytes");
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const bool late = left.count() <= 0;
            DWORD wait = bytes.empty() ? std::min(waitMs, adapterWait + linkAllowanceMs)
                         : scan.inBlock   ? waitMs
                                          : setup_.idleMs;
            if (!late && std::uint64_t(left.count()) < wait) wait = DWORD(left.count());
            StreamStatus status =
                late ? StreamStatus::timeout
                     : stream_.receive(bytes, std::min(receiveChunk, largestReply - bytes.size()), wait);
            if (status == StreamStatus::done) continue;
            if (status == StreamStatus::closed) {
                reply_ = Reply{};
                return giveUp(Outcome::failed, "connection closed");
            }
            if (bytes.empty())
                return traced(Outcome::timeout, "no reply within " + std::to_string(std::min(waitMs, adapterWait)) +
                                                    " ms, the adapter's read timeout");
            const bool whole = std::chrono::steady_clock::now() < deadline;
            if (!scan.inBlock && whole) return Outcome::done;
            reply_.cut = true;
            if (!scan.inBlock)
                return traced(Outcome::done, "reply not whole within " + std::to_string(waitMs) + " ms, after " +
                                                 std::to_string(bytes.size()) + " bytes");
            return traced(Outcome::done, "block stopped short after " + std::to_string(bytes.size()) + " bytes");
        }
    }

    // The adapter polls with "++spoll P [S+96]" and prints the status byte in decimal.
    Transfer pollStatus(BusAddress talker, BYTE* buffer, DWORD waitMs) {
        if (drainStale() == StreamStatus::closed) return {giveUp(Outcome::failed, "connection closed")};
        std::string line = "++spoll " + std::to_string(talker.primary);
        if (talker.secondary != noSecondary) line += " " + std::to_string(talker.secondary + 96);
        if (Outcome outcome = sendLine(line, setup_.timeoutMs); outcome != Outcome::done) return {outcome};
        std::vector<BYTE> answer;
        while (std::find(answer.begin(), answer.end(), BYTE('\n')) == answer.end()) {
            if (answer.size() > longestPollAnswer) return {traced(Outcome::failed, "a serial poll answer too long")};
            // Each receive gets the whole wait again, so an answer that arrives in pieces may take
            // longer than waitMs altogether.
            StreamStatus status = stream_.receive(answer, longestPollAnswer, waitMs);
            if (status == StreamStatus::closed) return {giveUp(Outcome::failed, "connection closed")};
            if (status == StreamStatus::timeout)
                return {traced(Outcome::timeout, "no serial poll answer within " + std::to_string(waitMs) + " ms")};
        }
        // The text ends at the first line feed and loses its CR: "64" CR LF is read as 64, the
        // status byte 0x40.
        std::string text(answer.begin(), std::find(answer.begin(), answer.end(), BYTE('\n')));
        if (!text.empty() && text.back() == '\r') text.pop_back();
        int value = -1;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 255)
            return {traced(Outcome::failed, "a serial poll answer that is no status byte: " +
                                                quotedBytes(answer.data(), answer.size()))};
        // read() has already returned for a count of 0, so there is room for this byte.
        buffer[0] = BYTE(value);
        return {Outcome::done, 1};
    }

    int board_;
    AdapterSetup setup_;
    WORD ownAddress_;
    ByteStream stream_;
    Told told_;
    // Changed by the command bytes and by interface clear; the adapter is not asked about it.
    Addressing addressing_;
    Reply reply_;
    bool replyAsked_ = false;  // "++read eoi" went out since the talker was addressed
    bool serialPolling_ = false;  // between SPE and SPD a read is a serial poll
};

std::unique_ptr<Backend> makeBackend(int board, const AdapterSetup& setup) {
    return std::make_unique<PrologixBackend>(board, setup);
}

const BackendRegistration registration{
    {"prologix", "device", [](std::string_view text) { return keyValueOptions(text, parseSetup, makeBackend); }}};

}  // namespace

}  // namespace gpib
