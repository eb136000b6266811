// A board behind a LAN/GPIB gateway that speaks VXI-11 (the TCP/IP instrument
// protocol with its IEEE 488 gateway part). Options:
//   host=HOST[:PORT]   the gateway (an IPv6 host in brackets); without a port, the
//                      portmapper on HOST gives the core channel's. Required; the
//                      short form is "vxi11:HOST[:PORT]".
//   interface=NAME     the gateway's name of its GPIB interface, default gpib0
//   portmapper-port=N  where HOST's portmapper listens, default 111
//   timeout-ms=N       the longest wait where the driver sets none: connecting, the
//                      board-level operations, transfers under a board timeout of
//                      none; default 10000
//
// open() connects (or connects again after the connection failed) and makes the
// interface link (NAME). The board-level operations go through that link's
// device_docmd: command bytes with ATN, REN control, IFC control, bus address, and the
// SRQ line by bus status. System control and the board's own go-to-local ask the
// gateway nothing: the gateway is the system controller.
//
// Data go through device links (NAME,PAD or NAME,PAD,SAD), made at a device's first
// transfer and kept: the command bytes are decoded here (gpib/command_bytes.h) to know
// whom the driver addressed, as the gateway addresses the device itself. A write needs
// the board as talker and one device listener (else not addressed / no listener, as on
// the simulated bus) and goes in pieces of the link's largest, END with the last when
// asked. A read needs the board as listener and a device as talker, and asks for as
// many bytes as the driver; between SPE and SPD (a serial poll) it is device_readstb of
// the talker, whose status byte is the read's one byte. A transfer's I/O timeout is the
// board's timeout; the call itself waits two seconds longer.
//
// An error the gateway answers is said by name in a trace line ("vxi11: device_write
// to 5: operation not supported (error 8)"); I/O timeout is a timeout, every other
// error fails the call. A connection that is refused, lost or stuck is given up: every
// call fails until an open connects again.

#include <algorithm>
#include <map>
#include <optional>

#include "gpib/backend_kinds.h"
#include "gpib/byte_stream.h"
#include "gpib/command_bytes.h"
#include "gpib/rpc_client.h"
#include "gpib/trace.h"
#include "gpib/vxi11_messages.h"

namespace gpib {

namespace {

namespace procedures = vxi11::procedures;
namespace errors = vxi11::errors;

// A reply holds a read of 16 MiB at the most, with room for its header.
constexpr size_t largestReply = (size_t(16) << 20) + 4096;
constexpr DWORD callMarginMs = 2000;

struct GatewaySetup {
    StreamDevice core;  // port 0 until the portmapper gives it
    std::string interface = "gpib0";
    DWORD portmapperPort = portmap::wellKnownPort;
    DWORD timeoutMs = 10000;
};

std::string parseSetup(const Options& options, GatewaySetup& setup) {
    bool hasHost = false;
    for (const Option& option : options) {
        if (option.key == "host") {
            std::string error = parseStreamDevice("tcp:" + option.value, 0, setup.core);
            if (!error.empty() || setup.core.host.empty()) return "host=" + option.value + " is not HOST[:PORT]";
            hasHost = true;
        } else if (option.key == "interface") {
            if (option.value.empty() || option.value.size() > 64) return "interface=" + option.value + " is no name";
            setup.interface = option.value;
        } else if (option.key == "portmapper-port") {
            if (std::string error = readNumberOption(option, 1, 65535, setup.portmapperPort); !error.empty()) return error;
        } else if (option.key == "timeout-ms") {
            if (std::string error = readNumberOption(option, 1, 3600000, setup.timeoutMs); !error.empty()) return error;
        } else {
            return "unknown option '" + option.key + "' for vxi11";
        }
    }
    return hasHost ? "" : "vxi11 needs host=HOST[:PORT]";
}

std::string deviceText(BusAddress device) {
    std::string text = std::to_string(device.primary);
    if (device.secondary != noSecondary) text += "," + std::to_string(device.secondary);
    return text;
}

// docmd's data: a 16-bit value in network order.
std::string shortData(uint32_t value) { return {char(value >> 8), char(value)}; }

class Vxi11Backend final : public Backend {
public:
    Vxi11Backend(int board, GatewaySetup setup) : board_(board), setup_(std::move(setup)) {}

    Outcome open() override {
        if (client_.connected() && interfaceLink_) return Outcome::done;
        dropConnection();
        StreamDevice core = setup_.core;
        if (core.port == 0) {
            StreamDevice portmapper = core;
            portmapper.port = WORD(setup_.portmapperPort);
            std::string problem;
            core.port = rpc::portOf(portmapper, vxi11::coreProgram, vxi11::programVersion, setup_.timeoutMs, problem);
            if (core.port == 0) return troubled(problem);
        }
        if (std::string error = client_.connect(core, setup_.timeoutMs); !error.empty()) return troubled(error);
        std::optional<vxi11::CreateLinkResp> link = createLink(setup_.interface);
        if (!link) {
            dropConnection();
            return Outcome::failed;
        }
        interfaceLink_ = link->link;
        return Outcome::done;
    }

    Transfer sendCommands(const BYTE* bytes, DWORD count) override {
        if (!connected()) return {notConnected()};
        if (count == 0) return {};
        std::string data(reinterpret_cast<const char*>(bytes), count);
        Outcome outcome = docmd(vxi11::commands::sendCommand, data, 1, "send command");
        if (outcome != Outcome::done) return {outcome};
        for (DWORD i = 0; i < count; ++i) {
            CommandAction action = applyCommand(addressing_, bytes[i]);
            if (action == CommandAction::serialPollEnable) serialPolling_ = true;
            if (action == CommandAction::serialPollDisable) serialPolling_ = false;
        }
        return {Outcome::done, count};
    }

    Transfer write(const BYTE* bytes, DWORD count, bool end, DWORD timeoutMicroseconds) override {
        if (!connected()) return {notConnected()};
        if (!isTalker(addressing_, own())) return {Outcome::notAddressed};
        std::vector<BusAddress> listeners = deviceListeners(addressing_, ownAddress_);
        if (listeners.empty()) return {Outcome::noListener};
        if (listeners.size() > 1)
            return {traced(Outcome::failed, std::to_string(listeners.size()) + " listeners; a device link writes to one")};
        if (count == 0) return {};
        std::optional<Link> link = linkFor(listeners.front());
        if (!link) return {Outcome::failed};
        DWORD ioTimeout = waitMs(timeoutMicroseconds);
        DWORD sent = 0;
        while (sent < count) {
            DWORD piece = std::min<DWORD>(count - sent, link->largestWrite);
            bool last = sent + piece == count;
            vxi11::WriteParms parms{link->id, ioTimeout, 0, last && end ? vxi11::flags::end : 0,
                                    {reinterpret_cast<const char*>(bytes) + sent, piece}};
            vxi11::WriteResp resp;
            std::string what = "device_write to " + deviceText(listeners.front());
            Outcome outcome = call(procedures::deviceWrite, parms, ioTimeout, resp, what);
            if (outcome != Outcome::done) return {outcome, sent};
            sent += std::min<DWORD>(resp.size, piece);
            if (resp.error) return {gatewayError(resp.error, what), sent};
            if (resp.size < piece) return {traced(Outcome::failed, what + ": " + std::to_string(resp.size) +
                                                                       " of " + std::to_string(piece) + " bytes taken"),
                                           sent};
        }
        return {Outcome::done, sent};
    }

    Transfer read(BYTE* buffer, DWORD count, DWORD timeoutMicroseconds) override {
        if (!connected()) return {notConnected()};
        if (!isListener(addressing_, own())) return {Outcome::notAddressed};
        std::optional<BusAddress> talker = addressing_.talker;
        if (!talker || talker->primary == ownAddress_) return {Outcome::timeout};
        if (count == 0) return {};
        std::optional<Link> link = linkFor(*talker);
        if (!link) return {Outcome::failed};
        DWORD ioTimeout = waitMs(timeoutMicroseconds);
        if (serialPolling_) {
            vxi11::ReadStbResp resp;
            std::string what = "device_readstb of " + deviceText(*talker);
            Outcome outcome = call(procedures::deviceReadStb, vxi11::GenericParms{link->id, 0, 0, ioTimeout}, ioTimeout,
                                   resp, what);
            if (outcome == Outcome::done && resp.error) outcome = gatewayError(resp.error, what);
            if (outcome != Outcome::done) return {outcome};
            buffer[0] = BYTE(resp.stb);
            return {Outcome::done, 1};
        }
        vxi11::ReadResp resp;
        std::string what = "device_read of " + deviceText(*talker);
        Outcome outcome = call(procedures::deviceRead, vxi11::ReadParms{link->id, count, ioTimeout, 0, 0, 0}, ioTimeout,
                               resp, what);
        if (outcome != Outcome::done) return {outcome};
        DWORD got = DWORD(std::min<size_t>(resp.data.size(), count));
        std::copy_n(resp.data.data(), got, buffer);
        if (resp.error) return {gatewayError(resp.error, what), got};
        return {Outcome::done, got, (resp.reason & vxi11::reasons::end) != 0};
    }

    Outcome setOwnAddress(WORD address, WORD& previous) override {
        previous = ownAddress_;
        if (!connected()) return notConnected();
        Outcome outcome = docmd(vxi11::commands::busAddress, shortData(address), 2, "bus address");
        if (outcome == Outcome::done) ownAddress_ = address;
        return outcome;
    }
    // The gateway is the system controller.
    Outcome setSystemController(bool) override { return Outcome::done; }
    Outcome setRemoteEnable(bool on) override {
        if (!connected()) return notConnected();
        return docmd(vxi11::commands::renControl, shortData(on ? 1 : 0), 2, "REN control");
    }
    Outcome interfaceClear() override {
        if (!connected()) return notConnected();
        unaddressAll(addressing_);
        serialPolling_ = false;
        return docmd(vxi11::commands::ifcControl, "", 0, "IFC control");
    }
    // As a controller, the board has no remote state of its own to leave.
    Outcome goToLocal() override { return connected() ? Outcome::done : notConnected(); }

    bool serviceRequested() override {
        if (!connected()) return false;
        std::string status;
        return docmd(vxi11::commands::busStatus, shortData(vxi11::busStatus::serviceRequest), 2, "bus status",
                     &status) == Outcome::done &&
               status == shortData(1);
    }

private:
    struct Link {
        int32_t id;
        DWORD largestWrite;
    };

    bool connected() const { return client_.connected() && interfaceLink_.has_value(); }

    BusAddress own() const { return {ownAddress_, noSecondary}; }

    DWORD waitMs(DWORD microseconds) const {
        return microseconds ? DWORD((uint64_t(microseconds) + 999) / 1000) : setup_.timeoutMs;
    }

    Outcome traced(Outcome outcome, const std::string& why) {
        addTrace(board_, "vxi11: " + why);
        return outcome;
    }

    Outcome troubled(const std::string& why) {
        reportTrouble(board_, "vxi11: " + why);
        return Outcome::failed;
    }

    Outcome notConnected() { return traced(Outcome::failed, "not connected"); }

    Outcome gatewayError(int32_t error, const std::string& what) {
        return traced(error == errors::ioTimeout ? Outcome::timeout : Outcome::failed,
                      what + ": " + vxi11::errorText(error));
    }

    void dropConnection() {
        client_.close();
        interfaceLink_.reset();
        deviceLinks_.clear();
    }

    // One call and its results; a connection that failed is given up.
    template <class Parms, class Results>
    Outcome call(uint32_t procedure, const Parms& parms, DWORD ioTimeoutMs, Results& results, const std::string& what) {
        std::string_view bytes;
        std::string problem;
        rpc::CallStatus status = client_.call(vxi11::coreProgram, vxi11::programVersion, procedure,
                                              vxi11::encode(parms), ioTimeoutMs + callMarginMs, bytes, problem);
        if (status == rpc::CallStatus::timeout) return traced(Outcome::timeout, what + ": " + problem);
        if (status == rpc::CallStatus::done && !vxi11::decode(bytes, results))
            problem = "a reply that does not read", status = rpc::CallStatus::failed;
        if (status == rpc::CallStatus::done) return Outcome::done;
        if (!client_.connected()) {
            dropConnection();
            return troubled(what + ": " + problem);
        }
        return traced(Outcome::failed, what + ": " + problem);
    }

    std::optional<vxi11::CreateLinkResp> createLink(const std::string& device) {
        vxi11::CreateLinkResp resp;
        std::string what = "create_link " + device;
        if (call(procedures::createLink, vxi11::CreateLinkParms{board_, false, 0, device}, setup_.timeoutMs, resp,
                 what) != Outcome::done)
            return std::nullopt;
        if (resp.error) {
            gatewayError(resp.error, what);
            return std::nullopt;
        }
        return resp;
    }

    std::optional<Link> linkFor(BusAddress device) {
        auto key = std::make_pair(device.primary, device.secondary);
        if (auto found = deviceLinks_.find(key); found != deviceLinks_.end()) return found->second;
        std::optional<vxi11::CreateLinkResp> resp = createLink(setup_.interface + "," + deviceText(device));
        if (!resp) return std::nullopt;
        Link link{resp->link, DWORD(std::clamp<uint32_t>(resp->maxReceiveSize, 1, uint32_t(1) << 30))};
        deviceLinks_[key] = link;
        return link;
    }

    Outcome docmd(int32_t command, const std::string& data, int32_t dataSize, const char* what,
                  std::string* dataOut = nullptr) {
        vxi11::DocmdParms parms{*interfaceLink_, 0, setup_.timeoutMs, 0, command, true, dataSize, data};
        vxi11::DocmdResp resp;
        Outcome outcome = call(procedures::deviceDocmd, parms, setup_.timeoutMs, resp, what);
        if (outcome != Outcome::done) return outcome;
        if (resp.error) return gatewayError(resp.error, what);
        if (dataOut) *dataOut = resp.dataOut;
        return Outcome::done;
    }

    int board_;
    GatewaySetup setup_;
    rpc::Client client_{largestReply};
    std::optional<int32_t> interfaceLink_;
    std::map<std::pair<int, int>, Link> deviceLinks_;
    Addressing addressing_;
    WORD ownAddress_ = 0;
    bool serialPolling_ = false;  // between SPE and SPD a read is a serial poll
};

std::unique_ptr<Backend> makeBackend(int board, const GatewaySetup& setup) {
    return std::make_unique<Vxi11Backend>(board, setup);
}

const BackendRegistration registration{
    {"vxi11", "host", [](std::string_view text) { return keyValueOptions(text, parseSetup, makeBackend); }}};

}  // namespace

}  // namespace gpib
