/*
 * Drives the client's options sheet and its log, snapshot and e-mail dialogs through their
 * widgets, against a database, an ini file and language packs set up in a test folder. DialogTest
 * prepares these and the other fixtures build on it: SheetTest opens the sheet with its three
 * pages, DiskPageTest adds made-up drives and captured message boxes, LogTest and SnapTest add the
 * rows the dialogs list. Widgets are looked up by object name, which here is a numeric control id.
 * Most tests fill the database or ini file first, then build the dialog, click or select, and read
 * back widgets, config, ini file or tables.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AppConfig.h"
#include "AppOptionSheet.h"
#include "DBMan.h"
#include "DayTime.h"
#include "DiskOptionPage.h"
#include "GeneralOptionPage.h"
#include "IniConfig.h"
#include "LangMan.h"
#include "MiniEmailDlg.h"
#include "MiniLogMgnDlg.h"
#include "MiniSnapMgnDlg.h"
#include "MsgBox.h"
#include "PasswordHash.h"
#include "PictureWnd.h"
#include "UserMan.h"
#include "UserOptionPage.h"
#include "checkcombobox.h"
#include "platform/drives.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"
#include "client/support/text_fit.h"
#include "client/support/text_lang.h"
#include "client/ui/file_dialog_probe.h"
#include "client/ui/qt_test_app.h"

namespace {

namespace fs = std::filesystem;

// The members depend on each other in their order: files_ is built from env_, and as C++ destroys
// members in reverse, db_ goes before the files it was opened on. googletest makes a new fixture
// object for each test, so nothing held in these members passes from one test to the next.
class DialogTest : public ::testing::Test {
 protected:
  // The Qt application has to exist before a test builds a widget. The packs are copied before
  // LoadLanguages because the expected texts in the tests are those of language 1033; the last
  // assertion stops a test whose pack did not load before it can report wrong labels.
  void SetUp() override {
    EnsureQtApp();
    // The iteration count lives outside the fixture and would outlast the test, so TearDown sets
    // it again. It is set before a user is created, which SheetTest does right after this SetUp.
    SetPasswordHashIterations(1000);
    ASSERT_TRUE(files_.MakeDatabase());
    ASSERT_EQ(db_.Open(files_.path()), 0);
    fs::create_directories(env_.res() + "/lang");
    // VYR_SOURCE_DIR must be set in the test's environment, because the result of getenv goes
    // straight into a std::string, which takes no null. copy_file throws when the target exists,
    // so the folder must not hold these packs yet.
    for (const char* pack : {"1033.lng", "2052.lng"}) {
      fs::copy_file(std::string(std::getenv("VYR_SOURCE_DIR")) + "/client/res/lang/" + pack,
                    env_.res() + "/lang/" + pack);
    }
    lang_.LoadLanguages(1033);
    ASSERT_EQ(lang_.CurrentLcid(), 1033);
  }
  void TearDown() override { SetPasswordHashIterations(0); }

  // Searches all levels below w by object name and type. A miss is recorded with the id but null
  // is still returned, so the id in the log explains whatever fails next.
  template <class T = QWidget>
  static T* Child(QWidget* w, const char* id) {
    T* child = w->findChild<T*>(id);
    EXPECT_NE(child, nullptr) << id;
    return child;
  }
  // Near the left edge: a check box takes clicks on its box and text only.
  static void Click(QWidget* w, const char* id) {
    // QAbstractButton covers push buttons and check boxes alike, so one helper serves both.
    auto* button = Child<QAbstractButton>(w, id);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  }
  // Texts of one column from the top row down; child items are not visited.
  static std::vector<std::string> Column(QTreeWidget* list, int col) {
    std::vector<std::string> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out.push_back(list->topLevelItem(i)->text(col).toStdString());
    return out;
  }
  // Goes through the dialogs' own vyrdlg::DayOf, so the rows a test writes and the day it queries
  // come from one conversion of a date to seconds. Tests add a few seconds to it to put rows in a
  // known order within the day.
  static int64_t Noon(int y, int m, int d) { return vyrdlg::DayOf(QDate(y, m, d)); }

  ClientEnv env_;
  DbFiles files_{env_};
  CDBMan db_;
  CLangMan lang_;
};

// ---- options sheet

class SheetTest : public DialogTest {
 protected:
  // The base part comes first: users_ works on db_, which is not open until then. ini_ gets its
  // path before a page reads or writes a setting through it.
  void SetUp() override {
    DialogTest::SetUp();
    ini_.path = env_.ini();
    users_.EnsureDefaultAdmin();
  }
  // Sheet with the three pages, shown.
  std::unique_ptr<AppOptionSheet> Open() {
    // The order of the AddPage calls fixes the tab indexes the tests use: 0 general, 1 disk, 2
    // user. The tab widget owns the pages, so general_ is valid as long as the sheet opened last
    // is alive. The callbacks just count: autoRunSaves_ for each save of the auto run setting,
    // stops_ for each request to stop the recordings.
    auto sheet = std::make_unique<AppOptionSheet>(nullptr, lang_, ini_);
    general_ = new GeneralOptionPage(nullptr, lang_, ini_, &config_, [this] {
      ++autoRunSaves_;
      return true;
    });
    sheet->AddPage(general_);
    sheet->AddPage(new DiskOptionPage(nullptr, lang_, &config_, [this] { ++stops_; }));
    sheet->AddPage(new UserOptionPage(nullptr, lang_, users_, db_));
    sheet->show();
    return sheet;
  }

  CIniConfig ini_;
  AppConfig config_;
  UserMan users_{db_};
  GeneralOptionPage* general_ = nullptr;
  int autoRunSaves_ = 0;
  int stops_ = 0;
};

// The page index is read from the ini file on opening and written back on Cancel. With three pages
// 0 to 2 are valid; "3", "-1" and the non-number "page" fall back to 0, and the Cancel then
// replaces the bad value with "0".
TEST_F(SheetTest, RemembersTheActivePageAndLabelsItsTabsAndButtons) {
  struct Case {
    const char* stored;
    int opens;
  } cases[] = {{nullptr, 0}, {"2", 2}, {"1", 1}, {"3", 0}, {"-1", 0}, {"page", 0}};
  for (const Case& c : cases) {
    // Cancel writes the key, so without a new ini file the first case, where nothing is stored,
    // could find a value left from elsewhere and each case would depend on the one before.
    fs::remove(env_.ini());
    if (c.stored) ini_.WriteString("Setting", "nOptionActivePage", c.stored);
    auto sheet = Open();
    EXPECT_EQ(sheet->Tabs()->currentIndex(), c.opens) << (c.stored ? c.stored : "none");
    Click(sheet.get(), "2");
    EXPECT_EQ(ini_.GetString("Setting", "nOptionActivePage", ""), std::to_string(c.opens));
  }
  auto sheet = Open();
  EXPECT_EQ(sheet->windowTitle(), "App Config");
  EXPECT_EQ(sheet->Tabs()->tabText(0), "Genernal");
  EXPECT_EQ(sheet->Tabs()->tabText(1), "Disk");
  EXPECT_EQ(sheet->Tabs()->tabText(2), "User");
  EXPECT_EQ(Child<QPushButton>(sheet.get(), "1")->text(), "OK");
  EXPECT_EQ(Child<QPushButton>(sheet.get(), "2")->text(), "Cancel");
  // The search stops at direct children because the pages have buttons of their own deeper down.
  EXPECT_EQ(sheet->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly).size(), 2);  // no Apply
  // Cancel on the disk page stores 1.
  sheet->Tabs()->setCurrentIndex(1);
  // The default of -5 given below is no page index, so a missing key cannot pass for a stored 1.
  Click(sheet.get(), "2");
  EXPECT_EQ(ini_.GetInt("Setting", "nOptionActivePage", -5), 1);
}

// The config value is cleared before Open, so that the box 3005 starts unchecked and ticking it is
// a change that OK has to carry into config_. The test then opens a second sheet on the same ini
// file and config to choose another language.
TEST_F(SheetTest, GeneralPageShowsTheSettingsAndAppliesOnOk) {
  config_.AutoSyncDeviceTime = false;
  auto sheet = Open();
  EXPECT_EQ(general_->Languages()->count(), 2);
  EXPECT_EQ(general_->Languages()->currentText(), "English");
  EXPECT_TRUE(Child<QCheckBox>(general_, "3054")->isChecked());  // no "autoRun": checked
  EXPECT_FALSE(Child<QCheckBox>(general_, "3005")->isChecked());
  EXPECT_EQ(Child<QCheckBox>(general_, "3054")->text(), "Auto run");
  auto* reboot = Child<QLabel>(general_, "3000");
  // isHidden tells that the label itself was hidden; isVisible would also be false if just a
  // parent were not shown.
  EXPECT_TRUE(reboot->isHidden());
  EXPECT_EQ(reboot->palette().color(QPalette::WindowText), QColor(255, 0, 0));

  // The language in use again: "lcid" written, no change.
  Child<QCheckBox>(general_, "3005")->setChecked(true);
  Click(sheet.get(), "1");
  EXPECT_EQ(sheet->result(), QDialog::Accepted);
  EXPECT_EQ(ini_.GetInt("Settings", "lcid", 0), 1033);
  EXPECT_FALSE(general_->mLanguageChanged);
  EXPECT_TRUE(config_.AutoSyncDeviceTime);
  // The key was absent and the box merely showed its default, yet OK writes it as 1 and calls the
  // save callback once.
  EXPECT_EQ(ini_.GetInt("Settings", "autoRun", -1), 1);
  EXPECT_EQ(autoRunSaves_, 1);

  // Another language: switched, flagged.
  sheet = Open();
  const QImage picture = sheet->grab().toImage();
  EXPECT_FALSE(picture.isNull());
  // The list shows each language by its own name, so the entry is found by that text and not by
  // its position, which the test leaves open.
  general_->Languages()->setCurrentIndex(general_->Languages()->findText(QString::fromUtf8("简体中文")));
  Click(sheet.get(), "1");
  EXPECT_EQ(ini_.GetInt("Settings", "lcid", 0), 2052);
  EXPECT_TRUE(general_->mLanguageChanged);
  // OK switches the shared CLangMan at once, besides storing 2052 for the next start.
  EXPECT_EQ(lang_.CurrentLcid(), 2052);
}

// The box 3054 starts checked because no "autoRun" key exists, so one click turns it off. The
// click itself writes 0 and calls the save callback; Cancel neither undoes that nor saves a second
// time.
TEST_F(SheetTest, AutoRunClickTakesEffectAtOnceAndCancelKeepsIt) {
  auto sheet = Open();
  Click(general_, "3054");
  EXPECT_EQ(ini_.GetInt("Settings", "autoRun", -1), 0);
  EXPECT_EQ(autoRunSaves_, 1);
  Child<QCheckBox>(general_, "3005")->setChecked(!config_.AutoSyncDeviceTime);
  const bool sync = config_.AutoSyncDeviceTime;
  Click(sheet.get(), "2");
  EXPECT_EQ(ini_.GetInt("Settings", "autoRun", -1), 0);
  EXPECT_EQ(autoRunSaves_, 1);
  EXPECT_EQ(config_.AutoSyncDeviceTime, sync);
  // Reading gives the default 0, so Cancel wrote no "lcid", whereas OK writes it even for an
  // unchanged language.
  EXPECT_EQ(ini_.GetInt("Settings", "lcid", 0), 0);
}

// With 2 stored, the sheet opens on the user page and the general page is not shown. OK must then
// skip that page: had it been applied, "lcid" would be written and the save callback counted, as
// happens when the page was shown.
TEST_F(SheetTest, OkWithoutShowingTheGeneralPageChangesNoGeneralSetting) {
  ini_.WriteInt("Setting", "nOptionActivePage", 2);
  ini_.WriteInt("Settings", "autoRun", 0);
  const bool sync = config_.AutoSyncDeviceTime;
  auto sheet = Open();
  ASSERT_EQ(sheet->Tabs()->currentIndex(), 2);
  EXPECT_FALSE(general_->WasShown());
  Click(sheet.get(), "1");
  EXPECT_EQ(sheet->result(), QDialog::Accepted);
  EXPECT_EQ(ini_.GetInt("Settings", "lcid", 0), 0);
  EXPECT_EQ(ini_.GetInt("Settings", "autoRun", -1), 0);
  EXPECT_EQ(autoRunSaves_, 0);
  EXPECT_EQ(config_.AutoSyncDeviceTime, sync);
  EXPECT_EQ(ini_.GetInt("Setting", "nOptionActivePage", -1), 2);
}

// ---- disk page

// Free and total megabytes of the drives: C 9000 of 10000, D 1000 of 4000,
// E unreadable.
bool DiskSpace(char letter, const std::string&, uint64_t* a, uint64_t* t, uint64_t* f) {
  // Stands in for the system's query of a drive. A shift by 20 turns megabytes into bytes. For C
  // it reports 9000 MB available and 9300 MB free, so a page that used the wrong one of the two
  // would show 9300 and fail the test. For E it returns false and leaves the outputs alone.
  if (letter == 'E') return false;
  const uint64_t total = letter == 'C' ? 10000 : 4000, free = letter == 'C' ? 9000 : 1000;
  *a = free << 20;
  *f = (free + 300) << 20;  // root's reserve: not shown as room
  *t = total << 20;
  return true;
}

// The drive source and the message box hook are set outside the fixture, and the hook holds its
// this pointer, so TearDown removes both before the object goes away.
class DiskPageTest : public SheetTest {
 protected:
  void SetUp() override {
    SheetTest::SetUp();
    platform::SetDriveSpaceSource(DiskSpace);
    // Answers Ok in the user's place, so that no box waits for a click, and keeps the text for the
    // test to compare.
    SetMessageBoxHook([this](const QString& text, QMessageBox::StandardButtons) {
      boxes_.push_back(text.toStdString());
      return QMessageBox::Ok;
    });
    // Each drive is a letter followed by 1 for checked or 0 for unchecked: C is off, D and E are
    // on, and D is the current one.
    config_.diskConfig = "C0D1E1";
    config_.disk = "D";
  }
  void TearDown() override {
    SetMessageBoxHook({});
    platform::SetDriveSpaceSource(nullptr);
    SheetTest::TearDown();
  }
  // Turning to tab 1 shows the disk page, as a user would, before a test edits it. page_ belongs
  // to the returned sheet and must not be used after that sheet is destroyed.
  std::unique_ptr<AppOptionSheet> OpenOnDisks() {
    auto sheet = Open();
    sheet->Tabs()->setCurrentIndex(1);
    page_ = dynamic_cast<DiskOptionPage*>(sheet->Tabs()->widget(1));
    return sheet;
  }
  static void Check(QTreeWidget* list, int row, bool on) {
    list->topLevelItem(row)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
  }
  DiskOptionPage* page_ = nullptr;
  std::vector<std::string> boxes_;
};

// The percentage is the available share of the total: 9000 of 10000 gives 90.0%, 1000 of 4000
// gives 25.0%. The unreadable E keeps its row, with zeros and 0.0%.
TEST_F(DiskPageTest, ListsTheDrivesWithTheirSpaceAndTheCurrentOne) {
  auto sheet = OpenOnDisks();
  QTreeWidget* list = Child<QTreeWidget>(page_, "1004");
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"C", "D", "E"}));
  EXPECT_EQ(Column(list, 2), (std::vector<std::string>{"  9000 MB /  10000 MB (90.0%)", "  1000 MB /   4000 MB (25.0%)",
                                                      "     0 MB /      0 MB (0.0%)"}));
  EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Unchecked);
  EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);
  // The row of the current drive is also the selected one, which is why a click on button 1002
  // right after opening acts on D.
  EXPECT_EQ(list->currentItem(), list->topLevelItem(1));
  EXPECT_EQ(Child<QLabel>(page_, "1137")->text(), "Disk List(Current Disk is D):");
  EXPECT_EQ(list->headerItem()->text(2), "Size");
  EXPECT_EQ(Child<QComboBox>(page_, "1140")->currentText(), "10");
  EXPECT_EQ(Child<QComboBox>(page_, "1138")->currentText(), "Recycle Record");
  EXPECT_EQ(Child<QLineEdit>(page_, "1101")->text(), "200");

  // Reset Disk: the system drive C off, D and E on, D current.
  config_.diskConfig = "E1";
  Click(page_, "1136");
  // The reset changes the page's own mDisks, which OK would later carry over. config_ was cut to a
  // single drive just before, yet all three drives are listed again.
  EXPECT_EQ(page_->mDisks.diskConfig, "C0D1E1");
  EXPECT_EQ(page_->mDisks.disk, "D");
}

// D is current and gets unchecked. C stays off, so the first checked drive is E, which becomes
// current although its space cannot be read. The result goes to config_ and to the ini file alike,
// and the folders for records and snapshots are created on the new drive.
TEST_F(DiskPageTest, UncheckingTheCurrentDriveMakesTheFirstCheckedOneCurrent) {
  auto sheet = OpenOnDisks();
  QTreeWidget* list = Child<QTreeWidget>(page_, "1004");
  Check(list, 1, false);
  Child<QLineEdit>(page_, "1101")->setText("350");
  Click(sheet.get(), "1");
  EXPECT_EQ(sheet->result(), QDialog::Accepted);
  EXPECT_EQ(config_.diskConfig, "C0D0E1");
  EXPECT_EQ(config_.disk, "E");
  EXPECT_EQ(ini_.GetString("Setting", "diskConfig", ""), "C0D0E1");
  EXPECT_EQ(ini_.GetString("Setting", "disk", ""), "E");
  EXPECT_EQ(ini_.GetInt("Setting", "DiskReservedSpace", 0), 350);
  EXPECT_TRUE(fs::is_directory(env_.drive('E') + "/Record"));
  EXPECT_TRUE(fs::is_directory(env_.drive('E') + "/Snap"));
  EXPECT_EQ(stops_, 0);  // nothing recorded differently
}

// Each case makes one edit, presses OK and counts the stop requests. A new current drive, stream
// or record folder changes what is written and asks for one stop; choosing the same drive again or
// renaming the snapshot folder does not.
TEST_F(DiskPageTest, SetAsCurrentAndARecordSettingChangeStopTheRecordings) {
  struct Case {
    const char* name;
    std::function<void(DiskOptionPage*)> edit;
    int stops;
  } cases[] = {
      {"set C current", [](DiskOptionPage* p) {
         // Button 1002 acts on the selected row, so row 0, drive C, is selected first. C is
         // unchecked at this point.
         Child<QTreeWidget>(p, "1004")->setCurrentItem(Child<QTreeWidget>(p, "1004")->topLevelItem(0));
         Click(p, "1002");
       }, 1},
      {"set D again", [](DiskOptionPage* p) { Click(p, "1002"); }, 0},
      {"sub stream", [](DiskOptionPage* p) { Child<QComboBox>(p, "1139")->setCurrentIndex(1); }, 1},
      {"record folder", [](DiskOptionPage* p) { Child<QLineEdit>(p, "1103")->setText("Rec2"); }, 1},
      {"snap folder only", [](DiskOptionPage* p) { Child<QLineEdit>(p, "1102")->setText("Pics"); }, 0},
  };
  for (const Case& c : cases) {
    // The OK of the previous case wrote its edit into config_. Assigning a new value resets that
    // and keeps the object's address, which the pages are given.
    config_ = AppConfig();
    config_.diskConfig = "C0D1E1";
    config_.disk = "D";
    stops_ = 0;
    auto sheet = OpenOnDisks();
    c.edit(page_);
    Click(sheet.get(), "1");
    EXPECT_EQ(sheet->result(), QDialog::Accepted) << c.name;
    EXPECT_EQ(stops_, c.stops) << c.name;
  }
  // Left by the last case: the snapshot folder was saved even though no stop was asked for.
  EXPECT_EQ(config_.SnapFolderName, "Pics");
}

// Each case names the id of the message expected and the edit control that should get the focus. C
// is off from the start, so unchecking rows 1 and 2 leaves no drive; that case names no control to
// check.
TEST_F(DiskPageTest, RefusesNoCheckedDriveAndBadFolderNamesKeepingTheSheetOpen) {
  struct Case {
    const char* name;
    std::function<void(DiskOptionPage*)> edit;
    int text;
    const char* focused;
  } cases[] = {
      {"no drive",
       [](DiskOptionPage* p) {
         Check(Child<QTreeWidget>(p, "1004"), 1, false);
         Check(Child<QTreeWidget>(p, "1004"), 2, false);
       },
       4034, nullptr},
      {"snap climbs out", [](DiskOptionPage* p) { Child<QLineEdit>(p, "1102")->setText(".."); }, 4033, "1102"},
      {"record with a slash", [](DiskOptionPage* p) { Child<QLineEdit>(p, "1103")->setText("a/b"); }, 4033, "1103"},
      {"empty record", [](DiskOptionPage* p) { Child<QLineEdit>(p, "1103")->setText(""); }, 4033, "1103"},
  };
  for (const Case& c : cases) {
    fs::remove(env_.ini());
    boxes_.clear();
    auto sheet = OpenOnDisks();
    c.edit(page_);
    Click(sheet.get(), "1");
    EXPECT_TRUE(sheet->isVisible()) << c.name;
    // Comparing the whole list also proves that exactly one box came up.
    EXPECT_EQ(boxes_, std::vector<std::string>{lang_.GetString(c.text)}) << c.name;
    // The ini file was removed before the sheet opened, so the default "none" shows that a refused
    // OK stored no disk settings.
    EXPECT_EQ(ini_.GetString("Setting", "diskConfig", "none"), "none") << c.name;
    if (c.focused) {
      // The sheet's own focusWidget is asked because it remembers the child that was given the
      // focus even when the window is not active, which a test run cannot rely on.
      EXPECT_EQ(sheet->focusWidget(), Child<QWidget>(page_, c.focused)) << c.name;
    }
    EXPECT_EQ(stops_, 0) << c.name;
  }
}

// ---- log dialog

class LogTest : public DialogTest {
 protected:
  // Adds n rows one second apart, numbered from 1, so the order by time is also the order by
  // number. Being void, the helper can use ASSERT_EQ, which ends just the helper.
  void AddLogs(const char* type, int64_t start, int n, const char* prefix) {
    for (int i = 0; i < n; ++i) {
      LogRow row;
      row.user = "admin";
      row.type = type;
      row.log = prefix + std::to_string(i + 1);
      row.time = start + i;
      ASSERT_EQ(db_.AddLog(row), 0);
    }
  }
  // The texts AddLogs produces for the numbers from to to, both included: 25 to 30 gives six
  // entries.
  static std::vector<std::string> Entries(const char* prefix, int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back(prefix + std::to_string(i));
    return out;
  }
  QTreeWidget* List(QWidget* dlg) { return Child<QTreeWidget>(dlg, "1004"); }
};

// No date is chosen here, so the two rows, stamped one second ago and now, must be found through
// the day the dialog starts on.
TEST_F(LogTest, OpensOnTodaysSystemLogWithItsColumns) {
  const std::time_t first = std::time(nullptr) - 1;  // read once: the second may turn
  AddLogs("SYSTEM", static_cast<int64_t>(first), 2, "today ");
  CMiniLogMgnDlg dlg(nullptr, lang_, db_);
  dlg.show();
  // Keeps the event loop running until both rows are listed, for at most 5000 ms, so the test does
  // not assume that the list is full when show() returns.
  ASSERT_TRUE(QTest::qWaitFor([&] { return List(&dlg)->topLevelItemCount() == 2; }, 5000));
  EXPECT_EQ(dlg.windowTitle(), "Log Management");
  EXPECT_EQ(Child<QPushButton>(&dlg, "1002")->text(), "Page Up");
  EXPECT_EQ(Child<QPushButton>(&dlg, "3035")->text(), "Page Down");
  auto* types = Child<CCheckComboBox>(&dlg, "1145");
  ASSERT_EQ(types->count(), 2);
  EXPECT_EQ(types->itemText(0), "System Log");
  EXPECT_EQ(types->itemText(1), "Alarm Log");
  auto* list = List(&dlg);
  EXPECT_EQ(list->headerItem()->text(0), "Time");
  EXPECT_EQ(list->headerItem()->text(1), "Log");
  // The time shows whole.
  EXPECT_GE(list->columnWidth(0), 120);
  // The column has to hold the text as measured in the list's own font, plus 8 pixels, so a larger
  // font cannot cut the time off.
  EXPECT_GE(list->columnWidth(0), list->fontMetrics().horizontalAdvance(list->topLevelItem(0)->text(0)) + 8);
  EXPECT_EQ(list->columnWidth(1), 320);
  EXPECT_EQ(list->columnCount(), 2);  // user and type not shown
  EXPECT_EQ(Column(list, 1), Entries("today ", 1, 2));
  EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), vyrdlg::LocalTimeText(first));
  EXPECT_FALSE(dlg.grab().toImage().isNull());
}

// A page holds 25 entries and paging moves by 24, so the last entry of one page opens the next. Of
// 30 entries the first page shows 1 to 25 and the second 25 to 30; a further step would start past
// the end and is not taken, just as Page Up stops at the first page.
TEST_F(LogTest, PagesOverlapByOneEntry) {
  const int64_t day = Noon(2026, 3, 10);
  AddLogs("SYSTEM", day, 30, "thirty ");
  AddLogs("SYSTEM", Noon(2026, 3, 11), 25, "quarter ");
  CMiniLogMgnDlg dlg(nullptr, lang_, db_);
  auto* date = Child<QDateEdit>(&dlg, "1142");
  // Setting the date runs the query directly: the dialog is not even shown, and the rows are there
  // on the next line.
  date->setDate(QDate(2026, 3, 10));
  EXPECT_EQ(Column(List(&dlg), 1), Entries("thirty ", 1, 25));
  EXPECT_EQ(List(&dlg)->topLevelItem(0)->text(0).toStdString(), vyrdlg::LocalTimeText(day));
  Click(&dlg, "3035");
  EXPECT_EQ(Column(List(&dlg), 1), Entries("thirty ", 25, 30));
  Click(&dlg, "3035");
  EXPECT_EQ(Column(List(&dlg), 1), Entries("thirty ", 25, 30));
  Click(&dlg, "1002");
  EXPECT_EQ(Column(List(&dlg), 1), Entries("thirty ", 1, 25));
  Click(&dlg, "1002");
  EXPECT_EQ(Column(List(&dlg), 1), Entries("thirty ", 1, 25));

  date->setDate(QDate(2026, 3, 11));
  Click(&dlg, "3035");
  // With exactly 25 entries there is still a second page, because its first entry, the 25th,
  // exists. It shows that one entry alone.
  EXPECT_EQ(Column(List(&dlg), 1), Entries("quarter ", 25, 25));

  date->setDate(QDate(2026, 3, 12));  // no entries
  EXPECT_EQ(List(&dlg)->topLevelItemCount(), 0);
  // Paging in an empty list must leave it empty and not move to a start outside it.
  Click(&dlg, "3035");
  Click(&dlg, "1002");
  EXPECT_EQ(List(&dlg)->topLevelItemCount(), 0);
}

// The alarm stamped today is the trap: it would be listed if switching the type went back to the
// current day and not the one in the date picker.
TEST_F(LogTest, TypeSwitchQueriesThePickersDay) {
  AddLogs("ALARM", Noon(2026, 2, 1), 3, "past alarm ");
  AddLogs("ALARM", static_cast<int64_t>(std::time(nullptr)) - 1, 1, "today alarm ");
  AddLogs("SYSTEM", Noon(2026, 2, 1), 1, "past system ");
  CMiniLogMgnDlg dlg(nullptr, lang_, db_);
  Child<QDateEdit>(&dlg, "1142")->setDate(QDate(2026, 2, 1));
  EXPECT_EQ(Column(List(&dlg), 1), Entries("past system ", 1, 1));
  Child<CCheckComboBox>(&dlg, "1145")->setCurrentIndex(1);
  EXPECT_EQ(Column(List(&dlg), 1), Entries("past alarm ", 1, 3));
}

TEST_F(LogTest, TenThousandEntriesInOneDay) {
  // The rows go in with one SQL statement and not with 10000 AddLog calls. i runs from 0 to 9999,
  // and the time is written as decimal hours, minutes and seconds from 8:00:00 on: i = 9999 gives
  // 10 * 10000 + 46 * 100 + 39 = 104639, which is 10:46:39. Exec gives back an empty string on
  // success.
  ASSERT_EQ(DbFiles::Exec(files_.path(),
                          "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 9999) "
                          "INSERT INTO LogTable (user, type, log, logDate, logTime) SELECT 'admin', 'SYSTEM', "
                          "'bulk ' || (i + 1), 20260405, (8 + i / 3600) * 10000 + ((i / 60) % 60) * 100 + i % 60 "
                          "FROM c"),
            "");
  CMiniLogMgnDlg dlg(nullptr, lang_, db_);
  const auto start = std::chrono::steady_clock::now();
  dlg.Query(Noon(2026, 4, 5));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The time is printed for information; no limit is checked, so a slow machine does not fail the
  // test.
  std::printf("query of 10000 entries: %lld ms\n", static_cast<long long>(ms.count()));
  ASSERT_EQ(dlg.Entries().size(), 10000u);
  EXPECT_EQ(Column(List(&dlg), 1), Entries("bulk ", 1, 25));
  // Each step moves by 24 until the next start would lie past the last index, 9999. That is after
  // 416 steps, at 416 * 24 = 9984, as 417 * 24 is 10008. The remaining calls change nothing, and
  // the last page holds the 16 entries 9985 to 10000.
  for (int i = 0; i < 500; ++i) dlg.PageDown();
  EXPECT_EQ(dlg.PageStart(), 9984);
  EXPECT_EQ(Column(List(&dlg), 1), Entries("bulk ", 9985, 10000));
}

// ---- snapshot dialog

class SnapTest : public DialogTest {
 protected:
  // Writes a small one-coloured JPG in the test folder and a matching row, and returns the path so
  // a test can compare or delete the file. A sub of -1 marks a snapshot of the channel itself; 1
  // on channel 3 is what the dialog treats as "3.1".
  std::string Snap(int channel, int sub, const char* name, QColor colour, int64_t t) {
    const std::string path = env_.root() + "/" + name;
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(colour);
    EXPECT_TRUE(img.save(QString::fromStdString(path), "JPG"));
    SnapRow row;
    row.channel = channel;
    row.subChannel = sub;
    row.filePath = path;
    row.time = t;
    EXPECT_EQ(db_.AddSnap(row), 0);
    return path;
  }
  // Reads the pixel drawn in the middle of the picture window, without its alpha. Tests compare
  // its brightness with a limit and not with an exact colour, since JPG compression may shift the
  // values slightly.
  static QRgb Centre(CPictureWnd* w) {
    const QImage img = w->grab().toImage();
    return img.pixel(img.width() / 2, img.height() / 2) & 0xFFFFFF;
  }
};

// Three of the four rows lie on the chosen day, so the search over all channels finds three. White
// and black pictures let the test tell from one pixel which file is drawn.
TEST_F(SnapTest, SearchesByChannelAndShowsTheSelection) {
  const int64_t day = Noon(2026, 5, 6);
  const std::string three = Snap(3, -1, "three.jpg", Qt::white, day);
  Snap(3, 1, "three-one.jpg", Qt::white, day + 1);
  const std::string five = Snap(5, -1, "five.jpg", Qt::black, day + 2);
  Snap(3, -1, "other-day.jpg", Qt::white, Noon(2026, 5, 7));

  CMiniSnapMgnDlg dlg(nullptr, lang_, db_);
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Snapshot Management");
  auto* list = Child<QTreeWidget>(&dlg, "1004");
  EXPECT_EQ(list->topLevelItemCount(), 0);  // no search at open
  EXPECT_EQ(list->columnWidth(0), 320);
  EXPECT_EQ(list->headerItem()->text(0), "Filename");
  auto* channels = Child<CCheckComboBox>(&dlg, "1145");
  // Entry 0 stands for all channels, so the entry at index n is channel n: 1 + 64 gives 65.
  ASSERT_EQ(channels->count(), 65);
  EXPECT_EQ(channels->itemText(0), "All Channels");
  EXPECT_EQ(channels->itemText(3), "Channel3");
  EXPECT_EQ(channels->itemText(64), "Channel64");

  Child<QDateEdit>(&dlg, "1142")->setDate(QDate(2026, 5, 6));
  Click(&dlg, "1148");
  EXPECT_EQ(Column(list, 0).size(), 3u);
  channels->setCurrentIndex(3);
  Click(&dlg, "1148");
  EXPECT_EQ(Column(list, 0), std::vector<std::string>{three});  // "3.1" is not channel 3

  list->setCurrentItem(list->topLevelItem(0));
  EXPECT_EQ(dlg.CurrentPicture(), three);
  auto* picture = Child<CPictureWnd>(&dlg, "1149");
  EXPECT_EQ(picture->FilePath(), three);
  EXPECT_GT(qGray(Centre(picture)), 200);

  // A new search keeps the picture; a repaint shows it again.
  channels->setCurrentIndex(5);
  Click(&dlg, "1148");
  EXPECT_EQ(Column(list, 0), std::vector<std::string>{five});
  dlg.repaint();
  EXPECT_EQ(picture->FilePath(), three);
  EXPECT_GT(qGray(Centre(picture)), 200);

  // A listed file deleted after the search leaves the previous picture.
  fs::remove(five);
  // The row for the deleted file is still listed, since the search ran before the deletion.
  // Selecting it fails to load; a centre that is still bright is the white picture, as the deleted
  // one was black.
  list->setCurrentItem(list->topLevelItem(0));
  EXPECT_EQ(picture->FilePath(), three);
  EXPECT_GT(qGray(Centre(picture)), 200);
}

// In each pack: a path longer than the list's column is cut in its folder,
// never in the file name, and the whole path is the row's tip; a 16:9
// snapshot larger than the picture window keeps its shape, centred.
TEST_F(SnapTest, RowsShowTheFileNameAndPreviewsKeepTheirShape) {
  // The folder name with 80 letters makes the path too long for the column in either language, and
  // a picture of 1920 by 1080 is too large for the window, so both the cutting and the scaling
  // have to happen.
  const int64_t day = Noon(2026, 6, 2);
  const std::string folder = env_.root() + "/snapshots/" + std::string(80, 'f') + "/2026-06-02/channel-3";
  fs::create_directories(folder);
  const std::string name = "cam3_20260602_120000.jpg";
  const std::string path = folder + "/" + name;
  QImage wide(1920, 1080, QImage::Format_RGB32);
  wide.fill(Qt::red);
  ASSERT_TRUE(wide.save(QString::fromStdString(path), "JPG"));
  SnapRow row;
  row.channel = 3;
  row.subChannel = -1;
  row.filePath = path;
  row.time = day;
  ASSERT_EQ(db_.AddSnap(row), 0);

  for (int lcid : {1033, 2052}) {
    SCOPED_TRACE(lcid);
    // The language is chosen before the dialog is built, so that the dialog takes its texts from
    // that pack.
    ASSERT_EQ(lang_.SelectLanguage(lcid), 1);
    CMiniSnapMgnDlg dlg(nullptr, lang_, db_);
    dlg.show();
    Child<QDateEdit>(&dlg, "1142")->setDate(QDate(2026, 6, 2));
    Click(&dlg, "1148");
    auto* list = Child<QTreeWidget>(&dlg, "1004");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    QTreeWidgetItem* item = list->topLevelItem(0);
    EXPECT_EQ(item->text(0).toStdString(), path);
    EXPECT_EQ(item->toolTip(0).toStdString(), path);
    // The row's column is wholly in view, its text cut within it.
    const QRect shownRow = list->visualItemRect(item);
    EXPECT_GE(shownRow.left(), 0);
    // QRect::right() is the last pixel inside the rectangle, hence the - 1.
    EXPECT_LE(shownRow.right(), list->viewport()->width() - 1);
    const int room = shownRow.width();
    ASSERT_LT(room, QFontMetrics(list->font()).horizontalAdvance(item->text(0)));  // the path does not fit
    // text() returns the whole path however little is drawn, so the cut is repeated here with the
    // list's own font and elide mode. Requiring the slash as well proves that the file name is
    // complete from its first letter.
    const QString shown = QFontMetrics(list->font()).elidedText(item->text(0), list->textElideMode(), room);
    EXPECT_TRUE(shown.endsWith(QString::fromStdString("/" + name))) << shown.toStdString();

    list->setCurrentItem(item);
    auto* picture = Child<CPictureWnd>(&dlg, "1149");
    ASSERT_EQ(picture->FilePath(), path);
    const QImage shot = picture->grab().toImage();
    ASSERT_LT(shot.width(), 1920);
    QRect red;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        // Joins the red pixels into the smallest rectangle around them, which is the area the
        // picture covers. The limits are loose because compression and scaling alter the colour,
        // above all at the edges.
        if (c.red() > 200 && c.green() < 80 && c.blue() < 80) red |= QRect(x, y, 1, 1);
      }
    ASSERT_FALSE(red.isEmpty());
    // Leaves a border of one pixel on each side out of the measurement.
    const QRect inside = picture->rect().adjusted(1, 1, -1, -1);
    // 16 / 9 is about 1.778. Rounding to whole pixels is allowed for: 320 x 183 gives 1.749 and
    // passes, 320 x 184 gives 1.739 and fails.
    EXPECT_NEAR(static_cast<double>(red.width()) / red.height(), 16.0 / 9.0, 0.03)
        << red.width() << "x" << red.height() << " in " << inside.width() << "x" << inside.height();
    // As large as the window allows: it meets two opposite sides, centred.
    const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
    const bool meetsSides = near(red.left(), inside.left()) && near(red.right(), inside.right());
    const bool meetsEnds = near(red.top(), inside.top()) && near(red.bottom(), inside.bottom());
    EXPECT_TRUE(meetsSides || meetsEnds);
    // Equal gaps on opposite sides, to within 2 pixels, mean the picture is centred, including in
    // the direction it does not fill.
    EXPECT_TRUE(near(red.left() - inside.left(), inside.right() - red.right()));
    EXPECT_TRUE(near(red.top() - inside.top(), inside.bottom() - red.bottom()));
  }
  lang_.SelectLanguage(1033);
}

// The rows stay in the table, as the count of 2 confirms, so the empty list comes from the search
// leaving out snapshots whose file is gone.
TEST_F(SnapTest, DayWhoseFilesWereDeletedListsNothing) {
  const int64_t day = Noon(2026, 6, 1);
  fs::remove(Snap(1, -1, "a.jpg", Qt::white, day));
  fs::remove(Snap(2, -1, "b.jpg", Qt::white, day));
  ASSERT_EQ(DbFiles::Scalar(files_.path(), "SELECT COUNT(*) FROM SnapTable WHERE snapDate = 20260601"), "2");
  CMiniSnapMgnDlg dlg(nullptr, lang_, db_);
  Child<QDateEdit>(&dlg, "1142")->setDate(QDate(2026, 6, 1));
  Click(&dlg, "1148");
  EXPECT_EQ(Child<QTreeWidget>(&dlg, "1004")->topLevelItemCount(), 0);
}

// mChooseFile takes the place of the file dialog: it returns the chosen path, or an empty string
// when the user cancels. The chosen picture is shown without a row in the list or in SnapTable.
TEST_F(SnapTest, OpenShowsTheChosenFileAndAddsItNowhere) {
  const std::string chosen = env_.root() + "/chosen.jpg";
  QImage img(16, 16, QImage::Format_RGB32);
  img.fill(Qt::white);
  ASSERT_TRUE(img.save(QString::fromStdString(chosen), "JPG"));
  CMiniSnapMgnDlg dlg(nullptr, lang_, db_);
  dlg.show();
  dlg.mChooseFile = [](QWidget*) { return std::string(); };  // cancelled
  Click(&dlg, "1002");
  EXPECT_EQ(dlg.CurrentPicture(), "");
  dlg.mChooseFile = [&](QWidget*) { return chosen; };
  Click(&dlg, "1002");
  EXPECT_EQ(dlg.CurrentPicture(), chosen);
  EXPECT_EQ(dlg.PictureWnd()->FilePath(), chosen);
  EXPECT_GT(qGray(Centre(dlg.PictureWnd())), 200);
  EXPECT_EQ(Child<QTreeWidget>(&dlg, "1004")->topLevelItemCount(), 0);
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT COUNT(*) FROM SnapTable"), "0");
  // A folder or a non-picture chosen leaves the picture shown.
  dlg.mChooseFile = [&](QWidget*) { return env_.root(); };
  Click(&dlg, "1002");
  EXPECT_EQ(dlg.PictureWnd()->FilePath(), chosen);
}

// The open dialog starts where the snapshots are.
TEST_F(SnapTest, OpenStartsInTheSnapshotFolder) {
  const std::string snaps = env_.root() + "/Snap";
  ASSERT_TRUE(fs::create_directories(snaps));
  CMiniSnapMgnDlg dlg(nullptr, lang_, db_);
  dlg.mFolder = snaps;
  dlg.show();
  // mChooseFile is left as the dialog has it, so the click takes the normal way to a file dialog,
  // and the probe notes the folder that one starts in. No file is chosen, so no picture is current
  // afterwards.
  FileDialogProbe probe;
  Click(&dlg, "1002");
  EXPECT_EQ(probe.folder, snaps);
  EXPECT_EQ(dlg.CurrentPicture(), "");
}

// ---- e-mail dialog

TEST_F(DialogTest, EmailDialogCopiesOnOkOnly) {
  // The third case confirms with both fields empty: blanks must replace the old values and not be
  // taken as "unchanged".
  struct Case {
    bool ok;
    const char* user;
    const char* password;
    const char* wantUser;
    const char* wantPassword;
  } cases[] = {{false, "new", "secret", "old", "pw"}, {true, "new", "secret", "new", "secret"}, {true, "", "", "", ""}};
  for (const Case& c : cases) {
    CMiniEmailDlg dlg(nullptr, lang_, "old", "pw");
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Email Setting");
    auto* user = Child<QLineEdit>(&dlg, "1051");
    auto* password = Child<QLineEdit>(&dlg, "1057");
    EXPECT_EQ(user->text(), "old");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    user->clear();
    password->clear();
    // keyClicks adds to what a field holds, so both fields are cleared first; for an empty text it
    // types nothing and the field stays blank.
    QTest::keyClicks(user, c.user);
    QTest::keyClicks(password, c.password);
    Click(&dlg, c.ok ? "1" : "2");
    EXPECT_EQ(dlg.result(), c.ok ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(dlg.mMailUser, c.wantUser);
    EXPECT_EQ(dlg.mMailPassword, c.wantPassword);
  }
}

// The options sheet's pages and the tool dialogs in each pack: every label,
// button and box has its text in the pack's language, and the text fits.
TEST_F(SheetTest, EveryTextIsThereAndFitsInBothLanguages) {
  // Sheet and dialogs are built anew in each pass, after the language was selected, so their texts
  // come from that pack.
  for (int lcid : {1033, 2052}) {
    SCOPED_TRACE(lcid);
    ASSERT_EQ(lang_.SelectLanguage(lcid), 1);
    auto sheet = Open();
    for (int i = 0; i < sheet->Tabs()->count(); ++i) {
      sheet->Tabs()->setCurrentIndex(i);
      // Lets the page just shown finish its layout, because the check of whether texts fit depends
      // on the final sizes.
      QApplication::processEvents();
      // The fault lists are compared with an empty list, not just counted, so a failure prints the
      // texts at fault.
      EXPECT_EQ(clienttest::TextFaults(sheet->Tabs()->currentWidget()), std::vector<std::string>{}) << "page " << i;
      // The tabs' names (the user page's among them), the rights' names.
      EXPECT_EQ(clienttest::LanguageFaults(sheet.get(), lcid), std::vector<std::string>{}) << "page " << i;
    }
    CMiniLogMgnDlg log(nullptr, lang_, db_);
    CMiniSnapMgnDlg snap(nullptr, lang_, db_);
    CMiniEmailDlg email(nullptr, lang_, "", "");
    for (QWidget* dlg : {static_cast<QWidget*>(&log), static_cast<QWidget*>(&snap), static_cast<QWidget*>(&email)}) {
      dlg->show();
      QApplication::processEvents();
      EXPECT_EQ(clienttest::TextFaults(dlg), std::vector<std::string>{}) << dlg->windowTitle().toStdString();
      EXPECT_EQ(clienttest::LanguageFaults(dlg, lcid), std::vector<std::string>{}) << dlg->windowTitle().toStdString();
      // Column titles belong to the tree's header item and not to a label or button, so they are
      // checked separately.
      for (auto* list : dlg->findChildren<QTreeWidget*>())
        for (int c = 0; c < list->columnCount(); ++c) EXPECT_FALSE(list->headerItem()->text(c).isEmpty()) << c;
    }
  }
}

}  // namespace
