// What a flow is asked to do: the session's options, shared by every front end
// (the kvx command's options, the Python module's arguments), and those of each flow.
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
    // Another session of the process is on the bus: the boards stay as it set them up,
    // the clock as it runs, and only a board without a backend gets this one's.
    bool busInUse = false;
    // Where --model auto's search found the scope, -1 for nowhere: the driver is
    // pointed there instead of searching the bus once more.
    int foundByModelSearch = -1;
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
    std::string matFile;   // a MATLAB file of the volts
    std::string hdf5File;  // an HDF5 file of the volts
    bool measure = false;  // the measurements after the summary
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
    std::string csvFile, matFile, hdf5File;  // the volts at the new interval
};
