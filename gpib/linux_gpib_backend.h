// A board behind the Linux GPIB user library (libgpib.so.0), loaded when the board is
// first looked up, so that nothing needs the library until a board of this kind is
// used. Options:
//   board=NAME     the board's name in that library's configuration, default gpib0;
//                  the short form is "linux-gpib:gpib1"
//   library=PATH   the library file, default libgpib.so.0
//
// Each operation is one call on the board's descriptor: command bytes ibcmd, data
// ibwrt and ibrd, the own address ibpad, system controller ibrsc, remote enable ibsre,
// interface clear ibsic, go to local ibloc. The timeout (ibtmo, the shortest code that
// waits at least as long) and END on writes (ibeot) are set only when they change. A
// board that cannot be opened (no library, no such board) says why in the trace and
// fails every call, trying to open again first. The descriptor is given back (ibonl
// 0) when the board gets another backend.
#pragma once

#include "gpib/backend_kinds.h"

namespace gpib {

std::string checkLinuxGpibOptions(const Options& options);
std::unique_ptr<Backend> makeLinuxGpibBackend(int board, const Options& options);

}  // namespace gpib
