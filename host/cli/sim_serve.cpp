// Placeholder until the server lands.
#include <cstdio>

#include "host/cli/options.h"

int runSimServe(const GlobalOptions&, const ServeOptions&) {
    std::fprintf(stderr, "kvx: sim serve is not built yet\n");
    return exitFailure;
}
