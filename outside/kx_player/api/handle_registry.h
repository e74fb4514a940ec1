/*
 * Maps ids to shared objects, each method holding the one lock for its whole run. Find and Remove
 * hand out shared_ptrs, so an object outlives its removal while a caller still uses it.
 */
#pragma once
// Nonzero 32-bit ids for objects shared between callers, under one lock.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace kxplayer {

template <typename T>
class HandleRegistry {
 public:
  // 0 when every id is taken.
  unsigned Add(std::shared_ptr<T> object) {
    std::lock_guard<std::mutex> lock(mu_);
    for (unsigned tries = 0; tries < 0xFFFFFFFFu; ++tries) {
      unsigned id = next_++;
      // The counter wraps from 0xFFFFFFFF to 0, which is reserved for failure; after a wrap,
      // emplace refuses ids still in use.
      if (id == 0) continue;
      if (objects_.emplace(id, object).second) return id;
    }
    return 0;
  }
  std::shared_ptr<T> Find(unsigned id) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = objects_.find(id);
    return it != objects_.end() ? it->second : nullptr;
  }
  std::shared_ptr<T> Remove(unsigned id) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = objects_.find(id);
    if (it == objects_.end()) return nullptr;
    std::shared_ptr<T> object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

 private:
  std::mutex mu_;
  std::map<unsigned, std::shared_ptr<T>> objects_;
  unsigned next_ = 1;
};

}  // namespace kxplayer
