// The camera settings pages that read the camera once (time, wired network,
// ports, serial port, maintenance, status, e-mail) and the pages with fixed
// lists only, driven through a real camera item: commands go to a recording
// device, replies come back as the device's events.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AlarmLogPage.h"
#include "CableNetPage.h"
#include "EMailPage.h"
#include "EmptyDevicePage.h"
#include "NetPortPage.h"
#include "SerialPortPage.h"
#include "SystemLogPage.h"
#include "SystemMaintainPage.h"
#include "SystemStatusPage.h"
#include "SystemUpgradePage.h"
#include "TimePage.h"
#include "TreeItemData_IPCam.h"
#include "UserManPage.h"
#include "checkcombobox.h"
#include "client/console/support/tree_fakes.h"
#include "client/devpages/support/page_env.h"
#include "client/devpages/support/page_fixture.h"
#include "client/support/text_fit.h"
#include "client/support/text_lang.h"

namespace {

using pagetest::Child;
using pagetest::Checked;
using pagetest::PageEnv;
using pagetest::TestSheet;
using Strings = std::vector<std::string>;

// The Chinese pack for a test's life, then English again.
struct ChineseUntilTheEnd {
  // Selects the pack with a non-fatal check, so a test goes on even if the selection does not
  // return 1. Tests declare this object before their pages; locals are destroyed in reverse order,
  // so the pages are gone before the destructor selects English, and this also holds when an
  // ASSERT leaves the test early.
  explicit ChineseUntilTheEnd(CLangMan& lang) : lang(lang) { EXPECT_EQ(lang.SelectLanguage(2052), 1); }
  ~ChineseUntilTheEnd() { lang.SelectLanguage(1033); }
  // A reference, not a copy: the language manager must outlive this object, because the destructor
  // still calls it.
  CLangMan& lang;
};

// Fixture for the pages in this program that talk through a camera item. The helpers below find a
// control by its numeric id on the given page and turn its state into plain values, so a failed
// comparison prints readable text.
class SettingsPagesTest : public pagetest::PageFixture {
 protected:
  // The call stands in the constructor's body, where the member camera_ is already built; its
  // address is passed for both arguments.
  SettingsPagesTest() { UseSource(&camera_, &camera_); }
  // toStdString gives UTF-8, so the result can be compared directly with the Chinese literals in
  // the tests.
  static std::string Text(QWidget* page, int id) { return Child<QLineEdit>(page, id)->text().toStdString(); }
  // Gives -1 when the list has no chosen entry, which the tests use to tell "nothing chosen" from
  // the first entry, 0.
  static int Chosen(QWidget* page, int id) { return Child<QComboBox>(page, id)->currentIndex(); }
  static std::string ChosenText(QWidget* page, int id) {
    return Child<QComboBox>(page, id)->currentText().toStdString();
  }
  // Collects the entries in list order, so comparing the result checks order and count as well as
  // the texts.
  static Strings Items(QWidget* page, int id) {
    Strings out;
    auto* combo = Child<QComboBox>(page, id);
    for (int i = 0; i < combo->count(); ++i) out.push_back(combo->itemText(i).toStdString());
    return out;
  }

  TreeItemData_IPCam camera_;
};

// Every page, for the tables that cover them all.
struct PageCase {
  const char* name;
  // A factory instead of a page, so that each test and each loop pass gets a fresh page that has
  // never been shown.
  std::function<std::unique_ptr<DevicePageBase>()> make;
  // The exact commands expected on the first show, in sending order; empty for a page that asks
  // nothing.
  Strings queries;
};

// Wraps the page type in a lambda without captures. The unique_ptr<Page> it makes converts to the
// base pointer that PageCase::make returns, so pages of different types fit in one table.
template <class Page>
PageCase Case(const char* name, Strings queries) {
  return {name, [] { return std::make_unique<Page>(); }, std::move(queries)};
}

// The table is built on the first call and then shared. Of the empty pages only the first and the
// last template, 329 and 340, are in it; the whole run of them is checked by the test of the
// template ids.
const std::vector<PageCase>& AllPages() {
  static const std::vector<PageCase> pages = {
      Case<TimePage>("time", {"ntpcfg -act list", "timecfg -act list"}),
      Case<CableNetPage>("wired network", {"ethcfg -act list"}),
      Case<NetPortPage>("ports", {"portcfg -act list"}),
      Case<SystemMaintainPage>("maintenance", {"sysctrl -act list"}),
      Case<SerialPortPage>("serial port", {"ptzcfg -act list"}),
      Case<SystemStatusPage>("status", {"sysctrl -act list"}),
      Case<EMailPage>("e-mail", {"emailcfg -act list"}),
      Case<UserManPage>("users", {}),
      Case<SystemLogPage>("system log", {}),
      Case<AlarmLogPage>("alarm log", {}),
      Case<SystemUpgradePage>("upgrade", {}),
      Case<MotionDetectPage>("empty 329", {}),
      Case<VideoExtendPage>("empty 340", {}),
  };
  return pages;
}

TEST_F(SettingsPagesTest, EachPageAsksOnceOnItsFirstShowAndItsButtonsSendNothing) {
  for (const PageCase& c : AllPages()) {
    SCOPED_TRACE(c.name);
    // Starts each page with no recorded calls, so the exact comparisons below see only what this
    // page sends.
    device_.ClearCalls();
    std::unique_ptr<DevicePageBase> page = c.make();
    page->Create(&sheet_);
    page->resize(800, 600);
    EXPECT_TRUE(Sent().empty()) << "nothing before the first show";
    page->show();
    // Hiding and showing again must add nothing: the comparison below is with the whole list of
    // commands, so a second round of queries would fail it.
    page->hide();
    page->show();
    // Order counts too: the time page must send its ntpcfg query before its timecfg query.
    EXPECT_EQ(Sent(), c.queries);
    // The save and action buttons have nothing to send, the status page's
    // refresh excepted.
    device_.ClearCalls();
    // The object name of a control is its id as text. The search goes through all descendants and
    // takes in check boxes, which are QAbstractButtons as well.
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>())
      if (button->objectName() != "1003") button->click();
    EXPECT_TRUE(Sent().empty());
  }
}

TEST_F(SettingsPagesTest, EmptyPagesHaveTheirTemplateIdsAndNoControls) {
  // The vector is filled by push_back inside a lambda because unique_ptr cannot be copied out of a
  // braced initializer list. The order of the calls matters: the ids below are counted along it.
  const std::vector<std::unique_ptr<DevicePageBase>> pages = [] {
    std::vector<std::unique_ptr<DevicePageBase>> v;
    v.push_back(std::make_unique<MotionDetectPage>());
    v.push_back(std::make_unique<VideoLostPage>());
    v.push_back(std::make_unique<AlarmVideoMaskPage>());
    v.push_back(std::make_unique<AlarmActionPage>());
    v.push_back(std::make_unique<VideoChannelPage>());
    v.push_back(std::make_unique<OsdPage>());
    v.push_back(std::make_unique<ImagePage>());
    v.push_back(std::make_unique<MaskPage>());
    v.push_back(std::make_unique<ROIPage>());
    v.push_back(std::make_unique<AudioPage>());
    v.push_back(std::make_unique<IRPage>());
    v.push_back(std::make_unique<VideoExtendPage>());
    return v;
  }();
  // The expected id goes up by one per page: MotionDetectPage is 329, VideoLostPage 330, and so on
  // to VideoExtendPage, the twelfth, at 340. A page put in the middle of the list shifts the
  // number expected of all that follow.
  unsigned id = 329;
  for (const auto& page : pages) {
    EXPECT_EQ(page->TemplateId(), id);
    // The increment sits in the second check so that both checks of a page use the same id.
    // EXPECT_EQ evaluates its arguments once, so id moves on by exactly one per page.
    EXPECT_EQ(page->objectName().toUInt(), id++);
    EXPECT_TRUE(page->findChildren<QAbstractButton*>().isEmpty());
    EXPECT_TRUE(page->findChildren<QLineEdit*>().isEmpty());
  }
}

TEST_F(SettingsPagesTest, TimePageListsTheZonesAndShowsTheCamerasZoneAndServer) {
  ChineseUntilTheEnd chinese(env_.lang());  // the lists' quoted texts
  std::unique_ptr<TimePage> page;
  Open(page);
  auto* zones = Child<QComboBox>(page.get(), 1111);
  // Fatal, because the checks below use indexes up to 34.
  ASSERT_EQ(zones->count(), 35);
  EXPECT_EQ(zones->currentIndex(), -1) << "nothing chosen before the camera says";
  struct Item {
    int index;
    const char* text;
    int offset;
  };
  // The data stored with an entry is its offset from GMT in seconds, negative to the west: -03:30
  // is -(3 * 3600 + 30 * 60) = -12600, and +08:00 is 8 * 3600 = 28800.
  for (const Item& i :
       {Item{0, "(GMT-12:00)安尼威吐克", -43200}, Item{4, "(GMT-08:00)太平洋标准时间(美国&加拿大)", -28800},
        Item{10, "(GMT-03:30)纽芬兰", -12600}, Item{14, "(GMT)伦敦", 0}, Item{29, "(GMT+08:00)北京", 28800},
        Item{34, "(GMT+12:00)斐济", 43200}}) {
    EXPECT_EQ(zones->itemText(i.index).toStdString(), i.text);
    EXPECT_EQ(zones->itemData(i.index).toInt(), i.offset) << i.index;
  }
  struct ZoneCase {
    const char* reply;
    int chosen;  // afterwards
  };
  // The cases run in order on one page and build on each other. The first one chooses 29, the next
  // four must leave it there, and the last two take both ends of the table, 0 and 34. The number
  // with twenty nines and no smaller digits does not fit in 64 bits, so it also covers a value
  // that overflows.
  const ZoneCase zoneCases[] = {
      {"[Success]timezone=29;", 29},
      {"[Success]timezone=35;", 29},  // beyond the table: as it was
      {"[Success]timezone=-1;", 29},
      {"[Success]", 29},  // missing
      {"[Success]timezone=99999999999999999999;", 29},
      {"[Success]timezone=0;", 0},
      {"[Success]timezone=34;", 34},
  };
  for (const ZoneCase& c : zoneCases) {
    Reply("timecfg -act list", c.reply);
    EXPECT_EQ(zones->currentIndex(), c.chosen) << c.reply;
  }
  // Other words, a set command and failures change nothing.
  Reply("ethcfg -act list", "[Success]timezone=3;");
  // The page goes by the whole command, not just its first word: a reply to a set is ignored even
  // when it reports success and carries a usable timezone.
  Reply("timecfg -act set -timezone 3", "[Success]timezone=3;");
  Reply("timecfg -act list", "[Fail]timezone=3;");
  Reply("timecfg -act list", "");
  Reply("ntpcfg -act list", "[Success]timezone=3;");
  // Still 34, the choice left by the last row of the table above.
  EXPECT_EQ(zones->currentIndex(), 34);

  EXPECT_FALSE(Checked(page.get(), 1113));
  // The host name holds Chinese characters, so this also checks that the reply's UTF-8 text
  // arrives unharmed in the edit.
  Reply("ntpcfg -act list", "[Success]ntpen=1;ntphost=时间.example;ntpport=123;interval=60;");
  EXPECT_TRUE(Checked(page.get(), 1113));
  EXPECT_EQ(Text(page.get(), 1101), "时间.example");
  EXPECT_EQ(Text(page.get(), 1102), "123");
  EXPECT_EQ(Text(page.get(), 1103), "60");
  EXPECT_EQ(zones->currentIndex(), 34) << "the server's reply leaves the zone";
  // Missing keys: no server, -1 for the numbers.
  Reply("ntpcfg -act list", "[Success]ntpen=0;");
  // A reply is taken as the full state, not as a change to it: keys it leaves out overwrite what
  // the previous reply had filled in.
  EXPECT_FALSE(Checked(page.get(), 1113));
  EXPECT_EQ(Text(page.get(), 1101), "");
  EXPECT_EQ(Text(page.get(), 1102), "-1");
  EXPECT_EQ(Text(page.get(), 1103), "-1");
  Reply("ntpcfg -act list", "[Success]ntpen=yes;ntpport=abc;");
  EXPECT_FALSE(Checked(page.get(), 1113));
  // The reverse of the earlier ntpcfg reply with a timezone: server keys under the timecfg command
  // must not reach the server's fields.
  Reply("timecfg -act list", "[Success]ntpen=1;ntphost=x;");
  EXPECT_FALSE(Checked(page.get(), 1113));
  EXPECT_EQ(Text(page.get(), 1101), "");
}

TEST_F(SettingsPagesTest, WiredNetworkPageShowsOnlyWholeAddressesInItsAddressBoxes) {
  std::unique_ptr<CableNetPage> page;
  Open(page);
  // The string is split only in the source; the adjacent literals join into one reply, with the
  // MAC address whole.
  Reply("ethcfg -act list",
        "[Success]ethdhcp=1;ethip=192.168.1.20;ethmask=255.255.255.0;ethgw=192.168.1.1;ethmac=00:11:22:AA:BB:"
        "CC;"
        "dns=8.8.4.4;");
  EXPECT_TRUE(Checked(page.get(), 1127));
  EXPECT_EQ(Text(page.get(), 1103), "192.168.1.20");
  EXPECT_EQ(Text(page.get(), 1104), "255.255.255.0");
  EXPECT_EQ(Text(page.get(), 1105), "192.168.1.1");
  EXPECT_EQ(Text(page.get(), 1102), "8.8.4.4");
  EXPECT_EQ(Text(page.get(), 1101), "00:11:22:AA:BB:CC");
  // The MAC address can be read but not typed over, unlike the address boxes tested further down.
  EXPECT_TRUE(Child<QLineEdit>(page.get(), 1101)->isReadOnly());
  // Odd and missing values: the address boxes stay empty.
  Reply("ethcfg -act list", "[Success]ethdhcp=0;ethip=256.1.1.1;ethmask=abc;ethgw=1.2.3;dns=1.2.3.4.5;");
  EXPECT_FALSE(Checked(page.get(), 1127));
  // Each value fails in its own way: 256 is out of range, abc is no number, 1.2.3 has three parts
  // and 1.2.3.4.5 has five. The last id, 1101, is the MAC address, which is empty because its key
  // is missing from the reply.
  for (int id : {1103, 1104, 1105, 1102, 1101}) EXPECT_EQ(Text(page.get(), id), "") << id;
  // The operator can type only an address.
  auto* ip = Child<QLineEdit>(page.get(), 1103);
  // The keys go one by one into a box that is empty at this point. The x is refused, and so is the
  // last 0, since 300 is above 255; what remains is 10.0.0.30.
  QTest::keyClicks(ip, "10.0.x0.300");
  EXPECT_EQ(ip->text().toStdString(), "10.0.0.30");
  // The validator also accepts unfinished text while typing, so this checks that the result counts
  // as a whole address.
  EXPECT_TRUE(ip->hasAcceptableInput());
  // A reply to another page's command carries this page's key, and the text the operator typed
  // must survive it.
  Reply("portcfg -act list", "[Success]ethip=1.1.1.1;");
  EXPECT_EQ(ip->text().toStdString(), "10.0.0.30");
}

TEST_F(SettingsPagesTest, PortsAndEmailPagesShowTheirTexts) {
  std::unique_ptr<NetPortPage> ports;
  std::unique_ptr<EMailPage> mail;
  // Both pages are open on the same camera, so each reply below can show what one page takes and
  // what the other leaves alone.
  Open(ports);
  Open(mail);
  Reply("portcfg -act list", "[Success]rtsp=554;web=80;");
  EXPECT_EQ(Text(ports.get(), 1102), "554");
  EXPECT_EQ(Text(ports.get(), 1103), "80");
  Reply("emailcfg -act list",
        "[Success]smtpserver=smtp.example.com;smtpuser=门卫;smtppasswd=canary-pw;toaddr=ops@example.com;");
  EXPECT_EQ(Text(mail.get(), 1101), "smtp.example.com");
  EXPECT_EQ(Text(mail.get(), 1051), "门卫");
  // text() returns the real password; the Password echo mode checked next changes only what is
  // drawn.
  EXPECT_EQ(Text(mail.get(), 1057), "canary-pw");
  EXPECT_EQ(Child<QLineEdit>(mail.get(), 1057)->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Text(mail.get(), 1104), "ops@example.com");
  // Each page reads only its own word; missing keys empty the fields.
  Reply("portcfg -act list", "[Success]smtpserver=x;");
  EXPECT_EQ(Text(mail.get(), 1101), "smtp.example.com");
  EXPECT_EQ(Text(ports.get(), 1102), "");
  Reply("emailcfg -act list", "[Success]toaddr=a@b;");
  // The password given before is cleared and not kept, since this reply does not mention it.
  EXPECT_EQ(Text(mail.get(), 1057), "");
  EXPECT_EQ(Text(mail.get(), 1104), "a@b");
  // Only the list command fills the page; a reply to the set command leaves the old address in
  // place.
  Reply("emailcfg -act set -toaddr x", "[Success]toaddr=x;");
  EXPECT_EQ(Text(mail.get(), 1104), "a@b");
}

TEST_F(SettingsPagesTest, MaintenanceAndStatusPagesReadOneReplyEach) {
  ChineseUntilTheEnd chinese(env_.lang());  // the lists' quoted texts
  std::unique_ptr<SystemMaintainPage> maintain;
  std::unique_ptr<SystemStatusPage> status;
  Open(maintain);
  Open(status);
  EXPECT_EQ(Items(maintain.get(), 1115),
            (Strings{"星期天", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "每天"}));
  const Strings hours = Items(maintain.get(), 1116);
  ASSERT_EQ(hours.size(), 24u);
  EXPECT_EQ(hours[0], "0:00");
  EXPECT_EQ(hours[9], "9:00");
  EXPECT_EQ(hours[23], "23:00");
  EXPECT_EQ(Chosen(maintain.get(), 1115), -1);
  EXPECT_EQ(Chosen(maintain.get(), 1116), -1);

  // One sysctrl reply serves both open pages. The numbers are list indexes: arbtm=3 chooses "3:00"
  // and arbweek=7 the eighth day entry, "every day". In the status text each # becomes a colon and
  // each comma a line break, so "a#1,b#2" is shown as two lines, a:1 and b:2.
  Reply("sysctrl -act list", "[Success]arben=1;arbtm=3;arbweek=7;status=a#1,b#2;");
  EXPECT_TRUE(Checked(maintain.get(), 1114));
  EXPECT_EQ(ChosenText(maintain.get(), 1116), "3:00");
  EXPECT_EQ(ChosenText(maintain.get(), 1115), "每天");
  EXPECT_EQ(Child<QPlainTextEdit>(status.get(), 1101)->toPlainText().toStdString(), "a:1\nb:2");

  struct Case {
    const char* reply;
    bool reboot;
    int hour;
    int day;
  };
  // A missing number and an unreadable one differ: without arbweek no day is chosen, while
  // arbweek=x reads as 0 and chooses Sunday. The hour -5 chooses nothing, just like 24, which is
  // one past the last index, 23.
  const Case cases[] = {
      {"[Success]arben=1;arbtm=23;arbweek=0;", true, 23, 0},
      {"[Success]arben=0;arbtm=24;arbweek=8;", false, -1, -1},  // beyond the lists: none chosen
      {"[Success]arben=1;arbtm=0;arbweek=6;", true, 0, 6},
      {"[Success]", false, -1, -1},  // missing: -1, none chosen
      {"[Success]arben=1;arbtm=-5;arbweek=x;", true, -1, 0},
  };
  for (const Case& c : cases) {
    Reply("sysctrl -act list", c.reply);
    EXPECT_EQ(Checked(maintain.get(), 1114), c.reboot) << c.reply;
    EXPECT_EQ(Chosen(maintain.get(), 1116), c.hour) << c.reply;
    EXPECT_EQ(Chosen(maintain.get(), 1115), c.day) << c.reply;
  }
  // No reply in the table had a status key, so the text of the first reply must be gone.
  EXPECT_EQ(Child<QPlainTextEdit>(status.get(), 1101)->toPlainText().toStdString(), "");

  // Refresh asks again; a big status and a reset command's reply.
  device_.ClearCalls();
  // Showing a page asks just once, so the button is the way to ask again; the calls were cleared
  // to see only this query.
  Child<QAbstractButton>(status.get(), 1003)->click();
  EXPECT_EQ(Sent(), Strings{"sysctrl -act list"});
  std::string big;
  // Adds entries such as "k0#0," until the text has at least 64 KiB, to show that a long status is
  // not cut.
  for (int i = 0; big.size() < 64 * 1024; ++i) big += "k" + std::to_string(i) + "#" + std::to_string(i) + ",";
  Reply("sysctrl -act list", "[Success]status=" + big + ";");
  const QString shown = Child<QPlainTextEdit>(status.get(), 1101)->toPlainText();
  // Every entry ends in a comma, the last one too, so the count of line breaks must equal the
  // count of commas.
  EXPECT_EQ(shown.count(QLatin1Char('\n')), std::count(big.begin(), big.end(), ','));
  EXPECT_TRUE(shown.startsWith("k0:0\nk1:1\n"));
  Reply("sysctrl -act set -cmd 2", "[Success]status=reset;");
  Reply("sysctrl -act list", "[Error]status=broken;");
  // Compares with the complete text kept above, so neither the reply to the reset command nor the
  // [Error] reply may change any of it.
  EXPECT_EQ(Child<QPlainTextEdit>(status.get(), 1101)->toPlainText(), shown);
  EXPECT_TRUE(Child<QPlainTextEdit>(status.get(), 1101)->isReadOnly());
}

TEST_F(SettingsPagesTest, SerialPortPageChoosesByPrefixAndParityLetter) {
  ChineseUntilTheEnd chinese(env_.lang());  // the lists' quoted texts
  std::unique_ptr<SerialPortPage> page;
  Open(page);
  EXPECT_EQ(Items(page.get(), 1120),
            (Strings{"300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}));
  EXPECT_EQ(Items(page.get(), 1121), (Strings{"5", "6", "7", "8"}));
  EXPECT_EQ(Items(page.get(), 1122), (Strings{"1", "2"}));
  EXPECT_EQ(Items(page.get(), 1123), (Strings{"无", "奇校验", "偶校验", "空格"}));
  EXPECT_EQ(Items(page.get(), 1124), (Strings{"PELCO_D"}));
  const Strings addresses = Items(page.get(), 1125);
  ASSERT_EQ(addresses.size(), 255u);
  EXPECT_EQ(addresses.front(), "1");
  EXPECT_EQ(addresses.back(), "255");
  // The lists are filled when the page opens, but nothing is chosen until the camera answers, not
  // even the protocol, which has a single entry.
  for (int id : {1120, 1121, 1122, 1123, 1124, 1125}) EXPECT_EQ(Chosen(page.get(), id), -1) << id;

  struct Case {
    const char* reply;
    const char* baud;
    const char* data;
    const char* stop;
    int parity;
    const char* address;
  };
  // The rows build on each other on one page. A value chooses the first entry that begins with it:
  // baud 96 gives 9600, and baud 1 gives 1200, which stands before 19200 and 115200. The third row
  // names no data or stop bits, so 7 and 2 stay from the second. Parity does not work this way: n,
  // o and e in either case choose the first three entries, and other text or a missing key chooses
  // the fourth.
  const Case cases[] = {
      {"[Success]baud=9600;data=8;stop=1;parity=n;addr=1;protocol=x;", "9600", "8", "1", 0, "1"},
      {"[Success]baud=96;data=7;stop=2;parity=E;addr=25;", "9600", "7", "2", 2, "25"},
      {"[Success]baud=1;parity=N;addr=2;", "1200", "7", "2", 0, "2"},
      {"[Success]baud=115200;parity=o;addr=255;", "115200", "7", "2", 1, "255"},
      // No entry begins with the value, or no value: as it was.
      {"[Success]baud=110;data=9;stop=3;parity=none;addr=256;", "115200", "7", "2", 3, "255"},
      {"[Success]baud=;parity=e;", "115200", "7", "2", 2, "255"},
      {"[Success]", "115200", "7", "2", 3, "255"},
      {"[Success]parity=奇;", "115200", "7", "2", 3, "255"},
  };
  for (const Case& c : cases) {
    Reply("ptzcfg -act list", c.reply);
    EXPECT_EQ(ChosenText(page.get(), 1120), c.baud) << c.reply;
    EXPECT_EQ(ChosenText(page.get(), 1121), c.data) << c.reply;
    EXPECT_EQ(ChosenText(page.get(), 1122), c.stop) << c.reply;
    EXPECT_EQ(Chosen(page.get(), 1123), c.parity) << c.reply;
    EXPECT_EQ(ChosenText(page.get(), 1125), c.address) << c.reply;
    // The only protocol entry is chosen after each of these replies, whether protocol is missing
    // or has an unlisted value such as x.
    EXPECT_EQ(Chosen(page.get(), 1124), 0) << c.reply;
  }
  // 300 is a valid entry, so if either the set reply or the failed one were read, the choice would
  // visibly move away from 115200.
  Reply("ptzcfg -act set -baud 300", "[Success]baud=300;");
  Reply("ptzcfg -act list", "[Fail]baud=300;");
  EXPECT_EQ(ChosenText(page.get(), 1120), "115200");
}

TEST_F(SettingsPagesTest, PagesWithoutAQueryFillTheirFixedLists) {
  std::unique_ptr<UserManPage> users;
  std::unique_ptr<SystemLogPage> systemLog;
  std::unique_ptr<AlarmLogPage> alarmLog;
  std::unique_ptr<SystemUpgradePage> upgrade;
  Open(users);
  Open(systemLog);
  Open(alarmLog);
  Open(upgrade);
  // The texts expected in this test are Chinese although it selects no pack, unlike the earlier
  // tests that quote Chinese lists.
  EXPECT_EQ(Items(users.get(), 1119), (Strings{"禁用", "基础认证", "摘要认证"}));
  EXPECT_EQ(Chosen(users.get(), 1119), 0);
  EXPECT_NE(Child<QTreeWidget>(users.get(), 1004), nullptr);
  for (int id : {1005, 1011, 1012}) EXPECT_NE(Child<QAbstractButton>(users.get(), id), nullptr);

  struct Column {
    const char* title;
    int width;
  };
  // The two log pages use the same control ids and differ here only in their column titles, so one
  // loop checks both.
  const std::vector<std::pair<DevicePageBase*, std::vector<Column>>> logs = {
      {systemLog.get(), {{"时间", 120}, {"模块", 150}, {"事件", 72}}},
      {alarmLog.get(), {{"时间", 120}, {"类型", 150}, {"描述", 72}}},
  };
  for (const auto& [page, columns] : logs) {
    SCOPED_TRACE(page->TemplateId());
    auto* list = Child<QTreeWidget>(page, 1004);
    ASSERT_EQ(list->columnCount(), 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(list->headerItem()->text(i).toStdString(), columns[size_t(i)].title);
      EXPECT_EQ(list->columnWidth(i), columns[size_t(i)].width);
    }
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(list->header()->sectionsMovable());
    // With equal highlight colours a selected row looks the same when the window is not the active
    // one.
    EXPECT_EQ(list->palette().color(QPalette::Inactive, QPalette::Highlight),
              list->palette().color(QPalette::Active, QPalette::Highlight));
    // The search range starts out as the whole current day, from 00:00:00 to 23:59:59.
    EXPECT_EQ(Child<QDateEdit>(page, 1121)->date(), QDate::currentDate());
    EXPECT_EQ(Child<QTimeEdit>(page, 1122)->time(), QTime(0, 0, 0));
    EXPECT_EQ(Child<QDateEdit>(page, 1123)->date(), QDate::currentDate());
    EXPECT_EQ(Child<QTimeEdit>(page, 1124)->time(), QTime(23, 59, 59));
    EXPECT_EQ(Child<QAbstractButton>(page, 1002)->text().toStdString(), "搜索");
  }
  auto* types = Child<CCheckComboBox>(alarmLog.get(), 1126);
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(Items(alarmLog.get(), 1126),
            (Strings{"所有类型", "移动侦测", "视频丢失", "视频遮挡", "网线断开", "IP冲突"}));
  // The first entry, all types, is the one chosen at the start.
  EXPECT_EQ(types->currentIndex(), 0);

  EXPECT_NE(Child<QLineEdit>(upgrade.get(), 1101), nullptr);
  EXPECT_EQ(Child<QAbstractButton>(upgrade.get(), 1118)->text().toStdString(), "浏览...");
  // Ids are unique only within a page: 1119 is a button here and a combo box on the users page.
  EXPECT_EQ(Child<QAbstractButton>(upgrade.get(), 1119)->text().toStdString(), "开始升级");
}

// Pictures: each page with its camera's answer keeps every numbered control
// inside the page, apart from the others, below the tip strip.
TEST_F(SettingsPagesTest, EachPageLaysOutItsControlsApartInsideThePage) {
  // Every page gets all the replies and takes only those to its own command, so the list needs no
  // link to the page table.
  const std::vector<std::pair<std::string, std::string>> replies = {
      {"timecfg -act list", "[Success]timezone=29;"},
      {"ntpcfg -act list", "[Success]ntpen=1;ntphost=pool.example;ntpport=123;interval=60;"},
      {"ethcfg -act list",
       "[Success]ethdhcp=1;ethip=10.1.2.3;ethmask=255.0.0.0;ethgw=10.0.0.1;ethmac=AA;dns=10.0.0.2;"},
      {"portcfg -act list", "[Success]rtsp=554;web=80;"},
      {"sysctrl -act list", "[Success]arben=1;arbtm=2;arbweek=3;status=cpu#5%,mem#20%;"},
      {"ptzcfg -act list", "[Success]baud=9600;data=8;stop=1;parity=n;addr=1;"},
      {"emailcfg -act list", "[Success]smtpserver=s;smtpuser=u;smtppasswd=p;toaddr=t;"},
  };
  for (const PageCase& c : AllPages()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<DevicePageBase> page = c.make();
    page->Create(&sheet_);
    page->resize(800, 600);
    page->show();
    for (const auto& [command, reply] : replies) Reply(command, reply);
    // The tip makes the strip exist and take its place; without it there would be no lower edge to
    // measure the controls against.
    page->ShowTip("tip");
    // Drawing the page runs its layout and painting. The picture is measured in device pixels, so
    // the size below holds at a device pixel ratio of 1.
    const QImage shot = page->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(800, 600));
    std::vector<QWidget*> shown;
    for (QWidget* w : page->findChildren<QWidget*>()) {
      bool numbered = false;
      w->objectName().toInt(&numbered);
      // Only direct children of the page count: geometry() is relative to the parent, so
      // rectangles can be compared only between siblings. Widgets without a numeric name, such as
      // those Qt makes inside a control, are left out.
      if (numbered && w->isVisible() && w->parentWidget() == page.get()) shown.push_back(w);
    }
    // Having no query is not enough to mark an empty page: the users, log and upgrade pages have
    // none either, yet they do have controls. The template id tells them apart.
    if (c.queries.empty() && page->TemplateId() >= 329) {
      EXPECT_TRUE(shown.empty());
      continue;
    }
    EXPECT_GE(shown.size(), 2u);
    ASSERT_NE(page->TipBar().Strip(), nullptr);
    const int stripBottom = page->TipBar().Strip()->geometry().bottom();
    for (QWidget* w : shown) {
      const std::string id = w->objectName().toStdString();
      EXPECT_TRUE(page->rect().contains(w->geometry())) << id;
      EXPECT_GT(w->width(), 0) << id;
      // bottom() is the last row of pixels inside the strip, so a control that starts on the next
      // row passes.
      EXPECT_GT(w->geometry().top(), stripBottom) << id;
      for (QWidget* other : shown) {
        if (other == w) continue;
        // Rectangles that only touch do not intersect, so controls may stand edge to edge.
        EXPECT_FALSE(w->geometry().intersects(other->geometry()))
            << id << " " << other->objectName().toStdString();
      }
    }
  }
}

// The time, ports, maintenance, serial port and e-mail pages in each pack,
// with the camera's answers shown, at a camera sheet's page size: every text
// they show is a text of the pack in use, all there and fitting; the lists'
// entries follow the pack, the English ones by table.
TEST_F(SettingsPagesTest, TheFurtherPagesSpeakThePacksLanguage) {
  // One list entry to compare: the combo box's id, the index in it and the text expected under
  // each pack.
  struct Entry {
    int combo;
    int index;
    const char* english;
    const char* chinese;
  };
  struct Case {
    const char* name;
    std::function<std::unique_ptr<DevicePageBase>()> make;
    // Empty for the ports and e-mail pages, which are covered by the general text checks alone.
    std::vector<Entry> entries;
  };
  const std::vector<Case> pages = {
      {"time", [] { return std::make_unique<TimePage>(); },
       {{1111, 0, "(GMT-12:00)Eniwetok", "(GMT-12:00)安尼威吐克"},
        {1111, 4, "(GMT-08:00)Pacific Time (US & Canada)", "(GMT-08:00)太平洋标准时间(美国&加拿大)"},
        {1111, 29, "(GMT+08:00)Beijing", "(GMT+08:00)北京"},
        {1111, 34, "(GMT+12:00)Fiji", "(GMT+12:00)斐济"}}},
      {"ports", [] { return std::make_unique<NetPortPage>(); }, {}},
      {"maintenance", [] { return std::make_unique<SystemMaintainPage>(); },
       {{1115, 0, "Sunday", "星期天"}, {1115, 7, "Every Day", "每天"}, {1116, 9, "9:00", "9:00"}}},
      {"serial port", [] { return std::make_unique<SerialPortPage>(); },
       {{1123, 0, "None", "无"}, {1123, 1, "Odd", "奇校验"}, {1123, 2, "Even", "偶校验"}, {1123, 3, "Space", "空格"},
        {1124, 0, "PELCO_D", "PELCO_D"}}},
      {"e-mail", [] { return std::make_unique<EMailPage>(); }, {}},
  };
  const std::vector<std::pair<std::string, std::string>> replies = {
      {"timecfg -act list", "[Success]timezone=29;"},
      {"ntpcfg -act list", "[Success]ntpen=1;ntphost=pool.example;ntpport=123;interval=60;"},
      {"portcfg -act list", "[Success]rtsp=554;web=80;"},
      {"sysctrl -act list", "[Success]arben=1;arbtm=2;arbweek=3;"},
      {"ptzcfg -act list", "[Success]baud=9600;data=8;stop=1;parity=n;addr=1;"},
      {"emailcfg -act list", "[Success]smtpserver=s;smtpuser=u;smtppasswd=p;toaddr=t;"},
  };
  for (int lcid : {1033, 2052}) {
    // The pack is selected before the page is made, so this covers pages opened in a language, not
    // a switch under an open page.
    ASSERT_EQ(env_.lang().SelectLanguage(lcid), 1);
    for (const Case& c : pages) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(lcid));
      std::unique_ptr<DevicePageBase> page = c.make();
      page->Create(&sheet_);
      page->setGeometry(0, 0, 690, 610);
      page->show();
      for (const auto& [command, reply] : replies) Reply(command, reply);
      // Lets pending layout and paint events run first, so that the checks below measure the final
      // sizes.
      QApplication::processEvents();
      // Each of the three helpers returns a list of faults. Comparing with an empty list, and not
      // just testing for emptiness, makes a failure print the faults themselves.
      EXPECT_EQ(clienttest::TextsNotInPack(page.get(), lcid), Strings{});
      EXPECT_EQ(clienttest::LanguageFaults(page.get(), lcid), Strings{});
      EXPECT_EQ(clienttest::TextFaults(page.get()), Strings{});
      for (const Entry& e : c.entries) {
        auto* combo = Child<QComboBox>(page.get(), e.combo);
        EXPECT_EQ(combo->itemText(e.index).toStdString(), lcid == 1033 ? e.english : e.chinese) << e.combo;
      }
    }
  }
  // The loop ends on the Chinese pack, so English is selected again.
  env_.lang().SelectLanguage(1033);
}

// The wired network and status pages in each pack, at a camera sheet's page
// size: their texts come from the pack in use, are all there and fit.
TEST_F(SettingsPagesTest, NetworkAndStatusPagesSpeakThePacksLanguage) {
  // One control to compare: its id and the text it must show under each pack.
  struct Shown {
    int id;
    const char* english;
    const char* chinese;
  };
  struct Case {
    const char* name;
    std::function<std::unique_ptr<DevicePageBase>()> make;
    std::vector<Shown> texts;
  };
  const std::vector<Case> pages = {
      {"wired network", [] { return std::make_unique<CableNetPage>(); },
       {{1127, "Obtain IP Automatically (DHCP)", "自动获取IP(DHCP)"},
        {3008, "IP Address", "IP地址"},
        {3009, "Subnet Mask", "子网掩码"},
        {3010, "Default Gateway", "默认网关"},
        {3013, "DNS Server", "DNS服务器"},
        {3011, "MAC Address", "MAC地址"}}},
      {"status", [] { return std::make_unique<SystemStatusPage>(); }, {{1003, "Refresh", "刷新"}}},
  };
  for (int lcid : {1033, 2052}) {
    ASSERT_EQ(env_.lang().SelectLanguage(lcid), 1);
    for (const Case& c : pages) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(lcid));
      std::unique_ptr<DevicePageBase> page = c.make();
      page->Create(&sheet_);
      page->setGeometry(0, 0, 690, 610);
      page->show();
      QApplication::processEvents();
      EXPECT_EQ(clienttest::LanguageFaults(page.get(), lcid), Strings{});
      EXPECT_EQ(clienttest::TextFaults(page.get()), Strings{});
      for (const Shown& t : c.texts) {
        QWidget* w = Child(page.get(), t.id);
        // Labels, buttons and check boxes all have a Qt property named text, so reading it by name
        // saves a cast to each control's own type.
        const QString text = w->property("text").toString();
        EXPECT_EQ(text.toStdString(), lcid == 1033 ? t.english : t.chinese) << t.id;
      }
    }
  }
  // As in the test before, the last pass leaves the Chinese pack selected.
  env_.lang().SelectLanguage(1033);
}

}  // namespace
