// kvx: a host for the KVX driver builds at a Linux bench.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "host/cli/options.h"

int main(int argc, char** argv) {
    CLI::App app{"kvx - acquire, send and inspect waveforms of KVX scopes through their drivers"};
    app.fallthrough();
    app.require_subcommand(1);

    GlobalOptions options;
    app.add_option("--model", options.model, "driver build to load, and the model of the built-in simulated scope")
        ->check(CLI::IsMember({"kvx910", "kvx270", "kvx920", "kvx930", "kvx940", "kvx250", "kvx230", "kvx950"}))
        ->capture_default_str();
    app.add_option("--driver", options.driverPath, "load the driver from this file instead of --model");
    app.add_option("--board", options.board, "GPIB board index")->check(CLI::Range(0, 3))->capture_default_str();
    app.add_option("--address", options.address, "primary GPIB address of the scope")
        ->check(CLI::Range(0, 30))
        ->capture_default_str();
    app.add_option("--secondary", options.secondary, "secondary GPIB address of the scope (default none)")
        ->check(CLI::Range(0, 30));
    app.add_flag("--trace", options.trace, "print what crosses the bus on standard error");
    app.add_option("--retries", options.retries, "answer Retry this many times before Cancel")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    app.add_flag("--search", options.search, "search the bus when the scope does not answer at its address");
    std::string simTime = "real";
    app.add_option("--sim-time", simTime, "virtual: run the driver's waits on a virtual clock (simulated boards)")
        ->check(CLI::IsMember({"real", "virtual"}))
        ->capture_default_str();

    CLI::App* info = app.add_subcommand("info", "print what the driver says of itself and its instrument limits");

    AcquireOptions acquire;
    CLI::App* acquireCommand = app.add_subcommand("acquire", "copy a waveform from the scope into an ISF file");
    acquireCommand->add_option("SOURCE", acquire.source, "CH1, REF2, MATH1 ...")->required();
    acquireCommand->add_option("-o,--output", acquire.isfFile, "ISF file to write (default SOURCE.isf)");
    acquireCommand->add_option("--name", acquire.name, "name of the new waveform (default the source)");
    acquireCommand->add_option("--csv", acquire.csvFile, "also write time and value columns");
    acquireCommand->add_option("--plot", acquire.plotFile, "also draw the waveform as an SVG picture");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "kvx: %s\nUsage: kvx [OPTIONS] COMMAND [ARGUMENTS]  (kvx --help lists them)\n",
                     error.what());
        return exitUsage;
    }
    options.virtualTime = simTime == "virtual";
    if (info->parsed()) return runInfo(options);
    if (acquireCommand->parsed()) return runAcquire(options, acquire);
    return exitUsage;
}
