// Files: OpenFile with its file structure, and the byte reads and writes.
//
// The names OF_PARSE refuses (OpenFile returns HFILE_ERROR and sets nErrCode):
//   - an empty name;
//   - a name holding a control character (below 0x20, or 0x7F);
//   - a name ending in '/' (a folder, not a file);
//   - a name whose full path does not fit szPathName with its NUL (127 bytes).
// The full path is the name made absolute against the working folder with "." and
// ".." parts resolved as text (links are not followed). The other styles refuse the
// same names, before they touch the disk.
//
// nErrCode after a refusal or a failed open (the platform's error numbers):
//   2 file not found, 3 path not found (also: the working folder cannot be read),
//   4 too many open files, 5 access denied (also: the name is a folder, or a
//   symbolic link opened for writing: writes never go through a link),
//   123 invalid name (every refusal by the rule above), 31 any other failure.
//
// HFILE values are small numbers of the substitute's own (from 5 on, as the standard
// devices take 0..4), not descriptors of the system; the lowest free one is handed out
// again after _lclose. At most 255 files are open at once. Using a value that is not
// an open file is misuse (recorded, see misuse.h) and fails.
//
// Reads of a file go through a read-ahead of 64 KiB, as the platform's file cache
// reads ahead: many small _lread calls cost few calls of the system. A write or an
// _llseek on the file forgets what was read ahead, so the position is the reader's.
//
// UINT counts are 16 bits and LREAD_ERROR (0xFFFF) is the error value, so a transfer
// of exactly 65535 bytes cannot be told from a failure: keep counts below 0xFFFF.
// _lwrite of 0 bytes writes nothing (the platform would cut the file there).
#pragma once

#include <cstddef>
#include <vector>

#include "win16/types.h"

constexpr std::size_t OFS_MAXPATHNAME = 128;

constexpr WORD OF_ERROR_FILE_NOT_FOUND = 2;
constexpr WORD OF_ERROR_PATH_NOT_FOUND = 3;
constexpr WORD OF_ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr WORD OF_ERROR_ACCESS_DENIED = 5;
constexpr WORD OF_ERROR_GENERAL_FAILURE = 31;
constexpr WORD OF_ERROR_INVALID_NAME = 123;

struct OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    WORD nErrCode;
    BYTE reserved[4];
    char szPathName[OFS_MAXPATHNAME];
};
static_assert(sizeof(OFSTRUCT) == 136);

// OF_PARSE fills the structure only and returns 0; OF_READ opens for reading;
// OF_WRITE and OF_READWRITE open an existing file; OF_CREATE (with any access) creates
// or truncates, mode 0644; OF_DELETE deletes (returns 1 on success). Every success
// fills the structure: cBytes 136, the full path, nErrCode 0.
WIN16API HFILE OpenFile(LPCSTR fileName, OFSTRUCT* fileStruct, UINT style);
// Bytes read, 0 at the end of the file, LREAD_ERROR on failure.
WIN16API UINT _lread(HFILE file, LPVOID buffer, UINT count);
// Bytes written, LREAD_ERROR on failure; fewer than count when the disk is full.
WIN16API UINT _lwrite(HFILE file, const void* buffer, UINT count);
WIN16API HFILE _lclose(HFILE file);
// Moves the position `offset` bytes from the start (origin 0), the current position
// (1) or the end (2); the new position, or HFILE_ERROR.
WIN16API LONG _llseek(HFILE file, LONG offset, int origin);

namespace win16 {

// Fault switches: writes stop after `bytes` more bytes (a full disk); every read fails.
WIN16API void setDiskFullAfter(std::size_t bytes);
WIN16API void setReadsFail(bool fail);
// Clears the switches and the record of writes.
WIN16API void clearFileFaults();
// The byte counts asked of every _lwrite since the last clearFileFaults, in order.
WIN16API std::vector<UINT> writeRecord();
WIN16API std::size_t openFileCount();

}  // namespace win16
