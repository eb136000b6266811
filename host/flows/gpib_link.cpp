/*
 * Talks to instruments through four entry points looked up in GPIB.DLL, sending raw command bytes
 * to address talker and listener before data moves. The library calls share one status_ block, so
 * failed() and why() describe only the latest call and must run before the next. open() has to
 * succeed first, as it fills the entry pointers, descriptor and own address the transfers build
 * on. write() and read() leave the bus addressed until unaddress() or toLocal().
 */
#include "host/flows/gpib_link.h"

#include <algorithm>

#include "gpib/codes.h"
#include "host/driver.h"
#include "records/records.h"
#include "win16/windows.h"

namespace {

constexpr BYTE untalk = 95, unlisten = 63, listenBase = 32, talkBase = 64, secondaryBase = 96, goToLocal = 1,
               serialPollEnable = 24, serialPollDisable = 25;
constexpr DWORD chunk = 65536;

template <class F>
F* entryOf(HINSTANCE module, WORD ordinal) {
    return win16::procFromInstance<F>(GetProcAddress(module, MAKEINTRESOURCE(ordinal)));
}

}  // namespace

GpibLink::~GpibLink() {
    if (module_) FreeLibrary(module_);
}

bool GpibLink::failed() const { return (gpibStatus::statusWord.get(status_) & gpibError) != 0; }

// Why the last call failed, in the words of the error code.
std::string GpibLink::why() const {
    switch (gpibStatus::errorCode.get(status_)) {
    case 2: return "no listener: nothing answers at that address";
    case 3: return "the board is not addressed for the transfer";
    case 4: return "the GPIB library refused an argument";
    case 6:  // aborted: by the timeout, or by an interrupt (win16/interrupt.h)
        if (gpibStatus::statusWord.get(status_) & gpibStatusBits::timeout) return "timeout: no reply in time";
        return "interrupted";
    case 7: return "no such board";
    }
    return "the bus failed";
}

std::string GpibLink::open(int board) {
    module_ = LoadLibrary("GPIB.DLL");
    // Win16 reports a failed load as a value below 32; zeroing the handle keeps the destructor
    // from freeing an error code.
    if (module_ < 32) {
        const std::string error = "cannot load the GPIB library: " + loadErrorText(module_);
        module_ = 0;
        return error;
    }
    entry2_ = entryOf<gpibEntries::Entry2>(module_, gpibEntries::ordinal2);
    entry3_ = entryOf<gpibEntries::Entry3>(module_, gpibEntries::ordinal3);
    entry4_ = entryOf<gpibEntries::Entry4>(module_, gpibEntries::ordinal4);
    entry5_ = entryOf<gpibEntries::Entry5>(module_, gpibEntries::ordinal5);
    if (!entry2_ || !entry3_ || !entry4_ || !entry5_) return "the GPIB library lacks an entry";
    const std::string name = "GPIB" + std::to_string(board);
    descriptor_ = entry5_(status_, name.c_str());
    if (descriptor_ < 0) return name + ": no such board";
    // Setting the own address answers the previous one in the error code.
    entry3_(gpibCodes::setPrimaryAddress, status_, descriptor_, 30);
    // Must be read before the next call overwrites status_; that call then puts the address back,
    // so 30 is held only briefly.
    ownAddress_ = gpibStatus::errorCode.get(status_);
    entry3_(gpibCodes::setPrimaryAddress, status_, descriptor_, ownAddress_);
    entry3_(gpibCodes::setTimeout, status_, descriptor_, timeoutTenSeconds);
    entry3_(gpibCodes::setEndOnWrite, status_, descriptor_, 1);
    for (WORD code : {gpibCodes::setControllerMode, gpibCodes::setRemoteEnable}) {
        entry3_(code, status_, descriptor_, 1);
        // Stops at the first failure so that status_ still holds its cause for the return below.
        if (failed()) break;
    }
    if (!failed()) entry2_(gpibCodes::interfaceClear, status_, descriptor_);
    return failed() ? name + ": " + why() : "";
}

// Unaddresses everyone, then addresses the board and the device, one to talk and
// the other to listen.
bool GpibLink::address(BYTE boardRole, BYTE deviceRole, int primary, int secondary) {
    // Writing from board address 0 to device 1 sends 95, 63, 64, 33; secondary address 2 appends
    // 98. A negative secondary means none, while 0 is a real one, sent as 96.
    BYTE bytes[5] = {untalk, unlisten, BYTE(boardRole + ownAddress_), BYTE(deviceRole + primary)};
    DWORD count = 4;
    if (secondary >= 0) bytes[count++] = BYTE(secondaryBase + secondary);
    entry4_(gpibCodes::sendCommandBytes, status_, descriptor_, bytes, count);
    return !failed();
}

void GpibLink::unaddress() {
    // After a failed open() the descriptor is still negative and entry4_ may be null.
    if (descriptor_ < 0) return;
    BYTE bytes[2] = {untalk, unlisten};
    entry4_(gpibCodes::sendCommandBytes, status_, descriptor_, bytes, 2);
}

std::string GpibLink::write(int primary, int secondary, const std::string& message) {
    if (!address(talkBase, listenBase, primary, secondary)) return why();
    entry4_(gpibCodes::writeBytes, status_, descriptor_, const_cast<char*>(message.data()), DWORD(message.size()));
    return failed() ? why() : "";
}

std::string GpibLink::read(int primary, int secondary, std::string& reply, size_t longest) {
    if (!address(listenBase, talkBase, primary, secondary)) return why();
    // The limit is tested only between chunks: with 4096 allowed, the first read can still bring
    // 65536 bytes, so a caller compares the size with its limit.
    while (reply.size() <= longest) {
        std::string part(chunk, '\0');
        entry4_(gpibCodes::readBytes, status_, descriptor_, part.data(), chunk);
        const DWORD count = gpibStatus::byteCount.get(status_);
        // Appended before the failure check, so bytes that arrived ahead of a timeout stay in
        // reply.
        reply.append(part.data(), std::min(count, chunk));
        if (failed()) return why();
        if ((gpibStatus::statusWord.get(status_) & gpibStatusBits::end) != 0 || count == 0) break;
    }
    return "";
}

std::string GpibLink::serialPoll(int primary, int secondary, BYTE& statusByte) {
    BYTE bytes[6] = {untalk, unlisten, BYTE(listenBase + ownAddress_), serialPollEnable, BYTE(talkBase + primary)};
    DWORD count = 5;
    if (secondary >= 0) bytes[count++] = BYTE(secondaryBase + secondary);
    entry4_(gpibCodes::sendCommandBytes, status_, descriptor_, bytes, count);
    std::string error = failed() ? why() : "";
    if (error.empty()) {
        entry4_(gpibCodes::readBytes, status_, descriptor_, &statusByte, 1);
        if (failed()) error = why();
        else if (gpibStatus::byteCount.get(status_) != 1) error = "no status byte";
    }
    // Sent even when the poll failed, to end serial poll mode; error already holds its text, since
    // this call overwrites status_.
    BYTE end[2] = {serialPollDisable, untalk};
    entry4_(gpibCodes::sendCommandBytes, status_, descriptor_, end, 2);
    return error;
}

void GpibLink::toLocal(int primary, int secondary) {
    if (descriptor_ < 0) return;
    BYTE command = goToLocal;
    // Go to local acts on devices addressed to listen, so the command follows only a successful
    // addressing.
    if (address(talkBase, listenBase, primary, secondary))
        entry4_(gpibCodes::sendCommandBytes, status_, descriptor_, &command, 1);
    unaddress();
}
