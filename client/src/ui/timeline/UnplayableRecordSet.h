#pragma once
// The record files that failed to open on the playback time line; later time
// lines leave them out until a repair takes them off. UI thread.
#include <set>
#include <string>

class UnplayableRecordSet {
 public:
  // The one set of the program.
  static UnplayableRecordSet& Instance() {
    static UnplayableRecordSet set;
    return set;
  }
  void Add(const std::string& path) { mPaths.insert(path); }
  void Remove(const std::string& path) { mPaths.erase(path); }
  bool Contains(const std::string& path) const { return mPaths.count(path) != 0; }
  size_t Size() const { return mPaths.size(); }
  void Clear() { mPaths.clear(); }

 private:
  std::set<std::string> mPaths;
};
