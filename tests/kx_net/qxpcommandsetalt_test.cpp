// The 3.0 command set: the texts and codes of its own builders, the inherited
// builders without the channel option, and the reply dispatch by code.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "qxpcommandsetalt.h"

using namespace kxnet;

namespace {

// Each builder row runs on its own command set, and the pending text and command code are compared
// with the golden values. The reply tests work the other way round: a List or Set call first
// leaves its code, and for some commands a selector, in the set, then ParseReply uses that state
// to decide how to read the "[Success]" string, and the result is read from the set's record
// members. Builder before parser is therefore a required order. Where a reply must leave a record
// alone, the expected value is the one the record held before.
struct Golden {
  const char* name;
  // Rows capture the test's local records by reference, so a builder has to run while those locals
  // still exist, as the loop at the end of the same test does.
  std::function<void(CQxpCommandSetAlt&)> build;
  std::string text;
  int code;
};

TEST(QxpCommandSetAlt, BuildersGiveTheirTextsAndCodes) {
  // The selector is passed to most builders, yet it shows up in few expected texts: SetEncoder
  // turns it into -id 0, and SetOsdStrEnable writes it after -chn.
  const CKxString c("stream1");
  QxpUserEntry user{};
  snprintf(user.user, sizeof user.user, "op");
  snprintf(user.password, sizeof user.password, "pw1");
  user.group = 2;
  QxpGuarderRecord guard;
  guard.enable = 1;
  guard.time = 30;
  guard.preset = 3;
  // After the leading 28, which is not in the text, the values form two groups of three: 1, 2, 3
  // become enable, codec and vencsize of id 0, and 0, 5, 6 those of id 1.
  QxpDevvecfgChnsRecord chns{28, 1, 2, 3, 0, 5, 6};
  QxpAlarmincfgRecord ai;
  ai.ai1en = 1;
  // The day flag and the hour flag together give day 0 the value -2147483647, which is 0x80000001
  // as a signed 32-bit number: bits 31 and 0 set. Days without flags print 0.
  ai.timestrategy2.dayEnabled[0] = 1;
  ai.timestrategy2.hourOn[0][0] = 1;
  // One record feeds two builders: SetTime writes only timezone and time, while SetNtp writes only
  // the ntp keys, interval included.
  QxpTimecfgRecord tm{};
  tm.time = 1000;
  tm.timezone = 8;
  tm.ntpen = 1;
  snprintf(tm.ntphost, sizeof tm.ntphost, "pool.lan");
  tm.ntpport = 123;
  tm.interval = 60;
  // The positions are enable, left, top, right, bottom, colour. The text puts the colour before
  // the edges, so swapping the last value with a coordinate would show.
  QxpVideoMaskRecord mask{1, 10, 20, 30, 40, 2};
  QxpPtzcfgRecord ptz;
  // Two fields are translated rather than printed as numbers: type 9 is expected as PELCO_D(QIV)
  // and parity 2 as E.
  ptz.type = 9;
  ptz.baud = 9600;
  ptz.data = 8;
  ptz.stop = 1;
  ptz.parity = 2;
  ptz.addr = 1;
  QxpVicfgRecord vi;
  vi.bright = 1;
  vi.reverse = 1;
  vi.gain = 3;
  // This field is set but has no key in the expected SetImage text.
  vi.save = 1;
  // No interval is assigned here, and the alarm text is expected to carry -interval 10. The preset
  // "5" does not appear in that text.
  QxpCa2aicfgRecord act;
  act.acen = 1;
  act.captureen = 1;
  act.preset = "5";
  // The copy has an interval of 7, to show that an assigned value replaces the 10, and recorden 1,
  // to show that the video loss text has no -recorden key even when the field is set.
  QxpCa2aicfgRecord act7 = act;
  act7.interval = 7;
  act7.recorden = 1;
  QxpCarecordcfgRecord rec;
  rec.recordtime = 30;
  // The trigger is set to show that SetAlarmRecord sends the record time alone.
  rec.trigger.ai0en = 1;
  QxpCacentercfgRecord center;
  center.achost = "10.0.0.9";
  center.acport = 7000;
  QxpCaemailcfgRecord email;
  email.smtpserver = "mx";
  email.smtpuser = "u";
  email.smtppasswd = "p";
  email.toaddr = "t@x";
  QxpCaftpRecord ftp;
  ftp.host = "h";
  ftp.user = "u";
  ftp.passwd = "p";
  ftp.path = "/up";
  ftp.type = 1;
  QxpEnccfgRecord enc{32, 2048, 0, 0, 1, 25, 0, 50};
  QxpAuthenRecord authen{8, 2};
  QxpSearchfilecfgRecord search{};
  search.type = 1;
  // Only the end time is filled. The expected range runs from 00:00:00 to 23:59:59 on 2015-06-01,
  // so the date comes from the end and its 8:30 is dropped. The type 1 set above appears as -type
  // 3.
  search.end = QxpSearchTime{2015, 6, 1, 1, 8, 30, 0};
  QxpPresetParam preset;
  preset.num = 3;
  preset.name = "gate";
  QxpOsdStrRecord osd{52, 2, 5, 10, 20, "Gate A"};
  QxpImageCtrlRecord ic{};
  // This is the only field that is not zero, and the expected text has -index 4 with -enable 1.
  ic.reserved2 = 1;
  const std::string sched2 = "0:-2147483647,1:0,2:0,3:0,4:0,5:0,6:0,";
  const std::string none = "0:0,1:0,2:0,3:0,4:0,5:0,6:0,";
  // Doubled and trailing spaces in these strings are part of the expected command text, since the
  // comparison is exact.
  const Golden cases[] = {
      {"StartManualRecord", [&](auto& s) { s.StartManualRecord(c); }, "devrecordcfg -act set  -recorden 1", 78},
      {"StopManualRecord", [&](auto& s) { s.StopManualRecord(c); }, "devrecordcfg -act set  -recorden 0", 79},
      {"AddUser", [&](auto& s) { s.AddUser(c, user); }, "userpasswd -act add -user op -password pw1 -group 2", 7},
      {"ListGuarder", [&](auto& s) { s.ListGuarder(c); }, "pelcod20cfg -act list -cmd 6", 10},
      {"SetGuarder", [&](auto& s) { s.SetGuarder(c, guard); }, "pelcod20ctrl -type 6 -cmd 5 -data2 3", 11},
      {"SetDevveChannels", [&](auto& s) { s.SetDevveChannels(chns); },
       "devvecfg -act set  -id 0 -enable 1 -codec 2 -vencsize 3  -id 1 -enable 0 -codec 5 -vencsize 6 ", 99},
      {"SetAlarmIn", [&](auto& s) { s.SetAlarmIn(c, ai); },
       "alarmincfg -act set    -ai0en 0 -ai1en 1 -ai2en 0 -ai3en 0 -timestrategy0 " + none + "  -timestrategy1 " +
           none + "  -timestrategy2 " + sched2 + "  -timestrategy3 " + none + "  ",
       31},
      {"SetTime", [&](auto& s) { s.SetTime(c, tm); }, "timecfg  -act set   -timezone 8 -time 1000 ", 41},
      {"ListNtp", [&](auto& s) { s.ListNtp(); }, "ntpcfg   -act list", 88},
      {"SetNtp", [&](auto& s) { s.SetNtp(tm); },
       "ntpcfg -act set    -ntpen 1 -ntphost pool.lan -interval 60 -ntpport 123 ", 89},
      {"ListVideoMask", [&](auto& s) { s.ListVideoMask(c, 5); }, "videomaskcfg  -act list", 82},
      {"SetVideoMask", [&](auto& s) { s.SetVideoMask(c, 2, mask); },
       "videomaskcfg -act set  -maskid 2  -masken 1 -color 2 -left 10 -top 20 -right 30 -bottom 40  ", 83},
      {"SetPtzCfg", [&](auto& s) { s.SetPtzCfg(c, ptz); },
       "ptzcfg -act set   -baud 9600 -data 8 -stop 1 -parity E -addr 1  -protocol PELCO_D(QIV) -hreverse 0 "
       "-vreverse 0",
       50},
      {"SetImage", [&](auto& s) { s.SetImage(c, vi); },
       "vicfg -act set    -bright 1 -contrast 0 -hue 0 -saturation 0 -lampfrequency 0 -reverse 1 -gain 3", 52},
      {"ListAlarmAction", [&](auto& s) { s.ListAlarmAction(c, 2); }, "ca2aicfg  -act list", 55},
      {"SetAlarmAction", [&](auto& s) { s.SetAlarmAction(c, 2, act); },
       "ca2aicfg -act set  -aisel 2 -acen 1 -emailen 0 -ao0en 0 -ao1en 0 -recorden 0 -sounden 0  -interval 10  "
       "-ftpen 0  -captureen 1 ",
       56},
      {"SetVideoLossAction", [&](auto& s) { s.SetVideoLossAction(c, act7); },
       "ca2vlcfg -act set  -acen 1 -emailen 0 -ao0en 0 -ao1en 0  -sounden 0  -interval 7 ", 58},
      {"ListAlarmRecord", [&](auto& s) { s.ListAlarmRecord(c); }, "devrecordcfg  -act list", 61},
      {"SetAlarmRecord", [&](auto& s) { s.SetAlarmRecord(c, rec); }, "devrecordcfg -act set -recordtime 30", 62},
      {"ListAlarmCenter", [&](auto& s) { s.ListAlarmCenter(c); }, "accfg -act list", 63},
      {"SetAlarmCenter", [&](auto& s) { s.SetAlarmCenter(c, center); },
       "accfg -act set -achost 10.0.0.9 -acport 7000 ", 64},
      {"ListAlarmEmail", [&](auto& s) { s.ListAlarmEmail(c); }, "emailcfg  -act list", 65},
      {"SetAlarmEmail", [&](auto& s) { s.SetAlarmEmail(c, email); },
       "emailcfg -act set -smtpserver mx -smtpuser u -smtppasswd p -toaddr t@x", 66},
      {"ListAlarmFtp", [&](auto& s) { s.ListAlarmFtp(c); }, "ftpclicfg  -act list", 67},
      {"SetAlarmFtp", [&](auto& s) { s.SetAlarmFtp(c, ftp); },
       "ftpclicfg -act set -host h -user u -passwd p -path /up -type 1", 68},
      {"ListEncoder", [&](auto& s) { s.ListEncoder(c); }, "devvecfg -act list", 71},
      {"SetEncoder stream1", [&](auto& s) { s.SetEncoder(c, enc); },
       "devvecfg -id 0 -act set  -bps 2048 -gop 50 -fps 25 -fixbps 1 -fixfps 0 ", 72},
      {"SetEncoder stream2", [&](auto& s) { s.SetEncoder("stream2", enc); },
       "devvecfg -id 1 -act set  -bps 2048 -gop 50 -fps 25 -fixbps 1 -fixfps 0 ", 72},
      {"SetEncoder main", [&](auto& s) { s.SetEncoder("main", enc); },
       "devvecfg -id -1 -act set  -bps 2048 -gop 50 -fps 25 -fixbps 1 -fixfps 0 ", 72},
      {"ListAuthen", [&](auto& s) { s.ListAuthen(); }, "authmode  -act list", 80},
      {"SetAuthen", [&](auto& s) { s.SetAuthen(authen); }, "authmode  -act set -mode 2", 81},
      {"SearchFile", [&](auto& s) { s.SearchFile(search); },
       "searchfilecfg  -act list -suffix 2 -type 3 -research 1 -starttime '2015-06-01 00:00:00' -endtime "
       "'2015-06-01 23:59:59' -itemnum 20 ",
       84},
      {"ListPresets", [&](auto& s) { s.ListPresets(c); }, "pelcod20cfg -act list -cmd 8", 5},
      {"SetPreset", [&](auto& s) { s.SetPreset(c, 1, preset); }, "pelcod20ctrl -type 2 -cmd 1 -data2 3", 6},
      {"ClearPreset", [&](auto& s) { s.ClearPreset(c, 1, preset); }, "pelcod20ctrl -type 2 -cmd 3 -data2 3", 6},
      {"CallPreset", [&](auto& s) { s.CallPreset(c, 1, preset); }, "pelcod20ctrl -type 2 -cmd 2 -data2 3", 6},
      {"SetPresetName", [&](auto& s) { s.SetPresetName(c, 1, preset); },
       "pelcod20ctrl -type 14 -cmd 7 -packet 3-gate", 6},
      {"SetOsdStr plain content", [&](auto& s) { s.SetOsdStr(c, osd); },
       "osdstrcfg -act set -index 2 -enable 1 -left 10 -top 20 -content Gate A", 93},
      // Inherited builders: the same texts, never " -chn ".
      {"ListMotion inherited", [&](auto& s) { s.ListMotion(c); }, "mdmbcfg  -act list", 24},
      {"ListAudio inherited", [&](auto& s) { s.ListAudio(c); }, "audiocfg -act list", 2},
      {"ListTime inherited", [&](auto& s) { s.ListTime(c); }, "timecfg   -act list", 40},
      {"ListAlarmIn inherited", [&](auto& s) { s.ListAlarmIn(c); }, "alarmincfg  -act list", 30},
      {"ListDevve inherited", [&](auto& s) { s.ListDevve(); }, "devvecfg -act list", 73},
      {"ListUsers inherited", [&](auto& s) { s.ListUsers(); }, "userpasswd  -act list", 74},
      // Texts that hold "-chn %s" themselves keep it.
      {"SetOsdStrEnable keeps -chn", [&](auto& s) { s.SetOsdStrEnable(c, ic); },
       "osdstrcfg -act set -chn stream1 -index 4 -enable 1", 91},
  };
  for (const Golden& g : cases) {
    // A new set for each row keeps text or state left by one builder from reaching the next.
    CQxpCommandSetAlt s;
    g.build(s);
    EXPECT_EQ(s.PendingText().str(), g.text) << g.name;
    EXPECT_EQ(s.GetCommandCode(), g.code) << g.name;
  }
}

// The match is exact: case counts and a trailing space is not trimmed. Everything else, the empty
// selector included, gives -1, which SetEncoder prints as -id -1.
TEST(QxpCommandSetAlt, StreamIndexOfTheSelector) {
  const struct {
    const char* sel;
    int index;
  } cases[] = {{"stream1", 0}, {"stream2", 1}, {"", -1}, {"main", -1}, {"Stream1", -1}, {"stream1 ", -1}};
  for (const auto& c : cases) EXPECT_EQ(CQxpCommandSetAlt::StreamIndex(c.sel), c.index) << c.sel;
}

TEST(QxpCommandSetAlt, EncoderReplyOfTheAskedStream) {
  const CKxString reply(
      "[Success]id=0;bps=4096;fps=30;gop=60;fixbps=0;fixfps=0;#id=1;bps=512;fps=15;gop=30;fixbps=1;fixfps=1;#");
  CQxpCommandSetAlt s;
  // The selector given here is what ParseReply later uses: stream2 is index 1, so the block with
  // id=1 is read and bps becomes 512, not the 4096 of the first block.
  s.ListEncoder("stream2");
  s.ParseReply(reply);
  EXPECT_EQ(s.m_enc.bps, 512);
  EXPECT_EQ(s.m_enc.fps, 15);
  // The block says fixbps=1 while brmode is expected to be 0, so the field is not a plain copy of
  // the key.
  EXPECT_EQ(s.m_enc.brmode, 0);
  // A selector that is no stream name finds no block: the record stays.
  CQxpCommandSetAlt other;
  other.ListEncoder("main");
  other.ParseReply(reply);
  // Falling back to the first block would give 4096 here.
  EXPECT_EQ(other.m_enc.bps, 0);
  EXPECT_EQ(other.m_enc.gop, 0);
}

TEST(QxpCommandSetAlt, AlarmActionReadsOnlyTheAskedInputsSection) {
  const struct {
    const char* name;
    int input;
    std::string reply;
    int acen, emailen;
  } cases[] = {
      {"own section", 2, "[Success]aisel=1;acen=0;emailen=0;#aisel=2;acen=1;emailen=1;#", 1, 1},
      {"other input only", 2, "[Success]aisel=1;acen=1;emailen=1;#", 7, 7},
      {"section without #", 2, "[Success]aisel=2;acen=1;emailen=1;", 7, 7},
  };
  for (const auto& c : cases) {
    CQxpCommandSetAlt s;
    // Seven occurs in none of the replies, so finding it afterwards proves that the field was not
    // written, which a zero could not.
    s.m_action.acen = 7;
    s.m_action.emailen = 7;
    // The input number is remembered for the parse. With input 2, a reply holding only aisel=1
    // changes nothing, and neither does an aisel=2 section that lacks its closing "#".
    s.ListAlarmAction("", c.input);
    s.ParseReply(CKxString(c.reply));
    EXPECT_EQ(s.m_action.acen, c.acen) << c.name;
    EXPECT_EQ(s.m_action.emailen, c.emailen) << c.name;
  }
}

TEST(QxpCommandSetAlt, RepliesByCode) {
  // One set serves all the replies below. Each List call replaces the command code, so the
  // following ParseReply takes another branch and fills another member.
  CQxpCommandSetAlt s;
  s.ListPresets("");
  s.ParseReply(CKxString("[Success]num=2;1:door;4:yard;"));
  // ASSERT ends the test on a wrong size, before the index below could read past the vector.
  ASSERT_EQ(s.m_presets.presets.size(), 2u);
  // The number comes from the entry text "4:yard", not from its position in the list.
  EXPECT_EQ(s.m_presets.presets[1].num, 4);
  EXPECT_EQ(s.m_presets.presets[1].name.str(), "yard");

  s.ListGuarder("");
  s.ParseReply(CKxString("[Success]guard_action=1;guard_time=45;action_num=6;"));
  EXPECT_EQ(s.m_guarder.enable, 1);
  EXPECT_EQ(s.m_guarder.time, 45);
  EXPECT_EQ(s.m_guarder.preset, 6);

  s.ListAuthen();
  s.ParseReply(CKxString("[Success]mode=2;realm=x;"));
  // The mode key lands in the enable field, and the realm key does not disturb it.
  EXPECT_EQ(s.m_authen.enable, 2);

  s.ListNtp();
  s.ParseReply(CKxString("[Success]ntpen=1;ntphost=ntp.lan;interval=30;ntpport=123;"));
  // NTP replies fill the time record, the same type that SetNtp takes.
  EXPECT_EQ(s.m_time.ntpen, 1);
  EXPECT_STREQ(s.m_time.ntphost, "ntp.lan");
  EXPECT_EQ(s.m_time.ntpport, 123);

  s.ListVideoMask("", 0);
  s.ParseReply(CKxString("[Success]maskid=0;masken=1;left=5;#maskid=7;masken=1;right=9;#"));
  // Sections are stored by their own maskid: although mask 0 was asked for, the section with
  // maskid=7 still fills entry 7.
  EXPECT_EQ(s.m_masks[0].left, 5);
  EXPECT_EQ(s.m_masks[7].right, 9);

  // Codes the set leaves to the 2.0 parser: the 2.0 keys.
  s.ListImage("");
  s.ParseReply(CKxString("[Success]bright=40;"));
  EXPECT_EQ(s.m_image.bright, 40);

  // A 3.0 reply without blocks or "#" fills nothing.
  s.ListDevve();
  s.ParseReply(CKxString("[Success]gnum=1;id=0;codec=1;"));
  EXPECT_EQ(s.m_devve.chncount, 1);
  EXPECT_EQ(s.m_devve.chn[0].format, 0);
}

TEST(QxpCommandSetAlt, AuthenticationSettingReplyIsNotParsed) {
  CQxpCommandSetAlt s;
  // The 5 differs from the 1 in both the record sent and the reply, so it survives only if neither
  // SetAuthen nor ParseReply writes to m_authen.
  s.m_authen.enable = 5;
  s.SetAuthen(QxpAuthenRecord{8, 1});
  // The reply carries both mode and enable, so a parser looking for either key would overwrite the
  // 5.
  s.ParseReply(CKxString("[Success]mode=1;enable=1;"));
  EXPECT_EQ(s.m_authen.enable, 5);
}

TEST(QxpCommandSetAlt, AudioReplyThroughTheThreeZeroParser) {
  CQxpCommandSetAlt s;
  // The array needs five slots because the last value, amrbps, is expected at index 4.
  int32_t out[5] = {};
  // The code is passed in directly, so no builder has to run first; 2 is the code ListAudio gives.
  s.ParseAudioReply(2, CKxString("[Success]inenable=1;involume=7;outvolume=8;codetype=2;amrbps=3;"), out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 7);
  EXPECT_EQ(out[4], 3);
}

}  // namespace
