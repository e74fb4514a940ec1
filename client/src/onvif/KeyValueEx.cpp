/*
 * Keeps typed values in three lazily made maps, which the setters fill through Put and the getters
 * read through Get. The maps are independent: one key may hold a text and an integer at once, and
 * a getter sees only its own type. A null map pointer means "no values", and TakeFrom and CopyFrom
 * keep that meaning.
 */
#include "KeyValueEx.h"

namespace {

template <class V>
void Put(std::unique_ptr<std::map<std::string, V>>& map, const std::string& key, V value) {
  if (!map) map = std::make_unique<std::map<std::string, V>>();
  (*map)[key] = std::move(value);
}

template <class V>
V Get(const std::unique_ptr<std::map<std::string, V>>& map, const std::string& key, const V& def) {
  if (!map) return def;
  // Uses find rather than operator[], so that reading a missing key adds no entry.
  auto it = map->find(key);
  return it == map->end() ? def : it->second;
}

}  // namespace

void KeyValueEx::SetString(const std::string& key, const std::string& value) { Put(mStrings, key, value); }
std::string KeyValueEx::GetString(const std::string& key, const std::string& def) const {
  return Get(mStrings, key, def);
}
void KeyValueEx::SetInt(const std::string& key, int32_t value) { Put(mInts, key, value); }
int32_t KeyValueEx::GetInt(const std::string& key, int32_t def) const { return Get(mInts, key, def); }
void KeyValueEx::SetFloat(const std::string& key, float value) { Put(mFloats, key, value); }
float KeyValueEx::GetFloat(const std::string& key, float def) const { return Get(mFloats, key, def); }

void KeyValueEx::Clear() {
  mStrings.reset();
  mInts.reset();
  mFloats.reset();
}

void KeyValueEx::TakeFrom(KeyValueEx& from) {
  if (&from == this) return;
  // Moving a unique_ptr leaves the source null, which is what makes `from` report Empty
  // afterwards.
  mStrings = std::move(from.mStrings);
  mInts = std::move(from.mInts);
  mFloats = std::move(from.mFloats);
}

namespace {
template <class V>
std::unique_ptr<std::map<std::string, V>> Copy(const std::unique_ptr<std::map<std::string, V>>& map) {
  return map ? std::make_unique<std::map<std::string, V>>(*map) : nullptr;
}
}  // namespace

void KeyValueEx::CopyFrom(const KeyValueEx& from) {
  if (&from == this) return;
  mStrings = Copy(from.mStrings);
  mInts = Copy(from.mInts);
  mFloats = Copy(from.mFloats);
}
