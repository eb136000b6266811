// What Python's XML parser finds in an SVG picture that kvx drew (svg_facts.py): a
// file that is no well-formed XML fails there, not in the code that wrote it.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kit {

// What the XML parser found in a picture.
struct PlotFacts {
    bool parsed = false;
    std::string complaint;                               // the parser's, when it failed
    std::vector<std::pair<double, std::string>> texts;  // y and content of each text
    std::string traceTag;
    int vertices = 0;
    double traceTop = 0, traceBottom = 0;  // the least and the greatest y of the trace

    bool says(const std::string& text) const {
        for (const auto& [y, content] : texts)
            if (content == text) return true;
        return false;
    }
};

inline PlotFacts readPlot(const std::string& svgFile) {
    PlotFacts facts;
    const std::string command =
        "/usr/bin/python3 '" + std::string(KVX_TEST_KIT_DIR) + "/svg_facts.py' '" + svgFile + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return facts;
    std::string output;
    char chunk[4096];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
    facts.parsed = pclose(pipe) == 0;
    if (!facts.parsed) facts.complaint = output;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind, y, content;
        std::getline(fields, kind, '\t');
        if (kind == "text") {
            std::getline(fields, y, '\t');
            std::getline(fields, content);
            facts.texts.emplace_back(std::stod(y), content);
        } else if (kind == "trace") {
            fields >> facts.traceTag >> facts.vertices >> facts.traceTop >> facts.traceBottom;
        }
    }
    return facts;
}

}  // namespace kit
