/*
 * Takes recording times, device names and results out of the texts that devices and cloud services
 * send. The input is treated as possibly malformed: each parser checks that a piece is there
 * before reading it and reports failure, or skips the entry, instead of guessing. Card names are
 * read by two parsers, one giving full start and end times, the other just time of day and
 * duration, but both use the same digit and duration helpers.
 */
#include "recordparsers.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "playbacktime.h"

namespace playback {

namespace {

bool HasControlCharacter(const char* text) {
  // The cast keeps bytes of 0x80 and above, as in UTF-8 names, from counting as negative and so as
  // control characters.
  for (const char* p = text; *p != '\0'; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) return true;
  return false;
}

bool SixDigits(const char* p, size_t available) {
  if (available < 6) return false;
  for (int i = 0; i < 6; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}

// Does no check of its own: call it after SixDigits has accepted the group.
int TwoDigits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// A length in seconds as its decimal text, stopping at the first non-digit;
// bounded so that adding it to a time cannot overflow.
long Seconds(const char* text) {
  constexpr long kLimit = 366L * 86400L;
  const long v = strtol(text, nullptr, 10);
  // The limit is 31622400 seconds, 366 days, in either direction; text without leading digits
  // gives 0.
  return v > kLimit ? kLimit : (v < -kLimit ? -kLimit : v);
}

}  // namespace

// The caller must have put the date into start. For "a-235950-20.mp4" the stem is "a-235950-20",
// the part after its last dash is the duration 20, and the six digits after the first dash give
// 23:59:50; end becomes 00:00:10 of the next day.
bool ParseCardFileName(const char* name, RecordTime& start, RecordTime& end) {
  if (name == nullptr || HasControlCharacter(name)) return false;
  const std::string text = name;
  const size_t dot = text.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string stem = text.substr(0, dot);
  const size_t lastDash = stem.rfind('-');
  if (lastDash == std::string::npos || lastDash == 0) return false;
  const std::string head = stem.substr(0, lastDash);
  const size_t firstDash = head.find('-');
  // With no dash left in the head the time group starts the name, so "101530-20.mp4" is accepted
  // too.
  const size_t from = firstDash == std::string::npos ? 0 : firstDash + 1;
  // The time group must be whole: six digits before anything else.
  if (!SixDigits(head.c_str() + from, head.size() - from)) return false;
  start.hour = TwoDigits(head.c_str() + from);
  start.minute = TwoDigits(head.c_str() + from + 2);
  start.second = TwoDigits(head.c_str() + from + 4);
  const long duration = Seconds(stem.c_str() + lastDash + 1);

  int64_t begin = 0;
  // Goes through seconds so that the added duration carries over minutes, hours and days.
  if (!RecordTimeSeconds(start, &begin)) return false;
  return LocalRecordTime(begin + duration, &end);
}

bool ParseChannelDeviceName(const char* reply, int channel, std::string* name) {
  name->clear();
  if (reply == nullptr || channel < 1) return false;
  const std::string text = reply;
  // The reply is searched as plain text, so the key matches only when no space follows the colon.
  const std::string key = "\"ChannelNumber\":" + std::to_string(channel);
  // "ChannelNumber":1 is also the start of "ChannelNumber":10: only a match
  // that the number ends is this channel's.
  size_t at = text.find(key);
  while (at != std::string::npos) {
    const size_t after = at + key.size();
    if (after >= text.size() || text[after] < '0' || text[after] > '9') break;
    at = text.find(key, at + 1);
  }
  if (at == std::string::npos) return false;
  const size_t from = at + key.size();
  const size_t nameKey = text.find("\"DeviceName\":", from);
  if (nameKey == std::string::npos) return false;
  const size_t open = text.find('"', nameKey + strlen("\"DeviceName\":"));
  if (open == std::string::npos) return false;
  // The name runs to the first quote directly followed by a closing brace.
  const size_t close = text.find("\"}", open + 1);
  if (close == std::string::npos) return false;
  *name = text.substr(open + 1, close - open - 1);
  return true;
}

bool CheckServiceReply(const char* reply, std::string* result) {
  result->clear();
  if (reply == nullptr || reply[0] == '\0') return false;
  // The tree is freed on every return, so the string has to be copied out before the function
  // ends.
  std::unique_ptr<cJSON, void (*)(cJSON*)> root(cJSON_Parse(reply), cJSON_Delete);
  if (root == nullptr) return false;
  const cJSON* code = cJSON_GetObjectItem(root.get(), "code");
  // A missing item comes back as null, which the cJSON type checks answer with false, so no
  // separate null test is needed.
  if (!cJSON_IsNumber(code) || code->valueint != 200) return false;
  const cJSON* data = cJSON_GetObjectItem(root.get(), "data");
  if (!cJSON_IsObject(data)) return false;
  const cJSON* value = cJSON_GetObjectItem(data, "result");
  if (!cJSON_IsString(value) || value->valuestring == nullptr) return false;
  *result = value->valuestring;
  // The result stays filled in when the marker is missing, so a caller can still read what the
  // service said.
  return result->find("[Success]") != std::string::npos;
}

bool ExtractValue(const std::string& text, const char* key, const char* terminator, std::string* value) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return false;
  const size_t from = at + strlen(key);
  const size_t end = text.find(terminator, from);
  // On failure value keeps its former content, as it is assigned only once both ends are found.
  if (end == std::string::npos) return false;
  *value = text.substr(from, end - from);
  return true;
}

std::vector<CloudCardFile> ParseCloudCardList(const std::string& list) {
  std::vector<CloudCardFile> files;
  size_t pos = 0;
  for (;;) {
    const size_t hash = list.find('#', pos);
    // An entry counts only when a # ends it; text after the last # is dropped.
    if (hash == std::string::npos) break;
    // Each name is read within itself, never into the next one.
    const std::string name = list.substr(pos, hash - pos);
    // Moved on before the checks, so that each continue goes to the next name instead of reading
    // this one again.
    pos = hash + 1;
    const size_t dash1 = name.find('-');
    if (dash1 == std::string::npos) continue;
    const size_t dash2 = name.find('-', dash1 + 1);
    if (dash2 == std::string::npos) continue;
    const size_t dot = name.find('.', dash2 + 1);
    if (dot == std::string::npos) continue;
    // For "a-101530-20.mp4" the group is "101530" and the text between second dash and dot, "20",
    // is the duration.
    const std::string group = name.substr(dash1 + 1, dash2 - dash1 - 1);
    if (!SixDigits(group.c_str(), group.size())) continue;
    CloudCardFile f;
    f.hour = TwoDigits(group.c_str());
    f.minute = TwoDigits(group.c_str() + 2);
    f.second = TwoDigits(group.c_str() + 4);
    f.duration = static_cast<int>(Seconds(name.substr(dash2 + 1, dot - dash2 - 1).c_str()));
    files.push_back(f);
  }
  return files;
}

}  // namespace playback
