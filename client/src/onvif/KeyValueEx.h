#pragma once
// The parameter bag of one ONVIF request: three separate maps (texts, 32-bit
// integers, floats) keyed by case-sensitive byte strings. A map exists only
// from its first value on. Values are copied in and out. Not locked: a bag
// belongs to one thread at a time (the requester, then the request's job).
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class KeyValueEx {
 public:
  KeyValueEx() = default;
  virtual ~KeyValueEx() = default;
  KeyValueEx(const KeyValueEx&) = delete;
  KeyValueEx& operator=(const KeyValueEx&) = delete;

  void SetString(const std::string& key, const std::string& value);
  // The stored text, or `def` when there is none under the key.
  std::string GetString(const std::string& key, const std::string& def = "") const;
  void SetInt(const std::string& key, int32_t value);
  int32_t GetInt(const std::string& key, int32_t def = 0) const;
  void SetFloat(const std::string& key, float value);
  float GetFloat(const std::string& key, float def = 0.0f) const;
  // Frees the three maps; later setters make them again.
  void Clear();
  // Moves the whole content of `from` into this bag (whose own content is
  // dropped); `from` stays valid and empty.
  void TakeFrom(KeyValueEx& from);
  // Copies the whole content of `from` into this bag (whose own content is
  // dropped); `from` keeps its own.
  void CopyFrom(const KeyValueEx& from);
  // True when no map exists (never written, cleared or taken from).
  bool Empty() const { return !mStrings && !mInts && !mFloats; }

 private:
  std::unique_ptr<std::map<std::string, std::string>> mStrings;
  std::unique_ptr<std::map<std::string, int32_t>> mInts;
  std::unique_ptr<std::map<std::string, float>> mFloats;
};
