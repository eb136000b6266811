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
    // Prints what was held and starts again; a capture of a repeated run says its part at once.
    void flush();
    // Flushes the report when the status is success, drops it otherwise; returns the status.
    int finish(int status);

private:
    bool quiet_;
    std::string text_;
    std::string data_;
    bool dataToStandardOutput_ = false;  // once data went there, the summary goes to standard error
};

// Prints "kvx: TEXT" and the usage line on standard error; returns the usage status.
int usageError(const std::string& text);
