// What the Linux GPIB library's configuration file says of its boards, read the way
// that library reads it, so that kvx can name the boards it defines and the device
// file behind each when a board cannot be opened. The file is the one IB_CONFIG
// names, else /etc/gpib.conf: blocks "interface { ... }" (a board) and
// "device { ... }", each of "key = value" lines, with /* comments */.
#pragma once

#include <string>
#include <vector>

namespace gpib {

struct GpibConfBoard {
    std::string name;  // "" when the interface has none
    int minor = 0;     // the board's index, /dev/gpib<minor>
};

struct GpibConf {
    std::string path;
    // "" when the file was read; else why not: "cannot read PATH: No such file or
    // directory", "PATH line 3: '=' without a key".
    std::string error;
    int systemError = 0;  // the errno of a file that could not be read
    std::vector<GpibConfBoard> boards;
};

std::string gpibConfPath();
GpibConf readGpibConf(const std::string& path);
// The device file of board `minor`.
std::string gpibDeviceFile(int minor);

}  // namespace gpib
