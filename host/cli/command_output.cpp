/*
 * Delivers command results either to a named file or, for a standard stream, into the report. Both
 * functions say what went wrong when they are given an error text, and return false.
 */
#include "host/cli/command_output.h"

#include <filesystem>

#include "host/flows/messages.h"
#include "host/flows/waveform_output.h"
#include "host/isf_save.h"
#include "safefile/safe_file.h"

bool writeText(const std::string& file, const std::string& text, Report& report) {
    if (isStandardStream(file)) {
        report.addData(text);
        return true;
    }
    std::string error = safe_file::writeFile(file, text);
    if (error.empty()) return true;
    say(error);
    return false;
}

bool saveIsf(Session& session, HGLOBAL waveform, const std::string& file, Report& report) {
    // The driver writes files only; standard output gets the file it wrote.
    const std::string written = isStandardStream(file) ? scratchFile("output.isf") : file;
    if (written.empty()) return false;
    std::string error;
    // The driver's save and the later read share error, so either failure is said at the end.
    if (saveIsfAside(session.driver, session.window, waveform, written, error)) {
        if (!isStandardStream(file)) return true;
        safe_file::ReadResult read = safe_file::readFile(written, largestStreamed);
        // The scratch file goes whether or not the read succeeded; its contents are already in
        // read.text.
        std::filesystem::remove(written);
        if (read.error.empty()) {
            report.addData(read.text);
            return true;
        }
        error = read.error;
    }
    if (!error.empty()) say(error);
    return false;
}

