#pragma once
// The records, callback types, enumerations and window messages that the
// classes of VyrBase share with their host.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "kx_net/kx_config.h"
#include "kx_net/kx_stream.h"
#include "kx_player.h"
#include "platform/winmsg.h"

#if defined(VYRBASE_BUILD)
#define VYRBASE_API __attribute__((visibility("default")))
#else
#define VYRBASE_API
#endif

typedef KX_CFG_IMAGE KX_COLOR_INFO_S;  // image parameters, read and written whole

// Status of a live connection, as the device library reports it; the live
// player raises 1, 4 and 5 itself.
enum tagLIVE_NET_STAT : int {
  LIVE_NET_CONNECT_FAILED = 1,  // login or connection failed
  LIVE_NET_USER_REJECTED = 2,
  LIVE_NET_STREAM_INFO = 3,
  LIVE_NET_NO_DATA = 4,         // the stream delivers nothing, or the player refused data
  LIVE_NET_STOPPED = 5,         // the stream was stopped
};

// Playback speed steps: 0 normal, 1-5 two to 32 times faster, 6-10 two to 32
// times slower.
enum KX_PLAY_SPEED_E : int {
  KX_PLAY_SPEED_NORMAL = 0,
  KX_PLAY_SPEED_FAST_2X = 1,
  KX_PLAY_SPEED_FAST_4X = 2,
  KX_PLAY_SPEED_FAST_8X = 3,
  KX_PLAY_SPEED_FAST_16X = 4,
  KX_PLAY_SPEED_FAST_32X = 5,
  KX_PLAY_SPEED_SLOW_2X = 6,
  KX_PLAY_SPEED_SLOW_4X = 7,
  KX_PLAY_SPEED_SLOW_8X = 8,
  KX_PLAY_SPEED_SLOW_16X = 9,
  KX_PLAY_SPEED_SLOW_32X = 10,
};

// Record types: their texts and folders come from FormatRecType / FormatNewFile.
enum Record_Type : int {
  RECORD_MANUAL = 0,
  RECORD_SCHED = 1,
  RECORD_ALARM = 2,
  RECORD_SNAP = 3,
  RECORD_ALARM_IN_MANUAL = 4,  // an alarm record that interrupted a manual record
};

// Host callbacks. Each runs on the thread named where it is set.
typedef int (*NetstatCallback)(unsigned int handle, tagLIVE_NET_STAT status, void* user);
typedef void (*DrawCallback)(long player, long window, long user);
typedef void (*YuvCallback)(char* y, char* u, char* v, void* user);
// (device address, channel, start date "%Y%m%d", start time "%H%M%S", type
// text, record path, user)
typedef void (*RecordStopCallback)(std::string address, std::string channel, std::string date, std::string time,
                                   std::string type, std::string path, void* user);
typedef void (*WriteMp4ErrorCallback)(void* user);

// The device and channel of a surveillance point, filled by the host.
struct surveillpoint_info_t {
  char name[96];       // device name, used in record folder names
  char address[32];    // device or NVR address
  int32_t port;        // device port of the live login
  int32_t connectMode; // 1 media over UDP, 0 the device library's default; others are sent as 0
  char user[32];
  char password[32];
  char reserved1[12];
  int32_t unnamed;     // -1 from the constructor; carried, not read
  char reserved2[4];
  int32_t keepChannelText;  // 0: a channel text is turned into an index after the first start
  uint16_t nvrPort;    // NVR control port
  char reserved3[2];
  int32_t nvrChannel;  // NVR channel
  char reserved4[96];

  surveillpoint_info_t() {
    std::memset(this, 0, sizeof *this);
    unnamed = -1;
  }
};
static_assert(sizeof(surveillpoint_info_t) == 328 && offsetof(surveillpoint_info_t, port) == 128 &&
                  offsetof(surveillpoint_info_t, user) == 136 && offsetof(surveillpoint_info_t, unnamed) == 212 &&
                  offsetof(surveillpoint_info_t, keepChannelText) == 220 &&
                  offsetof(surveillpoint_info_t, nvrPort) == 224 && offsetof(surveillpoint_info_t, nvrChannel) == 228,
              "surveillpoint_info_t keeps its layout");

// A rectangle drawn in a video window (window pixels).
struct VIDEO_WND_REGION_T {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t wndWidth;   // the window's client width
  int32_t wndHeight;  // and height
  int32_t mode;       // positioning mode, passed through to the camera
};

// A double-clicked point in a video window.
struct VIDEO_WND_LBUTTON_DBL_CLK_POINT_T {
  int32_t x;
  int32_t y;
  int32_t wndWidth;
  int32_t wndHeight;
};

// Window messages posted to the host's windows.
inline constexpr uint32_t VYRBASE_MSG_ALARM = 3070;        // wParam: player id; payload: AlarmTextPayload
inline constexpr uint32_t VYRBASE_MSG_POINT_STATUS = 3072; // wParam: 1, 2, 3 or 4 (below)
inline constexpr uint32_t VYRBASE_MSG_NET_STATUS = 3073;   // wParam: handle; lParam: status
inline constexpr uint32_t VYRBASE_MSG_NVR_STALLED = 3084;  // the NVR stream delivered nothing

inline constexpr uint64_t VYRBASE_POINT_FAILED = 1;     // status 1, or the reconnect limit was passed
inline constexpr uint64_t VYRBASE_POINT_REJECTED = 2;   // status 2
inline constexpr uint64_t VYRBASE_POINT_PLAYING = 3;    // a start attempt succeeded
inline constexpr uint64_t VYRBASE_POINT_CREATED = 4;    // the live player was created

// The text of an alarm packet, posted with VYRBASE_MSG_ALARM; the receiving
// window's layer frees it after the handler (a handler may take it).
class VYRBASE_API AlarmTextPayload : public platform::MessagePayload {
 public:
  explicit AlarmTextPayload(std::string text) : text_(std::move(text)) {}
  ~AlarmTextPayload() override;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};
