#pragma once
// Every configuration id through KX_NET_GetServerConfig and
// KX_NET_SetServerConfig against the loopback camera of one protocol
// version, written as text: the commands the camera receives and the bytes
// written into the caller's record, for several kinds of replies (plain
// numbers, extreme numbers, texts longer than their fields, empty) and of
// caller records (zero, unterminated texts, small and negative numbers, short
// texts). The recorded tests compare it with data/serverconfig_wire_*.txt;
// VYR_WIRE_RECORD=<file> writes the recording instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kx_net/kx_net.h"
#include "support/fake_qxp_camera.h"
#include "support/loopback_login.h"
#include "support/wire_text.h"

namespace serverconfigwire {

using wiretext::Bytes;
using wiretext::Escape;

constexpr size_t kBuffer = 140000;

// Keys the library reads, each given a value by the reply kinds below;
// the structured values come first so that they win over the plain ones.
inline const char* const kKeys[] = {
    "AGC",           "account",      "acen",         "achost",        "acport",
    "action_num",    "addr",         "ai0en",        "ai1en",         "ai2en",
    "ai3en",         "amrbps",       "ao0",          "ao0alarm",      "ao0en",
    "ao1",           "ao1alarm",     "ao1en",        "apchannel",     "apmacaddr",
    "apn",           "apstrategy",   "audio",        "audio_upnp",    "baud",
    "ben",           "bottom",       "bps",          "bpsen",         "bpsleft",
    "bpstop",        "bright",       "brightness",   "brmode",        "captureen",
    "codec",         "codetype",     "color",        "complete",      "contrast",
    "data",          "ddnsen",       "ddnspasswd",   "ddnsprovider",  "ddnssupport0",
    "ddnssupport1",  "ddnsurl",      "ddnsuser",     "devid",         "devname",
    "devtype",       "diskreserve",  "diskstrategy", "dns",           "emailen",
    "enable",        "eth0",         "ethdhcp",      "ethgw",         "ethip",
    "ethmac",        "ethmask",      "filestrategy", "filetime",      "fixbps",
    "fixfps",        "focus",        "fps",          "ftp",           "ftp_upnp",
    "ftpen",         "gain",         "gop",          "gpsen",         "gpsleft",
    "gpstop",        "group",        "guard_action", "guard_time",    "hardwardstatus",
    "holdtime",      "host",         "hostnum",      "hreverse",      "httpen",
    "hue",           "inenable",     "initfailure",  "interval",      "involume",
    "ipadaen",       "iris",         "kernelver",    "lampfrequency", "left",
    "maindomain",    "masken",       "maxbps",       "maxfps",        "mden",
    "merge",         "mode",         "multiple",     "name",          "nameen",
    "nameleft",      "nametop",      "nicsel",       "ntpen",         "ntphost",
    "ntpport",       "onlineaddr",   "onlinetype",   "osdcolormode",  "outvolume",
    "parity",        "passwd",       "password",     "path",          "platform",
    "pppoeen",       "pppoepasswd",  "pppoeuser",    "pppstatus",     "preferfps",
    "prerecorden",   "protocol",     "rcrdchn",      "rebooten",      "recorden",
    "recordstatus0", "recordtime",   "reverse",      "right",         "rtsp",
    "rtsp_upnp",     "rtspen",       "saturation",   "serverver",     "sharpness",
    "shuttermode",   "shutterspeed", "signal",       "smtppasswd",    "smtpserver",
    "smtpuser",      "sounden",      "standard",     "status",        "stop",
    "szname",        "thresh",       "time",         "timeen",        "timeleft",
    "timetop",       "timezone",     "toaddr",       "top",           "type",
    "update",        "update_upnp",  "updateen",     "user",          "validvenum",
    "validvinum",    "vencsize",     "vlen",         "voiceen",       "vreverse",
    "web",           "web_upnp",     "webver",       "wifiauthtype",  "wifidhcp",
    "wifien",        "wifiexist",    "wifigw",       "wifiip",        "wifimac",
    "wifimask",      "wifimode",     "wifisecen",    "wifisectype",   "wifissid",
    "wifiwepindex",  "wifiweppass",  "wifiweptype",
};

inline std::string Structured() {
  std::string s;
  const std::string week = "0:1,1:-2,2:16777215,3:-1,4:0,5:3,6:255,";
  s += "timestrategy=" + week + ";schedule=" + week + ";";
  for (int k = 0; k < 4; ++k) s += "timestrategy" + std::to_string(k) + "=" + week + ";";
  s += "mbdesc=" + std::string(18 * 22, '1') + ";";
  for (int i = 0; i < 3; ++i) {
    s += "diskname" + std::to_string(i) + "=sd" + std::to_string(i) + ";disktotal" + std::to_string(i) + "=" +
         std::to_string(1000 + i) + ";diskfree" + std::to_string(i) + "=" + std::to_string(500 + i) + ";";
  }
  for (int i = 0; i < 3; ++i) {
    s += "host-en-" + std::to_string(i) + "=1;host-desc-" + std::to_string(i) + "=zone" + std::to_string(i) +
         ";";
  }
  for (int i = 0; i < 3; ++i) {
    s += "user" + std::to_string(i) + "=u" + std::to_string(i) + ";passwd" + std::to_string(i) + "=p" +
         std::to_string(i) + ";group" + std::to_string(i) + "=" + std::to_string(i) + ";";
  }
  s += "ps1=door;ps2=gate;track1=1:5,2:6,;track2=3:7,;sequence=1:5,2:6,;";
  s += "chn0=format:1,enctype:2,;chn1=format:3,enctype:4,;";
  s += "protocols=PELCO_D,PELCO_P,;";
  s += "filelist=a.mp4:b.mp4:;resultlist=a.mp4#b.mp4#;over=0;";
  s += "string=c2VjcmV0;num=2;1:door;2:gate;";
  s += "qxpver=x;preset=1:door,2:gate,;";
  s += "maskid=2;masken=1;left=10;top=20;right=30;bottom=40;color=5;";
  s += "gnum=2;id=0;codec=1;vencsize=2;standard=1;user=a;password=b;group=1;#id=1;codec=3;vencsize=4;#";
  return s;
}

// Reply kinds: the structured values and plain numbers; extreme numbers
// (two halves of the keys); texts longer than their fields (four quarters);
// nothing. A camera's reply must fit the library's 4,096 bytes.
constexpr int kReplyKinds = 8;

inline std::string Body(int kind) {
  if (kind == 7) return "[Success]";
  const int keys = static_cast<int>(std::size(kKeys));
  int from = 0, to = keys;
  if (kind == 1 || kind == 2) from = (kind - 1) * keys / 2, to = kind * keys / 2;
  if (kind >= 3) from = (kind - 3) * keys / 4, to = (kind - 2) * keys / 4;
  std::string s = "[Success]" + (kind == 0 ? Structured() : std::string());
  for (int i = from; i < to; ++i) {
    std::string v;
    if (kind == 0) v = std::to_string((i * 37) % 1000 + 1);
    if (kind == 1 || kind == 2) v = i % 2 == 0 ? "-2147483648" : "2147483647";
    if (kind >= 3) v = std::string(40, static_cast<char>('a' + i % 26));
    s += std::string(kKeys[i]) + "=" + v + ";";
  }
  return s;
}

// A caller's record of kind `kind`, also the request of the gets that read one.
inline void FillRecord(std::vector<uint8_t>& b, int kind) { wiretext::Fill(b.data(), b.size(), kind); }

inline std::vector<unsigned> GetIds() {
  std::vector<unsigned> ids;
  for (unsigned id = 0x20000001; id <= 0x20000050; ++id) ids.push_back(id);
  for (unsigned id = 0x30000100; id <= 0x30000108; ++id) ids.push_back(id);
  ids.push_back(0x4001000);
  return ids;
}

inline std::vector<unsigned> SetIds() {
  std::vector<unsigned> ids;
  for (unsigned id = 0; id <= 6; ++id) ids.push_back(id);
  for (unsigned id = 0x30000001; id <= 0x30000050; ++id) ids.push_back(id);
  for (unsigned id = 0x30000100; id <= 0x30000108; ++id) ids.push_back(id);
  return ids;
}

class Session {
 public:
  explicit Session(const char* version) {
    FakeQxpCamera::Profile p;
    p.version = version;
    if (std::string(version) != "3.0") p.showweb = "new_pelco=0;ptz_ctrl=1;graintype=2;";
    cam_ = std::make_unique<FakeQxpCamera>(p);
    ok_ = KX_NET_Init() == 0;
    KX_LOGIN_INFO info = kxtest::LoopbackLogin(cam_->port(), &kxtest::IgnoreStatus);
    ok_ = ok_ && KX_NET_Login(&device_, &info) == 0;
  }
  ~Session() {
    KX_NET_Logout(device_);
    KX_NET_DeInit();
  }
  bool ok() const { return ok_; }

  // Runs fn with every command it sends answered with `body`: the commands
  // of an earlier run come answered, a new one gets its answer and fn runs
  // again. The commands of the last run.
  std::vector<std::string> Answered(std::set<std::string>& known, const std::string& body,
                                    const std::function<void()>& fn) {
    for (const std::string& c : known) cam_->SetCmdReply(c, body);
    std::vector<std::string> sent;
    for (int pass = 0; pass < 4; ++pass) {
      const size_t before = cam_->Commands().size();
      fn();
      const std::vector<std::string> all = cam_->Commands();
      sent.assign(all.begin() + static_cast<long>(before), all.end());
      bool fresh = false;
      for (const std::string& c : sent) {
        if (known.insert(c).second) {
          cam_->SetCmdReply(c, body);
          fresh = true;
        }
      }
      if (!fresh) break;
    }
    return sent;
  }

  std::string Record() {
    std::ostringstream out;
    for (unsigned id : GetIds()) {
      std::set<std::string> known;
      for (int kind = 0; kind < kReplyKinds; ++kind) {
        std::vector<uint8_t> buf(kBuffer);
        int rc = 0, len = 0;
        const std::vector<std::string> sent = Answered(known, Body(kind), [&] {
          FillRecord(buf, kind == 1 ? 2 : 3);
          len = -7;
          rc = KX_NET_GetServerConfig(device_, "", static_cast<int>(id), buf.data(), &len);
        });
        out << "get 0x" << std::hex << id << std::dec << " reply " << kind << ": rc " << rc << " len " << len;
        for (const std::string& c : sent) out << "\n  > " << Escape(c);
        if (rc == 0 && len > 0) out << "\n  " << Bytes(buf.data(), static_cast<size_t>(len));
        out << "\n";
        if (rc == -100) break;  // unknown: the other replies say nothing new
      }
    }
    for (unsigned id : SetIds()) {
      for (int kind = 0; kind < 4; ++kind) {
        std::vector<uint8_t> buf(kBuffer);
        FillRecord(buf, kind);
        int rc = 0;
        const size_t before = cam_->Commands().size();
        rc = KX_NET_SetServerConfig(device_, "", static_cast<int>(id), buf.data(), 0);
        const std::vector<std::string> all = cam_->Commands();
        out << "set 0x" << std::hex << id << std::dec << " record " << kind << ": rc " << rc;
        for (size_t i = before; i < all.size(); ++i) out << "\n  > " << Escape(all[i]);
        out << "\n";
        if (rc == -100) break;
      }
    }
    return out.str();
  }

 private:
  std::unique_ptr<FakeQxpCamera> cam_;
  KX_HANDLE device_ = 0;
  bool ok_ = false;
};

// Records one version's session and compares it with `file` under
// tests/kx_net/data/, line by line so that a difference names its id.
inline void CheckRecording(const char* version, const char* file) {
  for (int kind = 0; kind < kReplyKinds; ++kind) ASSERT_LT(Body(kind).size(), 3900u) << kind;
  setenv("TZ", "UTC", 1);
  tzset();
  Session s(version);
  ASSERT_TRUE(s.ok()) << version;
  const std::string now = "=== protocol " + std::string(version) + "\n" + s.Record();
  wiretext::CompareWithRecording(now, file, "after:", [](const std::string& line) {
    return line.rfind("get ", 0) == 0 || line.rfind("set ", 0) == 0 ? line : std::string();
  });
}

}  // namespace serverconfigwire
