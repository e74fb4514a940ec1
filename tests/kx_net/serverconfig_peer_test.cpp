// Configuration by id through KX_NET_GetServerConfig / KX_NET_SetServerConfig
// against the loopback camera: per id the command the camera receives, the
// bytes written into the caller's record and *length, on protocol 2.0 and
// 3.0 cameras; results of null arguments, unknown ids and failed replies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "kx_net/kx_net.h"
#include "qxprecords.h"
#include "support/loopback_login.h"
#include "support/fake_qxp_camera.h"

namespace {

// The login takes a status callback. These tests judge by return codes, caller buffers and the
// commands the camera received, so the callback ignores what it is told.
void OnStatus(KX_HANDLE, int, void*) {}

// The value is not zero, so a byte the library cleared can be told from one it left alone.
constexpr uint8_t kFill = 0xAB;  // bytes the library must not write

// Views the raw bytes as a caller's record without checking the length, so the vector must be long
// enough for the fields that are read.
template <class T>
const T& As(const std::vector<uint8_t>& b) {
  return *reinterpret_cast<const T*>(b.data());
}
// The overload for a vector that may be changed. Fill writes a set record through it.
template <class T>
T& As(std::vector<uint8_t>& b) {
  return *reinterpret_cast<T*>(b.data());
}

// Each test gets its own fake camera and its own login, once per protocol version in the
// instantiation at the end. Tests script the camera with SetCmdReply, call the library through
// device_, and look at the buffer, the length and the commands that arrived. No camera state or
// channel choice carries over from one test to the next.
class ServerConfig : public ::testing::TestWithParam<const char*> {
 protected:
  // The camera comes first because the login needs its port, and KX_NET_Init comes before the
  // login. A failed ASSERT here skips the test body, but googletest still runs TearDown, with
  // device_ at its initial 0 if the login was never reached.
  void SetUp() override {
    FakeQxpCamera::Profile p;
    p.version = GetParam();
    // The 2.0 camera speaks the old PTZ dialect: its preset texts are "ptz -cmd".
    if (!V3()) p.showweb = "new_pelco=0;ptz_ctrl=1;graintype=2;";
    cam_ = std::make_unique<FakeQxpCamera>(p);
    ASSERT_EQ(KX_NET_Init(), 0);
    KX_LOGIN_INFO info = kxtest::LoopbackLogin(cam_->port(), &OnStatus);
    ASSERT_EQ(KX_NET_Login(&device_, &info), 0);
  }
  // cam_ is a member and is destroyed only after TearDown, so the camera is still there while the
  // library logs out.
  void TearDown() override {
    KX_NET_Logout(device_);
    KX_NET_DeInit();
  }
  bool V3() const { return std::string(GetParam()) == "3.0"; }
  // The 3.0 command texts come with the 3.0 command set; until a 3.0 camera
  // gets one, its rows have nothing to check.
  bool V3Unserved() {
    // A probe with a real get of the audio settings: the 3.0 camera counts as unserved when the
    // call gives -1 and no new command has arrived. A -1 after a command was sent is an ordinary
    // failure and doesn't skip the test. On a served camera the probe leaves one command in the
    // log, which is why tests count from a later point.
    if (!V3()) return false;
    // 24 bytes is the whole audio record, so a probe that succeeds has room for its reply.
    std::vector<uint8_t> b(24);
    int len = 0;
    const size_t before = cam_->Commands().size();
    // The order around && matters: the get has to run before the command count is read again.
    return KX_NET_GetServerConfig(device_, "", 0x20000002, b.data(), &len) == -1 &&
           cam_->Commands().size() == before;
  }
  // Commands sent by fn.
  std::vector<std::string> Sent(const std::function<void()>& fn) {
    // The log is not emptied; the count before fn marks where its commands begin. With 3 commands
    // logged before and 5 after, the result is the last two. An ASSERT inside fn leaves only fn,
    // and the test goes on with what was sent up to then.
    const size_t before = cam_->Commands().size();
    fn();
    // One copy supplies both iterators below, since a range must begin and end in the same
    // container.
    std::vector<std::string> all = cam_->Commands();
    return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
  }

  std::unique_ptr<FakeQxpCamera> cam_;
  KX_HANDLE device_ = 0;
};

// One get id with what it must send and return. The byte count serves twice: as the expected
// *length and as the place where the untouched bytes begin.
struct GetRow {
  unsigned id;
  // An empty cmd3 makes the 3.0 run pass over the row. More than one entry means that a single
  // call sends several commands, and their order is compared too.
  std::vector<std::string> cmd2, cmd3;  // the commands sent, in order
  // Given without the "[Success]" mark, which the test puts in front.
  std::string reply;                    // the body of each 2.0 reply
  int bytes;
  // May be null, for a row that checks the command and the length but no fields.
  std::function<void(const std::vector<uint8_t>&)> check;  // 2.0 reply into the layout
};

// Reads the first four bytes by memcpy, so it needs no record type and works for layouts with and
// without a size there.
uint32_t SizeAt0(const std::vector<uint8_t>& b) {
  uint32_t v;
  memcpy(&v, b.data(), 4);
  return v;
}

// The table is built on the first call and shared by later ones. Replies mostly give neighbouring
// fields different values, so that a swapped pair shows up.
const std::vector<GetRow>& GetRows() {
  static const std::vector<GetRow> rows = {
      {0x20000002, {"audiocfg -act list"}, {"audiocfg -act list"},
       "inenable=1;involume=7;outvolume=8;codetype=2;amrbps=3;", 24,
       [](const auto& b) {
         // The size and five values of four bytes each make the 24 bytes of this record.
         const auto& l = As<KX_CFG_AUDIO>(b);
         EXPECT_EQ(l.size, 24u);
         EXPECT_EQ((std::vector<int>{l.inenable, l.involume, l.outvolume, l.codetype, l.amrbps}),
                   (std::vector<int>{1, 7, 8, 2, 3}));
       }},
      {0x20000003, {"casound  -act list"}, {"casound  -act list"},
       "interval=9;ai0en=1;ai1en=2;ai2en=3;ai3en=4;mden=5;vlen=6;", 32,
       [](const auto& b) {
         // The size and the seven trigger fields take 8 * 4 = 32 bytes. Other alarm records hold
         // the same trigger with their own fields after it.
         const auto& t = As<KX_CFG_ALARM_SOUND>(b).trigger;
         // interval moves behind vlen
         EXPECT_EQ((std::vector<int>{t.ai0en, t.ai1en, t.ai2en, t.ai3en, t.mden, t.vlen, t.interval}),
                   (std::vector<int>{1, 2, 3, 4, 5, 6, 9}));
       }},
      {0x20000004, {"caftp  -act list"}, {"ftpclicfg  -act list"},
       "interval=9;ai0en=1;vlen=6;host=ftp.lan;user=cam;passwd=pw;path=/up;type=2;", 164,
       [](const auto& b) {
         const auto& l = As<KX_CFG_ALARM_FTP>(b);
         EXPECT_EQ(l.trigger.interval, 9);
         EXPECT_STREQ(l.host, "ftp.lan");
         EXPECT_STREQ(l.user, "cam");
         EXPECT_STREQ(l.passwd, "pw");
         EXPECT_STREQ(l.path, "/up");
         EXPECT_EQ(l.type, 2);
       }},
      {0x20000005, {"caemailcfg  -act list"}, {"emailcfg  -act list"},
       "ai3en=1;smtpserver=smtp.lan;smtpuser=u;smtppasswd=p;toaddr=a@b;", 160,
       [](const auto& b) {
         const auto& l = As<KX_CFG_ALARM_EMAIL>(b);
         EXPECT_EQ(l.trigger.ai3en, 1);
         EXPECT_STREQ(l.smtpserver, "smtp.lan");
         EXPECT_STREQ(l.toaddr, "a@b");
       }},
      {0x20000006, {"cacentercfg -act list"}, {"accfg -act list"}, "mden=1;achost=10.0.0.9;acport=7000;", 68,
       [](const auto& b) {
         const auto& l = As<KX_CFG_ALARM_CENTER>(b);
         EXPECT_EQ(l.trigger.mden, 1);
         EXPECT_STREQ(l.achost, "10.0.0.9");
         EXPECT_EQ(l.acport, 7000);
       }},
      {0x20000007, {"carecordcfg  -act list"}, {"devrecordcfg  -act list"}, "interval=3;recordtime=30;", 36,
       [](const auto& b) {
         // The 32 bytes of size and trigger plus recordtime give 36.
         EXPECT_EQ(As<KX_CFG_ALARM_RECORD>(b).trigger.interval, 3);
         EXPECT_EQ(As<KX_CFG_ALARM_RECORD>(b).recordtime, 30);
       }},
      {0x20000008, {"ca2mdcfg  -act list"}, {"ca2mdcfg  -act list"},
       "interval=7;acen=1;emailen=2;ao0en=3;ao1en=4;recorden=5;sounden=6;ftpen=8;captureen=9;", 40,
       [](const auto& b) {
         // The numbers in the reply follow the layout, not the order of the reply: interval is 7
         // because it lies between sounden and ftpen. Size and nine fields make 40 bytes.
         const auto& l = As<KX_CFG_ALARM_ACTION>(b);
         EXPECT_EQ(l.size, 40u);
         EXPECT_EQ((std::vector<int>{l.acen, l.emailen, l.ao0en, l.ao1en, l.recorden, l.sounden, l.interval,
                                     l.ftpen, l.captureen}),
                   (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
       }},
      {0x20000009, {"ca2vlcfg  -act list"}, {"ca2vlcfg  -act list"},
       "interval=7;acen=1;sounden=6;ftpen=8;captureen=9;", 32,
       [](const auto& b) {
         // The reply also holds ftpen and captureen, but this id ends after 4 + 7 * 4 = 32 bytes,
         // so byte 32 must still be the fill. The 16 spare bytes of the buffer keep the view as a
         // 40-byte record within bounds.
         ASSERT_EQ(b[32], kFill);  // the first seven fields only
         EXPECT_EQ(SizeAt0(b), 32u);
         EXPECT_EQ(As<KX_CFG_ALARM_ACTION>(b).sounden, 6);
         EXPECT_EQ(As<KX_CFG_ALARM_ACTION>(b).interval, 7);
       }},
      {0x20000011, {"alarmoutcfg -act list"}, {"alarmoutcfg -act list"},
       "ao0=1;ao1=2;ao0alarm=3;ao1alarm=4;holdtime=5;", 24,
       [](const auto& b) { EXPECT_EQ(As<KX_CFG_ALARM_OUT>(b).holdtime, 5); }},
      {0x20000012, {"vicfg -act list"}, {"vicfg -act list"},
       "bright=50;contrast=51;hue=52;saturation=53;lampfrequency=1;reverse=2;gain=3;", 32,
       [](const auto& b) {
         const auto& l = As<KX_CFG_IMAGE>(b);
         EXPECT_EQ((std::vector<int>{l.bright, l.contrast, l.hue, l.saturation, l.lampfrequency, l.reverse,
                                     l.gain}),
                   (std::vector<int>{50, 51, 52, 53, 1, 2, 3}));
       }},
      {0x20000014, {"ptzcfg -act list"}, {"ptzcfg -act list"},
       "type=1;baud=9600;data=8;stop=1;parity=e;addr=3;hreverse=1;vreverse=0;protocol=PELCO_P;ps0=PELCO_D;ps1="
       "PELCO_P;",
       1096,
       [](const auto& b) {
         const auto& l = As<KX_CFG_PTZ_PORT>(b);
         EXPECT_EQ(l.baud, 9600);
         // The camera's letter e reaches the caller as the number 2.
         EXPECT_EQ(l.parity, 2);
         EXPECT_STREQ(l.protocol, "PELCO_P");
         // The count comes from the numbered keys ps0 and ps1. It is asserted first, because the
         // next line depends on the second entry being there.
         ASSERT_EQ(l.protocolCount, 2u);
         EXPECT_STREQ(l.protocols[1], "PELCO_P");
       }},
      {0x20000015, {"devrecordcfg  -act list"}, {"devrecordcfg  -act list"},
       "recordtime=5;diskreserve=6;prerecorden=1;schedule=0:-2147483647,;diskname0=sd;disktotal0=100;diskfree0=40;",
       1060,
       [](const auto& b) {
         const auto& l = As<KX_CFG_DEV_RECORD>(b);
         EXPECT_EQ(l.recordtime, 5);
         EXPECT_EQ(l.prerecorden, 1);
         // As 32 bits, -2147483647 is 0x80000001, so just bit 31 and bit 0 are set. The reply
         // gives this value for day 0, and the checks expect that day enabled and its hour 0 on.
         EXPECT_EQ(l.schedule.dayEnabled[0], 1);
         EXPECT_EQ(l.schedule.hourOn[0][0], 1);
         // diskname0, disktotal0 and diskfree0 share the index 0 and become one disk entry.
         ASSERT_EQ(l.diskCount, 1u);
         EXPECT_STREQ(l.disks[0].name, "sd");
         EXPECT_EQ(l.disks[0].free, 40);
       }},
      {0x20000017, {"mdmbcfg  -act list"}, {"mdmbcfg  -act list"}, "enable=1;thresh=4;", 1108,
       [](const auto& b) { EXPECT_EQ(As<KX_CFG_MOTION>(b).thresh, 4); }},
      {0x20000018, {"net3gcfg  -act list"}, {"net3gcfg  -act list"}, "apn=cmnet;signal=4;onlinetype=2;", 924,
       [](const auto& b) {
         EXPECT_STREQ(As<KX_CFG_NET3G>(b).apn, "cmnet");
         EXPECT_EQ(As<KX_CFG_NET3G>(b).signal, 4);
         EXPECT_EQ(As<KX_CFG_NET3G>(b).onlinetype, 2);
       }},
      {0x20000019, {"wificfg  -act list"}, {"wificfg  -act list"}, "wifissid=home;wifien=1;wifiweptype=3;", 336,
       [](const auto& b) {
         EXPECT_STREQ(As<KX_CFG_WIFI>(b).wifissid, "home");
         EXPECT_EQ(As<KX_CFG_WIFI>(b).wifien, 1);
         EXPECT_EQ(As<KX_CFG_WIFI>(b).wifiweptype, 3);
       }},
      {0x20000020, {"ethcfg  -act list"}, {"ethcfg  -act list"},
       "eth0=eth0;ethip=10.1.1.2;ethmask=255.0.0.0;ethgw=10.1.1.1;ethdhcp=1;dns=8.8.8.8;ethmac=00:11;ipadaen=1;",
       204,
       [](const auto& b) {
         const auto& l = As<KX_CFG_ETHERNET>(b);
         EXPECT_STREQ(l.ethip, "10.1.1.2");
         EXPECT_STREQ(l.dns, "8.8.8.8");
         EXPECT_STREQ(l.ethmac, "00:11");
         EXPECT_EQ(l.ethdhcp, 1);
         EXPECT_EQ(l.ipadaen, 1);
       }},
      {0x20000021, {"osdcfg   -act list"}, {"osdcfg   -act list"}, "name=gate;timeen=1;osdcolormode=2;", 88,
       [](const auto& b) {
         EXPECT_STREQ(As<KX_CFG_OSD>(b).name, "gate");
         EXPECT_EQ(As<KX_CFG_OSD>(b).osdcolormode, 2);
       }},
      {0x20000022, {"alarmhost   -act list"}, {"alarmhost   -act list"}, "hostnum=2;", 1068,
       [](const auto& b) {
         // The buffer held fill bytes before the call, so a 0 here means the library cleared the
         // place and did not merely skip it.
         EXPECT_EQ(SizeAt0(b), 0u);  // this layout has no size
         EXPECT_EQ(As<KX_CFG_ALARM_HOST>(b).hostnum, 2);
       }},
      {0x20000016,
       {"vicfg  -act list -maskid 0", "vicfg  -act list -maskid 1", "vicfg  -act list -maskid 2",
        "vicfg  -act list -maskid 3", "vicfg  -act list -maskid 4", "vicfg  -act list -maskid 5",
        "vicfg  -act list -maskid 6", "vicfg  -act list -maskid 7"},
       {"videomaskcfg  -act list"}, "masken=1;left=10;top=20;right=30;bottom=40;color=5;", 200,
       [](const auto& b) {
         // Protocol 2.0 asks once per mask. The eight replies are alike, so values in masks[7]
         // show that the last one reached the last slot. Eight leading bytes and 8 masks of 24
         // bytes make 200.
         const auto& l = As<KX_CFG_VIDEO_MASKS>(b);
         EXPECT_EQ(l.size, 0u);  // the first eight bytes stay cleared
         EXPECT_EQ(l.maskid, 0);
         EXPECT_EQ(l.masks[7].right, 30);
         EXPECT_EQ(l.masks[7].color, 5);
       }},
      {0x20000023, {"guarder   -act list"}, {"pelcod20cfg -act list -cmd 6"}, "enable=1;time=30;preset=4;", 16,
       [](const auto& b) {
         const auto& l = As<KX_CFG_GUARD>(b);
         EXPECT_EQ((std::vector<int>{l.enable, l.time, l.preset}), (std::vector<int>{1, 30, 4}));
       }},
      {0x20000025,
       {"ptz -cmd 47 "},
       {"pelcod20cfg -act list -cmd 9 -id 0", "pelcod20cfg -act list -cmd 9 -id 1",
        "pelcod20cfg -act list -cmd 9 -id 2", "pelcod20cfg -act list -cmd 9 -id 3"},
       "track1=1:5,2:6,;", 133896,
       [](const auto& b) {
         // In "track1=1:5,2:6,;" the digit after track becomes tid, and each pair before a comma
         // is a preset and its time: (1, 5), then (2, 6). The empty piece after the last comma
         // adds no point, so pointcount is 2.
         const auto& l = As<KX_CFG_TOUR_LIST>(b);
         EXPECT_EQ(l.size, 133896u);
         ASSERT_EQ(l.count, 1u);
         EXPECT_EQ(l.tours[0].tid, 1);
         ASSERT_EQ(l.tours[0].pointcount, 2);
         EXPECT_EQ(l.tours[0].points[1].preset, 2);
         EXPECT_EQ(l.tours[0].points[1].ttime, 6);
       }},
      {0x20000026, {"enccfg -act list"}, {"devvecfg -act list"}, "bps=2048;gop=50;", 32,
       [](const auto& b) {
         EXPECT_EQ(As<QxpEnccfgRecord>(b).bps, 2048);
         EXPECT_EQ(As<QxpEnccfgRecord>(b).gop, 50);
       }},
      {0x20000027, {"devvecfg -act list"}, {"devvecfg -act list"}, "validvinum=1;validvenum=2;", 152,
       [](const auto& b) { EXPECT_EQ(As<QxpDevvecfgRecord>(b).validvenum, 2); }},
      {0x20000028, {"userpasswd  -act list"}, {"userpasswd  -act list"},
       "user0=admin;passwd0=pw0;group0=1;user1=guest;passwd1=pw1;group1=2;", 552,
       [](const auto& b) {
         // The digit at the end of user, passwd and group ties the three keys to one entry, so two
         // names give a count of 2.
         const auto& l = As<KX_CFG_USER_LIST>(b);
         EXPECT_EQ(l.size, 552u);
         ASSERT_EQ(l.count, 2u);
         EXPECT_STREQ(l.users[1].user, "guest");
         EXPECT_EQ(l.users[1].group, 2);
       }},
      {0x20000032, {"vlcfg  -act list"}, {"vlcfg  -act list"}, "enable=1;thresh=3;", 712,
       [](const auto& b) { EXPECT_EQ(As<KX_CFG_VIDEO_ALARM>(b).thresh, 3); }},
      {0x20000033, {"alarmincfg  -act list"}, {"alarmincfg  -act list"}, "ai0en=1;ai3en=1;", 2820,
       [](const auto& b) { EXPECT_EQ(As<KX_CFG_ALARM_INPUTS>(b).ai3en, 1); }},
      {0x20000034, {"portcfg   -act list"}, {"portcfg   -act list"}, "rtsp=554;web=80;", 48,
       [](const auto& b) { EXPECT_EQ(As<QxpPortcfgRecord>(b).rtsp, 554); }},
      {0x20000035, {"upnpcfg   -act list"}, {"upnpcfg   -act list"}, "httpen=1;", 24,
       [](const auto& b) { EXPECT_EQ(As<QxpUpnpcfgRecord>(b).httpen, 1); }},
      {0x20000036, {"pppoecfg   -act list"}, {"pppoecfg   -act list"}, "pppoeen=1;pppoeuser=dsl;", 76,
       [](const auto& b) { EXPECT_STREQ(As<QxpPppoecfgRecord>(b).pppoeuser, "dsl"); }},
      {0x20000037, {"ddnscfg   -act list"}, {}, "ddnsen=1;ddnsurl=cam.example;", 276,
       [](const auto& b) { EXPECT_EQ(As<QxpDdnscfgRecord>(b).ddnsen, 1); }},
      {0x20000038, {"timecfg   -act list", "timecfg   -act list"}, {"timecfg   -act list", "ntpcfg   -act list"},
       "time=1700000000;timezone=8;ntpen=1;ntphost=pool;", 56,
       [](const auto& b) {
         // One record is gathered from two commands. The 2.0 camera is asked the same text twice,
         // while 3.0 takes the clock and the NTP settings from different commands.
         EXPECT_EQ(As<QxpTimecfgRecord>(b).time, 1700000000);
         EXPECT_STREQ(As<QxpTimecfgRecord>(b).ntphost, "pool");
       }},
      {0x20000042, {"devvecfg   -act list"}, {"devvecfg   -act list"}, "", 28, nullptr},
      {0x20000044, {"vmaskalarmcfg  -act list"}, {"vmaskalarmcfg  -act list"}, "enable=1;thresh=9;", 712,
       [](const auto& b) { EXPECT_EQ(As<KX_CFG_VIDEO_ALARM>(b).thresh, 9); }},
      {0x20000045, {"sambarecordcfg   -act list"}, {"sambarecordcfg   -act list"}, "enable=1;path=//nas/rec;", 328,
       [](const auto& b) { EXPECT_STREQ(As<QxpSambarecordcfgRecord>(b).path, "//nas/rec"); }},
      {0x30000100, {"image_ctrl -act list"}, {"image_ctrl -act list"}, "brightness=40;", 48,
       [](const auto& b) { EXPECT_EQ(As<QxpImageCtrlRecord>(b).brightness, 40); }},
      {0x30000101, {"inquire_status -act list"}, {"inquire_status -act list"}, "brightness=41;", 48,
       [](const auto& b) { EXPECT_EQ(As<QxpImageCtrlRecord>(b).brightness, 41); }},
      {0x30000107, {"camerainfo -act list "}, {"camerainfo -act list "}, "multiple=12.5;", 16,
       [](const auto& b) {
         EXPECT_EQ(SizeAt0(b), 16u);
         // The word after the size must be written as 0; left alone it would still hold the fill
         // bytes.
         EXPECT_EQ(As<KX_CFG_CAMERA_INFO>(b).zero, 0u);
         EXPECT_DOUBLE_EQ(As<KX_CFG_CAMERA_INFO>(b).multiple, 12.5);
       }},
  };
  return rows;
}

// Walks the table on one login, so each row also runs with whatever the rows before it left in the
// session. On 2.0 the replies are scripted and the fields checked; on 3.0 the check stops at the
// commands, the result, the length and the byte after the record.
TEST_P(ServerConfig, EveryGetIdSendsItsCommandAndFillsItsLayout) {
  if (V3Unserved()) GTEST_SKIP() << "this camera's protocol has no command set yet";
  for (const GetRow& row : GetRows()) {
    SCOPED_TRACE(testing::Message() << std::hex << "id 0x" << row.id);
    const std::vector<std::string>& cmds = V3() ? row.cmd3 : row.cmd2;
    if (cmds.empty()) continue;  // a reading of several providers, tested with the operation
    if (!V3()) {
      // Each command of the row gets the same body, including the rows that send several.
      for (const std::string& c : cmds) cam_->SetCmdReply(c, "[Success]" + row.reply);
    }
    // Sixteen spare bytes follow the record, so a write past its end lands in the buffer and can
    // be seen.
    std::vector<uint8_t> buf(static_cast<size_t>(row.bytes) + 16, kFill);
    // Neither -7 nor the -99 below is an expected outcome, so a value the call never set can't
    // pass for a result.
    int len = -7;
    int rc = -99;
    EXPECT_EQ(Sent([&] { rc = KX_NET_GetServerConfig(device_, "", row.id, buf.data(), &len); }), cmds);
    // Fatal on purpose of the checks that follow, which need a filled record. It ends the whole
    // test, so rows after a failing one are not run.
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(len, row.bytes);
    EXPECT_EQ(buf[static_cast<size_t>(row.bytes)], kFill);  // nothing past the record
    if (!V3() && row.check) row.check(buf);
  }
}

// The record is both question and answer: its id goes into the command, and the text comes back in
// the same structure.
TEST_P(ServerConfig, EncryptedStringIsAskedForByTheCallersId) {
  if (V3Unserved()) GTEST_SKIP() << "this camera's protocol has no command set yet";
  cam_->SetCmdReply("encryptstr -act list -id 5", "[Success]id=5;string=YWJj;");
  QxpEncryptstrRecord r;
  // The id has to be set after this fill, which would overwrite it. The nonzero bytes also mean
  // that the text needs a terminator written by the library.
  memset(&r, 0x7f, sizeof r);
  r.id = 5;
  int len = 0;
  EXPECT_EQ(Sent([&] { ASSERT_EQ(KX_NET_GetServerConfig(device_, "", 0x20000041, &r, &len), 0); }),
            std::vector<std::string>{"encryptstr -act list -id 5"});
  EXPECT_EQ(len, 40);
  // The camera sent "YWJj" and the caller gets "abc", so the text is decoded on its way into the
  // record.
  EXPECT_STREQ(r.string, "abc");
}

TEST_P(ServerConfig, ChannelListKeepsOffsetZeroAndLowerCasesTheLoginChannels) {
  if (V3Unserved()) GTEST_SKIP() << "this camera's protocol has no command set yet";
  // The scripted version matches the one the camera was created with, so the reply does not
  // contradict the login.
  cam_->SetCmdReply("version -act list",
                    "[Success]qxpver=" + std::string(GetParam()) +
                        ";kernelver=k1;serverver=s1;webver=w1;devname=Gate;devid=ID9;devtype=IPC;");
  std::vector<uint8_t> buf(364, kFill);
  int len = 0;
  ASSERT_EQ(KX_NET_GetServerConfig(device_, "", 0x20000001, buf.data(), &len), 0);
  EXPECT_EQ(len, 364);
  const auto& l = As<KX_CHANNEL_LIST>(buf);
  // Offset zero holds no size in this layout, yet it must be written: the fill has to become 0.
  EXPECT_EQ(l.reserved0, 0u);
  EXPECT_STREQ(l.devid, "ID9");
  EXPECT_STREQ(l.devname, "Gate");
  EXPECT_STREQ(l.webver, "w1");
  // The version reply above names no channels, so the count and the names can only come from what
  // the login kept.
  ASSERT_EQ(l.channelCount, 2u);  // the login's "gnum" answer names two streams
  EXPECT_STREQ(l.channels[0], "stream1");
  EXPECT_STREQ(l.channels[1], "stream2");
  // The first unused slot is an empty string and not leftover fill.
  EXPECT_EQ(l.channels[2][0], '\0');
}

TEST_P(ServerConfig, ConvertedGetWritesSizeAndTheFailedGetLeavesTheBuffer) {
  if (V3Unserved()) GTEST_SKIP() << "this camera's protocol has no command set yet";
  std::vector<uint8_t> buf(24, kFill);
  int len = 0;
  // No reply is scripted for this command yet, so the camera answers in its default way. The size
  // must be there whatever fields that answer holds.
  ASSERT_EQ(KX_NET_GetServerConfig(device_, "", 0x20000002, buf.data(), &len), 0);
  EXPECT_EQ(SizeAt0(buf), 24u);
  EXPECT_EQ(len, 24);

  // Replaces the answer to the same command, so the two gets differ only in the camera's reply.
  cam_->SetCmdReply("audiocfg -act list", "[Failed]");
  std::fill(buf.begin(), buf.end(), kFill);
  len = 5;
  EXPECT_EQ(KX_NET_GetServerConfig(device_, "", 0x20000002, buf.data(), &len), -1);
  // Comparing the whole buffer shows that a refused get neither clears the record nor writes its
  // size first.
  EXPECT_EQ(buf, std::vector<uint8_t>(24, kFill));
  EXPECT_EQ(len, 5);
}

// Runs on an unserved 3.0 camera as well, since these calls must be turned down before a command
// is sent. The codes differ by cause: -100 for an unknown id, -3 for a null argument, -1 for a
// handle that is not logged in.
TEST_P(ServerConfig, NullArgumentsAndUnknownIdsSendNothing) {
  std::vector<uint8_t> buf(64, 0);
  int len = 0;
  const std::vector<std::string> none = Sent([&] {
    EXPECT_EQ(KX_NET_SetServerConfig(device_, "", 0x3000000a, buf.data(), 0), -100);
    EXPECT_EQ(KX_NET_GetServerConfig(device_, "", 0x2000000a, buf.data(), &len), -100);
    // Ids 1 to 5 need no data from the record, as the null fill in SetRows shows, but a null
    // pointer is still refused with -3.
    for (unsigned id : {1u, 2u, 3u, 4u, 5u, 0x30000002u}) {
      EXPECT_EQ(KX_NET_SetServerConfig(device_, "", static_cast<int>(id), nullptr, 0), -3);
    }
    EXPECT_EQ(KX_NET_GetServerConfig(device_, "", 0x20000002, nullptr, &len), -3);
    EXPECT_EQ(KX_NET_GetServerConfig(device_, "", 0x20000002, buf.data(), nullptr), -3);
    // An offset from the valid handle gives one that no login returned.
    EXPECT_EQ(KX_NET_GetServerConfig(device_ + 100, "", 0x20000002, buf.data(), &len), -1);
  });
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(len, 0);
}

TEST_P(ServerConfig, RawTextPassesTheResultAndWritesTheReplyOnlyOnSuccess) {
  if (V3Unserved()) GTEST_SKIP() << "this camera's protocol has no command set yet";
  // The reply has a line before its mark. The caller must get the text from "[Success]" on,
  // without "head".
  cam_->SetCmdReply("showme -act list", "head\r\n[Success]k=v;");
  cam_->SetCmdReply("refuse -act set", "[Failed]");
  for (unsigned id : {0x20000000u, 0x30000000u}) {
    KX_CFG_RAW_TEXT raw;
    // The fill leaves no terminator in the reply field, so the string comparison after the call
    // passes only if the library writes one. The command is set afterwards because the fill covers
    // it too.
    memset(&raw, 'x', sizeof raw);
    snprintf(raw.command, sizeof raw.command, "showme -act list");
    int len = 33;
    EXPECT_EQ(KX_NET_GetServerConfig(device_, "", static_cast<int>(id), &raw, &len), 0);
    EXPECT_STREQ(raw.reply, "[Success]k=v;");
    EXPECT_EQ(len, 33);  // left as it was

    memset(&raw, 'x', sizeof raw);
    snprintf(raw.command, sizeof raw.command, "refuse -act set");
    // Here a refusal comes back as 201, unlike the converted gets, which turn it into -1.
    EXPECT_EQ(KX_NET_GetServerConfig(device_, "", static_cast<int>(id), &raw, &len), 201);
    // Built with a length because the untouched field has no terminator to stop at.
    EXPECT_EQ(std::string(raw.reply, 8), "xxxxxxxx");
  }
}

// The two protocols use different commands and keys for the same setting, so both replies are
// scripted and one test serves both versions.
TEST_P(ServerConfig, AuthenticationModePassesTheResult) {
  cam_->SetCmdReply("authen  -act list", "[Success]enable=1;");
  cam_->SetCmdReply("authmode  -act list", "[Success]mode=1;");
  KX_CFG_AUTHEN a;
  memset(&a, 0x11, sizeof a);
  int len = 9;
  // Called before the unserved check, because the result on an unserved 3.0 camera is itself part
  // of what is tested.
  const int rc = KX_NET_GetServerConfig(device_, "", 0x20000029, &a, &len);
  if (V3Unserved()) {
    EXPECT_EQ(rc, 201);  // passed through, not -1
    return;
  }
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(a.mode, 1);
  // The fill is still in place: this id writes the mode but neither the size nor, as the next
  // check shows, the length.
  EXPECT_EQ(a.size, 0x11111111u);
  EXPECT_EQ(len, 9);
}

TEST_P(ServerConfig, CapabilitiesComeFromTheLoginWithoutACommand) {
  std::vector<uint8_t> buf(16, kFill);
  int len = 0;
  // The ASSERT returns from the lambda only. After a failed get the checks below still run and
  // report on the untouched buffer.
  EXPECT_TRUE(Sent([&] { ASSERT_EQ(KX_NET_GetServerConfig(device_, "", 0x20000046, buf.data(), &len), 0); })
                  .empty());
  EXPECT_EQ(len, 12);
  const auto& c = As<KX_CFG_CAPABILITIES>(buf);
  EXPECT_EQ(c.graintype, 2);  // "graintype=2;ptz_ctrl=1" of the profile
  EXPECT_EQ(c.ptzctrl, 1);
  EXPECT_EQ(buf[12], kFill);
}

TEST_P(ServerConfig, AlarmInputActionReadsTheInputFirstAndPutsThePresetAt44) {
  if (V3Unserved()) GTEST_SKIP() << "this camera's protocol has no command set yet";
  // Protocol 2.0 names the input in the command. The 3.0 text has no input number, though aisel
  // must still read 2 afterwards.
  const std::string cmd = V3() ? "ca2aicfg  -act list" : "ca2aicfg  -act list -aisel 2";
  cam_->SetCmdReply(cmd, "[Success]interval=5;acen=1;captureen=1;preset=p3;");
  KX_CFG_ALARM_INPUT_ACTION a;
  memset(&a, 0, sizeof a);
  // An input to the get: it has to be in the record before the call.
  a.aisel = 2;
  int len = 0;
  EXPECT_EQ(Sent([&] { ASSERT_EQ(KX_NET_GetServerConfig(device_, "", 0x20000010, &a, &len), 0); }),
            std::vector<std::string>{cmd});
  // Size, aisel and nine action fields are 11 * 4 = 44 bytes, which puts the preset at offset 44
  // and leaves it 32 of the 76.
  EXPECT_EQ(len, 76);
  EXPECT_EQ(a.size, 76u);
  EXPECT_EQ(a.aisel, 2);
  if (!V3()) {
    EXPECT_EQ(a.interval, 5);
    EXPECT_EQ(a.captureen, 1);
    EXPECT_STREQ(a.preset, "p3");
  }
}

TEST_P(ServerConfig, ListsAreCappedAtTheirLayouts) {
  if (V3Unserved()) GTEST_SKIP() << "this camera's protocol has no command set yet";
  if (V3()) GTEST_SKIP() << "the list replies below are of protocol 2.0";
  std::string presets = "[Success]preset=";
  // Builds "1:p1,2:p2," and so on up to 220, which is 11 entries more than the record holds.
  for (int i = 1; i <= 220; ++i) presets += std::to_string(i % 256 == 0 ? 1 : i) + ":p" + std::to_string(i) + ",";
  cam_->SetCmdReply("ptz -cmd 34", presets + ";");
  auto list = std::make_unique<KX_CFG_PRESET_LIST>();
  int len = 0;
  ASSERT_EQ(KX_NET_GetServerConfig(device_, "", 0x20000024, list.get(), &len), 0);
  EXPECT_EQ(len, 8368);
  EXPECT_EQ(list->count, 209u);
  // The last slot holds number 209, so the first 209 entries are kept in order and the 11 beyond
  // them are dropped without failing the call.
  EXPECT_EQ(list->presets[208].num, 209);
  EXPECT_STREQ(list->presets[0].name, "p1");

  std::string users = "[Success]";
  // Ten users against eight slots. u7 in the last slot shows that the surplus is cut from the end.
  for (int i = 0; i < 10; ++i) {
    users += "user" + std::to_string(i) + "=u" + std::to_string(i) + ";passwd" + std::to_string(i) + "=x;group" +
             std::to_string(i) + "=1;";
  }
  cam_->SetCmdReply("userpasswd  -act list", users);
  KX_CFG_USER_LIST u;
  ASSERT_EQ(KX_NET_GetServerConfig(device_, "", 0x20000028, &u, &len), 0);
  EXPECT_EQ(u.count, 8u);
  EXPECT_STREQ(u.users[7].user, "u7");
}


// One set call. The 2.0 commands are compared in full, spaces included, while 3.0 is held only to
// the start of its first command.
struct SetRow {
  unsigned id;
  std::function<void(std::vector<uint8_t>&)> fill;  // the caller's record, cleared before
  std::vector<std::string> cmd2;                      // the exact 2.0 commands
  std::string start3;                                 // how the first 3.0 command starts
};

// Turns a filler for a typed record into one for raw bytes, so that rows of different layouts fit
// in one table. T is named at each use, because it can't be deduced from a lambda. f is captured
// by value, since the result lives on in the static table after the argument is gone.
template <class T>
std::function<void(std::vector<uint8_t>&)> Fill(std::function<void(T&)> f) {
  return [f](std::vector<uint8_t>& b) { f(As<T>(b)); };
}

const std::vector<SetRow>& SetRows() {
  static const std::vector<SetRow> rows = {
      {1, nullptr, {"sysctrl -act set -cmd 0"}, "sysctrl -act set -cmd 0"},
      {2, nullptr, {"sysctrl -act set -cmd 1"}, "sysctrl -act set -cmd 1"},
      {3, nullptr, {"sysctrl -act set -cmd 2"}, "sysctrl -act set -cmd 2"},
      {4, nullptr, {"devrecordcfg -act set  -manual 1"}, "devrecordcfg -act set  -recorden 1"},
      {5, nullptr, {"devrecordcfg -act set  -manual 0"}, "devrecordcfg -act set  -recorden 0"},
      {0x30000001, Fill<KX_CHANNEL_LIST>([](auto& l) {
         // Filled to show that it stays out: the expected command carries the name alone.
         snprintf(l.devid, sizeof l.devid, "not-sent");
         snprintf(l.devname, sizeof l.devname, "Lobby");
       }),
       {"version -act set  -devname \"Lobby\""}, "version -act set  -devname \"Lobby\""},
      {0x30000002, Fill<KX_CFG_AUDIO>([](auto& l) {
         l.inenable = 1, l.involume = 7, l.outvolume = 8, l.codetype = 2, l.amrbps = 3;
       }),
       {"audiocfg -act set -inenable 1 -involume 7 -outvolume 8  -codetype 2 -amrbps 3"}, "audiocfg -act set"},
      {0x30000003, Fill<KX_CFG_ALARM_SOUND>([](auto& l) {
         // The values follow the layout: ai0en to ai3en, mden, vlen, then interval. So 30 ends up
         // behind -interval.
         l.trigger = {1, 0, 0, 1, 1, 0, 30};
       }),
       {"casound -act set  -ai0en 1 -ai1en 0 -ai2en 0 -ai3en 1 -mden 1 -vlen 0  -interval 30 "}, "casound -act set"},
      {0x30000004, Fill<KX_CFG_ALARM_FTP>([](auto& l) {
         l.trigger.interval = 20;
         // All 32 bytes are h, and the expected command has exactly 32 of them; reading on would
         // run into the user field. The cleared passwd and path still go out as options with
         // nothing behind them.
         memset(l.host, 'h', sizeof l.host);  // no terminator: the text ends with its field
         snprintf(l.user, sizeof l.user, "u");
         l.type = 1;
       }),
       {"caftp -act set  -ai0en 0 -ai1en 0 -ai2en 0 -ai3en 0 -mden 0 -vlen 0  -interval 20 -host " +
        std::string(32, 'h') + " -user u -passwd  -path  -type 1"},
       "ftpclicfg -act set"},
      {0x30000006, Fill<KX_CFG_ALARM_CENTER>([](auto& l) {
         l.trigger.interval = 15;
         snprintf(l.achost, sizeof l.achost, "10.0.0.9");
         l.acport = 7000;
       }),
       {"cacentercfg -act set  -ai0en 0 -ai1en 0 -ai2en 0 -ai3en 0 -mden 0 -vlen 0 -achost 10.0.0.9 -acport 7000 "
        "-interval 15"},
       "accfg -act set"},
      {0x30000009, Fill<KX_CFG_ALARM_ACTION>([](auto& l) {
         l.sounden = 1, l.interval = 12;
         l.ftpen = 1;  // beyond the 32 bytes of this id: not read
       }),
       {"ca2vlcfg -act set  -acen 0 -emailen 0 -ao0en 0 -ao1en 0 -recorden 0 -sounden 1  -interval 12 "},
       "ca2vlcfg -act set"},
      {0x30000010, Fill<KX_CFG_ALARM_INPUT_ACTION>([](auto& l) {
         // aisel goes at the end of the 2.0 command, although it is what selects the input.
         l.aisel = 3, l.acen = 1, l.interval = 11;
         snprintf(l.preset, sizeof l.preset, "p2");
       }),
       {"ca2aicfg -act set  -acen 1 -emailen 0 -ao0en 0 -ao1en 0 -recorden 0 -sounden 0  -interval 11  -ftpen 0  "
        "-captureen 0 -preset p2 -aisel 3"},
       "ca2aicfg -act set"},
      {0x30000012, Fill<KX_CFG_IMAGE>([](auto& l) {
         // reverse is set to 1 but has no option in the expected 2.0 command, which goes from
         // -lampfrequency straight to -gain.
         l.bright = 50, l.contrast = 51, l.hue = 52, l.saturation = 53, l.lampfrequency = 1, l.reverse = 1,
         l.gain = 3;
       }),
       {"vicfg -act set    -bright 50 -contrast 51 -hue 52 -saturation 53 -lampfrequency 1 -gain 3 -save 1"},
       "vicfg -act set"},
      {0x30000016, Fill<KX_CFG_VIDEO_MASKS>([](auto& l) {
         l.maskid = 2;
         // Only the mask that maskid points to is sent. The layout is masken, left, top, right,
         // bottom, color, while the command puts the color second.
         l.masks[2] = {1, 10, 20, 30, 40, 5};
       }),
       {"vicfg -act set  -maskid 2  -masken 1 -color 5 -left 10 -top 20 -right 30 -bottom 40  "},
       "videomaskcfg -act set  -maskid 2"},
      {0x30000020, Fill<KX_CFG_ETHERNET>([](auto& l) {
         snprintf(l.ethip, sizeof l.ethip, "10.1.1.2");
         snprintf(l.dns, sizeof l.dns, "8.8.8.8");
         // This set is split in two: ipadaen goes out first in a command of its own, followed by
         // the address fields.
         l.ethdhcp = 1, l.ipadaen = 1;
       }),
       {"ethcfg -act set  -ipadaen 1 ", "ethcfg -act set  -ethip 10.1.1.2 -ethmask  -ethmac  -ethgw  -dns 8.8.8.8 "
                                        "-ethdhcp 1 "},
       "ethcfg -act set  -ipadaen 1 "},
      {0x30000024, Fill<KX_CFG_PRESET_SET>([](auto& l) {
         l.preset = 3;
         snprintf(l.name, sizeof l.name, "door");
       }),
       {"ptz -cmd 31  -preset 3 -pname door"}, "pelcod20ctrl -type 2 -cmd 1 -data2 3"},
      {0x30000025, Fill<KX_CFG_PRESET_SET>([](auto& l) { l.preset = 4; }), {"ptz -cmd 33  -preset 4"},
       "pelcod20ctrl -type 2 -cmd 3 -data2 4"},
      {0x30000028, Fill<KX_CFG_USER>([](auto& l) {
         // The option for the password differs by protocol: -passwd on 2.0 and -password on 3.0.
         snprintf(l.user, sizeof l.user, "bob");
         snprintf(l.password, sizeof l.password, "pw");
         l.group = 2;
       }),
       {"userpasswd -act add -user bob -passwd pw -group 2"}, "userpasswd -act add -user bob -password pw"},
      {0x30000029, Fill<KX_CFG_USER>([](auto& l) { snprintf(l.user, sizeof l.user, "bob"); }),
       {"userpasswd -act del -user bob"}, "userpasswd -act del -user bob"},
      {0x30000031, Fill<KX_CFG_AUTHEN>([](auto& l) { l.mode = 1; }), {"authen  -act set -enable 1"},
       "authmode  -act set -mode 1"},
      {0x30000034, Fill<KX_CFG_PTZ_MASK>([](auto& l) { l.action = 1, l.maskid = 6; }), {"ptzmask -act del -maskid 6 "},
       "ptzmask -act del -maskid 6 "},
      {0x30000040, Fill<int32_t>([](auto& first) { first = 3; }), {"update -act set -type 3 -progressbar 0"},
       "update -act set -type 3 -progressbar 0"},
      {0x30000040, Fill<int32_t>([](auto& first) { first = 1; }), {"update -cmd 0"}, "update -cmd 0"},
      {0x30000042, Fill<KX_CFG_TIME_SYNC>([](auto& l) { l.time = 1700000000; }),
       {"timecfg -act poweron_sync   -time 1700000000 "}, "timecfg -act poweron_sync"},
      {0x30000046, Fill<KX_CFG_TIME_SYNC>([](auto& l) { l.time = 7; }), {"pelcod20ctrl -type 9 -cmd 17 -data2 7"},
       "pelcod20ctrl -type 9 -cmd 17 -data2 7"},
      {0x30000104, nullptr, {"setnorth -act set -north 1 "}, "setnorth -act set -north 1"},
  };
  return rows;
}

// The counterpart of the get table: each row writes a cleared record through its layout, sends it
// and compares the text. The length argument is 0 throughout, so these sets must work without it.
TEST_P(ServerConfig, EverySetIdSendsItsCommandFromTheCallersLayout) {
  if (V3Unserved()) GTEST_SKIP() << "this camera's protocol has no command set yet";
  for (const SetRow& row : SetRows()) {
    SCOPED_TRACE(testing::Message() << std::hex << "id 0x" << row.id);
    // Must be at least as large as the largest layout a row fills, because Fill does not check.
    std::vector<uint8_t> buf(4096, 0);
    if (row.fill) row.fill(buf);
    // Copied after the filling, so that the comparison at the end covers just what the call did.
    const std::vector<uint8_t> before = buf;
    int rc = -99;
    const std::vector<std::string> sent =
        Sent([&] { rc = KX_NET_SetServerConfig(device_, "", static_cast<int>(row.id), buf.data(), 0); });
    EXPECT_EQ(rc, 0);
    if (V3()) {
      // Fatal, because the next line reads the first command.
      ASSERT_FALSE(sent.empty());
      // rfind with position 0 can match only at the very beginning, so this tests for a prefix.
      EXPECT_EQ(sent[0].rfind(row.start3, 0), 0u) << sent[0];
    } else {
      EXPECT_EQ(sent, row.cmd2);
    }
    EXPECT_EQ(buf, before);  // a set only reads
  }
}

TEST_P(ServerConfig, FailedSetsGiveMinusOneExceptWherePassedThrough) {
  if (V3Unserved()) GTEST_SKIP() << "this camera's protocol has no command set yet";
  if (V3()) GTEST_SKIP() << "the refused texts below are those of protocol 2.0";
  // The key must be the exact text the library sends for preset 4, including both spaces, or the
  // refusal would not apply.
  cam_->SetCmdReply("ptz -cmd 33  -preset 4", "[Failed]");
  cam_->SetCmdReply("sysctrl -act set -cmd 0", "[Failed]");
  KX_CFG_PRESET_SET p{};
  p.preset = 4;
  // The same refusal gives 201 for this id and -1 for the restart-free comparison call with id 1
  // on the next line.
  EXPECT_EQ(KX_NET_SetServerConfig(device_, "", 0x30000025, &p, sizeof p), 201);
  EXPECT_EQ(KX_NET_SetServerConfig(device_, "", 1, &p, 0), -1);
  // A mask id outside the table reads nothing and sends nothing.
  KX_CFG_VIDEO_MASKS m{};
  // The table's last index is 7, so 8 is the first value outside it. The call must fail before it
  // reads a mask.
  m.maskid = 8;
  EXPECT_TRUE(Sent([&] { EXPECT_EQ(KX_NET_SetServerConfig(device_, "", 0x30000016, &m, sizeof m), -1); }).empty());
}

// The channel is remembered between calls. A set replaces it even with an empty text, while a get
// replaces it only with a filled one. The four calls therefore depend on their order: the first
// stores stream2, the second keeps it, the third clears it, and the fourth finds nothing to send.
TEST_P(ServerConfig, SetHandsOnEveryChannelTextAndGetOnlyAFilledOne) {
  if (V3Unserved()) GTEST_SKIP() << "this camera's protocol has no command set yet";
  if (V3()) GTEST_SKIP() << "commands of protocol 3.0 carry no channel option";
  KX_CFG_AUDIO a{};
  int len = 0;
  auto sent = Sent([&] {
    KX_NET_SetServerConfig(device_, "stream2", 0x30000002, &a, sizeof a);
    KX_NET_GetServerConfig(device_, "", 0x20000002, &a, &len);  // keeps stream2
    KX_NET_SetServerConfig(device_, "", 0x30000002, &a, sizeof a);
    KX_NET_GetServerConfig(device_, "", 0x20000002, &a, &len);
  });
  // Fatal, since the checks below index all four commands.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_NE(sent[0].find("-chn stream2"), std::string::npos) << sent[0];
  EXPECT_NE(sent[1].find("-chn stream2"), std::string::npos) << sent[1];
  EXPECT_EQ(sent[2].find("-chn"), std::string::npos) << sent[2];
  EXPECT_EQ(sent[3].find("-chn"), std::string::npos) << sent[3];
}

// The calls of the surveillance-point wrapper after login: channel texts,
// image settings read and written back, the clock, the power-on sync.
TEST_P(ServerConfig, SurveillancePointSequence) {
  if (V3Unserved()) GTEST_SKIP() << "this camera's protocol has no command set yet";
  if (!V3()) {
    // The channel option is part of the command text, so the reply has to be scripted with it.
    cam_->SetCmdReply("vicfg -act list -chn stream1", "[Success]bright=60;contrast=61;hue=62;saturation=63;");
  }
  const std::vector<std::string> sent = Sent([&] {
    KX_CHANNEL_LIST channels;
    int len = 0;
    ASSERT_EQ(KX_NET_GetServerConfig(device_, "", 0x20000001, &channels, &len), 0);
    ASSERT_GE(channels.channelCount, 1u);
    KX_CFG_IMAGE image;
    // The channel text is taken from the list just read, so this also shows that a listed name can
    // be handed back as it is.
    ASSERT_EQ(KX_NET_GetServerConfig(device_, channels.channels[0], 0x20000012, &image, &len), 0);
    // 60 from the camera becomes 61 in the command expected below, while the other values return
    // as read. lampfrequency and gain are missing from the reply and go back as 0, although image
    // was not initialised here.
    image.bright += 1;
    ASSERT_EQ(KX_NET_SetServerConfig(device_, channels.channels[0], 0x30000012, &image, sizeof image), 0);
    QxpTimecfgRecord clock{};
    clock.time = 1700000000;
    clock.timezone = 8;
    snprintf(clock.ntphost, sizeof clock.ntphost, "pool");
    // One set of the clock record sends two commands: the same timecfg text twice on 2.0, and on
    // 3.0 an ntpcfg as the second.
    ASSERT_EQ(KX_NET_SetServerConfig(device_, "", 0x30000039, &clock, sizeof clock), 0);
    KX_CFG_TIME_SYNC sync{8, 1700000100};
    ASSERT_EQ(KX_NET_SetServerConfig(device_, "", 0x30000042, &sync, sizeof sync), 0);
  });
  if (V3()) {
    // Six commands as on 2.0. Index 4 is the second half of the clock set, after the list, the
    // image get, the image set and the first clock command.
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[4].rfind("ntpcfg -act set", 0), 0u) << sent[4];
    return;
  }
  EXPECT_EQ(sent, (std::vector<std::string>{
                      "version -act list",
                      "vicfg -act list -chn stream1",
                      "vicfg -act set    -bright 61 -contrast 61 -hue 62 -saturation 63 -lampfrequency 0 -gain 0 "
                      "-save 1 -chn stream1",
                      "timecfg  -act set    -ntpen 0 -timezone 8 -time 1700000000 -ntphost pool  ",
                      "timecfg  -act set    -ntpen 0 -timezone 8 -time 1700000000 -ntphost pool  ",
                      "timecfg -act poweron_sync   -time 1700000100 ",
                  }));
}

// The camera core's playback device: recording settings, then the search
// of the recordings stored on the camera, whose record is query and reply.
TEST_P(ServerConfig, PlaybackDeviceSequence) {
  if (V3Unserved()) GTEST_SKIP() << "this camera's protocol has no command set yet";
  // The expected command below is built from calendar dates turned into seconds, so the zone is
  // pinned to keep the result the same on each machine. tzset makes the C library take up the new
  // value. The setting applies to the whole process and outlasts this test.
  setenv("TZ", "UTC", 1);
  tzset();
  KX_CFG_DEV_RECORD rec;
  int len = 0;
  ASSERT_EQ(KX_NET_GetServerConfig(device_, "", 0x20000015, &rec, &len), 0);
  EXPECT_EQ(len, 1060);
  auto search = std::make_unique<QxpSearchfilecfgRecord>();
  memset(search.get(), 0, sizeof *search);
  // The 2.0 command scripted below has -type 0 for this 1, so the record's type does not go out as
  // it stands.
  search->type = 1;
  search->start = {2024, 5, 1, 3, 0, 0, 0};
  search->end = {2024, 5, 1, 3, 23, 59, 59};
  if (!V3()) {
    // The times are computed with the library's own conversion, because the reply is found by the
    // exact command text. A different second would leave the search without this list.
    cam_->SetCmdReply("searchfilecfg   -type 0 -first 1 -start " + std::to_string(kxnet::ToTime(search->start)) +
                          " -end " + std::to_string(kxnet::ToTime(search->end)) + " ",
                      "[Success]over=1;filelist=a.mp4:b.mp4:;");
  }
  std::vector<std::string> sent = Sent([&] {
    ASSERT_EQ(KX_NET_GetServerConfig(device_, "", 0x4001000, search.get(), &len), 0);
  });
  EXPECT_EQ(len, 25676);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rfind("searchfilecfg", 0), 0u) << sent[0];
  // The reply is written into the record that held the query, so the query fields must survive it.
  EXPECT_EQ(search->type, 1);  // the query comes back with the reply
  EXPECT_EQ(search->start.year, 2024);
  if (V3()) return;
  // Each name in the list ends with a colon, and the empty piece after the last one is not
  // counted. "over=1" in the reply becomes more = 0.
  ASSERT_EQ(search->count, 2);
  EXPECT_STREQ(search->names[1], "b.mp4");
  EXPECT_EQ(search->more, 0);
}

// Runs each TEST_P above once per version. The string becomes both the camera's protocol and the
// answer of V3().
INSTANTIATE_TEST_SUITE_P(Profiles, ServerConfig, ::testing::Values("2.0", "3.0"));

}  // namespace
