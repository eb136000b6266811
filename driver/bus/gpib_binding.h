// The driver's binding to the GPIB driver library: one typed operation per library
// function, each filling the module's status block. The first generation loads the
// library on first use and finds its entries by ordinal; the second has them bound
// by the loader (the imports of the module definition).
#pragma once

#include "records/gpib.h"
#include "win16/types.h"

INT16 findBoard(const char* boardName);
INT16 sendCommandBytes(INT16 descriptor, const void* bytes, DWORD count);
INT16 readBytes(INT16 descriptor, void* buffer, DWORD count);
INT16 writeBytes(INT16 descriptor, const void* buffer, DWORD count);
INT16 setPrimaryAddress(INT16 descriptor, WORD address);
INT16 setTimeout(INT16 descriptor, WORD timeoutCode);
INT16 setControllerMode(INT16 descriptor, WORD mode);
INT16 setRemoteEnable(INT16 descriptor, WORD enable);
INT16 setEndOnWrite(INT16 descriptor, WORD endOnWrite);
INT16 interfaceClear(INT16 descriptor);
INT16 boardGoToLocal(INT16 descriptor);

// The status block as the last call left it.
WORD statusWord();
WORD errorCode();
WORD shortCount();
DWORD byteCount();
inline bool lastCallFailed() { return (statusWord() & gpibError) != 0; }

// The imports a second-generation build declares in its module definition.
const ImportEntry* gpibImports();
WORD gpibImportCount();
