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
  int LoginToCloud(LoginDlg& dlg, const char* user, std::function<void(QWidget*)> inWait = {}) {
    QTimer::singleShot(50, &dlg, [&dlg, user, inWait] {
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
      EXPECT_TRUE(clienttest::PumpUntil([&dlg] { return !dlg.isVisible() || dlg.mShowError; }));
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

TEST_F(CloudLogin, ServiceFailureShowsItsMessageAndFallsBackToTheLocalLogin) {
  nimbrix_.server().SetReply(R"({"status":200,"body":"{\"code\":500,\"success\":false,\"msg\":\"bre\"}"})");
  LoginDlg dlg;
  EXPECT_EQ(LoginToCloud(dlg, "13800000001"), QDialog::Rejected);
  EXPECT_FALSE(theApp.mLoggedIn);
  EXPECT_TRUE(dlg.mShowError);
  ASSERT_EQ(app.boxes.size(), 1u);
  EXPECT_EQ(app.boxes[0], "fail while request brenlow server");
  EXPECT_FALSE(theApp.mUserMan.IsUserExist("13800000001"));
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
  const int rc = LoginToCloud(dlg, "13800000002", [&](QWidget* wait) {
    QTest::mouseClick(wait->findChild<QPushButton*>("2"), Qt::LeftButton);
    cancelled = true;
  });
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(rc, QDialog::Rejected);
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
