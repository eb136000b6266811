#include "serve/adapter_commands.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

#include "gpib/trace.h"

namespace serve {

namespace {

using Words = std::vector<std::string>;

// "" when the command was carried out, else why it was not.
using Handler = std::string (*)(Adapter& adapter, const Words& arguments, std::string& reply);

struct Command {
    const char* name;
    size_t mostArguments;
    Handler run;
};

struct Setting {
    const char* name;
    int AdapterSettings::*value;
    int low;
    int high;
};

constexpr int secondaryBase = 96;

const Setting settingTable[] = {
    {"auto", &AdapterSettings::autoRead, 0, 1},
    {"eoi", &AdapterSettings::endOnLast, 0, 1},
    {"eos", &AdapterSettings::eos, 0, 3},
    {"eot_enable", &AdapterSettings::eotEnable, 0, 1},
    {"eot_char", &AdapterSettings::eotChar, 0, 255},
    {"read_tmo_ms", &AdapterSettings::readTimeoutMs, 1, 3000},
};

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
    auto number = arguments.size() == 1 ? numberIn(arguments[0], setting.low, setting.high) : std::nullopt;
    if (!number) return range(setting.low, setting.high);
    value = *number;
    return "";
}

// PAD and an optional SAD into `address`; "" or what is wrong with them.
std::string addressIn(const Adapter& adapter, const Words& arguments, gpib::BusAddress& address) {
    auto primary = numberIn(arguments[0], 0, gpib::lastPrimary);
    if (!primary) return "PAD " + range(0, gpib::lastPrimary);
    if (*primary == adapter.controller.ownAddress) return "PAD is the adapter's own address";
    int secondary = gpib::noSecondary;
    if (arguments.size() == 2) {
        auto given = numberIn(arguments[1], secondaryBase, secondaryBase + gpib::lastPrimary);
        if (!given) return "SAD " + range(secondaryBase, secondaryBase + gpib::lastPrimary);
        secondary = *given - secondaryBase;
    }
    address = {*primary, secondary};
    return "";
}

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

std::string reset(Adapter& adapter, const Words&, std::string&) {
    adapter.settings = adapter.defaults;
    return "";
}

std::string saveSettings(Adapter&, const Words& arguments, std::string&) {
    if (!arguments.empty() && !numberIn(arguments[0], 0, 1)) return range(0, 1);
    return "";
}

const Command commandTable[] = {
    {"addr", 2, address},       {"read", 1, readBack}, {"mode", 1, mode},
    {"ifc", 0, interfaceClear}, {"loc", 0, local},     {"clr", 0, clear},
    {"ver", 0, version},        {"rst", 0, reset},     {"savecfg", 1, saveSettings},
    {"spoll", 2, serialPoll},   {"srq", 0, serviceRequest},
};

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
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    Words arguments(words.begin() + (words.empty() ? 0 : 1), words.end());
    std::string problem = carryOut(adapter, name, arguments, reply);
    if (problem.empty()) return;
    std::string whole = "++" + std::string(line);
    gpib::addTrace(adapter.controller.board,
                   "adapter: " + gpib::quotedBytes(reinterpret_cast<const BYTE*>(whole.data()), whole.size()) +
                       " ignored: " + problem);
}

void readFromDevice(const Adapter& adapter, int stop, std::string& reply) {
    Reply got = receiveReply(adapter.controller, adapter.settings.address, stop);
    reply += got.bytes;
    if (got.end && adapter.settings.eotEnable) reply += char(adapter.settings.eotChar);
}

}  // namespace serve
