// The host's ISF reader on any bytes as a file of any flavour. An input is either
// refused with a reason and no levels, or read whole: as many levels as its
// header says, each within its width and sign, every volt and time a finite number.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/files/isf_curve.h"
#include "host/files/isf_file.h"

namespace {

void check(bool holds, const char* what, const std::string& error) {
    if (holds) return;
    std::fprintf(stderr, "wavefile_isf_fuzz: %s (reader said \"%s\")\n", what, error.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    wavefile::IsfWaveform read;
    const std::string error = wavefile::readIsfBytes({reinterpret_cast<const char*>(data), size}, read);
    if (!error.empty()) {
        check(read.levels.empty(), "a refused file left levels", error);
        return 0;
    }
    const wavefile::IsfFormat& format = read.format;
    check(wavefile::levelCountFits(format, read.levels.size()), "the levels do not match NR_PT", error);
    check(read.levels.size() <= size, "more levels than the file has bytes", error);
    for (std::size_t i = 0; i < read.levels.size(); ++i)
        check(read.level(i) >= format.lowestLevel() && read.level(i) <= format.highestLevel(), "a level beyond its width",
              error);
    const wavefile::Series series = wavefile::seriesOf(read);
    check(series.times.size() == series.volts.size(), "times and volts differ in count", error);
    check(!format.envelope || series.lower.size() == series.volts.size(), "an envelope's traces differ", error);
    for (std::size_t i = 0; i < series.points(); ++i) {
        check(std::isfinite(series.volts[i]) && std::isfinite(series.times[i]), "a volt or a time not finite", error);
        check(!format.envelope || std::isfinite(series.lower[i]), "a lower volt not finite", error);
    }
    return 0;
}
