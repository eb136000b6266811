/*
 * Forwards every call to an inner backend and, while tracing is on, records the bus actions
 * afterwards with their outcome. Reads and writes also report their byte counts to the traffic
 * counter, traced or not. The trace flag decides only whether text is made, not whether the inner
 * backend is called. After the line of a transfer come the notes the inner backend has gathered,
 * so that an effect stands behind the action that led to it.
 */
#include "gpib/traced_backend.h"

#include "gpib/command_bytes.h"
#include "gpib/trace.h"
#include "gpib/traffic.h"

namespace gpib {

namespace {

// The text brings its own leading space and is empty on success, so it can be appended to a line
// without a test.
std::string outcomeText(Outcome outcome) {
    switch (outcome) {
    case Outcome::done: return "";
    case Outcome::timeout: return " TIMEOUT";
    case Outcome::noListener: return " NO LISTENER";
    case Outcome::notAddressed: return " NOT ADDRESSED";
    case Outcome::failed: return " FAILED";
    }
    return "";
}

class TracedBackend final : public Backend {
public:
    TracedBackend(int board, std::unique_ptr<Backend> backend) : board_(board), backend_(std::move(backend)) {}

    // Only a failure is traced, since most boards open without anything crossing a bus.
    Outcome open() override {
        Outcome outcome = backend_->open();
        if (outcome != Outcome::done && tracing()) addTrace(board_, "OPEN" + outcomeText(outcome));
        return outcome;
    }

    // Command bytes are not data, so they are traced but not added to the traffic count.
    Transfer sendCommands(const BYTE* bytes, DWORD count) override {
        Transfer transfer = backend_->sendCommands(bytes, count);
        if (tracing()) traceCommands(bytes, count, transfer);
        return transfer;
    }

    Transfer write(const BYTE* bytes, DWORD count, bool end, DWORD timeoutMicroseconds) override {
        Transfer transfer = backend_->write(bytes, count, end, timeoutMicroseconds);
        // Counted before the outcome is looked at: a write of 100 bytes that fails after 40 still
        // adds 40.
        noteBytesMoved(transfer.count);
        if (tracing()) traceWrite(bytes, count, end, transfer);
        return transfer;
    }

    Transfer read(BYTE* buffer, DWORD count, DWORD timeoutMicroseconds) override {
        Transfer transfer = backend_->read(buffer, count, timeoutMicroseconds);
        noteBytesMoved(transfer.count);
        if (tracing()) traceRead(buffer, transfer);
        return transfer;
    }

    Outcome setOwnAddress(WORD address, WORD& previous) override { return backend_->setOwnAddress(address, previous); }
    Outcome setSystemController(bool on) override { return backend_->setSystemController(on); }

    // The backend call is an argument of traced(), so it has run before traced() tests the flag.
    Outcome setRemoteEnable(bool on) override { return traced(on ? "REN 1" : "REN 0", backend_->setRemoteEnable(on)); }
    Outcome interfaceClear() override {
        Outcome outcome = traced("IFC", backend_->interfaceClear());
        // Reported whatever the outcome and with tracing off too, and only after the clear has
        // returned.
        noteInterfaceClear(board_);
        return outcome;
    }
    Outcome goToLocal() override { return traced("LOC", backend_->goToLocal()); }
    bool serviceRequested() override { return backend_->serviceRequested(); }
    // What happened behind the board outside its own calls (a simulated scope reached
    // through another of its interfaces), for that caller to trace.
    std::vector<std::string> takeNotes() override { return backend_->takeNotes(); }
    std::string description() override { return backend_->description(); }

private:
    // The trace lines are made out of line, so that an untraced transfer stays short;
    // they take the transfer by value, so that it need not be stored to be pointed at.
    [[gnu::noinline]] void traceCommands(const BYTE* bytes, DWORD count, Transfer transfer) {
        std::string text = "CMD";
        for (DWORD i = 0; i < count; ++i)
            text += (i ? ", " : " ") + std::to_string(bytes[i]) + " " + commandMeaning(bytes[i]);
        addTrace(board_, text + outcomeText(transfer.outcome));
        traceNotes();
    }

    [[gnu::noinline]] void traceWrite(const BYTE* bytes, DWORD count, bool end, Transfer transfer) {
        // Quotes the bytes offered, not those taken: a write that stops after 40 of 60 bytes shows
        // all 60, and only the outcome text tells of the failure. END is likewise what the caller
        // asked for.
        addTrace(board_, "WRITE " + quotedBytes(bytes, count) + (end ? " END" : "") + outcomeText(transfer.outcome));
        traceNotes();
    }

    [[gnu::noinline]] void traceRead(const BYTE* buffer, Transfer transfer) {
        // Quotes only the transfer.count bytes the backend says it delivered, as the rest of the
        // buffer is not this read's data. END here is what the backend reported.
        addTrace(board_, "READ " + quotedBytes(buffer, transfer.count) + (transfer.end ? " END" : "") +
                             outcomeText(transfer.outcome));
        traceNotes();
    }

    void traceNotes() {
        // The returned vector lives until the loop ends, so its strings can be moved out. Each
        // note becomes an entry of its own under this board.
        for (std::string& note : backend_->takeNotes()) addTrace(board_, std::move(note));
    }

    Outcome traced(const char* text, Outcome outcome) {
        if (tracing()) addTrace(board_, text + outcomeText(outcome));
        return outcome;
    }

    int board_;
    std::unique_ptr<Backend> backend_;
};

}  // namespace

std::unique_ptr<Backend> tracedBackend(int board, std::unique_ptr<Backend> backend) {
    return std::make_unique<TracedBackend>(board, std::move(backend));
}

}  // namespace gpib
