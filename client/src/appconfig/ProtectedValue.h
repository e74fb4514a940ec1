#pragma once
// The settings that hold passwords ([LoginDlg] password, [Setting]
// mMailPassword) are stored protected (platform/protect) and never in clear.
// Reading: a protected value is decrypted; a value without the prefix is a
// clear value of an earlier version and is read as it is (its next write
// protects it); a protected value that does not decrypt reads as empty, with a
// trace that names only the key, and stays in the file until a new value is
// written. No value reaches a trace.
#include <string>
#include <string_view>

#include "platform/profile.h"

// True for the section/key pairs above (names compare without case).
bool IsProtectedSetting(std::string_view section, std::string_view key);

// The clear value of a stored text read from section/key.
std::string UnprotectSetting(std::string_view key, const std::string& stored);

// Protects value and writes it (an empty value is written empty); false
// (traced, file unchanged) when protection or the write fails.
bool WriteProtectedSetting(platform::Profile& profile, std::string_view section, std::string_view key,
                           std::string_view value);
