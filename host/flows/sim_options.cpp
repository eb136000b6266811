/*
 * Turns KEY=VALUE texts into changes to a simulated scope's settings and faults. applySimOption
 * splits the text and hands the value to setChannel or to a function from the table of keys; each
 * returns an empty string on success or a phrase saying what the key takes, which applySimOption
 * puts after the user's own text. checkSimOptions runs the same path on throwaway settings, and
 * simOptionKeys prints the same table as help. takeScopeState stands apart: it prepares, locks and
 * loads the folder a scope is kept in.
 */
#include "host/flows/sim_options.h"
#include "host/flows/messages.h"
#include "sim/scope_state.h"
#include "text/safe_text.h"

#include <charconv>
#include <cstdio>
#include <cstdint>

namespace {

// Holds references, so a setter writes straight into the caller's settings and faults; the family
// is const and only supplies limits.
struct Target {
    const sim::Family& family;
    sim::ScopeSettings& settings;
    sim::Faults& faults;
};

// A whole decimal number within the bounds.
bool numberIn(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    // from_chars takes no leading space or plus sign and reports overflow, and the end check
    // refuses "12x". The value may already be written when the bounds refuse it, so use it only
    // after true.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// A whole number within the bounds into the field, else what the key takes.
template <typename Field>
std::string setNumber(const std::string& value, int64_t low, int64_t high, Field& field, const std::string& takes) {
    // Parsed into a local first, so the field keeps its old value on bad input. The cast comes
    // after the range check, so the bounds given must fit the field's type.
    int64_t number = 0;
    if (!numberIn(value, low, high, number)) return takes;
    field = Field(number);
    return "";
}

bool switchValue(const std::string& text, bool& on) {
    if (text == "1" || text == "on") on = true;
    else if (text == "0" || text == "off") on = false;
    else return false;
    return true;
}

std::string setMode(Target& target, const std::string& value) {
    if (value == "sample") target.settings.mode = sim::AcquireMode::sample;
    else if (value == "envelope") target.settings.mode = sim::AcquireMode::envelope;
    else return "takes sample or envelope";
    return "";
}

std::string setEnvelopes(Target& target, const std::string& value) {
    return setNumber(value, 1, 0xFFFFFFFF, target.settings.envelopes, "takes a count of acquisitions, 1 or more");
}

std::string setRecordLength(Target& target, const std::string& value) {
    const int64_t longest = target.family.maxRecordLength;
    return setNumber(value, 2, longest, target.settings.recordLength, "takes 2 to " + std::to_string(longest) + " points");
}

// A fault that is on or off.
template <bool sim::Faults::*flag>
std::string setFault(Target& target, const std::string& value) {
    // The flag is a template argument so that each instance has the plain signature the table's
    // apply pointer needs.
    return switchValue(value, target.faults.*flag) ? "" : "takes 1 or 0";
}

std::string setRefuseMessage(Target& target, const std::string& value) {
    return setNumber(value, 0, 1000000, target.faults.refuseMessage, "takes a message count, 0 for off");
}

// Adds to the list where the other setters overwrite, which is what makes the key repeatable.
std::string setNoReply(Target& target, const std::string& value) {
    if (value.empty()) return "takes a query, for example acq:mode?";
    target.faults.noReply.push_back(value);
    return "";
}

// Takes any text, an empty one included, so there is no error to return.
std::string setBytesBeforeBlock(Target& target, const std::string& value) {
    target.faults.curvePrefix = value;
    return "";
}

std::string setBlockDigits(Target& target, const std::string& value) {
    return setNumber(value, -1, 9, target.faults.blockDigits, "takes 0 to 9, or -1 for the true count");
}

std::string setShortRead(Target& target, const std::string& value) {
    return setNumber(value, 0, 0xFFFFFFFF, target.faults.shortReadAfter, "takes a byte count, 0 for off");
}

struct Key {
    const char* name;
    const char* values;
    std::string (*apply)(Target&, const std::string&);
};

// A new row is picked up by both applySimOption and simOptionKeys. A longer name beginning with
// "ch" would not be reached here, as applySimOption sends those to setChannel.
const Key keys[] = {
    {"mode", "sample|envelope: the acquisition mode", setMode},
    {"envelopes", "N: acquisitions an envelope spans (1 sends a plain curve)", setEnvelopes},
    {"record-length", "N: the channels' record length", setRecordLength},
    {"silent", "1: the scope takes no part in the bus", setFault<&sim::Faults::silent>},
    {"refuse-message", "N: the N-th message from now is refused, once", setRefuseMessage},
    {"no-reply", "QUERY: that query gets no reply (repeatable)", setNoReply},
    {"bytes-before-block", "TEXT: sent before the '#' of a curve block", setBytesBeforeBlock},
    {"block-digits", "N: the digit count a curve block's header claims", setBlockDigits},
    {"missing-terminator", "1: replies end without their line feed", setFault<&sim::Faults::missingTerminator>},
    {"short-read", "N: once per reply the scope stops talking after N bytes", setShortRead},
    {"short-read-ends", "1: with short-read, that byte carries END", setFault<&sim::Faults::shortReadEnds>},
};

// chN=on|off for a channel the family has.
std::string setChannel(Target& target, const std::string& key, const std::string& value) {
    int64_t number = 0;
    // The caller has checked for "ch" and at least one more character. "ch2" leaves "2", which
    // sets channels[1] below; "ch0" and "chx" both end as an unknown key.
    if (!numberIn(key.substr(2), 1, target.family.channels, number))
        return "unknown key: the " + target.family.model + " has CH1 to CH" + std::to_string(target.family.channels);
    bool on = false;
    if (!switchValue(value, on)) return "takes on or off";
    target.settings.channels[size_t(number - 1)].on = on;
    return "";
}

}  // namespace

std::string applySimOption(const sim::Family& family, sim::ScopeSettings& settings, sim::Faults& faults,
                           const std::string& keyValue) {
    // Split at the first '=', so a value may hold more of them: "no-reply=a=b" gives the value
    // "a=b".
    size_t equals = keyValue.find('=');
    if (equals == std::string::npos) return keyValue + ": takes KEY=VALUE";
    const std::string key = keyValue.substr(0, equals);
    const std::string value = keyValue.substr(equals + 1);
    Target target{family, settings, faults};
    // Stands unless a row of the table matches and replaces it with its own result.
    std::string error = "unknown key";
    if (key.size() > 2 && key.compare(0, 2, "ch") == 0) {
        error = setChannel(target, key, value);
    } else {
        for (const Key& known : keys)
            if (key == known.name) error = known.apply(target, value);
    }
    // For example, "block-digits=12" comes back as "block-digits=12: takes 0 to 9, or -1 for the
    // true count".
    return error.empty() ? "" : keyValue + ": " + error;
}

std::string checkSimOptions(const std::string& model, const std::vector<std::string>& keyValues) {
    const sim::Family* family = sim::findFamily(model);
    if (!family) return "no simulated scope of the model " + model;
    // Local copies take the changes, so a check leaves no trace on a real scope.
    sim::ScopeSettings settings = sim::defaultSettings(*family);
    sim::Faults faults;
    for (const std::string& keyValue : keyValues) {
        std::string error = applySimOption(*family, settings, faults, keyValue);
        if (!error.empty()) return error;
    }
    return "";
}

std::string simOptionKeys() {
    // Written by hand because channels are not in the table.
    std::string text = "  chN=on|off: a channel on or off (ch1, ch2 ...)";
    for (const Key& key : keys) text += std::string("\n  ") + key.name + "=" + key.values;
    return text;
}

std::string takeScopeState(const sim::Family& family, sim::ScopeSettings& settings, const std::string& folder,
                           double lockWait, safe_file::FolderLock& lock) {
    auto sayWaiting = [](const std::string& locked) {
        sayNote("waiting for another kvx that uses the simulated scope in " + text::shown(locked));
    };
    // The folder must exist before it can be locked, and the state is loaded under the lock so
    // that another run cannot be saving it meanwhile. The lock is the caller's object, so it
    // outlasts this call and can cover the later save too.
    std::string error = safe_file::makePrivateFolder(folder);
    if (error.empty()) error = lock.lock(folder, lockWait, sayWaiting);
    if (error.empty()) error = sim::loadScopeState(family, settings, folder);
    return error;
}
