// The login dialog's cloud step against the loopback TLS login server and
// the streaming library's loopback fake.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "LoginDlg.h"
#include "app_env.h"
#include "client/support/pump_until.h"
#include "client/ui/qt_test_app.h"
#include "nimbrix/support/nimbrix_env.h"
#include "platform/qt/qtwinmsg.h"

namespace {

ZelkDeviceRecord Device(const char* id, const char* name, const char* netType) {
  ZelkDeviceRecord r;
  std::memset(&r, 0, sizeof r);
  std::strncpy(r.id, id, sizeof r.id - 1);
  std::strncpy(r.name, name, sizeof r.name - 1);
  std::strncpy(r.netType, netType, sizeof r.netType - 1);
  r.online = 1;
  return r;
}

class CloudLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    platform::qt::InstallMessagePump();
    ASSERT_TRUE(nimbrix_.ok());
    ASSERT_TRUE(OpenAppServices());
    Zelk_Stream_Init();
  }
  void TearDown() override {
    theApp.ExitInstance();  // joins a login thread still running
    Zelk_Stream_Exit();
  }
  // Cloud mode, the account typed, Login pressed; `inWait` runs inside the
  // wait dialog. The login dialog's result.
  // `done`: what ends the wait for the outcome (by default the dialog closed
  // or showing its error).
  int LoginToCloud(LoginDlg& dlg, const char* user, std::function<void(QWidget*)> inWait = {},
                   std::function<bool()> done = {}) {
    if (!done) done = [&dlg] { return !dlg.isVisible() || dlg.mShowError; };
    QTimer::singleShot(50, &dlg, [&dlg, user, inWait, done] {
      QTest::mouseClick(dlg.findChild<QPushButton*>("3109"), Qt::LeftButton);
      dlg.findChild<QLineEdit*>("1051")->setText(user);
      dlg.findChild<QLineEdit*>("1057")->setText("pw");
      if (inWait)
        QTimer::singleShot(300, [inWait] {
          QWidget* wait = QApplication::activeModalWidget();
          if (wait && wait->objectName() == "1087") inWait(wait);
        });
      QTest::mouseClick(dlg.findChild<QPushButton*>("1"), Qt::LeftButton);
      // The cloud thread posts its message box before it ends the wait: it is
      // served here, then the dialog has closed or shows its error.
      QCoreApplication::processEvents();
      EXPECT_TRUE(clienttest::PumpUntil(done));
      if (dlg.isVisible()) dlg.reject();
    });
    return dlg.exec();
  }
  AppEnv app;
  NimbrixEnv nimbrix_;
};

TEST_F(CloudLogin, NewAccountBecomesLocalUserAndDevicesAreKeptButEthernet) {
  nimbrix_.server().SetReply(NimbrixEnv::SuccessReply("open-1"));
  ZelkDeviceRecord a = Device("id-a", "cam-a", "NET_WIFI");
  ZelkDeviceRecord b = Device("id-b", "cam-b", "NET_ETHERNET");
  ZelkDeviceRecord c = Device("id-c", "nvr-c", "NET_4G");
  zelkfake_add_device(nimbrix_.fake(), nullptr, &a);
  zelkfake_add_device(nimbrix_.fake(), nullptr, &b);
  zelkfake_add_device(nimbrix_.fake(), nullptr, &c);

  LoginDlg dlg;
  EXPECT_EQ(LoginToCloud(dlg, "13800000000"), QDialog::Accepted);
  EXPECT_TRUE(theApp.mLoggedIn);
  EXPECT_EQ(theApp.mLoginUser, "13800000000");
  ASSERT_EQ(theApp.mCloudDevices.size(), 2u);
  EXPECT_TRUE(theApp.mCloudDevices.count("cam-a"));
  EXPECT_TRUE(theApp.mCloudDevices.count("nvr-c"));
  UserRow row;
  ASSERT_EQ(theApp.mUserMan.FindUser("13800000000", row), 0);
  EXPECT_EQ(row.auth, GetCloudUserRights());
  EXPECT_FALSE(UserMan::HasUserRight(row, "Auth.SystemParam"));
  EXPECT_TRUE(app.boxes.empty());
}

// A failed cloud login says why in the pack's words, whatever the reason
// (the services' short words, the library's no-reply reason, the service's
// own reason, the code), and ends there: no question, no local login with
// the account, even where a local user of that name and password exists.
TEST_F(CloudLogin, AFailureSaysWhyInThePacksLanguageAndEndsThere) {
  struct Case {
    const char* reply;
    const char* english;
    const char* chinese;
  };
  const Case cases[] = {
      {R"({"status":200,"body":"{\"code\":500,\"success\":false,\"msg\":\"bre\"}"})",
       "fail while request brenlow server", "请求账号服务器失败"},
      {R"({"status":200,"body":"{\"code\":500,\"success\":false,\"msg\":\"zelk\"}"})",
       "fail while request zelk server", "请求流媒体服务器失败"},
      {R"({"status":503,"body":""})", "Cannot reach the cloud account service", "无法连接云账号服务器"},
      {R"({"status":200,"body":"{\"code\":401,\"success\":false,\"msg\":\"wrong password\"}"})",
       "Cloud login failed: wrong password", "云登录失败：wrong password"},
      {R"({"status":200,"body":"{\"code\":429,\"success\":false,\"msg\":\"\"}"})",
       "Cloud login failed (code 429)", "云登录失败(代码 429)"},
  };
  // Each reason in each pack; from the console and with a local user of the
  // account's name and password, one reason is enough.
  struct Run {
    const Case* reason;
    int lcid;
    bool loggedIn;
    const char* account;
  };
  std::vector<Run> runs;
  for (int lcid : {1033, 2052})
    for (const Case& c : cases) runs.push_back({&c, lcid, false, "13800000001"});
  runs.push_back({&cases[2], 1033, true, "13800000001"});
  runs.push_back({&cases[2], 1033, false, "13800000009"});
  runs.push_back({&cases[2], 2052, true, "13800000009"});
  ASSERT_EQ(theApp.mUserMan.AddUser("13800000009", "pw", "Auth.PlayBack,"), 0);
  for (const Run& r : runs) {
    const Case& c = *r.reason;
    SCOPED_TRACE(std::to_string(r.lcid) + " " + c.english + (r.loggedIn ? " from the console " : " ") + r.account);
    ASSERT_EQ(theApp.mLangMan.SelectLanguage(r.lcid), 1);
    nimbrix_.server().SetReply(c.reply);
    app.boxes.clear();
    theApp.mLoggedIn = r.loggedIn;
    theApp.mSessionCode = r.loggedIn ? "482957" : "";
    theApp.mLoginUser = r.loggedIn ? "admin" : "";
    LoginDlg dlg;
    EXPECT_EQ(LoginToCloud(dlg, r.account, {}, [&] { return !app.boxes.empty() || !dlg.isVisible(); }),
              QDialog::Rejected);
    EXPECT_EQ(app.boxes, std::vector<std::string>{r.lcid == 1033 ? c.english : c.chinese});
    EXPECT_EQ(theApp.mLoggedIn, r.loggedIn);
    EXPECT_EQ(theApp.mSessionCode, r.loggedIn ? "482957" : "");
    EXPECT_FALSE(theApp.mRestart);
    EXPECT_FALSE(dlg.mShowError);
    EXPECT_FALSE(theApp.mUserMan.IsUserExist("13800000001"));
  }
  theApp.mLangMan.SelectLanguage(1033);
  theApp.mLoggedIn = false;
  theApp.mSessionCode.clear();
}

// Cancelling the wait abandons the cloud step: the thread's late outcome
// touches nothing, and shutdown waits for it.
TEST_F(CloudLogin, CancelledWaitAbandonsTheStep) {
  nimbrix_.server().SetReply(
      R"({"status":200,"stall":2,"body":"{\"code\":200,\"success\":true,\"msg\":\"ok\",\"data\":{\"access_token\":\"at\",\"open_id\":\"o\"}}"})");
  ZelkDeviceRecord a = Device("id-a", "cam-a", "NET_WIFI");
  zelkfake_add_device(nimbrix_.fake(), nullptr, &a);
  LoginDlg dlg;
  bool cancelled = false;
  const int rc = LoginToCloud(
      dlg, "13800000002",
      [&](QWidget* wait) {
        QTest::mouseClick(wait->findChild<QPushButton*>("2"), Qt::LeftButton);
        cancelled = true;
      },
      [&] { return cancelled; });
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(rc, QDialog::Rejected);
  EXPECT_TRUE(app.boxes.empty()) << "a cancel is the operator's own: nothing to say";
  EXPECT_FALSE(dlg.mShowError);
  EXPECT_FALSE(theApp.mLoggedIn);
  EXPECT_TRUE(theApp.mCloudDevices.empty());
  EXPECT_FALSE(theApp.mUserMan.IsUserExist("13800000002"));
}

// A list with a count far past its room and texts filling their fields.
TEST(CloudDevices, CountIsClampedAndTextsStayInTheirFields) {
  CloudLoginShare share;
  share.listOk = true;
  share.list = std::make_unique<ZelkDeviceList>();
  std::memset(share.list.get(), 'z', sizeof(ZelkDeviceList));
  share.list->count = 1000000;
  for (int i = 0; i < ZELK_DEVICE_LIST_MAX; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%05d", i);
    std::memcpy(share.list->devices[i].name, name, 5);  // the rest stays 'z', unterminated
  }
  theApp.mCloudDevices.clear();
  LoginDlg::LoadCloudDevices(share);
  EXPECT_EQ(theApp.mCloudDevices.size(), static_cast<size_t>(ZELK_DEVICE_LIST_MAX));
  EXPECT_EQ(theApp.mCloudDevices.begin()->first.size(), sizeof(ZelkDeviceRecord::name));
  share.list->count = -5;
  theApp.mCloudDevices.clear();
  LoginDlg::LoadCloudDevices(share);
  EXPECT_TRUE(theApp.mCloudDevices.empty());
}

}  // namespace
