#pragma once
// Path and file functions of VyrBase. Paths may use "\" or "/" as separators
// on input; the paths made here are joined with "/".
#include <cstdint>
#include <string>
#include <vector>

namespace vyrbase {

// Creates the folder of a file path (the text before its last separator; a
// separator at the first character does not count) with every missing parent.
// 1 when made or already there, else 0. A path without a folder part names the
// current folder: 1.
int CreateFileDir(const char* path);
// 0 for a null or empty path; 1 when it is a folder already; otherwise makes
// the parent the same way, then the folder: the result of the last creation.
int CreateMultiDir(const char* path);
int IsDirExist(const char* path);   // 0 for null; 1 for an existing folder
int IsFileExist(const char* path);  // 0 for null; 1 for an existing non-folder
// The folder, one separator unless the folder ends with one or the name begins
// with one, then the name.
std::string JoinPath(const std::string& folder, const char* name);
// 0 for an empty path or one without '.'; else the text after the last '.'.
int GetFileExt(const char* path, std::string& ext);
std::string GetFileNameOfPath(const char* path);  // after the last separator
std::string GetExeFileName();  // the running program's file name
std::string GetExeDir();       // its folder, no trailing separator
// The system's folders as this platform has them: the system folder (/usr),
// its drive root (/), the folder of added programs (/opt).
std::string GetWindowsDir();
std::string GetSystemDrive();
std::string GetProgramFilesDir();
// This platform has no short names: both give the canonical path of an
// existing file or folder, "" when there is none.
std::string GetShortPath(const char* path);
std::string GetLongPath(const char* path);
int FindInArray(const std::vector<std::string>& array, const char* text);
int FindInArrayNoCase(const std::vector<std::string>& array, const char* text);
// Decimal digits; 0 gives "".
std::string UInt64ToText(uint64_t value);

// "\" becomes "/" and runs of separators one "/".
std::string ToSlashes(const std::string& path);

}  // namespace vyrbase
