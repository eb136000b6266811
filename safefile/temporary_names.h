// The names of FileAside's temporary files, and the sweep of those that a process
// killed before it could remove them left behind.
#pragma once

#include <string>

namespace safe_file {

// A fresh name beside `target`, never longer than the target's own name (so a writer
// with a limit on the whole path takes it wherever it takes the target). Names of 5
// bytes and more are hidden (".k"), with check letters that tell them from anyone
// else's file; shorter ones are too short to be told apart and are never swept.
std::string temporaryNameFor(const std::string& target);

// Whether a name in a folder is one of temporaryNameFor's marked names.
bool isMarkedTemporary(const std::string& name);

// Removes from `folder` ("" for the working folder) the marked temporaries of this
// user that no writer holds: a FileAside locks its temporary file for as long as it
// lives, and this process's own are known from its table of temporaries.
void sweepTemporaries(const std::string& folder);

// A write lock on the whole of an open file, held by that open file (not by the
// process: another open of the same file, even in this process, is refused); 0 or
// the errno.
int lockOpenFile(int fd);

}  // namespace safe_file
