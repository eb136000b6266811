// Options that every kvx command shares.
#pragma once

#include <string>
#include <vector>

struct GlobalOptions {
    std::string model = "kvx910";
    std::string driverPath;  // wins over model when given
    int board = 0;
    int address = 1;
    int secondary = -1;
    bool trace = false;
    int retries = 0;
    bool search = false;
    bool virtualTime = false;
    std::string simState;  // a folder that keeps the simulated scope between runs
    std::vector<std::string> simSettings;  // KEY=VALUE each
    std::string stateDir;                  // "" for the default state folder
    std::string bus;                       // the backend of the board, "" for the configuration's
    bool interactive = false;              // the dialogs and boxes in the terminal
    bool addressGiven = false;             // --address or --resource named the address
    double lockWait = 30;                  // seconds to wait for another run using a state folder
    bool json = false;                     // the summary as one JSON object a waveform
    bool quiet = false;                    // -q: nothing but errors, no progress line either
};

struct AcquireOptions {
    std::string source;                // the one acquireWaveform takes; "" to choose it in the dialog
    std::vector<std::string> sources;  // the command's, each in turn
    int count = 1;                     // captures of every source
    double every = 0;                  // seconds from the start of one capture to the next
    std::string isfFile;  // default the waveform's name (in lower case when it is the source's) with .isf
    std::string name;     // default the source name
    std::string replaceFile;  // an ISF file whose waveform the acquisition replaces
    std::string csvFile;
    std::string plotFile;
};

struct FileOptions {
    std::string file;
    std::string csvFile;
    std::string plotFile;
};

struct SendOptions {
    std::string file;
    std::string reference;  // REF1 ...
    std::string markers;    // "A:B", sends that range
    std::string startAt;    // "N" points or "Xs" seconds
    std::string allocate;   // a record length
    bool dontCareFill = false;
};

struct ClockOptions {
    std::string file;
    bool check = false;
    bool silent = false;
    double perPoint = 0, perDivision = 0, frequency = 0;
    bool acceptSlower = false;
    std::string outputFile;
};

// kvx query and kvx write: one message, and for a query its reply.
struct MessageOptions {
    std::string text;
    bool query = false;
    std::string outputFile;  // the reply's bytes as they came, "" to print it
};

struct ServeOptions {
    std::string listen = "127.0.0.1:1234";        // the adapter-style interface; port 0 picks one
    std::string socketListen = "127.0.0.1:5025";  // the plain socket instrument; port 0 picks one
    double idleTimeout = 30;                      // seconds a client may stay idle; 0 for ever
};

constexpr const char* usageLine = "Usage: kvx [OPTIONS] COMMAND [ARGUMENTS] (kvx --help lists them)\n";

// In an output file's name, the source whose waveform it holds.
constexpr const char* sourcePlaceholder = "{source}";

// Exit statuses of the command.
constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
constexpr int exitCancelled = 3;  // the user cancelled an interactive dialog

int runInfo(const GlobalOptions& options);
int runVersion(const GlobalOptions& options);
int runAcquire(const GlobalOptions& options, const AcquireOptions& acquire);
int runShow(const GlobalOptions& options, const FileOptions& show);
int runDetail(const GlobalOptions& options, const FileOptions& detail);
int runClock(const GlobalOptions& options, const ClockOptions& clock);
int runSend(const GlobalOptions& options, const SendOptions& send);
int runConfig(const GlobalOptions& options);
int runForget(const GlobalOptions& options);
int runMessage(const GlobalOptions& options, const MessageOptions& message);
int runSimServe(const GlobalOptions& options, const ServeOptions& serve);
