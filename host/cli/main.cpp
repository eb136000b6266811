// kvx: a host for the KVX driver builds at a Linux bench.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "host/cli/options.h"

int main(int argc, char** argv) {
    CLI::App app{"kvx - acquire, send and inspect waveforms of KVX scopes through their drivers"};
    app.fallthrough();
    app.require_subcommand(1);

    GlobalOptions options;
    app.add_option("--model", options.model, "driver build to load")
        ->check(CLI::IsMember({"kvx910", "kvx270", "kvx920", "kvx930", "kvx940", "kvx250", "kvx230", "kvx950"}))
        ->capture_default_str();
    app.add_option("--driver", options.driverPath, "load the driver from this file instead of --model");

    CLI::App* info = app.add_subcommand("info", "print what the driver says of itself and its instrument limits");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "kvx: %s\nUsage: kvx [--model NAME | --driver PATH] COMMAND  (kvx --help lists them)\n",
                     error.what());
        return exitUsage;
    }
    if (info->parsed()) return runInfo(options);
    return exitUsage;
}
