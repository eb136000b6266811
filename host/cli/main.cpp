// kvx: a host for the KVX driver builds at a Linux bench.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <new>

#include "host/cli/options.h"
#include "host/cli/sim_options.h"
#include "host/resource.h"

namespace {

constexpr const char* usageLine = "Usage: kvx [OPTIONS] COMMAND [ARGUMENTS]  (kvx --help lists them)\n";

int run(int argc, char** argv) {
    CLI::App app{"kvx - acquire, send and inspect waveforms of KVX scopes through their drivers"};
    app.fallthrough();
    app.require_subcommand(1);

    GlobalOptions options;
    app.add_option("--model", options.model, "driver build to load, and the model of the built-in simulated scope")
        ->check(CLI::IsMember({"kvx910", "kvx270", "kvx920", "kvx930", "kvx940", "kvx250", "kvx230", "kvx950"}))
        ->capture_default_str();
    app.add_option("--driver", options.driverPath, "load the driver from this file instead of --model");
    auto* board = app.add_option("--board", options.board, "GPIB board index")->check(CLI::Range(0, 3))->capture_default_str();
    auto* address = app.add_option("--address", options.address, "primary GPIB address of the scope")
                        ->check(CLI::Range(0, 30))
                        ->capture_default_str();
    auto* secondary =
        app.add_option("--secondary", options.secondary, "secondary GPIB address of the scope (default none)")
            ->check(CLI::Range(0, 30));
    std::string resource;
    app.add_option("--resource", resource,
                   "board and addresses as an instrument resource: GPIB0::5::INSTR, GPIB0::5::3::INSTR (secondary 3)")
        ->excludes(board)
        ->excludes(address)
        ->excludes(secondary);
    app.add_flag("--trace", options.trace, "print what crosses the bus on standard error");
    app.add_option("--sim-state", options.simState,
                   "keep the simulated scope's references and settings in this folder between runs");
    app.add_option("--retries", options.retries, "answer Retry this many times before Cancel")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    app.add_option("--sim", options.simSettings,
                   "set the simulated scope's state or a fault switch (repeatable), KEY=VALUE with the keys:\n" +
                       simOptionKeys())
        ->allow_extra_args(false);
    app.add_option("--state-dir", options.stateDir,
                   "remember where each scope was found and the last dialog choices in this folder "
                   "(default $XDG_STATE_HOME/kvx, else ~/.local/state/kvx)");
    app.add_flag("--search", options.search, "search the bus when the scope does not answer at its address");
    app.add_option("--bus", options.bus,
                   "the backend of --board instead of the GPIB configuration: KIND:VALUE (sim:kvx920@5, "
                   "linux-gpib:gpib0, prologix:tcp:HOST[:PORT], prologix:/dev/ttyUSB0) or a configuration "
                   "line's backend (\"prologix device=tcp:HOST baud=115200\"); kvx config shows the result");
    app.add_flag("-i,--interactive", options.interactive, "show the driver's dialogs and message boxes in the terminal");
    app.add_option("--lock-wait", options.lockWait,
                   "seconds to wait for another kvx that uses the same --sim-state or --state-dir folder")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    std::string simTime = "real";
    app.add_option("--sim-time", simTime, "virtual: run the driver's waits on a virtual clock (a simulated board only)")
        ->check(CLI::IsMember({"real", "virtual"}))
        ->capture_default_str();
    // After --model and --driver, whose values it needs, and answered once they are read.
    app.set_version_flag("--version", std::string(),
                         "print the version of kvx and of the driver (--model or --driver) and exit");

    CLI::App* info = app.add_subcommand("info", "print what the driver says of itself and its instrument limits");

    CLI::App* config = app.add_subcommand("config", "print the backend that each GPIB board resolves to");

    CLI::App* forget = app.add_subcommand("forget", "forget every remembered instrument (the --state-dir folder's)");

    ServeOptions serve;
    CLI::App* simCommand = app.add_subcommand("sim", "the simulated scope on its own");
    simCommand->require_subcommand(1);
    CLI::App* serveCommand = simCommand->add_subcommand(
        "serve", "put the simulated scope of --model at --address on the network until interrupted");
    serveCommand->add_option("--listen", serve.listen, "ADDR:PORT of the adapter-style (\"++\") interface")
        ->capture_default_str();
    serveCommand->add_option("--socket-listen", serve.socketListen, "ADDR:PORT of the plain socket instrument")
        ->capture_default_str();
    serveCommand
        ->add_option("--idle-timeout", serve.idleTimeout,
                     "SECONDS after which a client that neither sends nor reads is closed (0: never)")
        ->check(CLI::Range(0.0, 86400.0))
        ->capture_default_str();

    AcquireOptions acquire;
    CLI::App* acquireCommand = app.add_subcommand("acquire", "copy a waveform from the scope into an ISF file");
    acquireCommand->add_option("SOURCE", acquire.source, "CH1, REF2, MATH1 ... (with -i, chosen in the dialog)");
    acquireCommand->add_option("-o,--output", acquire.isfFile, "ISF file to write (default SOURCE.isf)");
    acquireCommand->add_option("--replace", acquire.replaceFile,
                               "read this ISF file and replace its waveform instead of creating a new one");
    acquireCommand->add_option("--name", acquire.name, "name of the new waveform (default the source)");
    acquireCommand->add_option("--csv", acquire.csvFile, "also write time and value columns");
    acquireCommand->add_option("--plot", acquire.plotFile, "also draw the waveform as an SVG picture");

    FileOptions show;
    CLI::App* showCommand = app.add_subcommand("show", "read an ISF file and print its summary");
    showCommand->add_option("FILE", show.file, "ISF file")->required();
    showCommand->add_option("--csv", show.csvFile, "also write time and value columns");
    showCommand->add_option("--plot", show.plotFile, "also draw the waveform as an SVG picture");

    FileOptions detail;
    CLI::App* detailCommand =
        app.add_subcommand("detail", "print XINCR, YSCALE, YOFF and YZERO as the driver would send them");
    detailCommand->add_option("FILE", detail.file, "ISF file")->required();

    ClockOptions clock;
    CLI::App* clockCommand = app.add_subcommand("clock", "fit an ISF file's sample interval to the scope's clock");
    clockCommand->add_option("FILE", clock.file, "ISF file")->required();
    clockCommand->add_flag("--check", clock.check, "check the interval in place (CHECKCLOCKRATE)");
    clockCommand->add_flag("--silent", clock.silent, "with --check: refuse instead of asking");
    auto* perPoint = clockCommand->add_option("--per-point", clock.perPoint, "seconds per point")
                         ->check(CLI::PositiveNumber);
    auto* perDivision = clockCommand->add_option("--per-div", clock.perDivision, "seconds per division")
                            ->check(CLI::PositiveNumber);
    auto* frequency = clockCommand->add_option("--frequency", clock.frequency, "points per second")
                          ->check(CLI::PositiveNumber);
    perPoint->excludes(perDivision)->excludes(frequency);
    perDivision->excludes(frequency);
    clockCommand->add_flag("--accept-slower", clock.acceptSlower, "accept the slower interval the scope offers");
    clockCommand->add_option("-o,--output", clock.outputFile, "write the waveform with its new interval");

    SendOptions send;
    CLI::App* sendCommand = app.add_subcommand("send", "send an ISF file into a reference memory of the scope");
    sendCommand->add_option("FILE", send.file, "ISF file")->required();
    sendCommand->add_option("REF", send.reference, "REF1, REF2 ...")->required();
    sendCommand->add_option("--markers", send.markers, "send the points A to B only (A:B)");
    sendCommand->add_option("--start-at", send.startAt, "where the waveform starts in the memory: N points or Xs");
    sendCommand->add_option("--allocate", send.allocate, "allocate the memory with this record length first");
    sendCommand->add_flag("--dont-care-fill", send.dontCareFill, "fill an envelope's memory with don't-care points");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion&) {
        return runVersion(options);
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "kvx: %s\n%s", error.what(), usageLine);
        return exitUsage;
    }
    if (acquireCommand->parsed() && acquire.source.empty() && !options.interactive) {
        std::fprintf(stderr, "kvx: acquire: SOURCE is required\n%s", usageLine);
        return exitUsage;
    }
    if (!resource.empty()) {
        InstrumentResource where;
        std::string error = parseResource(resource, where);
        if (!error.empty()) {
            std::fprintf(stderr, "kvx: --resource: %s\n%s", error.c_str(), usageLine);
            return exitUsage;
        }
        options.board = where.board;
        options.address = where.primary;
        options.secondary = where.secondary;
    }
    options.addressGiven = address->count() > 0 || !resource.empty();
    options.virtualTime = simTime == "virtual";
    // A bad --sim setting is a usage error before anything is loaded.
    std::string simError = checkSimOptions(options.model, options.simSettings);
    if (!simError.empty()) {
        std::fprintf(stderr, "kvx: %s\n%s", simError.c_str(), usageLine);
        return exitUsage;
    }
    if (info->parsed()) return runInfo(options);
    if (config->parsed()) return runConfig(options);
    if (forget->parsed()) return runForget(options);
    if (serveCommand->parsed()) return runSimServe(options, serve);
    if (acquireCommand->parsed()) return runAcquire(options, acquire);
    if (showCommand->parsed()) return runShow(options, show);
    if (detailCommand->parsed()) return runDetail(options, detail);
    if (clockCommand->parsed()) return runClock(options, clock);
    if (sendCommand->parsed()) return runSend(options, send);
    return exitUsage;
}

}  // namespace

// A file-size limit makes a write fail instead of ending the process; what cannot
// be allocated ends the command with a message, never with an abort.
int main(int argc, char** argv) {
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "kvx: out of memory\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kvx: %s\n", error.what());
    }
    return exitFailure;
}
