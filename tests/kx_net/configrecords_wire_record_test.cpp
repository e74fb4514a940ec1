// The record conversions one by one, compared with a recording
// (data/config_records.txt): caller layouts into parameter records and back,
// service records read from replies and written as command options. Each
// runs over several layouts (zero, unterminated texts, small and negative
// numbers, short texts) and several replies (plain numbers, extreme numbers,
// overlong texts, none), so that a rework keeps every byte and every text.
// VYR_WIRE_RECORD=<file> writes the recording instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "configlayouts.h"
#include "qxprecords.h"
#include "support/wire_text.h"

using namespace kxnet;

namespace {

using wiretext::Escape;
using wiretext::Fill;

// Dumps the object's memory as it stands, padding included. T therefore has to hold its values in
// place: a pointer inside it would print an address that changes from run to run and never match
// the recording. Records with string or vector members are shown through their options text or
// field by field instead.
template <class T>
std::string Hex(const T& v) {
  return wiretext::Bytes(&v, sizeof v);
}

// Value-initialises a T and then lets Fill write over its whole size as raw bytes, so T must be a
// plain structure without strings or vectors. The same kind gives the same starting state to
// whichever conversion is under test, and the caller owns the result.
template <class T>
std::unique_ptr<T> Filled(int kind) {
  auto p = std::make_unique<T>();
  Fill(p.get(), sizeof(T), kind);
  return p;
}

// The position of a key decides its value in Reply, so inserting, removing or moving one changes
// the values of the keys behind it and with them the recorded lines. A key added at the end leaves
// the earlier values as they were.
const char* const kServiceKeys[] = {
    "rtsp",       "web",         "ftp",          "audio",        "update",       "merge",
    "rtsp_upnp",  "web_upnp",    "ftp_upnp",     "audio_upnp",   "update_upnp",  "rtspen",
    "httpen",     "ftpen",       "voiceen",      "updateen",     "pppoeen",      "nicsel",
    "pppoeuser",  "pppoepasswd", "ddnssupport0", "ddnssupport1", "ddnsen",       "ddnsprovider",
    "ddnsuser",   "ddnspasswd",  "ddnsurl",      "status",       "enable",       "user",
    "password",   "maindomain",  "ntphost",      "time",         "timezone",     "ntpen",
    "interval",   "ntpport",     "path",         "passwd",       "AGC",          "brightness",
    "contrast",   "saturation",  "sharpness",    "shuttermode",  "shutterspeed", "gain",
    "iris",       "focus",       "multiple",     "masken",       "left",         "top",
    "right",      "bottom",      "color",        "bps",          "fps",          "gop",
    "fixfps",     "fixbps",      "codec",        "vencsize",     "standard",     "guard_action",
    "guard_time", "action_num",  "ai0en",        "ai1en",        "ai2en",        "ai3en",
    "group",      "complete",
};

// Reply kinds: plain numbers, extreme numbers, overlong texts, and the
// structured values alone.
std::string Reply(int kind) {
  // These structured values open the reply of every kind and carry the awkward cases: an empty
  // name between two colons in filelist, num=3 with just chn0 and chn1 given, an entry numbered
  // 300, a negative number inside timestrategy0, and no timestrategy1 between 0 and 2.
  std::string s =
      "string=c2VjcmV0;filelist=a.mp4:b.mp4::c;resultlist=a.mp4#b.mp4#c;over=0;"
      "chn0=format:1,enctype:2,;chn1=format:3,enctype:4,;num=3;1:door;2:gate;300:far;"
      "timestrategy0=0:1,1:-2,;timestrategy2=6:255,;";
  // Kind 3 returns before the key loop, so a parser looking for a plain key such as rtsp finds
  // nothing and shows what it does with an absent value. The two groups still carry user, codec
  // and password, which tells a lookup inside a group from one over the whole text.
  if (kind == 3) return s + "gnum=2;id=0;codec=1;vencsize=2;user=a;#id=1;user=b;password=c;group=2;#";
  int i = 0;
  for (const char* k : kServiceKeys) {
    std::string v;
    // Gives values from 1 to 1000 that differ between neighbouring keys, so a parser reading the
    // wrong key shows up. For example rtsp at index 0 gets 1, web at 1 gets 38, and enable at 28
    // gets 1036 % 1000 + 1 = 37.
    if (kind == 0) v = std::to_string((i * 37) % 1000 + 1);
    // Even positions get the lowest 32-bit integer, odd ones a number too large for 32 bits, so
    // both ends of the text-to-number conversion are recorded.
    if (kind == 1) v = i % 2 == 0 ? "-2147483648" : "99999999999";
    // 300 equal letters per value, the letter following the position: index 0 gives a, index 27
    // gives b. A cut text in the dump thus still hints at the key it came from.
    if (kind == 2) v = std::string(300, static_cast<char>('a' + i % 26));
    s += std::string(k) + "=" + v + ";";
    ++i;
  }
  // gnum announces five groups, but ids 2 and 4 are missing, so a reader that trusts the count or
  // takes the position for the id gives different bytes. Keys also repeat in the groups: in kind 0
  // codec is 295 among the plain keys and 9 in group 0. The last group is numbered by maskid
  // instead of id.
  return s +
         "gnum=5;id=0;codec=9;enable=1;#id=1;enable=0;vencsize=3;#id=3;user=x;#maskid=2;masken=1;left=4;#";
}

// Collects the recording as text, one named line per conversion. The templates run a conversion
// over the fixed set of kinds and number the lines themselves, so a caller supplies a name and the
// conversion. The order of the calls is the order of the lines.
class Recorder {
 public:
  // The name must not contain a colon, because the comparison takes the text before the first one
  // as the line's name. Names must also differ from one another, which is why the same record
  // appears under names such as "osd" and "osd options".
  void Line(const std::string& name, const std::string& value) { out_ << name << ": " << value << "\n"; }
  std::string str() const { return out_.str(); }

  // A record read from every reply, starting from two prefilled states.
  template <class R, class ParseFn>
  void Parsed(const std::string& name, ParseFn parse) {
    // Two different starting states show which bytes a parser leaves alone: those differ between
    // the "from 0" and "from 2" lines, while bytes it sets from the reply agree. That makes eight
    // lines per call.
    for (int start : {0, 2}) {
      for (int kind = 0; kind < 4; ++kind) {
        // A fresh record for each reply, so nothing read from one reply carries over into the next
        // line.
        auto r = Filled<R>(start);
        parse(*r, CKxString(Reply(kind)));
        Line(name + " from " + std::to_string(start) + " reply " + std::to_string(kind), Hex(*r));
      }
    }
  }
  // A record's options from every layout kind.
  template <class R, class FormatFn>
  void Formatted(const std::string& name, FormatFn format) {
    // The records are filled directly, without passing through a parser or a layout, so the
    // formatter also meets values those conversions might have adjusted.
    for (int kind = 0; kind < 4; ++kind) {
      auto r = Filled<R>(kind);
      Line(name + " record " + std::to_string(kind), Escape(format(*r).str()));
    }
  }
  // A caller's layout into its record and back out; the record's options.
  template <class L, class R>
  void RoundTrip(const std::string& name) {
    for (int kind = 0; kind < 4; ++kind) {
      auto l = Filled<L>(kind);
      const auto r = FromLayout<R>(*l);
      // The layout that comes back is dumped, not the one that went in. The line therefore shows
      // the joint effect of FromLayout and ToLayout, and a field the record doesn't carry appears
      // as ToLayout leaves it.
      const auto back = std::make_unique<L>(ToLayout<L>(r));
      Line(name + " layout " + std::to_string(kind), Hex(*back));
    }
  }
  // One-way counterpart of RoundTrip: the record made from the layout goes to show, which must
  // return its text. It makes visible what the record holds even where the way back would drop it.
  template <class L, class R, class Show>
  void Into(const std::string& name, Show show) {
    for (int kind = 0; kind < 4; ++kind) {
      auto l = Filled<L>(kind);
      Line(name + " layout " + std::to_string(kind), show(FromLayout<R>(*l)));
    }
  }

 private:
  std::ostringstream out_;
};

// Writes the fields by hand in a fixed order. The sound record is shown with it directly, while
// the center and record actions call it for their nested trigger, so reordering the fields here
// changes three groups of lines.
std::string Trigger(const QxpCasoundRecord& t) {
  return std::to_string(t.interval) + " " + std::to_string(t.ai0en) + " " + std::to_string(t.ai1en) + " " +
         std::to_string(t.ai2en) + " " + std::to_string(t.ai3en) + " " + std::to_string(t.mden) + " " +
         std::to_string(t.vlen);
}

// The preset is a text, so it is escaped and put in brackets, which keeps an empty preset visible
// as [] at the end of the numbers.
std::string Action(const QxpCa2aicfgRecord& a) {
  return std::to_string(a.interval) + " " + std::to_string(a.acen) + " " + std::to_string(a.emailen) + " " +
         std::to_string(a.ao0en) + " " + std::to_string(a.ao1en) + " " + std::to_string(a.recorden) + " " +
         std::to_string(a.sounden) + " " + std::to_string(a.ftpen) + " " + std::to_string(a.captureen) +
         " [" + Escape(a.preset.str()) + "]";
}

// Three passes in turn: layouts out and back, layouts shown through their record's text, and the
// list conversions, which need records built by hand because they have no caller layout as input.
std::string Layouts() {
  Recorder rec;
  rec.RoundTrip<KX_CFG_AUDIO, QxpAudiocfgRecord>("audio");
  rec.RoundTrip<KX_CFG_ALARM_FTP, QxpCaftpRecord>("ftp");
  rec.RoundTrip<KX_CFG_ALARM_EMAIL, QxpCaemailcfgRecord>("email");
  rec.RoundTrip<KX_CFG_PTZ_PORT, QxpPtzcfgRecord>("ptz port");
  rec.RoundTrip<KX_CFG_DEV_RECORD, QxpDevrecordcfgRecord>("dev record");
  rec.RoundTrip<KX_CFG_MOTION, QxpMdmbcfgRecord>("motion");
  rec.RoundTrip<KX_CFG_NET3G, QxpNet3gcfgRecord>("3g");
  rec.RoundTrip<KX_CFG_WIFI, QxpWificfgRecord>("wifi");
  rec.RoundTrip<KX_CFG_ETHERNET, QxpEthcfgRecord>("ethernet");
  rec.RoundTrip<KX_CFG_OSD, QxpOsdcfgRecord>("osd");
  rec.RoundTrip<KX_CFG_ALARM_HOST, QxpAlarmhostRecord>("alarm host");
  rec.RoundTrip<KX_CFG_VIDEO_ALARM, QxpVideoAlarmRecord>("video alarm");
  rec.RoundTrip<KX_CFG_ALARM_INPUTS, QxpAlarmincfgRecord>("alarm inputs");
  rec.RoundTrip<KX_CFG_IMAGE, QxpVicfgRecord>("image");
  rec.RoundTrip<KX_CFG_ALARM_OUT, QxpAlarmoutcfgRecord>("alarm out");
  // The records' own texts where the layouts leave fields out.
  rec.Into<KX_CFG_ETHERNET, QxpEthcfgRecord>(
      "ethernet options", [](const QxpEthcfgRecord& r) { return Escape(r.Format().str()); });
  rec.Into<KX_CFG_WIFI, QxpWificfgRecord>("wifi options",
                                          [](const QxpWificfgRecord& r) { return Escape(r.Format().str()); });
  rec.Into<KX_CFG_NET3G, QxpNet3gcfgRecord>(
      "3g options", [](const QxpNet3gcfgRecord& r) { return Escape(r.Format().str()); });
  rec.Into<KX_CFG_OSD, QxpOsdcfgRecord>("osd options",
                                        [](const QxpOsdcfgRecord& r) { return Escape(r.Format().str()); });
  rec.Into<KX_CFG_IMAGE, QxpVicfgRecord>("image options",
                                         [](const QxpVicfgRecord& r) { return Escape(r.Format().str()); });
  rec.Into<KX_CFG_PTZ_PORT, QxpPtzcfgRecord>(
      "ptz options", [](const QxpPtzcfgRecord& r) { return Escape(r.Format().str()); });
  rec.Into<KX_CFG_DEV_RECORD, QxpDevrecordcfgRecord>(
      "dev record options", [](const QxpDevrecordcfgRecord& r) { return Escape(r.Format().str()); });
  rec.Into<KX_CFG_MOTION, QxpMdmbcfgRecord>(
      "motion options", [](const QxpMdmbcfgRecord& r) { return Escape(r.Format().str()); });
  rec.Into<KX_CFG_ALARM_HOST, QxpAlarmhostRecord>(
      "alarm host options", [](const QxpAlarmhostRecord& r) { return Escape(r.Format().str()); });
  rec.Into<KX_CFG_ALARM_INPUTS, QxpAlarmincfgRecord>(
      "alarm inputs options", [](const QxpAlarmincfgRecord& r) { return Escape(r.Format().str()); });
  rec.Into<KX_CFG_ALARM_SOUND, QxpCasoundRecord>("sound", Trigger);
  rec.Into<KX_CFG_ALARM_CENTER, QxpCacentercfgRecord>("center", [](const QxpCacentercfgRecord& r) {
    return Trigger(r.trigger) + " [" + Escape(r.achost.str()) + "] " + std::to_string(r.acport);
  });
  rec.Into<KX_CFG_ALARM_RECORD, QxpCarecordcfgRecord>("record", [](const QxpCarecordcfgRecord& r) {
    return Trigger(r.trigger) + " " + std::to_string(r.recordtime);
  });
  rec.Into<KX_CFG_ALARM_ACTION, QxpCa2aicfgRecord>("action", Action);
  rec.Into<KX_CFG_GUARD, QxpGuarderRecord>(
      "guard", [](const QxpGuarderRecord& r) { return Escape(r.Format().str()); });

  // The lists, past their caps.
  QxpVersionRecord v;
  v.devid = "id-1";
  v.devname = std::string(80, 'n');
  // Five names, one more than the four the channel list takes, with capitals because the names are
  // lower-cased on the way out.
  v.SetChannels(CKxString("Main,SUB,third,Fourth,fifth,"));
  // make_unique zeroes the layout, so entries the conversion doesn't write are dumped as zero
  // bytes and not as leftover memory. The other lists below rely on the same thing.
  auto channels = std::make_unique<KX_CHANNEL_LIST>();
  ChannelListOut(v, *channels);
  rec.Line("channels", Hex(*channels));
  QxpPresetList presets;
  // Numbers run from 0 to 299 and the second field cycles through 0, 1 and 2, so the last entry is
  // 299, 2, "p299". The dump shows by its last number where the list was cut.
  for (int i = 0; i < 300; ++i) presets.presets.push_back({i, i % 3, CKxString("p" + std::to_string(i))});
  auto pl = std::make_unique<KX_CFG_PRESET_LIST>();
  PresetListOut(presets, *pl);
  rec.Line("presets", Hex(*pl));
  QxpTourList tours;
  for (int i = 0; i < 20; ++i) {
    QxpTourRecord t;
    // Fill overwrites the whole record, so the point count has to be set after it. The tours
    // alternate between kinds 2 and 3.
    Fill(&t, sizeof t, 2 + i % 2);
    // Runs from -50 for the first tour over -30, -10 and 10 up to 330 for the twentieth, so
    // negative counts as well as large ones reach the conversion.
    t.pointcount = i * 20 - 50;
    tours.tours.push_back(t);
  }
  auto tl = std::make_unique<KX_CFG_TOUR_LIST>();
  TourListOut(tours, *tl);
  rec.Line("tours", Hex(*tl));
  QxpUserList users;
  for (int i = 0; i < 12; ++i) {
    QxpUserpasswdRecord u;
    // Cycles through kinds 1, 2 and 3, four users of each. Kind 0 is left out.
    Fill(&u, sizeof u, 1 + i % 3);
    users.users.push_back(u);
  }
  auto ul = std::make_unique<KX_CFG_USER_LIST>();
  UserListOut(users, *ul);
  rec.Line("users", Hex(*ul));
  return rec.str();
}

// Covers the replies and options of the service records, first through the templates, then by hand
// for records with texts or lists of their own. It starts a new Recorder, so its text is
// independent of the one from Layouts.
std::string Services() {
  Recorder rec;
  // The generic lambdas are needed because Parse and Format are overloaded: the bare name could
  // not be passed as a template argument, while inside the lambda the record's type picks the
  // overload.
  rec.Parsed<QxpPortcfgRecord>("ports", [](auto& r, const CKxString& t) { Parse(r, t); });
  rec.Formatted<QxpPortcfgRecord>("ports", [](const auto& r) { return Format(r); });
  rec.Parsed<QxpUpnpcfgRecord>("upnp", [](auto& r, const CKxString& t) { Parse(r, t); });
  rec.Formatted<QxpUpnpcfgRecord>("upnp", [](const auto& r) { return Format(r); });
  rec.Parsed<QxpPppoecfgRecord>("pppoe", [](auto& r, const CKxString& t) { Parse(r, t); });
  rec.Formatted<QxpPppoecfgRecord>("pppoe", [](const auto& r) { return Format(r); });
  // The domains are set without naming a record, so they have to be in place before the three ddns
  // parsers run over the same replies.
  SetQxpDdnsDomains("first.example", "second.example");
  rec.Parsed<QxpDdnscfgRecord>("ddns", [](auto& r, const CKxString& t) { Parse(r, t); });
  rec.Parsed<QxpDdnscfgRecord>("ddns zamp", [](auto& r, const CKxString& t) { ParseZamp(r, t); });
  rec.Parsed<QxpDdnscfgRecord>("ddns vexo", [](auto& r, const CKxString& t) { ParseVexo(r, t); });
  // Passing null for both ends that setting before the formatter and later conversions run, so
  // their lines don't come from the example domains.
  SetQxpDdnsDomains(nullptr, nullptr);
  rec.Formatted<QxpDdnscfgRecord>("ddns", [](const auto& r) { return Format(r); });
  rec.Parsed<QxpTimecfgRecord>("time", [](auto& r, const CKxString& t) { Parse(r, t); });
  rec.Parsed<QxpTimecfgRecord>("ntp 3.0", [](auto& r, const CKxString& t) { ParseNtpV3(r, t); });
  rec.Formatted<QxpTimecfgRecord>("time", [](const auto& r) { return Format(r); });
  // Four different command texts come from this one record type, each over the same four fills, so
  // their lines can be compared with one another.
  rec.Formatted<QxpTimecfgRecord>("power-on sync", [](const auto& r) { return FormatPowerOnSync(r); });
  rec.Formatted<QxpTimecfgRecord>("time 3.0", [](const auto& r) { return FormatTimeV3(r); });
  rec.Formatted<QxpTimecfgRecord>("ntp 3.0", [](const auto& r) { return FormatNtpV3(r); });
  rec.Parsed<QxpSambarecordcfgRecord>("samba", [](auto& r, const CKxString& t) { Parse(r, t); });
  rec.Formatted<QxpSambarecordcfgRecord>("samba", [](const auto& r) { return Format(r); });
  rec.Parsed<QxpSearchfilecfgRecord>("search", [](auto& r, const CKxString& t) { Parse(r, t); });
  rec.Parsed<QxpSearchfilecfgRecord>("search 3.0", [](auto& r, const CKxString& t) { ParseV3(r, t); });
  // Ten queries, five types in two modes, each written in both forms on one line with a bar
  // between them.
  for (int type = 0; type <= 4; ++type) {
    for (int mode : {1, 2}) {
      QxpSearchfilecfgRecord q{};
      q.type = type;
      q.mode = mode;
      // The range crosses the end of February in a leap year. The fourth number agrees with the
      // weekday of the date: 4 for Thursday 29 February, 5 for Friday 1 March. The last three are
      // the time of day.
      q.start = {2024, 2, 29, 4, 1, 2, 3};
      q.end = {2024, 3, 1, 5, 23, 59, 59};
      rec.Line("search query " + std::to_string(type) + " " + std::to_string(mode),
               Escape(Format(q).str()) + " | " + Escape(FormatV3(q).str()));
    }
  }
  rec.Parsed<QxpImageCtrlRecord>("image control", [](auto& r, const CKxString& t) { Parse(r, t); });
  rec.Formatted<QxpImageCtrlRecord>("image control", [](const auto& r) { return Format(r); });
  rec.Parsed<QxpCamerainfoRecord>("camera info", [](auto& r, const CKxString& t) { Parse(r, t); });
  rec.Parsed<QxpEncryptstrRecord>("encrypted string", [](auto& r, const CKxString& t) { Parse(r, t); });
  rec.Formatted<QxpEncryptstrRecord>("encrypted string", [](const auto& r) { return Format(r); });
  rec.Parsed<QxpDevvecfgChnsRecord>("streams", [](auto& r, const CKxString& t) { Parse(r, t); });
  rec.Parsed<QxpDevvecfgChnsRecord>("streams 3.0", [](auto& r, const CKxString& t) { ParseV3(r, t); });
  rec.Parsed<QxpVideoMaskRecord>("mask", [](auto& r, const CKxString& t) { Parse(r, t); });
  // The 2 is the number of the maskid group that closes replies 0 to 2. Reply 3 has no such group.
  rec.Parsed<QxpVideoMaskRecord>("mask 3.0", [](auto& r, const CKxString& t) { ParseV3(r, t, 2); });
  rec.Formatted<QxpVideoMaskRecord>("mask", [](const auto& r) { return Format(r); });
  // The 1 is an id present in every reply, with different keys: enable and vencsize in replies 0
  // to 2, user, password and group in reply 3.
  rec.Parsed<QxpEnccfgRecord>("encoder 3.0", [](auto& r, const CKxString& t) { ParseV3(r, t, 1); });
  rec.Formatted<QxpEnccfgRecord>("encoder 3.0", [](const auto& r) { return FormatV3(r); });
  rec.Parsed<QxpDevvecfgRecord>("video inputs 3.0", [](auto& r, const CKxString& t) { ParseV3(r, t); });

  // The 3.0 forms of the records with texts of their own.
  for (int kind = 0; kind < 4; ++kind) {
    const std::string k = " reply " + std::to_string(kind);
    const CKxString reply(Reply(kind));
    QxpGuarderRecord g;
    g.ParseV3(reply);
    // The parsed record is written out again instead of dumped, so the line shows what the 3.0
    // parser kept in the ordinary options form.
    rec.Line("guard 3.0" + k, Escape(g.Format().str()));
    QxpAlarmincfgRecord ai;
    // Set before parsing so that it shows whether the parser overwrites the field. Replies 0 to 2
    // contain an ai2en key and reply 3 does not.
    ai.ai2en = 7;
    ai.ParseV3(reply);
    rec.Line("alarm inputs 3.0" + k, Escape(ai.FormatV3().str()));
    QxpUserList ul;
    ul.ParseV3(reply);
    std::string users;
    // The entries are plain records and can be dumped as bytes. A reply that yields no user gives
    // a line with an empty value, so the line itself is still there.
    for (const auto& u : ul.users) users += Hex(u) + " ";
    rec.Line("users 3.0" + k, users);
    QxpPresetList pl;
    pl.ParseV3(reply);
    std::string presets;
    for (const auto& p : pl.presets) presets += Escape(p.Format().str()) + " | ";
    rec.Line("presets 3.0" + k, presets);
  }
  for (int kind = 0; kind < 4; ++kind) {
    QxpVicfgRecord vi;
    // This record may be filled as raw bytes. The PTZ record below owns a text and a list, which
    // such a fill would destroy, so its fields are assigned one by one.
    Fill(&vi, sizeof vi, kind);
    rec.Line("image 3.0 record " + std::to_string(kind), Escape(vi.FormatV3().str()));
    QxpPtzcfgRecord ptz;
    ptz.baud = kind * 1200;
    // Gives -2, 0, 2 and 4. The first and last lie outside the 0 to 3 that the conversion from a
    // caller's layout lets through, and here they reach the formatter directly.
    ptz.parity = kind * 2 - 2;
    ptz.addr = kind - 1;
    // Kind 0 gives "P" alone, kind 1 an empty text, kinds 2 and 3 texts of 41 and 61 characters.
    ptz.protocol = kind == 1 ? "" : "P" + std::string(kind * 20, 'x');
    rec.Line("ptz 3.0 record " + std::to_string(kind), Escape(ptz.FormatV3().str()));
  }
  return rec.str();
}

TEST(ConfigRecordsWireRecord, ConversionsKeepTheirBytesAndTexts) {
  // Has to come before any conversion runs: times converted in the machine's own zone would give
  // other texts elsewhere. The setting stays in force for the rest of the process.
  setenv("TZ", "UTC", 1);
  tzset();
  const std::string now = "=== layouts\n" + Layouts() + "=== services\n" + Services();
  // The function gives the name of a line: "audio layout 0: ..." becomes "audio layout 0", and a
  // heading without a colon is taken whole. Empty lines and lines starting with a space have no
  // name.
  wiretext::CompareWithRecording(now, "config_records.txt", "in:", [](const std::string& line) {
    return !line.empty() && line[0] != ' ' ? line.substr(0, line.find(':')) : std::string();
  });
}

}  // namespace
