// The login dialog, locally: its picture, check boxes, modes, automatic
// login, failures and the session it leaves behind.
#include <QCheckBox>
#include <QPointer>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <ctime>
#include <sstream>

#include "AdminAuth.h"
#include "AutoStart.h"
#include "LoginDlg.h"
#include "DesktopAlert.h"
#include "LoginWaitDlg.h"
#include "MiniLogMgnDlg.h"
#include "app_env.h"
#include "client/support/check_ticks.h"
#include "client/support/program_script.h"
#include "client/support/pump_until.h"
#include "client/support/text_lang.h"
#include "client/ui/qt_test_app.h"
#include "platform/qt/qtwinmsg.h"
#include "platform/winmsg.h"

namespace {

// Fixture for tests that open the real dialogs modally on the Qt event loop and read the outcome
// from the global theApp and from vyr.ini. Each test gets a new AppEnv and new services, but
// theApp itself outlives the test, which is why tests set the login state they need and put back
// flags such as mRestart and the language.
class Login : public ::testing::Test {
 protected:
  // The Qt application has to exist before the message pump is installed and before a widget is
  // built. If the services do not open, the ASSERT makes gtest skip the test body, but TearDown
  // still runs.
  void SetUp() override {
    EnsureQtApp();
    platform::qt::InstallMessagePump();
    ASSERT_TRUE(OpenAppServices());
  }
  void TearDown() override { theApp.ExitInstance(); }

  // Looks a control up by its Qt object name, which here is a number in text form. A miss is
  // recorded as a failure and null is returned, since ASSERT cannot be used in a function that
  // returns a value. The callers use the result at once, so the id and the widget type must both
  // match.
  template <class T>
  static T* Child(QWidget* dlg, const char* id) {
    T* w = dlg->findChild<T*>(QString::fromLatin1(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  // Runs the dialog modally; `drive` runs once it is up. The dialog's result.
  static int Run(LoginDlg& dlg, std::function<void()> drive) {
    // The timer is started before exec() and fires inside its event loop. Because dlg is its
    // context object, a dialog that ends by itself and is destroyed within the 50 ms takes the
    // timer with it, and drive does not run. Tests of the automatic login depend on that.
    QTimer::singleShot(50, &dlg, [&dlg, drive] {
      drive();
      // A drive that leaves the dialog open would keep exec() from returning, so it is closed
      // here. Such a run yields Rejected, while a drive that already ended the dialog keeps its
      // own result.
      if (dlg.isVisible()) dlg.reject();
    });
    return dlg.exec();
  }
  // Matches the whole log text and also the row's user, which must be the text's first word: for
  // "admin Login" the user has to be "admin". A text without a space would be compared whole as
  // the user.
  static bool HasLog(const std::string& text) {
    LogRows logs;
    theApp.mDBMan.QueryLogs("SYSTEM", static_cast<int64_t>(std::time(nullptr)), logs);
    for (const LogRow& row : logs)
      if (row.log == text && row.user == text.substr(0, text.find(' '))) return true;
    return false;
  }
  // Empties LogTable: each language's rows alone.
  static void ForgetLogs() {
    // Works on the database file through a connection of its own, beside the one the program
    // holds. The ASSERT leaves this helper alone, so a caller carries on after a failed open with
    // the failure recorded.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(CDBMan::DatabasePath().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DELETE FROM LogTable", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  // As a member it is built before SetUp and destroyed after TearDown, so the services run wholly
  // inside its lifetime. Tests take the ini path from it, preset the reply to message boxes in
  // app.answer and read the boxes' texts from app.boxes.
  AppEnv app;
};

TEST_F(Login, PictureBandBordersAndControls) {
  LoginDlg dlg;
  dlg.mStartup = true;
  // Uses its own timer in place of Run, so the reject() at the end of the lambda is what lets
  // exec() return. The picture is taken inside the loop, when the dialog is up and laid out.
  QTimer::singleShot(50, &dlg, [&] {
    const QImage shot = dlg.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(420, 360));
    EXPECT_EQ(QColor(shot.pixel(40, 10)), QColor(31, 41, 50));   // caption band
    EXPECT_EQ(QColor(shot.pixel(40, 100)), QColor(31, 41, 50));  // dark top of the client area
    EXPECT_EQ(QColor(shot.pixel(10, 350)), QColor(53, 71, 86));  // face below
    // The close mark at the right of the band is light on dark.
    EXPECT_GT(qGray(shot.pixel(420 - 10 - 8, 5 + 8)), 150);
    EXPECT_EQ(Child<QLineEdit>(&dlg, "1051")->placeholderText(), "Phone number/E-mail");
    // The box is hidden, yet its check state still tells the mode: the mode test reads it as
    // ticked after "3109" is pressed and unticked after "3108".
    EXPECT_TRUE(Child<QCheckBox>(&dlg, "3006")->isHidden());
    EXPECT_EQ(Child<QPushButton>(&dlg, "3109")->text(), "Telnet");
    EXPECT_EQ(Child<QPushButton>(&dlg, "3108")->text(), "Login Local");
    EXPECT_EQ(Child<QLineEdit>(&dlg, "1051")->text(), "admin");
    dlg.reject();
  });
  EXPECT_EQ(dlg.exec(), QDialog::Rejected);
}

TEST_F(Login, CloseZoneOfTheBandCancels) {
  LoginDlg dlg;
  // The point is x = 420 - 10 = 410, y = 10, so inside the 420 wide dialog and in its caption
  // band. The click goes to the dialog itself because the close mark is a zone of the band and not
  // a child button.
  EXPECT_EQ(Run(dlg, [&] { QTest::mouseClick(&dlg, Qt::LeftButton, {}, QPoint(420 - 10, 10)); }),
            QDialog::Rejected);
  EXPECT_FALSE(theApp.mLoggedIn);
}

TEST_F(Login, AutoLoginCheckBoxNeedsRememberMe) {
  LoginDlg dlg;
  Run(dlg, [&] {
    auto* remember = Child<QCheckBox>(&dlg, "3004");
    auto* autoLogin = Child<QCheckBox>(&dlg, "3005");
    // The two boxes are tied in both directions. Ticking "3005" pulls "3004" on with it, and
    // unticking "3004" below takes "3005" off again, so automatic login cannot stay ticked alone
    // by clicking.
    QTest::mouseClick(autoLogin, Qt::LeftButton);
    EXPECT_TRUE(autoLogin->isChecked());
    EXPECT_TRUE(remember->isChecked());
    QTest::mouseClick(remember, Qt::LeftButton);
    EXPECT_FALSE(remember->isChecked());
    EXPECT_FALSE(autoLogin->isChecked());
  });
}

// Automatic login needs start-up and both remembered flags.
TEST_F(Login, AutomaticLoginOnlyAtStartUpWithBothFlags) {
  // The first row has all three conditions and logs in. Each of the other rows drops exactly one
  // of them, so a condition that stopped counting would show up in its own row.
  struct Case {
    bool startup, remember, autoLogin, loggedIn;
  } cases[] = {{true, true, true, true}, {true, false, true, false}, {false, true, true, false}, {true, true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.startup << c.remember << c.autoLogin);
    // The file is written anew for each row and names neither user nor password, so the login of
    // the first row succeeds with what the dialog falls back on. The session state is reset below
    // for the same reason: that login must not carry over into the next row.
    ClientEnv::WriteFile(app.env.ini(), std::string("[LoginDlg]\nrememberMe=") + (c.remember ? "1" : "0") +
                                            "\nautoLogin=" + (c.autoLogin ? "1" : "0") + "\n");
    theApp.mLoggedIn = false;
    theApp.mSessionCode.clear();
    LoginDlg dlg;
    dlg.mStartup = c.startup;
    // Nothing is typed or pressed. The dialog has 50 ms to log in alone, and after that Run
    // rejects it, so Accepted can come from the automatic login alone.
    const int rc = Run(dlg, [] {});
    EXPECT_EQ(rc == QDialog::Accepted, c.loggedIn);
    EXPECT_EQ(theApp.mLoggedIn, c.loggedIn);
  }
}

// "Remember Me" and "Auto Login" start unticked and change only when the
// operator ticks them: a first login and the auto-start it writes leave them
// so, and the next start asks again; ticked, the start after logs in alone.
TEST_F(Login, RememberAndAutoLoginStartUntickedAndFollowOnlyTheOperator) {
  ClientEnv::WriteFile(app.env.ini(), "");
  // SaveAutoRun below writes an auto-start entry, and the test gives it a fixed program path to
  // work with. The path is set back on the test's last line so that later tests do not inherit it.
  SetRunningProgramPathForTest("/opt/vyr/bin/Vyr");
  const std::string admin = UserMan::DefaultAdminPassword();
  // The rounds depend on their order, because vyr.ini carries over from one to the next. The first
  // saves both flags off, the second therefore shows them unticked and ticks them, and the third
  // finds them on and logs in without the operator.
  struct Start {
    const char* name;
    bool tick;             // the operator ticks "Auto Login" (and so "Remember Me")
    bool boxesShown;       // both boxes ticked when the dialog comes up
    bool loggedInAlone;    // the automatic login, without the dialog waiting
  } starts[] = {
      {"first start", false, false, false},
      {"second start, nothing ticked", true, false, false},
      {"third start, ticked the last time", false, true, true},
  };
  for (const Start& st : starts) {
    SCOPED_TRACE(st.name);
    theApp.mLoggedIn = false;
    theApp.mSessionCode.clear();
    LoginDlg dlg;
    dlg.mStartup = true;
    // shown turns true only if drive runs, that is, if the dialog was still waiting after 50 ms.
    // It stays false in the third round, where the box states are then not compared because nobody
    // read them.
    bool shown = false, remember = true, autoLogin = true;
    const int rc = Run(dlg, [&] {
      shown = true;
      remember = Child<QCheckBox>(&dlg, "3004")->isChecked();
      autoLogin = Child<QCheckBox>(&dlg, "3005")->isChecked();
      Child<QLineEdit>(&dlg, "1057")->setText(QString::fromStdString(admin));
      if (st.tick) QTest::mouseClick(Child<QCheckBox>(&dlg, "3005"), Qt::LeftButton);
      QTest::mouseClick(Child<QPushButton>(&dlg, "1"), Qt::LeftButton);
    });
    EXPECT_EQ(rc, QDialog::Accepted);
    EXPECT_EQ(shown, !st.loggedInAlone);
    if (shown) {
      EXPECT_EQ(remember, st.boxesShown);
      EXPECT_EQ(autoLogin, st.boxesShown);
    }
    // Start-up writes the auto-start entry after the login.
    EXPECT_TRUE(theApp.SaveAutoRun());
    // In the third round nobody ticks anything, but the automatic login must leave both flags on,
    // so it counts as ticked too.
    const bool ticked = st.tick || st.loggedInAlone;
    // The fallback is the opposite of the expected value. With ticked false the fallback is true,
    // so a key that was not written makes the check fail instead of passing by default. Other
    // tests here read flags the same way.
    EXPECT_EQ(theApp.mIniConfig.GetBool("LoginDlg", "rememberMe", !ticked), ticked);
    EXPECT_EQ(theApp.mIniConfig.GetBool("LoginDlg", "autoLogin", !ticked), ticked);
  }
  EXPECT_EQ(access((app.env.config() + "/autostart/VYR2015.desktop").c_str(), F_OK), 0);
  SetRunningProgramPathForTest("");
}

// A check that takes a while: the stored value carries its own count.
void SlowAdminPassword(const std::string& password) {
  // Only the hash stored between the two calls gets the high count; the count goes back to 1000 so
  // that hashes made later stay quick. Checking a password for admin is slow from here on, whether
  // the password is right or wrong.
  SetPasswordHashIterations(2000000);
  ASSERT_EQ(theApp.mUserMan.UpdateUser("admin", password, ""), 0);
  SetPasswordHashIterations(1000);
}

// The window is served while a wrong password is checked, in the login and
// in the administrator's authorisation: window timers tick with the busy sign
// up, and the failure shows once the check has ended.
TEST_F(Login, WindowTimersRunWhileAWrongPasswordIsChecked) {
  // An ASSERT inside the helper returns from the helper alone. This wrapper passes the failure on
  // and ends the test, which would otherwise go on with a quick check and prove nothing about
  // timers.
  ASSERT_NO_FATAL_FAILURE(SlowAdminPassword("slow-pw"));
  LoginDlg dlg;
  Run(dlg, [&] {
    CheckTicks ticks;
    ticks.window = &dlg;
    ticks.ok = Child<QPushButton>(&dlg, "1");
    // Gives the helper a way to ask whether the check is still running, so that it can tell ticks
    // during the check from ticks before or after it. The lines after Click() read the outcome
    // straight away and so need the check to be over by then.
    ticks.checking = [&] { return dlg.Checking(); };
    Child<QLineEdit>(&dlg, "1051")->setText("admin");
    Child<QLineEdit>(&dlg, "1057")->setText("wrong");
    ticks.Click();
    EXPECT_FALSE(dlg.Checking());
    EXPECT_TRUE(dlg.mShowError);
    EXPECT_EQ(Child<QLabel>(&dlg, "1171")->text(), "Invalid User or password");
  });
  EXPECT_FALSE(theApp.mLoggedIn);

  // The administrator's dialog has a password field, "1101", and reports a failure in a message
  // box instead of a hint line. It stays open after the failure, so the lambda has to reject it or
  // exec() would not return.
  CAdminAuth auth(nullptr, theApp.mLangMan, theApp.mUserMan);
  QTimer::singleShot(50, &auth, [&] {
    CheckTicks ticks;
    ticks.window = &auth;
    ticks.ok = Child<QPushButton>(&auth, "1");
    ticks.checking = [&] { return auth.Checking(); };
    Child<QLineEdit>(&auth, "1101")->setText("wrong");
    // Emptied right before the click, so the comparison below sees just the box that this attempt
    // raised.
    app.boxes.clear();
    ticks.Click();
    EXPECT_EQ(app.boxes, std::vector<std::string>{"Access failed."});
    EXPECT_TRUE(auth.isVisible());
    auth.reject();
  });
  EXPECT_EQ(auth.exec(), QDialog::Rejected);
}

// Cancel while a password is checked ends the dialog; the answer is dropped.
TEST_F(Login, CancelDuringTheCheckEndsTheDialogWithoutALogin) {
  ASSERT_NO_FATAL_FAILURE(SlowAdminPassword("slow-pw"));
  LoginDlg dlg;
  bool cancelled = false;
  const int rc = Run(dlg, [&] {
    Child<QLineEdit>(&dlg, "1051")->setText("admin");
    // This is the right password. Without the cancel the login would go through, so the empty
    // session at the end shows that the answer of the check was really dropped.
    Child<QLineEdit>(&dlg, "1057")->setText("slow-pw");
    // Queued before the OK click, this zero timer fires as soon as the event loop runs again,
    // which happens while the click's password check is under way. It notes Checking() before
    // pressing "2", so the test fails if the cancel came too late to mean anything.
    QTimer::singleShot(0, &dlg, [&] {
      cancelled = dlg.Checking();
      QTest::mouseClick(Child<QPushButton>(&dlg, "2"), Qt::LeftButton);
    });
    QTest::mouseClick(Child<QPushButton>(&dlg, "1"), Qt::LeftButton);
  });
  EXPECT_TRUE(cancelled) << "Cancel came after the check";
  EXPECT_EQ(rc, QDialog::Rejected);
  EXPECT_FALSE(theApp.mLoggedIn);
  EXPECT_TRUE(theApp.mSessionCode.empty());
}

TEST_F(Login, WrongPasswordShowsRedHintUntilAnEdit) {
  LoginDlg dlg;
  Run(dlg, [&] {
    Child<QLineEdit>(&dlg, "1051")->setText("admin");
    Child<QLineEdit>(&dlg, "1057")->setText("wrong");
    QTest::mouseClick(Child<QPushButton>(&dlg, "1"), Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.mShowError);
    auto* hint = Child<QLabel>(&dlg, "1171");
    EXPECT_EQ(hint->text(), "Invalid User or password");
    const QImage red = hint->grab().toImage();
    bool anyRed = false;
    // One clearly red pixel is enough and ends both loops. The limits are loose (red over 200,
    // green and blue under 80) because the smoothed edges of the letters blend with the
    // background.
    for (int x = 0; x < red.width() && !anyRed; ++x)
      for (int y = 0; y < red.height() && !anyRed; ++y) {
        const QColor c(red.pixel(x, y));
        anyRed = c.red() > 200 && c.green() < 80 && c.blue() < 80;
      }
    EXPECT_TRUE(anyRed) << "the failure text is drawn in red";
    EXPECT_EQ(Child<QLineEdit>(&dlg, "1057")->text(), "wrong");
    // A key press is an edit like the operator's and clears the failure state. Until then the
    // refused text stays in the field, as the line above checks.
    QTest::keyClick(Child<QLineEdit>(&dlg, "1057"), Qt::Key_X);
    EXPECT_FALSE(dlg.mShowError);
  });
  EXPECT_FALSE(theApp.mLoggedIn);
  EXPECT_TRUE(theApp.mSessionCode.empty());
}

// A wrong password is refused with the hint before any question; the next
// try starts with the hint's own text, and a right one then goes through
// (from the console: the switch question, asked over a clean hint).
TEST_F(Login, AWrongPasswordIsRefusedBeforeAnyQuestionAndTheNextTryStartsClean) {
  const std::string admin = UserMan::DefaultAdminPassword();
  struct Case {
    const char* name;
    bool loggedIn;
    std::vector<std::string> boxes;  // after the right try
    bool restart;
  };
  // At start-up a right password logs in without a question and without a restart. With a user
  // already in, the same password brings up the switch question, pack string 228, and the Yes
  // leads to a restart.
  const Case cases[] = {
      {"at start-up", false, {}, false},
      {"from the console", true, {theApp.mLangMan.GetString(228)}, true},
  };
  // Each question with the hint line as it is then.
  LoginDlg* shown = nullptr;
  std::vector<std::string> hintAtBox;
  // This hook answers in place of app.answer, so it has to fill app.boxes itself. It says Yes to
  // every question and notes the hint line at that moment, adding " (red)" while the failure state
  // is on, so a leftover failure could not pass for the plain hint.
  SetMessageBoxHook([&](const QString& text, QMessageBox::StandardButtons) {
    app.boxes.push_back(text.toStdString());
    if (shown) {
      const std::string hint = Child<QLabel>(shown, "1171")->text().toStdString();
      hintAtBox.push_back(hint + (shown->mShowError ? " (red)" : ""));
    }
    return QMessageBox::Yes;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The dialog takes "a user is in" from theApp, so the console case is set up by filling these
    // fields without a real login. Each round sets all of them, because the round before may have
    // changed them.
    theApp.mLoggedIn = c.loggedIn;
    theApp.mSessionCode = c.loggedIn ? "482957" : "";
    theApp.mLoginUser = c.loggedIn ? "admin" : "";
    theApp.mRestart = false;
    app.boxes.clear();
    hintAtBox.clear();
    LoginDlg dlg;
    shown = &dlg;
    const int rc = Run(dlg, [&] {
      auto* hint = Child<QLabel>(&dlg, "1171");
      const QString ownHint = hint->text();
      EXPECT_EQ(ownHint, "Default user: admin");
      Child<QLineEdit>(&dlg, "1051")->setText("admin");
      Child<QLineEdit>(&dlg, "1057")->setText("wrong");
      QTest::mouseClick(Child<QPushButton>(&dlg, "1"), Qt::LeftButton);
      EXPECT_TRUE(dlg.isVisible());
      EXPECT_TRUE(dlg.mShowError);
      EXPECT_EQ(hint->text(), "Invalid User or password");
      EXPECT_EQ(app.boxes, std::vector<std::string>{}) << "no question before the password is right";
      // A refused try must not touch the session: the console case keeps its code, and the
      // start-up case still has none.
      EXPECT_EQ(theApp.mSessionCode, c.loggedIn ? "482957" : "");
      // The right password, set without the edit signal: the try itself
      // must clear the last one's failure.
      {
        // The blocker lasts for this inner scope only, so the field signals again before the
        // button is pressed. A plain setText would clear the failure through the edit signal, and
        // the test could not tell whether the new try clears it.
        const QSignalBlocker quiet(Child<QLineEdit>(&dlg, "1057"));
        Child<QLineEdit>(&dlg, "1057")->setText(QString::fromStdString(admin));
      }
      EXPECT_TRUE(dlg.mShowError);
      QTest::mouseClick(Child<QPushButton>(&dlg, "1"), Qt::LeftButton);
      EXPECT_FALSE(dlg.mShowError);
      EXPECT_EQ(hint->text(), ownHint);
    });
    EXPECT_EQ(rc, QDialog::Accepted);
    EXPECT_EQ(app.boxes, c.boxes);
    // Expects one entry per expected box, so an empty list at start-up and a single "Default user:
    // admin" from the console. A red or stale hint under the question would differ.
    EXPECT_EQ(hintAtBox, std::vector<std::string>(c.boxes.size(), "Default user: admin"));
    EXPECT_EQ(theApp.mRestart, c.restart);
    // The hook outlives this round's dialog, which is destroyed at the end of the loop body. With
    // null here it will not look for a label in a dialog that is gone.
    shown = nullptr;
    theApp.mRestart = false;
    theApp.mSessionCode.clear();
  }
}

TEST_F(Login, LocalLoginSetsTheSessionAndWritesTheLog) {
  LoginDlg dlg;
  const int rc = Run(dlg, [&] {
    // Only the password is typed; the user field already holds "admin", as the picture test
    // checks.
    Child<QLineEdit>(&dlg, "1057")->setText(QString::fromStdString(UserMan::DefaultAdminPassword()));
    QTest::mouseClick(Child<QCheckBox>(&dlg, "3004"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(&dlg, "1"), Qt::LeftButton);
  });
  EXPECT_EQ(rc, QDialog::Accepted);
  EXPECT_TRUE(theApp.mLoggedIn);
  EXPECT_EQ(theApp.mLoginUser, "admin");
  EXPECT_EQ(theApp.mSessionCode, "482957");
  EXPECT_EQ(theApp.mUserMan.GetCurrentUserName(), "admin");
  EXPECT_TRUE(HasLog("admin Login"));
  // What was typed is remembered; the password only protected.
  EXPECT_TRUE(theApp.mIniConfig.GetBool("LoginDlg", "rememberMe", false));
  EXPECT_EQ(theApp.mIniConfig.GetString("LoginDlg", "password", ""), UserMan::DefaultAdminPassword());
  // GetString above gives the password back in readable form, so it cannot show how the file holds
  // it. The raw file is searched here, and npos means that the clear text does not follow the key.
  EXPECT_EQ(ClientEnv::ReadFile(app.env.ini()).find("password=" + UserMan::DefaultAdminPassword()), std::string::npos);
}

TEST_F(Login, ModesSwitchLabelsButtonsAndTheSetting) {
  LoginDlg dlg;
  Run(dlg, [&] {
    // Button "3109" chooses the cloud mode and "3108" the local one. The button of the current
    // mode is disabled, so there is always exactly one way to switch, and the labels and fields
    // change with it.
    QTest::mouseClick(Child<QPushButton>(&dlg, "3109"), Qt::LeftButton);
    EXPECT_TRUE(Child<QCheckBox>(&dlg, "3006")->isChecked());
    EXPECT_FALSE(Child<QPushButton>(&dlg, "3109")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(&dlg, "3108")->isEnabled());
    EXPECT_EQ(Child<QLabel>(&dlg, "3001")->text(), "Far Account");
    EXPECT_EQ(Child<QLabel>(&dlg, "1170")->text(), "Far Password");
    EXPECT_TRUE(Child<QLineEdit>(&dlg, "1051")->text().isEmpty());
    QTest::mouseClick(Child<QPushButton>(&dlg, "3108"), Qt::LeftButton);
    EXPECT_FALSE(Child<QCheckBox>(&dlg, "3006")->isChecked());
    EXPECT_FALSE(Child<QPushButton>(&dlg, "3108")->isEnabled());
    EXPECT_EQ(Child<QLabel>(&dlg, "3001")->text(), "Local Account");
    EXPECT_EQ(Child<QLabel>(&dlg, "1170")->text(), "Local Password");
    // Going back restores the local fields, although the cloud mode had emptied the user field in
    // between.
    EXPECT_EQ(Child<QLineEdit>(&dlg, "1051")->text(), "admin");
    EXPECT_EQ(Child<QLineEdit>(&dlg, "1057")->text().toStdString(), UserMan::DefaultAdminPassword());
  });
}

// Each mode's fields keep their own text across switches, and the labels read
// one wording for the local login from the start.
TEST_F(Login, EachModeKeepsItsOwnFieldsAndTheLabelsOneWording) {
  // Runs once in English (1033) and once in Chinese (2052). The label texts are read from the
  // loaded pack by number, so the same steps serve both languages.
  for (int lcid : {1033, 2052}) {
    SCOPED_TRACE(lcid);
    ASSERT_EQ(theApp.mLangMan.SelectLanguage(lcid), 1);
    const QString localAccount = QString::fromStdString(theApp.mLangMan.GetString(247));
    const QString localPassword = QString::fromStdString(theApp.mLangMan.GetString(248));
    LoginDlg dlg;
    Run(dlg, [&] {
      auto* user = Child<QLineEdit>(&dlg, "1051");
      auto* password = Child<QLineEdit>(&dlg, "1057");
      auto* userLabel = Child<QLabel>(&dlg, "3001");
      auto* passwordLabel = Child<QLabel>(&dlg, "1170");
      EXPECT_EQ(userLabel->text(), localAccount);
      EXPECT_EQ(passwordLabel->text(), localPassword);
      EXPECT_EQ(Child<QPushButton>(&dlg, "3109")->text().toStdString(), lcid == 2052 ? "远程登录" : "Telnet");
      EXPECT_EQ(clienttest::LanguageFaults(&dlg, lcid), std::vector<std::string>{});
      // What the fields showed or got before either mode was pressed is the
      // local login's.
      user->setText("typed");
      password->setText("typed-secret");
      QTest::mouseClick(Child<QPushButton>(&dlg, "3109"), Qt::LeftButton);
      EXPECT_TRUE(password->text().isEmpty());
      QTest::mouseClick(Child<QPushButton>(&dlg, "3108"), Qt::LeftButton);
      EXPECT_EQ(user->text(), "typed");
      EXPECT_EQ(password->text(), "typed-secret");
      EXPECT_EQ(userLabel->text(), localAccount);
      EXPECT_EQ(passwordLabel->text(), localPassword);
      // Text changed after a switch has to be kept as well. The local pair goes from "typed" to
      // "operator" while the cloud pair is still empty; then the cloud pair is filled, and from
      // there each switch must bring back its own pair and not the other's.
      user->setText("operator");
      password->setText("local-secret");
      QTest::mouseClick(Child<QPushButton>(&dlg, "3109"), Qt::LeftButton);
      EXPECT_TRUE(user->text().isEmpty());
      EXPECT_TRUE(password->text().isEmpty()) << "the local password is not the cloud one";
      QTest::mouseClick(Child<QPushButton>(&dlg, "3108"), Qt::LeftButton);
      EXPECT_EQ(password->text(), "local-secret");
      QTest::mouseClick(Child<QPushButton>(&dlg, "3109"), Qt::LeftButton);
      user->setText("someone@example.org");
      password->setText("cloud-secret");
      QTest::mouseClick(Child<QPushButton>(&dlg, "3108"), Qt::LeftButton);
      EXPECT_EQ(user->text(), "operator");
      EXPECT_EQ(password->text(), "local-secret");
      EXPECT_EQ(userLabel->text(), localAccount);
      QTest::mouseClick(Child<QPushButton>(&dlg, "3109"), Qt::LeftButton);
      EXPECT_EQ(user->text(), "someone@example.org");
      EXPECT_EQ(password->text(), "cloud-secret");
    });
  }
  // The language belongs to theApp and not to the dialog, so it is set back to English for
  // whatever runs next.
  theApp.mLangMan.SelectLanguage(1033);
}

// The desktop alert's caption is the pack's word.
TEST_F(Login, TheDesktopAlertsCaptionSpeaksThePacksLanguage) {
  for (const auto& [lcid, caption] : {std::pair<int, const char*>{1033, "Message"}, {2052, "消息"}}) {
    ASSERT_EQ(theApp.mLangMan.SelectLanguage(lcid), 1);
    // A QPointer turns null when its object is destroyed, so the ASSERT below also catches an
    // alert that has already gone, and no stale pointer is used.
    QPointer<DesktopAlert> alert = DesktopAlert::Show(QStringLiteral("x"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle().toStdString(), caption);
    EXPECT_EQ(clienttest::LanguageFaults(alert, lcid), std::vector<std::string>{});
    alert->close();
  }
  theApp.mLangMan.SelectLanguage(1033);
}

// vyr.ini keeps the login that works through every way of not logging in;
// only a login that succeeded replaces it.
TEST_F(Login, CancelledOrRefusedLoginsLeaveTheSavedLoginAlone) {
  const std::string admin = UserMan::DefaultAdminPassword();
  CIniConfig& ini = theApp.mIniConfig;
  ClientEnv::WriteFile(app.env.ini(), "");
  ASSERT_TRUE(ini.WriteString("LoginDlg", "user", "admin"));
  ASSERT_TRUE(ini.WriteString("LoginDlg", "password", admin));
  ASSERT_TRUE(ini.WriteBool("LoginDlg", "rememberMe", true));
  ASSERT_TRUE(ini.WriteBool("LoginDlg", "autoLogin", true));
  ASSERT_TRUE(ini.WriteBool("LoginDlg", "autoLoginCloud", false));
  // Taken after the writes above, so it holds the password in its stored form. Each case compares
  // the whole file with this text, which also catches a changed flag or an added key.
  const std::string saved = ClientEnv::ReadFile(app.env.ini());

  // One way of not logging in. drive may end the dialog itself or leave it open for Run to reject;
  // both give Rejected.
  struct Case {
    const char* name;
    bool loggedIn;                        // opened from the console page
    QMessageBox::StandardButton answer;  // to the switch question
    std::function<void(LoginDlg&)> drive;
  };
  // Clicks "Remember Me" only when it is ticked, because a click on an unticked box would tick it.
  // With the box off, the dialog differs from the saved flags as well as from the saved login, so
  // a wrongful save would change the file.
  auto type = [](LoginDlg& dlg, const char* user, const char* password) {
    Child<QLineEdit>(&dlg, "1051")->setText(QString::fromUtf8(user));
    Child<QLineEdit>(&dlg, "1057")->setText(QString::fromUtf8(password));
    // Unticked as the operator does, which unticks "Auto Login" too.
    if (Child<QCheckBox>(&dlg, "3004")->isChecked()) QTest::mouseClick(Child<QCheckBox>(&dlg, "3004"), Qt::LeftButton);
  };
  auto click = [](LoginDlg& dlg, const char* id) { QTest::mouseClick(Child<QPushButton>(&dlg, id), Qt::LeftButton); };
  // The first four cases run with nobody logged in, the last four with a session open. Where the
  // password is wrong the prepared answer is not used, since the refusal comes before the switch
  // question.
  const Case cases[] = {
      {"typed, then Cancel", false, QMessageBox::NoButton,
       [&](LoginDlg& d) {
         type(d, "bob", "typo");
         click(d, "2");
       }},
      {"wrong password, then Escape", false, QMessageBox::NoButton,
       [&](LoginDlg& d) {
         type(d, "admin", "typo");
         click(d, "1");
         EXPECT_TRUE(d.mShowError);
         QTest::keyClick(&d, Qt::Key_Escape);
       }},
      {"unknown user, then the close picture", false, QMessageBox::NoButton,
       [&](LoginDlg& d) {
         type(d, "nobody", "typo");
         click(d, "1");
         QTest::mouseClick(&d, Qt::LeftButton, {}, QPoint(420 - 10, 10));
       }},
      {"cloud mode chosen, then Cancel", false, QMessageBox::NoButton,
       [&](LoginDlg& d) {
         click(d, "3109");
         click(d, "2");
       }},
      {"logged in: wrong password and No to the switch", true, QMessageBox::No,
       [&](LoginDlg& d) {
         type(d, "admin", "typo");
         click(d, "1");
         EXPECT_TRUE(d.isVisible());
       }},
      {"logged in: Yes, but the wrong password of admin", true, QMessageBox::Yes,
       [&](LoginDlg& d) {
         type(d, "admin", "typo");
         click(d, "1");
         EXPECT_TRUE(d.isVisible());
       }},
      // The next start could not log in with it: refused before the
      // administrator is asked.
      {"logged in: Yes, but the wrong password of a user", true, QMessageBox::Yes,
       [&](LoginDlg& d) {
         // The step stands by for an administrator dialog that should not appear. If it did, the
         // step would close it so that the test does not hang, and Done() would turn true and fail
         // the check below.
         clienttest::ModalScript script;
         script.Then<CAdminAuth>([](CAdminAuth& a) { return a.isVisible(); }, [](CAdminAuth& a) { a.reject(); });
         type(d, "op1", "typo");
         click(d, "1");
         EXPECT_TRUE(d.mShowError);
         EXPECT_FALSE(script.Done()) << "the administrator was asked";
       }},
      {"logged in: Yes, a user without the exit right, the authorisation failed then cancelled", true,
       QMessageBox::Yes,
       [&](LoginDlg& d) {
         // The administrator dialog opens modally inside the click on "1", so the step must be
         // queued before that click. It tries a wrong password, sees the dialog stay open, and
         // cancels; the login dialog must then still be up with nothing saved.
         clienttest::ModalScript script;
         script.Then<CAdminAuth>([](CAdminAuth& a) { return a.isVisible(); },
                                 [](CAdminAuth& a) {
                                   Child<QLineEdit>(&a, "1101")->setText("typo");
                                   QTest::mouseClick(Child<QPushButton>(&a, "1"), Qt::LeftButton);
                                   EXPECT_TRUE(a.isVisible());
                                   QTest::mouseClick(Child<QPushButton>(&a, "2"), Qt::LeftButton);
                                 });
         type(d, "op1", "op1-pw");
         click(d, "1");
         EXPECT_TRUE(script.Done());
         EXPECT_TRUE(d.isVisible());
       }},
  };
  // op1 gets playback but not "Auth.ExitApp", so a switch to this user needs the administrator.
  // Adding the user here is early enough, because the cases above only run in the loop below.
  ASSERT_EQ(theApp.mUserMan.AddUser("op1", "op1-pw", "Auth.PlayBack,"), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    theApp.mLoggedIn = c.loggedIn;
    theApp.mSessionCode = c.loggedIn ? "482957" : "";
    theApp.mLoginUser = c.loggedIn ? "admin" : "";
    app.answer = c.answer;
    LoginDlg dlg;
    EXPECT_EQ(Run(dlg, [&] { c.drive(dlg); }), QDialog::Rejected);
    EXPECT_EQ(ClientEnv::ReadFile(app.env.ini()), saved);
    EXPECT_EQ(theApp.mSessionCode, c.loggedIn ? "482957" : "");
    EXPECT_FALSE(theApp.mRestart);
  }

  // A login that works is what the next start finds.
  theApp.mLoggedIn = false;
  theApp.mSessionCode.clear();
  app.answer = QMessageBox::NoButton;
  LoginDlg dlg;
  // Goes to the cloud mode and back before logging in, so the saved autoLoginCloud has to follow
  // the mode at the time of the login and not one that was merely visited.
  EXPECT_EQ(Run(dlg,
                [&] {
                  click(dlg, "3109");
                  click(dlg, "3108");
                  type(dlg, "admin", admin.c_str());
                  click(dlg, "1");
                }),
            QDialog::Accepted);
  EXPECT_NE(ClientEnv::ReadFile(app.env.ini()), saved);
  EXPECT_EQ(ini.GetString("LoginDlg", "user", ""), "admin");
  // The fallback "-" tells a missing key from an empty value: getting "" means that the key is
  // there and holds nothing.
  EXPECT_EQ(ini.GetString("LoginDlg", "password", "-"), "") << "typed with \"Remember Me\" unticked";
  EXPECT_FALSE(ini.GetBool("LoginDlg", "rememberMe", true));
  EXPECT_FALSE(ini.GetBool("LoginDlg", "autoLogin", true));
  EXPECT_FALSE(ini.GetBool("LoginDlg", "autoLoginCloud", true));
}

// A granted switch from the console: the typed login is what the next start
// finds (with the boxes as shown), the restart is asked for, and the session
// that closes runs under a user who may end the program.
TEST_F(Login, AGrantedSwitchSavesTheTypedLoginAndAsksForTheRestart) {
  const std::string admin = UserMan::DefaultAdminPassword();
  ASSERT_EQ(theApp.mUserMan.AddUser("op1", "op1-pw", "Auth.PlayBack,Auth.ExitApp,"), 0);
  ASSERT_EQ(theApp.mUserMan.AddUser("op2", "op2-pw", "Auth.PlayBack,"), 0);
  // closer is the user who must be current once the switch is granted. op1 may end the program and
  // takes over directly; op2 may not, so the administrator who authorises becomes the current user
  // instead.
  struct Case {
    const char* name;
    const char* from;
    std::string fromPassword;
    const char* to;
    const char* toPassword;
    bool adminAuth;
    const char* closer;  // the current user once the switch is granted
  } cases[] = {
      {"with the exit right", "admin", admin, "op1", "op1-pw", false, "op1"},
      {"without it, authorised by the administrator", "admin", admin, "op2", "op2-pw", true, "admin"},
      {"from a user who may not end the program", "op2", "op2-pw", "op1", "op1-pw", false, "op1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.RememberLogin("user=admin\n");
    ASSERT_TRUE(theApp.mIniConfig.WriteString("LoginDlg", "password", admin));
    // A real login, because the current user of mUserMan is checked at the end. The fields of
    // theApp set below do not change that user.
    ASSERT_EQ(theApp.mUserMan.Login(c.from, c.fromPassword, false), 0);
    theApp.mLoggedIn = true;
    theApp.mLoginUser = c.from;
    theApp.mSessionCode = "482957";
    theApp.mRestart = false;
    app.answer = QMessageBox::Yes;
    clienttest::ModalScript script;
    // A step is queued only for the row that needs the authorisation. In the other rows the script
    // is empty and Done() is true from the start, so the check after the run holds for every row.
    if (c.adminAuth)
      script.Then<CAdminAuth>([](CAdminAuth& a) { return a.isVisible(); },
                              [admin](CAdminAuth& a) {
                                Child<QLineEdit>(&a, "1101")->setText(QString::fromStdString(admin));
                                QTest::mouseClick(Child<QPushButton>(&a, "1"), Qt::LeftButton);
                              });
    LoginDlg dlg;
    const int rc = Run(dlg, [&] {
      Child<QLineEdit>(&dlg, "1051")->setText(QString::fromUtf8(c.to));
      Child<QLineEdit>(&dlg, "1057")->setText(QString::fromUtf8(c.toPassword));
      QTest::mouseClick(Child<QPushButton>(&dlg, "1"), Qt::LeftButton);
    });
    EXPECT_EQ(rc, QDialog::Accepted);
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(theApp.mRestart);
    // A granted switch ends the old session here and does not open a new one: the code is emptied,
    // mRestart is set, and the new login waits in vyr.ini for the next start.
    EXPECT_TRUE(theApp.mSessionCode.empty());
    EXPECT_EQ(theApp.mIniConfig.GetString("LoginDlg", "user", ""), c.to);
    EXPECT_EQ(theApp.mIniConfig.GetString("LoginDlg", "password", ""), c.toPassword);
    EXPECT_TRUE(theApp.mIniConfig.GetBool("LoginDlg", "rememberMe", false));
    EXPECT_TRUE(theApp.mIniConfig.GetBool("LoginDlg", "autoLogin", false));
    EXPECT_EQ(ClientEnv::ReadFile(app.env.ini()).find(c.toPassword), std::string::npos) << "stored in clear";
    EXPECT_EQ(theApp.mUserMan.GetCurrentUserName(), c.closer);
    EXPECT_TRUE(theApp.mUserMan.HasRight("Auth.ExitApp"));
  }
  theApp.mRestart = false;
}

// From the console the dialog shows the saved login as start-up does, and a
// switch that leaves the boxes as shown keeps them.
TEST_F(Login, FromTheConsoleTheSavedLoginShowsAndASwitchKeepsIt) {
  ASSERT_EQ(theApp.mUserMan.AddUser("op1", "op1-pw", "Auth.ExitApp,"), 0);
  // In the last row automatic login is saved without "Remember Me". The dialog then shows both
  // boxes unticked and no password, even though one is stored, and the switch saves both flags as
  // off.
  struct Case {
    const char* ini;
    const char* shown;
    bool remember, autoLogin;
  } cases[] = {
      {"rememberMe=1\nautoLogin=1\n", "op1-pw", true, true},
      {"rememberMe=1\nautoLogin=0\n", "op1-pw", true, false},
      {"rememberMe=0\nautoLogin=1\n", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    // The order matters: the file is replaced first, and the password is then added through the
    // ini class, which stores it in protected form. The other way round the password would be
    // lost.
    ClientEnv::WriteFile(app.env.ini(), std::string("[LoginDlg]\nuser=op1\n") + c.ini);
    ASSERT_TRUE(theApp.mIniConfig.WriteString("LoginDlg", "password", "op1-pw"));
    ASSERT_EQ(theApp.mUserMan.Login("admin", UserMan::DefaultAdminPassword(), false), 0);
    theApp.mLoggedIn = true;
    theApp.mLoginUser = "admin";
    theApp.mSessionCode = "482957";
    app.answer = QMessageBox::Yes;
    LoginDlg dlg;
    const int rc = Run(dlg, [&] {
      EXPECT_EQ(Child<QLineEdit>(&dlg, "1051")->text(), "op1");
      EXPECT_EQ(Child<QLineEdit>(&dlg, "1057")->text().toStdString(), c.shown);
      EXPECT_EQ(Child<QCheckBox>(&dlg, "3004")->isChecked(), c.remember);
      EXPECT_EQ(Child<QCheckBox>(&dlg, "3005")->isChecked(), c.autoLogin);
      EXPECT_TRUE(dlg.isVisible()) << "no automatic login outside start-up";
      // Typed in each row because the last row shows an empty field. The boxes are left alone, so
      // the flags saved by the switch must equal the ones shown.
      Child<QLineEdit>(&dlg, "1057")->setText("op1-pw");
      QTest::mouseClick(Child<QPushButton>(&dlg, "1"), Qt::LeftButton);
    });
    EXPECT_EQ(rc, QDialog::Accepted);
    EXPECT_EQ(theApp.mIniConfig.GetBool("LoginDlg", "rememberMe", !c.remember), c.remember);
    EXPECT_EQ(theApp.mIniConfig.GetBool("LoginDlg", "autoLogin", !c.autoLogin), c.autoLogin);
    theApp.mRestart = false;
  }
}

// The value of vyr.ini's [LoginDlg] password line as the file holds it; -
// when there is none.
std::string StoredPasswordLine(const std::string& ini) {
  // Reads the file directly, since the ini class would return the password already readable. The
  // first line starting with "password=" counts, whatever its section.
  std::istringstream in(ClientEnv::ReadFile(ini));
  std::string line;
  while (std::getline(in, line)) {
    // getline cuts at the line feed only. With CRLF line ends an empty password would otherwise
    // come back as a carriage return and not as "".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "password=" is 9 characters long, so substr(9) is the value alone, and a bare "password="
    // gives "". That differs from "-", which stands for no such line.
    if (line.rfind("password=", 0) == 0) return line.substr(9);
  }
  return "-";
}

// vyr.ini keeps the password only while "Remember Me" is ticked: a login
// without the tick leaves none and clears the one an earlier login kept, and
// the next start shows none.
TEST_F(Login, ThePasswordIsKeptOnlyWhileRememberMeIsTicked) {
  ClientEnv::WriteFile(app.env.ini(), "");
  const std::string admin = UserMan::DefaultAdminPassword();
  struct Step {
    const char* name;
    bool remember;
  } steps[] = {{"a first login, unticked", false}, {"a login with the tick", true}, {"unticked again", false}};
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    theApp.mLoggedIn = false;
    theApp.mSessionCode.clear();
    LoginDlg dlg;
    const int rc = Run(dlg, [&] {
      Child<QLineEdit>(&dlg, "1057")->setText(QString::fromStdString(admin));
      auto* remember = Child<QCheckBox>(&dlg, "3004");
      // The box comes up as the step before saved it, so it is clicked only if that differs from
      // what is wanted: no click in the first step, one to tick it in the second, one to untick it
      // in the third.
      if (remember->isChecked() != st.remember) QTest::mouseClick(remember, Qt::LeftButton);
      QTest::mouseClick(Child<QPushButton>(&dlg, "1"), Qt::LeftButton);
    });
    ASSERT_EQ(rc, QDialog::Accepted);
    EXPECT_EQ(theApp.mIniConfig.GetBool("LoginDlg", "rememberMe", !st.remember), st.remember);
    EXPECT_EQ(theApp.mIniConfig.GetString("LoginDlg", "password", "-"), st.remember ? admin : "");
    const std::string line = StoredPasswordLine(app.env.ini());
    if (st.remember) {
      EXPECT_FALSE(line.empty());
      EXPECT_EQ(line.find(admin), std::string::npos) << "stored in clear";
    } else {
      EXPECT_EQ(line, "") << "no password, not even a protected empty one";
    }
    theApp.mLoggedIn = false;
    theApp.mSessionCode.clear();
    // Stands for the next program start, with the session cleared first. "Auto Login" was not
    // ticked in any step, so the dialog waits even after the second step and the password field
    // can be read.
    LoginDlg next;
    next.mStartup = true;
    Run(next, [&] {
      EXPECT_EQ(Child<QLineEdit>(&next, "1057")->text().toStdString(), st.remember ? admin : "");
    });
  }
}

// At start-up the saved password fills the edit only while "Remember Me" is
// on; before any login saved one, the default administrator password does.
TEST_F(Login, SavedPasswordShownOnlyWhenRemembered) {
  // In the last row the password is stored but the file has no rememberMe key; a missing key
  // counts as off, so the field stays empty.
  struct Case {
    const char* ini;
    std::string shown;
  } cases[] = {
      {"rememberMe=1\n", "secret-1"},
      {"rememberMe=0\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    ClientEnv::WriteFile(app.env.ini(), std::string("[LoginDlg]\n") + c.ini);
    ASSERT_TRUE(theApp.mIniConfig.WriteString("LoginDlg", "password", "secret-1"));
    LoginDlg dlg;
    dlg.mStartup = true;
    Run(dlg, [&] { EXPECT_EQ(Child<QLineEdit>(&dlg, "1057")->text().toStdString(), c.shown); });
  }
  // The same flag as in the second row, but now no password key at all. That is taken as "nothing
  // saved yet" and shows the default password, while a stored password that is not remembered
  // shows an empty field.
  ClientEnv::WriteFile(app.env.ini(), "[LoginDlg]\nrememberMe=0\n");
  LoginDlg first;
  first.mStartup = true;
  Run(first, [&] { EXPECT_EQ(Child<QLineEdit>(&first, "1057")->text().toStdString(), UserMan::DefaultAdminPassword()); });
}

// From the console page while a user is in: the question first; No keeps
// everything as it was.
TEST_F(Login, ReloginWhileLoggedInAsksAndNoKeepsTheSession) {
  // The user manager gets a real login, and the fields below give theApp the matching session, so
  // the dialog finds a user who is in.
  ASSERT_EQ(theApp.mUserMan.Login("admin", UserMan::DefaultAdminPassword(), false), 0);
  theApp.mLoggedIn = true;
  theApp.mLoginUser = "admin";
  theApp.mSessionCode = "482957";
  app.answer = QMessageBox::No;
  LoginDlg dlg;
  Run(dlg, [&] {
    // The password has to be right, because a wrong one would be refused before the question and
    // the No would go untested.
    Child<QLineEdit>(&dlg, "1057")->setText(QString::fromStdString(UserMan::DefaultAdminPassword()));
    QTest::mouseClick(Child<QPushButton>(&dlg, "1"), Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());
  });
  // An ASSERT, because the next line reads the first element and must not run on an empty list.
  ASSERT_EQ(app.boxes.size(), 1u);
  EXPECT_EQ(app.boxes[0], theApp.mLangMan.GetString(228));
  EXPECT_EQ(theApp.mSessionCode, "482957");
  EXPECT_FALSE(theApp.mRestart);

  // Yes with the right password of a user holding "Auth.ExitApp": restart.
  app.answer = QMessageBox::Yes;
  LoginDlg again;
  const int rc = Run(again, [&] {
    Child<QLineEdit>(&again, "1057")->setText(QString::fromStdString(UserMan::DefaultAdminPassword()));
    QTest::mouseClick(Child<QPushButton>(&again, "1"), Qt::LeftButton);
  });
  EXPECT_EQ(rc, QDialog::Accepted);
  EXPECT_TRUE(theApp.mRestart);
  theApp.mRestart = false;
}

// The wait dialog takes its picture's size, animates, and ends once the
// login's status is known.
TEST_F(Login, WaitDialogFollowsItsPictureAndEndsWithTheStatus) {
  // The test keeps its own reference to the share and plays the part of the login: the dialog
  // watches the status that is set below.
  auto share = std::make_shared<CloudLoginShare>();
  CLoginWaitDlg wait(nullptr, share);
  // The width is the picture's 420. The height is the picture's 110 plus a strip of 50 for the
  // button, which starts 15 below the picture, at y = 125.
  EXPECT_EQ(wait.size(), QSize(420, 110 + 50));
  EXPECT_EQ(Child<QLabel>(&wait, "3099")->geometry(), QRect(0, 0, 420, 110));
  EXPECT_EQ(Child<QLabel>(&wait, "3101")->geometry(), QRect(0, 0, 157, 110));
  EXPECT_EQ(Child<QPushButton>(&wait, "2")->y(), 110 + 15);
  EXPECT_EQ(Child<QLabel>(&wait, "3100")->text(), "Landing now, please wait......");
  int framesSeen = 0;
  // At one frame every 40 ms about 7 frames fit into 300 ms. Asking for more than 2 leaves room
  // for a slow machine and still fails if the picture stands still.
  QTimer::singleShot(300, &wait, [&] {
    framesSeen = wait.mFrame;
    const QImage shot = wait.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(400, 5)), QColor(31, 41, 50));
    EXPECT_EQ(QColor(shot.pixel(400, 60)), QColor(53, 71, 86));
    // Any status other than -1 counts as known. The lambda does not close the dialog, so exec()
    // returns only because the dialog notices this change.
    share->status = 0;
  });
  wait.exec();
  EXPECT_GT(framesSeen, 2) << "frames advance every 40 ms";
  EXPECT_NE(share->status.load(), -1);
}

// In each pack the dialog speaks its language in both modes (the cloud
// mode's hint too), and the login's log row reads in it where the log
// dialog shows it, beside a date in that language.
TEST_F(Login, DialogAndItsLogRowSpeakThePacksLanguage) {
  struct Case {
    int lcid;
    const char* hint;
    const char* row;
  };
  // The row text is what HasLog looks for after the login. Both languages keep the user name as
  // the first word, which HasLog needs for its comparison with the row's user.
  for (const Case& c : {Case{1033, "Phone number/E-mail", "admin Login"}, Case{2052, "手机号码/邮箱", "admin 登录"}}) {
    SCOPED_TRACE(c.lcid);
    ASSERT_EQ(theApp.mLangMan.SelectLanguage(c.lcid), 1);
    ForgetLogs();
    LoginDlg dlg;
    const int rc = Run(dlg, [&] {
      EXPECT_EQ(clienttest::LanguageFaults(&dlg, c.lcid), std::vector<std::string>{});
      QTest::mouseClick(Child<QPushButton>(&dlg, "3109"), Qt::LeftButton);
      EXPECT_EQ(Child<QLineEdit>(&dlg, "1051")->placeholderText().toStdString(), c.hint);
      EXPECT_EQ(clienttest::LanguageFaults(&dlg, c.lcid), std::vector<std::string>{});
      QTest::mouseClick(Child<QPushButton>(&dlg, "3108"), Qt::LeftButton);
      // Back with what it showed before (a password not remembered is empty).
      Child<QLineEdit>(&dlg, "1057")->setText(QString::fromStdString(UserMan::DefaultAdminPassword()));
      QTest::mouseClick(Child<QPushButton>(&dlg, "1"), Qt::LeftButton);
    });
    EXPECT_EQ(rc, QDialog::Accepted);
    EXPECT_TRUE(HasLog(c.row));
    CMiniLogMgnDlg log(nullptr, theApp.mLangMan, theApp.mDBMan);
    log.show();
    auto* list = Child<QTreeWidget>(&log, "1004");
    // The list may fill after show() has returned, so the event loop runs until the first row is
    // there. Without the wait the language check could pass over an empty list.
    ASSERT_TRUE(clienttest::PumpUntil([&] { return list->topLevelItemCount() > 0; }));
    EXPECT_EQ(clienttest::LanguageFaults(&log, c.lcid), std::vector<std::string>{});
    theApp.mSessionCode.clear();
  }
  theApp.mLangMan.SelectLanguage(1033);
}

}  // namespace
