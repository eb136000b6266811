// The kvx command's own options, its usage line and exit statuses, and its commands.
#pragma once

#include <string>
#include <vector>

#include "host/flows/options.h"

class Report;

struct FileOptions {
    std::string file;
    std::string csvFile;
    std::string plotFile;
    std::string matFile;
    std::string hdf5File;
    bool measure = false;
};

// kvx convert: a waveform file into another kind, by the output's name.
struct ConvertOptions {
    std::string input;
    std::string output;
};

// kvx measure: sources of the scope (CH1, REF2 ...) and waveform files.
struct MeasureOptions {
    std::vector<std::string> targets;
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
    double messageTimeout = 10;                   // seconds a message may take to arrive whole; 0 for ever
    std::string vxi11;       // the VXI-11 core channel, "" for none
    std::string portmapper;  // "" for port 111 of the core channel's address, or a running one
};

// --vxi11 without its ADDR:PORT.
constexpr const char* defaultVxi11Listen = "127.0.0.1:0";

constexpr const char* usageLine = "Usage: kvx [OPTIONS] COMMAND [ARGUMENTS] (kvx --help lists them)\n";

// In an output file's name, the source whose waveform it holds.
constexpr const char* sourcePlaceholder = "{source}";

// Exit statuses of the command.
constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
constexpr int exitCancelled = 3;  // the user cancelled an interactive dialog

// Those that print on standard output hold it in the report.
int runInfo(const GlobalOptions& options, Report& report);
int runVersion(const GlobalOptions& options);
int runAcquire(const GlobalOptions& options, const AcquireOptions& acquire, Report& report);
int runShow(const GlobalOptions& options, const FileOptions& show, Report& report);
int runDetail(const GlobalOptions& options, const FileOptions& detail, Report& report);
int runClock(const GlobalOptions& options, const ClockOptions& clock, Report& report);
int runSend(const GlobalOptions& options, const SendOptions& send, Report& report);
int runConvert(const GlobalOptions& options, const ConvertOptions& convert, Report& report);
int runMeasure(const GlobalOptions& options, const MeasureOptions& measure, Report& report);
int runConfig(const GlobalOptions& options, Report& report);
int runForget(const GlobalOptions& options, Report& report);
int runMessage(const GlobalOptions& options, const MessageOptions& message, Report& report);
int runSimServe(const GlobalOptions& options, const ServeOptions& serve);
