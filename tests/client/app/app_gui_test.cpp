// Start-up and shutdown in process: the application object, its helpers, the
// main frame's close passes and the view's pages.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QPointer>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "AboutDlg.h"
#include "AutoStart.h"
#include "DesktopAlert.h"
#include "ChildView.h"
#include "ConsolePage.h"
#include "DeviceTreeCtrl.h"
#include "MainFrm.h"
#include "WindowMessages.h"
#include "OnvifMan.h"
#include "PlayerPageEx.h"
#include "TreeItemData_IPCam.h"
#include "VideoWnd.h"
#include "VideoWndFrame.h"
#include "app_env.h"
#include "client/support/pump_until.h"
#include "counting_camera_device.h"
#include "debugtrace.h"
#include "livehost.h"
#include "platform/clock.h"
#include "platform/qt/qtwinmsg.h"
#include "platform/spawn.h"
#include "client/ui/qt_test_app.h"
#include "support/temp_dir.h"

namespace {

class App : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    platform::qt::InstallMessagePump();
  }
  void TearDown() override {
    theApp.ExitInstance();
    SetRunningProgramPathForTest("");
  }
  // Serves window messages and Qt events until the condition holds (or 5 s).
  template <class Cond>
  bool WaitFor(Cond cond) {
    return clienttest::PumpUntil(cond);
  }
  void Spin(int ms) {
    for (int i = 0; i < ms / 10; ++i) {
      platform::qt::PumpNow();
      QTest::qWait(10);
    }
  }
  AppEnv app;
};

TEST(Lcid, SystemEnglishWinsOtherwiseTheFile) {
  struct Case {
    int ini, system, want;
  } cases[] = {{2052, 1033, 1033}, {1033, 1033, 1033}, {2052, 2052, 2052}, {1033, 0, 1033}, {2052, 0, 2052}};
  for (const Case& c : cases) EXPECT_EQ(ChooseLcid(c.ini, c.system), c.want) << c.ini << "/" << c.system;
}

TEST_F(App, FirstStartMakesFolderDatabaseAdminAndShowsTheFrameOverTheScreen) {
  app.RememberLogin();
  ASSERT_TRUE(theApp.InitInstance());
  ASSERT_NE(theApp.mMainFrame, nullptr);
  EXPECT_TRUE(theApp.mLoggedIn);
  EXPECT_EQ(theApp.mLoginUser, "admin");
  EXPECT_EQ(theApp.mSessionCode, "482957");
  EXPECT_TRUE(theApp.mMainFrame->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(theApp.mMainFrame->geometry().topLeft(), QPoint(0, 0));
  EXPECT_EQ(theApp.mMainFrame->size(), QGuiApplication::primaryScreen()->geometry().size());
  EXPECT_EQ(theApp.mMainFrame->windowTitle(), "VYR");
  EXPECT_FALSE(theApp.mMainFrame->windowIcon().isNull());
  ASSERT_NE(theApp.mOnvifMan, nullptr);
  EXPECT_EQ(platform::FindWindowByTitle("OnvifMan"), theApp.mOnvifMan->GetSafeHwnd());
  EXPECT_EQ(&LiveLang(), &theApp.mLangMan);

  // The picture: the console page fills the frame, its bottom panel along
  // the frame's bottom edge.
  const QImage shot = theApp.mMainFrame->grab().toImage();
  EXPECT_EQ(shot.size(), theApp.mMainFrame->size());
  EXPECT_EQ(QColor(shot.pixel(2, shot.height() - 20)), QColor(31, 48, 59));

  LogRows logs;
  ASSERT_EQ(theApp.mDBMan.QueryLogs("SYSTEM", static_cast<int64_t>(time(nullptr)), logs), 0);
  bool found = false;
  // The first start speaks the default language, Chinese.
  for (const LogRow& row : logs) found |= row.log == "admin 登录";
  EXPECT_TRUE(found);
  theApp.ExitInstance();
  EXPECT_FALSE(platform::IsWindow(platform::FindWindowByTitle("OnvifMan")));
  EXPECT_EQ(access((app.env.home() + "/vyr.db.bak").c_str(), F_OK), 0);
}

TEST_F(App, SecondInstanceEndsWithoutAWindow) {
  const std::string lock = std::string(getenv("XDG_RUNTIME_DIR")) + "/vyr/Qiv.vyr.app.lock";
  mkdir((std::string(getenv("XDG_RUNTIME_DIR")) + "/vyr").c_str(), 0700);
  int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  app.RememberLogin();
  // flock locks belong to the open file: a second open in this process
  // conflicts exactly as another process would.
  EXPECT_FALSE(theApp.InitInstance());
  EXPECT_EQ(theApp.mMainFrame, nullptr);
  EXPECT_FALSE(theApp.mDBMan.IsOpen());
  EXPECT_TRUE(app.boxes.empty());
  close(fd);
}

TEST_F(App, UnopenableDatabaseShowsThePathAndEnds) {
  // A folder where the database file should be: neither made nor opened.
  mkdir((app.env.home() + "/vyr.db").c_str(), 0700);
  app.RememberLogin();
  EXPECT_FALSE(theApp.InitInstance());
  ASSERT_FALSE(app.boxes.empty());
  EXPECT_NE(app.boxes.back().find(":" + app.env.home() + "/vyr.db"), std::string::npos) << app.boxes.back();
  EXPECT_EQ(theApp.mExitCode, 1);
}

// The database damaged or lost beside the copy the last exit made: a sound
// copy takes its place, the start says so and goes on into the program with
// every row of the copy; a lost database with a damaged copy says both and
// what to do, and ends with both files as they were.
TEST_F(App, ADatabaseComesBackFromItsCopyAndTheStartGoesOn) {
  enum Harm { kEmptied, kGarbage, kLost, kLostCopyDamaged };
  const Harm harms[] = {kEmptied, kGarbage, kLost, kLostCopyDamaged};
  for (Harm harm : harms) {
    SCOPED_TRACE(harm);
    AppEnv& fresh = app;
    // Each case from a first start: no database, no copy, nothing set aside.
    for (const auto& e : std::filesystem::directory_iterator(fresh.env.home()))
      if (e.path().filename().string().rfind("vyr.db", 0) == 0) std::filesystem::remove(e.path());
    fresh.RememberLogin();
    ASSERT_TRUE(theApp.InitInstance());
    theApp.ExitInstance();
    const std::string db = fresh.env.home() + "/vyr.db";
    const std::string bak = db + ".bak";
    ASSERT_EQ(access(bak.c_str(), F_OK), 0);
    if (harm == kEmptied) {
      ASSERT_EQ(truncate(db.c_str(), 0), 0);
    }
    if (harm == kGarbage) ClientEnv::WriteFile(db, std::string(8192, 'x'));
    if (harm == kLost || harm == kLostCopyDamaged) {
      ASSERT_EQ(unlink(db.c_str()), 0);
    }
    if (harm == kLostCopyDamaged) ClientEnv::WriteFile(bak, std::string(8192, 'y'));
    fresh.boxes.clear();

    const QString file = QString::fromStdString(db), copy = QString::fromStdString(bak);
    auto text = [](int id) { return QString::fromStdString(theApp.mLangMan.GetString(id)); };
    if (harm == kLostCopyDamaged) {
      EXPECT_FALSE(theApp.InitInstance());
      EXPECT_EQ(theApp.mMainFrame, nullptr);
      EXPECT_EQ(theApp.mExitCode, 1);
      ASSERT_EQ(fresh.boxes.size(), 1u);
      EXPECT_EQ(fresh.boxes[0], text(kStrDbMissingCopyDamaged).arg(file, copy).toStdString());
      EXPECT_NE(fresh.boxes[0].find("\n"), std::string::npos) << "what to do, on a line of its own";
      EXPECT_EQ(access(db.c_str(), F_OK), -1);
      EXPECT_EQ(ClientEnv::ReadFile(bak), std::string(8192, 'y'));
      theApp.ExitInstance();
      continue;
    }
    ASSERT_TRUE(theApp.InitInstance());
    EXPECT_NE(theApp.mMainFrame, nullptr);
    ASSERT_EQ(fresh.boxes.size(), 1u);
    const std::string& box = fresh.boxes[0];
    if (harm == kLost) {
      EXPECT_EQ(box, text(kStrDbRestoredMissing).arg(file, copy).toStdString());
    } else {
      EXPECT_EQ(box.rfind(text(kStrDbRestoredDamaged).arg(file, copy).toStdString(), 0), 0u) << box;
      EXPECT_NE(box.find(db + ".damaged-"), std::string::npos) << box;
      const QString found = text(kStrDbDamageFound);
      EXPECT_NE(box.find(found.left(found.indexOf("%1")).toStdString() +
                         (harm == kEmptied ? "Database table DeviceTable is damaged" : "ErrorMessage:")),
                std::string::npos)
          << box;
    }
    LogRows logs;
    ASSERT_EQ(theApp.mDBMan.QueryLogs("SYSTEM", static_cast<int64_t>(time(nullptr)), logs), 0);
    int logins = 0;
    // Both starts spoke the default language, Chinese.
    for (const LogRow& row : logs) logins += row.log == "admin 登录";
    EXPECT_EQ(logins, 2) << "the first start's entry came back with the copy";
    theApp.ExitInstance();
  }
}

TEST_F(App, CancelledLoginEndsStartUp) {
  QTimer::singleShot(200, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  EXPECT_FALSE(theApp.InitInstance());
  EXPECT_EQ(theApp.mMainFrame, nullptr);
}

// The auto-start entry by [Settings] autoRun and what is already there; the
// login's boxes stay as they were, ticked or not.
TEST_F(App, AutoStartEntryFollowsTheSetting) {
  const std::string file = app.env.config() + "/autostart/VYR2015.desktop";
  struct Case {
    const char* name;
    const char* program;
    const char* autoRun;  // nullptr: key missing
    bool entryBefore;     // an equal entry exists already
    bool wantEntry;
  } cases[] = {
      {"missing key", "/opt/vyr/bin/Vyr", nullptr, false, true},
      {"equal entry", "/opt/vyr/bin/Vyr", "1", true, true},
      {"switched off", "/opt/vyr/bin/Vyr", "0", true, false},
      {"odd path", "/opt/my vyr/\"q\"/$HOME/100%/Vyr", "1", false, true},
  };
  ClientEnv::WriteFile(app.env.ini(), "");
  theApp.mIniConfig.path = app.env.ini();
  for (const Case& c : cases) {
    for (const bool ticked : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (ticked ? ", boxes ticked" : ", boxes not ticked"));
      SetRunningProgramPathForTest(c.program);
      const std::string flag = ticked ? "1" : "0";
      std::string ini = "[LoginDlg]\nrememberMe=" + flag + "\nautoLogin=" + flag + "\n";
      if (c.autoRun) ini += std::string("[Settings]\nautoRun=") + c.autoRun + "\n";
      ClientEnv::WriteFile(app.env.ini(), ini);
      unlink(file.c_str());
      if (c.entryBefore) ClientEnv::WriteFile(file, AutoStartEntry(c.program));
      EXPECT_TRUE(theApp.SaveAutoRun());
      EXPECT_EQ(access(file.c_str(), F_OK) == 0, c.wantEntry);
      if (c.wantEntry) {
        EXPECT_EQ(ClientEnv::ReadFile(file), AutoStartEntry(c.program));
      }
      EXPECT_EQ(theApp.mIniConfig.GetBool("LoginDlg", "rememberMe", !ticked), ticked);
      EXPECT_EQ(theApp.mIniConfig.GetBool("LoginDlg", "autoLogin", !ticked), ticked);
    }
  }
  EXPECT_TRUE(app.boxes.empty());
}

TEST(AutoStartQuoting, ExecFollowsTheDesktopEntryRules) {
  EXPECT_EQ(QuoteExecArgument("/usr/bin/Vyr"), "\"/usr/bin/Vyr\"");
  EXPECT_EQ(QuoteExecArgument("/a b/Vyr"), "\"/a b/Vyr\"");
  // " ` $ \ escaped by the quoting rule, then the backslashes doubled by the
  // string rule; % doubled.
  EXPECT_EQ(QuoteExecArgument("/x\"y"), "\"/x\\\\\"y\"");
  EXPECT_EQ(QuoteExecArgument("/$HOME"), "\"/\\\\$HOME\"");
  EXPECT_EQ(QuoteExecArgument("/a\\b"), "\"/a\\\\\\\\b\"");
  EXPECT_EQ(QuoteExecArgument("/100%"), "\"/100%%\"");
}

// A program replaced while it ran restarts, and is started at login, as the
// program now at its path.
TEST(ProgramPath, AReplacedProgramIsItsSuccessor) {
  ClientEnv env;
  const std::string now = env.root() + "/Vyr";
  const std::string gone = env.root() + "/Old";
  ClientEnv::WriteFile(now, "");
  ASSERT_EQ(chmod(now.c_str(), 0700), 0);
  struct Case {
    std::string link, want;
  } cases[] = {
      {now, now},
      {now + " (deleted)", now},
      {gone + " (deleted)", gone + " (deleted)"},  // nothing took its place
      {" (deleted)", " (deleted)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgramPathFromLink(c.link), c.want) << c.link;
}

TEST_F(App, UnwritableAutoStartFolderShowsTheMessageAndTheFrameStillComes) {
  // A file where the folder should be: it can be neither made nor opened.
  ClientEnv::WriteFile(app.env.config() + "/autostart", "not a folder");
  app.RememberLogin();
  ASSERT_TRUE(theApp.InitInstance());
  EXPECT_NE(theApp.mMainFrame, nullptr);
  ASSERT_EQ(app.boxes.size(), 1u);
  EXPECT_EQ(app.boxes[0], theApp.mLangMan.GetString(244));
}

// The system's close (a signal at the session's end) needs no user's right:
// refused, it would end in SIGKILL with the recordings cut.
TEST_F(App, TheSystemsCloseNeedsNoExitRight) {
  app.RememberLogin();
  ASSERT_TRUE(theApp.InitInstance());
  QPointer<CMainFrame> alive(theApp.mMainFrame);
  ASSERT_EQ(theApp.mUserMan.AddUser("guest", "pw", "Auth.PlayBack,"), 0);
  ASSERT_EQ(theApp.mUserMan.Login("guest", "pw", false), 0);
  platform::PostMessage(alive->GetSafeHwnd(), kWmClose, kCloseBySystem);
  EXPECT_TRUE(WaitFor([&] { return alive.isNull(); }));
  EXPECT_TRUE(app.alerts.empty());
  EXPECT_EQ(theApp.mMainFrame, nullptr);
}

TEST_F(App, CloseNeedsTheRightThenTwoPasses) {
  app.RememberLogin();
  ASSERT_TRUE(theApp.InitInstance());
  CMainFrame* frame = theApp.mMainFrame;
  QPointer<CMainFrame> alive(frame);

  // A user without "Auth.ExitApp": only the alert.
  ASSERT_EQ(theApp.mUserMan.AddUser("guest", "pw", "Auth.PlayBack,"), 0);
  ASSERT_EQ(theApp.mUserMan.Login("guest", "pw", false), 0);
  frame->close();
  platform::PostMessage(frame->GetSafeHwnd(), 0x0010);
  Spin(200);
  ASSERT_TRUE(alive);
  EXPECT_EQ(theApp.mClosing.load(), 0);
  EXPECT_EQ(app.alerts.size(), 2u);
  EXPECT_EQ(app.alerts[0], theApp.mLangMan.GetString(116));

  // The console refuses first: the frame stays and the next close starts over.
  ASSERT_EQ(theApp.mUserMan.Login("admin", UserMan::DefaultAdminPassword(), false), 0);
  int asked = 0;
  frame->GetView()->GetConsolePage()->mPreCloseHook = [&] { return ++asked > 1; };
  frame->close();
  Spin(200);
  EXPECT_TRUE(alive);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(frame->mClosing);
  EXPECT_EQ(theApp.mClosing.load(), 1);
  frame->close();
  EXPECT_TRUE(WaitFor([&] { return alive.isNull(); }));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(theApp.mMainFrame, nullptr);
}

TEST_F(App, MoveReachesTheConsolePage) {
  app.RememberLogin();
  ASSERT_TRUE(theApp.InitInstance());
  ConsolePage* console = theApp.mMainFrame->GetView()->GetConsolePage();
  const int before = console->mMoveCount;
  theApp.mMainFrame->move(5, 5);
  EXPECT_TRUE(WaitFor([&] { return console->mMoveCount > before; }));
}

// Only the pages: the view's page switch and return with 100 ms deletion.
TEST_F(App, PlaybackPagesComeAndGo) {
  app.RememberLogin();
  ASSERT_TRUE(theApp.InitInstance());
  CChildView* view = theApp.mMainFrame->GetView();
  view->ShowPlayerPage0();
  PlayerPageEx* first = view->GetPlayerPage(0);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_FALSE(view->GetConsolePage()->isVisible());
  EXPECT_EQ(first->mDeviceTree, view->GetConsolePage()->GetDeviceTree());
  view->ShowPlayerPage2();
  EXPECT_FALSE(first->isVisible());
  EXPECT_TRUE(view->GetPlayerPage(2)->isVisible());
  view->PreClose();
  EXPECT_TRUE(view->GetConsolePage()->isVisible());
  EXPECT_NE(view->GetPlayerPage(0), nullptr);
  EXPECT_TRUE(WaitFor([&] { return view->GetPlayerPage(0) == nullptr && view->GetPlayerPage(2) == nullptr; }));
}

// Cameras shown in a pane stop drawing while a playback page is up and start
// again on the way back; the others are left alone.
TEST_F(App, PageSwitchPausesDrawingOfShownCamerasOnly) {
  app.RememberLogin();
  ASSERT_TRUE(theApp.InitInstance());
  CChildView* view = theApp.mMainFrame->GetView();
  // The start's Connect All has run: it leaves these cameras alone.
  ASSERT_TRUE(WaitFor([&] { return view->GetConsolePage()->FirstStartDone(); }));
  DeviceTreeCtrl* tree = view->GetConsolePage()->GetDeviceTree();
  CountingCameraDevice mainA, subA, mainB, subB, subC;
  TreeItemData_IPCam a, b, c, hidden;
  a.mPaneIndex = 0, a.mMainDevice = &mainA, a.mSubDevice = &subA;                  // main stream shown
  b.mPaneIndex = 5, b.mShowMainStream = false, b.mMainDevice = &mainB, b.mSubDevice = &subB;  // sub stream
  c.mPaneIndex = 2, c.mSubDevice = &subC;                                          // no main device
  hidden.mMainDevice = &mainB;                                                     // not in a pane
  for (TreeItemData_IPCam* item : {&a, &b, &c, &hidden}) tree->AddCameraItem(item);

  view->ShowPlayerPage1();
  view->ShowPlayerPage0();
  EXPECT_EQ(mainA.disabled, 2);
  EXPECT_EQ(subB.disabled, 2);
  EXPECT_EQ(subC.disabled, 2);
  EXPECT_EQ(subA.disabled + mainB.disabled, 0);
  view->PreClose();
  EXPECT_EQ(mainA.enabled, 1);
  EXPECT_EQ(subB.enabled, 1);
  EXPECT_EQ(subC.enabled, 1);
  EXPECT_EQ(subA.enabled + mainB.enabled, 0);
  EXPECT_TRUE(WaitFor([&] { return view->GetPlayerPage(0) == nullptr; }));
  tree->clear();
}

TEST_F(App, CheckRightAndSelectedCamera) {
  app.RememberLogin();
  ASSERT_TRUE(theApp.InitInstance());
  EXPECT_EQ(theApp.CheckRight("Auth.SystemParam", true), 0);
  EXPECT_TRUE(app.alerts.empty());
  ASSERT_EQ(theApp.mUserMan.AddUser("viewer", "pw", "Auth.PlayBack,"), 0);
  ASSERT_EQ(theApp.mUserMan.Login("viewer", "pw", false), 0);
  EXPECT_EQ(theApp.CheckRight("Auth.SystemParam", false), -1);
  EXPECT_TRUE(app.alerts.empty());
  EXPECT_EQ(theApp.CheckRight("Auth.SystemParam", true), -1);
  EXPECT_EQ(app.alerts.size(), 1u);

  ConsolePage* console = theApp.mConsolePage;
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(theApp.GetSelectedCameraItem(), nullptr);
  TreeItemData_IPCam camera;
  camera.mDeviceId = 42;
  console->GetDeviceTree()->AddCameraItem(&camera);
  VideoWndFrame* grid = console->GetVideoWndFrame();
  VideoWnd* pane = grid->GetVideoWndAt(3);
  grid->SelectVideoWnd(pane);
  pane->SetDeviceId(42);
  EXPECT_EQ(theApp.GetSelectedCameraItem(), &camera);
  pane->SetDeviceId(7);
  EXPECT_EQ(theApp.GetSelectedCameraItem(), nullptr);
  pane->SetDeviceId(-1);
  console->GetDeviceTree()->clear();
  ASSERT_EQ(theApp.mUserMan.Login("admin", UserMan::DefaultAdminPassword(), false), 0);
}

TEST(DesktopAlert, TextIsCutAt1023Characters) {
  std::vector<std::string> seen;
  SetDesktopAlertHook([&](const std::string& text) { seen.push_back(text); });
  const std::string longText(5000, 'x');
  ShowDesktopAlert(nullptr, 0, "%s", longText.c_str());
  ShowDesktopAlert("%d-%s", 7, "ok");
  SetDesktopAlertHook({});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::string(1023, 'x'));
  EXPECT_EQ(seen[1], "7-ok");
}

// The real alert: bottom right of the screen, titled, translucent, gone
// after 3 s by itself.
TEST(DesktopAlert, ToolWindowAtTheBottomRightClosesByItself) {
  EnsureQtApp();
  QPointer<DesktopAlert> alert = DesktopAlert::Show("disk full");
  ASSERT_TRUE(alert);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(alert->frameGeometry().bottomRight(), area.bottomRight());
  // The pack's word (the login test checks both packs), "Message" before any pack.
  const std::string word = theApp.mLangMan.GetString(4210);
  EXPECT_EQ(alert->windowTitle().toStdString(), word.empty() ? "Message" : word);
  EXPECT_NEAR(alert->windowOpacity(), 200.0 / 255.0, 0.01);
  EXPECT_TRUE(alert->windowFlags() & Qt::Tool);
  EXPECT_TRUE(alert->windowFlags() & Qt::FramelessWindowHint);
  const QImage shot = alert->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(shot.width() / 2, shot.height() - 3)), QColor(53, 71, 86));
  EXPECT_TRUE(QTest::qWaitFor([&] { return alert.isNull(); }, 6000));
}

// A user switch ends with the program started again, detached, by itself.
TEST_F(App, RestartStartsTheProgramAfterTheLockIsReleased) {
  app.RememberLogin();
  ASSERT_TRUE(theApp.InitInstance());
  SetRunningProgramPathForTest("/opt/vyr/bin/Vyr");
  const std::string lock = std::string(getenv("XDG_RUNTIME_DIR")) + "/vyr/Qiv.vyr.app.lock";
  std::vector<std::string> argv;
  bool lockFree = false;
  platform::SpawnOptions seen;
  platform::SetSpawnHook([&](const std::vector<std::string>& a, const platform::SpawnOptions& o) {
    argv = a;
    seen = o;
    int fd = open(lock.c_str(), O_RDWR);
    lockFree = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) close(fd);
    return 0;
  });
  theApp.mRestart = true;
  theApp.ExitInstance();
  platform::SetSpawnHook({});
  EXPECT_EQ(argv, std::vector<std::string>{"/opt/vyr/bin/Vyr"});
  EXPECT_TRUE(seen.newSession);
  EXPECT_FALSE(seen.wait);
  EXPECT_TRUE(lockFree);
  EXPECT_FALSE(theApp.mRestart);
}

TEST(OpenFolder, StartsTheOpenerWithThePathAsOneArgument) {
  std::string tmpl = vyrtest::TempTemplate("vyr open \"q\" $x ");
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  std::vector<std::vector<std::string>> calls;
  platform::SetSpawnHook([&](const std::vector<std::string>& argv, const platform::SpawnOptions&) {
    calls.push_back(argv);
    return 0;
  });
  OpenFolderInExplorer(tmpl);
  OpenFolderInExplorer(std::string(tmpl) + "/missing");
  platform::SetSpawnHook({});
  rmdir(tmpl.c_str());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-open", tmpl}));
}

// Five double-clicks after the first within 5 s switch the trace; a pause
// or a wrapped tick starts counting again.
TEST(AboutBox, DoubleClicksToggleTheTraceAcrossATickWrap) {
  EnsureQtApp();
  CAboutDlg about;
  EXPECT_TRUE(about.findChild<QLabel*>("1156")->isHidden());
  // The build's own date and time ("Mmm dd yyyy hh:mm:ss"); the dialog may
  // have been compiled on another day than this test.
  EXPECT_TRUE(about.findChild<QLabel*>("1157")->text().contains(
      QRegularExpression(R"([A-Z][a-z]{2} [ 1-3]\d \d{4} \d\d:\d\d:\d\d$)")));
  const bool before = _CDT::isDTEnabled();
  uint32_t now = 0xFFFFFFFFu - 2000;
  auto click = [&](uint32_t at) {
    platform::SetTick32Now(at);
    about.OnIconDoubleClick();
  };
  click(now);  // remembered
  for (int i = 0; i < 4; ++i) click(now + 100 * (i + 1));
  EXPECT_EQ(_CDT::isDTEnabled(), before);
  // The tick wraps below the remembered time: counting starts again.
  click(now + 3000);
  EXPECT_EQ(about.mClickCount, 0);
  now = now + 3000;
  for (int i = 0; i < 5; ++i) click(now + 100 * (i + 1));
  EXPECT_EQ(_CDT::isDTEnabled(), !before);
  // A pause of more than 5 s starts again.
  click(now + 20000);
  click(now + 20000 + 5001 + 10);
  EXPECT_EQ(about.mClickCount, 0);
  platform::ResetTick32Offset();
  _CDT::enableDT(before);
}

}  // namespace
