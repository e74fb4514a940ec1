// The protocol object's operations against a loopback camera: per operation
// the text the camera receives (with or without the channel text), what a
// passed reply copies back and that a failed one leaves the record alone.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qxpprotocol.h"
#include "support/loopback_login.h"
#include "support/fake_qxp_camera.h"

using namespace kxnet;

namespace {

KX_LOGIN_INFO LoginFor(uint16_t port) { return kxtest::LoopbackLogin(port, nullptr); }

// One operation and the one command it must send. The text is compared byte for byte, so doubled
// and trailing spaces in the expected strings are part of the protocol text and must not be
// tidied.
struct OpCase {
  const char* name;
  std::function<int(CQxpProtocol&)> run;
  std::string text;  // as the camera receives it
};

// Runs the operations over one login, in table order. Several records go first to a Get and then
// to the matching Set, so the expected Set texts also depend on what the listing left in the
// record; reordering cases or changing the fake camera's default replies can change them.
TEST(QxpOperations, CommandTextsOfProtocolTwo) {
  FakeQxpCamera cam;
  CQxpProtocol p;
  KX_LOGIN_INFO info = LoginFor(cam.port());
  ASSERT_EQ(p.Login(7, &info), 0);
  // The channel text is passed on as it stands, trailing comma included, and reappears as "-chn
  // 1/D1,". Operations on the whole device, such as SysCtrl0 or GetUsers, send no channel.
  ASSERT_EQ(p.SetChannel("1/D1,"), 0);
  // The records are static so that the lambdas below can name them without a capture; they also
  // keep their contents from one case to the next.
  static QxpCacentercfgRecord center;
  static QxpCaemailcfgRecord email;
  static QxpCaftpRecord ftp;
  static QxpCasoundRecord sound;
  static QxpCarecordcfgRecord record;
  static QxpCa2aicfgRecord action;
  static QxpAlarmoutcfgRecord out;
  static QxpAudiocfgRecord audio;
  static QxpAuthenRecord authen;
  // AddUser and ModifyUser send name, password and group, here "-user bob -passwd pw1 -group 2",
  // while DeleteUser needs the name alone.
  static QxpUserEntry user = {72, "bob", "pw1", 2};
  static QxpUserList users;
  static QxpVersionRecord version;
  static QxpPresetParam preset;
  // The preset number travels as data2: 4 becomes "-type 2 -cmd 2 -data2 4".
  preset.num = 4;
  static QxpVicfgRecord image;
  static QxpDevrecordcfgRecord devRecord;
  static QxpVideoAlarmRecord videoAlarm;
  static QxpPortcfgRecord ports;
  static QxpEthcfgRecord eth;
  static QxpDevvecfgChnsRecord chns;
  static QxpDevvecfgRecord devve;
  static QxpImageCtrlRecord imageCtrl;
  static QxpCamerainfoRecord cameraInfo;
  static QxpEncryptstrRecord encrypt;
  static QxpEnccfgRecord enc;
  // The two values differ so that the text shows which one is sent: data2 is 2, the second
  // element.
  static const int32_t type9[2] = {1, 2};
  // Alarm linkage, action and image settings end in the channel option, and SetAlarmAction puts
  // its input number in front of it as "-aisel 1". The same action record serves video loss,
  // motion and alarm input, but the three Set texts carry different subsets of it: video loss has
  // no ftpen or captureen, and preset appears for the alarm input alone.
  const OpCase cases[] = {
      {"GetAlarmCenter", [](CQxpProtocol& q) { return q.GetAlarmCenter(&center); },
       "cacentercfg -act list -chn 1/D1,"},
      {"SetAlarmCenter", [](CQxpProtocol& q) { return q.SetAlarmCenter(&center); },
       "cacentercfg -act set  -ai0en 0 -ai1en 0 -ai2en 0 -ai3en 0 -mden 0 -vlen 0 -achost  -acport 0 "
       "-interval 10 -chn 1/D1,"},
      {"GetAlarmEmail", [](CQxpProtocol& q) { return q.GetAlarmEmail(&email); },
       "caemailcfg  -act list -chn 1/D1,"},
      {"SetAlarmEmail", [](CQxpProtocol& q) { return q.SetAlarmEmail(&email); },
       "caemailcfg -act set  -ai0en 0 -ai1en 0 -ai2en 0 -ai3en 0 -mden 0 -vlen 0  -interval 10 -smtpserver  "
       "-smtpuser  -smtppasswd  -toaddr  -chn 1/D1,"},
      {"GetAlarmFtp", [](CQxpProtocol& q) { return q.GetAlarmFtp(&ftp); }, "caftp  -act list -chn 1/D1,"},
      {"SetAlarmFtp", [](CQxpProtocol& q) { return q.SetAlarmFtp(&ftp); },
       "caftp -act set  -ai0en 0 -ai1en 0 -ai2en 0 -ai3en 0 -mden 0 -vlen 0  -interval 10 -host  -user  "
       "-passwd  -path  -type 0 -chn 1/D1,"},
      {"GetAlarmSound", [](CQxpProtocol& q) { return q.GetAlarmSound(&sound); },
       "casound  -act list -chn 1/D1,"},
      {"SetAlarmSound", [](CQxpProtocol& q) { return q.SetAlarmSound(&sound); },
       "casound -act set  -ai0en 0 -ai1en 0 -ai2en 0 -ai3en 0 -mden 0 -vlen 0  -interval 10  -chn 1/D1,"},
      {"GetAlarmRecord", [](CQxpProtocol& q) { return q.GetAlarmRecord(&record); },
       "carecordcfg  -act list -chn 1/D1,"},
      {"SetAlarmRecord", [](CQxpProtocol& q) { return q.SetAlarmRecord(&record); },
       "carecordcfg -act set  -ai0en 0 -ai1en 0 -ai2en 0 -ai3en 0 -mden 0 -vlen 0  -interval 10 -recordtime "
       "0 -chn 1/D1,"},
      {"GetVideoLossAction", [](CQxpProtocol& q) { return q.GetVideoLossAction(&action); },
       "ca2vlcfg  -act list -chn 1/D1,"},
      {"SetVideoLossAction", [](CQxpProtocol& q) { return q.SetVideoLossAction(&action); },
       "ca2vlcfg -act set  -acen 0 -emailen 0 -ao0en 0 -ao1en 0 -recorden 0 -sounden 0  -interval 10  -chn "
       "1/D1,"},
      {"GetMotionAction", [](CQxpProtocol& q) { return q.GetMotionAction(&action); },
       "ca2mdcfg  -act list -chn 1/D1,"},
      {"SetMotionAction", [](CQxpProtocol& q) { return q.SetMotionAction(&action); },
       "ca2mdcfg -act set  -acen 0 -emailen 0 -ao0en 0 -ao1en 0 -recorden 0 -sounden 0  -interval 10  -ftpen "
       "0  -captureen 0  -chn 1/D1,"},
      {"GetAlarmAction", [](CQxpProtocol& q) { return q.GetAlarmAction(1, &action); },
       "ca2aicfg  -act list -aisel 1 -chn 1/D1,"},
      {"SetAlarmAction", [](CQxpProtocol& q) { return q.SetAlarmAction(1, &action); },
       "ca2aicfg -act set  -acen 0 -emailen 0 -ao0en 0 -ao1en 0 -recorden 0 -sounden 0  -interval 10  -ftpen "
       "0  -captureen 0 -preset  -aisel 1 -chn 1/D1,"},
      {"GetAlarmOut", [](CQxpProtocol& q) { return q.GetAlarmOut(&out); },
       "alarmoutcfg -act list -chn 1/D1,"},
      {"SetAlarmOut", [](CQxpProtocol& q) { return q.SetAlarmOut(&out); },
       "alarmoutcfg -act set  -ao0 0 -ao1 0 -ao0alarm 0 -ao1alarm 0 -holdtime 10  -chn 1/D1,"},
      {"SysCtrl0", [](CQxpProtocol& q) { return q.SysCtrl0(); }, "sysctrl -act set -cmd 0"},
      {"SysCtrl1", [](CQxpProtocol& q) { return q.SysCtrl1(); }, "sysctrl -act set -cmd 1"},
      {"SysCtrl2", [](CQxpProtocol& q) { return q.SysCtrl2(); }, "sysctrl -act set -cmd 2"},
      {"StartManualRecord", [](CQxpProtocol& q) { return q.StartManualRecord(); },
       "devrecordcfg -act set  -manual 1 -chn 1/D1,"},
      {"StopManualRecord", [](CQxpProtocol& q) { return q.StopManualRecord(); },
       "devrecordcfg -act set  -manual 0 -chn 1/D1,"},
      {"GetAudio", [](CQxpProtocol& q) { return q.GetAudio(&audio); }, "audiocfg -act list -chn 1/D1,"},
      {"SetAudio", [](CQxpProtocol& q) { return q.SetAudio(&audio); },
       "audiocfg -act set -inenable 0 -involume 0 -outvolume 0  -codetype 0 -amrbps 0 -chn 1/D1,"},
      {"GetAuthen", [](CQxpProtocol& q) { return q.GetAuthen(&authen); }, "authen  -act list"},
      {"SetAuthen", [](CQxpProtocol& q) { return q.SetAuthen(&authen); }, "authen  -act set -enable 0"},
      {"AddUser", [](CQxpProtocol& q) { return q.AddUser(&user); },
       "userpasswd -act add -user bob -passwd pw1 -group 2"},
      {"DeleteUser", [](CQxpProtocol& q) { return q.DeleteUser(&user); }, "userpasswd -act del -user bob"},
      {"ModifyUser", [](CQxpProtocol& q) { return q.ModifyUser(&user); },
       "userpasswd -act set -user bob -passwd pw1 -group 2"},
      {"GetUsers", [](CQxpProtocol& q) { return q.GetUsers(&users); }, "userpasswd  -act list"},
      {"GetVersion", [](CQxpProtocol& q) { return q.GetVersion(&version); }, "version -act list"},
      {"Update", [](CQxpProtocol& q) { return q.Update(nullptr); }, "update -cmd 0"},
      {"GetImage", [](CQxpProtocol& q) { return q.GetImage(&image); }, "vicfg -act list -chn 1/D1,"},
      {"SetImage", [](CQxpProtocol& q) { return q.SetImage(&image); },
       "vicfg -act set    -bright 0 -contrast 0 -hue 0 -saturation 0 -lampfrequency 0 -gain 0 -save 0 -chn "
       "1/D1,"},
      {"GetDevRecord", [](CQxpProtocol& q) { return q.GetDevRecord(&devRecord); },
       "devrecordcfg  -act list -chn 1/D1,"},
      {"GetVideoLoss", [](CQxpProtocol& q) { return q.GetVideoLoss(&videoAlarm); },
       "vlcfg  -act list -chn 1/D1,"},
      {"GetMaskAlarm", [](CQxpProtocol& q) { return q.GetMaskAlarm(&videoAlarm); },
       "vmaskalarmcfg  -act list"},
      {"GetPorts", [](CQxpProtocol& q) { return q.GetPorts(&ports); }, "portcfg   -act list"},
      {"SetPorts", [](CQxpProtocol& q) { return q.SetPorts(&ports); },
       "portcfg  -act set    -rtsp 0 -web 0 -audio 0 -update 0 -ftp 0 "},
      {"GetEthernet", [](CQxpProtocol& q) { return q.GetEthernet(&eth); }, "ethcfg  -act list"},
      {"GetDevveChannels", [](CQxpProtocol& q) { return q.GetDevveChannels(&chns); }, "devvecfg   -act list"},
      {"GetDevve", [](CQxpProtocol& q) { return q.GetDevve(&devve); }, "devvecfg -act list"},
      {"GetEncoder", [](CQxpProtocol& q) { return q.GetEncoder(&enc); }, "enccfg -act list -chn 1/D1,"},
      {"GetImageCtrl", [](CQxpProtocol& q) { return q.GetImageCtrl(&imageCtrl); }, "image_ctrl -act list"},
      {"InquireStatus", [](CQxpProtocol& q) { return q.InquireStatus(&imageCtrl); },
       "inquire_status -act list"},
      {"GetCameraInfo", [](CQxpProtocol& q) { return q.GetCameraInfo(&cameraInfo); },
       "camerainfo -act list "},
      {"ResetImageCtrl", [](CQxpProtocol& q) { return q.ResetImageCtrl(&imageCtrl); },
       "image_ctrl -act set -reset 1"},
      {"SetNorth", [](CQxpProtocol& q) { return q.SetNorth(&imageCtrl); }, "setnorth -act set -north 1 "},
      {"GetEncryptStr", [](CQxpProtocol& q) { return q.GetEncryptStr(&encrypt); },
       "encryptstr -act list -id 0"},
      {"SetPtz20Type9Cmd17", [](CQxpProtocol& q) { return q.SetPtz20Type9Cmd17(type9); },
       "pelcod20ctrl -type 9 -cmd 17 -data2 2"},
      // This camera speaks the new PELCO dialect: a 3.0 set serves its presets.
      {"CallPreset", [](CQxpProtocol& q) { return q.CallPreset(&preset); },
       "pelcod20ctrl -type 2 -cmd 2 -data2 4"},
  };
  for (const OpCase& c : cases) {
    // Taken before the call because the login has already sent commands of its own to the camera.
    const size_t before = cam.Commands().size();
    EXPECT_EQ(c.run(p), 0) << c.name;
    // This must stop the test: without a new command, back() would return the previous case's
    // text, and a second command would go unnoticed. It also relies on the operation returning
    // after the camera has recorded the command.
    ASSERT_EQ(cam.Commands().size(), before + 1) << c.name;
    EXPECT_EQ(cam.Commands().back(), c.text) << c.name;
  }
}

// Gives each test a fresh camera and a logged-in protocol object with a channel set, so scripted
// replies do not leak from one test into another.
class QxpCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    KX_LOGIN_INFO info = LoginFor(cam.port());
    // A fatal failure in SetUp keeps the test body from running, so the bodies can take the login
    // for granted.
    ASSERT_EQ(p.Login(7, &info), 0);
    ASSERT_EQ(p.SetChannel("1/D1,"), 0);
  }
  // Declared before the protocol object, so it is destroyed after it: the client side goes away
  // while the camera still exists.
  FakeQxpCamera cam;
  CQxpProtocol p;
};

TEST_F(QxpCopies, AlarmLinkageListingsTakeTheTriggerBlockOfTheSameReply) {
  // The scripted reply is keyed by the command text, so the key repeats the double space and the
  // channel. The trigger switches and the mail fields arrive in one flat list of keys, from which
  // both the nested trigger block and the outer record are filled.
  cam.SetCmdReply("caemailcfg  -act list -chn 1/D1,",
                  "[Success]interval=5;ai0en=1;ai1en=0;ai2en=1;ai3en=0;mden=1;vlen=1;smtpserver=mail.lan;"
                  "smtpuser=cam;smtppasswd=pw;toaddr=ops@lan;");
  QxpCaemailcfgRecord email;
  // A non-empty start value shows that the listing overwrites the field and does not merely fill
  // an empty one.
  email.smtpserver = "old";
  ASSERT_EQ(p.GetAlarmEmail(&email), 0);
  EXPECT_EQ(email.trigger.interval, 5);
  EXPECT_EQ(email.trigger.ai0en, 1);
  EXPECT_EQ(email.trigger.ai2en, 1);
  EXPECT_EQ(email.trigger.mden, 1);
  EXPECT_EQ(email.trigger.vlen, 1);
  EXPECT_EQ(email.smtpserver.str(), "mail.lan");
  EXPECT_EQ(email.toaddr.str(), "ops@lan");
}

// Both commands get the same full reply, so differences in the result come from what each
// operation copies. Video loss takes seven fields: interval, acen, emailen, ao0en, ao1en, recorden
// and sounden. Motion adds ftpen and captureen. Neither takes preset, although the reply holds
// one.
TEST_F(QxpCopies, ActionListingsCopySevenOrNineFields) {
  const std::string all =
      "[Success]interval=3;acen=1;emailen=1;ao0en=1;ao1en=1;recorden=1;sounden=1;ftpen=1;captureen=1;preset="
      "9;";
  cam.SetCmdReply("ca2vlcfg  -act list -chn 1/D1,", all);
  cam.SetCmdReply("ca2mdcfg  -act list -chn 1/D1,", all);
  QxpCa2aicfgRecord loss;
  // The reply says 1 for these switches, so a 7 that survives proves the field was not copied.
  loss.ftpen = 7;
  loss.captureen = 7;
  loss.preset = "keep";
  ASSERT_EQ(p.GetVideoLossAction(&loss), 0);
  EXPECT_EQ(loss.interval, 3);
  EXPECT_EQ(loss.sounden, 1);
  EXPECT_EQ(loss.ftpen, 7);
  EXPECT_EQ(loss.captureen, 7);
  EXPECT_EQ(loss.preset.str(), "keep");
  // Starts from the record above with its 7s and "keep", so the change to 1 below can come from
  // this listing alone.
  QxpCa2aicfgRecord motion = loss;
  ASSERT_EQ(p.GetMotionAction(&motion), 0);
  EXPECT_EQ(motion.ftpen, 1);
  EXPECT_EQ(motion.captureen, 1);
  EXPECT_EQ(motion.preset.str(), "keep");
}

TEST_F(QxpCopies, GenericCommandsCopyFromTheMarker) {
  // GenGet looks for the marker inside the reply and copies from there on, so the status line in
  // front is dropped while "[Success]" itself stays in the result.
  cam.SetCmdReply("foo -act list", "HTTP-ish status\r\n[Success]key=1;");
  QxpGenericRecord r;
  // Filling the record with a non-zero byte makes the string comparison below prove that GenGet
  // terminates the result itself. The command is written afterwards because the fill covers it
  // too.
  memset(&r, 'z', sizeof r);
  snprintf(r.command, sizeof r.command, "foo -act list");
  ASSERT_EQ(p.GenGet(&r), 0);
  EXPECT_STREQ(r.result, "[Success]key=1;");
  cam.SetCmdReply("bar -act set", "[Failed]");
  memset(r.result, 'z', sizeof r.result);
  snprintf(r.command, sizeof r.command, "bar -act set");
  EXPECT_EQ(p.GenSet(&r), 201);
  // Compares the whole array by size, since an untouched result of 'z' bytes has no terminator. A
  // failed reply returns 201 and writes not even its "[Failed]" text.
  EXPECT_EQ(std::string(r.result, sizeof r.result), std::string(sizeof r.result, 'z'));
}

TEST_F(QxpCopies, PtzProtocolListsAreThoseOfTheReply) {
  cam.SetCmdReply("ptzcfg -act list -chn 1/D1,", "[Success]protocol=PELCO_P;addr=3;ps0=PELCO_D;ps1=PELCO_P;");
  // Three old entries against two in the reply: the result must have size 2, so the list is
  // replaced and not appended to. The names come from ps0 and ps1; the protocol key adds no entry.
  std::vector<CKxString> list = {CKxString("a"), CKxString("b"), CKxString("c")};
  ASSERT_EQ(p.GetPtzProtocols(&list), 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].str(), "PELCO_D");
  EXPECT_EQ(list[1].str(), "PELCO_P");
  QxpPtzcfgRecord cfg;
  cfg.protocols = {CKxString("x")};
  // GetPtzCfg is answered by the same scripted listing as GetPtzProtocols. It fills addr and the
  // protocol list together, again replacing the old entry.
  ASSERT_EQ(p.GetPtzCfg(&cfg), 0);
  EXPECT_EQ(cfg.addr, 3);
  EXPECT_EQ(cfg.protocols.size(), 2u);
}

TEST_F(QxpCopies, CapabilitiesOfTheLogin) {
  // Starts at -1 so that a value left unwritten cannot pass for a capability.
  int32_t caps[3] = {-1, -1, -1};
  ASSERT_EQ(p.GetCapabilities(caps), 0);
  EXPECT_EQ(caps[1], 2);  // grain type
  EXPECT_EQ(caps[2], 1);  // PTZ control
  // 200 is returned both for a null output pointer and for an object that has not logged in,
  // before anything is copied.
  EXPECT_EQ(p.GetCapabilities(nullptr), 200);
  CQxpProtocol none;
  EXPECT_EQ(none.GetCapabilities(caps), 200);
  // The reply text itself would pass; the 200 comes from the missing login, so even parsing a
  // reply depends on the state that a login sets up.
  EXPECT_EQ(none.ParseAudioReply(0, CKxString("[Success]"), caps), 200);
}

// GetVersion combines two sources: the device name from the version reply and the channel list
// kept since the login. The scripted reply has no channels, yet two are returned.
TEST_F(QxpCopies, VersionThenTheChannelList) {
  cam.SetCmdReply("version -act list", "[Success]qxpver=2.0;devname=Door;");
  QxpVersionRecord v;
  ASSERT_EQ(p.GetVersion(&v), 0);
  EXPECT_EQ(v.devname.str(), "Door");
  EXPECT_EQ(v.channels.size(), 2u);  // "stream1,stream2," of the login
}

TEST_F(QxpCopies, FailedRepliesLeaveTheRecordAndLoginIsNeeded) {
  // The reply carries a usable ao0=1 behind the failure marker, so the 5 below shows that the
  // marker is checked before any field is copied.
  cam.SetCmdReply("alarmoutcfg -act list -chn 1/D1,", "[Failed]ao0=1;");
  QxpAlarmoutcfgRecord out;
  out.ao0 = 5;
  EXPECT_EQ(p.GetAlarmOut(&out), 201);
  EXPECT_EQ(out.ao0, 5);
  CQxpProtocol none;
  EXPECT_EQ(none.GetAlarmOut(&out), 200);
  EXPECT_EQ(none.PtzDirectTo(1, 2, 3, 4, 5, 6, 7), 200);
  // A filled-in move, so that the 200 is due to the missing login and not to a null argument.
  QxpPtzMove move{0, 1, 1, 1};
  EXPECT_EQ(none.PtzControl(&move), 200);
}

}  // namespace

namespace {

// Like OpCase, but for operations that send several commands or none. An empty text list means
// that the arguments are refused before anything reaches the camera.
struct Sequence {
  const char* name;
  std::function<int(CQxpProtocol&)> run;
  int result;
  std::vector<std::string> texts;  // as the camera receives them, in order
};

// Compares the full run of commands each case added, so a missing, an extra or a swapped command
// fails. Mismatches do not end the loop; since the start is counted afresh per case, one wrong
// case does not shift those after it.
void RunSequences(FakeQxpCamera& cam, CQxpProtocol& p, const std::vector<Sequence>& cases) {
  for (const Sequence& c : cases) {
    const size_t before = cam.Commands().size();
    EXPECT_EQ(c.run(p), c.result) << c.name;
    // The list is copied once so that both iterators below belong to the same vector.
    std::vector<std::string> all = cam.Commands();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), c.texts)
        << c.name;
  }
}

// Builds a tour from (preset, time) pairs in one of eight static slots, so the pointer outlives
// the call and can be returned straight from a lambda. The ninth call in a process reuses the
// first slot, so a tour must not be held across that many calls. The pairs must fit the record's
// points array, as the index is not checked; the longest list used here has 33.
QxpTourRecord* TourOf(int tid, std::vector<std::pair<int, int>> points) {
  static QxpTourRecord tours[8];
  static int next = 0;
  QxpTourRecord* t = &tours[next++ % 8];
  memset(t, 0, sizeof *t);
  t->tid = tid;
  t->pointcount = static_cast<int>(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    t->points[i].preset = points[i].first;
    t->points[i].ttime = points[i].second;
  }
  return t;
}

TEST(QxpSequences, ProtocolTwo) {
  FakeQxpCamera::Profile prof;
  // With new_pelco=0 in the login's showweb reply, the guard and tour operations use the plain
  // guarder and ptz commands, not the pelcod20 ones.
  prof.showweb = "new_pelco=0;ptz_ctrl=1;graintype=2;";
  FakeQxpCamera cam(prof);
  CQxpProtocol p;
  KX_LOGIN_INFO info = LoginFor(cam.port());
  ASSERT_EQ(p.Login(7, &info), 0);
  ASSERT_EQ(p.SetChannel("1/D1,"), 0);
  static QxpTimecfgRecord time;
  static QxpGuarderRecord guard;
  // enable is left at zero, and the text has "-enable 0". Here all three guard values fit in one
  // command, whereas the new dialect needs several.
  guard.preset = 3;
  guard.time = 30;
  static QxpTourList tours;
  static QxpEthcfgRecord eth;
  // The record's order is masken, left, top, right, bottom, color; the command puts color second.
  // The differing numbers make a mix-up of sides visible in the text.
  static QxpVideoMaskRecord mask = {1, 640, 100, 960, 300, 2};
  static uint8_t table[200];
  static QxpTourRecord* big = TourOf(1, {});
  // The count alone is raised and no points are stored: SetTour has to refuse by pointcount, with
  // result 3 and no command sent, before a half-written tour could reach the camera.
  big->pointcount = 210;
  // GetTime and SetTime send two commands here with identical texts, one for the clock and one for
  // the NTP part; the 3.0 set replaces the second by ntpcfg. SetEthernet sends ipadaen first and
  // the addresses second. GetVideoMasks asks once per mask, ids 0 to 7, and a null table is
  // refused with 200 before the first of these.
  const std::vector<Sequence> cases = {
      {"GetTime",
       [](CQxpProtocol& q) { return q.GetTime(&time); },
       0,
       {"timecfg   -act list", "timecfg   -act list"}},
      {"SetTime",
       [](CQxpProtocol& q) { return q.SetTime(&time); },
       0,
       {"timecfg  -act set    -ntpen 0 -timezone 0 -time 0 -ntphost   ",
        "timecfg  -act set    -ntpen 0 -timezone 0 -time 0 -ntphost   "}},
      {"SetGuarder",
       [](CQxpProtocol& q) { return q.SetGuarder(&guard); },
       0,
       {"guarder  -act set  -enable 0 -time 30 -preset 3  -chn 1/D1,"}},
      {"GetTours", [](CQxpProtocol& q) { return q.GetTours(&tours); }, 0, {"ptz -cmd 47  -chn 1/D1,"}},
      {"SetTour",
       [](CQxpProtocol& q) {
         // A tour is written as a bracket: cmd 43 opens it, cmd 44 goes out once per point in
         // order, and cmd 45 closes it. Two points therefore give 4 commands, all with the tour's
         // tid.
         return q.SetTour(TourOf(2, {{5, 10}, {6, 20}}));
       },
       0,
       {"ptz -cmd 43  -tid 2 -chn 1/D1,", "ptz -cmd 44   -tid 2  -preset 5  -ttime 10 -chn 1/D1,",
        "ptz -cmd 44   -tid 2  -preset 6  -ttime 20 -chn 1/D1,", "ptz -cmd 45  -tid 2 -chn 1/D1,"}},
      {"SetTour 210 points", [](CQxpProtocol& q) { return q.SetTour(big); }, 3, {}},
      {"CallTour",
       [](CQxpProtocol& q) { return q.CallTour(TourOf(2, {})); },
       0,
       {"ptz -cmd 46  -tid 2 -chn 1/D1,"}},
      {"SetEthernet",
       [](CQxpProtocol& q) { return q.SetEthernet(&eth); },
       0,
       {"ethcfg -act set  -ipadaen 0 ",
        "ethcfg -act set  -ethip  -ethmask  -ethmac  -ethgw  -dns  -ethdhcp 0 "}},
      {"SetVideoMask",
       [](CQxpProtocol& q) { return q.SetVideoMask(1, &mask); },
       0,
       {"vicfg -act set  -maskid 1  -masken 1 -color 2 -left 640 -top 100 -right 960 -bottom 300   -chn "
        "1/D1,"}},
      {"GetVideoMasks",
       [](CQxpProtocol& q) { return q.GetVideoMasks(table); },
       0,
       {"vicfg  -act list -maskid 0 -chn 1/D1,", "vicfg  -act list -maskid 1 -chn 1/D1,",
        "vicfg  -act list -maskid 2 -chn 1/D1,", "vicfg  -act list -maskid 3 -chn 1/D1,",
        "vicfg  -act list -maskid 4 -chn 1/D1,", "vicfg  -act list -maskid 5 -chn 1/D1,",
        "vicfg  -act list -maskid 6 -chn 1/D1,", "vicfg  -act list -maskid 7 -chn 1/D1,"}},
      {"GetVideoMasks null", [](CQxpProtocol& q) { return q.GetVideoMasks(nullptr); }, 200, {}},
  };
  RunSequences(cam, p, cases);
}

}  // namespace

namespace {

TEST(QxpSequences, NewPelcoDialectOfProtocolTwo) {
  FakeQxpCamera cam;  // new_pelco=1
  CQxpProtocol p;
  KX_LOGIN_INFO info = LoginFor(cam.port());
  ASSERT_EQ(p.Login(7, &info), 0);
  ASSERT_EQ(p.SetChannel("1/D1,"), 0);
  // Stops here if the login did not recognise the dialect, as the expected texts below would then
  // all be wrong for one and the same reason.
  ASSERT_TRUE(p.NewPelco());
  static QxpGuarderRecord on = {1, 30, 3};
  // Disabling still writes preset 3 and time 30 first, and then sends a third command, cmd 1.
  // Enabling ends after the first two.
  static QxpGuarderRecord off = {0, 30, 3};
  static QxpTourList tours;
  // The whole tour goes out in one packet. Its first number is the tid less one, so tid 2 gives 1,
  // and the third is the number of point slots, 32. The preset-time pairs 5-10, 6-20 and 7-30
  // follow.
  std::string padded = "pelcod20ctrl -type 14 -cmd 21 -packet 1-120-32-5-10-6-20-7-30";
  // The packet has a fixed length: 3 real points plus 29 fillers of "-0-3" make the 32 slots.
  for (int i = 3; i < 32; ++i) padded += "-0-3";
  const std::vector<Sequence> cases = {
      {"SetGuarder enabled",
       [](CQxpProtocol& q) { return q.SetGuarder(&on); },
       0,
       {"pelcod20ctrl -type 6 -cmd 5 -data2 3", "pelcod20ctrl -type 6 -cmd 6 -data2 30"}},
      {"SetGuarder disabled",
       [](CQxpProtocol& q) { return q.SetGuarder(&off); },
       0,
       {"pelcod20ctrl -type 6 -cmd 5 -data2 3", "pelcod20ctrl -type 6 -cmd 6 -data2 30",
        "pelcod20ctrl -type 6 -cmd 1"}},
      {"SetTour",
       [](CQxpProtocol& q) {
         return q.SetTour(TourOf(2, {{5, 10}, {6, 20}, {7, 30}}));
       },
       0,
       {padded}},
      {"SetTour tid 0",
       [](CQxpProtocol& q) {
         // Camera ids start at 0 and tids at 1, so tid 0 would give id -1; it is refused with 3
         // and nothing is sent.
         return q.SetTour(TourOf(0, {{5, 10}}));
       },
       3,
       {}},
      {"SetTour tid 5",
       [](CQxpProtocol& q) {
         // The camera has four tours, ids 0 to 3, which makes tid 4 the last valid one and 5 the
         // first one refused.
         return q.SetTour(TourOf(5, {{5, 10}}));
       },
       3,
       {}},
      {"SetTour 33 points",
       [](CQxpProtocol& q) {
         // One point more than the packet's 32 slots. The tour is refused whole and not cut short.
         return q.SetTour(TourOf(1, std::vector<std::pair<int, int>>(33, {1, 1})));
       },
       3,
       {}},
      {"CallTour",
       [](CQxpProtocol& q) { return q.CallTour(TourOf(1, {})); },
       0,
       {"pelcod20ctrl -type 3 -cmd 1 -data2 0"}},
      {"GetTours",
       [](CQxpProtocol& q) { return q.GetTours(&tours); },
       0,
       {"pelcod20cfg -act list -cmd 9 -id 0", "pelcod20cfg -act list -cmd 9 -id 1",
        "pelcod20cfg -act list -cmd 9 -id 2", "pelcod20cfg -act list -cmd 9 -id 3"}},
  };
  RunSequences(cam, p, cases);
  // Four tours appended to what the caller held.
  EXPECT_EQ(tours.tours.size(), 4u);
}

// Checks operations made of several commands: which partial failures turn into 201, and what the
// caller's data looks like afterwards. The replies are scripted before the login, and no channel
// is set, so the command texts in this test have no channel option.
TEST(QxpSequences, FailedStepsFailTheOperation) {
  FakeQxpCamera cam;  // new_pelco=1
  cam.SetCmdReply("pelcod20ctrl -type 6 -cmd 5 -data2 3", "[Failed]");
  // All four tour listings fail; with none readable, GetTours reports 201.
  for (int id = 0; id < 4; ++id)
    cam.SetCmdReply("pelcod20cfg -act list -cmd 9 -id " + std::to_string(id), "[Failed]");
  cam.SetCmdReply("ethcfg -act set  -ipadaen 0 ", "[Failed]");
  // Masks 0 and 1 are answered normally and mask 2 fails, which puts the failure in the middle of
  // the run of eight.
  cam.SetCmdReply("vicfg  -act list -maskid 2", "[Failed]");
  cam.SetCmdReply("vicfg  -act list -maskid 0", "[Success]masken=1;left=4;top=5;right=6;bottom=7;color=1;");
  CQxpProtocol p;
  KX_LOGIN_INFO info = LoginFor(cam.port());
  ASSERT_EQ(p.Login(7, &info), 0);
  QxpGuarderRecord guard = {1, 30, 3};
  EXPECT_EQ(p.SetGuarder(&guard), 201);  // the first of two steps was refused
  QxpTourList tours;
  // GetTours appends, so the two entries held before must still be the whole list after the
  // failure.
  tours.tours.resize(2);
  EXPECT_EQ(p.GetTours(&tours), 201);  // no tour could be read
  EXPECT_EQ(tours.tours.size(), 2u);
  QxpEthcfgRecord eth;
  EXPECT_EQ(p.SetEthernet(&eth), 201);  // the address adaptation was refused
  uint8_t table[200];
  // A marker byte that shows which parts of the table were written.
  memset(table, 0xee, sizeof table);
  const size_t before = cam.Commands().size();
  // Three commands go out, for ids 0, 1 and 2, and ids 3 to 7 are not asked for. Entries read
  // before the failure stay in the table, so after a 201 the caller holds a partly updated one.
  EXPECT_EQ(p.GetVideoMasks(table), 201);
  EXPECT_EQ(cam.Commands().size(), before + 3);  // stops at the first failed mask
  QxpVideoMaskRecord first;
  // The records begin eight bytes into the table. They are copied out because a plain byte array
  // does not guarantee the alignment of the record type.
  memcpy(&first, table + 8, sizeof first);
  EXPECT_EQ(first.left, 4);
  EXPECT_EQ(first.bottom, 7);
  EXPECT_EQ(table[8 + 2 * sizeof(QxpVideoMaskRecord)], 0xee);  // the third entry is untouched
  EXPECT_EQ(table[0], 0xee);                                   // the caller's first eight bytes too
}

}  // namespace

namespace {

// The same set-up against a camera that reports version 3.0, which makes the login choose the
// other command set. The channel is a stream name here, and it is not sent as an option.
class QxpThree : public ::testing::Test {
 protected:
  // Static because it is called while the fixture's members are still being constructed, to
  // initialise the camera.
  static FakeQxpCamera::Profile Three() {
    FakeQxpCamera::Profile prof;
    prof.version = "3.0";
    return prof;
  }
  void SetUp() override {
    KX_LOGIN_INFO info = LoginFor(cam.port());
    ASSERT_EQ(p.Login(7, &info), 0);
    // The second stream: encoder commands turn the name into "-id 1", and encoder listings use it
    // to pick the block with id=1.
    ASSERT_EQ(p.SetChannel("stream2"), 0);
  }
  FakeQxpCamera cam{Three()};
  CQxpProtocol p;
};

TEST_F(QxpThree, CommandTextsWithoutTheChannelOption) {
  // The values are spread over two commands: timecfg gets timezone 8 and time 1000, and ntpcfg
  // gets the switch, host, interval 60 and port 123. GetTime has a record of its own, so its
  // listing cannot change these.
  static QxpTimecfgRecord time{56, 1000, 8, 1, "ntp.lan", 123, 60};
  static QxpTimecfgRecord readTime;
  static QxpPresetParam preset;
  preset.num = 3;
  // In the 3.0 set a name leads to a second command after the preset is stored, with number and
  // name joined as "3-gate".
  preset.name = "gate";
  static QxpGuarderRecord guard;
  static QxpPresetList presets;
  // 1024, 25 and 50 come back as bps, fps and gop; the order in the record is not the order in the
  // text.
  static QxpEnccfgRecord enc{32, 1024, 0, 1, 0, 25, 0, 50};
  static QxpEnccfgRecord readEnc;
  static QxpCa2aicfgRecord action;
  static uint8_t table[200];
  static QxpVideoMaskRecord mask = {1, 640, 100, 960, 300, 2};
  static QxpAlarmincfgRecord alarmIn;
  static QxpUserList users;
  // Several listings return all entries at once in this set: GetAlarmAction sends no "-aisel 2"
  // and picks the input from the reply, and GetVideoMasks needs one command instead of eight.
  const std::vector<Sequence> cases = {
      {"GetTime", [](CQxpProtocol& q) { return q.GetTime(&readTime); }, 0,
       {"timecfg   -act list", "ntpcfg   -act list"}},
      {"SetTime",
       [](CQxpProtocol& q) { return q.SetTime(&time); },
       0,
       {"timecfg  -act set   -timezone 8 -time 1000 ",
        "ntpcfg -act set    -ntpen 1 -ntphost ntp.lan -interval 60 -ntpport 123 "}},
      {"SetPreset with its name",
       [](CQxpProtocol& q) { return q.SetPreset(&preset); },
       0,
       {"pelcod20ctrl -type 2 -cmd 1 -data2 3", "pelcod20ctrl -type 14 -cmd 7 -packet 3-gate"}},
      {"ClearPreset", [](CQxpProtocol& q) { return q.ClearPreset(&preset); }, 0,
       {"pelcod20ctrl -type 2 -cmd 3 -data2 3"}},
      {"GetGuarder", [](CQxpProtocol& q) { return q.GetGuarder(&guard); }, 0, {"pelcod20cfg -act list -cmd 6"}},
      {"GetPresets", [](CQxpProtocol& q) { return q.GetPresets(&presets); }, 0, {"pelcod20cfg -act list -cmd 8"}},
      {"GetEncoder", [](CQxpProtocol& q) { return q.GetEncoder(&readEnc); }, 0, {"devvecfg -act list"}},
      {"SetEncoder", [](CQxpProtocol& q) { return q.SetEncoder(&enc); }, 0,
       {"devvecfg -id 1 -act set  -bps 1024 -gop 50 -fps 25 -fixbps 0 -fixfps 1 "}},
      {"GetAlarmAction", [](CQxpProtocol& q) { return q.GetAlarmAction(2, &action); }, 0, {"ca2aicfg  -act list"}},
      {"GetAlarmIn", [](CQxpProtocol& q) { return q.GetAlarmIn(&alarmIn); }, 0, {"alarmincfg  -act list"}},
      {"GetUsers", [](CQxpProtocol& q) { return q.GetUsers(&users); }, 0, {"userpasswd  -act list"}},
      {"StartManualRecord", [](CQxpProtocol& q) { return q.StartManualRecord(); }, 0,
       {"devrecordcfg -act set  -recorden 1"}},
      {"GetVideoMasks one listing", [](CQxpProtocol& q) { return q.GetVideoMasks(table); }, 0,
       {"videomaskcfg  -act list"}},
      // Before the first stream the camera has no picture size: scale 1.
      {"SetVideoMask unscaled", [](CQxpProtocol& q) { return q.SetVideoMask(1, &mask); }, 0,
       {"videomaskcfg -act set  -maskid 1  -masken 1 -color 2 -left 640 -top 100 -right 960 -bottom 300  "}},
  };
  RunSequences(cam, p, cases);
}

TEST_F(QxpThree, RepliesReadByTheThreeZeroRecords) {
  // Listings with several entries come as blocks that end in '#'. The two blocks differ in bps, so
  // 512 proves that the id=1 block was read and not the first one.
  cam.SetCmdReply("devvecfg -act list",
                  "[Success]id=0;bps=4096;fps=30;gop=60;fixbps=0;fixfps=0;#id=1;bps=512;fps=15;gop=30;fixbps=1;"
                  "fixfps=0;#");
  // The first block has acen=0 and the wanted one acen=1, so reading the wrong block would show.
  cam.SetCmdReply("ca2aicfg  -act list", "[Success]aisel=1;acen=0;#aisel=2;acen=1;recorden=1;#");
  cam.SetCmdReply("videomaskcfg  -act list",
                  "[Success]maskid=0;masken=1;left=10;top=20;right=30;bottom=40;color=1;#maskid=4;masken=1;#");
  cam.SetCmdReply("ntpcfg   -act list", "[Success]ntpen=1;ntphost=ntp.lan;interval=30;ntpport=123;");
  cam.SetCmdReply("timecfg   -act list", "[Success]time=5000;timezone=8;");
  // Preset entries have no key of their own: after the count, each is written as number, colon and
  // name.
  cam.SetCmdReply("pelcod20cfg -act list -cmd 8", "[Success]num=2;1:door;2:yard;");
  QxpEnccfgRecord enc{};
  ASSERT_EQ(p.GetEncoder(&enc), 0);
  EXPECT_EQ(enc.bps, 512);  // the channel's stream2 block
  // The chosen block has fixbps=1 and is reported as brmode 0.
  EXPECT_EQ(enc.brmode, 0);
  QxpCa2aicfgRecord action;
  ASSERT_EQ(p.GetAlarmAction(2, &action), 0);
  EXPECT_EQ(action.acen, 1);
  EXPECT_EQ(action.recorden, 1);
  uint8_t table[200];
  memset(table, 0xee, sizeof table);
  ASSERT_EQ(p.GetVideoMasks(table), 0);
  QxpVideoMaskRecord m[8];
  memcpy(m, table + 8, sizeof m);
  EXPECT_EQ(m[0].right, 30);  // as reported, no scale
  // The block's maskid decides the place in the table, not its position in the reply: the second
  // block has maskid=4 and lands in entry 4.
  EXPECT_EQ(m[4].masken, 1);
  EXPECT_EQ(table[0], 0xee);
  QxpTimecfgRecord time{};
  // One record is filled from two replies: time and timezone from timecfg, the NTP values from
  // ntpcfg.
  ASSERT_EQ(p.GetTime(&time), 0);
  EXPECT_EQ(time.time, 5000);
  EXPECT_EQ(time.ntpport, 123);
  EXPECT_STREQ(time.ntphost, "ntp.lan");
  QxpPresetList presets;
  // Five old entries against two in the reply: unlike GetTours, GetPresets replaces the caller's
  // list.
  presets.presets.resize(5);
  ASSERT_EQ(p.GetPresets(&presets), 0);
  ASSERT_EQ(presets.presets.size(), 2u);
  EXPECT_EQ(presets.presets[1].name.str(), "yard");
}

// GetDdns asks both providers and folds the answers into one record, where ddnsprovider 0 stands
// for ddnszamp and 1 for ddnsvexo. An enabled second provider is the one reported. A failed second
// listing does not fail the call when the first passed; both failed gives 201.
TEST_F(QxpThree, DdnsThroughTheTwoProviders) {
  const struct {
    const char* name;
    const char* first;   // reply to the first provider's listing
    const char* second;  // and to the second's
    int result, provider, enabled;
  } cases[] = {
      {"second only", "[Success]ddnsen=0;ddnsuser=a;", "[Success]enable=1;user=b;maindomain=x.lan;", 0, 1, 1},
      {"first only", "[Success]ddnsen=1;ddnsuser=a;", "[Success]enable=0;", 0, 0, 1},
      {"neither", "[Success]ddnsen=0;", "[Success]enable=0;", 0, 0, 0},
      {"second failed", "[Success]ddnsen=1;", "[Failed]", 0, 1, 1},
      {"both failed", "[Failed]", "[Failed]", 201, 0, 0},
  };
  for (const auto& c : cases) {
    // Each round scripts the same two command texts anew, so the latest reply for a text has to be
    // the one in force.
    cam.SetCmdReply("ddnszamp -act list", c.first);
    cam.SetCmdReply("ddnsvexo -act list", c.second);
    QxpDdnscfgRecord r;
    // Zeroed so that the provider and switch expected after two failures are the caller's own
    // values, left alone.
    memset(&r, 0, sizeof r);
    const size_t before = cam.Commands().size();
    EXPECT_EQ(p.GetDdns(&r), c.result) << c.name;
    // Both listings are sent in all five cases, even when the first one is already enabled or has
    // failed.
    EXPECT_EQ(cam.Commands().size(), before + 2) << c.name;
    EXPECT_EQ(r.ddnsprovider, c.provider) << c.name;
    // Compared as on or off, so the test does not depend on which non-zero value marks an enabled
    // entry.
    EXPECT_EQ(r.ddnsen != 0 ? 1 : 0, c.enabled) << c.name;
  }
}

TEST_F(QxpThree, DdnsSettingByProviderAndItsReply) {
  QxpDdnscfgRecord r;
  memset(&r, 0, sizeof r);
  r.ddnsen = 1;
  snprintf(r.ddnsurl, sizeof r.ddnsurl, "cam.lan");
  snprintf(r.ddnsuser, sizeof r.ddnsuser, "u");
  snprintf(r.ddnspasswd, sizeof r.ddnspasswd, "p");
  EXPECT_EQ(p.SetDdns(&r), 0);
  // Provider 0 receives the URL under the option -ddnsprovider, which here holds the host name and
  // not the provider number.
  EXPECT_EQ(cam.Commands().back(), "ddnszamp -act set -ddnsen 1 -ddnsprovider cam.lan -ddnsuser u -ddnspasswd p");
  // Changing this number alone redirects the same record to the second provider, whose command
  // names the fields -maindomain, -user and -password.
  r.ddnsprovider = 1;
  const std::string second = "ddnsvexo -act set -ddnsen 1 -maindomain cam.lan -user u -password p";
  cam.SetCmdReply(second, "[Failed]");
  EXPECT_EQ(p.SetDdns(&r), 201);  // a refused setting is no success
  EXPECT_EQ(cam.Commands().back(), second);
}

TEST(QxpSequences, NewPelcoPresetsAndGuardOfProtocolTwo) {
  FakeQxpCamera cam;  // 2.0, new_pelco=1
  // The reply uses other names than the record: guard_action becomes enable, guard_time becomes
  // time and action_num becomes preset. The three values differ, so a swapped pair would fail.
  cam.SetCmdReply("pelcod20cfg -act list -cmd 6", "[Success]guard_action=1;guard_time=40;action_num=2;");
  CQxpProtocol p;
  KX_LOGIN_INFO info = LoginFor(cam.port());
  ASSERT_EQ(p.Login(7, &info), 0);
  ASSERT_EQ(p.SetChannel("1/D1,"), 0);
  static QxpPresetParam preset;
  preset.num = 3;
  // The name is set on purpose: on a 2.0 camera SetPreset still sends the one command with the
  // number, whereas the 3.0 set adds a second one for the name.
  preset.name = "gate";
  static QxpPresetList presets;
  const std::vector<Sequence> cases = {
      {"SetPreset without a name", [](CQxpProtocol& q) { return q.SetPreset(&preset); }, 0,
       {"pelcod20ctrl -type 2 -cmd 1 -data2 3"}},
      {"GetPresets", [](CQxpProtocol& q) { return q.GetPresets(&presets); }, 0, {"pelcod20cfg -act list -cmd 8"}},
  };
  RunSequences(cam, p, cases);
  QxpGuarderRecord guard;
  ASSERT_EQ(p.GetGuarder(&guard), 0);
  // GetGuarder reads through the same listing in this dialect as in the 3.0 set, with no channel
  // option although one is set.
  EXPECT_EQ(cam.Commands().back(), "pelcod20cfg -act list -cmd 6");
  EXPECT_EQ(guard.enable, 1);
  EXPECT_EQ(guard.time, 40);
  EXPECT_EQ(guard.preset, 2);
}

}  // namespace

namespace {

// Covers settings whose 3.0 text differs from the 2.0 one, along with operations marked as
// inherited. For image and audio listings the inherited text is the 2.0 text without its channel
// option.
TEST_F(QxpThree, OperationTextsOfTheThreeZeroSet) {
  static QxpCacentercfgRecord center;
  // Host and port are all that the 3.0 alarm centre command carries; the trigger switches and the
  // interval of the 2.0 text are gone.
  center.achost = "10.0.0.9";
  center.acport = 7000;
  static QxpCaemailcfgRecord email;
  static QxpCaftpRecord ftp;
  static QxpCarecordcfgRecord record;
  record.recordtime = 30;
  static QxpCa2aicfgRecord action;
  // The second value is sent as "-mode 1" through authmode, where the 2.0 set sends "-enable"
  // through authen.
  static QxpAuthenRecord authen{8, 1};
  // The password option differs between two operations on the same user: AddUser sends -password,
  // while the inherited ModifyUser keeps -passwd. Both spellings are expected.
  static QxpUserEntry user = {72, "bob", "pw1", 2};
  static QxpVicfgRecord image;
  // Left at its defaults, which are not all zero: the text shows parity N and protocol
  // PELCO_D(QIV).
  static QxpPtzcfgRecord ptz;
  // After the first value come two groups of enable, codec and vencsize: 1, 2, 3 for id 0 and 1,
  // 4, 5 for id 1. The ids are not in the record values; they follow from the position.
  static QxpDevvecfgChnsRecord chns{28, 1, 2, 3, 1, 4, 5};
  static QxpAlarmincfgRecord alarmIn;
  // After the first value the order is index, enable, left, top and content, giving 1, 1, 2, 3 and
  // "Door".
  static QxpOsdStrRecord osd{52, 1, 1, 2, 3, "Door"};
  static QxpPresetParam preset;
  preset.num = 4;
  static QxpSearchfilecfgRecord search{};
  search.type = 2;
  search.mode = 2;
  // In this mode the search covers the whole day of the end time: the start is left zero and the
  // hour 10 is ignored, and the text runs from 00:00:00 to 23:59:59 on 2024-02-29. The leap day
  // also checks that the date passes through unchanged.
  search.end = QxpSearchTime{2024, 2, 29, 4, 10, 0, 0};
  static QxpMdmbcfgRecord motion;
  // Listings fill records of their own: the settings above stay as written.
  static QxpCacentercfgRecord readCenter;
  static QxpCarecordcfgRecord readRecord;
  static QxpAuthenRecord readAuthen;
  static QxpVicfgRecord readImage;
  static QxpAudiocfgRecord audio;
  static QxpOsdcfgRecord osdcfg;
  // A schedule with nothing switched on: seven day entries with mask 0 and a trailing comma.
  // SetAlarmIn sends one schedule for each of its four inputs.
  const std::string none = "0:0,1:0,2:0,3:0,4:0,5:0,6:0,";
  // Some texts drop fields that the 2.0 set sends: SetVideoLossAction has no recorden, and
  // SetAlarmAction has no preset and puts -aisel first. SetAlarmRecord shares the devrecordcfg
  // command with manual recording and differs from it by its option, -recordtime against
  // -recorden.
  const std::vector<Sequence> cases = {
      {"GetAlarmCenter", [](CQxpProtocol& q) { return q.GetAlarmCenter(&readCenter); }, 0, {"accfg -act list"}},
      {"SetAlarmCenter", [](CQxpProtocol& q) { return q.SetAlarmCenter(&center); }, 0,
       {"accfg -act set -achost 10.0.0.9 -acport 7000 "}},
      {"GetAlarmEmail", [](CQxpProtocol& q) { return q.GetAlarmEmail(&email); }, 0, {"emailcfg  -act list"}},
      {"SetAlarmEmail", [](CQxpProtocol& q) { return q.SetAlarmEmail(&email); }, 0,
       {"emailcfg -act set -smtpserver  -smtpuser  -smtppasswd  -toaddr "}},
      {"GetAlarmFtp", [](CQxpProtocol& q) { return q.GetAlarmFtp(&ftp); }, 0, {"ftpclicfg  -act list"}},
      {"SetAlarmFtp", [](CQxpProtocol& q) { return q.SetAlarmFtp(&ftp); }, 0,
       {"ftpclicfg -act set -host  -user  -passwd  -path  -type 0"}},
      {"GetAlarmRecord", [](CQxpProtocol& q) { return q.GetAlarmRecord(&readRecord); }, 0, {"devrecordcfg  -act list"}},
      {"SetAlarmRecord", [](CQxpProtocol& q) { return q.SetAlarmRecord(&record); }, 0,
       {"devrecordcfg -act set -recordtime 30"}},
      {"SetVideoLossAction", [](CQxpProtocol& q) { return q.SetVideoLossAction(&action); }, 0,
       {"ca2vlcfg -act set  -acen 0 -emailen 0 -ao0en 0 -ao1en 0  -sounden 0  -interval 10 "}},
      {"SetAlarmAction", [](CQxpProtocol& q) { return q.SetAlarmAction(3, &action); }, 0,
       {"ca2aicfg -act set  -aisel 3 -acen 0 -emailen 0 -ao0en 0 -ao1en 0 -recorden 0 -sounden 0  -interval 10  "
        "-ftpen 0  -captureen 0 "}},
      {"GetAuthen", [](CQxpProtocol& q) { return q.GetAuthen(&readAuthen); }, 0, {"authmode  -act list"}},
      {"SetAuthen", [](CQxpProtocol& q) { return q.SetAuthen(&authen); }, 0, {"authmode  -act set -mode 1"}},
      {"AddUser", [](CQxpProtocol& q) { return q.AddUser(&user); }, 0,
       {"userpasswd -act add -user bob -password pw1 -group 2"}},
      {"ModifyUser inherited", [](CQxpProtocol& q) { return q.ModifyUser(&user); }, 0,
       {"userpasswd -act set -user bob -passwd pw1 -group 2"}},
      {"SetImage", [](CQxpProtocol& q) { return q.SetImage(&image); }, 0,
       {"vicfg -act set    -bright 0 -contrast 0 -hue 0 -saturation 0 -lampfrequency 0 -reverse 0 -gain 0"}},
      {"GetImage inherited", [](CQxpProtocol& q) { return q.GetImage(&readImage); }, 0, {"vicfg -act list"}},
      {"SetPtzCfg", [](CQxpProtocol& q) { return q.SetPtzCfg(&ptz); }, 0,
       {"ptzcfg -act set   -baud 0 -data 0 -stop 0 -parity N -addr 0  -protocol PELCO_D(QIV) -hreverse 0 "
        "-vreverse 0"}},
      {"SetDevveChannels", [](CQxpProtocol& q) { return q.SetDevveChannels(&chns); }, 0,
       {"devvecfg -act set  -id 0 -enable 1 -codec 2 -vencsize 3  -id 1 -enable 1 -codec 4 -vencsize 5 "}},
      {"SetAlarmIn", [](CQxpProtocol& q) { return q.SetAlarmIn(&alarmIn); }, 0,
       {"alarmincfg -act set    -ai0en 0 -ai1en 0 -ai2en 0 -ai3en 0 -timestrategy0 " + none +
        "  -timestrategy1 " + none + "  -timestrategy2 " + none + "  -timestrategy3 " + none + "  "}},
      {"SearchFile", [](CQxpProtocol& q) { return q.SearchFile(&search); }, 0,
       {"searchfilecfg  -act list -suffix 2 -type 1 -research 0 -starttime '2024-02-29 00:00:00' -endtime "
        "'2024-02-29 23:59:59' -itemnum 20 "}},
      {"SetOsdStr", [](CQxpProtocol& q) { return q.SetOsdStr(&osd); }, 0,
       {"osdstrcfg -act set -index 1 -enable 1 -left 2 -top 3 -content Door"}},
      {"CallPreset", [](CQxpProtocol& q) { return q.CallPreset(&preset); }, 0,
       {"pelcod20ctrl -type 2 -cmd 2 -data2 4"}},
      {"StopManualRecord", [](CQxpProtocol& q) { return q.StopManualRecord(); }, 0,
       {"devrecordcfg -act set  -recorden 0"}},
      {"GetMotion inherited", [](CQxpProtocol& q) { return q.GetMotion(&motion); }, 0, {"mdmbcfg  -act list"}},
      {"GetAudio inherited", [](CQxpProtocol& q) { return q.GetAudio(&audio); }, 0, {"audiocfg -act list"}},
      {"GetOsd inherited", [](CQxpProtocol& q) { return q.GetOsd(&osdcfg); }, 0, {"osdcfg   -act list"}},
  };
  RunSequences(cam, p, cases);
}

}  // namespace
