#pragma once
// The program folder: where the program keeps vyr.ini, the database, logs and
// abnormal.txt. $VYR_HOME when set and not empty, else $XDG_DATA_HOME/vyr,
// else ~/.local/share/vyr. Tests point VYR_HOME at a temporary folder.
#include <string>

namespace platform {

// The folder's path without a trailing "/" (read from the environment at each
// call; nothing is created). Any thread.
std::string ProgramFolder();

}  // namespace platform
