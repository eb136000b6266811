/*
 * Reads the GPIB configuration file into a list of boards in three steps: the whole text is loaded
 * under a size limit, cut into tokens that remember their line, then matched against blocks of key
 * = value. Each step runs only if the one before it succeeded, and the first problem ends the work
 * with a message in the result's error. Nothing is cached, so each call reads the file again.
 */
#include "gpib/linux_gpib_conf.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "safefile/safe_file.h"

namespace gpib {

namespace {

// Far above any real configuration.
constexpr size_t largestFile = 1 << 20;

struct Token {
    std::string text;
    int line;
};

// The cast matters because isalnum is undefined for negative char values. A slash is not a word
// byte, so a path has to stand in quotes.
bool isWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'; }

// "" or what is wrong, with its line.
std::string tokensOf(const std::string& text, std::vector<Token>& tokens) {
    int line = 1;
    for (size_t at = 0; at < text.size();) {
        char c = text[at];
        if (c == '\n') ++line;
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++at;
        } else if (text.compare(at, 2, "/*") == 0) {
            size_t close = text.find("*/", at + 2);
            if (close == std::string::npos) return "line " + std::to_string(line) + ": a comment without its end";
            // Newlines inside the comment are counted here because the jump past its end skips the
            // check at the top of the loop.
            for (size_t i = at; i < close; ++i) line += text[i] == '\n';
            at = close + 2;
        } else if (c == '=' || c == '{' || c == '}') {
            tokens.push_back({std::string(1, c), line});
            ++at;
        } else if (c == '"') {
            size_t close = text.find('"', at + 1);
            if (close == std::string::npos) return "line " + std::to_string(line) + ": a string without its end";
            tokens.push_back({text.substr(at + 1, close - at - 1), line});
            at = close + 1;
        } else if (isWordByte(c)) {
            size_t end = at;
            while (end < text.size() && isWordByte(text[end])) ++end;
            tokens.push_back({text.substr(at, end - at), line});
            at = end;
        } else {
            return "line " + std::to_string(line) + ": unexpected '" + std::string(1, c) + "'";
        }
    }
    return "";
}

std::string parse(const std::vector<Token>& tokens, std::vector<GpibConfBoard>& boards) {
    // Looking past the end yields an empty text, so the checks on i + 1 need no bounds test of
    // their own.
    auto at = [&](size_t i) -> const std::string& {
        static const std::string none;
        return i < tokens.size() ? tokens[i].text : none;
    };
    auto where = [&](size_t i) {
        return "line " + std::to_string(i < tokens.size() ? tokens[i].line : tokens.empty() ? 1 : tokens.back().line);
    };
    for (size_t i = 0; i < tokens.size();) {
        const std::string block = at(i);
        if ((block != "interface" && block != "device") || at(i + 1) != "{")
            return where(i) + ": '" + block + "' is not interface { or device {";
        i += 2;
        GpibConfBoard board;
        while (i < tokens.size() && at(i) != "}") {
            // Line breaks carry no meaning here: three tokens make a setting, so "minor = 1 name =
            // x" on one line gives two.
            if (at(i + 1) != "=" || i + 2 >= tokens.size()) return where(i) + ": '" + at(i) + "' is not key = value";
            if (at(i) == "name") board.name = at(i + 2);
            // Text that is no number gives 0, the same as a missing minor.
            if (at(i) == "minor") board.minor = std::atoi(at(i + 2).c_str());
            i += 3;
        }
        if (i >= tokens.size()) return where(i) + ": " + block + " { without its }";
        ++i;
        // Device blocks must be well formed too, but are then dropped.
        if (block == "interface") boards.push_back(board);
    }
    return "";
}

}  // namespace

std::string gpibConfPath() {
    const char* named = std::getenv("IB_CONFIG");
    return named && *named ? named : "/etc/gpib.conf";
}

GpibConf readGpibConf(const std::string& path) {
    GpibConf conf;
    conf.path = path;
    safe_file::ReadResult read = safe_file::readFile(path, largestFile);
    if (!read.found) {
        conf.systemError = ENOENT;
        conf.error = "cannot read " + path + ": " + std::strerror(ENOENT);
        return conf;
    }
    if (!read.error.empty()) {
        conf.error = read.error;
        return conf;
    }
    std::vector<Token> tokens;
    conf.error = tokensOf(read.text, tokens);
    // Boards from blocks before a syntax error stay in the list, so check error first.
    if (conf.error.empty()) conf.error = parse(tokens, conf.boards);
    if (!conf.error.empty()) conf.error = path + " " + conf.error;
    return conf;
}

std::string gpibDeviceFile(int minor) { return "/dev/gpib" + std::to_string(minor); }

}  // namespace gpib
