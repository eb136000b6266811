#include "host/cli/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/cli/options.h"
#include "host/flows/messages.h"
#include "host/flows/messages.h"

void Report::addData(const std::string& bytes) {
    data_ += bytes;
    dataToStandardOutput_ = true;
}

void Report::flush() {
    if (!quiet_) std::fputs(text_.c_str(), dataToStandardOutput_ ? stderr : stdout);
    const bool written = std::fwrite(data_.data(), 1, data_.size(), stdout) == data_.size();
    if ((std::fflush(stdout) != 0 || !written || std::ferror(stdout)) && outputError_ == 0)
        outputError_ = errno ? errno : EIO;
    text_.clear();
    data_.clear();
}

int Report::finish(int status) {
    if (status == exitSuccess) flush();
    text_.clear();
    data_.clear();
    return checkStandardOutput(status, outputError_);
}

int checkStandardOutput(int status, int error) {
    // A write that failed before (a library's flush of its own) left the stream's error
    // flag and, unless something overwrote it since, its errno.
    const int earlier = errno;
    if (error == 0 && std::ferror(stdout)) error = earlier ? earlier : EIO;
    errno = 0;
    if (error == 0 && std::fflush(stdout) != 0) error = errno ? errno : EIO;
    if (error == 0) return status;
    say(std::string("cannot write standard output: ") + std::strerror(error));
    std::clearerr(stdout);
    return status == exitSuccess ? exitFailure : status;
}

int usageError(const std::string& text) {
    const std::string usage(usageLine);
    say(text + "\n" + usage.substr(0, usage.size() - 1));
    return exitUsage;
}
