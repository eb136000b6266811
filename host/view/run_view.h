// kvx view: the page of the scope and the files, served until Ctrl-C or SIGTERM.
#pragma once

#include <string>
#include <vector>

#include "host/flows/options.h"

struct ViewOptions {
    std::string listen = "127.0.0.1:0";  // a free port on loopback
    bool open = false;                   // hand the address to the desktop's browser
    std::vector<std::string> files;      // ISF files to show from the start
};

// 0 once stopped by a signal, 1 when the view could not start.
int runView(const GlobalOptions& options, const ViewOptions& view);
