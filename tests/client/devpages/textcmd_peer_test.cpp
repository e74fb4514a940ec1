// The camera text-command pages against the fake camera: the camera core's
// device sends their commands, its reply events reach the camera item on the
// UI thread, and the item hands them to every registered page.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BaseInfoPage.h"
#include "CableNetPage.h"
#include "OsdInfoPage.h"
#include "SystemStatusPage.h"
#include "TreeItemData_IPCam.h"
#include "cameradevicefactory.h"
#include "platform/clock.h"
#include "client/devpages/support/page_controls.h"
#include "client/devpages/support/page_env.h"
#include "client/devpages/support/ui_forwarder.h"
#include "support/fake_camera.h"

namespace {

using clienttest::PumpUntil;
using pagetest::PageEnv;
using pagetest::TipMark;
using pagetest::TestSheet;
using pagetest::UiForwarder;

// A generous bound for the camera's side: a sanitizer build on a loaded
// machine is slow, and a passing wait ends early.
constexpr int kWaitMs = 30000;

class TextCommandPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(camera_.ok());
    camera_.SetCmdReply("version", "[Success]devname=Door;devtype=IPC;devid=X1;kernelver=3.4;serverver=2.0;webver=1.1;");
    camera_.SetCmdReply("osdcfg", "[Success]name=Gate;nameen=1;nameleft=1880;nametop=1040;timeen=1;timeleft=10;timetop=10;");
    device_.reset(CameraDeviceFactory::CreateCameraDevice());
    device_->SetCameraDeviceCB(&forwarder_);
    ASSERT_EQ(device_->StartConnect("127.0.0.1", camera_.port(), "admin", "pw"), 0);
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return device_->GetDeviceStatus() == deviceStatus_Connected; }, kWaitMs));
    sheet_.device = device_.get();
    sheet_.source = &item_;
    sheet_.resize(800, 600);
    sheet_.show();
  }
  void TearDown() override {
    if (device_) device_->StopConnect();
    device_.reset();
  }
  static QString Text(QWidget* page, int id) { return page->findChild<QLineEdit*>(QString::number(id))->text(); }
  // The reply wait runs on the fake clock until the test ends.
  void UseFakeClock() {
    pagetest::FakeNow() = platform::NowMs();
    platform::SetNowMsSource(&pagetest::FakeNowMs);
  }
  struct RealClockAtEnd {
    ~RealClockAtEnd() { platform::SetNowMsSource(nullptr); }
  };

  PageEnv env_{false};
  fakecam::FakeCamera camera_;
  TreeItemData_IPCam item_;
  UiForwarder forwarder_{&item_};
  std::unique_ptr<CameraDevice> device_;
  TestSheet sheet_;
};

TEST_F(TextCommandPagesTest, EachPageFillsFromItsOwnReplyAndSaves) {
  BaseInfoPage info;
  OsdInfoPage osd;
  for (DevicePageBase* page : {static_cast<DevicePageBase*>(&info), static_cast<DevicePageBase*>(&osd)}) {
    page->Create(&sheet_);
    page->resize(800, 600);
    page->show();
  }
  ASSERT_TRUE(PumpUntil([&] { return Text(&info, 1106) == "X1" && Text(&osd, 1101) == "Gate"; }));
  EXPECT_EQ(Text(&info, 1104), "Door");
  EXPECT_EQ(Text(&info, 1107), "3.4");
  EXPECT_TRUE(osd.findChild<QAbstractButton*>("3041")->isChecked());
  EXPECT_TRUE(osd.findChild<QAbstractButton*>("3042")->isChecked());

  info.findChild<QLineEdit*>("1104")->setText("Hall");
  info.findChild<QAbstractButton*>("1110")->click();
  fakecam::Request request;
  ASSERT_TRUE(camera_.WaitForRequest("CMD", kWaitMs, &request, "", 2));
  EXPECT_EQ(request.body, "version -act set -devname 'Hall'\r\n");
  ASSERT_TRUE(PumpUntil([&] { return info.TipBar().IsBarVisible(); }));
  EXPECT_EQ(info.TipBar().GetText(), "Save Success");
  // The other page saw the reply too, and let it pass.
  EXPECT_FALSE(osd.TipBar().IsBarVisible());
}

// A camera that keeps the connection and answers nothing, as a hung one does:
// the page says so instead of staying empty, a save says what became of it.
TEST_F(TextCommandPagesTest, ASilentCameraIsShownOnThePageAndSavesSayWhatHappened) {
  camera_.SetSilent(true);
  UseFakeClock();
  RealClockAtEnd realClock;
  BaseInfoPage info;
  info.Create(&sheet_);
  info.resize(800, 600);
  info.show();
  ASSERT_TRUE(camera_.WaitForRequest("CMD", kWaitMs));
  PageEnv::Advance(DevicePageBase::kReplyWaitMs - 1);
  EXPECT_FALSE(info.TipBar().IsBarVisible());
  PageEnv::Advance(1);
  ASSERT_TRUE(PumpUntil([&] { return info.TipBar().IsBarVisible(); }));
  EXPECT_EQ(info.TipBar().GetText(), "The device did not answer");
  EXPECT_EQ(TipMark(&info), pagetest::kWarningMark);
  EXPECT_EQ(Text(&info, 1106), "");
  // A line on the page, not a passing tip.
  PageEnv::Advance(DevicePageBase::kTipMs * 2);
  EXPECT_TRUE(info.TipBar().IsBarVisible());

  // The camera answers again but refuses the new name.
  camera_.SetCmdReply("version", "[Failed]");
  camera_.SetSilent(false);
  info.findChild<QAbstractButton*>("1110")->click();
  ASSERT_TRUE(PumpUntil([&] { return info.TipBar().GetText() == "Fail to process"; }));
  EXPECT_EQ(TipMark(&info), pagetest::kErrorMark);

  // Silent again: the save is reported unanswered after the wait.
  camera_.SetSilent(true);
  info.findChild<QAbstractButton*>("1110")->click();
  ASSERT_TRUE(camera_.WaitForRequest("CMD", kWaitMs, nullptr, "", 2));
  PageEnv::Advance(DevicePageBase::kReplyWaitMs);
  ASSERT_TRUE(PumpUntil([&] { return info.TipBar().GetText() == "The device did not answer"; }));
  EXPECT_TRUE(info.TipBar().IsBarVisible());
}

// Without a connection nothing can go out: the page says so at once.
TEST_F(TextCommandPagesTest, APageWithoutADeviceSaysSoAtOnce) {
  sheet_.device = nullptr;
  BaseInfoPage info;
  info.Create(&sheet_);
  info.resize(800, 600);
  info.show();
  ASSERT_TRUE(PumpUntil([&] { return info.TipBar().IsBarVisible(); }));
  EXPECT_EQ(info.TipBar().GetText(), "The device did not answer");
}

// A camera that answers every text command with an empty reply (as the fake
// camera does by default): each page says so, in a line that stays, without
// the success mark, and no later "did not answer" replaces it; an answer with
// something takes the line away.
TEST_F(TextCommandPagesTest, ACameraThatAnswersWithNothingIsShownOnEveryPage) {
  for (const char* word : {"version", "osdcfg"}) camera_.SetCmdReply(word, "");
  UseFakeClock();
  RealClockAtEnd realClock;
  struct Case {
    const char* name;
    std::function<std::unique_ptr<DevicePageBase>()> make;
  };
  const std::vector<Case> cases = {
      {"basic information", [] { return std::make_unique<BaseInfoPage>(); }},
      {"on-screen text", [] { return std::make_unique<OsdInfoPage>(); }},
      {"wired network", [] { return std::make_unique<CableNetPage>(); }},
      {"status", [] { return std::make_unique<SystemStatusPage>(); }},
  };
  std::vector<std::unique_ptr<DevicePageBase>> pages;
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pages.push_back(c.make());
    DevicePageBase* page = pages.back().get();
    page->Create(&sheet_);
    page->resize(800, 600);
    page->show();
    ASSERT_TRUE(camera_.WaitForRequest("CMD", kWaitMs, nullptr, "", sent++));
    ASSERT_TRUE(PumpUntil([&] { return pagetest::Tip(page) == "The device answered with nothing"; }));
    EXPECT_EQ(TipMark(page), pagetest::kWarningMark);
  }
  PageEnv::Advance(DevicePageBase::kReplyWaitMs + DevicePageBase::kTipMs);
  for (auto& page : pages) EXPECT_EQ(pagetest::Tip(page.get()), "The device answered with nothing");
  EXPECT_EQ(Text(pages[0].get(), 1106), "");

  // The camera answers the status page's next query with something.
  auto* status = static_cast<SystemStatusPage*>(pages[3].get());
  camera_.SetCmdReply("sysctrl", "[Success]status=cpu#5%;");
  status->findChild<QAbstractButton*>("1003")->click();
  ASSERT_TRUE(PumpUntil([&] { return !status->TipBar().IsBarVisible(); }));
  EXPECT_EQ(status->findChild<QPlainTextEdit*>("1101")->toPlainText(), "cpu:5%");
  // A save answered with nothing failed.
  auto* info = static_cast<BaseInfoPage*>(pages[0].get());
  info->findChild<QAbstractButton*>("1110")->click();
  ASSERT_TRUE(PumpUntil([&] { return pagetest::Tip(info) == "Fail to process"; }));
  EXPECT_EQ(TipMark(info), pagetest::kErrorMark);
}

}  // namespace
