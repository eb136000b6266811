/*
 * Collects trace entries in one process-wide list and copies them to a stream if one is set. One
 * mutex guards both the list and the stream pointer, so entries from several threads come in the
 * same order in each. addTrace does not look at the on/off flag: a caller that honours it tests
 * tracing() first. The list grows until clearTrace empties it.
 */
#include "gpib/trace.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace gpib {

namespace {

constexpr size_t longData = 64;
constexpr size_t shownOfLongData = 48;

std::mutex traceMutex;
std::vector<TraceEntry> entries;
std::FILE* sink = nullptr;
std::function<void(int, const std::string&)> troubleListener;

}  // namespace

std::atomic<bool> tracingOn = true;

void addTrace(int board, std::string text) {
    std::lock_guard lock(traceMutex);
    entries.push_back({board, std::move(text)});
    if (!sink) return;
    std::fprintf(sink, "%s\n", traceLine(entries.back()).c_str());
    // Flushed at each line, so that the latest entries are not left in the stream's buffer if the
    // process dies.
    std::fflush(sink);
}

void reportTrouble(int board, std::string text) {
    // Comes before the text is moved away, and outside the trace's mutex, so a listener may itself
    // read the trace.
    if (troubleListener) troubleListener(board, text);
    if (tracing()) addTrace(board, std::move(text));
}

void setTroubleListener(std::function<void(int board, const std::string& text)> listener) {
    troubleListener = std::move(listener);
}

void setTracing(bool on) { tracingOn.store(on, std::memory_order_relaxed); }

std::vector<TraceEntry> traceEntries() {
    std::lock_guard lock(traceMutex);
    return entries;
}

void clearTrace() {
    std::lock_guard lock(traceMutex);
    entries.clear();
}

std::string traceLine(const TraceEntry& entry) { return "GPIB" + std::to_string(entry.board) + " " + entry.text; }

void traceTo(std::FILE* stream) {
    std::lock_guard lock(traceMutex);
    sink = stream;
}

std::string quotedBytes(const unsigned char* bytes, size_t count) {
    // 64 bytes are shown whole; 65 are cut to 48, with the full count after them.
    size_t shown = count > longData ? shownOfLongData : count;
    std::string text = "\"";
    for (size_t i = 0; i < shown; ++i) {
        unsigned char c = bytes[i];
        if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else if (c == '"')
            text += "\\\"";
        else if (c == '\\')
            text += "\\\\";
        else if (c >= ' ' && c < 127)
            text += char(c);
        else {
            const char* digits = "0123456789ABCDEF";
            text += "\\x";
            text += digits[c >> 4];
            text += digits[c & 15];
        }
    }
    if (shown < count) return text + "...\" (" + std::to_string(count) + " bytes)";
    return text + "\"";
}

}  // namespace gpib
