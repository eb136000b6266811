// A person's interrupt (Ctrl-C) of the call that runs. A front end raises it from its
// signal handling (raiseInterrupt is safe in a signal handler) and clears it once the
// call has unwound. While it is pending the call ends by its own error paths: every
// wait of the platform ends (each read of the clock runs a minute ahead of the one
// before, Yield returns at once) and the GPIB library fails its operations as aborted.
#pragma once

#include "win16/types.h"

namespace win16 {

WIN16API void raiseInterrupt();
WIN16API void clearInterrupt();
WIN16API bool interruptPending();

}  // namespace win16
