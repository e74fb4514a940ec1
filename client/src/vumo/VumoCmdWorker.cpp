/*
 * Runs the settings commands of one cloud device, one after another on its own thread, and posts
 * each answer to the window that asked. Submit copies a request into mJobs; Run takes it out and
 * passes it to Execute for a camera or ExecuteNvr for an NVR, which handles a few commands its own
 * way and leaves the rest to Execute. Most commands become a text line wrapped in JSON and sent to
 * a device service, whose reply is parsed into a fixed-layout record. A null answer means that no
 * message is posted, so a page cannot count on hearing back.
 */
#include "VumoCmdWorker.h"

#include <cjson/cJSON.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "ZelkoraPullStream.h"
#include "debugtrace.h"
#include "platform/secrets.h"

namespace {
constexpr char kQxpService[] = "DataServicesByQXP";
constexpr char kQualityProperty[] = "StreamVideoQuality";
// The calls pass one byte less than this for a zeroed buffer, so the reply stays NUL-terminated
// for the JSON parser.
constexpr int kReplyBytes = 4096;
constexpr char kSuccessMark[] = "[Success]";

struct QxpReply {
  bool called = false;  // the service answered
  bool usable = false;  // not a result the device rejected
  std::string result;   // data.result, "" when absent
};

struct JsonDeleter {
  void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// The caller keeps the JSON object. The text cJSON allocates is copied and freed here; if printing
// fails, the result is an empty string.
std::string PrintJson(cJSON* json) {
  char* text = cJSON_PrintUnformatted(json);
  std::string out = text ? text : "";
  cJSON_free(text);
  return out;
}

// A reply is refused only when it is a well-formed answer whose result lacks
// the success mark; any other reply is taken, with what result it carries.
QxpReply ReadQxpResult(const char* reply) {
  QxpReply out;
  out.usable = true;
  JsonPtr json(cJSON_Parse(reply));
  if (!json) return out;
  const cJSON* data = cJSON_GetObjectItemCaseSensitive(json.get(), "data");
  const cJSON* result = data ? cJSON_GetObjectItemCaseSensitive(data, "result") : nullptr;
  if (cJSON_IsString(result)) out.result = result->valuestring;
  const cJSON* code = cJSON_GetObjectItemCaseSensitive(json.get(), "code");
  // With code 200 and data present, the result "busy" is refused, and so is a missing result,
  // which reads as empty. Code 500 or a reply that is not JSON stays usable, so a caller that
  // needs proof of success must look for the mark itself.
  if (cJSON_IsNumber(code) && code->valueint == 200 && data && out.result.find(kSuccessMark) == std::string::npos)
    out.usable = false;
  return out;
}

// Building the parameters with cJSON escapes quotes and backslashes in the command. When the
// service call fails, called and usable both stay false and the result is empty.
QxpReply SendQxp(const std::string& deviceId, const std::string& command) {
  JsonPtr json(cJSON_CreateObject());
  cJSON_AddStringToObject(json.get(), "qxpParams", command.c_str());
  const std::string params = PrintJson(json.get());
  std::vector<char> reply(kReplyBytes, 0);
  QxpReply out;
  out.called = Zelk_Stream_ThingService(deviceId.c_str(), kQxpService, params.c_str(), reply.data(), kReplyBytes - 1);
  if (!out.called) {
    CDT_TRACE(3)("%s %s failed", deviceId.c_str(), command.c_str());
    return out;
  }
  const QxpReply read = ReadQxpResult(reply.data());
  out.usable = read.usable;
  out.result = read.result;
  return out;
}

// The value after key up to the next ';' (which must follow); the key starts
// the text or follows a separator, so "enable=" never matches "osdenable=".
bool TakeQxpValue(const std::string& result, const char* key, std::string* value) {
  const std::string k = key;
  for (size_t at = result.find(k); at != std::string::npos; at = result.find(k, at + 1)) {
    // In "osdenable=1;enable=0;" the key "enable=" is first found at 3, after the letter d, and
    // skipped; the next match yields "0".
    if (at > 0 && std::isalnum(static_cast<unsigned char>(result[at - 1]))) continue;
    const size_t from = at + k.size();
    const size_t end = result.find(';', from);
    if (end == std::string::npos) return false;
    *value = result.substr(from, end - from);
    return true;
  }
  return false;
}

// A missing key, a value without digits and a real 0 all come back as 0, so callers cannot tell
// them apart.
int TakeInt(const std::string& result, const char* key) {
  std::string v;
  return TakeQxpValue(result, key, &v) ? std::atoi(v.c_str()) : 0;
}

template <class Record>
bool ReadRecord(const std::vector<uint8_t>& data, Record* out) {
  // Zeroed first, so a payload that is too short leaves an all-zero record along with false. A
  // longer payload is accepted and its tail ignored: a motion record needs 24 bytes, so 23 fail
  // and 30 pass. The copy also spares the byte vector any alignment demands.
  std::memset(out, 0, sizeof *out);
  if (data.size() < sizeof *out) return false;
  std::memcpy(out, data.data(), sizeof *out);
  return true;
}

template <class Record>
std::unique_ptr<VumoCmdResult> Answer(const VumoCmdResult& request, int cmd, const Record& record) {
  // The record's bytes are sent as they lie in memory, which works only for pointer-free types of
  // fixed layout. The request's channel is passed back so that the page can match the answer.
  auto answer = std::make_unique<VumoCmdResult>();
  answer->cmd = cmd;
  answer->channel = request.channel;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  answer->data.assign(bytes, bytes + sizeof record);
  return answer;
}

// The payload is 4 bytes and the code is kVumoSaveResult, so the answer does not say which set
// command it belongs to.
std::unique_ptr<VumoCmdResult> SaveAnswer(const VumoCmdResult& request, bool accepted) {
  const int32_t value = accepted ? 1 : 0;
  return Answer(request, kVumoSaveResult, value);
}

template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  // Cuts the text to N - 1 characters and terminates it: a 33-byte time field takes at most 32.
  std::snprintf(field, N, "%s", text.c_str());
}

// "HH:MM:SS" only: the text goes into a command line.
bool IsClockText(const char* text, size_t size) {
  // The bounded length keeps a field without a NUL from being read past its end. Only the shape is
  // checked, eight characters with digits around two colons, not the range of the numbers.
  const size_t n = strnlen(text, size);
  if (n != 8 || text[2] != ':' || text[5] != ':') return false;
  for (size_t i : {0, 1, 3, 4, 6, 7})
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}
}  // namespace

// The thread starts in the constructor body, when the members set up by the initializer list
// already exist for Run to use.
VumoCmdWorker::VumoCmdWorker(std::string deviceId, bool nvr) : mDeviceId(std::move(deviceId)), mNvr(nvr) {
  mThread = std::thread([this] { Run(); });
}

// mStop is set under the mutex so that Run cannot miss it between testing its condition and going
// to sleep. A job in progress is finished before join returns; jobs still queued are dropped
// without an answer.
VumoCmdWorker::~VumoCmdWorker() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mStop = true;
  }
  mWake.notify_all();
  mThread.join();
}

// The payload is copied, so the caller may free its own at once. 0 means only that the job is
// queued; an empty device id or a handle that is no window gives -1 and queues nothing.
int VumoCmdWorker::Submit(int cmd, int channel, const void* data, unsigned length, HWND window) {
  if (mDeviceId.empty() || !platform::IsWindow(window)) return -1;
  Job job;
  job.request = std::make_unique<VumoCmdResult>();
  job.request->cmd = cmd;
  job.request->channel = channel;
  if (data && length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    job.request->data.assign(bytes, bytes + length);
  }
  job.window = window;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mJobs.push_back(std::move(job));
  }
  mWake.notify_one();
  return 0;
}

void VumoCmdWorker::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mMutex);
      mWake.wait(lock, [this] { return mStop || !mJobs.empty(); });
      // Tested before the queue, so stopping wins over waiting jobs.
      if (mStop) return;
      job = std::move(mJobs.front());
      mJobs.pop_front();
    }
    if (job.request->cmd == kVumoRawCommand && !mNvr) {
      if (mRawWindow) CDT_TRACE(5)("QXP命令重复发送!");
      mRawWindow = job.window;
    }
    // Executed with the mutex released, so Submit never waits for a device to reply.
    std::unique_ptr<VumoCmdResult> answer = mNvr ? ExecuteNvr(*job.request) : Execute(*job.request);
    if (!answer) {
      CDT_TRACE(5)("nError=%d", 10);
      continue;
    }
    // A successful post hands the payload to the window layer, hence the release. When the post
    // fails, the unique_ptr still owns the answer and frees it.
    if (platform::PostMessage(job.window, kMsgVumoCmdResult, 0, 0, answer.get())) {
      answer.release();
    } else {
      CDT_TRACE(5)("远程配置窗口已经关闭!");
      CDT_TRACE(5)("nError=%d", 20);
    }
  }
}

// An empty string stands for a record that is too short or has bad times, or for a code that is no
// text-based set; callers must treat it as a refusal and send nothing.
std::string VumoCmdWorker::SetCommandText(int cmd, const std::vector<uint8_t>& data) {
  char text[256];
  switch (cmd) {
    case kVumoMotionSet: {
      VumoMotionRecord r;
      if (!ReadRecord(data, &r)) return {};
      // The switch is derived from the sensitivity: 40 gives "-enable 1 -thresh 40", 0 gives
      // "-enable 0 -thresh 0". The motion list in Execute reverses this.
      std::snprintf(text, sizeof text, "mdmbcfg -act set -enable %d -thresh %d", r.sensitivity > 0 ? 1 : 0,
                    static_cast<int>(r.sensitivity));
      return text;
    }
    case kVumoTimeSet: {
      VumoTimeRecord r;
      if (!ReadRecord(data, &r)) return {};
      std::snprintf(text, sizeof text, "timecfg -act set -time %" PRId64, r.seconds);
      return text;
    }
    case kVumoRecordPlanSet: {
      VumoRecordPlanRecord r;
      if (!ReadRecord(data, &r)) return {};
      if (!IsClockText(r.startTime, sizeof r.startTime) || !IsClockText(r.endTime, sizeof r.endTime)) return {};
      // Flags Sunday first; the record numbers Monday 1 .. Saturday 6, Sunday 7.
      int flags[7] = {};
      // A count outside 0 to 7 would run past days, so it selects no day at all. The remainder by
      // 7 moves Sunday to the front: days 1 and 7 (Monday, Sunday) set flags 1 and 0 and give
      // "1,1,0,0,0,0,0".
      if (r.dayCount >= 0 && r.dayCount <= 7) {
        for (int i = 0; i < r.dayCount; ++i)
          if (r.days[i] >= 1 && r.days[i] <= 7) flags[r.days[i] % 7] = 1;
      }
      std::snprintf(text, sizeof text, "recplan -act set -enable %d -start_time %s -end_time %s -week %d,%d,%d,%d,%d,%d,%d",
                    static_cast<int>(r.enable), r.startTime, r.endTime, flags[0], flags[1], flags[2], flags[3], flags[4],
                    flags[5], flags[6]);
      return text;
    }
    case kVumoOsdSet: {
      VumoOsdRecord r;
      if (!ReadRecord(data, &r)) return {};
      std::snprintf(text, sizeof text,
                    "osdcfg -act set -timeen %d -timeleft %d -timetop %d -nameen %d -nameleft %d -nametop %d",
                    static_cast<int>(r.timeShown), static_cast<int>(r.timeLeft), static_cast<int>(r.timeTop),
                    static_cast<int>(r.nameShown), static_cast<int>(r.nameLeft), static_cast<int>(r.nameTop));
      return text;
    }
    default: return {};
  }
}

// Queries return null when the service fails or its reply is refused. Sets answer 0 for a bad
// record without contacting the device, but return null when the service call itself fails.
std::unique_ptr<VumoCmdResult> VumoCmdWorker::Execute(const VumoCmdResult& request) {
  switch (request.cmd) {
    case kVumoMotionList: {
      const QxpReply reply = SendQxp(mDeviceId, "mdmbcfg -act list");
      if (!reply.called || !reply.usable) return nullptr;
      VumoMotionRecord r{};
      // A disabled detector reads as 0 even if the device still stores a threshold:
      // "enable=0;thresh=40;" gives 0.
      r.sensitivity = TakeInt(reply.result, "enable=") == 0 ? 0 : TakeInt(reply.result, "thresh=");
      return Answer(request, request.cmd, r);
    }
    case kVumoDeviceInfo: {
      const QxpReply version = SendQxp(mDeviceId, "version -act list");
      if (!version.called || !version.usable) return nullptr;
      VumoDeviceInfoRecord r{};
      std::string server;
      // The disks are asked for only when the first reply names a server version; without one, a
      // zeroed record is answered after a single call.
      if (TakeQxpValue(version.result, "serverver=", &server)) {
        CopyText(r.version, server);
        const QxpReply disks = SendQxp(mDeviceId, "devrecordcfg -act list");
        if (!disks.called || !disks.usable) return nullptr;
        r.diskTotalMb = TakeInt(disks.result, "disktotal0=");
        r.diskFreeMb = TakeInt(disks.result, "diskfree0=");
      }
      return Answer(request, request.cmd, r);
    }
    case kVumoRecordPlanList: {
      const QxpReply reply = SendQxp(mDeviceId, "recplan -act list");
      if (!reply.called || !reply.usable) return nullptr;
      VumoRecordPlanRecord r{};
      std::string week, text;
      TakeQxpValue(reply.result, "week=", &week);
      // Flags are separated by commas, hence the step of 2: "1,0,0,0,0,0,1" has ones at 0 and 12
      // and gives days 1 and 7, Sunday and Saturday. Sets number the days from Monday, so a plan
      // read here must be renumbered before it is sent back.
      for (size_t i = 0; i < week.size() && r.dayCount < 7; i += 2)
        if (week[i] == '1') r.days[r.dayCount++] = static_cast<int32_t>(i / 2 + 1);
      if (TakeQxpValue(reply.result, "start_time=", &text)) CopyText(r.startTime, text);
      if (TakeQxpValue(reply.result, "end_time=", &text)) CopyText(r.endTime, text);
      return Answer(request, request.cmd, r);
    }
    case kVumoOsdList: {
      const QxpReply reply = SendQxp(mDeviceId, "osdcfg -act list");
      if (!reply.called || !reply.usable) return nullptr;
      VumoOsdRecord r{};
      r.nameShown = TakeInt(reply.result, "nameen=");
      r.nameLeft = TakeInt(reply.result, "nameleft=");
      r.nameTop = TakeInt(reply.result, "nametop=");
      r.timeShown = TakeInt(reply.result, "timeen=");
      r.timeLeft = TakeInt(reply.result, "timeleft=");
      r.timeTop = TakeInt(reply.result, "timetop=");
      return Answer(request, request.cmd, r);
    }
    case kVumoQualityGet: {
      std::vector<char> reply(kReplyBytes, 0);
      if (!Zelk_Stream_ThingGetProperty(mDeviceId.c_str(), reply.data(), kReplyBytes - 1)) return nullptr;
      JsonPtr json(cJSON_Parse(reply.data()));
      const cJSON* code = json ? cJSON_GetObjectItemCaseSensitive(json.get(), "code") : nullptr;
      const cJSON* data = json ? cJSON_GetObjectItemCaseSensitive(json.get(), "data") : nullptr;
      if (!cJSON_IsNumber(code) || code->valueint != 200 || !data) return nullptr;
      const cJSON* prop = cJSON_GetObjectItemCaseSensitive(data, kQualityProperty);
      const cJSON* value = prop ? cJSON_GetObjectItemCaseSensitive(prop, "value") : nullptr;
      // A valid reply without the property counts as quality 0; a code other than 200 or missing
      // data gives no answer at all.
      const int32_t quality = cJSON_IsNumber(value) ? value->valueint : 0;
      return Answer(request, request.cmd, quality);
    }
    case kVumoQualitySet: {
      int32_t quality = 0;
      if (!ReadRecord(request.data, &quality)) return SaveAnswer(request, false);
      JsonPtr json(cJSON_CreateObject());
      cJSON_AddNumberToObject(json.get(), kQualityProperty, quality);
      const std::string params = PrintJson(json.get());
      std::vector<char> reply(kReplyBytes, 0);
      const bool ok = Zelk_Stream_ThingSetProperty(mDeviceId.c_str(), params.c_str(), reply.data(), kReplyBytes - 1);
      if (!ok) return nullptr;
      return SaveAnswer(request, true);
    }
    case kVumoMotionSet:
    case kVumoTimeSet:
    case kVumoRecordPlanSet:
    case kVumoOsdSet: {
      const std::string command = SetCommandText(request.cmd, request.data);
      if (command.empty()) {
        CDT_TRACE(3)("%s: set %d refused, bad record", mDeviceId.c_str(), request.cmd);
        return SaveAnswer(request, false);
      }
      const QxpReply reply = SendQxp(mDeviceId, command);
      if (!reply.called) return nullptr;
      // The mark itself is required here. A reply that cannot be parsed is usable but has an empty
      // result, so it counts as not accepted.
      return SaveAnswer(request, reply.result.find(kSuccessMark) != std::string::npos);
    }
    case kVumoRawCommand: return RawCommand(request);
    default:
      CDT_TRACE(3)("Don't support vumolo command! %d", request.cmd);
      return nullptr;
  }
}

std::unique_ptr<VumoCmdResult> VumoCmdWorker::RawCommand(const VumoCmdResult& request) {
  const auto* text = reinterpret_cast<const char*>(request.data.data());
  // The text ends at the first NUL or at the end of the payload, so the sender need not terminate
  // it.
  std::string command(text, strnlen(text, request.data.size()));
  if (command.size() > kVumoRawCommandMax) command.resize(kVumoRawCommandMax);
  JsonPtr json(cJSON_CreateObject());
  cJSON_AddStringToObject(json.get(), "qxpParams", command.c_str());
  const std::string params = PrintJson(json.get());
  std::vector<char> reply(kReplyBytes, 0);
  const bool ok = Zelk_Stream_ThingService(mDeviceId.c_str(), kQxpService, params.c_str(), reply.data(), kReplyBytes - 1);
  CDT_TRACE(5)("send = %s,respos = %s", platform::MaskSecrets(params).c_str(), platform::MaskSecrets(reply.data()).c_str());
  if (!ok) return nullptr;
  // Whether the reply is usable is ignored on purpose of the answer's form: the page receives the
  // result text of a refused command too.
  const QxpReply read = ReadQxpResult(reply.data());
  auto answer = std::make_unique<VumoCmdResult>();
  answer->cmd = kVumoRawCommand;
  answer->channel = request.channel;
  // The zeroed block keeps byte 127 as terminator, since at most 127 characters are copied into
  // it. The device was sent the longer text; only this echo is cut. A reply "[Success]" makes 128
  // + 9 + 1 = 138 bytes.
  answer->data.assign(kVumoRawCommandTextBytes, 0);
  std::memcpy(answer->data.data(), command.data(), std::min(command.size(), kVumoRawCommandTextBytes - 1));
  answer->data.insert(answer->data.end(), read.result.begin(), read.result.end());
  answer->data.push_back(0);
  return answer;
}

// Codes without a case of their own, such as the OSD, time and quality commands, fall through to
// Execute and behave as for a camera.
std::unique_ptr<VumoCmdResult> VumoCmdWorker::ExecuteNvr(const VumoCmdResult& request) {
  switch (request.cmd) {
    case kVumoQxpText: {
      const auto* text = reinterpret_cast<const char*>(request.data.data());
      const std::string command(text, strnlen(text, request.data.size()));
      if (SendQxp(mDeviceId, command).called) CDT_TRACE(5)("pt strQxp = %s", command.c_str());
      // Null even on success, because this command has no answer; Run then traces it like a failed
      // one.
      return nullptr;
    }
    case kVumoMotionSet: {
      const std::string command = SetCommandText(request.cmd, request.data);
      if (command.empty()) return SaveAnswer(request, false);
      const QxpReply reply = SendQxp(mDeviceId, command);
      if (!reply.called) return nullptr;
      // Looser than the camera's motion set: a reply that is not JSON, or has a code other than
      // 200, still counts as accepted.
      return SaveAnswer(request, reply.usable);
    }
    case kVumoRecordPlanList: {
      std::vector<char> reply(kReplyBytes, 0);
      if (!Zelk_Stream_ThingService(mDeviceId.c_str(), "RecPlanQuery", "{}", reply.data(), kReplyBytes - 1))
        return nullptr;
      JsonPtr json(cJSON_Parse(reply.data()));
      const cJSON* code = json ? cJSON_GetObjectItemCaseSensitive(json.get(), "code") : nullptr;
      const cJSON* data = json ? cJSON_GetObjectItemCaseSensitive(json.get(), "data") : nullptr;
      VumoRecordPlanRecord r{};
      // Any other reply leaves the record zeroed, and it is still answered, so the page sees an
      // empty plan rather than silence.
      if (cJSON_IsNumber(code) && code->valueint == 200 && data) {
        const cJSON* week = cJSON_GetObjectItemCaseSensitive(data, "week_time");
        const cJSON* start = cJSON_GetObjectItemCaseSensitive(data, "start_time");
        const cJSON* end = cJSON_GetObjectItemCaseSensitive(data, "end_time");
        if (cJSON_IsString(week)) {
          const std::string w = week->valuestring;
          // The NVR's flags have no commas, so each position is a day: "1000001" gives days 1 and
          // 7, where the camera's text needs a step of 2.
          for (size_t i = 0; i < w.size() && r.dayCount < 7; ++i)
            if (w[i] == '1') r.days[r.dayCount++] = static_cast<int32_t>(i + 1);
        }
        if (cJSON_IsString(start)) CopyText(r.startTime, start->valuestring);
        if (cJSON_IsString(end)) CopyText(r.endTime, end->valuestring);
      }
      return Answer(request, request.cmd, r);
    }
    case kVumoRecordPlanSet: {
      VumoRecordPlanRecord r;
      if (!ReadRecord(request.data, &r) || !IsClockText(r.startTime, sizeof r.startTime) ||
          !IsClockText(r.endTime, sizeof r.endTime))
        return SaveAnswer(request, false);
      int flags[7] = {};
      // Same renumbering as in SetCommandText, but printed without commas: Monday and Sunday give
      // "1100000".
      if (r.dayCount >= 0 && r.dayCount <= 7)
        for (int i = 0; i < r.dayCount; ++i)
          if (r.days[i] >= 1 && r.days[i] <= 7) flags[r.days[i] % 7] = 1;
      char week[16];
      std::snprintf(week, sizeof week, "%d%d%d%d%d%d%d", flags[0], flags[1], flags[2], flags[3], flags[4], flags[5],
                    flags[6]);
      JsonPtr json(cJSON_CreateObject());
      cJSON_AddStringToObject(json.get(), "week_time", week);
      cJSON_AddStringToObject(json.get(), "start_time", r.startTime);
      cJSON_AddStringToObject(json.get(), "end_time", r.endTime);
      std::vector<char> reply(kReplyBytes, 0);
      // The printed JSON is a temporary that lives until the call has returned, so its c_str stays
      // valid throughout.
      if (!Zelk_Stream_ThingService(mDeviceId.c_str(), "RecPlanSet", PrintJson(json.get()).c_str(), reply.data(),
                                    kReplyBytes - 1))
        return nullptr;
      return SaveAnswer(request, true);
    }
    case kVumoRawCommand: CDT_TRACE(5)("NVR don't support zelk command!"); return nullptr;
    case 5: return nullptr;
    default: return Execute(request);
  }
}
