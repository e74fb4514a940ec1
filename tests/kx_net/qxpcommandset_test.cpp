// The 2.0 command set: every builder's text and code, the reply dispatch into
// the cached records, the success test and the masked command trace.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "base64.h"
#include "qxpcommandset.h"
#include "support/trace_receiver.h"

using namespace kxnet;

namespace {

// One builder call with the text and the code it must leave in the set. The code matters as much
// as the text, because ParseReply picks the record to fill by it.
struct Golden {
  const char* name;
  std::function<void(CQxpCommandSet&)> build;
  std::string text;
  int code;
};

// Turns a CKxString into a std::string, which can be joined, searched and printed by the test
// macros.
std::string S(const CKxString& s) { return s.str(); }

// Pins the texts to the last blank, since double and trailing blanks are part of what is sent.
// Where a record has a Format of its own, the expected text calls it too, so these rows check the
// frame around the record: command word, action, blanks and channel. The records' own texts need
// other tests.
TEST(QxpCommandSet, BuildersGiveTheirTextsAndCodes) {
  QxpVersionRecord ver;
  // The blank in the name shows why SetDeviceName puts it in quotation marks.
  ver.devname = "cam 1";
  // The records written with {} are zeroed by it, so fields that no line here sets still give a
  // fixed text.
  QxpTimecfgRecord tm{};
  QxpSambarecordcfgRecord smb{};
  QxpSearchfilecfgRecord search{};
  QxpEthcfgRecord eth;
  eth.ipadaen = 1;
  QxpWificfgRecord wifi;
  QxpNet3gcfgRecord g3;
  QxpPortcfgRecord port{};
  QxpUpnpcfgRecord upnp{};
  QxpDdnscfgRecord ddns{};
  QxpPppoecfgRecord pppoe{};
  QxpVicfgRecord vi;
  QxpOsdcfgRecord osd;
  QxpEnccfgRecord enc{};
  QxpMdmbcfgRecord md;
  QxpVideoAlarmRecord va;
  QxpAlarmincfgRecord ai;
  QxpAlarmhostRecord ah;
  QxpGuarderRecord gd;
  QxpDevrecordcfgRecord dr;
  QxpPtzcfgRecord ptzcfg;
  QxpImageCtrlRecord ic{};
  ic.shutterspeed = 7;
  ic.reserved2 = 9;
  QxpEncryptstrRecord es{};
  QxpVideoMaskRecord mask{};
  QxpUserEntry user{};
  snprintf(user.user, sizeof user.user, "op");
  snprintf(user.password, sizeof user.password, "pw1");
  user.group = 2;
  // Five different values in field order, so two swapped arguments in the audio text would show.
  QxpAudiocfgRecord au{1, 2, 3, 4, 5};
  // The 8 must not turn up in the text: SetAuthen sends just the enable value, 1.
  QxpAuthenRecord authen{8, 1};
  // The last value, a zero hold time, goes out as -holdtime 10.
  QxpAlarmoutcfgRecord ao{1, 0, 1, 0, 0};
  // One action record serves three commands that send different parts of it. The alarm input sends
  // everything including the preset, motion leaves out the preset, and video loss also leaves out
  // FTP and capture. The interval is not set here and goes out as 10.
  QxpCa2aicfgRecord act;
  act.acen = 1;
  act.captureen = 1;
  act.preset = "3";
  QxpCarecordcfgRecord rec;
  rec.trigger.ai0en = 1;
  rec.recordtime = 20;
  QxpCacentercfgRecord center;
  center.acport = 9000;
  QxpCaemailcfgRecord mail;
  mail.trigger.interval = 30;
  mail.smtpserver = "smtp";
  mail.smtpuser = "u";
  mail.smtppasswd = "p";
  mail.toaddr = "a@b";
  QxpCaftpRecord ftp;
  ftp.host = "h";
  ftp.user = "u";
  ftp.passwd = "p";
  ftp.path = "/x";
  ftp.type = 1;
  // A pair for the interval rule: left at its default it is sent as 10, while a value of 30 is
  // sent as it is.
  QxpCasoundRecord snd;
  QxpCasoundRecord snd30;
  snd30.interval = 30;
  // Holds two enabled channels, with the values 4,2 and 5,3. Each enabled one becomes a group
  // padded with zeros, "4,2,0,0,;" and "5,3,0,0,;", and a record of zeros yields an empty list
  // after -chns.
  QxpDevvecfgChnsRecord chns{0, 1, 4, 2, 1, 5, 3};
  QxpDevvecfgChnsRecord noChns{};
  // Of these two values just the second reaches the text, as -data2 7.
  int32_t two[2] = {0, 7};
  // Update reads its type through a pointer: with 3 it sends -type 3, and a null pointer is a
  // valid argument that gives the short form "update -cmd 0".
  int32_t upd3[1] = {3};
  QxpPresetParam preset;
  preset.num = 4;
  preset.name = "door";
  QxpTourRecord tour{};
  tour.tid = 2;
  QxpTourPoint point{};
  point.preset = 5;
  point.ttime = 10;
  QxpOsdStrRecord ostr{};
  ostr.index = 2;
  // A flag of 7 must come out as -enable 1.
  ostr.enable = 7;
  ostr.left = 10;
  ostr.top = 20;
  snprintf(ostr.content, sizeof ostr.content, "Gate");
  // The overlay text travels as Base64, so blanks or separators typed by a user cannot be taken
  // for options.
  const std::string b64 = S(Base64EncodeString("Gate"));
  // The channel selector for most rows. Some builders accept one but do not send it, such as
  // ListVersion and ListTime, and those that do send it drop -chn for an empty selector. The
  // osdstrcfg commands differ: they keep -chn and leave its value blank.
  const CKxString c = "stream1";

  const Golden cases[] = {
      {"ListVersion", [&](auto& s) { s.ListVersion(c); }, "version -act list", 0},
      {"SetDeviceName", [&](auto& s) { s.SetDeviceName(c, ver); }, "version -act set  -devname \"cam 1\"", 1},
      {"SysCtrl0", [&](auto& s) { s.SysCtrl0(); }, "sysctrl -act set -cmd 0", 75},
      {"SysCtrl1", [&](auto& s) { s.SysCtrl1(); }, "sysctrl -act set -cmd 1", 76},
      {"SysCtrl2", [&](auto& s) { s.SysCtrl2(); }, "sysctrl -act set -cmd 2", 77},
      {"StartManualRecord", [&](auto& s) { s.StartManualRecord(c); }, "devrecordcfg -act set  -manual 1 -chn stream1", 78},
      {"StopManualRecord", [&](auto& s) { s.StopManualRecord(""); }, "devrecordcfg -act set  -manual 0", 79},
      {"Update none", [&](auto& s) { s.Update(nullptr); }, "update -cmd 0", 85},
      {"Update 3", [&](auto& s) { s.Update(upd3); }, "update -act set -type 3 -progressbar 0", 85},
      {"ListTime", [&](auto& s) { s.ListTime(c); }, "timecfg   -act list", 40},
      {"SetTime", [&](auto& s) { s.SetTime(c, tm); }, "timecfg  -act set  " + S(Format(tm)) + " ", 41},
      {"PowerOnTimeSync", [&](auto& s) { s.PowerOnTimeSync(tm); }, "timecfg -act poweron_sync " + S(FormatPowerOnSync(tm)) + " ", 97},
      {"ListSamba", [&](auto& s) { s.ListSamba(c); }, "sambarecordcfg   -act list", 42},
      {"SetSamba", [&](auto& s) { s.SetSamba(c, smb); }, "sambarecordcfg  -act set  " + S(Format(smb)) + " ", 43},
      {"SearchFile", [&](auto& s) { s.SearchFile(search); }, "searchfilecfg  " + S(Format(search)) + " ", 84},
      {"ListAuthen", [&](auto& s) { s.ListAuthen(); }, "authen  -act list", 80},
      {"SetAuthen", [&](auto& s) { s.SetAuthen(authen); }, "authen  -act set -enable 1", 80},
      {"ListAudio", [&](auto& s) { s.ListAudio(c); }, "audiocfg -act list -chn stream1", 2},
      {"SetAudio", [&](auto& s) { s.SetAudio(c, au); },
       "audiocfg -act set -inenable 1 -involume 2 -outvolume 3  -codetype 4 -amrbps 5 -chn stream1", 3},
      {"AddUser", [&](auto& s) { s.AddUser(c, user); }, "userpasswd -act add -user op -passwd pw1 -group 2", 7},
      {"ModifyUser", [&](auto& s) { s.ModifyUser(c, user); }, "userpasswd -act set -user op -passwd pw1 -group 2", 8},
      {"DeleteUser", [&](auto& s) { s.DeleteUser(c, user); }, "userpasswd -act del -user op", 9},
      {"ListUsers", [&](auto& s) { s.ListUsers(); }, "userpasswd  -act list", 74},
      {"ListEth", [&](auto& s) { s.ListEth(c); }, "ethcfg  -act list", 18},
      {"SetEth", [&](auto& s) { s.SetEth(c, eth); }, "ethcfg -act set  " + S(eth.Format()) + " ", 19},
      {"SetIpAdapt", [&](auto& s) { s.SetIpAdapt(c, eth); }, "ethcfg -act set  -ipadaen 1 ", 19},
      {"ListWifi", [&](auto& s) { s.ListWifi(c); }, "wificfg  -act list", 20},
      {"SetWifi", [&](auto& s) { s.SetWifi(c, wifi); }, "wificfg -act set  " + S(wifi.Format()) + " ", 21},
      {"ListNet3g", [&](auto& s) { s.ListNet3g(c); }, "net3gcfg  -act list", 22},
      {"SetNet3g", [&](auto& s) { s.SetNet3g(c, g3); }, "net3gcfg -act set  " + S(g3.Format()) + " ", 23},
      {"ListPort", [&](auto& s) { s.ListPort(c); }, "portcfg   -act list", 32},
      {"SetPort", [&](auto& s) { s.SetPort(c, port); }, "portcfg  -act set  " + S(Format(port)) + " ", 33},
      {"ListUpnp", [&](auto& s) { s.ListUpnp(c); }, "upnpcfg   -act list", 34},
      {"SetUpnp", [&](auto& s) { s.SetUpnp(c, upnp); }, "upnpcfg  -act set  " + S(Format(upnp)) + " ", 35},
      {"ListDdns", [&](auto& s) { s.ListDdns(c); }, "ddnscfg   -act list", 36},
      {"SetDdns", [&](auto& s) { s.SetDdns(c, ddns); }, "ddnscfg  -act set  " + S(Format(ddns)) + " ", 37},
      {"ListPppoe", [&](auto& s) { s.ListPppoe(c); }, "pppoecfg   -act list", 38},
      {"SetPppoe", [&](auto& s) { s.SetPppoe(c, pppoe); }, "pppoecfg  -act set  " + S(Format(pppoe)) + " ", 39},
      {"ListImage", [&](auto& s) { s.ListImage(c); }, "vicfg -act list -chn stream1", 51},
      {"SetImage", [&](auto& s) { s.SetImage(c, vi); }, "vicfg -act set  " + S(vi.Format()) + " -chn stream1", 52},
      {"ListImagePlain", [&](auto& s) { s.ListImagePlain(""); }, "vicfg  -act list", 45},
      {"ListOsd", [&](auto& s) { s.ListOsd(c); }, "osdcfg   -act list -chn stream1", 16},
      {"SetOsd", [&](auto& s) { s.SetOsd(c, osd); }, "osdcfg  -act set  " + S(osd.Format()) + "  -chn stream1", 17},
      {"ListEncoder", [&](auto& s) { s.ListEncoder(c); }, "enccfg -act list -chn stream1", 71},
      {"SetEncoder", [&](auto& s) { s.SetEncoder(c, enc); }, "enccfg -act set " + S(Format(enc)) + "  -chn stream1", 72},
      {"ListMotion", [&](auto& s) { s.ListMotion(c); }, "mdmbcfg  -act list -chn stream1", 24},
      {"SetMotion", [&](auto& s) { s.SetMotion(c, md); }, "mdmbcfg -act set  " + S(md.Format()) + "  -chn stream1", 25},
      {"ListVideoLoss", [&](auto& s) { s.ListVideoLoss(c); }, "vlcfg  -act list -chn stream1", 26},
      {"SetVideoLoss", [&](auto& s) { s.SetVideoLoss(c, va); }, "vlcfg -act set  " + S(va.Format()) + "  -chn stream1", 27},
      {"ListMaskAlarm", [&](auto& s) { s.ListMaskAlarm(c); }, "vmaskalarmcfg  -act list", 28},
      {"SetMaskAlarm", [&](auto& s) { s.SetMaskAlarm(c, va); }, "vmaskalarmcfg -act set  " + S(va.Format()) + " ", 29},
      {"ListAlarmIn", [&](auto& s) { s.ListAlarmIn(c); }, "alarmincfg  -act list -chn stream1", 30},
      {"SetAlarmIn", [&](auto& s) { s.SetAlarmIn(c, ai); }, "alarmincfg -act set  " + S(ai.Format()) + "  -chn stream1", 31},
      {"ListAlarmHost", [&](auto& s) { s.ListAlarmHost(c); }, "alarmhost   -act list -chn stream1", 14},
      {"SetAlarmHost", [&](auto& s) { s.SetAlarmHost(c, ah); }, "alarmhost  -act set  " + S(ah.Format()) + "  -chn stream1", 15},
      {"ListGuarder empty", [&](auto& s) { s.ListGuarder(""); }, "guarder   -act list", 10},
      {"ListGuarder", [&](auto& s) { s.ListGuarder(c); }, "guarder   -act list -chn stream1", 10},
      {"SetGuarder", [&](auto& s) { s.SetGuarder(c, gd); }, "guarder  -act set  " + S(gd.Format()) + "  -chn stream1", 11},
      {"ListDevRecord", [&](auto& s) { s.ListDevRecord(c); }, "devrecordcfg  -act list -chn stream1", 47},
      {"SetDevRecord", [&](auto& s) { s.SetDevRecord(c, dr); }, "devrecordcfg -act set   " + S(dr.Format()) + " -chn stream1", 48},
      {"ListDevve", [&](auto& s) { s.ListDevve(); }, "devvecfg -act list", 73},
      {"ListDevveChannels", [&](auto& s) { s.ListDevveChannels(chns); }, "devvecfg   -act list", 98},
      {"SetDevveChannels", [&](auto& s) { s.SetDevveChannels(chns); }, "devvecfg -act set  -chns 4,2,0,0,;5,3,0,0,;", 99},
      {"SetDevveChannels none", [&](auto& s) { s.SetDevveChannels(noChns); }, "devvecfg -act set  -chns ", 99},
      {"ListImageCtrl", [&](auto& s) { s.ListImageCtrl(); }, "image_ctrl -act list", 90},
      {"InquireStatus", [&](auto& s) { s.InquireStatus(); }, "inquire_status -act list", 90},
      {"ListCameraInfo", [&](auto& s) { s.ListCameraInfo(); }, "camerainfo -act list ", 94},
      {"SetImageCtrl", [&](auto& s) { s.SetImageCtrl(ic); }, "image_ctrl -act set " + S(Format(ic)) + " ", 91},
      {"ResetImageCtrl", [&](auto& s) { s.ResetImageCtrl(ic); }, "image_ctrl -act set -reset 1", 91},
      {"SetShutterSpeed", [&](auto& s) { s.SetShutterSpeed(ic); }, "image_ctrl -act set -shutterspeed 7 ", 91},
      {"SetNorth", [&](auto& s) { s.SetNorth(ic); }, "setnorth -act set -north 1 ", 91},
      {"SetOsdStrEnable", [&](auto& s) { s.SetOsdStrEnable(c, ic); }, "osdstrcfg -act set -chn stream1 -index 4 -enable 1", 91},
      {"SetOsdStrEnable empty", [&](auto& s) { s.SetOsdStrEnable("", ic); }, "osdstrcfg -act set -chn  -index 4 -enable 1", 91},
      {"SetOsdStr", [&](auto& s) { s.SetOsdStr("", ostr); },
       "osdstrcfg -act set -chn  -index 2 -enable 1 -left 10 -top 20 -content " + b64, 93},
      {"ListEncryptStr", [&](auto& s) { s.ListEncryptStr(3); }, "encryptstr -act list -id 3", 95},
      {"SetEncryptStr", [&](auto& s) { s.SetEncryptStr(es); }, "encryptstr -act set " + S(Format(es)) + " ", 96},
      {"SetPtz20Type9Cmd17", [&](auto& s) { s.SetPtz20Type9Cmd17(c, two); }, "pelcod20ctrl -type 9 -cmd 17 -data2 7", 102},
      {"ListAlarmOut", [&](auto& s) { s.ListAlarmOut(c); }, "alarmoutcfg -act list -chn stream1", 53},
      {"SetAlarmOut", [&](auto& s) { s.SetAlarmOut("", ao); },
       "alarmoutcfg -act set  -ao0 1 -ao1 0 -ao0alarm 1 -ao1alarm 0 -holdtime 10 ", 54},
      {"ListAlarmAction", [&](auto& s) { s.ListAlarmAction(c, 1); }, "ca2aicfg  -act list -aisel 1 -chn stream1", 55},
      {"SetAlarmAction", [&](auto& s) { s.SetAlarmAction(c, 2, act); },
       "ca2aicfg -act set  -acen 1 -emailen 0 -ao0en 0 -ao1en 0 -recorden 0 -sounden 0  -interval 10  -ftpen 0  "
       "-captureen 1 -preset 3 -aisel 2 -chn stream1", 56},
      {"ListVideoLossAction", [&](auto& s) { s.ListVideoLossAction(""); }, "ca2vlcfg  -act list", 57},
      {"SetVideoLossAction", [&](auto& s) { s.SetVideoLossAction("", act); },
       "ca2vlcfg -act set  -acen 1 -emailen 0 -ao0en 0 -ao1en 0 -recorden 0 -sounden 0  -interval 10 ", 58},
      {"ListMotionAction", [&](auto& s) { s.ListMotionAction(c); }, "ca2mdcfg  -act list -chn stream1", 59},
      {"SetMotionAction", [&](auto& s) { s.SetMotionAction("", act); },
       "ca2mdcfg -act set  -acen 1 -emailen 0 -ao0en 0 -ao1en 0 -recorden 0 -sounden 0  -interval 10  -ftpen 0  "
       "-captureen 1 ", 60},
      {"ListAlarmRecord", [&](auto& s) { s.ListAlarmRecord(""); }, "carecordcfg  -act list", 61},
      {"SetAlarmRecord", [&](auto& s) { s.SetAlarmRecord("", rec); },
       "carecordcfg -act set  -ai0en 1 -ai1en 0 -ai2en 0 -ai3en 0 -mden 0 -vlen 0  -interval 10 -recordtime 20", 62},
      {"ListAlarmCenter", [&](auto& s) { s.ListAlarmCenter(""); }, "cacentercfg -act list", 63},
      {"SetAlarmCenter", [&](auto& s) { s.SetAlarmCenter("", center); },
       "cacentercfg -act set  -ai0en 0 -ai1en 0 -ai2en 0 -ai3en 0 -mden 0 -vlen 0 -achost  -acport 9000 -interval 10",
       64},
      {"ListAlarmEmail", [&](auto& s) { s.ListAlarmEmail(""); }, "caemailcfg  -act list", 65},
      {"SetAlarmEmail", [&](auto& s) { s.SetAlarmEmail(c, mail); },
       "caemailcfg -act set  -ai0en 0 -ai1en 0 -ai2en 0 -ai3en 0 -mden 0 -vlen 0  -interval 30 -smtpserver smtp "
       "-smtpuser u -smtppasswd p -toaddr a@b -chn stream1", 66},
      {"ListAlarmFtp", [&](auto& s) { s.ListAlarmFtp(""); }, "caftp  -act list", 67},
      {"SetAlarmFtp", [&](auto& s) { s.SetAlarmFtp("", ftp); },
       "caftp -act set  -ai0en 0 -ai1en 0 -ai2en 0 -ai3en 0 -mden 0 -vlen 0  -interval 10 -host h -user u -passwd p "
       "-path /x -type 1", 68},
      {"ListAlarmSound", [&](auto& s) { s.ListAlarmSound(""); }, "casound  -act list", 69},
      {"SetAlarmSound 0", [&](auto& s) { s.SetAlarmSound("", snd); },
       "casound -act set  -ai0en 0 -ai1en 0 -ai2en 0 -ai3en 0 -mden 0 -vlen 0  -interval 10 ", 70},
      {"SetAlarmSound 30", [&](auto& s) { s.SetAlarmSound("", snd30); },
       "casound -act set  -ai0en 0 -ai1en 0 -ai2en 0 -ai3en 0 -mden 0 -vlen 0  -interval 30 ", 70},
      {"GenGet", [&](auto& s) { s.GenGet("osdcfg   -act list"); }, "osdcfg   -act list", 100},
      {"GenSet", [&](auto& s) { s.GenSet("x -act set"); }, "x -act set", 101},
      // PTZ, presets, tours, masks.
      {"ListPtzCfg", [&](auto& s) { s.ListPtzCfg(c); }, "ptzcfg -act list -chn stream1", 49},
      {"SetPtzCfg", [&](auto& s) { s.SetPtzCfg(c, ptzcfg); }, "ptzcfg -act set  " + S(ptzcfg.Format()) + " -chn stream1", 50},
      {"ListPresets", [&](auto& s) { s.ListPresets(c); }, "ptz -cmd 34 -chn stream1", 5},
      {"SetPreset", [&](auto& s) { s.SetPreset(c, 0, preset); }, "ptz -cmd 31  " + S(preset.Format()) + " -chn stream1", 6},
      {"ClearPreset", [&](auto& s) { s.ClearPreset("", 0, preset); }, "ptz -cmd 33  -preset 4", 6},
      {"CallPreset", [&](auto& s) { s.CallPreset(c, 0, preset); }, "ptz -cmd 32  -preset 4 -chn stream1", 6},
      {"ListTours", [&](auto& s) { s.ListTours(""); }, "ptz -cmd 47 ", 12},
      {"BeginTour", [&](auto& s) { s.BeginTour("", tour); }, "ptz -cmd 43  -tid 2", 13},
      {"AddTourPoint", [&](auto& s) { s.AddTourPoint(c, 2, point); }, "ptz -cmd 44   -tid 2  -preset 5  -ttime 10 -chn stream1", 13},
      {"EndTour", [&](auto& s) { s.EndTour("", tour); }, "ptz -cmd 45  -tid 2", 13},
      {"CallTour", [&](auto& s) { s.CallTour("", tour); }, "ptz -cmd 46  -tid 2", 13},
      {"ListVideoMask", [&](auto& s) { s.ListVideoMask(c, 3); }, "vicfg  -act list -maskid 3 -chn stream1", 82},
      {"SetVideoMask", [&](auto& s) { s.SetVideoMask("", 3, mask); }, "vicfg -act set  -maskid 3 " + S(Format(mask)) + " ", 83},
  };
  for (const Golden& g : cases) {
    // A new set for each row, so neither text nor code can be left over from the row before.
    CQxpCommandSet s;
    g.build(s);
    EXPECT_EQ(S(s.PendingText()), g.text) << g.name;
    EXPECT_EQ(s.GetCommandCode(), g.code) << g.name;
    // Sendable is checked here too, because a set that refuses its text would send nothing even if
    // the text were right.
    EXPECT_TRUE(s.Sendable()) << g.name;
  }
}

// The mode selects which fields are sent. Modes 0 to 2 send one value each, mode 5 sends the
// shutter mode together with speed, iris and gain, and modes 6 and 7 become focusmode 0 and 1. For
// the others the text is empty, yet the code is 91 all the same, so the code alone does not say
// that there is something to send.
TEST(QxpCommandSet, ImageControlModes) {
  struct Case {
    int mode;
    const char* text;
  } cases[] = {{0, "image_ctrl -act set -shuttermode 0"},
               {1, "image_ctrl -act set -shutterspeed 11"},
               {2, "image_ctrl -act set -iris 12"},
               {3, ""},
               {4, ""},
               {5, "image_ctrl -act set -shuttermode 5  -shutterspeed 11  -iris 12 -gain 13"},
               {6, "image_ctrl -act set -focusmode 0"},
               {7, "image_ctrl -act set -focusmode 1"},
               {8, ""},
               {-1, ""}};
  for (const Case& c : cases) {
    QxpImageCtrlRecord r{};
    r.shuttermode = c.mode;
    // Three different values, so a field put under the wrong option name would be noticed.
    r.shutterspeed = 11;
    r.iris = 12;
    r.gain = 13;
    CQxpCommandSet s;
    s.ListUsers();  // a text pending before: a refused mode must not leave it
    s.SetImageCtrlMode(r);
    EXPECT_EQ(S(s.PendingText()), c.text) << c.mode;
    EXPECT_EQ(s.GetCommandCode(), 91);
    // Sendable has to follow the text: false exactly for the modes with an empty one.
    EXPECT_EQ(s.Sendable(), *c.text != '\0') << c.mode;
  }
}

// Device type 0. Codes up to 12 give two command numbers, 2 * code + 1 for action 1 and 2 * code +
// 2 for action 0, so code 12 gives 25 and 26. Codes 13 to 16 are diagonals: they name two
// directions, use the speed for both axes and ignore the step, and action 0 turns into a common
// stop. Speeds outside 1 to 63 and codes outside 0 to 16 are refused.
TEST(QxpCommandSet, PtzMovesInTheOlderForm) {
  struct Case {
    int code, step, action, speed;
    const char* sel;
    const char* text;  // "" when refused
  } cases[] = {
      {0, 0, 1, 5, "", "ptz -cmd 1 -step 0 -speed 5 "},
      {0, 0, 0, 5, "", "ptz -cmd 2 -step 0 -speed 5 "},
      {12, 3, 1, 63, "s2", "ptz -cmd 25 -step 3 -speed 63  -chn s2"},
      {12, 3, 0, 1, "", "ptz -cmd 26 -step 3 -speed 1 "},
      {13, 0, 1, 9, "", "ptzcmb -cmd1 u -cmd2 l -speedh 9 -speedv 9"},
      {14, 0, 1, 9, "s", "ptzcmb -cmd1 d -cmd2 l -speedh 9 -speedv 9 -chn s"},
      {15, 0, 1, 9, "", "ptzcmb -cmd1 u -cmd2 r -speedh 9 -speedv 9"},
      {16, 0, 1, 9, "", "ptzcmb -cmd1 d -cmd2 r -speedh 9 -speedv 9"},
      {14, 0, 0, 9, "", "ptzcmb -stop 1"},
      {0, 0, 1, 64, "", ""},
      {0, 0, 1, 0, "s", ""},
      {17, 0, 1, 5, "", ""},
      {-1, 0, 1, 5, "", ""},
  };
  for (const Case& c : cases) {
    CQxpCommandSet s;
    // Leaves an older text in the set, so a refused move passes only if it clears that text.
    s.ListTours("");
    // The order is code, step, action, speed, as in the columns of the table.
    QxpPtzMove m{c.code, c.step, c.action, c.speed};
    s.PtzControl(c.sel, 0, m);
    EXPECT_EQ(S(s.PendingText()), c.text) << c.code << "/" << c.speed;
    // The code is set for refused moves as well, so it cannot be used to tell whether a move was
    // accepted.
    EXPECT_EQ(s.GetCommandCode(), 4);
  }
}

// Device type 1 turns the same moves into typed packets under code 87. The speed of 7 goes into
// data2 for codes 0 and 1, into data1 for 2 and 3, and into both for the diagonals 13 to 16. Code
// 4 carries a fixed 220 and not the speed.
TEST(QxpCommandSet, PtzMovesAsPackets) {
  // Builds the expected text from a packet record, with -1 for a value that the move does not
  // carry.
  auto packet = [](int type, int cmd, int d1, int d2) {
    QxpPelcod20ctrlRecord p;
    p.type = type;
    p.cmd = cmd;
    p.data1 = d1;
    p.data2 = d2;
    return "pelcod20ctrl " + S(p.Format());
  };
  struct Case {
    int code, action;
    std::string text;
  } cases[] = {
      {0, 1, packet(1, 1, -1, 7)},   {0, 0, packet(1, 9, -1, -1)},  {1, 1, packet(1, 2, -1, 7)},
      {2, 1, packet(1, 3, 7, -1)},   {3, 1, packet(1, 4, 7, -1)},   {4, 1, packet(2, 2, -1, 220)},
      {4, 0, packet(1, 9, -1, -1)},  {5, 1, packet(1, 16, -1, -1)}, {5, 0, packet(1, 18, -1, -1)},
      {6, 1, packet(1, 17, -1, -1)}, {7, 1, packet(1, 13, -1, -1)}, {8, 0, packet(1, 15, -1, -1)},
      {9, 1, packet(1, 10, -1, -1)}, {10, 0, packet(1, 12, -1, -1)}, {11, 1, packet(0, 0, -1, -1)},
      {12, 0, packet(0, 0, -1, -1)}, {13, 1, packet(1, 7, 7, 7)},   {14, 1, packet(1, 8, 7, 7)},
      {15, 1, packet(1, 5, 7, 7)},   {16, 1, packet(1, 6, 7, 7)},   {16, 0, packet(1, 9, -1, -1)},
      {40, 1, packet(0, 0, -1, -1)},
  };
  for (const Case& c : cases) {
    CQxpCommandSet s;
    // The step of 3 must not appear as a packet value. For action 0, codes 0, 4 and 16 share the
    // stop command 9, whereas 5, 8 and 10 have stop commands of their own. Codes 11, 12 and 40
    // have no entry and still give a packet, with type 0 and command 0.
    s.PtzControl("s", 1, QxpPtzMove{c.code, 3, c.action, 7});
    EXPECT_EQ(S(s.PendingText()), c.text) << c.code << "/" << c.action;
    EXPECT_EQ(s.GetCommandCode(), 87);
  }
  CQxpCommandSet other;
  // Device type 2 has neither form, so the set must stay without anything to send.
  other.PtzControl("s", 2, QxpPtzMove{0, 0, 1, 5});
  EXPECT_FALSE(other.Sendable());
}

// The codes run in blocks, one per packet type, and the command number counts up from 1 within a
// block: type 11 starts at 48, so 72 is command 72 - 47 = 25. The rows sit mostly at the block
// edges, where a wrong table entry would show first. Type 14 has a gap, with code 129 giving
// command 16 and 130 giving 18. Type 9 starts at 1000, and codes outside the blocks, such as 141
// or 1015, give type 0 and command 0.
TEST(QxpCommandSet, PacketCodesByTable) {
  // code → type, cmd, carried values (1 data1, 2 data2, 3 both, 4 packet, 0 none)
  struct Case {
    int code, type, cmd, carry;
  } cases[] = {
      {1, 3, 1, 2},     {4, 3, 4, 0},     {5, 3, 5, 3},     {8, 3, 8, 3},     {9, 4, 1, 2},     {14, 4, 6, 0},
      {15, 4, 7, 3},    {16, 5, 1, 2},    {21, 5, 6, 0},    {22, 6, 1, 0},    {27, 6, 6, 2},    {28, 7, 1, 2},
      {31, 7, 4, 0},    {32, 8, 1, 2},    {47, 8, 16, 2},   {48, 11, 1, 1},   {50, 11, 3, 0},   {51, 11, 4, 2},
      {71, 11, 24, 2},  {72, 11, 25, 3},  {74, 11, 27, 0},  {75, 11, 28, 3},  {76, 11, 29, 2},  {77, 12, 1, 0},
      {78, 12, 2, 2},   {80, 12, 4, 3},   {82, 12, 6, 0},   {92, 12, 16, 3},  {93, 13, 1, 0},   {103, 13, 11, 2},
      {112, 13, 20, 2}, {113, 13, 21, 0}, {114, 14, 1, 4},  {129, 14, 16, 4}, {130, 14, 18, 4}, {131, 14, 19, 4},
      {132, 15, 1, 2},  {134, 15, 3, 3},  {137, 15, 6, 2},  {140, 15, 9, 3},  {1000, 9, 1, 0},  {1007, 9, 8, 2},
      {1011, 9, 12, 3}, {1014, 9, 15, 0}, {141, 0, 0, 0},   {500, 0, 0, 0},   {0, 0, 0, 0},     {1015, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // All three sources are filled for each row, so a value that the code should not carry would
    // appear in the text and fail it. The step of 11 belongs in data1 and the speed of 22 in
    // data2.
    QxpPtzPacketRequest req{};
    req.action = c.code;
    req.step = 11;
    req.speed = 22;
    snprintf(req.packet, sizeof req.packet, "1-2-3-4;");
    QxpPelcod20ctrlRecord p;
    p.type = c.type;
    p.cmd = c.cmd;
    // The carry column works as bits: 1 for data1, 2 for data2 and 3 for both. The 4 stands apart
    // and means the packet string alone.
    if (c.carry & 1 && c.carry != 4) p.data1 = 11;
    if (c.carry & 2) p.data2 = 22;
    if (c.carry == 4) p.packet = "1-2-3-4;";
    CQxpCommandSet s;
    s.PtzControlByCode("s", 1, req);
    EXPECT_EQ(S(s.PendingText()), "pelcod20ctrl " + S(p.Format())) << c.code;
    EXPECT_EQ(s.GetCommandCode(), 87);
  }
  // Another device type: the result text, nothing to send.
  CQxpCommandSet s;
  // The zeroed request does not matter, because the device type is checked first. The reason is
  // left in m_ptz20Result, where a caller can fetch it.
  s.PtzControlByCode("s", 0, QxpPtzPacketRequest{});
  EXPECT_FALSE(s.Sendable());
  EXPECT_EQ(S(s.m_ptz20Result), "wrong device type");
}

// Two builders that choose their form by a number and refuse unknown ones with an empty text,
// while their codes, 44 and 86, are set either way.
TEST(QxpCommandSet, MasksAndPositioning) {
  struct MaskCase {
    int action;
    const char* text;
  } masks[] = {{0, "ptzmask -act set -maskid 2  -maskwidth 30 -maskheight 40  -chn s"},
               {1, "ptzmask -act del -maskid 2  -chn s"},
               {2, "ptzmask -act color -maskcolor 5  -chn s"},
               {3, "ptzmask -act show -maskid 2  -chn s"},
               {4, "ptzmask -act hide -maskid 2 -chn s"},
               {7, ""},
               {-1, ""}};
  for (const MaskCase& m : masks) {
    CQxpCommandSet s;
    // The values are 2 for the mask id, 5 for the colour and 30 by 40 for the size. Setting a mask
    // sends its size, the colour action sends no mask id, and the remaining actions need just the
    // id.
    s.PtzMask("s", QxpPtzMaskRecord{0, m.action, 2, 5, 30, 40});
    EXPECT_EQ(S(s.PendingText()), m.text) << m.action;
    EXPECT_EQ(s.GetCommandCode(), 44);
  }
  // sw and sh are the picture size that is named in -vmode, vw and vh the size of the view, and x,
  // y, w and h a rectangle in view coordinates. Mode 0 sends the centre of the rectangle in
  // picture coordinates, mode 1 sends its corners scaled to 0 to 255.
  struct PosCase {
    const char* sel;
    int mode, zoom;
    uint32_t sw, sh, vw, vh, x, y, w, h;
    const char* text;
  } pos[] = {
      {"s", 0, 1, 1920, 1080, 704, 576, 0, 0, 352, 288,
       "ptz -chn s -cmd 52 -xpos 480 -ypos 270 -multiple 4 -zoom 1 -vmode 1920x1080"},
      {"", 0, 0, 1920, 1080, 704, 576, 0, 0, 10, 10, "ptz -chn  -cmd 52 -xpos 13 -ypos 9 -multiple 35 -zoom 0 -vmode 1920x1080"},
      {"", 0, 1, 1920, 1080, 704, 576, 352, 288, 0, 10, "ptz -chn  -cmd 52 -xpos 960 -ypos 549 -multiple 1 -zoom 1 -vmode 1920x1080"},
      {"", 0, 1, 1920, 1080, 0, 576, 0, 0, 10, 10, ""},
      {"s", 1, 0, 1920, 1080, 704, 576, 0, 0, 704, 576, "pelcod20ctrl  -type 14 -cmd 13 -packet 255-255-0-0;"},
      {"s", 1, 1, 1920, 1080, 704, 576, 176, 144, 352, 288, "pelcod20ctrl  -type 14 -cmd 13 -packet 63-63-191-191;"},
      {"s", 1, 1, 1920, 1080, 100, 100, 50, 50, 100, 100, "pelcod20ctrl  -type 14 -cmd 13 -packet 127-127-255-255;"},
      {"s", 1, 1, 1920, 1080, 0, 576, 0, 0, 10, 10, ""},
      {"s", 2, 1, 1920, 1080, 704, 576, 0, 0, 10, 10, ""},
  };
  for (const PosCase& p : pos) {
    CQxpCommandSet s;
    // In mode 0 the 352 by 288 rectangle at the origin has its centre at 176,144, which becomes
    // 176 * 1920 / 704 = 480 and 144 * 1080 / 576 = 270. Fractions are dropped: 5 * 1920 / 704 is
    // 13.6 and is sent as 13. A width of 0 gives a multiple of 1, and a view width of 0 is
    // refused, as it would be a divisor.
    s.PtzPositionToRect(p.sel, p.mode, p.zoom, p.sw, p.sh, p.vw, p.vh, p.x, p.y, p.w, p.h);
    // In mode 1 the left edge at 176 of 704 becomes 176 * 255 / 704 = 63, and the right edge at
    // 528 becomes 191. An edge outside the view is held at 255, as for 50 + 100 in a view of 100.
    // With zoom 0 the corners are sent in reverse order, so the full view gives 255-255-0-0.
    EXPECT_EQ(S(s.PendingText()), p.text) << p.mode << " " << p.w;
    EXPECT_EQ(s.GetCommandCode(), 86);
  }
}

// The marker may stand anywhere in the reply, even behind the protocol header, but its letter case
// has to match.
TEST(QxpCommandSet, SuccessTestAndSendability) {
  // With no command built there is nothing to fail, so a new set reports success even for an empty
  // or failed reply. A caller has to build first for the answer to mean something.
  CQxpCommandSet fresh;
  EXPECT_EQ(fresh.IsSuccess(""), 1);
  EXPECT_EQ(fresh.IsSuccess("[Fail]"), 1);
  CQxpCommandSet s;
  s.ListAuthen();
  EXPECT_EQ(s.IsSuccess("[Success]enable=1;"), 1);
  EXPECT_EQ(s.IsSuccess("RTSP/1.0 200 OK\r\n\r\nxx[Success]yy"), 1);
  EXPECT_EQ(s.IsSuccess("[success]"), 0);
  EXPECT_EQ(s.IsSuccess("[SUCCESS]"), 0);
  EXPECT_EQ(s.IsSuccess(""), 0);
  // A value that holds a line break would add a line to the request body.
  QxpCaemailcfgRecord mail;
  // The address comes from a record field, so the check has to cover the finished text and not
  // just the text handed to GenSet.
  mail.toaddr = "a@b\r\nCSeq: 9";
  s.SetAlarmEmail("", mail);
  EXPECT_FALSE(s.Sendable());
  s.GenSet("x\n");
  EXPECT_FALSE(s.Sendable());
  // The length is given because a plain literal would end at the zero byte and leave a harmless
  // "x".
  s.GenSet(CKxString(std::string("x\0y", 3)));
  EXPECT_FALSE(s.Sendable());
}

// Each block feeds replies to a set and reads its records: which are filled, which keep their
// values, and what a missing key does.
TEST(QxpCommandSet, RepliesFillTheirRecords) {
  {
    CQxpCommandSet s;
    s.GenGet("osdcfg   -act list");
    // The result of a generic command starts at the marker, so the two characters before it are
    // dropped.
    s.ParseReply("ab[Success]name=x;");
    EXPECT_EQ(S(s.m_genResult), "[Success]name=x;");
    s.GenSet("x -act set");
    // A failure puts a message with the command text into the same result field, so a caller
    // reading m_genResult has to expect either a reply or this message. An empty reply counts as a
    // failure too.
    s.ParseReply("[Fail]");
    EXPECT_EQ(S(s.m_genResult), "GenSet failed\r\n(x -act set)");
    s.GenGet("y");
    s.ParseReply("");
    EXPECT_EQ(S(s.m_genResult), "GenGet failed\r\n(y)");
    // Packet commands work the same way but keep their result in m_ptz20Result, apart from the
    // generic one.
    s.BuildPtz20(QxpPelcod20ctrlRecord{});
    s.ParseReply("nope");
    EXPECT_EQ(S(s.m_ptz20Result), "PTZ20 命令失败\r\n(" + S(s.PendingText()) + ")");
    s.ParseReply("x[Success]");
    EXPECT_EQ(S(s.m_ptz20Result), "[Success]");
  }
  {
    CQxpCommandSet s;
    s.ListPtzCfg("");
    // The protocol names are read as ps0, ps1 and so on up to the first gap. There is no ps2, so
    // ps3 is not reached and two names remain.
    s.ParseReply("[Success]baud=9600;ps0=PELCO_D;ps1=PELCO_P;ps3=X;");
    ASSERT_EQ(s.m_ptzProtocols.size(), 2u);
    EXPECT_EQ(S(s.m_ptzProtocols[1]), "PELCO_P");
    EXPECT_EQ(s.m_ptz.baud, 9600);
  }
  {
    CQxpCommandSet s;
    // Set beforehand to tell two rules apart: the alarm output record is cleared before it is
    // filled, so ao1 falls from 5 to 0, while a mail text stays when the reply does not name it.
    s.m_email.smtpuser = "keep";
    s.m_email.smtppasswd = "keep";
    s.m_alarmOut.ao1 = 5;
    s.ListAlarmOut("");
    s.ParseReply("[Success]ao0=1;");
    EXPECT_EQ(s.m_alarmOut.ao0, 1);
    EXPECT_EQ(s.m_alarmOut.ao1, 0);
    EXPECT_EQ(S(s.m_email.smtpuser), "keep");
    s.ListAlarmEmail("");
    // Here smtpuser is present but empty, and that does overwrite the old text: an empty value and
    // a missing key are different things. The reply also holds trigger and action keys, which the
    // same pass puts into m_trigger and m_action.
    s.ParseReply("[Success]smtpuser=;smtppasswd=x;interval=5;ai2en=1;acen=1;");
    EXPECT_EQ(S(s.m_email.smtpuser), "");
    EXPECT_EQ(S(s.m_email.smtppasswd), "x");
    EXPECT_EQ(s.m_trigger.interval, 5);
    EXPECT_EQ(s.m_trigger.ai2en, 1);
    EXPECT_EQ(s.m_action.acen, 1);
    EXPECT_EQ(s.m_email.trigger.interval, 0);  // triggers go only to m_trigger
    EXPECT_EQ(s.m_center.trigger.ai2en, 0);
    s.ListAlarmFtp("");
    // This reply has no success marker and is parsed nevertheless. ParseReply does not make that
    // test for record listings; IsSuccess does.
    s.ParseReply("host=h;passwd=p;user=u;path=/a;type=2;");
    EXPECT_EQ(S(s.m_ftp.user), "u");
    EXPECT_EQ(S(s.m_ftp.passwd), "p");
    EXPECT_EQ(s.m_ftp.type, 2);
  }
  {
    CQxpCommandSet s;
    // The nines make it visible that all five elements are written, those without a key becoming
    // 0.
    int32_t out[5] = {9, 9, 9, 9, 9};
    s.ParseAudioReply(2, "inenable=1;involume=5;", out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[4], 0);
  }
  {
    CQxpCommandSet s;
    s.ListAuthen();
    // A reply with the marker but no content must leave the record alone, so the 4 stays. Only the
    // next reply, which has a key, replaces it.
    s.m_authen.enable = 4;
    s.ParseReply("[Success]");
    EXPECT_EQ(s.m_authen.enable, 4);
    s.ParseReply("[Success]enable=1;");
    EXPECT_EQ(s.m_authen.enable, 1);
  }
  {
    // One reply, two listings of the same command word, two records.
    const char* reply = "[Success]validvinum=2;chn0=format:4,enctype:2,;";
    // The command code tells the two apart: 73 fills the encoder record and 98 the channel record.
    // In the latter the chn0 entry sets enable0, and its format:4 becomes codec0.
    CQxpCommandSet a;
    a.ListDevve();
    a.ParseReply(reply);
    EXPECT_EQ(a.m_devve.validvinum, 2);
    EXPECT_EQ(a.m_devveChns.enable0, 0);
    CQxpCommandSet b;
    b.ListDevveChannels({});
    b.ParseReply(reply);
    EXPECT_EQ(b.m_devve.validvinum, 0);
    EXPECT_EQ(b.m_devveChns.enable0, 1);
    EXPECT_EQ(b.m_devveChns.codec0, 4);
  }
  {
    // Each listing code into its record; a setting code into none.
    CQxpCommandSet s;
    s.ListGuarder("");
    s.ParseReply("enable=1;time=5;preset=2;");
    EXPECT_EQ(s.m_guarder.time, 5);
    s.ListUpnp("");
    s.ParseReply("rtspen=1;");
    EXPECT_EQ(s.m_upnp.rtspen, 1);
    s.ListPort("");
    s.ParseReply("rtsp=554;");
    EXPECT_EQ(s.m_port.rtsp, 554);
    s.ListUsers();
    s.ParseReply("user0=a;passwd0=b;group0=1;");
    ASSERT_EQ(s.m_users.users.size(), 1u);
    // A setting command carries a code of its own, for which ParseReply fills nothing. The cached
    // port therefore stays at 554 although the reply names 80.
    s.SetPort("", QxpPortcfgRecord{});
    s.ParseReply("rtsp=80;");
    EXPECT_EQ(s.m_port.rtsp, 554);
    // The string arrives as Base64 and is stored decoded, the reverse of what the overlay text
    // goes through when it is sent.
    s.ListEncryptStr(1);
    s.ParseReply("id=1;string=YWJj;");
    EXPECT_STREQ(s.m_encryptStr.string, "abc");
  }
}

// One reply that holds a key of every record; each listing code must put it
// into its own record and leave the others at their starting values.
TEST(QxpCommandSet, DispatchTableByCode) {
  // Several keys belong to more than one record: thresh is read by motion, video loss and the mask
  // alarm, and recordtime by the device record and the alarm record. A dispatch that filled a
  // neighbour as well would therefore leave a visible trace there.
  const CKxString reply =
      "[Success]devname=cam9;inenable=1;involume=4;time=5;enable=1;preset=1:door,2:gate,;track1=1-10,;"
      "hostnum=3;bpsleft=7;ethip=1.2.3.4;wifissid=net;apn=web;thresh=6;ai1en=1;rtsp=554;web=80;rtspen=1;"
      "ddnsen=1;pppoeen=1;ntpport=123;path=/mnt;recordtime=9;baud=9600;bright=11;bps=512;validvinum=2;"
      "user0=a;passwd0=b;group0=1;masken=1;left=3;over=1;filelist=a.mp4:;brightness=12;multiple=3.5;"
      "string=YWJj;chn0=format:4,enctype:2,;";
  // One listing code, a builder that sets it, and a test that is true once the record of that code
  // has been filled. The same test serves as the check that other codes leave the record alone.
  struct Row {
    int code;
    std::function<void(CQxpCommandSet&)> build;
    std::function<bool(const CQxpCommandSet&)> filled;
  };
  // Tells whether a plain record is still all zero bytes. It reads the whole object, padding
  // included, so it fits only records that start out zeroed and have no members that own memory.
  auto zero = [](const auto& pod) {
    const auto* b = reinterpret_cast<const unsigned char*>(&pod);
    for (size_t i = 0; i < sizeof pod; ++i)
      if (b[i] != 0) return false;
    return true;
  };
  // Row 55 stands for the alarm action family, whose replies are spread over several records at
  // once; it looks at both the recording time and the FTP path. The other rows look at one record
  // each.
  const Row rows[] = {
      {0, [](auto& s) { s.ListVersion(""); }, [](auto& s) { return S(s.m_version.devname) == "cam9"; }},
      {2, [](auto& s) { s.ListAudio(""); }, [](auto& s) { return s.m_audio.involume == 4; }},
      {5, [](auto& s) { s.ListPresets(""); }, [](auto& s) { return s.m_presets.presets.size() == 2; }},
      {10, [](auto& s) { s.ListGuarder(""); }, [](auto& s) { return s.m_guarder.time == 5; }},
      {12, [](auto& s) { s.ListTours(""); }, [](auto& s) { return s.m_tours.tours.size() == 1; }},
      {14, [](auto& s) { s.ListAlarmHost(""); }, [](auto& s) { return s.m_alarmHost.hostnum == 3; }},
      {16, [](auto& s) { s.ListOsd(""); }, [](auto& s) { return s.m_osd.bpsleft == 7; }},
      {18, [](auto& s) { s.ListEth(""); }, [](auto& s) { return S(s.m_eth.ethip) == "1.2.3.4"; }},
      {20, [](auto& s) { s.ListWifi(""); }, [](auto& s) { return S(s.m_wifi.wifissid) == "net"; }},
      {22, [](auto& s) { s.ListNet3g(""); }, [](auto& s) { return S(s.m_net3g.apn) == "web"; }},
      {24, [](auto& s) { s.ListMotion(""); }, [](auto& s) { return s.m_motion.thresh == 6; }},
      {26, [](auto& s) { s.ListVideoLoss(""); }, [](auto& s) { return s.m_videoLoss.thresh == 6; }},
      {28, [](auto& s) { s.ListMaskAlarm(""); }, [](auto& s) { return s.m_maskAlarm.thresh == 6; }},
      {30, [](auto& s) { s.ListAlarmIn(""); }, [](auto& s) { return s.m_alarmIn.ai1en == 1; }},
      {32, [](auto& s) { s.ListPort(""); }, [&](auto& s) { return !zero(s.m_port); }},
      {34, [](auto& s) { s.ListUpnp(""); }, [&](auto& s) { return !zero(s.m_upnp); }},
      {36, [](auto& s) { s.ListDdns(""); }, [&](auto& s) { return !zero(s.m_ddns); }},
      {38, [](auto& s) { s.ListPppoe(""); }, [&](auto& s) { return !zero(s.m_pppoe); }},
      {40, [](auto& s) { s.ListTime(""); }, [&](auto& s) { return !zero(s.m_time); }},
      {42, [](auto& s) { s.ListSamba(""); }, [&](auto& s) { return !zero(s.m_samba); }},
      {47, [](auto& s) { s.ListDevRecord(""); }, [](auto& s) { return s.m_devRecord.recordtime == 9; }},
      {49, [](auto& s) { s.ListPtzCfg(""); }, [](auto& s) { return s.m_ptz.baud == 9600; }},
      {51, [](auto& s) { s.ListImage(""); }, [](auto& s) { return s.m_image.bright == 11; }},
      {55, [](auto& s) { s.ListAlarmAction("", 0); }, [](auto& s) { return s.m_record.recordtime == 9 && S(s.m_ftp.path) == "/mnt"; }},
      {71, [](auto& s) { s.ListEncoder(""); }, [](auto& s) { return s.m_enc.bps == 512; }},
      {73, [](auto& s) { s.ListDevve(); }, [](auto& s) { return s.m_devve.validvinum == 2; }},
      {74, [](auto& s) { s.ListUsers(); }, [](auto& s) { return s.m_users.users.size() == 1; }},
      {80, [](auto& s) { s.ListAuthen(); }, [](auto& s) { return s.m_authen.enable == 1; }},
      {82, [](auto& s) { s.ListVideoMask("", 1); }, [](auto& s) { return s.m_mask.masken == 1; }},
      {84, [](auto& s) { s.SearchFile(QxpSearchfilecfgRecord{}); }, [](auto& s) { return s.m_search.count == 1; }},
      {90, [](auto& s) { s.ListImageCtrl(); }, [](auto& s) { return s.m_imageCtrl.brightness == 12; }},
      {94, [](auto& s) { s.ListCameraInfo(); }, [](auto& s) { return s.m_cameraInfo.multiple == 3.5; }},
      {95, [](auto& s) { s.ListEncryptStr(0); }, [](auto& s) { return std::string(s.m_encryptStr.string) == "abc"; }},
      {98, [](auto& s) { s.ListDevveChannels({}); }, [](auto& s) { return s.m_devveChns.codec0 == 4; }},
  };
  for (const Row& r : rows) {
    // A new set per row, since records stay in a set from one reply to the next and would make
    // later rows look filled.
    CQxpCommandSet s;
    r.build(s);
    // Stops the test if a builder no longer sets the code of its row, because the checks after it
    // would then speak about another code.
    ASSERT_EQ(s.GetCommandCode(), r.code);
    s.ParseReply(reply);
    EXPECT_TRUE(r.filled(s)) << r.code;
    // No other row's record was touched.
    for (const Row& other : rows) {
      // Compares the row with all others, so a new row has to test for a value that no other
      // listing code produces.
      if (other.code != r.code) {
        EXPECT_FALSE(other.filled(s)) << r.code << " filled " << other.code;
      }
    }
  }
  // Setting codes and unknown codes parse nothing.
  CQxpCommandSet set;
  set.SetPort("", QxpPortcfgRecord{});
  set.ParseReply(reply);
  for (const Row& other : rows) EXPECT_FALSE(other.filled(set)) << "set port filled " << other.code;
}

// The set sends the real command and traces a masked copy. Both halves are checked: the password
// must be in the text for the camera and must be missing from every trace line.
TEST(QxpCommandSet, CommandTraceHidesEveryPassword) {
  // A word that occurs nowhere else in the commands, so finding it in a line means that a password
  // got through.
  constexpr char kCanary[] = "Canary7731";
  // Must exist before the first GetCommandText, since a line sent while nobody listens would be
  // missing from the count at the end.
  TraceReceiver viewer;
  ASSERT_TRUE(viewer.listening());
  QxpUserEntry u{};
  snprintf(u.user, sizeof u.user, "op");
  snprintf(u.password, sizeof u.password, "%s", kCanary);
  QxpCaemailcfgRecord mail;
  mail.smtppasswd = kCanary;
  QxpCaftpRecord ftp;
  ftp.passwd = kCanary;
  QxpPppoecfgRecord pppoe{};
  snprintf(pppoe.pppoepasswd, sizeof pppoe.pppoepasswd, "%s", kCanary);
  QxpDdnscfgRecord ddns{};
  snprintf(ddns.ddnspasswd, sizeof ddns.ddnspasswd, "%s", kCanary);
  // This record has two password fields under different names, and both are filled so that neither
  // option is overlooked by the masking.
  snprintf(ddns.password, sizeof ddns.password, "%s", kCanary);
  QxpWificfgRecord wifi;
  wifi.wifiweppass = kCanary;
  QxpNet3gcfgRecord g3;
  g3.password = kCanary;
  QxpSambarecordcfgRecord smb{};
  snprintf(smb.passwd, sizeof smb.passwd, "%s", kCanary);
  // One builder for each command here that carries a password. They use different option names, so
  // a new password option needs a row here as well as an entry in the masking.
  std::function<void(CQxpCommandSet&)> builds[] = {
      [&](auto& s) { s.AddUser("", u); },       [&](auto& s) { s.ModifyUser("", u); },
      [&](auto& s) { s.SetAlarmEmail("", mail); }, [&](auto& s) { s.SetAlarmFtp("", ftp); },
      [&](auto& s) { s.SetPppoe("", pppoe); },  [&](auto& s) { s.SetDdns("", ddns); },
      [&](auto& s) { s.SetWifi("", wifi); },    [&](auto& s) { s.SetNet3g("", g3); },
      [&](auto& s) { s.SetSamba("", smb); },
  };
  int n = 0;
  for (auto& b : builds) {
    CQxpCommandSet s;
    b(s);
    // GetCommandText is the call that writes the trace line, so it has to be made once per builder
    // for the count below to hold.
    const CKxString sent = s.GetCommandText();
    EXPECT_NE(S(sent).find(kCanary), std::string::npos) << S(sent);  // the camera gets it
    // Counts the commands at run time, so the checks below follow the list when a builder is
    // added.
    ++n;
  }
  for (int i = 0; i < n; ++i) ASSERT_NE(viewer.WaitForLine("QXP command", 2000), "");
  // All lines arrived once the last one did; none holds the password.
  CQxpCommandSet last;
  // This text has no password and was not sent before, so it can serve as the end mark of the
  // trace.
  last.ListUsers();
  last.GetCommandText();
  ASSERT_NE(viewer.WaitForLine("userpasswd  -act list", 2000), "");
  int commands = 0;
  for (const std::string& l : viewer.Lines()) {
    EXPECT_EQ(l.find(kCanary), std::string::npos) << l;
    if (l.find("QXP command") != std::string::npos) ++commands;
  }
  // Nine builders and the end mark make ten lines. Without this count a lost line would pass as
  // one without a password.
  EXPECT_EQ(commands, n + 1);
  // Three password options in one text: all values become the same three stars, which also hides
  // their length, and the rest of the text is kept.
  EXPECT_EQ(S(QxpMaskCommand("a -wifiweppass k1 -smtppasswd k2 -passwd k3")),
            "a -wifiweppass *** -smtppasswd *** -passwd ***");
}

}  // namespace
