// The files and folders that exist only while this process runs (the temporary
// files of FileAside, a command's scratch folder), kept in a table that a signal
// handler can read, so that a process ended by a signal can remove them first.
// Nothing here installs a handler: that is the program's choice.
#pragma once

#include <string>

namespace safe_file {

// The slot that holds `path` until untrack(), -1 when the path is longer than a slot
// or every slot is taken: such a path is then removed only by its owner, as always.
// A folder is removed after the files, and only once they have left it empty.
int trackTemporary(const std::string& path, bool folder);
// The slot free again (-1: nothing).
void untrack(int slot);

// Whether `path`, as given, is tracked now.
bool isTracked(const std::string& path);

// Async-signal-safe: unlinks every tracked file by its name (a writer may have made
// it again under that name), then removes every tracked folder that is empty. A
// relative name is taken in the working folder of the moment.
void removeTemporaries();

}  // namespace safe_file
