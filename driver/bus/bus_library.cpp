/*
 * Turns a GPIB address word into bus traffic: the word is split, board and device are addressed as
 * talker and listener, the data moves through the board's descriptor, and the bus is unaddressed
 * again. Splitting a word also selects the current board, which the later commands of the same
 * operation use. A board has to pass through initBoard first, since until then its descriptor is
 * -1. A failed command or transfer is read from the binding's status block and comes back as -1,
 * except from deviceReadText, which gives 0.
 */
#include "driver/bus/bus_library.h"

#include <cstring>

#include "driver/bus/gpib_binding.h"
#include "driver/core/profile.h"
#include "win16/clock.h"

namespace {

constexpr BYTE untalk = 95;
constexpr BYTE unlisten = 63;
constexpr BYTE listenBase = 32;
constexpr BYTE talkBase = 64;
constexpr BYTE goToLocalCommand = 1;
constexpr WORD highestPrimary = 30;

// 0 names no board, so a command sent before any word has been split goes to descriptor -1.
INT16 currentBoard = 0;
// No board is found before its first initialisation: a descriptor of 0 would be a
// real board's.
INT16 boardDescriptors[4] = {-1, -1, -1, -1};
WORD boardAddresses[4];
WORD timeoutCode = timeoutTenSeconds;
BYTE commandBuffer[4];
char replyBuffer[511];

bool validBoard(INT16 boardCode) { return boardCode <= -1 && boardCode >= -4; }
int boardIndex(INT16 boardCode) { return -1 - boardCode; }

// Puts board and device in opposite roles. To make device 5 listen with the board at address 0,
// the bytes are 64 + 0 = 64 and 32 + 5 = 37. The split comes first because unaddressAll needs the
// board it selects, and unaddressing comes before the new bytes so that no earlier listener stays
// on the bus.
INT16 address(WORD addressWord, BYTE boardRole, BYTE deviceRole) {
    SplitAddress split = splitAddress(addressWord);
    unaddressAll();
    commandBuffer[0] = BYTE(boardRole + split.boardAddress);
    commandBuffer[1] = BYTE(deviceRole + split.primary);
    DWORD count = 2;
    // The secondary byte already includes its 96 and has to follow the device's primary address
    // directly.
    if (split.secondaryByte) commandBuffer[count++] = split.secondaryByte;
    return sendCommand(currentBoard, commandBuffer, count);
}

// Milliseconds since an arbitrary start, from the clock of the generation.
DWORD nowMs() {
    if (modelProfile.generation == 1) {
        _timeb now;
        _ftime(&now);
        // The product wraps modulo 2^32, which does no harm because callers use only differences.
        return DWORD(now.time) * 1000u + now.millitm;
    }
    return GetTickCount();
}

}  // namespace

SplitAddress splitAddress(WORD addressWord) {
    // Word 0x6145 gives board bits 1, hence code -2 (GPIB1), primary address 5 and secondary byte
    // 0x61, which is secondary address 1.
    currentBoard = INT16(-1 - ((addressWord >> 6) & 3));
    return {WORD(addressWord & 0x3F), BYTE(addressWord >> 8), boardAddresses[boardIndex(currentBoard)]};
}

INT16 descriptorOf(INT16 boardCode) { return validBoard(boardCode) ? boardDescriptors[boardIndex(boardCode)] : -1; }

INT16 currentBoardCode() { return currentBoard; }

WORD boardAddressOf(INT16 boardCode) { return validBoard(boardCode) ? boardAddresses[boardIndex(boardCode)] : 0; }

void unaddressAll() {
    const BYTE bytes[2] = {untalk, unlisten};
    sendCommand(currentBoard, bytes, 2);
}

INT16 addressListener(WORD addressWord) { return address(addressWord, talkBase, listenBase); }
INT16 addressTalker(WORD addressWord) { return address(addressWord, listenBase, talkBase); }

INT16 sendCommand(INT16 boardCode, const BYTE* bytes, DWORD count) {
    sendCommandBytes(descriptorOf(boardCode), bytes, count);
    // The count comes from the status block, not from the call's own result.
    return lastCallFailed() ? INT16(-1) : INT16(shortCount());
}

LONG boardWrite(INT16 boardCode, const void* buffer, DWORD count) {
    writeBytes(descriptorOf(boardCode), buffer, count);
    return lastCallFailed() ? -1 : LONG(byteCount());
}

LONG boardRead(INT16 boardCode, void* buffer, DWORD count) {
    readBytes(descriptorOf(boardCode), buffer, count);
    return lastCallFailed() ? -1 : LONG(byteCount());
}

LONG deviceWrite(WORD addressWord, const void* buffer, DWORD count) {
    if (addressListener(addressWord) == -1) return -1;
    LONG written = boardWrite(currentBoard, buffer, count);
    // The result is taken before this, because the unaddress command overwrites the status block.
    unaddressAll();
    return written;
}

LONG deviceRead(WORD addressWord, void* buffer, DWORD count) {
    if (addressTalker(addressWord) == -1) return -1;
    LONG read = boardRead(currentBoard, buffer, count);
    unaddressAll();
    return read;
}

// 0 means a failed read as well as an empty one; only the empty one gets its NUL.
LONG deviceReadText(char* buffer, DWORD count, WORD addressWord) {
    LONG read = deviceRead(addressWord, buffer, count);
    if (read == -1) return 0;
    buffer[read] = '\0';
    return read;
}

INT16 goToLocal(INT16 addressWord) {
    if (addressWord <= 0) return boardGoToLocal(descriptorOf(addressWord));
    return deviceGoToLocal(WORD(addressWord));
}

INT16 deviceGoToLocal(WORD addressWord) {
    INT16 result = addressListener(addressWord);
    if (result == -1) return result;
    const BYTE command = goToLocalCommand;
    return sendCommand(currentBoard, &command, 1);
}

// Returns 0 whatever happened, so only descriptorOf tells whether the board was found. The
// one-second wait runs even for a code that names no board.
INT16 initBoard(INT16 boardCode) {
    if (validBoard(boardCode)) {
        const char name[6] = {'G', 'P', 'I', 'B', char('0' + boardIndex(boardCode)), '\0'};
        INT16 descriptor = findBoard(name);
        boardDescriptors[boardIndex(boardCode)] = descriptor;
        if (descriptor >= 0) boardAddresses[boardIndex(boardCode)] = setupBoard(descriptor);
    }
    delayMs(1000);
    return 0;
}

WORD setupBoard(INT16 descriptor) {
    setPrimaryAddress(descriptor, highestPrimary);
    // The library hands back the address it replaced in the error field. The address is set to 30
    // only to learn the old one, which must be read here before the next call overwrites it.
    WORD previous = errorCode();
    setPrimaryAddress(descriptor, previous);
    setTimeout(descriptor, timeoutCode);
    // Remote enable and interface clear belong to the system controller, so the mode is set before
    // either.
    setControllerMode(descriptor, 1);
    if (lastCallFailed()) return statusWord();
    setRemoteEnable(descriptor, 1);
    if (lastCallFailed()) return statusWord();
    interfaceClear(descriptor);
    if (lastCallFailed()) return statusWord();
    return previous;
}

// The platform's wait loop, which yields the processor while it waits: the wait
// still ends by the clock, never before the count, and the unsigned difference
// survives the clock's wrap.
INT16 delayMs(LONG milliseconds) {
    // A negative count would become a huge unsigned one, -1 waiting about 49 days.
    if (milliseconds <= 0) return 1;
    DWORD start = nowMs();
    while (nowMs() - start < DWORD(milliseconds)) Yield();
    return 1;
}

LONG findListener(const char* query, const char* expected, WORD startAddress, BOOL singleAddress) {
    LONG result = -1;
    WORD boardAddress = splitAddress(startAddress).boardAddress;
    WORD addressWord = startAddress;
    // Stopping after 30 keeps the increment out of the board and secondary bits: from word 64 the
    // candidates are 64 to 94, less the board's own address.
    while ((addressWord & 0x3F) <= highestPrimary) {
        if ((addressWord & 0x3F) == boardAddress) {
            ++addressWord;
            if ((addressWord & 0x3F) > highestPrimary) break;
        }
        // A full search tries 30 addresses, so these pauses alone take three seconds.
        delayMs(100);
        if (deviceWrite(addressWord, query, DWORD(std::strlen(query))) != -1) {
            // One byte is held back for the NUL that strstr needs, so a reply is cut at 510 bytes.
            LONG read = deviceRead(addressWord, replyBuffer, sizeof replyBuffer - 1);
            if (read != -1) {
                replyBuffer[read] = '\0';
                if (std::strstr(replyBuffer, expected)) {
                    result = addressWord;
                    break;
                }
            }
        }
        if (singleAddress == 1) break;
        ++addressWord;
    }
    return result;
}
