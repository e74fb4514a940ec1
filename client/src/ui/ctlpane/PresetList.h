#pragma once
// A camera's stored PTZ positions as its preset-list reply gives them:
// "num=N;" then "number:name;" entries. Plain data, any thread.
#include <string>
#include <vector>

struct PresetEntry {
  int number = 0;  // 1 to 209
  std::string name;
  bool operator==(const PresetEntry&) const = default;
};

class PresetList : public std::vector<PresetEntry> {
 public:
  static constexpr int kMaxPreset = 209;
  // Rebuilds the list from a reply; entries numbered outside 1 to 209 are
  // dropped, and a reply without "num=...;" leaves the list empty.
  void Parse(const std::string& reply);
};
