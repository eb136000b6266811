// Options that every kvx command shares.
#pragma once

#include <string>

struct GlobalOptions {
    std::string model = "kvx910";
    std::string driverPath;  // wins over model when given
};

// Exit statuses of the command.
constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

int runInfo(const GlobalOptions& options);
