// The C++ side of bench/wavefile_numpy_bench.py: the host's ISF reader on one file,
// and the reader with the volts and every measurement after it. It prints "ready"
// once it has read the file; then for every line on standard input ("read" or
// "measure") it does that once and prints its time in seconds, so that the
// benchmark can take turns with numpy in one warm process.
//   wavefile_reference FILE
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "host/files/isf_file.h"
#include "host/series_measures.h"

namespace {

// The points read, 0 when the file could not be.
size_t readOnce(const std::string& path, bool measure) {
    wavefile::IsfWaveform read;
    if (!wavefile::readIsfFile(path, read).empty()) return 0;
    if (!measure) return read.levels.size();
    const wavefile::Series series = wavefile::seriesOf(read);
    const std::vector<measure::Measure> measures = measureSeries(series);
    return measure::findMeasure(measures, "rms")->present() ? series.points() : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wavefile_reference FILE\n");
        return 2;
    }
    const std::string path = argv[1];
    if (readOnce(path, true) == 0) {
        std::fprintf(stderr, "wavefile_reference: %s cannot be read\n", path.c_str());
        return 1;
    }
    std::cout << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        const auto start = std::chrono::steady_clock::now();
        const size_t points = readOnce(path, line == "measure");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (points == 0) return 1;
        std::cout << seconds << std::endl;
    }
    return 0;
}
