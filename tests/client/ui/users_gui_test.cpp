/*
 * Drives the user administration windows with typed text and mouse clicks, then checks both what
 * they show and what the user store holds. The fixture gives each test its own database, language
 * packs and default admin, and its message hook notes every box text in shown_ and replies with
 * answer_, so no box waits for a person. Widgets are looked up by object names that are numbers in
 * text form. Where a click opens a modal dialog, the code that works that dialog has to be queued
 * before the click, because the click returns only once the dialog is closed.
 */
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "AdminAuth.h"
#include "DBMan.h"
#include "EditUserDlg.h"
#include "LangMan.h"
#include "MsgBox.h"
#include "PasswordHash.h"
#include "RightsList.h"
#include "UserMan.h"
#include "UserOptionPage.h"
#include "client/support/check_ticks.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"
#include "client/support/text_fit.h"
#include "client/support/text_lang.h"
#include "platform/qt/qtwinmsg.h"
#include "qt_test_app.h"

namespace {

namespace fs = std::filesystem;

// The order of the members matters: files_ is built from env_ and users_ from db_, so each must be
// declared after what it uses. Destruction runs in reverse and keeps that true.
class UsersGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    // A low count keeps each hash quick. It is set before any account exists, so every password
    // hashed by the fixture uses it; the two tests about slow hashing raise it again themselves.
    SetPasswordHashIterations(1000);
    ASSERT_TRUE(files_.MakeDatabase());
    ASSERT_EQ(db_.Open(files_.path()), 0);
    // copy_file makes no parent folders, so the target folder has to exist first. VYR_SOURCE_DIR
    // must name the source tree, since the real packs are copied from there.
    fs::create_directories(env_.res() + "/lang");
    for (const char* pack : {"1033.lng", "2052.lng"})
      fs::copy_file(std::string(std::getenv("VYR_SOURCE_DIR")) + "/client/res/lang/" + pack,
                    env_.res() + "/lang/" + pack);
    // Comes after the copy, so that both packs are in place when the languages are loaded. The
    // English texts the tests compare against depend on 1033 being chosen here.
    lang_.LoadLanguages(1033);
    users_.EnsureDefaultAdmin();
    // answer_ is read when a box comes up, not now, so a test can change the reply between two
    // clicks.
    SetMessageBoxHook([this](const QString& text, QMessageBox::StandardButtons) {
      shown_.push_back(text.toStdString());
      return answer_;
    });
  }
  // The hook holds this fixture's address, and both settings live outside the fixture, so they are
  // replaced before the object goes away.
  void TearDown() override {
    SetMessageBoxHook({});
    SetPasswordHashIterations(0);
  }
  // Clears the field first, so the text replaces what was there. A missing field fails the test,
  // but the ASSERT returns only from this helper and the test body runs on.
  static void Type(QWidget* dlg, const char* id, const QString& text) {
    auto* edit = dlg->findChild<QLineEdit*>(id);
    ASSERT_NE(edit, nullptr) << id;
    edit->clear();
    QTest::keyClicks(edit, text);
  }
  // mouseClick delivers press and release before it returns, so tests can check the outcome on the
  // next line without waiting.
  static void Click(QWidget* w, const char* id) {
    auto* button = w->findChild<QPushButton*>(id);
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // One entry per top-level row, in display order, so an index into the result is the row number
  // of a right.
  static std::vector<bool> Checks(QTreeWidget* list) {
    std::vector<bool> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out.push_back(list->topLevelItem(i)->checkState(0) == Qt::Checked);
    return out;
  }
  static void Check(QTreeWidget* list, int row, bool on) {
    list->topLevelItem(row)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
  }
  // The lookup's own result is dropped; callers compare the fields of the returned row instead.
  UserRow Find(const std::string& name) {
    UserRow row;
    users_.FindUser(name, row);
    return row;
  }

  ClientEnv env_;
  DbFiles files_{env_};
  CDBMan db_;
  CLangMan lang_;
  UserMan users_{db_};
  std::vector<std::string> shown_;
  QMessageBox::StandardButton answer_ = QMessageBox::Ok;
};

// A wrong password gives one box and logs nobody in. The right one closes the same dialog without
// a second box, which is why the count is still 1 at the end.
TEST_F(UsersGuiTest, AdminAuthorisation) {
  CAdminAuth dlg(nullptr, lang_, users_);
  dlg.show();
  Type(&dlg, "1101", "wrong");
  Click(&dlg, "1");
  EXPECT_EQ(shown_, std::vector<std::string>{"Access failed."});
  EXPECT_TRUE(dlg.isVisible());  // stays open
  EXPECT_EQ(users_.GetCurrentUserName(), "");
  Type(&dlg, "1101", "plove");
  Click(&dlg, "1");
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(users_.GetCurrentUserName(), "admin");
  EXPECT_EQ(shown_.size(), 1u);
}

TEST_F(UsersGuiTest, AddingUsers) {
  EditUserDlg dlg(nullptr, lang_, users_, "");
  dlg.show();
  EXPECT_TRUE(dlg.IsNewUser());
  auto* rights = dlg.Rights();
  ASSERT_EQ(rights->topLevelItemCount(), 11);
  EXPECT_EQ(rights->topLevelItem(3)->text(0), "PlayBack");
  EXPECT_EQ(rights->headerItem()->text(0), "Permission");
  EXPECT_EQ(rights->columnWidth(0), 280);
  EXPECT_FALSE(dlg.findChild<QLineEdit*>("1051")->isReadOnly());

  // Blanks alone count as no name, and a name in use is refused. The two texts are compared
  // together, in order, so an extra box would fail the test as well.
  Type(&dlg, "1051", "   ");
  Click(&dlg, "1");
  Type(&dlg, "1051", "admin");
  Click(&dlg, "1");
  EXPECT_EQ(shown_, (std::vector<std::string>{"Invalid data", "User already exists:admin"}));
  EXPECT_NE(dlg.result(), QDialog::Accepted);

  // The blanks around the name are dropped before storing: the lookup below asks for plain "bob".
  Type(&dlg, "1051", "  bob ");
  Type(&dlg, "1057", "bob-pw");
  Check(rights, 0, true);
  Check(rights, 3, true);
  Click(&dlg, "1");
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  UserRow bob = Find("bob");
  // The ticked rows 0 and 3 become a list in row order, with a comma after each name, the last one
  // included.
  EXPECT_EQ(bob.auth, "Auth.DeviceManage,Auth.PlayBack,");
  EXPECT_TRUE(IsPasswordHash(bob.password));
  EXPECT_EQ(users_.Login("bob", "bob-pw", false), 0);

  // A database that cannot take the row: the dialog says so and stays.
  EditUserDlg failing(nullptr, lang_, users_, "");
  failing.show();
  // Closed only after the dialog has been built and shown, so that the save is the step that
  // fails. shown_ still holds the two earlier texts and is emptied for the exact comparison.
  db_.Close();
  shown_.clear();
  Type(&failing, "1051", "eve");
  Click(&failing, "1");
  EXPECT_EQ(shown_, std::vector<std::string>{"Fail to process"});
  EXPECT_NE(failing.result(), QDialog::Accepted);
  EXPECT_EQ(failing.findChild<QLineEdit*>("1051")->text(), "eve");
}

TEST_F(UsersGuiTest, EditingKeepsTheStoredPasswordWhenLeftEmpty) {
  ASSERT_EQ(users_.AddUser("bob", "bob-pw", "Auth.Audio,Auth.Layout,"), 0);
  // Kept to compare after the edit: a save with an empty password field must leave this exact
  // string in place.
  std::string stored = Find("bob").password;
  {
    EditUserDlg dlg(nullptr, lang_, users_, "bob");
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Edit User");
    EXPECT_TRUE(dlg.findChild<QLineEdit*>("1051")->isReadOnly());
    // The field starts empty although a password is stored, so an empty field on saving can mean
    // "unchanged".
    EXPECT_EQ(dlg.findChild<QLineEdit*>("1057")->text(), "");
    // "Auth.Audio,Auth.Layout," ticks rows 8 and 4. Unticking row 4 below leaves "Auth.Audio,", so
    // row 4 is Layout and row 8 is Audio; the order in the string need not follow the rows when
    // read.
    EXPECT_EQ(Checks(dlg.Rights()),
              (std::vector<bool>{false, false, false, false, true, false, false, false, true, false, false}));
    Check(dlg.Rights(), 4, false);
    Click(&dlg, "1");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
  }
  EXPECT_EQ(Find("bob").password, stored);  // never a hash of the hash
  EXPECT_EQ(Find("bob").auth, "Auth.Audio,");
  {
    EditUserDlg dlg(nullptr, lang_, users_, "bob");
    dlg.show();
    Type(&dlg, "1057", "new-pw");
    Click(&dlg, "1");
  }
  EXPECT_EQ(users_.Login("bob", "new-pw", false), 0);

  EditUserDlg admin(nullptr, lang_, users_, "admin");
  admin.show();
  // The admin's rights are all ticked and cannot be changed, whatever dialog shows them.
  EXPECT_FALSE(admin.Rights()->isEnabled());
  EXPECT_EQ(Checks(admin.Rights()), std::vector<bool>(11, true));
  QImage picture = admin.grab().toImage();
  EXPECT_EQ(picture.size(), admin.size());
}

// A new user's password and a changed one are hashed with the window served:
// its timers tick with the busy sign up, and the hash is stored once done.
TEST_F(UsersGuiTest, WindowTimersRunWhileANewPasswordIsHashed) {
  platform::qt::InstallMessagePump();
  // High enough for the hashing to last through several timer ticks; with the fixture's 1000 it
  // could be over before the first one.
  SetPasswordHashIterations(2000000);
  // The user's dialog with `password` typed, accepted with a window timer running.
  const auto save = [&](const std::string& user, const char* name, const char* password) {
    // An empty user opens the dialog for adding, a name opens it for editing. When editing, name
    // is null, because the name field is read-only then.
    EditUserDlg dlg(nullptr, lang_, users_, user);
    dlg.show();
    if (name != nullptr) Type(&dlg, "1051", name);
    Type(&dlg, "1057", password);
    // Takes the place of the Click helper here: it gets the window, the OK button and a way to ask
    // whether hashing is under way, and does the click itself.
    CheckTicks ticks;
    ticks.window = &dlg;
    ticks.ok = dlg.findChild<QPushButton*>("1");
    ticks.checking = [&] { return dlg.Checking(); };
    ticks.Click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
  };
  save("", "carol", "carol-pw");
  EXPECT_TRUE(IsPasswordHash(Find("carol").password));
  EXPECT_EQ(users_.Login("carol", "carol-pw", false), 0);
  // After the change the old password must fail with -1 and the new one give 0, which shows that
  // the new hash replaced the old.
  save("carol", nullptr, "carol-new");
  EXPECT_EQ(users_.Login("carol", "carol-pw", false), -1);
  EXPECT_EQ(users_.Login("carol", "carol-new", false), 0);
  EXPECT_TRUE(shown_.empty());
}

// Cancel while the password is hashed ends the dialog and adds no user.
TEST_F(UsersGuiTest, CancelWhileHashingAddsNoUser) {
  // The hashing has to outlast the poll's 1 ms interval, or Checking() might not be seen true and
  // the dialog would be accepted.
  SetPasswordHashIterations(2000000);
  EditUserDlg dlg(nullptr, lang_, users_, "");
  dlg.show();
  Type(&dlg, "1051", "dave");
  Type(&dlg, "1057", "dave-pw");
  QTimer poll;
  poll.setInterval(1);
  // Runs from the event loop that is served while Click below is still waiting for the hash, so
  // the dialog is rejected in the middle of its own save.
  QObject::connect(&poll, &QTimer::timeout, &dlg, [&] {
    if (dlg.Checking()) dlg.reject();
  });
  poll.start();
  Click(&dlg, "1");
  poll.stop();
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  EXPECT_FALSE(users_.IsUserExist("dave"));
  EXPECT_TRUE(shown_.empty());
}

TEST_F(UsersGuiTest, UserPageListsEditsAndDeletes) {
  ASSERT_EQ(users_.AddUser("bob", "b", "Auth.Audio,"), 0);
  ASSERT_EQ(users_.AddUser("carol", "c", "Auth.PlayBack,"), 0);
  // Makes bob the current user, which the first delete case below relies on.
  ASSERT_EQ(users_.Login("bob", "b", false), 0);
  UserOptionPage page(nullptr, lang_, users_, db_);
  page.show();
  QTreeWidget* list = page.Users();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  // The users on the left, the rights beside them, the buttons below both.
  page.resize(700, 400);
  // Lets the resize reach the layout before positions are read. geometry() is relative to the
  // parent, so the comparisons need the lists and the button to share one.
  QApplication::processEvents();
  QRect users = list->geometry(), rights = page.Rights()->geometry();
  QRect add = page.findChild<QPushButton*>("3002")->geometry();
  EXPECT_LE(users.right(), rights.left());
  EXPECT_GE(add.top(), std::max(users.bottom(), rights.bottom()));
  QImage picture = page.grab().toImage();
  ASSERT_EQ(picture.size(), page.size());
  QColor base = list->palette().color(QPalette::Base);
  EXPECT_EQ(picture.pixelColor(users.center().x(), users.bottom() - 4), base);  // below the rows: empty list
  EXPECT_EQ(list->headerItem()->text(0), "User");
  EXPECT_EQ(page.SelectedName(), "admin");
  EXPECT_FALSE(page.Rights()->isEnabled());
  EXPECT_EQ(Checks(page.Rights()), std::vector<bool>(11, true));
  // Row 2 is selected before row 0 is released, so the selection is not empty in between.
  list->topLevelItem(2)->setSelected(true);
  list->topLevelItem(0)->setSelected(false);
  EXPECT_EQ(page.SelectedName(), "carol");
  EXPECT_EQ(Checks(page.Rights())[3], true);
  EXPECT_EQ(Checks(page.Rights())[8], false);

  // Delete: the current user and admin are refused; others after a question.
  const struct {
    int row;
    QMessageBox::StandardButton answer;
    const char* message;
    // Rows expected after the click. The list starts as admin, bob, carol: the two refusals come
    // despite a Yes, a No keeps carol, and only the last case drops 3 to 2.
    int left;
  } deletes[] = {{1, QMessageBox::Yes, "Current user can not delete self!", 3},
                 {0, QMessageBox::Yes, "Can't Delete this super admin account", 3},
                 {2, QMessageBox::No, "Are you sure to delete this user?", 3},
                 {2, QMessageBox::Yes, "Are you sure to delete this user?", 2}};
  for (const auto& d : deletes) {
    // Leaves exactly one row selected, whatever the case before left behind.
    list->clearSelection();
    list->topLevelItem(d.row)->setSelected(true);
    shown_.clear();
    answer_ = d.answer;
    Click(&page, "1003");
    EXPECT_EQ(shown_, std::vector<std::string>{d.message});
    EXPECT_EQ(list->topLevelItemCount(), d.left);
  }

  // Add through the modal dialog, scripted when it shows.
  QTimer::singleShot(0, [] {
    // Runs inside the modal loop that the click below starts. Called directly instead of queued,
    // it would find no active modal widget.
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    dlg->findChild<QLineEdit*>("1051")->setText("dave");
    dlg->findChild<QTreeWidget*>("1005")->topLevelItem(5)->setCheckState(0, Qt::Checked);
    QTest::mouseClick(dlg->findChild<QPushButton*>("1"), Qt::LeftButton);
  });
  Click(&page, "3002");
  // Two users were left after the deletes and dave makes three; the page also moves its selection
  // to him.
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(page.SelectedName(), "dave");
  EXPECT_EQ(Checks(page.Rights())[5], true);

  // Edit by double-click: the rights shown follow.
  QTimer::singleShot(0, [] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    dlg->findChild<QTreeWidget*>("1005")->topLevelItem(6)->setCheckState(0, Qt::Checked);
    QTest::mouseClick(dlg->findChild<QPushButton*>("1"), Qt::LeftButton);
  });
  QTreeWidgetItem* dave = list->topLevelItem(2);
  // The signal is emitted directly, with no mouse involved, and returns once the queued code above
  // has accepted the dialog. Row 6 is added to the right dave already had, so both names are
  // stored.
  emit list->itemDoubleClicked(dave, 0);
  EXPECT_EQ(Find("dave").auth, "Auth.ImageSetting,Auth.PtzControl,");
  EXPECT_EQ(Checks(page.Rights())[6], true);
}

// The user page and its dialogs in each pack: every button and label has
// its text in the pack's language, and the text fits.
TEST_F(UsersGuiTest, EveryTextIsThereAndFitsInBothLanguages) {
  for (int lcid : {1033, 2052}) {
    SCOPED_TRACE(lcid);
    // Selected before the windows are built, so that they are created with this pack's texts.
    ASSERT_EQ(lang_.SelectLanguage(lcid), 1);
    UserOptionPage page(nullptr, lang_, users_, db_);
    EditUserDlg add(nullptr, lang_, users_, "");
    EditUserDlg edit(nullptr, lang_, users_, "admin");
    CAdminAuth auth(nullptr, lang_, users_);
    for (QWidget* w : {static_cast<QWidget*>(&page), static_cast<QWidget*>(&add), static_cast<QWidget*>(&edit),
                       static_cast<QWidget*>(&auth)}) {
      w->show();
      // Gives layout and fonts a chance to settle before the texts are measured.
      QApplication::processEvents();
      EXPECT_EQ(clienttest::TextFaults(w), std::vector<std::string>{}) << w->metaObject()->className();
      // The rights' names and the titles too.
      EXPECT_EQ(clienttest::LanguageFaults(w, lcid), std::vector<std::string>{}) << w->metaObject()->className();
    }
    EXPECT_EQ(add.windowTitle().toStdString(), lcid == 1033 ? "Add User" : "添加用户");
    EXPECT_EQ(edit.windowTitle().toStdString(), lcid == 1033 ? "Edit User" : "编辑用户");
    EXPECT_FALSE(auth.windowTitle().isEmpty());
  }
}

// The rights list of the user dialogs shows every right whole, in each pack
// at the size the dialog takes (its rows are taller in Chinese).
TEST_F(UsersGuiTest, EveryRightShowsWholeInBothLanguages) {
  for (int lcid : {1033, 2052}) {
    SCOPED_TRACE(lcid);
    ASSERT_EQ(lang_.SelectLanguage(lcid), 1);
    // The empty name gives the dialog for adding and "admin" the one for editing, as their sizes
    // could differ.
    for (const char* name : {"", "admin"}) {
      EditUserDlg dlg(nullptr, lang_, users_, name);
      dlg.show();
      QApplication::processEvents();
      auto* list = dlg.findChild<RightsList*>("1005");
      ASSERT_NE(list, nullptr);
      ASSERT_GT(list->topLevelItemCount(), 10);
      // The viewport's rectangle and visualItemRect use the same coordinates. contains() asks for
      // the entire row, so a last row cut by a single pixel fails.
      const QRect room = list->viewport()->rect();
      for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        const QRect row = list->visualItemRect(item);
        EXPECT_TRUE(room.contains(row)) << i << " " << item->text(0).toStdString() << " at " << row.top() << "-"
                                        << row.bottom() << ", room " << room.height();
      }
      EXPECT_FALSE(list->verticalScrollBar()->isVisible());
      // The list could show all its rows and still stick out of the dialog, so its own place is
      // checked too.
      EXPECT_TRUE(QRect(QPoint(0, 0), dlg.size()).contains(list->geometry()));
    }
  }
  lang_.SelectLanguage(1033);
}

}  // namespace
