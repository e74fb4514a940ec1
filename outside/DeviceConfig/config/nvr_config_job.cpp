#include "nvr_config_job.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "kx_net/kx_net.h"
#include "platform/trace_sink.h"

namespace device_config {
namespace {

void Trace(int line, const char* fmt, ...) VYR_PRINTF(2, 3);
void Trace(int line, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  platform::TraceV("outside/DeviceConfig/nvr_config_job.cpp", line, 3, true, fmt, args);
  va_end(args);
}

// The NVR family is set up once and never torn down here: other parts of the
// process share it.
void InitNvrFamily() {
  static std::once_flag once;
  std::call_once(once, [] { NVR_NET_Init(); });
}

}  // namespace

void RunNvrConfigJob(const NvrConfigJob& job) {
  InitNvrFamily();
  NVR_LOGIN_INFO info;
  memset(&info, 0, sizeof info);
  memcpy(info.address, job.target.address.data(), job.target.address.size());
  info.port = job.target.port;
  info.timeoutSec = kNvrLoginTimeoutSec;
  memcpy(info.userName, job.target.user.data(), job.target.user.size());
  memcpy(info.password, job.target.password.data(), job.target.password.size());
  KX_HANDLE nvr = 0;
  int rc = NVR_NET_Login(&nvr, &info);
  memset(info.password, 0, sizeof info.password);
  if (rc != 0) {
    Trace(__LINE__, "NVR_Config 0x%08x: login to %s:%u failed (%d)", unsigned(job.command),
          job.target.address.c_str(), unsigned(job.target.port), rc);
    return;
  }
  std::string request = job.data;  // the session may not write the caller's copy
  uint8_t reply[DC_NVR_IMAGE_SIZE] = {};
  int replyLength = 0;
  if (job.command == DC_NVR_GET_IMAGE) {
    rc = NVR_NET_GetNvrConfig(nvr, job.command, request.data(), int(request.size()), reply, sizeof reply,
                              &replyLength);
    if (rc == 0 && replyLength != DC_NVR_IMAGE_SIZE) rc = KX_NET_ERR_NVR_BAD_REPLY;
  } else {
    rc = NVR_NET_SetNvrConfig(nvr, job.command, request.data(), int(request.size()), reply, sizeof reply,
                              &replyLength);
    // The NVR acknowledges a write without a body: the answer is the
    // settings it took.
    if (rc == 0) memcpy(reply, job.data.data() + 4, DC_NVR_IMAGE_SIZE);
  }
  NVR_NET_Logout(nvr);
  if (rc != 0) {
    Trace(__LINE__, "NVR_Config 0x%08x: the NVR at %s:%u did not answer (%d)", unsigned(job.command),
          job.target.address.c_str(), unsigned(job.target.port), rc);
    return;
  }
  job.callback(job.command, reply, DC_NVR_IMAGE_SIZE, job.user);
}

}  // namespace device_config
