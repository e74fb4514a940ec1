// The exported calls of the device configuration library and its test control.
#include <cstdarg>
#include <cstring>
#include <string>

#include "DeviceConfig.h"
#include "device_config_control.h"
#include "device_config_state.h"
#include "nvr_config_job.h"
#include "platform/trace_sink.h"

namespace {

using device_config::Device;
using device_config::State;

void Trace(int line, int level, const char* fmt, ...) VYR_PRINTF(3, 4);
void Trace(int line, int level, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  platform::TraceV("outside/DeviceConfig/exports.cpp", line, level, true, fmt, args);
  va_end(args);
}

// Constructing a std::string from null is undefined, so a null argument is kept as an empty text.
std::string Str(const char* s) { return s != nullptr ? s : ""; }

// Cuts the text to n - 1 bytes and adds the NUL. n must be at least 1, since n - 1 would wrap
// around for 0. With n = 4 and "abcdef", k is 3 and dst receives "abc".
void CopyOut(char* dst, size_t n, const std::string& s) {
  size_t k = s.size() < n - 1 ? s.size() : n - 1;
  memcpy(dst, s.data(), k);
  dst[k] = '\0';
}

// The callers hold the State lock, because d refers to a device stored there. The flag goes out as
// isNvr for both kinds of device.
void FillTestDevice(const Device& d, DCTestDevice* out) {
  memset(out, 0, sizeof *out);
  CopyOut(out->address, sizeof out->address, d.address);
  CopyOut(out->user, sizeof out->user, d.user);
  out->passwordSet = d.password.empty() ? 0 : 1;
  out->port = d.port;
  out->isNvr = d.flag;
  out->channel = d.channel;
  out->window = d.window;
}

// The codes have gaps: 0x40000005 to 0x40000008 and 0x4000000F are rejected, and DC_PTZ_AUTO
// stands alone behind the second range.
bool KnownPtzCode(int32_t code) {
  return (code >= DC_PTZ_UP && code <= DC_PTZ_RIGHT) || (code >= DC_PTZ_FOCUS_NEAR && code <= DC_PTZ_IRIS_OPEN) ||
         code == DC_PTZ_AUTO;
}

}  // namespace

extern "C" {

void DC_SetLanguage(int32_t languageId) {
  State& s = State::Get();
  // Record locks the same non-recursive mutex, so it must return before the lock is taken here;
  // calling it under the lock would deadlock.
  s.Record("DC_SetLanguage");
  std::lock_guard<std::mutex> l(s.lock());
  s.language = languageId;
}

void DC_SetVideoWnd(uint32_t window) {
  State& s = State::Get();
  s.Record("DC_SetVideoWnd");
  std::lock_guard<std::mutex> l(s.lock());
  s.videoWnd = window;
}

void DC_SetDeviceInfo(const char* address, const char* user, const char* password, int32_t port,
                      int32_t isNvr) {
  State& s = State::Get();
  s.Record("DC_SetDeviceInfo");
  // Built before locking, so the string copies don't hold up other threads; the move below then
  // replaces the previous device as a whole.
  Device d;
  d.address = Str(address);
  d.user = Str(user);
  d.password = Str(password);
  d.port = port;
  d.flag = isNvr != 0 ? 1 : 0;
  std::lock_guard<std::mutex> l(s.lock());
  s.device = std::move(d);
}

void* DC_CreateDlg(int32_t page, void* container) {
  State& s = State::Get();
  s.Record("DC_CreateDlg");
  // Handler and user pointer are copied under one lock, so they belong together even when another
  // thread is just setting a new pair.
  DCTestPageMaker maker = nullptr;
  void* user = nullptr;
  {
    std::lock_guard<std::mutex> l(s.lock());
    maker = s.pageMaker;
    user = s.pageMakerUser;
  }
  // Outside the lock: the maker may call back into the library.
  if (maker != nullptr) return maker(page, container, user);
  Trace(__LINE__, 5, "DC_CreateDlg: no page %d in this library", page);
  return nullptr;
}

void DC_Destroy(void* /*sheet*/) { State::Get().Record("DC_Destroy"); }

void DC_ModifyDeviceIP(const char* ids, const char* address) {
  State::Get().Record("DC_ModifyDeviceIP");
  // The precisions cap how much caller text reaches the trace: 200 bytes of ids and 64 of the
  // address.
  Trace(__LINE__, 3, "DC_ModifyDeviceIP: changing the address of %.200s to %.64s is not available",
        ids != nullptr ? ids : "", address != nullptr ? address : "");
}

void PTZ_SetDeviceInfo(int32_t channel, const char* address, const char* user, const char* password,
                       int32_t port, int32_t one, uint32_t window) {
  State& s = State::Get();
  s.Record("PTZ_SetDeviceInfo");
  Device d;
  d.address = Str(address);
  d.user = Str(user);
  d.password = Str(password);
  d.port = port;
  // Kept as given, unlike the flag of DC_SetDeviceInfo, which is reduced to 0 or 1.
  d.flag = one;
  d.channel = channel;
  d.window = window;
  std::lock_guard<std::mutex> l(s.lock());
  s.ptzDevice = std::move(d);
}

void PTZ_Control(const char* address, int32_t code, int32_t press, int32_t speed) {
  State& s = State::Get();
  s.Record("PTZ_Control");
  // A refused code still shows up in the call log, but adds no entry to controls.
  if (!KnownPtzCode(code)) {
    Trace(__LINE__, 3, "PTZ_Control: unknown code 0x%08x refused", unsigned(code));
    return;
  }
  DCTestPtzControl c{};
  CopyOut(c.address, sizeof c.address, Str(address));
  c.code = code;
  c.press = press != 0 ? 1 : 0;
  // Clamped to 0-60: -5 becomes 0 and 75 becomes 60.
  c.speed = speed < 0 ? 0 : speed > 60 ? 60 : speed;
  {
    std::lock_guard<std::mutex> l(s.lock());
    // Read under the same lock as the append, so the entry carries the channel selected at that
    // moment.
    c.channel = s.ptzDevice ? s.ptzDevice->channel : -1;
    s.controls.push_back(c);
  }
  Trace(__LINE__, 3, "PTZ_Control %.64s channel %d code 0x%08x %s speed %d: no NVR-channel PTZ command is known",
        c.address, c.channel, unsigned(code), c.press ? "press" : "release", c.speed);
}

int32_t PTZ_OnNetMessage(uintptr_t /*wParam*/, intptr_t /*lParam*/) {
  State::Get().Record("PTZ_OnNetMessage");
  return 0;
}

int32_t NVR_Config(int32_t command, const void* data, int32_t length, NvrConfigCallback callback, void* user) {
  State& s = State::Get();
  s.Record("NVR_Config");
  // A read carries just the 4-byte channel; a write carries the channel and 8 image bytes, 12 in
  // all. RunNvrConfigJob relies on this when it copies 8 bytes from offset 4.
  bool shapeOk = (command == DC_NVR_GET_IMAGE && length == 4) ||
                 (command == DC_NVR_SET_IMAGE && length == 4 + DC_NVR_IMAGE_SIZE);
  if (!shapeOk || data == nullptr || callback == nullptr) {
    Trace(__LINE__, 3, "NVR_Config 0x%08x: bad request (length %d, data %s, callback %s)", unsigned(command),
          length, data != nullptr ? "set" : "null", callback != nullptr ? "set" : "null");
    return -1;
  }
  device_config::NvrConfigJob job;
  job.command = command;
  // The worker runs after this call has returned, so the request is copied out of the caller's
  // buffer.
  job.data.assign(static_cast<const char*>(data), size_t(length));
  job.callback = callback;
  job.user = user;
  {
    std::lock_guard<std::mutex> l(s.lock());
    // Forced refusal comes before scripted answers, and those before the real session. A scripted
    // command therefore needs no PTZ device.
    if (s.failNvr) {
      Trace(__LINE__, 3, "NVR_Config 0x%08x: refused", unsigned(command));
      return -1;
    }
    auto it = s.nvrAnswers.find(command);
    if (it != s.nvrAnswers.end()) {
      // The worker gets its own copy, so the script can be changed or erased while the answer is
      // still being delivered.
      std::string answer = it->second;
      s.RunWorkerLocked([command, answer, callback, user] {
        callback(command, answer.data(), int32_t(answer.size()), user);
      });
      return 0;
    }
    const auto& d = s.ptzDevice;
    // RunNvrConfigJob copies these texts into the login record without checking lengths, so the
    // limits must hold here. The port is checked before it is narrowed to 16 bits, where 65536
    // would turn into 0.
    if (!d || d->address.empty() || d->address.size() > device_config::kNvrAddressMax || d->port <= 0 ||
        d->port > 65535 || d->user.size() > device_config::kNvrNameMax ||
        d->password.size() > device_config::kNvrNameMax) {
      Trace(__LINE__, 3, "NVR_Config 0x%08x: no usable NVR from PTZ_SetDeviceInfo", unsigned(command));
      return -1;
    }
    job.target = {d->address, uint16_t(d->port), d->user, d->password};
    // The job is captured by value because the local one ends with this call. The worker invokes
    // the callback without holding the State lock.
    s.RunWorkerLocked([job] { device_config::RunNvrConfigJob(job); });
  }
  return 0;
}

void DCTest_Reset(void) {
  State& s = State::Get();
  // Waits before locking, since workers need the lock to finish. The wait lasts at most 10
  // seconds.
  s.WaitIdle(10000);
  std::lock_guard<std::mutex> l(s.lock());
  s.ClearLocked();
}

int32_t DCTest_Language(void) {
  State& s = State::Get();
  std::lock_guard<std::mutex> l(s.lock());
  return s.language;
}

uint32_t DCTest_VideoWnd(void) {
  State& s = State::Get();
  std::lock_guard<std::mutex> l(s.lock());
  return s.videoWnd;
}

int32_t DCTest_DeviceInfo(DCTestDevice* out) {
  State& s = State::Get();
  std::lock_guard<std::mutex> l(s.lock());
  if (!s.device || out == nullptr) return 0;
  FillTestDevice(*s.device, out);
  return 1;
}

int32_t DCTest_PtzDevice(DCTestDevice* out) {
  State& s = State::Get();
  std::lock_guard<std::mutex> l(s.lock());
  if (!s.ptzDevice || out == nullptr) return 0;
  FillTestDevice(*s.ptzDevice, out);
  return 1;
}

int32_t DCTest_PtzPasswordIs(const char* password) {
  State& s = State::Get();
  std::lock_guard<std::mutex> l(s.lock());
  return s.ptzDevice && password != nullptr && s.ptzDevice->password == password ? 1 : 0;
}

int32_t DCTest_PtzControlCount(void) {
  State& s = State::Get();
  std::lock_guard<std::mutex> l(s.lock());
  return int32_t(s.controls.size());
}

int32_t DCTest_PtzControl(int32_t index, DCTestPtzControl* out) {
  State& s = State::Get();
  std::lock_guard<std::mutex> l(s.lock());
  // Valid indexes run from 0 to the count minus 1, in the order the controls were recorded.
  if (index < 0 || size_t(index) >= s.controls.size() || out == nullptr) return 0;
  *out = s.controls[size_t(index)];
  return 1;
}

int32_t DCTest_Calls(char* out, int32_t size) {
  State& s = State::Get();
  std::string all;
  {
    std::lock_guard<std::mutex> l(s.lock());
    for (const auto& c : s.calls) all += c + "\n";
  }
  // The full length is returned even when the text is cut or out is null, so a caller can ask for
  // the size first. A log holding only DC_Destroy is 11 bytes with its newline and needs a 12-byte
  // buffer.
  if (out == nullptr || size < 1) return int32_t(all.size());
  CopyOut(out, size_t(size), all);
  return int32_t(all.size());
}

void DCTest_SetPageMaker(DCTestPageMaker maker, void* user) {
  State& s = State::Get();
  std::lock_guard<std::mutex> l(s.lock());
  s.pageMaker = maker;
  s.pageMakerUser = user;
}

void DCTest_SetNvrAnswer(int32_t command, const void* data, int32_t length) {
  State& s = State::Get();
  std::lock_guard<std::mutex> l(s.lock());
  // Non-null data with length 0 is a script too: it produces an empty answer, whereas null data
  // removes the entry.
  if (data == nullptr || length < 0) {
    s.nvrAnswers.erase(command);
  } else {
    s.nvrAnswers[command] = std::string(static_cast<const char*>(data), size_t(length));
  }
}

void DCTest_FailNvrConfig(int32_t fail) {
  State& s = State::Get();
  std::lock_guard<std::mutex> l(s.lock());
  s.failNvr = fail != 0;
}

int32_t DCTest_WaitIdle(int32_t timeoutMs) { return State::Get().WaitIdle(timeoutMs) ? 1 : 0; }

}  // extern "C"
