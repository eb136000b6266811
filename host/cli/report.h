// What a command prints on standard output, held back until it has succeeded, so
// that a failed command prints nothing there and a script never reads half a
// result. Data written to "-" goes there too; the summary then moves to standard
// error, and -q keeps the summary back altogether.
#pragma once

#include <string>

class Report {
public:
    explicit Report(bool quiet) : quiet_(quiet) {}

    // A line (or lines) of the human or JSON summary.
    void add(const std::string& text) { text_ += text; }
    // Bytes of a file written to "-".
    void addData(const std::string& bytes);
    // What the command is run for (a query's reply): printed after the summary, and
    // kept by -q.
    void addResult(const std::string& text) { data_ += text; }
    // Prints what was held and starts again; a capture of a repeated run says its part at once.
    void flush();
    // Flushes the report when the status is success, drops it otherwise; returns the
    // status, or failure when standard output could not be written (said once).
    int finish(int status);

private:
    bool quiet_;
    std::string text_;
    std::string data_;
    bool dataToStandardOutput_ = false;  // once data went there, the summary goes to standard error
    int outputError_ = 0;                // the errno of the first write to standard output that failed
};

// Standard output's writes are checked as a file's are: a full disk, a closed pipe
// that does not end kvx or a device error makes the command fail, said as
// "kvx: cannot write standard output: REASON". `error` is the errno, 0 to look
// (flush) now; returns the status to end with.
int checkStandardOutput(int status, int error = 0);

// Says TEXT with the usage line after it (as text "kvx: TEXT" and the line on standard
// error, under --json in the run's one object); returns the usage status.
int usageError(const std::string& text);
