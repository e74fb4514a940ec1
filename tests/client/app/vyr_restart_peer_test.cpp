// The program in process through its restart: a user switch from the
// console's "User Login" ends, after the restart, with the typed user logged
// in; the device tree and a quiet camera's pane come back as they were. The
// restart is the program's own: the frame closes, the program ends asking to
// be started again, and starts again here as the new process would.
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AdminAuth.h"
#include "AutoStart.h"
#include "ConsolePage.h"
#include "DeviceTreeCtrl.h"
#include "LoginDlg.h"
#include "MainFrm.h"
#include "TreeItemData_IPCam.h"
#include "VideoWnd.h"
#include "WindowMessages.h"
#include "app_env.h"
#include "client/support/program_script.h"
#include "client/support/pump_until.h"
#include "client/ui/qt_test_app.h"
#include "imagebutton.h"
#include "platform/qt/qtwinmsg.h"
#include "platform/appdir.h"
#include "platform/profile.h"
#include "platform/spawn.h"
#include "support/fake_camera.h"
#include "support/gst_server.h"

namespace {

using clienttest::PumpUntil;

constexpr char kProgram[] = "/opt/vyr/bin/Vyr";
// The texts checked below are the English pack's.
constexpr char kEnglish[] = "[Settings]\nlcid=1033\n";

template <class T>
T* Child(QWidget* dlg, const char* id) {
  T* w = dlg->findChild<T*>(QString::fromLatin1(id));
  EXPECT_NE(w, nullptr) << id;
  return w;
}

void Dump(QTreeWidgetItem* item, int depth, std::vector<std::string>& out) {
  out.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + item->text(0).toStdString());
  for (int i = 0; i < item->childCount(); ++i) Dump(item->child(i), depth + 1, out);
}

// The program's own files where they would be outside the test's folders,
// each with its time and size ("" when missing).
std::vector<std::string> OutsideFiles() {
  std::vector<std::string> out;
  for (const std::string& path : {platform::ProgramFolder() + "/vyr.ini", platform::OvraConfigFolder() + "/profile.ini",
                                  platform::OvraConfigFolder() + "/protect.key"}) {
    std::error_code ec;
    const auto when = std::filesystem::last_write_time(path, ec);
    out.push_back(path + (ec ? std::string()
                             : " " + std::to_string(when.time_since_epoch().count()) + " " +
                                   std::to_string(std::filesystem::file_size(path, ec))));
  }
  return out;
}

class RestartProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    outside_ = OutsideFiles();
    EnsureQtApp();
    platform::qt::InstallMessagePump();
    SetRunningProgramPathForTest(kProgram);
    platform::SetSpawnHook([this](const std::vector<std::string>& argv, const platform::SpawnOptions&) {
      started_.push_back(argv);
      return 0;
    });
  }
  // The program's last save (vyr.ini, the profile, the key) happens at its
  // exit, so its folders are the fixture's and go only after it, however
  // the test ended.
  void TearDown() override {
    theApp.ExitInstance();
    app_.reset();
    platform::SetSpawnHook({});
    SetRunningProgramPathForTest("");
    EXPECT_EQ(OutsideFiles(), outside_) << "the program wrote outside the test's folders";
  }
  // A fresh world for the program; the program of the one before has ended.
  AppEnv& NewApp() {
    if (app_) {
      theApp.ExitInstance();
      app_.reset();
    }
    return app_.emplace();
  }

  void Start() {
    ASSERT_TRUE(theApp.InitInstance());
    ASSERT_NE(theApp.mConsolePage, nullptr);
    ASSERT_TRUE(PumpUntil([] { return theApp.mConsolePage->FirstStartDone(); }, 60000));
  }
  // The frame closes as asked, the program ends and is started again.
  void RestartAfterTheClose() {
    ASSERT_TRUE(PumpUntil([] { return theApp.mMainFrame == nullptr; }, 30000)) << "the frame stayed";
    theApp.ExitInstance();
    ASSERT_EQ(started_, std::vector<std::vector<std::string>>{{kProgram}}) << "no restart";
    started_.clear();
    ASSERT_NO_FATAL_FAILURE(Start());
  }
  static bool HasLog(const std::string& text) {
    LogRows logs;
    theApp.mDBMan.QueryLogs("SYSTEM", static_cast<int64_t>(std::time(nullptr)), logs);
    for (const LogRow& row : logs)
      if (row.log == text) return true;
    return false;
  }

  std::vector<std::vector<std::string>> started_;
  std::optional<AppEnv> app_;
  std::vector<std::string> outside_;
};

TEST_F(RestartProgram, AUserSwitchEndsWithTheTypedUserLoggedIn) {
  const std::string admin = UserMan::DefaultAdminPassword();
  struct Case {
    const char* name;
    const char* rights;
    bool adminAuth;
  } cases[] = {
      {"with the exit right, by the own password", "Auth.PlayBack,Auth.ExitApp,", false},
      {"without it, authorised by the administrator", "Auth.PlayBack,", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppEnv& app = NewApp();
    started_.clear();
    app.RememberLogin(kEnglish);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(theApp.mLoginUser, "admin");
    ASSERT_EQ(theApp.mUserMan.AddUser("op1", "op1-pw", c.rights), 0);

    clienttest::ModalScript script;
    script.Then<LoginDlg>([](LoginDlg& d) { return d.isVisible(); },
                          [](LoginDlg& d) {
                            Child<QLineEdit>(&d, "1051")->setText("op1");
                            Child<QLineEdit>(&d, "1057")->setText("op1-pw");
                            QTest::mouseClick(Child<QPushButton>(&d, "1"), Qt::LeftButton);
                          });
    if (c.adminAuth)
      script.Then<CAdminAuth>([](CAdminAuth& a) { return a.isVisible(); },
                              [admin](CAdminAuth& a) {
                                Child<QLineEdit>(&a, "1101")->setText(QString::fromStdString(admin));
                                QTest::mouseClick(Child<QPushButton>(&a, "1"), Qt::LeftButton);
                              });
    app.answer = QMessageBox::Yes;  // to "switching … will make program quit"
    QTest::mouseClick(theApp.mConsolePage->GetButton(ConsolePage::kBtnLogin), Qt::LeftButton);
    app.answer = QMessageBox::NoButton;
    EXPECT_TRUE(script.Done());
    ASSERT_NO_FATAL_FAILURE(RestartAfterTheClose());

    EXPECT_TRUE(theApp.mLoggedIn);
    EXPECT_EQ(theApp.mLoginUser, "op1");
    EXPECT_EQ(theApp.mUserMan.GetCurrentUserName(), "op1");
    EXPECT_EQ(theApp.mConsolePage->GetButton(ConsolePage::kBtnUser)->text(), "Current User:op1");
    EXPECT_TRUE(HasLog("op1 Login"));
    // The next start too.
    EXPECT_EQ(theApp.mIniConfig.GetString("LoginDlg", "user", ""), "op1");
    EXPECT_TRUE(theApp.mIniConfig.GetBool("LoginDlg", "autoLogin", false));
    theApp.ExitInstance();
    EXPECT_TRUE(started_.empty());
  }
}

// The cloud group stays first, above what was stored after it came; a
// camera that accepts the connection and never answers keeps its address in
// its pane.
TEST_F(RestartProgram, TheTreeAndAQuietCamerasPaneComeBackAsTheyWere) {
  AppEnv& app = NewApp();
  fakecam::FakeCamera camera;
  ASSERT_TRUE(camera.ok());
  camera.SetSilent(true);
  app.RememberLogin(kEnglish);
  ASSERT_NO_FATAL_FAILURE(Start());
  DeviceTreeCtrl* tree = theApp.mConsolePage->GetDeviceTree();
  tree->SelectCaret(tree->GetRootItem());
  ASSERT_EQ(tree->AddGroup("Yard", true), 0);
  tree->SelectCaret(tree->GetRootItem());
  ASSERT_EQ(tree->AddDevice(true, "ipcam", "127.0.0.1", camera.port(), "user", "secret", "Gate", true, 0, false), 0);

  auto pane = [&] {
    TreeItemData_IPCam* cam = DeviceTreeCtrl::CameraData(tree->FindItemByAddress("127.0.0.1", camera.port()));
    return cam ? cam->GetVideoWnd() : nullptr;
  };
  // Every open connection asked its first question: each device's
  // "connected" was posted before it, and is served by the pump.
  auto allAsked = [&](int after) {
    std::set<int> asking;
    for (const fakecam::Request& r : camera.Requests())
      if (r.connection > after) asking.insert(r.connection);
    return camera.OpenConnections() > 0 && static_cast<int>(asking.size()) >= camera.OpenConnections();
  };
  auto shape = [&] {
    std::vector<std::string> out;
    Dump(tree->GetRootItem(), 0, out);
    return out;
  };
  ASSERT_TRUE(PumpUntil([&] { return allAsked(0); }, 20000)) << "the camera was never asked";
  platform::qt::PumpNow();
  const std::vector<std::string> before = shape();
  EXPECT_EQ(before, (std::vector<std::string>{"Device List", "  P2PRemote", "  Yard", "  Gate"}));
  ASSERT_NE(pane(), nullptr);
  const int index = pane()->GetIndex();
  EXPECT_EQ(pane()->GetTitle(), "127.0.0.1");

  const int connections = camera.Connections();
  theApp.mRestart = true;
  platform::PostMessage(theApp.mMainFrame->GetSafeHwnd(), kWmClose);
  ASSERT_NO_FATAL_FAILURE(RestartAfterTheClose());
  tree = theApp.mConsolePage->GetDeviceTree();
  ASSERT_TRUE(PumpUntil([&] { return allAsked(connections); }, 20000)) << "the camera was not asked again";
  platform::qt::PumpNow();
  EXPECT_EQ(shape(), before);
  ASSERT_NE(pane(), nullptr);
  EXPECT_EQ(pane()->GetIndex(), index);
  EXPECT_EQ(pane()->GetTitle(), "127.0.0.1");
}

// A camera that serves one RTSP session and keeps it until its TEARDOWN or
// its time-out: the close ends the program's session, so the restarted
// program gets the stream at once instead of being refused until the old
// session times out.
TEST_F(RestartProgram, ARestartAgainstAOneSessionCameraGetsItsStreamAtOnce) {
  AppEnv& app = NewApp();
  GstServer camera({"--lifetime", "600", "--max-sessions", "1", "--path", "stream1", "--path", "stream2", "--moving",
                    "4"});
  ASSERT_GT(camera.port(), 0) << "GStreamer RTSP server did not start";
  app.RememberLogin(kEnglish);
  ASSERT_NO_FATAL_FAILURE(Start());
  DeviceTreeCtrl* tree = theApp.mConsolePage->GetDeviceTree();
  tree->SelectCaret(tree->GetRootItem());
  ASSERT_EQ(tree->AddDevice(true, "ipcam", "127.0.0.1", camera.port(), "user", "secret", "Gate", true, 0, false), 0);
  auto pane = [&] {
    TreeItemData_IPCam* cam =
        DeviceTreeCtrl::CameraData(theApp.mConsolePage->GetDeviceTree()->FindItemByAddress("127.0.0.1", camera.port()));
    return cam ? cam->GetVideoWnd() : nullptr;
  };
  auto picture = [&] {
    VideoWnd* p = pane();
    return p ? p->GetPicture() : QImage();
  };
  ASSERT_TRUE(PumpUntil([&] { return !picture().isNull(); }, 30000)) << "no picture before the restart";
  ASSERT_EQ(camera.SessionCounts().held, 1);

  theApp.mRestart = true;
  platform::PostMessage(theApp.mMainFrame->GetSafeHwnd(), kWmClose);
  ASSERT_NO_FATAL_FAILURE(RestartAfterTheClose());
  const GstServer::Sessions after = camera.SessionCounts();
  EXPECT_EQ(after.tornDown, 1) << "the close sent no TEARDOWN the camera took";
  ASSERT_TRUE(PumpUntil([&] { return !picture().isNull(); }, 30000)) << "the restarted program was refused";
  const QImage first = picture();
  EXPECT_TRUE(PumpUntil([&] { return picture() != first; }, 30000)) << "the pane froze";
  VideoWnd* shown = pane();
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->GetNotice().isEmpty()) << shown->GetNotice().toStdString();
}

}  // namespace
