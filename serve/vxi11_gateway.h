// The simulated bus as a VXI-11 gateway (the TCP/IP instrument protocol with its
// IEEE 488 gateway part), apart from the sockets: what each call of the core and the
// abort channel does, the links of every client and the locks they hold.
//
// Device names (any letter case): "gpib0,PAD" and "gpib0,PAD,SAD" (0..30) a device
// on the bus, addressed by the gateway for each transfer; "inst0" the first simulated
// scope; "gpib0" the interface itself, whose device_docmd carries the board-level
// operations: send command bytes with ATN, bus status, REN control, IFC control, bus
// address (ATN and pass control are not supported: the simulated bus has no ATN line
// of its own, and no device here can take control; nor is bus status of NDAC, talker
// or listener, which the simulated bus does not show). device_write and device_read of
// the interface link move data bytes with the addressing as the command bytes left it.
//
// On a device link: device_write (END on the last byte with the end flag),
// device_read (up to the request size, the termination character or END),
// device_readstb a serial poll, device_trigger a GET, device_clear a SDC,
// device_remote REN and the device addressed to listen, device_local a GTL; on the
// interface link device_clear is a DCL. What a link cannot do is error 8. There is no
// interrupt channel (create_intr_chan is error 8): a client learns of a service request
// by device_readstb, and device_enable_srq is taken without effect.
//
// A lock belongs to a link: the interface's lock keeps every other link off the bus,
// a device's lock other links off that device. A call of another link on a locked
// device fails with error 11, or with the wait-lock flag waits up to its lock timeout
// for the lock (and so does create_link asked to lock). A read that finds nothing
// waits out its I/O timeout before it answers error 15, as a bus read would. A waiting
// call ends early with error 23 when device_abort for its link comes on the abort
// channel. Links, locks and a waiting call go with the client's connection.
//
// A connection holds up to linksPerConnection links; more are error 9.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpib/command_bytes.h"
#include "gpib/rpc_message.h"
#include "serve/controller.h"
#include "serve/rpc_service.h"

namespace serve {

using ConnectionId = uint64_t;
using GatewayClock = std::chrono::steady_clock;

constexpr size_t linksPerConnection = 256;
// The largest device_write a link asks for (create_link's maxRecvSize). A larger one
// is taken too, up to largestMessage; but a common client marks END only on a
// last piece of at most 1 KiB, whatever the size it was given.
constexpr uint32_t largestWriteAsked = 1024;

struct Vxi11Delivery {
    ConnectionId connection;
    std::string record;  // the reply, record-marked
};

class Vxi11Gateway {
public:
    Vxi11Gateway(const Controller& controller, std::vector<gpib::BusAddress> devices);

    // The port create_link gives for the abort channel.
    void setAbortPort(uint16_t port) { abortPort_ = port; }

    // Appends the record-marked reply to a record of the core channel to `out`; false
    // when none goes now: the record is no call, or the call waits (waiting() says so,
    // and its reply comes from due()).
    bool coreRecord(ConnectionId connection, std::string_view record, GatewayClock::time_point now,
                    std::string& out);
    bool abortRecord(std::string_view record, std::string& out);
    // The client's call waits; take nothing more from it meanwhile.
    bool waiting(ConnectionId connection) const;
    // Its links go, their locks with them.
    void connectionClosed(ConnectionId connection);
    // The replies of waiting calls whose lock came free, whose time ran out, or that
    // were aborted, in the order the calls came.
    std::vector<Vxi11Delivery> due(GatewayClock::time_point now);
    std::optional<GatewayClock::time_point> nextDeadline() const;

    size_t linkCount() const { return links_.size(); }

private:
    struct Target {
        bool interface = false;
        gpib::BusAddress address;  // of a device
    };
    struct Link {
        ConnectionId connection;
        Target target;
    };
    struct Waiting {
        ConnectionId connection;
        int32_t link;
        std::string record;
        GatewayClock::time_point deadline;
        bool forLock;          // tried again whenever a lock comes free
        std::string expired;   // the reply at the deadline
        std::string aborted;   // the reply to an abort
        bool abortRequested = false;
    };
    // One attempt at a call: at the first, `deadline` is unset.
    struct Attempt {
        ConnectionId connection;
        GatewayClock::time_point now;
        std::optional<GatewayClock::time_point> deadline;
    };
    // What a call asks for when it cannot be answered now.
    struct Wait {
        GatewayClock::time_point deadline;
        bool forLock = false;
        int32_t link = 0;
        int32_t expiredError = 0;
    };

    static Waiting waitingFor(ConnectionId connection, std::string_view record, const Wait& wait);
    std::optional<gpib::rpc::AcceptStatus> call(const gpib::rpc::Call& call, const Attempt& attempt,
                                                std::optional<Wait>& wait, std::string& out);
    bool attemptRecord(std::string_view record, const Attempt& attempt, std::optional<Wait>& wait, std::string& out);

    // The link of this connection, nullptr for none (never created, destroyed, or of
    // another connection).
    const Link* linkOf(int32_t link, ConnectionId connection) const;
    // 0, or the error of a link kept off its device by another's lock; a wait when the
    // flags ask for one and the time allows.
    int32_t lockCheck(int32_t link, const Target& target, int32_t flags, uint32_t lockTimeoutMs,
                      const Attempt& attempt, std::optional<Wait>& wait, int32_t waitError) const;
    std::optional<int32_t> holderOf(const Target& target) const;
    void release(int32_t link);

    gpib::rpc::AcceptStatus createLink(std::string_view arguments, const Attempt& attempt, std::optional<Wait>& wait, std::string& out);
    gpib::rpc::AcceptStatus deviceWrite(std::string_view arguments, const Attempt& attempt, std::optional<Wait>& wait, std::string& out);
    gpib::rpc::AcceptStatus deviceRead(std::string_view arguments, const Attempt& attempt, std::optional<Wait>& wait, std::string& out);
    gpib::rpc::AcceptStatus generic(uint32_t procedure, std::string_view arguments, const Attempt& attempt,
                      std::optional<Wait>& wait, std::string& out);
    gpib::rpc::AcceptStatus deviceLock(std::string_view arguments, const Attempt& attempt, std::optional<Wait>& wait, std::string& out);
    gpib::rpc::AcceptStatus deviceUnlock(std::string_view arguments, const Attempt& attempt, std::string& out);
    gpib::rpc::AcceptStatus enableSrq(std::string_view arguments, const Attempt& attempt, std::string& out);
    gpib::rpc::AcceptStatus docmd(std::string_view arguments, const Attempt& attempt, std::optional<Wait>& wait, std::string& out);
    gpib::rpc::AcceptStatus destroyLink(std::string_view arguments, const Attempt& attempt, std::string& out);

    // The outcome of a device-level operation of the bus.
    int32_t genericOperation(uint32_t procedure, const Target& target, uint32_t& statusByte);
    int32_t boardCommand(int32_t command, std::string_view dataIn, bool networkOrder, int32_t dataSize,
                         std::string& dataOut);

    Controller controller_;
    std::vector<gpib::BusAddress> devices_;
    uint16_t abortPort_ = 0;
    std::map<int32_t, Link> links_;
    int32_t nextLink_ = 1;
    std::optional<int32_t> interfaceLock_;
    std::map<std::pair<int, int>, int32_t> deviceLocks_;
    std::deque<Waiting> waiting_;
    bool remoteEnable_ = false;  // as the gateway last set it
};

}  // namespace serve
