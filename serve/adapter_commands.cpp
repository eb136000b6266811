#include "serve/adapter_commands.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

#include "gpib/trace.h"
#include "serve/limits.h"
#include "serve/problems.h"

namespace serve {

namespace {

using Words = std::vector<std::string>;

// "" when the command was carried out, else why it was not.
using Handler = std::string (*)(Adapter& adapter, const Words& arguments, std::string& reply);

struct Command {
    const char* name;
    // Checked by carryOut before the handler runs, so handlers need not guard against extra words.
    size_t mostArguments;
    Handler run;
    const char* help;  // its arguments and what it does, for ++help
};

struct Setting {
    const char* name;
    // Names the field rather than one object's value, so this constant table serves whichever
    // adapter is passed in.
    int AdapterSettings::*value;
    int low;
    int high;
    const char* help;
};

// A SAD on the command line is the secondary address plus this: 98 stands for secondary 2.
constexpr int secondaryBase = 96;

// A device that is triggered with one ++trg: 15 listeners at the most.
constexpr size_t mostTriggered = 15;

// One row drives the printing, the range check and the help of a setting. Later code relies on the
// ranges: adapter_protocol.cpp picks one of four terminators with eos as the index, so a limit
// above 3 would read past them.
const Setting settingTable[] = {
    {"auto", &AdapterSettings::autoRead, 0, 1, "++auto [0|1]  1: read after every data line, as ++read eoi"},
    {"eoi", &AdapterSettings::endOnLast, 0, 1, "++eoi [0|1]  END on the last byte of a data line"},
    {"eos", &AdapterSettings::eos, 0, 3, "++eos [0..3]  appended to a data line: CR LF, CR, LF, nothing"},
    {"eot_enable", &AdapterSettings::eotEnable, 0, 1, "++eot_enable [0|1]  eot_char after a read that ended with END"},
    {"eot_char", &AdapterSettings::eotChar, 0, 255, "++eot_char [0..255]  the byte that ++eot_enable appends"},
    {"read_tmo_ms", &AdapterSettings::readTimeoutMs, 1, 3000, "++read_tmo_ms [1..3000]  the read timeout, kept"},
};

// Runs of blanks and tabs separate words, and no word comes out empty: "addr  5" gives "addr" and
// "5".
Words wordsOf(std::string_view line) {
    Words words;
    size_t at = 0;
    while (true) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) return words;
        size_t end = std::min(line.find_first_of(" \t", at), line.size());
        words.emplace_back(line.substr(at, end - at));
        at = end;
    }
}

std::optional<int> numberIn(const std::string& word, int low, int high) {
    int value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // from_chars stops at the first character that is no digit, so the end check refuses "5x"; a
    // leading '+' is not taken, and a number too large for int sets error.
    if (error != std::errc() || end != word.data() + word.size() || value < low || value > high) return std::nullopt;
    return value;
}

void print(std::string& reply, const std::string& text) { reply += text + "\r\n"; }

std::string range(int low, int high) { return "takes " + std::to_string(low) + " to " + std::to_string(high); }

std::string setting(const Setting& setting, Adapter& adapter, const Words& arguments, std::string& reply) {
    int& value = adapter.settings.*setting.value;
    if (arguments.empty()) {
        print(reply, std::to_string(value));
        return "";
    }
    // Settings skip the argument count check in carryOut, so it is made here; two numbers get the
    // same answer as a bad one.
    auto number = arguments.size() == 1 ? numberIn(arguments[0], setting.low, setting.high) : std::nullopt;
    if (!number) return range(setting.low, setting.high);
    value = *number;
    return "";
}

// A primary address that the data lines may go to; nothing after saying why not.
std::optional<int> devicePrimary(const Adapter& adapter, const std::string& word, std::string& problem) {
    auto primary = numberIn(word, 0, gpib::lastPrimary);
    if (!primary) problem = "PAD " + range(0, gpib::lastPrimary);
    else if (*primary == adapter.controller.ownAddress) problem = "PAD is the adapter's own address";
    else return primary;
    return std::nullopt;
}

// SAD 96..126 as the secondary address 0..30.
std::optional<int> secondaryOf(const std::string& word, std::string& problem) {
    auto given = numberIn(word, secondaryBase, secondaryBase + gpib::lastPrimary);
    if (!given) {
        problem = "SAD " + range(secondaryBase, secondaryBase + gpib::lastPrimary);
        return std::nullopt;
    }
    return *given - secondaryBase;
}

// PAD and an optional SAD into `address`; "" or what is wrong with them.
std::string addressIn(const Adapter& adapter, const Words& arguments, gpib::BusAddress& address) {
    std::string problem;
    auto primary = devicePrimary(adapter, arguments[0], problem);
    if (!primary) return problem;
    // Starts as a present value that means no secondary, so the optional is empty below only when
    // a given SAD was refused.
    std::optional<int> secondary = gpib::noSecondary;
    if (arguments.size() == 2) secondary = secondaryOf(arguments[1], problem);
    if (!secondary) return problem;
    // Written only once both parts are good, so that a caller may pass the live setting. Without a
    // SAD, an earlier secondary is overwritten too.
    address = {*primary, *secondary};
    return "";
}

// Prints the address in the form it takes: primary 5 with secondary 2 comes out as "5 98", primary
// 5 alone as "5".
std::string address(Adapter& adapter, const Words& arguments, std::string& reply) {
    gpib::BusAddress& current = adapter.settings.address;
    if (arguments.empty()) {
        std::string secondary =
            current.secondary == gpib::noSecondary ? "" : " " + std::to_string(secondaryBase + current.secondary);
        print(reply, std::to_string(current.primary) + secondary);
        return "";
    }
    return addressIn(adapter, arguments, current);
}

std::string serialPoll(Adapter& adapter, const Words& arguments, std::string& reply) {
    // A copy, so that polling another device leaves ++addr as it was.
    gpib::BusAddress device = adapter.settings.address;
    if (!arguments.empty())
        if (std::string problem = addressIn(adapter, arguments, device); !problem.empty()) return problem;
    std::optional<BYTE> status = serve::serialPoll(adapter.controller, device);
    if (!status) return "no device answers the serial poll";
    print(reply, std::to_string(*status));
    return "";
}

std::string serviceRequest(Adapter& adapter, const Words&, std::string& reply) {
    print(reply, serviceRequested(adapter.controller) ? "1" : "0");
    return "";
}

// ++trg PAD1 [SAD1] PAD2 [SAD2] ...: a word of 96 or more is the secondary of the
// address before it. Without addresses the device at ++addr.
std::string trigger(Adapter& adapter, const Words& arguments, std::string&) {
    std::vector<gpib::BusAddress> devices;
    std::string problem;
    for (size_t at = 0; at < arguments.size(); ++at) {
        auto primary = devicePrimary(adapter, arguments[at], problem);
        if (!primary) return problem;
        int secondary = gpib::noSecondary;
        // Parsed up to 255 although a SAD ends at 126, so that a word such as 130 is reported as a
        // bad SAD and not as the next PAD. A word below 96 starts the next address.
        auto next = at + 1 < arguments.size() ? numberIn(arguments[at + 1], secondaryBase, 255) : std::nullopt;
        if (next) {
            auto given = secondaryOf(arguments[++at], problem);
            if (!given) return problem;
            secondary = *given;
        }
        // The limit of 30 words still lets 16 plain PADs through, so the devices are counted as
        // well. Nothing has been sent yet when this refuses.
        if (devices.size() == mostTriggered) return "takes " + std::to_string(mostTriggered) + " addresses at the most";
        devices.push_back({*primary, secondary});
    }
    if (devices.empty()) devices.push_back(adapter.settings.address);
    triggerDevices(adapter.controller, devices);
    return "";
}

std::string localLockout(Adapter& adapter, const Words&, std::string&) {
    lockOutDevices(adapter.controller);
    return "";
}

std::string deviceModeOnly(Adapter&, const Words&, std::string&) {
    return "a command of device mode; the adapter is a controller only (mode 1)";
}

// Without an argument or with eoi no stop byte is set; "++read 10" stops after the first byte of
// value 10. Arguments keep their case, so eoi must be in lower case.
std::string readBack(Adapter& adapter, const Words& arguments, std::string& reply) {
    int stop = noStop;
    if (!arguments.empty() && arguments[0] != "eoi") {
        auto byte = numberIn(arguments[0], 0, 255);
        if (!byte) return "takes eoi or a byte 0 to 255";
        stop = *byte;
    }
    readFromDevice(adapter, stop, reply);
    return "";
}

std::string mode(Adapter&, const Words& arguments, std::string& reply) {
    if (arguments.empty()) print(reply, "1");
    else if (arguments[0] != "1") return "the adapter is a controller only (mode 1)";
    return "";
}

std::string interfaceClear(Adapter& adapter, const Words&, std::string&) {
    adapter.controller.backend->interfaceClear();
    return "";
}

std::string local(Adapter& adapter, const Words&, std::string&) {
    deviceToLocal(adapter.controller, adapter.settings.address);
    return "";
}

std::string clear(Adapter& adapter, const Words&, std::string&) {
    clearDevice(adapter.controller, adapter.settings.address);
    return "";
}

std::string version(Adapter&, const Words&, std::string& reply) {
    print(reply, "KVX simulated GPIB-Ethernet adapter version 1.0");
    return "";
}

// Copies every setting at once, the ++addr device included; the problem counts of the connection
// stay.
std::string reset(Adapter& adapter, const Words&, std::string&) {
    adapter.settings = adapter.defaults;
    return "";
}

// Stores nothing. Only the argument is checked, so "++savecfg 2" is refused while "++savecfg 1"
// changes nothing.
std::string saveSettings(Adapter&, const Words& arguments, std::string&) {
    if (!arguments.empty() && !numberIn(arguments[0], 0, 1)) return range(0, 1);
    return "";
}

// Declared ahead because the table below points to it and its body walks that table.
std::string help(Adapter& adapter, const Words&, std::string& reply);

const Command commandTable[] = {
    {"addr", 2, address, "++addr [PAD [SAD]]  the device of the data lines; SAD 96..126 for secondary 0..30"},
    {"read", 1, readBack, "++read [eoi|N]  the device's reply up to END, or up to and with the byte N"},
    {"mode", 1, mode, "++mode [1]  controller mode; device mode (0) is refused"},
    {"ifc", 0, interfaceClear, "++ifc  interface clear"},
    {"loc", 0, local, "++loc  the device at ++addr to local (GTL)"},
    {"clr", 0, clear, "++clr  selected device clear of the device at ++addr (SDC)"},
    {"trg", 2 * mostTriggered, trigger, "++trg [PAD1 [SAD1] PAD2 ...]  group execute trigger (GET), to ++addr by default"},
    {"llo", 0, localLockout, "++llo  local lockout of every device (LLO)"},
    {"ver", 0, version, "++ver  the version line"},
    {"rst", 0, reset, "++rst  every setting back to its default"},
    {"savecfg", 1, saveSettings, "++savecfg [0|1]  accepted; settings last as long as the connection"},
    {"spoll", 2, serialPoll, "++spoll [PAD [SAD]]  serial poll: the device's status byte, of ++addr by default"},
    {"srq", 0, serviceRequest, "++srq  1 while a device requests service, else 0"},
    {"help", 0, help, "++help  this list"},
    {"lon", 1, deviceModeOnly, nullptr},
    {"status", 1, deviceModeOnly, nullptr},
};

std::string help(Adapter&, const Words&, std::string& reply) {
    for (const Command& entry : commandTable)
        if (entry.help) print(reply, entry.help);
    for (const Setting& entry : settingTable) print(reply, entry.help);
    return "";
}

// Settings are looked up first, so a command given the name of a setting would never run.
std::string carryOut(Adapter& adapter, const std::string& name, const Words& arguments, std::string& reply) {
    for (const Setting& entry : settingTable)
        if (name == entry.name) return setting(entry, adapter, arguments, reply);
    for (const Command& entry : commandTable) {
        if (name != entry.name) continue;
        if (arguments.size() > entry.mostArguments) return "too many arguments";
        return entry.run(adapter, arguments, reply);
    }
    return "unknown command";
}

}  // namespace

void runAdapterCommand(Adapter& adapter, std::string_view line, std::string& reply) {
    Words words = wordsOf(line);
    std::string name = words.empty() ? "" : words[0];
    // tolower is defined for unsigned char values and EOF only, so bytes above 127 must not reach
    // it as negative chars.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // The offset is 0 for a line without words, as begin() + 1 would pass the end. The empty name
    // then matches no entry and ends as an unknown command.
    Words arguments(words.begin() + (words.empty() ? 0 : 1), words.end());
    std::string problem = carryOut(adapter, name, arguments, reply);
    if (problem.empty()) return;
    std::string whole = "++" + std::string(line);
    noteProblem(adapter.problems, "\"++\" commands ignored",
                gpib::quotedBytes(reinterpret_cast<const BYTE*>(whole.data()), whole.size()) + " ignored: " + problem);
}

void readFromDevice(const Adapter& adapter, int stop, std::string& reply) {
    Reply got = receiveReply(adapter.controller, adapter.settings.address, stop, largestMessage);
    reply += got.bytes;
    if (got.end && adapter.settings.eotEnable) reply += char(adapter.settings.eotChar);
}

}  // namespace serve
