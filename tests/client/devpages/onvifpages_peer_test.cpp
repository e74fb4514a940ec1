// The ONVIF camera's configuration pages against a loopback ONVIF camera:
// basic information on every show and hide, the OSD corners and name, the
// clock in the camera's zone, and the cell motion grid with its sensitivity.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimeEdit>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "MotionAreaWnd.h"
#include "OnvifMan.h"
#include "livehost.h"
#include "OnvifDeviceInfo.h"
#include "OnvifMotionAlarm.h"
#include "OnvifOsdInfo.h"
#include "OnvifSysTime.h"
#include "client/devpages/support/page_controls.h"
#include "client/devpages/support/page_env.h"
#include "support/scoped_tz.h"
#include "platform/clock.h"
#include "support/soap_peer.h"

namespace {

using clienttest::PumpUntil;
using pagetest::Child;
using pagetest::Checked;
using pagetest::PageEnv;
using pagetest::TestSheet;

// The PC's time as the page reads it: time() reads a coarser clock, which can
// stand on the other side of a second's edge.
time_t PcSeconds() { return static_cast<time_t>(platform::WallClockMs() / 1000); }

class OnvifPagesTest : public ::testing::TestWithParam<OnvifPeerMode> {
 protected:
  OnvifPagesTest() : cam_(GetParam()) {}
  void SetUp() override {
    ASSERT_TRUE(man_.Create());
    sheet_.resize(1000, 700);
    sheet_.show();
  }
  void TearDown() override { man_.Preclose(); }

  template <class Page>
  std::unique_ptr<Page> Open(bool show = true, const std::string& password = "pw") {
    auto page = std::make_unique<Page>();
    page->SetOnvifTarget(cam_.peer().Url(), "admin", password);
    page->Create(&sheet_);
    page->resize(800, 600);
    if (show) page->show();
    return page;
  }
  bool Idle() { return PumpUntil([&] { return man_.WorkerCount() == 0; }); }

  PageEnv env_;
  TestSheet sheet_;
  OnvifCamera cam_;
  OnvifMan man_;
};

TEST_P(OnvifPagesTest, BasicInfoIsAskedOnEveryShowAndHide) {
  auto page = Open<OnvifDeviceInfo>();
  ASSERT_TRUE(PumpUntil([&] { return !Child<QLineEdit>(page.get(), 1102)->text().isEmpty(); }));
  EXPECT_EQ(Child<QLineEdit>(page.get(), 1102)->text(), "VC-200");
  EXPECT_EQ(Child<QLineEdit>(page.get(), 1103)->text(), "SN0001");
  EXPECT_EQ(Child<QLineEdit>(page.get(), 1104)->text(), "V5.1.7");
  EXPECT_EQ(Child<QLineEdit>(page.get(), 1105)->text(), "HW2");
  page->hide();
  page->show();
  ASSERT_TRUE(PumpUntil([&] { return cam_.Of("GetDeviceInformation").size() == 3; }));
  EXPECT_EQ(cam_.Refused(), 0);
  EXPECT_EQ(cam_.Misaddressed(), 0);
}

TEST_P(OnvifPagesTest, OsdCornersNameAndSave) {
  // 64 characters: the longest token the schema lets a camera send.
  const std::string longToken(64, 't');
  cam_.Edit([&](OnvifCameraScript& s) {
    s.osds = "<trt:OSDs token=\"" + longToken +
             "\"><tt:VideoSourceConfigurationToken>vsc_main</tt:VideoSourceConfigurationToken><tt:Type>Text</tt:Type>"
             "<tt:Position><tt:Type>Custom</tt:Type><tt:Pos x=\"0.9583333\" y=\"-0.8518519\"/></tt:Position>"
             "<tt:TextString><tt:Type>DateAndTime</tt:Type></tt:TextString></trt:OSDs>"
             "<trt:OSDs token=\"name1\"><tt:VideoSourceConfigurationToken>vsc_main</tt:VideoSourceConfigurationToken><tt:Type>Text</tt:Type><tt:Position><tt:Type>Custom</tt:Type>"
             "<tt:Pos x=\"0\" y=\"0\"/></tt:Position><tt:TextString><tt:Type>plain</tt:Type>"
             "<tt:PlainText>Gate</tt:PlainText></tt:TextString></trt:OSDs>"
             "<trt:OSDs token=\"mid\"><tt:VideoSourceConfigurationToken>vsc_main</tt:VideoSourceConfigurationToken><tt:Type>Text</tt:Type><tt:Position><tt:Type>Custom</tt:Type>"
             "<tt:Pos x=\"-1\" y=\"1\"/></tt:Position><tt:TextString><tt:Type>Other</tt:Type></tt:TextString></trt:OSDs>";
  });
  auto page = Open<OnvifOsdInfo>();
  ASSERT_TRUE(PumpUntil([&] { return page->mName.token == "name1"; }));
  EXPECT_EQ(SoapValue(cam_.Of("GetOSDs")[0].body, "ConfigurationToken"), "vsc_main");
  EXPECT_EQ(page->mTime.token, longToken);
  EXPECT_EQ(page->mTime.left, 1880);  // single precision, as the position arrives
  EXPECT_EQ(page->mTime.top, 1000);
  EXPECT_TRUE(Checked(page.get(), 3045));  // time: Right Bottom
  EXPECT_TRUE(Checked(page.get(), 3041));  // name at the centre (960, 540): Right Bottom
  EXPECT_EQ(Child<QLineEdit>(page.get(), 1101)->text(), "Gate");
  EXPECT_EQ(OnvifOsdInfo::CornerButton(3038, 500, 10), 0);

  const struct {
    QString name;
    bool sent;
  } names[] = {{QString("abcdefghijkl"), true},
               {QString("abcdefghijklm"), false},
               {QString::fromUtf8("\u6444\u50cf\u673a\u524d\u95e8\u53e3"), true}};
  for (const auto& n : names) {
    const size_t before = cam_.Of("SetOSD").size();
    Child<QLineEdit>(page.get(), 1101)->setText(n.name);
    page->Save();
    ASSERT_TRUE(Idle());
    EXPECT_EQ(cam_.Of("SetOSD").size(), before + (n.sent ? 2 : 0)) << n.name.toStdString();
    if (!n.sent) {
      ASSERT_TRUE(page->TipBar().IsBarVisible());
      EXPECT_EQ(page->TipBar().GetText().toStdString(), "OSD Name is too long (12 characters at most)");
    }
  }
  const std::vector<SoapRequest> sets = cam_.Of("SetOSD");
  ASSERT_EQ(sets.size(), 4u);
  EXPECT_EQ(SoapValue(sets[0].body, "OSD", "token"), longToken);
  EXPECT_NEAR(std::stof(SoapValue(sets[0].body, "Pos", "x")), (1880 - 960) / 960.0, 1e-5);
  EXPECT_NEAR(std::stof(SoapValue(sets[0].body, "Pos", "y")), (960 - 540) / -540.0, 1e-5);
  EXPECT_NEAR(std::stof(SoapValue(sets[1].body, "Pos", "y")), (1000 - 540) / -540.0, 1e-5);
  EXPECT_EQ(SoapValue(sets[3].body, "PlainText"), "\u6444\u50cf\u673a\u524d\u95e8\u53e3");
}

TEST_P(OnvifPagesTest, TimeShowsAndSavesTheCamerasClockInThePcsZone) {
  const struct {
    const char* pc;
    int shownHour;  // of the forgiving camera's 2026-12-17 04:00:00 UTC
    int shownDay;
  } cases[] = {{"UTC0", 4, 17},
               {"CET-1CEST,M3.5.0,M10.5.0/3", 5, 17},
               {"CST-8", 12, 17},
               {"<-10>10", 18, 16}};
  for (const auto& c : cases) {
    ScopedTz tz(c.pc);
    // The camera's own zone has no say in what the PC shows.
    cam_.Edit([&](OnvifCameraScript& s) { s.tz = "GMT+08:00"; });
    const size_t asked = cam_.Of("GetSystemDateAndTime").size();
    auto page = Open<OnvifSysTime>();
    ASSERT_TRUE(PumpUntil([&] { return cam_.Of("GetSystemDateAndTime").size() > asked; }));
    ASSERT_TRUE(Idle());
    if (GetParam().strict) {
      EXPECT_LE(std::abs(static_cast<long>(page->Shown() - cam_.Now())), 3L) << c.pc;
    } else {
      EXPECT_EQ(Child<QTimeEdit>(page.get(), 1038)->time(), QTime(c.shownHour, 0, 0)) << c.pc;
      EXPECT_EQ(Child<QDateEdit>(page.get(), 1037)->date(), QDate(2026, 12, c.shownDay)) << c.pc;
    }
    // Saved as UTC with the PC's zone.
    Child<QTimeEdit>(page.get(), 1038)->setTime(Child<QTimeEdit>(page.get(), 1038)->time().addSecs(60));
    const time_t shown = page->Shown();
    const size_t before = cam_.Of("SetSystemDateAndTime").size();
    page->Save();
    ASSERT_TRUE(PumpUntil([&] { return cam_.Of("SetSystemDateAndTime").size() == before + 1; }));
    ASSERT_TRUE(Idle());
    const std::string body = cam_.Of("SetSystemDateAndTime").back().body;
    EXPECT_EQ(SoapValue(body, "TZ"), c.pc);
    EXPECT_EQ(SoapUtc(body), shown) << c.pc;
    if (GetParam().strict) {
      EXPECT_LE(std::abs(static_cast<long>(cam_.Now() - shown)), 3L) << c.pc;
      EXPECT_EQ(cam_.Zone(), c.pc);
    }
  }
  EXPECT_EQ(cam_.Refused(), 0);
  EXPECT_EQ(cam_.Misaddressed(), 0);
}

TEST_P(OnvifPagesTest, SyncWithPcShowsThePcsTimeEverySecond) {
  auto page = Open<OnvifSysTime>();
  ASSERT_TRUE(PumpUntil([&] { return cam_.Of("GetSystemDateAndTime").size() == 1; }));
  ASSERT_TRUE(Idle());
  // The window timers run on the fake clock: one period, then the next.
  Child<QCheckBox>(page.get(), 1052)->click();
  pagetest::FakeNow() += OnvifSysTime::kSyncMs;
  ASSERT_TRUE(PumpUntil([&] { return std::abs(static_cast<long>(page->Shown() - PcSeconds())) <= 2; }));
  Child<QTimeEdit>(page.get(), 1038)->setTime(QTime(1, 2, 3));
  pagetest::FakeNow() += OnvifSysTime::kSyncMs;
  ASSERT_TRUE(PumpUntil([&] { return Child<QTimeEdit>(page.get(), 1038)->time() != QTime(1, 2, 3); }));
  // Unchecked: the pickers keep what they show.
  Child<QCheckBox>(page.get(), 1052)->click();
  Child<QTimeEdit>(page.get(), 1038)->setTime(QTime(1, 2, 3));
  PageEnv::Advance(3 * OnvifSysTime::kSyncMs);
  EXPECT_EQ(Child<QTimeEdit>(page.get(), 1038)->time(), QTime(1, 2, 3));
}

// The camera's time runs on with the clock until the operator edits it; Save
// sends what is shown at that moment, with "Sync. with PC" the PC's time then.
TEST_P(OnvifPagesTest, TimeRunsOnUntilEditedAndSaveSendsTheTimeOfTheMoment) {
  ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
  enum class Then { kNothing, kEdit, kSync };
  const struct {
    const char* name;
    Then then;
    uint64_t openMs;  // from the camera's answer to Save
  } cases[] = {{"saved at once", Then::kNothing, 0},
               {"saved 65 s later", Then::kNothing, 65'500},
               {"edited, saved 65 s later", Then::kEdit, 65'500},
               {"synced with the PC, saved at once", Then::kSync, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t asked = cam_.Of("GetSystemDateAndTime").size();
    auto page = Open<OnvifSysTime>();
    ASSERT_TRUE(PumpUntil([&] { return cam_.Of("GetSystemDateAndTime").size() > asked; }));
    ASSERT_TRUE(Idle());
    const time_t read = page->Shown();
    if (GetParam().strict) {
      EXPECT_LE(std::abs(static_cast<long>(read - cam_.Now())), 3L);
    } else {
      EXPECT_EQ(read, ScopedTz::Local(2026, 12, 17, 5, 0, 0));  // 04:00 UTC
    }
    time_t expected = read + static_cast<time_t>(c.openMs / 1000);
    if (c.then == Then::kEdit) {
      Child<QDateEdit>(page.get(), 1037)->setDate(Child<QDateEdit>(page.get(), 1037)->date().addDays(-1));
      expected = page->Shown();
      ASSERT_LT(expected, read);
    }
    if (c.then == Then::kSync) Child<QCheckBox>(page.get(), 1052)->click();
    PageEnv::Advance(c.openMs);
    if (c.then == Then::kNothing) {
      EXPECT_TRUE(PumpUntil([&] { return page->Shown() == expected; }));
    } else if (c.then == Then::kEdit) {
      EXPECT_EQ(page->Shown(), expected);
    }
    const size_t before = cam_.Of("SetSystemDateAndTime").size();
    const time_t pcBefore = PcSeconds();
    page->Save();
    const time_t pcAfter = PcSeconds();
    ASSERT_TRUE(PumpUntil([&] { return cam_.Of("SetSystemDateAndTime").size() == before + 1; }));
    ASSERT_TRUE(Idle());
    const time_t sent = SoapUtc(cam_.Of("SetSystemDateAndTime").back().body);
    if (c.then == Then::kSync) {
      EXPECT_GE(sent, pcBefore);
      EXPECT_LE(sent, pcAfter);
    } else {
      EXPECT_EQ(sent, expected);
    }
    // What went is what the pickers show.
    EXPECT_EQ(page->Shown(), sent);
  }
  EXPECT_EQ(cam_.Refused(), 0);
}

TEST_P(OnvifPagesTest, MotionGridAndSensitivityBothWays) {
  cam_.Edit([](OnvifCameraScript& s) {
    s.activeCells = "Av///NIA";
    s.sensitivity = 70;
  });
  auto page = Open<OnvifMotionAlarm>();
  ASSERT_TRUE(PumpUntil([&] { return Checked(page.get(), 1121); }));
  EXPECT_EQ(page->Sensitivity(), 70);
  EXPECT_EQ(SoapValue(cam_.Of("GetRules")[0].body, "ConfigurationToken"), "vac");
  int active = 0;
  for (uint8_t c : page->Grid()->mCells) active += c;
  EXPECT_EQ(active, 22);
  EXPECT_EQ(page->Grid()->mCells[21], 1);
  EXPECT_EQ(page->Grid()->mCells[22], 0);

  const auto save = [&] {
    const size_t before = cam_.Of("ModifyAnalyticsModules").size();
    page->Save();
    EXPECT_TRUE(PumpUntil([&] { return cam_.Of("ModifyAnalyticsModules").size() == before + 1; }));
    return std::pair{SoapValue(cam_.Of("ModifyRules").back().body, "SimpleItem", "Value"),
                     SoapValue(cam_.Of("ModifyAnalyticsModules").back().body, "SimpleItem", "Value")};
  };
  // No rectangle drawn: every cell goes out inactive.
  EXPECT_EQ(save(), (std::pair<std::string, std::string>{"zwA=", "70"}));
  MotionAreaWnd* grid = page->Grid();
  grid->resize(440, 360);
  grid->mRects.push_back({0, 0, 440, 360});
  EXPECT_EQ(save().first, "0P8A8A==");
  Child<QCheckBox>(page.get(), 1121)->click();
  EXPECT_FALSE(Child<QLineEdit>(page.get(), 1123)->isEnabled());
  EXPECT_EQ(save().second, "0");
  Child<QCheckBox>(page.get(), 1121)->click();
  EXPECT_TRUE(Child<QLineEdit>(page.get(), 1123)->isEnabled());
  EXPECT_EQ(page->Sensitivity(), 50);
  page->ClearAll();
  EXPECT_TRUE(grid->mRects.empty());
}

TEST_P(OnvifPagesTest, ABadActiveCellsTextLeavesEveryCellOff) {
  for (const std::string& cells : {std::string("not base64!"), std::string(2100, 'A'), std::string("Ag==")}) {
    cam_.Edit([&](OnvifCameraScript& s) { s.activeCells = cells; });
    const size_t before = cam_.Of("GetAnalyticsModules").size();
    auto page = Open<OnvifMotionAlarm>();
    page->Grid()->mCells.fill(1);
    ASSERT_TRUE(PumpUntil([&] { return cam_.Of("GetAnalyticsModules").size() == before + 1; }));
    ASSERT_TRUE(Idle());
    int active = 0;
    for (uint8_t c : page->Grid()->mCells) active += c;
    EXPECT_EQ(active, 0) << cells.substr(0, 12);
  }
}

// Each page asks on its own; a refused login is a tip that stays, the
// fields are left as they were.
TEST_P(OnvifPagesTest, ARefusedLoginSaysSoOnEveryPage) {
  const std::string invalid = "Invalid User or Password ";
  using Opener = std::function<std::unique_ptr<OnvifPageBase>(const std::string&)>;
  const auto opener = [this](auto* tag) -> Opener {
    using Page = std::remove_pointer_t<decltype(tag)>;
    return [this](const std::string& password) -> std::unique_ptr<OnvifPageBase> {
      return Open<Page>(false, password);
    };
  };
  const struct {
    const char* page;
    Opener open;
    int field;  // an edit the camera's answer fills; 0: none
    std::function<void(OnvifPageBase*)> then;  // after the page's own requests
  } pages[] = {
      {"Basic Info", opener(static_cast<OnvifDeviceInfo*>(nullptr)), 1102, nullptr},
      {"OSD", opener(static_cast<OnvifOsdInfo*>(nullptr)), 0, nullptr},
      // The clock is read without a login (pre-authentication); its save is
      // refused.
      {"Time", opener(static_cast<OnvifSysTime*>(nullptr)), 0,
       [](OnvifPageBase* page) { static_cast<OnvifSysTime*>(page)->Save(); }},
      {"Motion", opener(static_cast<OnvifMotionAlarm*>(nullptr)), 0, nullptr},
  };
  // The login the camera refused is named: HTTP Digest apart from the
  // token, HTTP Basic asked for and not sent.
  const std::string digest = "The camera refused the HTTP Digest login of user admin";
  const std::string basic = LiveString(4482);
  const struct {
    const char* what;
    bool http401;
    const char* digest;  // the camera's HTTP Digest algorithm, "" none
    bool basic;
    const char* password;
    bool refused;
    const std::string* tip;
  } logins[] = {
      {"token", false, "", false, "wrong", true, &invalid},
      {"401 to HTTP Digest", true, "", false, "wrong", true, &digest},
      {"HTTP Digest SHA-256", false, "SHA-256", false, "wrong", true, &digest},
      {"HTTP Basic", false, "", true, "pw", true, &basic},
      {"right", false, "", false, "pw", false, nullptr},
  };
  for (const auto& p : pages) {
    for (const auto& l : logins) {
      SCOPED_TRACE(std::string(p.page) + " " + l.what);
      cam_.Edit([&](OnvifCameraScript& s) {
        s.http401 = l.http401;
        s.httpDigest = l.digest;
        s.httpBasic = l.basic;
        s.osds = "";
      });
      const int refused = cam_.Refused();
      std::unique_ptr<OnvifPageBase> page = p.open(l.password);
      page->show();  // Basic Info asks when shown
      ASSERT_TRUE(Idle());
      if (p.then) {
        p.then(page.get());
        ASSERT_TRUE(Idle());
      }
      EXPECT_EQ(cam_.Refused() > refused, l.refused);
      EXPECT_EQ(page->TipBar().IsBarVisible(), l.refused);
      if (l.refused) {
        EXPECT_EQ(page->TipBar().GetText().toStdString(), *l.tip);
      }
      if (p.field) {
        EXPECT_EQ(Child<QLineEdit>(page.get(), p.field)->text().isEmpty(), l.refused);
      }
      // The tip stays past the usual tip time.
      PageEnv::Advance(2 * DevicePageBase::kTipMs);
      EXPECT_EQ(page->TipBar().IsBarVisible(), l.refused);
    }
  }
}

// What only the strict camera does: serve each service at an address of its
// own.
class OnvifPagesTestStrict : public OnvifPagesTest {};

// A page of a camera whose media service is named where nothing can be
// reached (its device service answers): its tip says the media service
// cannot be reached, with its address, not that the camera has not answered.
TEST_P(OnvifPagesTestStrict, AnUnreachableMediaServiceIsToldInTheTip) {
  OnvifPeerMode mode = GetParam();
  mode.unreachableService = "media";
  OnvifCamera cam(mode);
  auto page = std::make_unique<OnvifOsdInfo>();
  page->SetOnvifTarget(cam.peer().Url(), "admin", "pw");
  page->Create(&sheet_);
  page->resize(800, 600);
  page->show();
  const std::string want = "The camera's media service cannot be reached: " + cam.ServiceUrl("media");
  ASSERT_TRUE(PumpUntil([&] {
    return page->TipBar().IsBarVisible() && man_.WorkerCount() == 0 &&
           page->TipBar().GetText().toStdString() == want;
  })) << page->TipBar().GetText().toStdString();
  EXPECT_TRUE(cam.Of("GetOSDs").empty());
  EXPECT_EQ(cam.Refused(), 0);
}

// A page of a camera whose service is https with a certificate the program
// does not accept: its tip names the certificate's problem and the setting
// that would take it.
TEST_P(OnvifPagesTest, ARefusedCertificateIsNamedInTheTip) {
  if (!GetParam().strict) GTEST_SKIP() << "only the strict camera serves a service over TLS";
  OnvifPeerMode mode = GetParam();
  mode.httpsService = "media";
  mode.httpsCertificate = "self-signed";
  OnvifCamera cam(mode);
  man_.SetTls({cam.CaFile(), false});
  auto page = std::make_unique<OnvifOsdInfo>();
  page->SetOnvifTarget(cam.peer().Url(), "admin", "pw");
  page->Create(&sheet_);
  page->resize(800, 600);
  page->show();
  ASSERT_TRUE(PumpUntil([&] { return page->TipBar().IsBarVisible() && man_.WorkerCount() == 0; }));
  const std::string tip = page->TipBar().GetText().toStdString();
  const std::string text = LiveString(4477);
  EXPECT_EQ(tip.rfind(text.substr(0, text.find("%s")), 0), 0u) << tip;
  EXPECT_NE(tip.find("self-signed certificate"), std::string::npos) << tip;
  EXPECT_NE(tip.find("AcceptOwnCertificate"), std::string::npos) << tip;
  EXPECT_TRUE(cam.Of("GetOSDs").empty());
  man_.SetTls({});
}

INSTANTIATE_TEST_SUITE_P(Modes, OnvifPagesTest,
                         ::testing::Values(OnvifPeerMode::Forgiving(), OnvifPeerMode::Strict()),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Modes, OnvifPagesTestStrict, ::testing::Values(OnvifPeerMode::Strict()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
