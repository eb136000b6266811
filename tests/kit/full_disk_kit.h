// A full disk for a test: a file-size limit, under which a write past the limit
// fails with EFBIG (SIGXFSZ ignored meanwhile) instead of ending the test program.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>

namespace kit {

// What `write` returns, run with files limited to `bytes`.
template <typename Write>
auto onAFullDisk(rlim_t bytes, Write write) {
    struct rlimit before;
    if (getrlimit(RLIMIT_FSIZE, &before) != 0) std::abort();
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) std::abort();
    auto result = write();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    return result;
}

}  // namespace kit
