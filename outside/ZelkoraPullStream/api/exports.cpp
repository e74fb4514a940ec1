// The exported calls of the cloud streaming library.
#include <atomic>
#include <cstring>
#include <string>

#include "ZelkoraPullStream.h"
#include "exchange.h"
#include "platform/secrets.h"
#include "stream.h"
#include "stream_registry.h"
#include "zelk_play_bridge.h"
#include "zelk_trace.h"
#include "zelk_wire.h"

namespace zelk {
namespace {

constexpr size_t kDeviceIdMax = 63;

// Counts Exit calls: an open that overlaps an Exit must not leave a stream
// behind it.
std::atomic<uint64_t> g_exits{0};

// strnlen looks at no more than 64 bytes, so an overlong id isn't scanned to its end. An id of 63
// bytes passes, one of 64 fails.
bool ValidId(const char* id) { return id != nullptr && id[0] != '\0' && strnlen(id, kDeviceIdMax + 1) <= kDeviceIdMax; }

// Returns null when memory runs out. The cJSON add calls accept a null object and do nothing, and
// Exchange then fails when it prints the request, so most callers don't check.
JsonPtr NewRequest(const char* op) {
  JsonPtr req(cJSON_CreateObject());
  if (req != nullptr) cJSON_AddStringToObject(req.get(), "op", op);
  return req;
}

std::string Text(const char* field, size_t size) { return FieldText(field, size); }

// Members missing from the reply become empty texts, or 0 for online; texts longer than their
// field are cut.
void FillDevice(const cJSON* d, ZelkDeviceRecord* r) {
  CopyField(r->id, sizeof r->id, JsonString(d, "id"));
  CopyField(r->identity, sizeof r->identity, JsonString(d, "identity"));
  CopyField(r->name, sizeof r->name, JsonString(d, "name"));
  CopyField(r->altName, sizeof r->altName, JsonString(d, "altName"));
  CopyField(r->displayName, sizeof r->displayName, JsonString(d, "displayName"));
  CopyField(r->netType, sizeof r->netType, JsonString(d, "netType"));
  CopyField(r->category, sizeof r->category, JsonString(d, "category"));
  r->online = int32_t(JsonInt(d, "online"));
}

// A null id means a list without a parent device and leaves the member out of the request. An id
// that is given must be valid, or the call ends before anything is sent.
uint8_t DeviceList(const char* op, const char* id, ZelkDeviceList* list) {
  if (list == nullptr) return 0;
  // Cleared before the checks, so a refused or failed call leaves a count of 0 and no old entries.
  memset(list, 0, sizeof *list);
  if (id != nullptr && !ValidId(id)) {
    list->code = ZELK_CODE_BAD_ARGUMENT;
    CopyField(list->message, sizeof list->message, "device id empty or too long");
    return 0;
  }
  JsonPtr req = NewRequest(op);
  if (id != nullptr) cJSON_AddStringToObject(req.get(), "id", id);
  Answer a = Exchange(std::move(req), true, -1);
  list->code = a.code;
  CopyField(list->message, sizeof list->message, a.message);
  if (a.code != 200) return 0;
  const cJSON* devices = cJSON_GetObjectItemCaseSensitive(a.json.get(), "devices");
  const cJSON* d = nullptr;
  // A reply without a devices array makes no passes here and counts as an empty list, with return
  // value 1.
  cJSON_ArrayForEach(d, devices) {
    // Devices beyond the capacity of the fixed array are dropped, and the call still succeeds.
    if (list->count >= ZELK_DEVICE_LIST_MAX) break;
    if (cJSON_IsObject(d)) FillDevice(d, &list->devices[list->count++]);
  }
  return 1;
}

// Copies a reply text into (reply, size); true when the service answered.
uint8_t ThingCall(JsonPtr req, char* reply, int32_t size) {
  // Emptied before the request, so the caller finds an empty text after a failure. A reply longer
  // than the buffer is cut and still returns 1.
  if (reply != nullptr && size >= 1) reply[0] = '\0';
  if (reply == nullptr || size < 1) return 0;
  Answer a = Exchange(std::move(req), true, -1);
  if (a.code != 200) return 0;
  CopyField(reply, size_t(size), JsonString(a.json.get(), "reply"));
  return 1;
}

uint8_t RecordList(const char* op, const char* id, const VumoRecordQuery* query,
                   VumoRecordListResult* result) {
  if (result == nullptr) return 0;
  memset(result, 0, sizeof *result);
  if (!ValidId(id) || query == nullptr) {
    result->code = ZELK_CODE_BAD_ARGUMENT;
    CopyField(result->message, sizeof result->message, "device id or query missing");
    return 0;
  }
  int max = query->maxCount;
  // Zero, a negative count and a count above the capacity all mean the full capacity, so max is a
  // valid bound for the entries below.
  if (max <= 0 || max > ZELK_RECORD_LIST_MAX) max = ZELK_RECORD_LIST_MAX;
  JsonPtr req = NewRequest(op);
  cJSON_AddStringToObject(req.get(), "id", id);
  cJSON_AddNumberToObject(req.get(), "begin", query->begin);
  cJSON_AddNumberToObject(req.get(), "end", query->end);
  cJSON_AddNumberToObject(req.get(), "type", query->type);
  cJSON_AddNumberToObject(req.get(), "max", max);
  Answer a = Exchange(std::move(req), true, -1);
  result->code = a.code;
  CopyField(result->message, sizeof result->message, a.message);
  if (a.code != 200) return 0;
  const cJSON* r = nullptr;
  cJSON_ArrayForEach(r, cJSON_GetObjectItemCaseSensitive(a.json.get(), "records")) {
    // Checked here as well as sent in the request, because the reply may hold more records than
    // were asked for.
    if (result->count >= max) break;
    VumoRecordEntry& e = result->entries[result->count];
    std::string desc;
    // A record with an undecodable or oversized descriptor is skipped before anything is written
    // to its slot. The count doesn't move, so the next good record takes that slot and the entries
    // stay contiguous.
    if (!cJSON_IsObject(r) || !wire::HexDecode(JsonString(r, "descriptor"), &desc) ||
        desc.size() > sizeof e.descriptor) {
      continue;
    }
    // A shorter descriptor leaves the rest of its field zero, thanks to the memset at the start.
    memcpy(e.descriptor, desc.data(), desc.size());
    e.type = int32_t(JsonInt(r, "type"));
    e.begin = int32_t(JsonInt(r, "begin"));
    e.end = int32_t(JsonInt(r, "end"));
    ++result->count;
  }
  return 1;
}

// Opens a play or talk connection and hands it to a new stream; 0 on failure.
int32_t OpenStream(JsonPtr req, Stream::Kind kind, bool seekable) {
  if (req == nullptr) return 0;
  // Taken before any other step, so that an Exit at any later point of the open shows up as a
  // changed count.
  uint64_t exits = g_exits.load();
  // Reserved before the exchange: when no handle is free, the call fails without contacting the
  // endpoint. From here on, each failing path has to release the handle.
  int32_t h = ReserveHandle();
  if (h == 0) {
    ZTRACE(3, "no free stream handle");
    return 0;
  }
  // Exchange consumes the request and adds the session token to it. The copy for the stream is
  // made first and so doesn't contain the token.
  JsonPtr keep(cJSON_Duplicate(req.get(), 1));
  std::unique_ptr<net::TlsConnection> conn;
  Answer a = Exchange(std::move(req), true, -1, &conn);
  auto stream = std::make_shared<Stream>(h, kind, std::move(keep), seekable);
  // The stream has been neither published nor started at this point, so giving the handle back is
  // enough.
  if (a.code != 200 || conn == nullptr) {
    ReleaseHandle(h);
    return 0;
  }
  // Publish first: the thread's first callback may already use the handle.
  PublishHandle(h, stream);
  // If an Exit ran during the exchange, the count differs and the stream isn't started at all. For
  // example, a snapshot of 2 against a current 3 releases the handle and returns 0.
  if (g_exits.load() != exits || !stream->Start(std::move(conn))) {
    ReleaseHandle(h);
    return 0;
  }
  // An Exit that ran meanwhile may have missed the stream: stop it here.
  if (g_exits.load() != exits) {
    ReleaseHandle(h);
    stream->Stop();
    return 0;
  }
  return h;
}

}  // namespace
}  // namespace zelk

using namespace zelk;

extern "C" {

void Zelk_Stream_Init(void) { ZTRACE(5, "init"); }

void Zelk_Stream_Exit(void) {
  // The count must go up before the handles are collected. An open publishes its stream and then
  // reads the count: if it still sees the old value, the collection below comes later and finds
  // the stream; otherwise the open cleans up itself. In the reverse order a stream could slip
  // between the two steps.
  g_exits.fetch_add(1);
  for (auto& s : ReleaseAllHandles()) s->Stop();
  // Later requests that need a session fail with ZELK_CODE_NO_SESSION until a new login.
  ClearSession();
  ZTRACE(5, "exit");
}

void Zelk_Stream_SetLogLevel(int32_t level) { SetLogLevel(level); }

// Environment 0 is the one accepted value; nothing is stored.
uint8_t Zelk_Stream_SetEnvironment(int32_t environment) { return environment == 0 ? 1 : 0; }

uint8_t Zelk_Stream_CreateSessionByOauth2(Oauth2SessionInfo* info) {
  if (info == nullptr) return 0;
  // The result fields are cleared first, so a failed login leaves no identity or refresh token
  // from an earlier use of the record. The input fields stay as they are.
  info->code = 0;
  memset(info->identity, 0, sizeof info->identity);
  memset(info->refreshToken, 0, sizeof info->refreshToken);
  memset(info->message, 0, sizeof info->message);
  std::string openId = Text(info->openId, sizeof info->openId);
  if (openId.empty()) {
    info->code = ZELK_CODE_BAD_ARGUMENT;
    CopyField(info->message, sizeof info->message, "open id is empty");
    ZTRACE(3, "oauth2 session refused: open id is empty");
    return 0;
  }
  JsonPtr req = NewRequest(wire::kOpOauth2);
  cJSON_AddStringToObject(req.get(), "appKey", Text(info->appKey, sizeof info->appKey).c_str());
  cJSON_AddStringToObject(req.get(), "appSecret", Text(info->appSecret, sizeof info->appSecret).c_str());
  cJSON_AddStringToObject(req.get(), "apiUrl", Text(info->apiUrl, sizeof info->apiUrl).c_str());
  cJSON_AddStringToObject(req.get(), "openId", openId.c_str());
  // Sent without a session, since this request is the one that obtains it.
  Answer a = Exchange(std::move(req), false, -1);
  info->code = a.code;
  CopyField(info->message, sizeof info->message, a.message);
  if (a.code != 200) return 0;
  CopyField(info->identity, sizeof info->identity, JsonString(a.json.get(), "identity"));
  CopyField(info->refreshToken, sizeof info->refreshToken, JsonString(a.json.get(), "refreshToken"));
  // Reached on code 200 alone, so a failed login leaves the previous token in force.
  SetSessionToken(JsonString(a.json.get(), "session"));
  return 1;
}

uint8_t Zelk_Stream_CreateSessionByTokenEx(TokenSessionInfo* info) {
  if (info == nullptr) return 0;
  // Identity and refresh token are inputs here, so unlike in the OAuth2 login they must not be
  // cleared.
  info->code = 0;
  memset(info->message, 0, sizeof info->message);
  std::string identity = Text(info->identity, sizeof info->identity);
  if (identity.empty()) {
    info->code = ZELK_CODE_BAD_ARGUMENT;
    CopyField(info->message, sizeof info->message, "identity is empty");
    ZTRACE(3, "token session refused: identity is empty");
    return 0;
  }
  JsonPtr req = NewRequest(wire::kOpToken);
  cJSON_AddStringToObject(req.get(), "appKey", Text(info->appKey, sizeof info->appKey).c_str());
  cJSON_AddStringToObject(req.get(), "appSecret", Text(info->appSecret, sizeof info->appSecret).c_str());
  cJSON_AddStringToObject(req.get(), "apiUrl", Text(info->apiUrl, sizeof info->apiUrl).c_str());
  cJSON_AddStringToObject(req.get(), "identity", identity.c_str());
  cJSON_AddStringToObject(req.get(), "refreshToken",
                          Text(info->refreshToken, sizeof info->refreshToken).c_str());
  Answer a = Exchange(std::move(req), false, -1);
  info->code = a.code;
  CopyField(info->message, sizeof info->message, a.message);
  if (a.code != 200) return 0;
  SetSessionToken(JsonString(a.json.get(), "session"));
  return 1;
}

void Zelk_Stream_SetStreamCallBack(ZelkStreamCallBack callback, void* context) {
  SetStreamCallback(callback, context);
}

void Zelk_Stream_SetEventCallBack(ZelkEventCallBack callback, void* context) {
  SetEventCallback(callback, context);
}

uint8_t Zelk_Stream_GetDeviceList(ZelkDeviceList* list) { return DeviceList(wire::kOpDevices, nullptr, list); }

uint8_t Zelk_Stream_GetSubDeviceList(const char* deviceId, ZelkDeviceList* list) {
  // DeviceList takes null to mean that no id is wanted. An empty text makes it refuse the call
  // with ZELK_CODE_BAD_ARGUMENT instead of sending a request without a parent device.
  if (deviceId == nullptr) deviceId = "";
  return DeviceList(wire::kOpSubDevices, deviceId, list);
}

uint8_t Zelk_Stream_ThingService(const char* deviceId, const char* service, const char* json, char* reply,
                                 int32_t size) {
  if (!ValidId(deviceId) || service == nullptr || service[0] == '\0') {
    // ThingCall isn't reached on this path, so the reply has to be emptied here.
    if (reply != nullptr && size >= 1) reply[0] = '\0';
    return 0;
  }
  JsonPtr req = NewRequest(wire::kOpThingService);
  cJSON_AddStringToObject(req.get(), "id", deviceId);
  cJSON_AddStringToObject(req.get(), "service", service);
  // Null parameters are sent as an empty text, while Zelk_Stream_ThingSetProperty refuses them.
  cJSON_AddStringToObject(req.get(), "params", json != nullptr ? json : "");
  return ThingCall(std::move(req), reply, size);
}

uint8_t Zelk_Stream_ThingGetProperty(const char* deviceId, char* reply, int32_t size) {
  if (!ValidId(deviceId)) {
    if (reply != nullptr && size >= 1) reply[0] = '\0';
    return 0;
  }
  JsonPtr req = NewRequest(wire::kOpThingGet);
  cJSON_AddStringToObject(req.get(), "id", deviceId);
  return ThingCall(std::move(req), reply, size);
}

uint8_t Zelk_Stream_ThingSetProperty(const char* deviceId, const char* json, char* reply, int32_t size) {
  if (!ValidId(deviceId) || json == nullptr) {
    if (reply != nullptr && size >= 1) reply[0] = '\0';
    return 0;
  }
  JsonPtr req = NewRequest(wire::kOpThingSet);
  cJSON_AddStringToObject(req.get(), "id", deviceId);
  cJSON_AddStringToObject(req.get(), "params", json);
  return ThingCall(std::move(req), reply, size);
}

uint8_t Zelk_Stream_QueryCloudRecordList(const char* deviceId, const VumoRecordQuery* query,
                                         VumoRecordListResult* result) {
  return RecordList(wire::kOpCloudRecords, deviceId, query, result);
}

uint8_t Zelk_Stream_QueryRecordList(const char* deviceId, const VumoRecordQuery* query,
                                    VumoRecordListResult* result) {
  return RecordList(wire::kOpDeviceRecords, deviceId, query, result);
}

int32_t Zelk_Stream_RealPlay(const char* deviceId, int32_t /*channel*/, int32_t /*reserved*/) {
  if (!ValidId(deviceId)) return 0;
  JsonPtr req = NewRequest(wire::kOpPlayLive);
  cJSON_AddStringToObject(req.get(), "id", deviceId);
  // A live stream is opened as not seekable; the recorded and HLS streams below pass true.
  return OpenStream(std::move(req), Stream::Kind::kPlay, false);
}

int32_t Zelk_Stream_LocalVod(const char* deviceId, int32_t dayBegin, int32_t dayEnd, int32_t offsetSeconds,
                             int32_t recordType, int32_t /*reserved*/) {
  // dayEnd may equal dayBegin; a reversed range or a negative offset is refused before a handle is
  // reserved.
  if (!ValidId(deviceId) || dayEnd < dayBegin || offsetSeconds < 0) return 0;
  JsonPtr req = NewRequest(wire::kOpPlayLocal);
  cJSON_AddStringToObject(req.get(), "id", deviceId);
  cJSON_AddNumberToObject(req.get(), "dayBegin", dayBegin);
  cJSON_AddNumberToObject(req.get(), "dayEnd", dayEnd);
  cJSON_AddNumberToObject(req.get(), "offset", offsetSeconds);
  cJSON_AddNumberToObject(req.get(), "type", recordType);
  return OpenStream(std::move(req), Stream::Kind::kPlay, true);
}

uint8_t Zelk_Stream_CloudVod(const char* deviceId, const VumoRecordEntry* entry, int32_t* code, char* url,
                             int32_t size) {
  if (url != nullptr && size >= 1) url[0] = '\0';
  // Stores the code if the caller wants it and returns 0, so the failing paths can report and
  // leave in one statement.
  auto fail = [code](int32_t c) {
    if (code != nullptr) *code = c;
    return uint8_t(0);
  };
  if (!ValidId(deviceId) || entry == nullptr || url == nullptr || size < 1) {
    return fail(ZELK_CODE_BAD_ARGUMENT);
  }
  JsonPtr req = NewRequest(wire::kOpCloudVod);
  cJSON_AddStringToObject(req.get(), "id", deviceId);
  // The whole fixed field is encoded, including the zero bytes that RecordList leaves behind a
  // shorter descriptor.
  cJSON_AddStringToObject(req.get(), "descriptor",
                          wire::HexEncode(entry->descriptor, sizeof entry->descriptor).c_str());
  cJSON_AddNumberToObject(req.get(), "type", entry->type);
  cJSON_AddNumberToObject(req.get(), "begin", entry->begin);
  cJSON_AddNumberToObject(req.get(), "end", entry->end);
  Answer a = Exchange(std::move(req), true, -1);
  if (a.code != 200) return fail(a.code);
  std::string u = JsonString(a.json.get(), "url");
  // A cut URL would be unusable, so one that doesn't fit is an error here rather than being
  // shortened by CopyField. The extra byte is for the NUL: 99 characters need a size of 100.
  if (u.size() + 1 > size_t(size)) {
    ZTRACE(3, "cloudvod: url of %zu bytes does not fit %d", u.size(), size);
    return fail(ZELK_CODE_TRANSPORT);
  }
  CopyField(url, size_t(size), u);
  if (code != nullptr) *code = 200;
  return 1;
}

int32_t Zelk_Stream_Open_HLS(const char* url, int32_t startMs, int32_t /*reserved*/) {
  // Accepts URLs of up to 2047 bytes and looks no further than 2048. The lowest start value let
  // through is -1, which is sent on unchanged.
  if (url == nullptr || url[0] == '\0' || strnlen(url, 2048) >= 2048 || startMs < -1) return 0;
  JsonPtr req = NewRequest(wire::kOpPlayHls);
  cJSON_AddStringToObject(req.get(), "url", url);
  cJSON_AddNumberToObject(req.get(), "start", startMs);
  return OpenStream(std::move(req), Stream::Kind::kPlay, true);
}

uint8_t Zelk_Stream_Pause(int32_t handle, int32_t pause) {
  auto s = FindHandle(handle);
  return s != nullptr && s->Pause(pause != 0) ? 1 : 0;
}

uint8_t Zelk_Stream_Seek(int32_t handle, int32_t positionMs) {
  auto s = FindHandle(handle);
  return s != nullptr && s->Seek(positionMs) ? 1 : 0;
}

uint8_t Zelk_Stream_Close(int32_t handle) {
  // The handle is released before the stream is stopped, so new calls can't look it up while Stop
  // runs. A handle that yields no stream returns 0.
  auto s = ReleaseHandle(handle);
  if (s == nullptr) return 0;
  s->Stop();
  return 1;
}

int32_t Zelk_Stream_Talk(const char* deviceId) {
  if (!ValidId(deviceId)) return 0;
  JsonPtr req = NewRequest(wire::kOpTalk);
  cJSON_AddStringToObject(req.get(), "id", deviceId);
  // Talk uses the same opening path as play; the kind is what later makes ZelkBridge_ResetClock
  // refuse the handle.
  return OpenStream(std::move(req), Stream::Kind::kTalk, false);
}

uint8_t Zelk_Stream_SetTalkFormat(int32_t handle, int32_t codec, int32_t bitsPerSample, int32_t samplesPerSecond,
                                  int32_t channels) {
  auto s = FindHandle(handle);
  return s != nullptr && s->SetTalkFormat(codec, bitsPerSample, samplesPerSecond, channels) ? 1 : 0;
}

uint8_t Zelk_Stream_SendTalkData(int32_t handle, const uint8_t* data, int32_t size, int32_t seconds) {
  auto s = FindHandle(handle);
  return s != nullptr && s->QueueTalk(data, size, seconds) ? 1 : 0;
}

uint8_t ZelkBridge_SetPace(int32_t handle, int32_t num, int32_t den) {
  auto s = FindHandle(handle);
  return s != nullptr && s->SetPace(num, den) ? 1 : 0;
}

uint8_t ZelkBridge_ResetClock(int32_t handle) {
  auto s = FindHandle(handle);
  // ResetClock gives no result to pass on, so talk streams are turned away here, before the call.
  if (s == nullptr || s->kind() != Stream::Kind::kPlay) return 0;
  s->ResetClock();
  return 1;
}

}  // extern "C"
