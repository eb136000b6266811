#include "host/cli/report.h"

#include <cstdio>

#include "host/cli/options.h"
#include "host/flows/messages.h"

void Report::addData(const std::string& bytes) {
    data_ += bytes;
    dataToStandardOutput_ = true;
}

void Report::flush() {
    if (!quiet_) std::fputs(text_.c_str(), dataToStandardOutput_ ? stderr : stdout);
    std::fwrite(data_.data(), 1, data_.size(), stdout);
    std::fflush(stdout);
    text_.clear();
    data_.clear();
}

int Report::finish(int status) {
    if (status == exitSuccess) flush();
    text_.clear();
    data_.clear();
    return status;
}

int usageError(const std::string& text) {
    const std::string usage(usageLine);
    say(text + "\n" + usage.substr(0, usage.size() - 1));
    return exitUsage;
}
