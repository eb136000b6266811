#include "host/terminal/terminal_keys.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace {

// Takes what the size changes wrote, and remembers that there was one.
void drainResizes(KeyInput& input) {
    char drained[64];
    while (read(input.resizeFd, drained, sizeof drained) > 0) {
    }
    input.resized = true;
}

// The next byte, waiting at most `timeout` milliseconds (-1: no limit); false when
// the wait ran out or the input ended, and, without a limit, at a size change.
bool nextByte(KeyInput& input, int timeout, char& byte) {
    if (!input.pending.empty()) {
        byte = input.pending.front();
        input.pending.erase(0, 1);
        return true;
    }
    while (!input.ended) {
        pollfd pollers[2] = {{input.fd, POLLIN, 0}, {input.resizeFd, POLLIN, 0}};
        int ready = poll(pollers, input.resizeFd >= 0 ? 2 : 1, timeout);
        if (ready == 0) return false;
        if (ready > 0 && input.resizeFd >= 0 && (pollers[1].revents & POLLIN)) {
            drainResizes(input);
            if (timeout < 0) return false;
            continue;
        }
        if (ready > 0) {
            ssize_t got = read(input.fd, &byte, 1);
            if (got == 1) return true;
            if (got == 0 || (errno != EINTR && errno != EAGAIN)) input.ended = true;  // a closed terminal reads EIO
        } else if (errno != EINTR) {
            input.ended = true;
        }
    }
    return false;
}

std::optional<Key> keyOfFinal(char final) {
    switch (final) {
        case 'A':
            return Key{KeyKind::up};
        case 'B':
            return Key{KeyKind::down};
        case 'C':
            return Key{KeyKind::right};
        case 'D':
            return Key{KeyKind::left};
        case 'Z':
            return Key{KeyKind::backTab};
        default:
            return std::nullopt;
    }
}

// After an ESC: ESC [ and ESC O start a sequence (parameters, then a final byte);
// anything else, or nothing within the wait, makes the ESC the Escape key.
std::optional<Key> afterEscape(KeyInput& input) {
    char byte;
    if (!nextByte(input, escapeWaitMilliseconds, byte)) return Key{KeyKind::escape};
    if (byte != '[' && byte != 'O') {
        input.pending.insert(0, 1, byte);
        return Key{KeyKind::escape};
    }
    while (nextByte(input, escapeWaitMilliseconds, byte)) {
        unsigned char code = static_cast<unsigned char>(byte);
        if (code >= 0x20 && code <= 0x3F) continue;
        if (code >= 0x40 && code <= 0x7E) return keyOfFinal(byte);
        input.pending.insert(0, 1, byte);  // a broken sequence: the byte is a key of its own
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

Key readKey(KeyInput& input) {
    char byte;
    while (true) {
        if (input.resized) {
            input.resized = false;
            return {KeyKind::resize};
        }
        if (!nextByte(input, -1, byte)) {
            if (input.resized) continue;
            break;
        }
        switch (byte) {
            case '\t':
                return {KeyKind::tab};
            case '\r':
            case '\n':
                return {KeyKind::enter};
            case 0x7F:
            case 0x08:
                return {KeyKind::backspace};
            case 0x03:
                return {KeyKind::escape};
            case 0x1B:
                if (std::optional<Key> key = afterEscape(input)) return *key;
                continue;
            default:
                break;
        }
        if (byte >= 0x20 && byte < 0x7F) return {KeyKind::character, byte};
    }
    return {KeyKind::endOfInput};
}
