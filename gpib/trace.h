// The trace of what crossed the buses, kept for the whole process: command bytes
// with their meaning ("CMD 64 TAD0, 33 LAD1"), data written ("WRITE \"ID?\" END"),
// data read ("READ \"ID ORN/KVX 910,V1.2\\n\" END"), and the lines the board drives
// ("IFC", "REN 1", "LOC"). A failed transfer says so at the end ("NO LISTENER",
// "NOT ADDRESSED", "TIMEOUT", "FAILED"). Data longer than 64 bytes shows its first 48
// and its length.
#pragma once

#include <functional>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace gpib {

struct TraceEntry {
    int board;
    std::string text;
};

void addTrace(int board, std::string text);
// Whether the backends trace at all (on by default); off, they build no text.
void setTracing(bool on);
// Read at every bus operation, so apart from the trace's mutex, and inline, so that an
// untraced transfer keeps its result in registers.
extern std::atomic<bool> tracingOn;
inline bool tracing() { return tracingOn.load(std::memory_order_relaxed); }
std::vector<TraceEntry> traceEntries();
void clearTrace();
// "GPIB0 CMD 95 UNT, 63 UNL"
std::string traceLine(const TraceEntry& entry);
// Every entry from now on is also written to `stream` as a line; nullptr stops that.
void traceTo(std::FILE* stream);

// A backend's trouble reaching what stands behind it (a library that does not load, a
// connection refused or lost): a trace line, and a call of the trouble listener, so
// that a host can say why a board fails without showing the whole trace.
void reportTrouble(int board, std::string text);
// nullptr for nobody.
void setTroubleListener(std::function<void(int board, const std::string& text)> listener);

// Bytes as the trace shows them: quoted, with \n, \r, \", \\ and \xNN escapes.
std::string quotedBytes(const unsigned char* bytes, size_t count);

}  // namespace gpib
