/*
 * Turns an instrument resource string into board and address numbers and back. parseResource
 * splits the text at each "::", drops an optional INSTR from the end and lets the number of fields
 * left decide whether there is a secondary address. Its checks run from the kind of resource down
 * to the single numbers, so the message names the first thing found wrong.
 */
#include "host/resource.h"

#include <strings.h>

#include <cctype>
#include <vector>

namespace {

// There is at least one field even for empty text, so fields[0] and back() can be used unchecked.
// Two separators in a row give an empty field, which numberIn refuses as an address.
std::vector<std::string> fieldsOf(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t end = text.find("::", start);
        fields.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return fields;
        start = end + 2;
    }
}

// A plain decimal number within 0..highest; -1 otherwise.
int numberIn(const std::string& field, int highest) {
    // Two digits at most keep the value below 100, so it can't overflow; "05" reads as 5 and "005"
    // is refused.
    if (field.empty() || field.size() > 2) return -1;
    int value = 0;
    for (char c : field) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
        value = value * 10 + (c - '0');
    }
    return value <= highest ? value : -1;
}

// The interface kind that starts a resource: the letters before the board number.
std::string kindOf(const std::string& field) {
    size_t letters = 0;
    while (letters < field.size() && (std::isalpha(static_cast<unsigned char>(field[letters])) || field[letters] == '-'))
        ++letters;
    return field.substr(0, letters);
}

}  // namespace

std::string parseResource(const std::string& text, InstrumentResource& resource) {
    std::vector<std::string> fields = fieldsOf(text);
    const std::string kind = kindOf(fields[0]);
    if (strcasecmp(kind.c_str(), "GPIB") != 0) {
        return "\"" + text + "\" is not a GPIB instrument resource; this host speaks " +
               std::string(resourceKindsSpoken) + " only";
    }
    if (fields.size() > 1 && strcasecmp(fields.back().c_str(), "INSTR") == 0) fields.pop_back();
    // Caught before the address checks, which would otherwise report INTFC as a bad primary
    // address.
    if (fields.size() == 2 && strcasecmp(fields[1].c_str(), "INTFC") == 0)
        return "\"" + text + "\" names the board's interface, not an instrument on it";
    if (fields.size() < 2 || fields.size() > 3)
        return "\"" + text + "\" does not read as " + std::string(resourceKindsSpoken);
    // Filled aside and copied out only after the last check; with two fields its secondary stays
    // -1.
    InstrumentResource read;
    const std::string boardText = fields[0].substr(kind.size());
    read.board = boardText.empty() ? 0 : numberIn(boardText, 3);
    if (read.board < 0) return "\"" + text + "\": the board is GPIB0 to GPIB3";
    read.primary = numberIn(fields[1], 30);
    if (read.primary < 0) return "\"" + text + "\": the primary address is 0 to 30";
    if (fields.size() == 3) {
        read.secondary = numberIn(fields[2], 30);
        if (read.secondary < 0) return "\"" + text + "\": the secondary address is 0 to 30";
    }
    resource = read;
    return "";
}

std::string resourceText(const InstrumentResource& resource) {
    std::string text = "GPIB" + std::to_string(resource.board) + "::" + std::to_string(resource.primary);
    if (resource.secondary >= 0) text += "::" + std::to_string(resource.secondary);
    return text + "::INSTR";
}
