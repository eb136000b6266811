// kvx: a host for the KVX driver builds at a Linux bench.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <new>

#include "gpib/config.h"
#include "host/flows/messages.h"
#include "host/flows/scope_model.h"
#include "host/cli/command_messages.h"
#include "host/cli/options.h"
#include "host/cli/report.h"
#include "host/flows/sim_options.h"
#include "host/resource.h"
#include "host/view/run_view.h"
#include "safefile/temporaries.h"
#include "serve/listener.h"
#include "sim/backend.h"

namespace {

// A validator from a function that says what is wrong with a text, "" when nothing.
CLI::Validator checkedBy(std::string (*check)(const std::string&), const std::string& name) {
    // CLI11 takes an empty text as accepted and any other as the error to show. check sees the
    // text as const, so the value goes on as it was typed; name is what the help shows for the
    // type.
    return CLI::Validator([check](std::string& text) { return check(text); }, name);
}

// A plain function of the exact type that checkedBy takes.
std::string checkBus(const std::string& text) { return gpib::checkBackend(text); }

// A number of seconds, retries or the like, said plainly when it does not fit (the
// library's own checks name a range up to the largest double).
CLI::Validator numberAtLeastZero(bool whole) {
    // strtol stops at the first character that is no digit, so with whole "3.5" and "1e3" leave
    // end on '.' and 'e' and are refused, while strtod takes both. An empty text needs its own
    // test because end then points at the closing zero byte. isfinite refuses nan, inf and also
    // 1e999, which strtod makes infinite.
    return CLI::Validator(
        [whole](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = whole ? double(std::strtol(text.c_str(), &end, 10)) : std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0)
                return "takes " + std::string(whole ? "a whole number" : "a number") + " of 0 or more, not '" + text + "'";
            return "";
        },
        "NONNEGATIVE");
}
// As numberAtLeastZero(false), but 0 is refused too, and with it a text such as 1e-400, which
// strtod rounds to 0.
CLI::Validator numberAboveZero() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !std::isfinite(value) || value <= 0)
                return "takes a number above 0, not '" + text + "'";
            return "";
        },
        "POSITIVE");
}

// The person at the keyboard: a terminal that -i can draw on and read keys from.
bool terminalReachable() {
    // Tests the same streams that openTerminal in command_session.cpp uses, with the same fallback
    // to /dev/tty. The open is only a trial, closed again at once; it fails when the process has
    // no controlling terminal.
    if (isatty(STDIN_FILENO) && isatty(STDERR_FILENO)) return true;
    int terminal = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (terminal < 0) return false;
    close(terminal);
    return true;
}

// More than one of the files is standard output, or one is where several sources
// or captures would write it; "" when the outputs are fine.
std::string checkOutputs(const std::vector<std::pair<std::string, std::string>>& outputs, bool several) {
    // Only the name "-" counts, so empty and ordinary names pass. With several captures one "-" is
    // already too many; otherwise the count decides: -o - with --csv - makes 2 and is refused,
    // since the two would mix in one stream.
    int toStandardOutput = 0;
    for (const auto& [option, file] : outputs) {
        if (file != "-") continue;
        if (several) return option + " -: standard output holds the waveform of one capture only";
        ++toStandardOutput;
    }
    if (toStandardOutput > 1) return "only one of -o, --csv and --plot can be standard output (-)";
    return "";
}

// The command line's own rules beyond what each option checks; "" when it keeps them.
std::string checkAcquire(const GlobalOptions& options, const AcquireOptions& acquire) {
    // With -i the source may still be chosen in the dialog, so an empty list is allowed only then.
    if (acquire.sources.empty() && !options.interactive) return "acquire: SOURCE is required";
    // Several sources would all have to replace the waveform of one file, or carry one name.
    if (acquire.sources.size() > 1 && (!acquire.replaceFile.empty() || !acquire.name.empty()))
        return "acquire: --replace and --name are for one source";
    const std::vector<std::pair<std::string, std::string>> outputs = {
        {"-o", acquire.isfFile}, {"--csv", acquire.csvFile}, {"--plot", acquire.plotFile}};
    // Without {source} every source would write to the same name. "-" has no {source} either, so
    // CH1 CH2 with -o - is already refused here, and the call below is left to catch it for one
    // source with --count.
    for (const auto& [option, file] : outputs)
        if (acquire.sources.size() > 1 && !file.empty() && file.find(sourcePlaceholder) == std::string::npos)
            return option + " " + file + ": several sources need {source} in the name";
    return checkOutputs(outputs, acquire.sources.size() > 1 || acquire.count > 1);
}

// Declares the command line, parses it, checks what no single option can, settles address and
// model, and hands over to one command. The options write into the locals declared here, so these
// must stay alive through the parse. resolveModel, which may ask the scope, comes after the checks
// that need no model, so a usage error is found without the bus.
int run(int argc, char** argv, CommandMessages& messages) {
    CLI::App app{"kvx - acquire, send and inspect waveforms of KVX scopes through their drivers"};
    // Lets a global option stand after the command, as in kvx show a.isf --json. Subcommands take
    // this setting over when they are added, so it must come before the first add_subcommand.
    app.fallthrough();
    app.require_subcommand(1);

    GlobalOptions options;
    // Set before the option is added, because capture_default_str reads the variable at that
    // moment for the help.
    options.model = autoModel;
    app.add_option("--model", options.model,
                   "driver build to load, and the model of the built-in simulated scope; auto: the build whose "
                   "family answers \"ID?\" at the address (kvx910 for the built-in scope and the commands on files)")
        ->check(CLI::IsMember({"auto", "kvx910", "kvx270", "kvx920", "kvx930", "kvx940", "kvx250", "kvx230", "kvx950"}))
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
    // The resource sets the same three fields after the parse, so a separate --board, --address or
    // --secondary beside it would be lost without a word; excludes refuses the mix.
    auto* resourceOption = app.add_option("--resource", resource,
                   "board and addresses as an instrument resource: GPIB0::5::INSTR, GPIB0::5::3::INSTR (secondary 3)")
        ->excludes(board)
        ->excludes(address)
        ->excludes(secondary);
    app.add_flag("--trace", options.trace, "print what crosses the bus on standard error");
    app.add_option("--sim-state", options.simState,
                   "keep the simulated scope's references and settings in this folder between runs");
    app.add_option("--retries", options.retries, "answer Retry this many times before Cancel")
        ->check(numberAtLeastZero(true))
        ->capture_default_str();
    // Each --sim takes one value. As a repeatable option it would otherwise also take the words
    // that follow, such as the CH1 in acquire --sim KEY=VALUE CH1.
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
                   "linux-gpib:0, prologix:tcp:HOST[:PORT], prologix:/dev/ttyUSB0, vxi11:HOST[:PORT]) or a configuration "
                   "line's backend (\"prologix device=tcp:HOST baud=115200\"); kvx config shows the result")
        ->check(checkedBy(checkBus, "BACKEND"));
    app.add_flag("-i,--interactive", options.interactive, "show the driver's dialogs and message boxes in the terminal");
    app.add_option("--lock-wait", options.lockWait,
                   "seconds to wait for another kvx that uses the same --sim-state or --state-dir folder")
        ->check(numberAtLeastZero(false))
        ->capture_default_str();
    auto* json = app.add_flag("--json", options.json,
                              "what a command prints as JSON, an object a line, numbers in seconds, volts and points; "
                              "a failure as one object on standard error");
    app.add_flag("-q,--quiet", options.quiet, "print nothing but errors")->excludes(json);
    // Kept as text for the parser and turned into options.virtualTime after the parse.
    std::string simTime = "real";
    app.add_option("--sim-time", simTime, "virtual: run the driver's waits, and those of acquire --every, on a virtual clock (a simulated board only)")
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
    // sim needs a command of its own beneath it. When that is missing, the ParseError handler
    // tells it apart from a missing top command.
    simCommand->require_subcommand(1);
    CLI::App* serveCommand = simCommand->add_subcommand(
        "serve", "put the simulated scope of --model at --address on the network until interrupted");
    serveCommand->add_option("--listen", serve.listen, "ADDR:PORT of the adapter-style (\"++\") interface")
        ->capture_default_str()
        ->check(checkedBy(serve::checkListenAddress, "ADDR:PORT"));
    serveCommand->add_option("--socket-listen", serve.socketListen, "ADDR:PORT of the plain socket instrument")
        ->capture_default_str()
        ->check(checkedBy(serve::checkListenAddress, "ADDR:PORT"));
    // The address may be left out: the option is then counted with an empty text, and
    // defaultVxi11Listen is filled in just before runSimServe. The option is kept in a variable
    // for that test and for --portmapper.
    CLI::Option* vxi11Option =
        serveCommand
            ->add_option("--vxi11", serve.vxi11,
                         std::string("serve the scope as a VXI-11 gateway's gpib0,PAD[,SAD] (and inst0) at ADDR:PORT (") +
                             defaultVxi11Listen + " without it; port 0 picks one)")
            ->expected(0, 1)
            ->check(checkedBy(serve::checkListenAddress, "ADDR:PORT"));
    // needs makes --portmapper an error without --vxi11, since it serves the VXI-11 clients alone.
    serveCommand
        ->add_option("--portmapper", serve.portmapper,
                     "ADDR:PORT of the portmapper that gives VXI-11 clients the core channel's port (port 111 "
                     "of the --vxi11 address by default, or a portmapper running there)")
        ->needs(vxi11Option)
        ->check(checkedBy(serve::checkListenAddress, "ADDR:PORT"));
    // 86400 is a day in seconds. The emptied description of the second check keeps its type name
    // out of the help, where the range already stands.
    serveCommand
        ->add_option("--idle-timeout", serve.idleTimeout,
                     "SECONDS after which a client that neither sends nor reads is closed (0: never)")
        ->check(CLI::Range(0.0, 86400.0))
        ->check(numberAtLeastZero(false).description(""))  // the range alone lets "nan" through
        ->capture_default_str();
    // By the rule in the help, a message of 160 KiB has 160 / 16 = 10 seconds on top of the value
    // given here.
    serveCommand
        ->add_option("--message-timeout", serve.messageTimeout,
                     "SECONDS a client's message may take to arrive whole, and a second more for every 16 KiB "
                     "of it; a client whose message takes longer is closed (0: never)")
        ->check(CLI::Range(0.0, 86400.0))
        ->check(numberAtLeastZero(false).description(""))
        ->capture_default_str();

    ViewOptions view;
    CLI::App* viewCommand = app.add_subcommand(
        "view", "serve a page that shows the scope's waveforms live and the files', until interrupted");
    viewCommand->add_option("FILE", view.files, "ISF or CSV files to show from the start");
    viewCommand
        ->add_option("--listen", view.listen,
                     "ADDR:PORT to serve the page at (numeric; port 0 takes a free one); beyond loopback, "
                     "anyone who reaches it with the printed address's token can use the scope")
        ->capture_default_str();
    viewCommand->add_flag("--open", view.open, "open the page in the desktop's browser");

    AcquireOptions acquire;
    CLI::App* acquireCommand = app.add_subcommand("acquire", "copy waveforms from the scope into ISF files");
    acquireCommand->add_option("SOURCE", acquire.sources,
                               "CH1 CH2 CH3 CH4, REF1 REF2 REF3 REF4, MATH1 MATH2 MATH3 (those the model has), one or several "
                               "(with -i, chosen in the dialog); the driver connects for each, a second's wait on the real clock");
    acquireCommand->add_option("-o,--output", acquire.isfFile,
                               "ISF file to write, - for standard output; {source} stands for the source in lower case "
                               "(default the waveform's name in lower case: ch1.isf)");
    // Kept in a variable so that --name can exclude it: a replacement creates no new waveform to
    // name.
    auto* replace = acquireCommand->add_option(
        "--replace", acquire.replaceFile, "read this ISF file and replace its waveform instead of creating a new one");
    acquireCommand->add_option("--name", acquire.name, "name of the new waveform (default the source)")
        ->excludes(replace);
    acquireCommand->add_option("--csv", acquire.csvFile,
                               "also write time and value columns (- and {source} as for -o)");
    acquireCommand->add_option("--plot", acquire.plotFile,
                               "also draw the waveform as an SVG picture (- and {source} as for -o)");
    acquireCommand->add_option("--mat", acquire.matFile,
                               "also write a MATLAB file of time and volts vectors and the header ({source} as for -o)");
    acquireCommand->add_option("--hdf5", acquire.hdf5File,
                               "also write an HDF5 file of the volts, the time axis and the header as attributes "
                               "({source} as for -o)");
    acquireCommand->add_flag("--measure", acquire.measure, "also print the measurements (as kvx measure)");
    // Kept in a variable so that --every can require it, as there is no next capture to time
    // without a count.
    auto* count = acquireCommand->add_option("--count", acquire.count,
                                             "capture every source N times, the files numbered (ch1-1.isf, or {n} "
                                             "in the name), a summary line a capture")
                      ->check(CLI::Range(1, 1000000));
    acquireCommand->add_option("--every", acquire.every, "seconds from the start of one capture to the next")
        ->check(numberAtLeastZero(false))
        ->needs(count);

    FileOptions show;
    CLI::App* showCommand = app.add_subcommand(
        "show", "read a waveform file (ISF of any scope, .csv, .mat, .h5) and print its summary");
    showCommand->add_option("FILE", show.file, "waveform file, - for standard input (ISF)")->required();
    showCommand->add_option("--csv", show.csvFile, "also write time and value columns, - for standard output");
    showCommand->add_option("--plot", show.plotFile, "also draw the waveform as an SVG picture, - for standard output");
    showCommand->add_option("--mat", show.matFile, "also write a MATLAB file of time and volts vectors and the header");
    showCommand->add_option("--hdf5", show.hdf5File,
                            "also write an HDF5 file of the volts, the time axis and the header as attributes");
    showCommand->add_flag("--measure", show.measure, "also print the measurements (as kvx measure)");

    ConvertOptions convert;
    CLI::App* convertCommand = app.add_subcommand(
        "convert", "write a waveform file as another kind, chosen by OUT's name: .isf, .csv, .mat, .h5 or .hdf5");
    convertCommand->add_option("IN", convert.input, "waveform file (ISF of any scope, .csv, .mat, .h5), - for standard input")
        ->required();
    convertCommand->add_option("OUT", convert.output, "file to write; an ISF file holds the levels the scope keeps")
        ->required();

    MeasureOptions measure;
    CLI::App* measureCommand = app.add_subcommand(
        "measure", "print the measurements of sources of the scope or of waveform files: levels, RMS, frequency, "
                   "widths, edges (IEEE 181)");
    measureCommand->add_option("SOURCE|FILE", measure.targets,
                               "CH1 ... REF1 ... MATH1 ... (acquired), or waveform files (- for standard input)")
        ->required();

    // The same type as for show, but only FILE is bound here, so the output names and the measure
    // flag keep their defaults.
    FileOptions detail;
    CLI::App* detailCommand =
        app.add_subcommand("detail", "print XINCR, YSCALE, YOFF and YZERO as the driver would send them");
    detailCommand->add_option("FILE", detail.file, "waveform file (ISF of any scope, .csv, .mat, .h5), - for standard input (ISF)")->required();

    ClockOptions clock;
    CLI::App* clockCommand = app.add_subcommand("clock", "fit a waveform file's sample interval to the scope's clock");
    clockCommand->add_option("FILE", clock.file, "waveform file (ISF of any scope, .csv, .mat, .h5), - for standard input (ISF)")->required();
    auto* check = clockCommand->add_flag("--check", clock.check, "check the interval in place (CHECKCLOCKRATE)");
    clockCommand->add_flag("--silent", clock.silent, "with --check: refuse instead of asking")->needs(check);
    auto* perPoint = clockCommand->add_option("--per-point", clock.perPoint, "seconds per point")
                         ->check(numberAboveZero());
    auto* perDivision = clockCommand->add_option("--per-div", clock.perDivision, "seconds per division")
                            ->check(numberAboveZero());
    auto* frequency = clockCommand->add_option("--frequency", clock.frequency, "points per second")
                          ->check(numberAboveZero());
    // excludes works both ways, so each pair is named once: three for perPoint, two for
    // perDivision and one for frequency, six in all. At most one of --per-point, --per-div,
    // --frequency and --check can thus be given.
    perPoint->excludes(perDivision)->excludes(frequency)->excludes(check);
    perDivision->excludes(frequency)->excludes(check);
    frequency->excludes(check);
    clockCommand->add_flag("--accept-slower", clock.acceptSlower, "accept the slower interval the scope offers");
    clockCommand->add_option("-o,--output", clock.outputFile,
                             "write the waveform with its new interval, - for standard output");
    clockCommand->add_option("--csv", clock.csvFile, "also write its time and value columns, - for standard output");
    clockCommand->add_option("--mat", clock.matFile, "also write it as a MATLAB file");
    clockCommand->add_option("--hdf5", clock.hdf5File, "also write it as an HDF5 file");

    SendOptions send;
    CLI::App* sendCommand = app.add_subcommand("send", "send a waveform file into a reference memory of the scope");
    sendCommand->add_option("FILE", send.file, "waveform file (ISF of any scope, .csv, .mat, .h5), - for standard input (ISF); a file kvx reads goes as the 1-byte levels the scope keeps")->required();
    sendCommand->add_option("REF", send.reference, "REF1 REF2 REF3 REF4 (those the model has)")->required();
    sendCommand->add_option("--markers", send.markers, "send the points A to B only (A:B)");
    sendCommand->add_option("--start-at", send.startAt, "where the waveform starts in the memory: N points or Xs");
    sendCommand->add_option("--allocate", send.allocate, "allocate the memory with this record length first");
    sendCommand->add_flag("--dont-care-fill", send.dontCareFill, "fill an envelope's memory with don't-care points");

    MessageOptions query;
    // query and write share one options type and both run through runMessage; this flag tells it
    // which of the two it serves.
    query.query = true;
    CLI::App* queryCommand = app.add_subcommand(
        "query", "send one message to the instrument through the GPIB library and print its reply");
    queryCommand->add_option("MESSAGE", query.text, "the message, as the instrument takes it ('ID?')")->required();
    queryCommand->add_option("-o,--output", query.outputFile,
                             "write the reply's bytes as they came into this file (- for standard output)");
    MessageOptions write;
    CLI::App* writeCommand =
        app.add_subcommand("write", "send one message to the instrument through the GPIB library; "
                                    "fails when the message raised an error in its event status (*ESR?)");
    writeCommand->add_option("MESSAGE", write.text, "the message, as the instrument takes it ('header off')")
        ->required();

    try {
        app.parse(argc, argv);
        // Reached only when the parse threw nothing, so --quiet is not yet in force when a usage
        // error from the parser is said.
        messages.setQuiet(options.quiet);
    } catch (const CLI::CallForHelp& help) {
        // A request for help arrives as an exception; exit prints the help and returns 0.
        return app.exit(help);
    } catch (const CLI::CallForVersion&) {
        // The exception has skipped the rest of run, so the model is resolved here. The false says
        // that no command on the bus is involved, since the version must be printed without an
        // instrument.
        resolveModel(options, false);
        return runVersion(options);
    } catch (const CLI::ParseError& error) {
        // A word where a command belongs is a command this kvx does not have.
        if (app.get_subcommands().empty() && !app.remaining().empty() && app.remaining().front()[0] != '-')
            return usageError("there is no command " + app.remaining().front());
        // CLI11 uses the same words whether kvx or kvx sim lacks its command, and
        // simCommand->parsed() tells the two apart. The comparison is with the library's exact
        // text: should that wording change, the library's own sentence would be shown instead.
        const std::string text = error.what();
        if (text == "A subcommand is required" && simCommand->parsed() && simCommand->get_subcommands().empty())
            return usageError("sim takes a command: serve (the simulated scope on the network)");
        return usageError(text == "A subcommand is required" ? "a command is required" : text);
    }
    // From here on come rules that span several options. They run after the parse because they
    // need the final values, and each ends the command before a driver is loaded.
    if (acquireCommand->parsed())
        if (std::string error = checkAcquire(options, acquire); !error.empty()) return usageError(error);
    // show handles one waveform, so several is false: a single "-" passes, and --csv - with --plot
    // - does not.
    if (showCommand->parsed())
        if (std::string error = checkOutputs({{"--csv", show.csvFile}, {"--plot", show.plotFile}}, false);
            !error.empty())
            return usageError(error);
    // The three commands are checked together without asking which one ran, because the names of
    // the commands that did not run were never set.
    for (const auto& [option, file] : {std::pair{"--mat", show.matFile}, std::pair{"--hdf5", show.hdf5File},
                                       std::pair{"--mat", acquire.matFile}, std::pair{"--hdf5", acquire.hdf5File},
                                       std::pair{"--mat", clock.matFile}, std::pair{"--hdf5", clock.hdf5File}})
        if (file == "-") return usageError(std::string(option) + " writes a file of its own, not standard output");
    if (clockCommand->parsed())
        if (std::string error = checkOutputs({{"-o", clock.outputFile}, {"--csv", clock.csvFile}}, false); !error.empty())
            return usageError(error);
    if (convertCommand->parsed()) {
        if (convert.output == "-") return usageError("convert: OUT is a file whose name ends in .isf, .csv, .mat, .h5 or .hdf5");
        // rfind gives npos when there is no dot, and npos + 1 wraps round to 0, so ending is then
        // the whole name. For run.CSV it is CSV, lowered to csv and accepted; for "out." it is
        // empty and refused.
        const std::string ending = convert.output.substr(std::min(convert.output.size(), convert.output.rfind('.') + 1));
        std::string lower = ending;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        // The dot is tested by itself because a file called just csv would otherwise pass, with
        // its whole name taken for the ending.
        if (convert.output.rfind('.') == std::string::npos ||
            (lower != "isf" && lower != "csv" && lower != "mat" && lower != "h5" && lower != "hdf5"))
            return usageError("convert: " + convert.output + ": the name ends in .isf, .csv, .mat, .h5 or .hdf5");
    }
    if (options.json && viewCommand->parsed()) return usageError("--json does not apply to view, which serves a page");
    if (serveCommand->parsed() && !options.bus.empty())
        return usageError("sim serve puts its own simulated scope on the network; --bus does not apply");
    // Asked before the terminal test, so that view with -i gets this reason even where there is no
    // terminal.
    if (options.interactive && viewCommand->parsed())
        return usageError("view shows the driver's dialogs in the page; -i does not apply");
    // Found out now, and not when the first dialog opens in the middle of a call into the driver.
    if (options.interactive && !terminalReachable()) return usageError("-i needs a terminal");
    // GPIB0::5::3::INSTR gives board 0, address 5 and secondary 3. Overwriting all three fields
    // loses nothing, as excludes has kept the separate options out.
    if (resourceOption->count() > 0) {
        InstrumentResource where;
        std::string error = parseResource(resource, where);
        if (!error.empty()) return usageError("--resource: " + error);
        options.board = where.board;
        options.address = where.primary;
        options.secondary = where.secondary;
    }
    // Taken from the counts and not from the value, since an address typed in that equals the
    // default must still count as given.
    options.addressGiven = address->count() > 0 || resourceOption->count() > 0;
    options.virtualTime = simTime == "virtual";
    // The build the command loads, asked of the scope where a command talks to one.
    const bool onTheBus = acquireCommand->parsed() || sendCommand->parsed() || queryCommand->parsed() ||
                          writeCommand->parsed() || measureCommand->parsed() || viewCommand->parsed();
    // Must follow the --resource step, which settles the address to ask at, and come before
    // checkSimOptions, which judges the settings by the resolved model.
    if (!resolveModel(options, onTheBus)) return exitFailure;
    // A bad --sim setting is a usage error before anything is loaded.
    std::string simError = checkSimOptions(options.model, options.simSettings);
    if (!simError.empty()) return usageError("--sim " + simError);
    // Shared by the commands that print a result and end: they add their text to it, and finish
    // has the last word on their status. sim serve and view run until interrupted and go without
    // it.
    Report report(options.quiet);
    if (info->parsed()) return report.finish(runInfo(options, report));
    if (config->parsed()) return report.finish(runConfig(options, report));
    if (forget->parsed()) return report.finish(runForget(options, report));
    // Both tests are needed: an empty text alone would also be true without the option, and every
    // sim serve would then look as if --vxi11 had been given.
    if (vxi11Option->count() && serve.vxi11.empty()) serve.vxi11 = defaultVxi11Listen;
    if (serveCommand->parsed()) return runSimServe(options, serve);
    if (viewCommand->parsed()) return runView(options, view);
    if (acquireCommand->parsed()) return report.finish(runAcquire(options, acquire, report));
    if (showCommand->parsed()) return report.finish(runShow(options, show, report));
    if (detailCommand->parsed()) return report.finish(runDetail(options, detail, report));
    if (clockCommand->parsed()) return report.finish(runClock(options, clock, report));
    if (sendCommand->parsed()) return report.finish(runSend(options, send, report));
    if (convertCommand->parsed()) return report.finish(runConvert(options, convert, report));
    if (measureCommand->parsed()) return report.finish(runMeasure(options, measure, report));
    if (queryCommand->parsed()) return report.finish(runMessage(options, query, report));
    if (writeCommand->parsed()) return report.finish(runMessage(options, write, report));
    return exitUsage;
}

// A signal that ends kvx takes the files it was writing aside and its scratch
// folder with it; the process then ends as the signal ends it, so that the shell
// that started it sees the signal. SIGPIPE too: a reader of `-o -` that left early
// (`| head`) ends kvx on its first write, with the scratch folder still there.
void removeTemporariesAndDie(int signal) {
    // The files go first because the raised signal ends the process. The default action must be
    // back before raise, or this handler would be entered again instead. After Ctrl-C the shell
    // then sees a death by SIGINT, which it reports as 128 + 2 = 130.
    safe_file::removeTemporaries();
    std::signal(signal, SIG_DFL);
    std::raise(signal);  // delivered once the handler returns
}

void removeTemporariesOnSignals() {
    // The braces zero the structure, so sa_flags starts with no option set.
    struct sigaction ending {};
    ending.sa_handler = removeTemporariesAndDie;
    sigemptyset(&ending.sa_mask);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
    // All five are blocked while the handler runs, so a SIGHUP that follows a SIGTERM cannot break
    // into the removal halfway.
    for (int signal : signals) sigaddset(&ending.sa_mask, signal);
    for (int signal : signals) {
        // One that whoever started kvx ignores (nohup, a background job) stays ignored.
        struct sigaction inherited;
        // With a null new action the call only reads the present one. If that reading fails, the
        // handler is installed all the same.
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
        sigaction(signal, &ending, nullptr);
    }
}

}  // namespace

// A file-size limit makes a write fail instead of ending the process; what cannot
// be allocated ends the command with a message, never with an abort.
int main(int argc, char** argv) {
    std::signal(SIGXFSZ, SIG_IGN);
    // In place before run, and so before a command writes its first file.
    removeTemporariesOnSignals();
    // Registered before run, whose parse already checks --bus texts such as sim:kvx920@5.
    sim::registerBackend();
    CommandMessages messages;
    // Known before the command line is read, so that a usage error is said as JSON too.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--json") messages.setJson(true);
    try {
        // run has returned, and its Report is gone, before checkStandardOutput is called with the
        // status. The result then passes through messages.finish, as it does after an exception.
        return messages.finish(checkStandardOutput(run(argc, argv, messages)));
    } catch (const std::bad_alloc&) {
        // bad_alloc is itself a std::exception, so its handler must stand before the general one
        // to be reached.
        say("out of memory");
    } catch (const std::exception& error) {
        say(error.what());
    }
    // Both handlers end here, so an exception that leaves run becomes exitFailure.
    return messages.finish(exitFailure);
}
