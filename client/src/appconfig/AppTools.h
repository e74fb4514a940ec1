#pragma once
// Small helpers shared by the shell and the device side of the program.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/compiler.h"

// The program folder (vyr.ini, the database, logs): $VYR_HOME, else
// $XDG_DATA_HOME/vyr. Read from the environment at each call, so a test may
// point it elsewhere. Any thread.
std::string GetModuleDir();

// The vyr.ini of the program folder.
std::string GetIniPath();

// Milliseconds of the monotonic clock. Any thread.
uint64_t SafeGetTickCount64();

// Deletes everything below the folder, then the folder. Symbolic links are
// removed, never followed, so a link below the folder cannot take anything
// outside it. Answers whether the folder itself was removed; false when it
// cannot be opened as a folder (a link to one included).
bool DeleteDirectoryTree(const std::string& path);

// Removes the folders that held a deleted file, from the innermost up, and
// stops at the first one that cannot be removed (false). Never removes the
// folder of the drive that holds the path (nor anything above it); true when
// it got there. The path may start with a drive ("D:/Record/...").
bool RemoveEmptyParentDirs(const std::string& filePath);

inline constexpr size_t kMaxPathBytes = 260;

// printf into a path-sized buffer: always terminated, cut within 260 bytes
// without splitting a UTF-8 character. Answers the length written, -1 on a
// format error (out is then empty).
int FormatPath(char (&out)[kMaxPathBytes], const char* fmt, ...) VYR_PRINTF(2, 3);

// Cuts text to at most maxBytes bytes, backing off to the start of a UTF-8
// character.
void CutUtf8(std::string* text, size_t maxBytes);
