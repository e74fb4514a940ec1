#include "support/playback_harness.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cardrecords.h"

namespace playbacktest {

// TZ belongs to the whole process, so two of these must not overlap on different threads. The old
// value is copied because setenv may invalidate the pointer from getenv, and tzset makes the C
// library take up the change.
ScopedZone::ScopedZone(const char* zone) {
  const char* old = getenv("TZ");
  had_ = old != nullptr;
  if (had_) old_ = old;
  setenv("TZ", zone, 1);
  tzset();
}

ScopedZone::~ScopedZone() {
  // An unset TZ and an empty one mean different things, so a variable that was not there before is
  // removed, not set to "".
  if (had_) {
    setenv("TZ", old_.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

int64_t Local(int year, int month, int day, int hour, int minute, int second) {
  struct tm f {};
  f.tm_year = year - 1900;
  f.tm_mon = month - 1;
  f.tm_mday = day;
  f.tm_hour = hour;
  f.tm_min = minute;
  f.tm_sec = second;
  // -1 makes mktime work out whether summer time applies on that date; a fixed 0 would put summer
  // times an hour off.
  f.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&f));
}

// Covers one local day, both ends included. Address, ports and channel are left for the caller to
// fill in.
PlaybackChannelInfo Window(int year, int month, int day) {
  PlaybackChannelInfo info;
  info.beginTime = Local(year, month, day, 0, 0, 0);
  info.endTime = Local(year, month, day, 23, 59, 59);
  info.user = "admin";
  info.password = kCanary;
  return info;
}

void CallbackRecorder::OnFound(void* user, PlaybackDevice* device) {
  auto* self = static_cast<CallbackRecorder*>(user);
  std::lock_guard<std::mutex> hold(self->lock_);
  // Only the first delivery's list is kept, copied inside the callback; later calls just raise the
  // count, so clips() does not change once the first has arrived.
  if (self->calls_++ == 0) self->clips_ = *device->GetRecordList();
  self->arrived_.notify_all();
}

// Returns at once if n calls have already come, and false if the time runs out first.
bool CallbackRecorder::WaitForCalls(int n, int timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  return arrived_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return calls_ >= n; });
}

int CallbackRecorder::calls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

std::vector<PlaybackRecordClip> CallbackRecorder::clips() const {
  std::lock_guard<std::mutex> hold(lock_);
  return clips_;
}

namespace {
// Writes the low byte first, so 0x0E0F becomes 0F 0E 00 00. The vector must already reach at + 4.
void Put(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

// Builds a full-size reply: an 8-byte head, then 12 bytes per entry, so the second entry starts at
// 8 + 12 = 20. The count is written as given and not derived from the entries, and entries beyond
// 512 are dropped.
std::vector<uint8_t> NvrReply(uint32_t finished, int32_t count, const std::vector<NvrEntry>& entries) {
  std::vector<uint8_t> out(playback::kNvrReplySize, 0);
  Put(out, 0, finished);
  Put(out, 4, static_cast<uint32_t>(count));
  for (size_t i = 0; i < entries.size() && i < 512; ++i) {
    Put(out, 8 + 12 * i, entries[i].flags);
    Put(out, 12 + 12 * i, entries[i].begin);
    Put(out, 16 + 12 * i, entries[i].end);
  }
  return out;
}

std::string Hex(const void* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// Takes lock_ itself, and the mutex is not recursive, so callers must not hold it when they log.
void ScriptedLan::Log(const std::string& line) {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.push_back(line);
}

int ScriptedLan::NvrInit() {
  Log("NvrInit");
  return 0;
}

// Success hands out the fixed handle 7 and failure 0, so a later "NvrLogout 7" in the log can be
// matched to this login.
int ScriptedLan::NvrLogin(KX_HANDLE* nvr, const NVR_LOGIN_INFO* info) {
  Log("NvrLogin");
  {
    std::lock_guard<std::mutex> hold(lock_);
    nvrLogin_ = *info;
  }
  *nvr = nvrLoginResult == 0 ? 7 : 0;
  return nvrLoginResult;
}

int ScriptedLan::NvrGetConfig(KX_HANDLE, int code, void* request, int requestLength, void* reply, int replySize,
                              int* replyLength) {
  char head[32];
  snprintf(head, sizeof head, "NvrGetConfig %x ", code);
  // The request is logged as hex before the script runs, so a query that fails is on record too.
  Log(head + Hex(request, static_cast<size_t>(requestLength)));
  if (!nvrQuery) return -1006;
  const auto* p = static_cast<const uint8_t*>(request);
  const int r = nvrQuery(code, std::vector<uint8_t>(p, p + requestLength), static_cast<uint8_t*>(reply), replySize);
  // The length is set only on success and always claims the whole buffer, whatever the script
  // wrote into it.
  if (r == 0) *replyLength = replySize;
  return r;
}

int ScriptedLan::NvrLogout(KX_HANDLE nvr) {
  Log("NvrLogout " + std::to_string(nvr));
  return 0;
}

int ScriptedLan::CameraInit() {
  Log("CameraInit");
  return 0;
}

int ScriptedLan::CameraLogin(KX_HANDLE* device, const KX_LOGIN_INFO* info) {
  Log("CameraLogin");
  {
    std::lock_guard<std::mutex> hold(lock_);
    cameraLogin_ = *info;
  }
  *device = cameraLoginResult == 0 ? 9 : 0;
  return cameraLoginResult;
}

int ScriptedLan::CameraGetConfig(KX_HANDLE, const char* channel, int id, void* buffer, int* length) {
  char line[64];
  int kind = 0;
  // The buffer may be read as a search record only under this id; for other ids the log shows
  // kind=0.
  if (id == playback::kFileSearchConfigId) kind = static_cast<playback::CardFileSearchRecord*>(buffer)->kind;
  snprintf(line, sizeof line, "CameraGetConfig %x kind=%d channel=%s", id, kind, channel);
  Log(line);
  if (!cameraQuery) return -1;
  const int r = cameraQuery(id, buffer);
  if (r == 0) *length = id == playback::kFileSearchConfigId ? 25676 : 1060;
  return r;
}

int ScriptedLan::CameraLogout(KX_HANDLE device) {
  Log("CameraLogout " + std::to_string(device));
  return 0;
}

std::vector<std::string> ScriptedLan::Calls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

// Matches by prefix, so "CameraGetConfig" counts those calls whatever id, kind or channel follows.
int ScriptedLan::CountCalls(const std::string& prefix) const {
  std::lock_guard<std::mutex> hold(lock_);
  int n = 0;
  for (const std::string& c : calls_)
    if (c.compare(0, prefix.size(), prefix) == 0) ++n;
  return n;
}

NVR_LOGIN_INFO ScriptedLan::nvrLogin() const {
  std::lock_guard<std::mutex> hold(lock_);
  return nvrLogin_;
}

KX_LOGIN_INFO ScriptedLan::cameraLogin() const {
  std::lock_guard<std::mutex> hold(lock_);
  return cameraLogin_;
}

}  // namespace playbacktest
