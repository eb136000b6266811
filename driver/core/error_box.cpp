#include "driver/core/error_box.h"

#include <cstdio>
#include <cstring>

#include "win16/dialogs.h"
#include "win16/resources.h"

namespace {

// The message holds 149 characters of string table text; the room beyond them
// carries a substituted text whole, such as a long file path in message 306.
constexpr std::size_t messageTextLength = 150;
constexpr std::size_t substitutedTextRoom = 512;

char messageBuffer[messageTextLength + substitutedTextRoom];
char captionBuffer[150];
char messageNumber[8];

}  // namespace

void substituteText(char* message, std::size_t capacity, const char* text) {
    char* mark = std::strstr(message, "%s");
    if (!mark || capacity == 0) return;
    std::size_t head = std::size_t(mark - message);
    std::size_t textLength = std::strlen(text);
    std::size_t tailLength = std::strlen(mark + 2);
    std::size_t room = capacity - 1;  // characters the buffer holds before its NUL

    // Move the tail first (it may overlap its new place), then copy the text in.
    std::size_t tailAt = head + textLength;
    std::size_t tailKept = tailAt >= room ? 0 : std::min(tailLength, room - tailAt);
    if (tailKept) std::memmove(message + tailAt, mark + 2, tailKept);
    std::size_t textKept = std::min(textLength, room - head);
    std::memcpy(message + head, text, textKept);
    message[std::min(tailAt + tailKept, room)] = '\0';
}

INT16 errorBox(HINSTANCE instance, HWND, WORD id, const char* text, UINT style) {
    if (LoadString(instance, id, messageBuffer, INT16(messageTextLength)) == 0)
        std::strcpy(messageBuffer, "String resource failure.");
    else if (text)
        substituteText(messageBuffer, sizeof messageBuffer, text);
    std::snprintf(messageNumber, sizeof messageNumber, "%u", unsigned(id));
    std::snprintf(captionBuffer, sizeof captionBuffer, "Error E%s", messageNumber);
    return MessageBox(0, messageBuffer, captionBuffer, style | MB_TASKMODAL);
}
