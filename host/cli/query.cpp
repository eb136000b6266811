// kvx query and kvx write: one message to the instrument through the GPIB library,
// as an interactive GPIB terminal sends it, and for a query the reply: its text, a
// definite-length block as its length and first bytes, or every byte into a file.
#include <cstdio>
#include <string>

#include "host/flows/messages.h"
#include "host/cli/command_output.h"
#include "host/cli/command_session.h"
#include "host/cli/json_line.h"
#include "host/cli/options.h"
#include "host/cli/report.h"
#include "host/flows/session.h"
#include "gpib/codes.h"
#include "host/flows/waveform_output.h"
#include "host/driver.h"
#include "text/safe_text.h"
#include "records/gpib.h"
#include "records/records.h"
#include "win16/windows.h"

namespace {

constexpr BYTE untalk = 95, unlisten = 63, listenBase = 32, talkBase = 64, secondaryBase = 96, goToLocal = 1;
constexpr DWORD chunk = 65536;
// A reply is read until END; beyond this it is not a reply a person reads.
constexpr size_t longestReply = size_t(16) << 20;

// GPIB.DLL as the driver loads it, with the board the instrument is on.
struct Gpib {
    HINSTANCE module = 0;
    gpibEntries::Entry2* entry2 = nullptr;
    gpibEntries::Entry3* entry3 = nullptr;
    gpibEntries::Entry4* entry4 = nullptr;
    gpibEntries::Entry5* entry5 = nullptr;
    INT16 descriptor = -1;
    WORD ownAddress = 0;
    BYTE status[gpibStatus::size] = {};

    bool failed() const { return (gpibStatus::statusWord.get(status) & gpibError) != 0; }
    bool ended() const { return (gpibStatus::statusWord.get(status) & gpibStatusBits::end) != 0; }
    DWORD count() const { return gpibStatus::byteCount.get(status); }
    // Why the last call failed, in the words of the error code.
    std::string why() const {
        switch (gpibStatus::errorCode.get(status)) {
        case 2: return "no listener: nothing answers at that address";
        case 3: return "the board is not addressed for the transfer";
        case 4: return "the GPIB library refused an argument";
        case 6: return "timeout: no reply in time";
        case 7: return "no such board";
        }
        return "the bus failed";
    }
};

template <class F>
F* entryOf(HINSTANCE module, WORD ordinal) {
    return win16::procFromInstance<F>(GetProcAddress(module, MAKEINTRESOURCE(ordinal)));
}

// The board found and set up as the driver sets it up: its own address, a 10 s
// timeout, controller, remote enable, interface clear. False after saying why not.
bool openBoard(Gpib& gpib, int board) {
    gpib.module = LoadLibrary("GPIB.DLL");
    if (gpib.module < 32) {
        say("cannot load the GPIB library: " + loadErrorText(gpib.module));
        gpib.module = 0;
        return false;
    }
    gpib.entry2 = entryOf<gpibEntries::Entry2>(gpib.module, gpibEntries::ordinal2);
    gpib.entry3 = entryOf<gpibEntries::Entry3>(gpib.module, gpibEntries::ordinal3);
    gpib.entry4 = entryOf<gpibEntries::Entry4>(gpib.module, gpibEntries::ordinal4);
    gpib.entry5 = entryOf<gpibEntries::Entry5>(gpib.module, gpibEntries::ordinal5);
    if (!gpib.entry2 || !gpib.entry3 || !gpib.entry4 || !gpib.entry5) {
        say("the GPIB library lacks an entry");
        return false;
    }
    const std::string name = "GPIB" + std::to_string(board);
    gpib.descriptor = gpib.entry5(gpib.status, name.c_str());
    if (gpib.descriptor < 0) {
        say(name + ": no such board");
        return false;
    }
    // Setting the own address answers the previous one in the error code.
    gpib.entry3(gpibCodes::setPrimaryAddress, gpib.status, gpib.descriptor, 30);
    gpib.ownAddress = gpibStatus::errorCode.get(gpib.status);
    gpib.entry3(gpibCodes::setPrimaryAddress, gpib.status, gpib.descriptor, gpib.ownAddress);
    gpib.entry3(gpibCodes::setTimeout, gpib.status, gpib.descriptor, timeoutTenSeconds);
    gpib.entry3(gpibCodes::setEndOnWrite, gpib.status, gpib.descriptor, 1);
    for (WORD code : {gpibCodes::setControllerMode, gpibCodes::setRemoteEnable}) {
        gpib.entry3(code, gpib.status, gpib.descriptor, 1);
        if (gpib.failed()) break;
    }
    if (!gpib.failed()) gpib.entry2(gpibCodes::interfaceClear, gpib.status, gpib.descriptor);
    if (gpib.failed()) say(name + ": " + gpib.why());
    return !gpib.failed();
}

// Unaddresses everyone, then addresses the board and the device, one to talk and
// the other to listen.
bool address(Gpib& gpib, BYTE boardRole, BYTE deviceRole, int primary, int secondary) {
    BYTE bytes[5] = {untalk, unlisten, BYTE(boardRole + gpib.ownAddress), BYTE(deviceRole + primary)};
    DWORD count = 4;
    if (secondary >= 0) bytes[count++] = BYTE(secondaryBase + secondary);
    gpib.entry4(gpibCodes::sendCommandBytes, gpib.status, gpib.descriptor, bytes, count);
    return !gpib.failed();
}

void unaddress(Gpib& gpib) {
    BYTE bytes[2] = {untalk, unlisten};
    gpib.entry4(gpibCodes::sendCommandBytes, gpib.status, gpib.descriptor, bytes, 2);
}

// The reply as a person reads it: its text with control bytes escaped, and a
// definite-length block (#<n><length><bytes>) as its length and first bytes.
std::string withoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string shownReply(const std::string& reply) {
    const std::string text = withoutLineEnd(reply);
    size_t hash = text.find('#');
    if (hash == std::string::npos || hash + 1 >= text.size() || text[hash + 1] < '1' || text[hash + 1] > '9')
        return text::shown(text) + "\n";
    size_t digits = size_t(text[hash + 1] - '0');
    if (hash + 2 + digits > text.size()) return text::shown(text) + "\n";
    const std::string lengthText = text.substr(hash + 2, digits);
    size_t length = 0;
    for (char c : lengthText) {
        if (c < '0' || c > '9') return text::shown(text) + "\n";
        length = length * 10 + size_t(c - '0');
    }
    const size_t start = hash + 2 + digits;
    const size_t present = std::min(length, reply.size() - start);
    std::string shown = text::shown(text.substr(0, hash)) + "#" + text.substr(hash + 1, 1 + digits) +
                        ": a block of " + std::to_string(length) + " bytes";
    if (present < length) shown += " (" + std::to_string(present) + " of them received)";
    if (present > 0) {
        shown += ", the first:";
        char hex[4];
        for (size_t i = 0; i < std::min<size_t>(present, 16); ++i) {
            std::snprintf(hex, sizeof hex, " %02x", unsigned(static_cast<unsigned char>(reply[start + i])));
            shown += hex;
        }
    }
    if (start + present < text.size()) shown += ", then " + text::shown(text.substr(start + present));
    return shown + "\n";
}

}  // namespace

int runMessage(const GlobalOptions& options, const MessageOptions& message, Report& report) {
    if (!outputsReplaceable({message.outputFile})) return exitFailure;
    CommandSession session;
    if (!openSession(options, session)) return closeSession(session, exitFailure);
    const void* record = GlobalLock(session.instrument);
    const int primary = instrumentRecord::primaryAddress.get(record);
    const int secondary = instrumentRecord::secondaryAddress.get(record);
    GlobalUnlock(session.instrument);
    const std::string where = "GPIB" + std::to_string(options.board) + " address " + std::to_string(primary);

    Gpib gpib;
    const bool opened = openBoard(gpib, options.board);
    bool done = opened && address(gpib, talkBase, listenBase, primary, secondary);
    if (done) {
        gpib.entry4(gpibCodes::writeBytes, gpib.status, gpib.descriptor, const_cast<char*>(message.text.data()),
                    DWORD(message.text.size()));
        done = !gpib.failed();
    }
    if (opened && !done) say(where + ": " + gpib.why());
    std::string reply;
    if (done && message.query) {
        done = address(gpib, listenBase, talkBase, primary, secondary);
        while (done && reply.size() <= longestReply) {
            std::string part(chunk, '\0');
            gpib.entry4(gpibCodes::readBytes, gpib.status, gpib.descriptor, part.data(), chunk);
            done = !gpib.failed();
            reply.append(part.data(), std::min<DWORD>(gpib.count(), chunk));
            if (!done || gpib.ended() || gpib.count() == 0) break;
        }
        if (!done) say(where + ": " + gpib.why());
        else if (reply.size() > longestReply) say(where + ": the reply goes on beyond 16 MiB");
        done = done && reply.size() <= longestReply;
    }
    if (gpib.descriptor >= 0) {
        // The instrument back at its front panel, as the driver leaves it.
        BYTE command = goToLocal;
        if (address(gpib, talkBase, listenBase, primary, secondary))
            gpib.entry4(gpibCodes::sendCommandBytes, gpib.status, gpib.descriptor, &command, 1);
        unaddress(gpib);
    }
    if (gpib.module) FreeLibrary(gpib.module);
    if (done && message.query && !message.outputFile.empty()) done = writeText(message.outputFile, reply, report);
    if (done && options.json) {
        nlohmann::ordered_json json = {{"message", message.text}};
        if (message.query && message.outputFile.empty()) json["reply"] = withoutLineEnd(reply);
        if (message.query && !message.outputFile.empty()) {
            json["file"] = message.outputFile;
            json["bytes"] = reply.size();
        }
        report.add(jsonLine(json));
    } else if (done && message.query && message.outputFile.empty()) {
        report.add(shownReply(reply));
    }
    return closeSession(session, done ? exitSuccess : exitFailure);
}
