/*
 * Summary text and data collect in separate buffers, and a flush writes the text before the data.
 * finishReport lets them out only on success, while flushReport can be called earlier for finished
 * parts.
 */
#include "host/cli/report.h"

#include <cstdio>

#include "host/cli/options.h"

namespace {

bool quiet = false;
std::string heldText;
std::string heldData;
bool dataToStandardOutput = false;  // once data went there, the summary goes to standard error

}  // namespace

void setQuiet(bool on) { quiet = on; }

void report(const std::string& text) { heldText += text; }

void reportData(const std::string& bytes) {
    heldData += bytes;
    dataToStandardOutput = true;
}

void flushReport() {
    if (!quiet) std::fputs(heldText.c_str(), dataToStandardOutput ? stderr : stdout);
    // Written by size, so zero bytes in the data get through.
    std::fwrite(heldData.data(), 1, heldData.size(), stdout);
    std::fflush(stdout);
    heldText.clear();
    heldData.clear();
}

int finishReport(int status) {
    if (status == exitSuccess) flushReport();
    // Drops a failed command's output; after a flush both are already empty.
    heldText.clear();
    heldData.clear();
    return status;
}

int usageError(const std::string& text) {
    std::fprintf(stderr, "kvx: %s\n%s", text.c_str(), usageLine);
    return exitUsage;
}
