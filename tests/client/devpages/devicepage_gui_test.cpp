// The device page base and the camera text-command pages, driven through a
// real camera item: commands go to a recording device, replies come back as
// the device's events through the item's listener list.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BaseInfoPage.h"
#include "DevicePageBase.h"
#include "OsdInfoPage.h"
#include "TreeItemData_IPCam.h"
#include "VuMoPage.h"
#include "VumoAlarm.h"
#include "VumoDeviceInfo.h"
#include "VumoOsd.h"
#include "VumoRecordPlan.h"
#include "VumoTime.h"
#include "client/console/support/tree_fakes.h"
#include "client/devpages/support/page_env.h"
#include "client/devpages/support/page_fixture.h"
#include "client/support/qr_read.h"
#include "client/support/text_fit.h"
#include "qrcodewnd.h"

namespace {

using pagetest::Child;
using pagetest::Checked;
using pagetest::Tip;
using pagetest::PageEnv;
using pagetest::TestSheet;

// Counts its queries; everything else is the base's.
class CountingPage : public DevicePageBase {
 public:
  // The flag is what NeedQueryOnShow answers for the page's whole life, so a test can pick a page
  // that asks the device when shown or one that doesn't.
  explicit CountingPage(bool query = true) : DevicePageBase(900), query_(query) {}
  bool NeedQueryOnShow() override { return query_; }
  // Counts the call and also sends a command, so a test can check both that the base asked for a
  // query and that it reached the device.
  void QueryConfig() override {
    ++queries;
    SendCmd("probe -act list");
  }
  // Keeps the command and drops the reply body; the tests using this page check which replies
  // arrive, not what they say.
  void OnCmdReply(CStringEx command, CStringEx) override { replies.push_back(command.c_str()); }
  int queries = 0;
  std::vector<std::string> replies;

 private:
  bool query_;
};

// An event source that counts what the pages do to it.
class CountingSource : public QivCmdEventSource {
 public:
  // Counts first, then passes the listener on to the real camera, so replies still reach the page
  // through the camera's own list.
  int AddListener(QivCmdListener* l) override {
    ++adds;
    return camera.AddListener(l);
  }
  int RemoveListener(QivCmdListener* l) override {
    ++removes;
    return camera.RemoveListener(l);
  }
  TreeItemData_IPCam camera;
  int adds = 0;
  int removes = 0;
};

// Fixture for the page tests. A typical test opens a page, checks with Sent() which command went
// out, feeds an answer with Reply(), then reads the controls by number or the tip.
// device_.ClearCalls() drops the commands sent so far, such as the opening query, so that the next
// Sent() shows just what the following click caused.
class DevicePageTest : public pagetest::PageFixture {
 protected:
  // Hands over the counting wrapper together with the camera inside it: pages register through the
  // wrapper, where they are counted, while both lead to the same listener list.
  DevicePageTest() { UseSource(&source_, &source_.camera); }
  static QString Text(QWidget* page, int id) { return Child<QLineEdit>(page, id)->text(); }
  static void Click(QWidget* page, int id) { Child<QAbstractButton>(page, id)->click(); }

  // One of each page a camera's sheet places.
  static std::vector<std::unique_ptr<DevicePageBase>> SheetPages() {
    // The pages are new on every call and not yet created; the caller runs Create on each and owns
    // them.
    std::vector<std::unique_ptr<DevicePageBase>> pages;
    pages.push_back(std::make_unique<BaseInfoPage>());
    pages.push_back(std::make_unique<OsdInfoPage>());
    pages.push_back(std::make_unique<VuMoPage>());
    pages.push_back(std::make_unique<VumoDeviceInfo>());
    pages.push_back(std::make_unique<VumoAlarm>());
    pages.push_back(std::make_unique<VumoTime>());
    pages.push_back(std::make_unique<VumoOsd>());
    pages.push_back(std::make_unique<VumoRecordPlan>());
    return pages;
  }

  CountingSource source_;
};

// The pages the sheet places, at the size it gives them, in each pack: every
// label, button and box has its text, and the text fits.
TEST_F(DevicePageTest, EveryTextIsThereAndFitsInBothLanguages) {
  // 1033 is English and 2052 Simplified Chinese. The pages are made anew in each round, after the
  // pack is loaded, because they take their labels from it.
  for (int lcid : {1033, 2052}) {
    SCOPED_TRACE(lcid);
    ASSERT_EQ(env_.lang().LoadLanguages(lcid), 1);
    ASSERT_EQ(env_.lang().CurrentLcid(), lcid);
    auto pages = SheetPages();
    for (auto& page : pages) {
      page->Create(&sheet_);
      page->setGeometry(0, 0, 690, 610);  // a camera sheet's page
      page->show();
      // Lets pending show and layout events run, so the text is measured against the final control
      // sizes.
      QApplication::processEvents();
      // 3031 and 1129 hold pictures.
      EXPECT_EQ(clienttest::TextFaults(page.get(), {QStringLiteral("3031"), QStringLiteral("1129")}),
                std::vector<std::string>{})
          << page->TemplateId();
      page->hide();
    }
  }
  // Puts the English pack back after the Chinese round.
  env_.lang().LoadLanguages(1033);
}

TEST_F(DevicePageTest, QueriesAndRegistersOnceFromTheFirstShow) {
  // Create alone must not register. The first show registers and queries once, and hiding and
  // showing again adds neither a second listener nor a second command.
  auto page = std::make_unique<CountingPage>();
  page->Create(&sheet_);
  EXPECT_EQ(source_.adds, 0);
  page->show();
  page->hide();
  page->show();
  EXPECT_EQ(page->queries, 1);
  EXPECT_EQ(source_.adds, 1);
  EXPECT_EQ(Sent(), std::vector<std::string>{"probe -act list"});
  QTest::keyClick(page.get(), Qt::Key_Escape);  // the sheet's key, not the page's
  EXPECT_TRUE(page->isVisible());
  // Replies of every command of the camera reach the page while it lives.
  Reply("other -act list", "[Success]a=1;");
  EXPECT_EQ(page->replies, std::vector<std::string>{"other -act list"});
  // Destroying the page has to take it off the camera's list, or the next reply would call a dead
  // object.
  page.reset();
  EXPECT_EQ(source_.removes, 1);
  Reply("other -act list", "[Success]a=1;");  // nobody left to call
}

TEST_F(DevicePageTest, PageThatIsNeverShownOrNeedsNoQueryNeverRegisters) {
  // Two ways to stay unregistered: a page that wants a query but is never shown, and one that is
  // shown but wants none. As neither was added, their destruction must not remove a listener
  // either.
  for (bool query : {true, false}) {
    auto page = std::make_unique<CountingPage>(query);
    page->Create(&sheet_);
    if (!query) page->show();
    page.reset();
  }
  EXPECT_EQ(source_.adds, 0);
  EXPECT_EQ(source_.removes, 0);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(DevicePageTest, SheetWithoutDeviceSendsNothing) {
  // Taken away before Create, so the page never sees a device; SendCmd then reports -1.
  sheet_.device = nullptr;
  CountingPage page;
  page.Create(&sheet_);
  EXPECT_EQ(page.SendCmd("version -act list"), -1);
  // A page outside any sheet has no device either.
  CountingPage loose;
  EXPECT_EQ(loose.SendCmd("version -act list"), -1);
}

TEST_F(DevicePageTest, SecondTipReplacesTheFirstAndRunsItsFullPeriod) {
  CountingPage page;
  page.Create(&sheet_);
  page.show();
  page.ShowTip("first", 3000);
  PageEnv::Advance(2000);
  page.ShowTip("second", 3000);
  EXPECT_EQ(Tip(&page), "second");
  PageEnv::Advance(2000);  // 4 s after the first
  EXPECT_EQ(Tip(&page), "second");
  // Counted from the first tip, this is 5001 ms. The second tip came at 2000 for 3000 ms, so it
  // ended at 5000. The first tip's own end at 3000 must not have taken it down.
  PageEnv::Advance(1001);
  EXPECT_EQ(Tip(&page), QString());
  // Another tip after the bar went shows again.
  page.ShowTip("third", 3000);
  EXPECT_EQ(Tip(&page), "third");
}

TEST_F(DevicePageTest, BaseInfoFillsFromItsOwnListReplyOnly) {
  std::unique_ptr<BaseInfoPage> page;
  Open(page);
  EXPECT_EQ(Sent(), std::vector<std::string>{"version -act list"});
  // Another page's command word, and a failed reply: nothing changes.
  Reply("osdcfg -act list", "[Success]devname=osd;");
  // The failed reply carries a name on purpose: a page that skipped the result mark would show
  // "no".
  Reply("version -act list", "[Fail]devname=no;");
  EXPECT_EQ(Text(page.get(), 1104), "");
  Reply("version -act list",
        "[Success]devname=前门 cam;devtype=IPC;devid=A1B2;kernelver=3.1;serverver=2.4;webver=1.0;");
  EXPECT_EQ(Text(page.get(), 1104), QString::fromUtf8("前门 cam"));
  EXPECT_EQ(Text(page.get(), 1105), "IPC");
  EXPECT_EQ(Text(page.get(), 1106), "A1B2");
  EXPECT_EQ(Text(page.get(), 1107), "3.1");
  EXPECT_EQ(Text(page.get(), 1108), "2.4");
  EXPECT_EQ(Text(page.get(), 1109), "1.0");
  // The type is shown for reading, while the name can be edited and saved.
  EXPECT_TRUE(Child<QLineEdit>(page.get(), 1105)->isReadOnly());
  EXPECT_FALSE(Child<QLineEdit>(page.get(), 1104)->isReadOnly());
  // Missing keys empty the fields.
  Reply("version -act list", "[Success]devtype=NVR;");
  EXPECT_EQ(Text(page.get(), 1106), "");
  EXPECT_EQ(Text(page.get(), 1105), "NVR");
}

TEST_F(DevicePageTest, BaseInfoSavesTheNameAndShowsTheDevicesAnswer) {
  std::unique_ptr<BaseInfoPage> page;
  Open(page);
  device_.ClearCalls();
  // The name leaves as UTF-8 between single quotes, just as the expected command spells it.
  Child<QLineEdit>(page.get(), 1104)->setText(QString::fromUtf8("大门"));
  Click(page.get(), 1110);
  EXPECT_EQ(Sent(), std::vector<std::string>{"version -act set -devname '大门'"});
  // A refused save says so.
  Reply("version -act set -devname '大门'", "[Fail]");
  EXPECT_EQ(Tip(page.get()), "Fail to process");
  Reply("version -act set -devname '大门'", "[Success]");
  EXPECT_EQ(Tip(page.get()), "Save Success");
  // A quote would end the quoted name: refused.
  device_.ClearCalls();
  Child<QLineEdit>(page.get(), 1104)->setText("it's");
  Click(page.get(), 1110);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Tip(page.get()), "Invalid data");
}

TEST_F(DevicePageTest, SetDefaultSendsOnlyAfterYes) {
  std::unique_ptr<BaseInfoPage> page;
  Open(page);
  std::vector<std::string> asked;
  bool answer = false;
  // The hook reads answer by reference, so one hook says no to the first click and yes to the
  // second.
  SetLiveMessageBox([&](const std::string& text, bool yesNo) {
    asked.push_back(text);
    EXPECT_TRUE(yesNo);
    return answer;
  });
  device_.ClearCalls();
  Click(page.get(), 1111);
  EXPECT_TRUE(Sent().empty());
  answer = true;
  Click(page.get(), 1111);
  EXPECT_EQ(Sent(), std::vector<std::string>{"sysctrl -act set -cmd 2"});
  // The question is put on each click; the earlier refusal is not remembered.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "Are you sure to restore the devices to default?");
}

TEST_F(DevicePageTest, OsdPositionsChooseTheirCorner) {
  std::unique_ptr<OsdInfoPage> page;
  Open(page);
  EXPECT_EQ(Sent(), std::vector<std::string>{"osdcfg -act list"});
  // One row per reply, with the two buttons that must be checked after it. All rows go to the same
  // page in turn, so the order matters: the middle-line row expects 3041 and 3045 because the row
  // before it left them checked. Its nameleft of 500 alone keeps the name's corner, although
  // nametop=50 is clearly at the top.
  struct Case {
    const char* pairs;  // nameleft, nametop, timeleft, timetop as the device sends them
    int nameButton;     // checked afterwards
    int timeButton;
  };
  const Case cases[] = {
      {"nameleft=10;nametop=50;timeleft=10;timetop=10;", 3038, 3042},
      {"nameleft=10;nametop=1040;timeleft=1880;timetop=10;", 3039, 3044},
      {"nameleft=1880;nametop=50;timeleft=10;timetop=1000;", 3040, 3043},
      {"nameleft=1880;nametop=1040;timeleft=1880;timetop=1000;", 3041, 3045},
      // On the middle line nothing changes.
      {"nameleft=500;nametop=50;timeleft=1880;timetop=500;", 3041, 3045},
      // Missing positions count as -1: the top left corner.
      {"", 3038, 3042},
  };
  for (const Case& c : cases) {
    Reply("osdcfg -act list", std::string("[Success]nameen=1;timeen=0;name=Gate;") + c.pairs);
    EXPECT_TRUE(Checked(page.get(), c.nameButton)) << c.pairs;
    EXPECT_TRUE(Checked(page.get(), c.timeButton)) << c.pairs;
  }
  // Every row sent the same name and switches: nameen=1 checks 3005, and timeen=0 leaves 3006
  // clear.
  EXPECT_EQ(Text(page.get(), 1101), "Gate");
  EXPECT_TRUE(Checked(page.get(), 3005));
  EXPECT_FALSE(Checked(page.get(), 3006));
}

TEST_F(DevicePageTest, OsdSaveSendsCornerCoordinatesAndBoundsTheName) {
  std::unique_ptr<OsdInfoPage> page;
  Open(page);
  // Each row holds the buttons to choose and the part of the command after the name. The row with
  // no choice must come first, since later rows leave a button checked; it expects the same
  // coordinates as the top left corner, 10 and 50 for the name, 10 and 10 for the time.
  struct Case {
    int nameButton;  // 0: none chosen
    int timeButton;
    const char* expected;
  };
  const Case cases[] = {
      {0, 0, "-nameen 1 -nameleft 10 -nametop 50 -timeen 0 -timeleft 10 -timetop 10"},
      {3038, 3042, "-nameen 1 -nameleft 10 -nametop 50 -timeen 0 -timeleft 10 -timetop 10"},
      {3039, 3043, "-nameen 1 -nameleft 10 -nametop 1040 -timeen 0 -timeleft 10 -timetop 1000"},
      {3040, 3044, "-nameen 1 -nameleft 1880 -nametop 50 -timeen 0 -timeleft 1880 -timetop 10"},
      {3041, 3045, "-nameen 1 -nameleft 1880 -nametop 1040 -timeen 0 -timeleft 1880 -timetop 1000"},
  };
  // Gives "-nameen 1" in every row. The time box is not touched, so "-timeen 0" stays.
  Child<QCheckBox>(page.get(), 3005)->setChecked(true);
  // Twelve characters, four of them two-byte: sent.
  Child<QLineEdit>(page.get(), 1101)->setText(QString::fromUtf8("东南西北gate1234"));
  for (const Case& c : cases) {
    if (c.nameButton) Child<QRadioButton>(page.get(), c.nameButton)->setChecked(true);
    if (c.timeButton) Child<QRadioButton>(page.get(), c.timeButton)->setChecked(true);
    device_.ClearCalls();
    Click(page.get(), 3046);
    EXPECT_EQ(Sent(), std::vector<std::string>{std::string("osdcfg -act set -name '东南西北gate1234' ") + c.expected});
  }
  device_.ClearCalls();
  // One character more: four Chinese ones and nine others make 13, so the save is refused and
  // nothing is sent. The limit counts characters, as the twelve sent above take 20 bytes in UTF-8.
  Child<QLineEdit>(page.get(), 1101)->setText(QString::fromUtf8("东南西北gate12345"));
  Click(page.get(), 3046);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Tip(page.get()), "OSD Name is too long (12 characters at most)");
  Reply("osdcfg -act set -name 'x'", "[Success]");
  EXPECT_EQ(Tip(page.get()), "Save Success");
}

TEST_F(DevicePageTest, CloudPageShowsStatusIdAndQrCode) {
  // Written before the page is opened, so the product id is there when the page needs it for the
  // second row below.
  env_.env().WriteFile(env_.env().ini(), "[Vumo]\nCloudProductId1=prodHD\n");
  std::unique_ptr<VuMoPage> page;
  Open(page);
  EXPECT_EQ(Sent(), std::vector<std::string>{"vumolocfg -act list"});
  // isVisibleTo asks whether the box would show along with the page, so the result doesn't depend
  // on the window being on screen.
  EXPECT_FALSE(Child<QCheckBox>(page.get(), 1128)->isVisibleTo(page.get()));
  EXPECT_EQ(page->findChild<QWidget*>("1129"), nullptr);
  ASSERT_NE(page->QrCode(), nullptr);
  // The picture's name before any reply, kept to tell later whether a reply switched it.
  const std::string plain = page->AppImage();
  // The id must be the same in the text field and in the QR code. An id holding the configured
  // prodHD gets ":6:01" and one holding a1KdVbnYxUe gets ":4:01", while "dev@other" stays as it
  // is. The three ids with an "@" switch the picture, CAM123 does not. A status of 1 or 0 becomes
  // a word, 7 is shown as a number and a missing one as -1.
  struct Case {
    const char* reply;
    const char* status;
    const char* id;
    bool cloudImage;
  };
  const Case cases[] = {
      {"[Success]enable=1;status=1;vumolo_id=CAM123;", "Online", "CAM123", false},
      {"[Success]enable=0;status=0;vumolo_id=dev@prodHD.x;", "Offline", "dev@prodHD.x:6:01", true},
      {"[Success]status=7;vumolo_id=dev@a1KdVbnYxUe;", "7", "dev@a1KdVbnYxUe:4:01", true},
      {"[Success]vumolo_id=dev@other;", "-1", "dev@other", true},
  };
  for (const Case& c : cases) {
    Reply("vumolocfg -act list", c.reply);
    EXPECT_EQ(Text(page.get(), 1101), c.status) << c.reply;
    EXPECT_EQ(Text(page.get(), 1102), c.id) << c.reply;
    EXPECT_EQ(std::string(page->QrCode()->GetText().c_str()), c.id) << c.reply;
    EXPECT_EQ(page->AppImage() != plain, c.cloudImage) << c.reply;
  }
  EXPECT_FALSE(Checked(page.get(), 1128));
  // A set reply or a failure leaves the page alone.
  Reply("vumolocfg -act set -enable 1", "[Success]status=1;vumolo_id=zzz;");
  Reply("vumolocfg -act list", "[Error]status=1;vumolo_id=zzz;");
  // Still the id of the last good list reply, so neither "zzz" got through.
  EXPECT_EQ(Text(page.get(), 1102), "dev@other");
}

// What the operator sees: the app's picture drawn with its transparency over
// the page (no colour key square behind it), and a QR code a phone reads.
TEST_F(DevicePageTest, CloudPagePictureIsTransparentAndTheQrCodeReads) {
  std::unique_ptr<VuMoPage> page;
  Open(page);
  auto* picture = page->findChild<QLabel*>("3031");
  ASSERT_NE(picture, nullptr);
  QImage file(QString::fromStdString(page->AppImage()));
  ASSERT_FALSE(file.isNull());
  // ARGB32 keeps colour and alpha apart, so alpha can be tested and solid pixels compared directly
  // with the screenshot.
  file = file.convertToFormat(QImage::Format_ARGB32);
  ASSERT_TRUE(file.hasAlphaChannel());
  // The picture must be drawn at its own size, because the loop below matches file and screen
  // pixel by pixel.
  EXPECT_EQ(picture->size(), file.size());
  const QImage shot = page->grab().toImage();
  // Sampled four pixels right of the label at half its height, where the bare page shows.
  const QColor background(shot.pixel(picture->geometry().right() + 4, picture->geometry().center().y()));
  int clear = 0, solid = 0;
  for (int y = 0; y < file.height(); ++y) {
    for (int x = 0; x < file.width(); ++x) {
      const QColor want(file.pixel(x, y));
      const QColor got(shot.pixel(picture->pos() + QPoint(x, y)));
      // Magenta is the colour key. The assert ends the test at the first such pixel instead of
      // reporting thousands.
      ASSERT_NE(got, QColor(255, 0, 255)) << x << "," << y;
      // Fully clear pixels must show the page and fully solid ones the file's colour. Those in
      // between are blended, so they are checked against the key colour alone.
      if (qAlpha(file.pixel(x, y)) == 0) {
        ++clear;
        EXPECT_EQ(got, background) << x << "," << y;
      } else if (qAlpha(file.pixel(x, y)) == 255) {
        ++solid;
        EXPECT_EQ(got.rgb(), want.rgb()) << x << "," << y;
      }
    }
  }
  // Without both counts, a picture lacking clear or solid pixels would pass with nothing compared.
  EXPECT_GT(clear, 0);
  EXPECT_GT(solid, 0);

  const std::pair<const char*, const char*> ids[] = {{"CAM123", "CAM123"},
                                                      {"dev@a1KdVbnYxUe", "dev@a1KdVbnYxUe:4:01"}};
  for (const auto& [reported, encoded] : ids) {
    Reply("vumolocfg -act list", std::string("[Success]status=1;vumolo_id=") + reported + ";");
    ASSERT_TRUE(page->QrCode()->isVisible());
    EXPECT_GE(page->QrCode()->width(), 100);
    // Decoded from a grab of the widget, so it proves that the drawn code is readable and not just
    // that its text was set.
    EXPECT_EQ(ReadQrCode(page->QrCode()->grab().toImage()), encoded);
  }
}

TEST_F(DevicePageTest, CloudEnableBoxSendsItsNewState) {
  std::unique_ptr<VuMoPage> page;
  Open(page);
  device_.ClearCalls();
  auto* box = Child<QCheckBox>(page.get(), 1128);
  // The page keeps this box hidden, so the test shows it first. It starts unchecked: the first
  // click sends 1, the second 0.
  box->show();
  box->click();
  box->click();
  EXPECT_EQ(Sent(), (std::vector<std::string>{"vumolocfg -act set -enable 1", "vumolocfg -act set -enable 0"}));
}

TEST_F(DevicePageTest, PagesTakeTheirLabelsFromTheLanguagePack) {
  // Chosen before the page is opened, since the labels are taken from the pack in use then.
  env_.lang().SelectLanguage(2052);
  std::unique_ptr<BaseInfoPage> page;
  Open(page);
  EXPECT_EQ(Child<QLabel>(page.get(), 3022)->text(), QString::fromUtf8("设备名称"));
  EXPECT_EQ(Child<QPushButton>(page.get(), 1110)->text(), QString::fromUtf8("保存"));
  page->ShowTipString(DevicePageBase::kStrSaveSuccess);
  EXPECT_EQ(Tip(page.get()), QString::fromUtf8("保存成功"));
  // A screenshot: the tip strip across the top, the fields below it.
  const QImage shot = page->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  ASSERT_NE(page->TipBar().Strip(), nullptr);
  EXPECT_EQ(page->TipBar().Strip()->geometry().top(), 0);
  EXPECT_GT(page->TipBar().Strip()->width(), 400);
  // The first field starts no higher than the strip's lower edge, so a tip doesn't cover it.
  EXPECT_GE(Child<QLineEdit>(page.get(), 1104)->geometry().top(), page->TipBar().Strip()->geometry().bottom());
}

TEST_F(DevicePageTest, EveryPageShowsItsControlsInsideThePage) {
  auto pages = SheetPages();
  for (auto& page : pages) {
    page->Create(&sheet_);
    page->resize(800, 600);
    page->show();
    const QImage shot = page->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(800, 600)) << page->TemplateId();
    int shown = 0;
    for (QWidget* w : page->findChildren<QWidget*>()) {
      // Controls from the template are named by their number; Qt's inner widgets fail the
      // conversion and are skipped. Deeper children are skipped too, because their geometry is
      // relative to their own parent and can't be compared with the page's rectangle.
      bool numbered = false;
      w->objectName().toInt(&numbered);
      if (!numbered || !w->isVisible() || w->parentWidget() != page.get()) continue;
      ++shown;
      EXPECT_TRUE(page->rect().contains(w->geometry())) << page->TemplateId() << " " << w->objectName().toStdString();
      EXPECT_GT(w->width(), 0) << page->TemplateId() << " " << w->objectName().toStdString();
    }
    // Guards against a page whose controls were all skipped, which would otherwise pass with
    // nothing checked.
    EXPECT_GE(shown, 4) << page->TemplateId();
    page->hide();
  }
}

}  // namespace
