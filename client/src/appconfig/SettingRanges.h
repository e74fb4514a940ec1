#pragma once
// The ranges of the numbers kept in vyr.ini, in one table: every numeric key
// the program reads, with the values its users can work with. CIniConfig
// checks each number against it as it reads or writes one: a stored value
// out of range reads as the caller's default (traced), and an out-of-range
// value is never written. Flags (any non-zero number is true) take any
// number and are not listed.
#include <string_view>

struct SettingRange {
  const char* section;
  const char* key;
  int min;
  int max;
};

// The range of section/key (names compared without case), or null when the
// key takes any number.
const SettingRange* FindSettingRange(std::string_view section, std::string_view key);

// True when value lies in the key's range (always for keys without one).
bool IsSettingInRange(std::string_view section, std::string_view key, int value);
