// The platform's record of misuse: unlocking a block that is not locked, freeing a
// locked block, using a freed handle, calling a dialog function on a window that
// does not exist. Tests expect it to stay empty.
#pragma once

#include <string>
#include <vector>

#include "win16/types.h"

namespace win16 {

WIN16API void recordMisuse(const std::string& what);
WIN16API std::vector<std::string> misuseRecord();
WIN16API void clearMisuseRecord();

}  // namespace win16
