#pragma once
// Access to vyr.ini with the private-profile rules (platform/profile): each
// call goes to the file. The password settings (ProtectedValue.h) are
// protected on writing and unprotected on reading, so no caller can store
// one in clear. UI thread.
#include <string>

class CIniConfig {
 public:
  CIniConfig() = default;
  explicit CIniConfig(std::string iniPath) : path(std::move(iniPath)) {}
  virtual ~CIniConfig() = default;

  // Any non-zero number is true; a missing key or a value that is no whole
  // number gives the default.
  bool GetBool(const std::string& section, const std::string& key, bool def) const;
  // The stored whole decimal number. A missing key gives the default, and so
  // does (traced) a value that is not a whole number ("abc", "12abc", one
  // past the int range) or a number outside the key's range (SettingRanges.h).
  int GetInt(const std::string& section, const std::string& key, int def) const;
  // The value, or the default when the key is missing. A stored text of
  // kTooLong characters or more reads as empty (traced): the fixed-size read
  // of the file format could not tell it from a cut one.
  std::string GetString(const std::string& section, const std::string& key, const std::string& def) const;
  // True when the key is in the file, whatever its value (an empty one too).
  bool HasKey(const std::string& section, const std::string& key) const;

  // False (traced) when the file cannot be written, or when an int lies
  // outside its key's range; the file is then as it was.
  bool WriteInt(const std::string& section, const std::string& key, int value);  // "%d"
  bool WriteBool(const std::string& section, const std::string& key, bool value);  // 1 / 0
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);

  static constexpr size_t kTooLong = 10238;

  std::string path;  // the INI file
};
