#pragma once
// The per-user settings store that stands in for the registry profile and for
// private INI files: one "[section]" / "key=value" text file read and written
// with the private-profile rules.
//  - section and key names compare without case; the first duplicate wins;
//  - values are trimmed of blanks, and one pair of matching quotes around a
//    value is removed on reading;
//  - a UTF-8 byte-order mark at the start is skipped on reading and kept on
//    writing; lines end in LF or CR LF, and a write keeps each line's ending
//    (new lines take the style of the file's first line);
//  - integers are whole decimal numbers within the int range; any other
//    value reads as the caller's default (GetInt);
//  - binary values are written as upper-case hex digits followed by two digits
//    of checksum (the byte sum modulo 256), and only read back when it matches.
// Every call reads the file afresh; writes replace the file atomically. All
// operations are serialised process-wide and may be called from any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Profile {
 public:
  explicit Profile(std::string path);

  const std::string& Path() const { return path_; }

  // True and the value when section/key exists.
  bool GetString(std::string_view section, std::string_view key, std::string* value) const;
  // The value, or `def` when section/key does not exist.
  std::string GetString(std::string_view section, std::string_view key, std::string_view def) const;
  // The whole decimal number stored (sign allowed, nothing else, within the
  // int range; ParseWholeNumber), or `def` when section/key does not exist;
  // any other value also gives `def`, traced. The second form gives `def`
  // (traced) for a number outside [min, max] too: ports, time-outs.
  int GetInt(std::string_view section, std::string_view key, int def) const;
  int GetInt(std::string_view section, std::string_view key, int def, int min, int max) const;
  // The bytes of a binary value; false (and `out` emptied) when the value is
  // missing, is not hex of even length, or its checksum does not match.
  bool GetBinary(std::string_view section, std::string_view key, std::vector<uint8_t>* out) const;

  // Writes section/key = value, creating the file, its folder and the section
  // as needed. Names must not be empty nor hold '\n', '\r', '=' (key) or ']'
  // (section); the value must be on one line. False when refused or when the
  // file cannot be written (the old file is then left as it was).
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteInt(std::string_view section, std::string_view key, int value);
  bool WriteBinary(std::string_view section, std::string_view key, const void* data, size_t size);
  // Removes the first section/key; true when it is gone (or never was).
  bool RemoveKey(std::string_view section, std::string_view key);
  // Removes the first section of that name with its keys.
  bool RemoveSection(std::string_view section);

 private:
  std::string path_;
};

// One reading of a profile file: the getters answer by Profile's rules from
// the file as it was when the snapshot was made, for a caller that reads many
// values at once (each Profile getter reads the whole file). Immutable after
// construction: any thread may read it.
class ProfileSnapshot {
 public:
  // Reads the file (a missing file reads as empty).
  explicit ProfileSnapshot(const std::string& path);

  bool GetString(std::string_view section, std::string_view key, std::string* value) const;
  std::string GetString(std::string_view section, std::string_view key, std::string_view def) const;
  int GetInt(std::string_view section, std::string_view key, int def) const;
  int GetInt(std::string_view section, std::string_view key, int def, int min, int max) const;
  bool GetBinary(std::string_view section, std::string_view key, std::vector<uint8_t>* out) const;

 private:
  std::vector<std::string> lines_;
};

// True and the number when text is a whole decimal number (an optional sign,
// then digits only) that fits an int: not "", "abc", "12abc", " 5" or
// 2147483648.
bool ParseWholeNumber(std::string_view text, int* out);

// The per-user settings folder: $XDG_CONFIG_HOME/Ovra, else ~/.config/Ovra
// (no trailing "/"; nothing is created).
std::string OvraConfigFolder();

// The application profile: $XDG_CONFIG_HOME/Ovra/profile.ini, else
// $HOME/.config/Ovra/profile.ini; SetAppProfilePath overrides it (tests), an
// empty path restores the default.
std::string AppProfilePath();
void SetAppProfilePath(std::string path);
Profile AppProfile();

}  // namespace platform
