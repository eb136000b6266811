/*
 * Answers VXI-11 calls by carrying them out on a GPIB controller, and keeps the links and locks of
 * the clients. A call's record goes from coreRecord() through attemptRecord() to call(), which
 * picks the procedure; the procedure decodes its arguments, finds the link, checks the locks and
 * then uses the bus. A call that cannot be answered yet fills in a Wait instead of blocking, and
 * its record is kept in waiting_. due() has to be called again and again: it answers waiting calls
 * that were aborted or ran out of time, and runs those waiting for a lock again from their record.
 * Links belong to the connection that made them, and locks to a link, so connectionClosed() must
 * be told when a client goes.
 */
#include "serve/vxi11_gateway.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "gpib/rpc_record.h"
#include "gpib/vxi11_messages.h"
#include "gpib/xdr.h"
#include "serve/limits.h"

namespace serve {

namespace {

namespace vxi11 = gpib::vxi11;
namespace procedures = gpib::vxi11::procedures;
namespace errors = gpib::vxi11::errors;
using gpib::rpc::AcceptStatus;

// A procedure's results after the reply's header.
template <class Results> AcceptStatus put(std::string& out, const Results& results) {
    vxi11::append(out, results);
    return AcceptStatus::success;
}

AcceptStatus putError(std::string& out, int32_t error) { return put(out, vxi11::ErrorResp{error}); }

constexpr AcceptStatus garbage = AcceptStatus::garbageArguments;

// The results of `procedure` that say `error` and nothing else.
std::string errorResults(uint32_t procedure, int32_t error) {
    // The results differ in shape by procedure, and a client decodes the shape of the one it
    // called: an error for device_write is followed by a size of 0, one for destroy_link stands
    // alone.
    switch (procedure) {
    case procedures::createLink: return vxi11::encode(vxi11::CreateLinkResp{error, 0, 0, 0});
    case procedures::deviceWrite: return vxi11::encode(vxi11::WriteResp{error, 0});
    case procedures::deviceRead: return vxi11::encode(vxi11::ReadResp{error, 0, {}});
    case procedures::deviceReadStb: return vxi11::encode(vxi11::ReadStbResp{error, 0});
    case procedures::deviceDocmd: return vxi11::encode(vxi11::DocmdResp{error, {}});
    default: return vxi11::encode(vxi11::ErrorResp{error});
    }
}

// Takes a whole decimal number from 0 to lastPrimary and nothing else: "7" gives 7, while "",
// "7x", "+7" and "-1" give nullopt. The test on `end` is what refuses "7x", where from_chars would
// be content with the 7. Secondary addresses go through here too.
std::optional<int> addressNumber(std::string_view text) {
    int value = -1;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size() || value < 0 || value > gpib::lastPrimary)
        return std::nullopt;
    return value;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    // The cast matters: std::tolower is undefined for a negative char, and the name comes from the
    // client.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Values of docmd's data, 2 or 4 bytes each, in the byte order the call says.
std::optional<uint32_t> dataValue(std::string_view data, bool networkOrder, int32_t size) {
    // The size is the client's own number, so it is checked before it is used, and the data must
    // be exactly that long.
    if ((size != 2 && size != 4) || data.size() != size_t(size)) return std::nullopt;
    uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
        // Goes from the most significant byte to the least. The bytes 01 02 give 258 in network
        // order (0x0102) and 513 otherwise (0x0201).
        size_t at = networkOrder ? size_t(i) : size_t(size - 1 - i);
        value = value << 8 | static_cast<unsigned char>(data[at]);
    }
    return value;
}

// The inverse of dataValue(): 258 in 2 bytes is 01 02 in network order and 02 01 otherwise. The
// size must have passed dataValue() first; bits that do not fit in it are dropped.
std::string dataOf(uint32_t value, bool networkOrder, int32_t size) {
    std::string out(size_t(size), '\0');
    for (int i = 0; i < size; ++i) {
        size_t at = networkOrder ? size_t(size - 1 - i) : size_t(i);
        out[at] = char(value >> (8 * i));
    }
    return out;
}

std::chrono::milliseconds ms(uint32_t count) { return std::chrono::milliseconds(count); }

}  // namespace

Vxi11Gateway::Vxi11Gateway(const Controller& controller, std::vector<gpib::BusAddress> devices)
    : controller_(controller), devices_(std::move(devices)) {}

// One try at a record, the same for a new call and for one run again by due(). If the call has to
// wait, `wait` is set and there is no reply; the attempt's deadline is empty on the first try.
bool Vxi11Gateway::attemptRecord(std::string_view record, const Attempt& attempt, std::optional<Wait>& wait,
                                 std::string& out) {
    return replyTo(
        record, vxi11::coreProgram, vxi11::programVersion,
        [&](const gpib::rpc::Call& c, std::string& results) { return call(c, attempt, wait, results); }, out);
}

Vxi11Gateway::Waiting Vxi11Gateway::waitingFor(ConnectionId connection, std::string_view record, const Wait& wait) {
    gpib::rpc::Call header;
    // The result needs no test: a Wait comes only from a call that was already read out of this
    // same record.
    gpib::rpc::readCall(record, header);
    // Both replies the call may end with, for its time running out and for an abort, are made now
    // while the header is at hand, so that due() need not parse the record for them.
    auto replyOf = [&](int32_t error) {
        std::string marked;
        gpib::rpc::appendRecord(
            marked, gpib::rpc::acceptedReply(header.xid, AcceptStatus::success, errorResults(header.procedure, error)));
        return marked;
    };
    // The record is copied, since it must outlive the caller's view of it until the call is run
    // again.
    return {connection,         wait.link, std::string(record), wait.deadline, wait.forLock, replyOf(wait.expiredError),
            replyOf(errors::aborted)};
}

bool Vxi11Gateway::coreRecord(ConnectionId connection, std::string_view record, GatewayClock::time_point now,
                              std::string& out) {
    std::optional<Wait> wait;
    bool replied = attemptRecord(record, {connection, now, std::nullopt}, wait, out);
    // The return value is then false and the reply comes later from due().
    if (wait) waiting_.push_back(waitingFor(connection, record, *wait));
    return replied;
}

bool Vxi11Gateway::abortRecord(std::string_view record, std::string& out) {
    return replyTo(
        record, vxi11::abortProgram, vxi11::programVersion,
        [&](const gpib::rpc::Call& c, std::string& results) -> std::optional<AcceptStatus> {
            if (c.procedure != procedures::deviceAbort) return AcceptStatus::procedureUnavailable;
            vxi11::LinkParms parms;
            if (!vxi11::decode(c.arguments, parms)) return garbage;
            // The abort channel is a connection of its own: any client's link counts.
            if (!links_.count(parms.link)) return putError(results, errors::invalidLink);
            // Only marks the calls; due() sends their "aborted" replies. The abort succeeds even
            // if nothing waits on the link. A create_link that waits is under link 0, which is
            // never in links_, so it cannot be aborted this way.
            for (Waiting& w : waiting_)
                if (w.link == parms.link) w.abortRequested = true;
            return putError(results, errors::none);
        },
        out);
}

bool Vxi11Gateway::waiting(ConnectionId connection) const {
    return std::any_of(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.connection == connection; });
}

void Vxi11Gateway::connectionClosed(ConnectionId connection) {
    // The waiting calls go first, so that none is run again for a client that has left and no
    // reply is made for it.
    std::erase_if(waiting_, [&](const Waiting& w) { return w.connection == connection; });
    for (auto it = links_.begin(); it != links_.end();) {
        if (it->second.connection == connection) {
            // The locks must go with the link, or the device would stay locked by an id that
            // nobody can unlock. Calls waiting for them get their turn at the next due().
            release(it->first);
            it = links_.erase(it);
        } else {
            ++it;
        }
    }
}

// Gives the replies that are ready at `now`. An abort comes before an expired deadline, and both
// before another try at the lock. Calls are tried in the order in which they began to wait, so the
// earliest one gets a freed lock.
std::vector<Vxi11Delivery> Vxi11Gateway::due(GatewayClock::time_point now) {
    std::vector<Vxi11Delivery> delivered;
    // A reply may free a lock (create_link is answered, another call waits on): go on
    // until a round delivers nothing.
    for (bool progress = true; progress;) {
        progress = false;
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            std::optional<std::string> reply;
            if (it->abortRequested) reply = it->aborted;
            else if (now >= it->deadline) reply = it->expired;
            else if (it->forLock) {
                std::optional<Wait> wait;
                std::string out;
                // The call's first deadline is passed on, so that trying again does not start the
                // lock timeout anew.
                if (attemptRecord(it->record, {it->connection, now, it->deadline}, wait, out)) reply = std::move(out);
                // Past the lock, a read that finds nothing waits out its own timeout.
                if (wait && !wait->forLock) *it = waitingFor(it->connection, it->record, *wait);
            }
            if (!reply) {
                ++it;
                continue;
            }
            delivered.push_back({it->connection, std::move(*reply)});
            it = waiting_.erase(it);
            progress = true;
        }
    }
    return delivered;
}

// Empty when no call waits. An abort asked for or a lock set free is not reflected here, though
// due() acts on both before any deadline.
std::optional<GatewayClock::time_point> Vxi11Gateway::nextDeadline() const {
    std::optional<GatewayClock::time_point> soonest;
    for (const Waiting& w : waiting_)
        if (!soonest || w.deadline < *soonest) soonest = w.deadline;
    return soonest;
}

// A link of another connection counts as unknown, so a client cannot use one by guessing its
// number. The pointer holds until the link is erased.
const Vxi11Gateway::Link* Vxi11Gateway::linkOf(int32_t link, ConnectionId connection) const {
    auto found = links_.find(link);
    return found == links_.end() || found->second.connection != connection ? nullptr : &found->second;
}

// Looks at the lock on the target itself and no other: for a device, the interface's lock is left
// to lockCheck().
std::optional<int32_t> Vxi11Gateway::holderOf(const Target& target) const {
    if (target.interface) return interfaceLock_;
    auto found = deviceLocks_.find({target.address.primary, target.address.secondary});
    if (found == deviceLocks_.end()) return std::nullopt;
    return found->second;
}

// There are three outcomes: an error, none with `wait` set, and none without it. Callers must
// therefore test both the error and `wait` before they touch the bus. waitError is what the client
// is told if the wait runs out.
int32_t Vxi11Gateway::lockCheck(int32_t link, const Target& target, int32_t flags, uint32_t lockTimeoutMs,
                                const Attempt& attempt, std::optional<Wait>& wait, int32_t waitError) const {
    std::optional<int32_t> device = holderOf(target);
    // A lock on the interface stops links to every device, but a device's lock does not stop a
    // link to the interface. A link's own locks never block it.
    bool blocked = (interfaceLock_ && *interfaceLock_ != link) || (device && *device != link);
    if (!blocked) return errors::none;
    if (!(flags & vxi11::flags::waitLock)) return errors::lockedByAnother;
    // A call made at 0 ms with a lock timeout of 2000 ms has its deadline at 2000; run again at
    // 500 it still has 2000, not 2500. With a timeout of 0 the deadline is already reached, and
    // the call is refused at once.
    GatewayClock::time_point deadline = attempt.deadline.value_or(attempt.now + ms(lockTimeoutMs));
    if (attempt.now >= deadline) return errors::lockedByAnother;
    wait = Wait{deadline, true, link, waitError};
    return errors::none;
}

void Vxi11Gateway::release(int32_t link) {
    // An empty interfaceLock_ equals no link, so a link without locks passes through here
    // unharmed.
    if (interfaceLock_ == link) interfaceLock_.reset();
    std::erase_if(deviceLocks_, [&](const auto& entry) { return entry.second == link; });
}

// The results of a procedure that set `wait` are not to be sent, whatever it put in `out`; nullopt
// says so.
std::optional<AcceptStatus> Vxi11Gateway::call(const gpib::rpc::Call& c, const Attempt& attempt,
                                               std::optional<Wait>& wait, std::string& out) {
    AcceptStatus status = AcceptStatus::procedureUnavailable;
    switch (c.procedure) {
    case procedures::createLink: status = createLink(c.arguments, attempt, wait, out); break;
    case procedures::deviceWrite: status = deviceWrite(c.arguments, attempt, wait, out); break;
    case procedures::deviceRead: status = deviceRead(c.arguments, attempt, wait, out); break;
    case procedures::deviceReadStb:
    case procedures::deviceTrigger:
    case procedures::deviceClear:
    case procedures::deviceRemote:
    case procedures::deviceLocal: status = generic(c.procedure, c.arguments, attempt, wait, out); break;
    case procedures::deviceLock: status = deviceLock(c.arguments, attempt, wait, out); break;
    case procedures::deviceUnlock: status = deviceUnlock(c.arguments, attempt, out); break;
    case procedures::deviceEnableSrq: status = enableSrq(c.arguments, attempt, out); break;
    case procedures::deviceDocmd: status = docmd(c.arguments, attempt, wait, out); break;
    case procedures::destroyLink: status = destroyLink(c.arguments, attempt, out); break;
    // No interrupt channel: a client learns of service requests by device_readstb.
    case procedures::createInterruptChannel: {
        vxi11::RemoteFunc parms;
        // Decoded only to tell malformed arguments from a well-formed request that is not
        // supported.
        status = vxi11::decode(c.arguments, parms) ? putError(out, errors::notSupported) : garbage;
        break;
    }
    case procedures::destroyInterruptChannel: status = putError(out, errors::noChannel); break;
    }
    if (wait) return std::nullopt;
    return status;
}

AcceptStatus Vxi11Gateway::createLink(std::string_view arguments, const Attempt& attempt, std::optional<Wait>& wait, std::string& out) {
    vxi11::CreateLinkParms parms;
    if (!vxi11::decode(arguments, parms)) return garbage;
    std::string name = lowered(parms.device);
    Target target;
    // The names taken, in any case of letters: "gpib0" is the interface, "inst0" the first of
    // devices_, "gpib0,7" primary address 7 and "gpib0,7,2" secondary address 2 there. The address
    // need not be in devices_, so a link to an address where nothing answers can be made.
    if (name == "gpib0") {
        target.interface = true;
    } else if (name == "inst0" && !devices_.empty()) {
        target.address = devices_.front();
    } else if (name.starts_with("gpib0,")) {
        std::string_view rest = std::string_view(name).substr(6);
        size_t comma = rest.find(',');
        // For "7,2" the comma is at 1, giving 7 and 2. Without a comma, substr takes the whole
        // rest. Anything after a second comma falls into the secondary part and is refused there,
        // as in "7,2,3".
        std::optional<int> primary = addressNumber(rest.substr(0, comma));
        std::optional<int> secondary =
            comma == std::string_view::npos ? std::optional<int>(gpib::noSecondary) : addressNumber(rest.substr(comma + 1));
        if (!primary || !secondary) return put(out, vxi11::CreateLinkResp{errors::invalidAddress, 0, 0, 0});
        target.address = {*primary, *secondary};
    } else {
        return put(out, vxi11::CreateLinkResp{errors::invalidAddress, 0, 0, 0});
    }
    size_t held = size_t(std::count_if(links_.begin(), links_.end(),
                                       [&](const auto& entry) { return entry.second.connection == attempt.connection; }));
    if (held >= linksPerConnection) return put(out, vxi11::CreateLinkResp{errors::outOfResources, 0, 0, 0});
    // Done before an id is given out, so a call that waits for a lock takes up no link. Link 0 is
    // nobody's, so any lock held on the target blocks, even one of the same connection. The
    // waitLock flag is supplied here, which leaves the lock timeout alone to decide whether to
    // wait.
    if (parms.lockDevice) {
        int32_t error = lockCheck(0, target, vxi11::flags::waitLock, parms.lockTimeout, attempt, wait,
                                  errors::lockedByAnother);
        if (error || wait) return put(out, vxi11::CreateLinkResp{error, 0, 0, 0});
    }
    while (links_.count(nextLink_) || nextLink_ <= 0) nextLink_ = nextLink_ <= 0 ? 1 : nextLink_ + 1;
    // The loop above has left a positive number that no living link has.
    int32_t id = nextLink_++;
    links_[id] = Link{attempt.connection, target};
    // lockCheck() found the target free earlier in this same call, so the lock can simply be
    // taken.
    if (parms.lockDevice) {
        if (target.interface) interfaceLock_ = id;
        else deviceLocks_[{target.address.primary, target.address.secondary}] = id;
    }
    // largestWriteAsked is what the client is told to keep its writes to; device_write itself
    // takes up to largestMessage.
    return put(out, vxi11::CreateLinkResp{errors::none, id, abortPort_, largestWriteAsked});
}

AcceptStatus Vxi11Gateway::deviceWrite(std::string_view arguments, const Attempt& attempt, std::optional<Wait>& wait, std::string& out) {
    vxi11::WriteParms parms;
    if (!vxi11::decode(arguments, parms)) return garbage;
    const Link* link = linkOf(parms.link, attempt.connection);
    if (!link) return put(out, vxi11::WriteResp{errors::invalidLink, 0});
    int32_t error = lockCheck(parms.link, link->target, parms.flags, parms.lockTimeout, attempt, wait,
                              errors::lockedByAnother);
    if (error || wait) return put(out, vxi11::WriteResp{error, 0});
    // Checked before anything goes on the bus, so that a message too long is refused whole and not
    // sent in part.
    if (parms.data.size() > largestMessage) return put(out, vxi11::WriteResp{errors::parameter, 0});
    // Without the end flag the last byte goes out without END, so a client can spread one message
    // over several writes.
    bool end = parms.flags & vxi11::flags::end;
    // A link to the interface writes the bare bytes, leaving the addressing to the client's own
    // commands; a link to a device has it done by sendMessage().
    gpib::Transfer transfer =
        link->target.interface
            ? controller_.backend->write(reinterpret_cast<const BYTE*>(parms.data.data()), DWORD(parms.data.size()), end, 0)
            : sendMessage(controller_, link->target.address, parms.data, end);
    error = transfer.outcome == gpib::Outcome::done      ? errors::none
            : transfer.outcome == gpib::Outcome::timeout ? errors::ioTimeout
                                                         : errors::ioError;
    // The count goes back even with an error, so that the client knows how much was sent.
    return put(out, vxi11::WriteResp{error, transfer.count});
}

AcceptStatus Vxi11Gateway::deviceRead(std::string_view arguments, const Attempt& attempt, std::optional<Wait>& wait, std::string& out) {
    vxi11::ReadParms parms;
    if (!vxi11::decode(arguments, parms)) return garbage;
    const Link* link = linkOf(parms.link, attempt.connection);
    if (!link) return put(out, vxi11::ReadResp{errors::invalidLink, 0, {}});
    int32_t error = lockCheck(parms.link, link->target, parms.flags, parms.lockTimeout, attempt, wait,
                              errors::lockedByAnother);
    if (error || wait) return put(out, vxi11::ReadResp{error, 0, {}});
    bool termCharSet = parms.flags & vxi11::flags::termCharSet;
    int stop = termCharSet ? int(BYTE(parms.termChar)) : noStop;
    // A client may ask for any size; this bounds the memory and the reply. A result shorter than
    // the request is allowed for by the reason bits.
    size_t most = std::min<size_t>(parms.requestSize, largestMessage);
    // The data go straight behind the words of error, reason and length, filled in after.
    const size_t start = out.size();
    out.append(3 * gpib::xdr::wordBytes, '\0');
    Reply reply;
    if (link->target.interface) {
        // Room is made for the most that may come, then cut to what did come, so the backend can
        // write straight into the reply.
        out.resize(start + 3 * gpib::xdr::wordBytes + most);
        gpib::Transfer transfer = controller_.backend->read(
            reinterpret_cast<BYTE*>(out.data() + start + 3 * gpib::xdr::wordBytes), DWORD(most), 0);
        out.resize(start + 3 * gpib::xdr::wordBytes + transfer.count);
        reply.end = transfer.end;
        reply.outcome = transfer.outcome;
    } else {
        reply = receiveReplyInto(controller_, link->target.address, stop, most, out);
    }
    size_t count = out.size() - start - 3 * gpib::xdr::wordBytes;
    // Several reasons may hold at once: 10 bytes asked for and 10 received with END on the last
    // gives both end and requestCount.
    int32_t reason = 0;
    if (reply.end) reason |= vxi11::reasons::end;
    if (termCharSet && count > 0 && BYTE(out.back()) == BYTE(stop)) reason |= vxi11::reasons::character;
    if (count == most && most > 0) reason |= vxi11::reasons::requestCount;
    error = errors::none;
    // With no reason to have stopped, the read broke off: it failed or timed out. Bytes that did
    // arrive go back along with the error. A request for 0 bytes is no error and ends with no
    // reason.
    if (!reason && most > 0) {
        bool failed = reply.outcome != gpib::Outcome::done && reply.outcome != gpib::Outcome::timeout;
        error = failed ? errors::ioError : errors::ioTimeout;
        // The device has nothing to say: a bus read would wait out its timeout.
        if (!failed && count == 0 && parms.ioTimeout > 0)
            wait = Wait{attempt.now + ms(parms.ioTimeout), false, parms.link, errors::ioTimeout};
    }
    // XDR fills opaque data up to whole words of 4 bytes: 5 bytes of data get 3 zero bytes. The
    // length sent stays 5.
    out.append(gpib::xdr::padded(count) - count, '\0');
    std::string words;
    gpib::xdr::Writer writer(words);
    writer.int32(error);
    writer.int32(reason);
    writer.uint32(uint32_t(count));
    // Exactly the three words left free above, so the data behind them do not move.
    out.replace(start, words.size(), words);
    return AcceptStatus::success;
}

int32_t Vxi11Gateway::genericOperation(uint32_t procedure, const Target& target, uint32_t& statusByte) {
    if (target.interface) {
        // Of the generic procedures, only a clear makes sense for the interface as a whole, and it
        // goes to all devices.
        if (procedure != procedures::deviceClear) return errors::notSupported;
        clearAllDevices(controller_);
        return errors::none;
    }
    switch (procedure) {
    case procedures::deviceReadStb: {
        std::optional<BYTE> status = serialPoll(controller_, target.address);
        if (!status) return errors::ioError;
        statusByte = *status;
        return errors::none;
    }
    case procedures::deviceTrigger: triggerDevices(controller_, {target.address}); return errors::none;
    case procedures::deviceClear: clearDevice(controller_, target.address); return errors::none;
    case procedures::deviceRemote:
        // By IEEE 488 a device goes to remote when it is addressed to listen while REN is true.
        // Hence the order, and the message with no bytes, which serves for the addressing alone.
        controller_.backend->setRemoteEnable(true);
        remoteEnable_ = true;
        sendMessage(controller_, target.address, {}, false);
        return errors::none;
    case procedures::deviceLocal: deviceToLocal(controller_, target.address); return errors::none;
    }
    return errors::notSupported;
}

AcceptStatus Vxi11Gateway::generic(uint32_t procedure, std::string_view arguments, const Attempt& attempt,
                                std::optional<Wait>& wait, std::string& out) {
    vxi11::GenericParms parms;
    if (!vxi11::decode(arguments, parms)) return garbage;
    // device_readstb has a status byte in its results even when it fails; the other procedures
    // have just the error.
    auto result = [&](int32_t error, uint32_t status) {
        return procedure == procedures::deviceReadStb ? put(out, vxi11::ReadStbResp{error, status}) : putError(out, error);
    };
    const Link* link = linkOf(parms.link, attempt.connection);
    if (!link) return result(errors::invalidLink, 0);
    int32_t error = lockCheck(parms.link, link->target, parms.flags, parms.lockTimeout, attempt, wait,
                              errors::lockedByAnother);
    if (error || wait) return result(error, 0);
    uint32_t status = 0;
    error = genericOperation(procedure, link->target, status);
    return result(error, status);
}

AcceptStatus Vxi11Gateway::deviceLock(std::string_view arguments, const Attempt& attempt, std::optional<Wait>& wait, std::string& out) {
    vxi11::LockParms parms;
    if (!vxi11::decode(arguments, parms)) return garbage;
    const Link* link = linkOf(parms.link, attempt.connection);
    if (!link) return putError(out, errors::invalidLink);
    int32_t error = lockCheck(parms.link, link->target, parms.flags, parms.lockTimeout, attempt, wait,
                              errors::lockedByAnother);
    if (error || wait) return putError(out, error);
    // A link that already holds the lock passes lockCheck() and takes it again. Locks are not
    // counted, so one unlock frees it.
    if (link->target.interface) interfaceLock_ = parms.link;
    else deviceLocks_[{link->target.address.primary, link->target.address.secondary}] = parms.link;
    return putError(out, errors::none);
}

AcceptStatus Vxi11Gateway::deviceUnlock(std::string_view arguments, const Attempt& attempt, std::string& out) {
    vxi11::LinkParms parms;
    if (!vxi11::decode(arguments, parms)) return garbage;
    const Link* link = linkOf(parms.link, attempt.connection);
    if (!link) return putError(out, errors::invalidLink);
    // An empty holder is unequal to any link, so this covers both a free target and one locked by
    // another link.
    if (holderOf(link->target) != parms.link) return putError(out, errors::noLockHeld);
    // Frees every lock of the link, which is at most one, as a link locks nothing but its own
    // target.
    release(parms.link);
    return putError(out, errors::none);
}

AcceptStatus Vxi11Gateway::enableSrq(std::string_view arguments, const Attempt& attempt, std::string& out) {
    vxi11::EnableSrqParms parms;
    if (!vxi11::decode(arguments, parms)) return garbage;
    // Taken, though no service request is ever sent: there is no interrupt channel.
    return putError(out, linkOf(parms.link, attempt.connection) ? errors::none : errors::invalidLink);
}

int32_t Vxi11Gateway::boardCommand(int32_t command, std::string_view dataIn, bool networkOrder, int32_t dataSize,
                                   std::string& dataOut) {
    namespace commands = vxi11::commands;
    if (command == commands::sendCommand) {
        if (dataIn.empty()) return errors::parameter;
        gpib::Transfer transfer =
            controller_.backend->sendCommands(reinterpret_cast<const BYTE*>(dataIn.data()), DWORD(dataIn.size()));
        if (transfer.outcome != gpib::Outcome::done) return errors::ioError;
        // The commands sent are returned as the result. Byte order and data size play no part for
        // this command, since its data are plain bytes.
        dataOut = dataIn;
        return errors::none;
    }
    if (command == commands::ifcControl) {
        return controller_.backend->interfaceClear() == gpib::Outcome::done ? errors::none : errors::ioError;
    }
    // Tested before the value is read, so an unknown command is reported as not supported,
    // whatever its data.
    if (command != commands::renControl && command != commands::busAddress && command != commands::busStatus)
        return errors::notSupported;
    std::optional<uint32_t> value = dataValue(dataIn, networkOrder, dataSize);
    if (!value) return errors::parameter;
    if (command == commands::renControl) {
        if (controller_.backend->setRemoteEnable(*value != 0) != gpib::Outcome::done) return errors::ioError;
        // Noted only once the backend has done it, since the bus status for REN is answered from
        // this flag and not from the bus.
        remoteEnable_ = *value != 0;
        dataOut = dataIn;
        return errors::none;
    }
    if (command == commands::busAddress) {
        if (*value > uint32_t(gpib::lastPrimary)) return errors::parameter;
        WORD previous = 0;
        if (controller_.backend->setOwnAddress(WORD(*value), previous) != gpib::Outcome::done) return errors::ioError;
        // Kept in step with the backend: the address status below is read from here, and the
        // helpers that are handed controller_ see the new address too.
        controller_.ownAddress = WORD(*value);
        dataOut = dataIn;
        return errors::none;
    }
    // For bus_status the value says which status is wanted. The gateway always calls itself system
    // controller and controller in charge; the service request line is asked of the backend each
    // time.
    std::optional<uint32_t> status;
    switch (int32_t(*value)) {
    case vxi11::busStatus::remote: status = remoteEnable_; break;
    case vxi11::busStatus::serviceRequest: status = controller_.backend->serviceRequested(); break;
    case vxi11::busStatus::systemController:
    case vxi11::busStatus::controllerInCharge: status = 1; break;
    case vxi11::busStatus::address: status = controller_.ownAddress; break;
    default: return errors::notSupported;
    }
    // The answer has the same width and byte order as the request, and dataValue() has already
    // made sure that the width is 2 or 4.
    dataOut = dataOf(*status, networkOrder, dataSize);
    return errors::none;
}

AcceptStatus Vxi11Gateway::docmd(std::string_view arguments, const Attempt& attempt, std::optional<Wait>& wait, std::string& out) {
    vxi11::DocmdParms parms;
    if (!vxi11::decode(arguments, parms)) return garbage;
    const Link* link = linkOf(parms.link, attempt.connection);
    if (!link) return put(out, vxi11::DocmdResp{errors::invalidLink, {}});
    int32_t error = lockCheck(parms.link, link->target, parms.flags, parms.lockTimeout, attempt, wait,
                              errors::lockedByAnother);
    if (error || wait) return put(out, vxi11::DocmdResp{error, {}});
    // The board commands need a link to the interface. The lock is checked first, so a link to a
    // locked device may wait before it is told this.
    if (!link->target.interface) return put(out, vxi11::DocmdResp{errors::notSupported, {}});
    std::string dataOut;
    error = boardCommand(parms.command, parms.dataIn, parms.networkOrder, parms.dataSize, dataOut);
    return put(out, vxi11::DocmdResp{error, dataOut});
}

AcceptStatus Vxi11Gateway::destroyLink(std::string_view arguments, const Attempt& attempt, std::string& out) {
    vxi11::LinkParms parms;
    if (!vxi11::decode(arguments, parms)) return garbage;
    if (!linkOf(parms.link, attempt.connection)) return putError(out, errors::invalidLink);
    // Locks first: once the link is gone, linkOf() refuses its id, and no device_unlock could free
    // them.
    release(parms.link);
    links_.erase(parms.link);
    return putError(out, errors::none);
}

}  // namespace serve
