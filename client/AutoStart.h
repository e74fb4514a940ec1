#pragma once
// The auto-start entry: $XDG_CONFIG_HOME/autostart/VYR2015.desktop (else
// ~/.config/autostart), a Desktop Entry whose Exec starts the running program.
#include <string>

// The entry's folder and file.
std::string AutoStartDir();
std::string AutoStartFile();
// The absolute path of the running program (tests may replace it).
std::string RunningProgramPath();
void SetRunningProgramPathForTest(std::string path);  // "" restores
// The program's path from the kernel's link to it: a program replaced on disk
// while it runs (an upgrade, a rebuild) is linked as "<path> (deleted)", and
// the path then names its successor when one is there.
std::string ProgramPathFromLink(const std::string& link);
// One Exec argument quoted by the Desktop Entry rules: always in double
// quotes, with ", `, $ and \ escaped, then the string value's escapes (\ and
// line breaks) and % doubled.
std::string QuoteExecArgument(const std::string& arg);
// The whole file for that program path.
std::string AutoStartEntry(const std::string& programPath);
