/*
 * Drives CLangMan, the reader of .lng language packs, through loading, choosing a language,
 * looking up strings and translating Qt dialogs and menus. A test puts packs into the fixture's
 * resource folder, written inline or copied from the source tree, calls LoadLanguages and then
 * compares lookups and widget texts with what the packs hold. Looked-up values live in a cache
 * that is static in CLangMan and so outlives a single object, which is why the fixture empties it
 * before each test. Failed reads are observed through the trace lines that a fake viewer receives.
 */
#include "LangMan.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>
#include <string>

#include "CmdUI.h"
#include "MsgBox.h"
#include "client/support/text_lang.h"
#include "client/support/client_env.h"
#include "qt_test_app.h"
#include "platform/gbk.h"
#include "strivo/support/fake_trace_viewer.h"

namespace {

namespace fs = std::filesystem;

class LangManTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    // Values cached by an earlier test would otherwise still be there and shift the CacheSize
    // counts or answer a lookup.
    CLangMan::ClearCache();
  }
  // LoadLanguages reads this folder when it is given an lcid alone, which the first test relies
  // on.
  std::string Packs() const { return env_.res() + "/lang"; }
  // The program's own packs, as the build installs them.
  void CopyRealPacks() {
    fs::create_directories(Packs());
    const char* src = std::getenv("VYR_SOURCE_DIR");
    // A fatal assertion in a helper ends just the helper; the calling test runs on, without packs.
    ASSERT_NE(src, nullptr);
    for (const char* name : {"1033.lng", "2052.lng"}) {
      // copy_file without options throws if the target exists, so this can run once per test.
      fs::copy_file(std::string(src) + "/client/res/lang/" + name, Packs() + "/" + name);
    }
  }
  void Pack(const std::string& name, const std::string& text) { ClientEnv::WriteFile(Packs() + "/" + name, text); }

  // Members are built in this order and destroyed in reverse, so runtime_ is there before the
  // viewer and outlives it.
  ScopedRuntimeDir runtime_;
  FakeTraceViewer viewer_;
  ClientEnv env_;
};

// A dialog shaped like the disk options page: ids as object names.
std::unique_ptr<QDialog> DiskDialog() {
  auto dlg = std::make_unique<QDialog>();
  dlg->setWindowTitle("placeholder");
  // The widgets belong to the dialog through their parents and go with it; these raw pointers own
  // nothing.
  auto* group = new QGroupBox("g", dlg.get());
  auto* label = new QLabel("l", group);  // found below a group box too
  label->setObjectName("1160");
  auto* button = new QPushButton("b", dlg.get());
  button->setObjectName("1136");
  auto* edit = new QLineEdit("keep", dlg.get());
  edit->setObjectName("1164");  // an edit's content is never replaced
  auto* named = new QLabel("named", dlg.get());
  // Not a number, so it can match no control id in a pack.
  named->setObjectName("title");
  auto* missing = new QLabel("untouched", dlg.get());
  // A numeric id the dialog's section has no text for; the label must keep its own.
  missing->setObjectName("4242");
  return dlg;
}

// One CLangMan is switched from 2052 to 1033, so the second round also shows that strings cached
// for the first pack do not leak into the other.
TEST_F(LangManTest, BothPacksTranslateADialogAndAMenu) {
  CopyRealPacks();
  CLangMan lang;
  ASSERT_EQ(lang.LoadLanguages(2052), 1);
  ASSERT_EQ(lang.GetLanguageCount(), 2);
  EXPECT_EQ(lang.GetLanguageDesc(0), "English");
  EXPECT_EQ(lang.GetLanguageLcid(0), 1033);
  EXPECT_EQ(lang.GetLanguageDesc(1), "简体中文");
  EXPECT_EQ(lang.GetLanguageLcid(1), 2052);
  // Two packs give the valid indexes 0 and 1. Outside them, on either side, the getters answer
  // with an empty string and 0 instead of failing.
  EXPECT_EQ(lang.GetLanguageDesc(2), "");
  EXPECT_EQ(lang.GetLanguageLcid(-1), 0);
  EXPECT_EQ(lang.CurrentLcid(), 2052);

  const struct {
    int lcid;
    const char* label;
    const char* button;
    const char* text4029;
    const char* about;
    const char* devices;
  } cases[] = {{2052, "录像码流:", "重置所有磁盘", "循环录像", "关于", "设备管理"},
               {1033, "Record Stream:", "Reset Disk", "Recycle Record", "About", "Device Management"}};
  for (const auto& c : cases) {
    ASSERT_EQ(lang.SelectLanguage(c.lcid), 1);
    // A fresh dialog for each language, so a text left from the other one cannot pass for a
    // translation.
    auto dlg = DiskDialog();
    lang.TranslateWindow(dlg.get(), 367u);
    EXPECT_EQ(dlg->findChild<QLabel*>("1160")->text().toStdString(), c.label);
    EXPECT_EQ(dlg->findChild<QPushButton*>("1136")->text().toStdString(), c.button);
    EXPECT_EQ(dlg->findChild<QLineEdit*>("1164")->text(), "keep");
    EXPECT_EQ(dlg->findChild<QLabel*>("title")->text(), "named");
    EXPECT_EQ(dlg->findChild<QLabel*>("4242")->text(), "untouched");
    EXPECT_EQ(dlg->windowTitle(), "placeholder");  // the pack has no caption for it
    EXPECT_EQ(lang.GetString(4029), c.text4029);

    QMenu menu;
    // Menu entries are matched by the command id set here, not by their text or position.
    SetCommandId(menu.addAction("x"), 33800);
    SetCommandId(menu.addAction("y"), 33797);
    lang.TranslateMenu(&menu, "1008");
    EXPECT_EQ(menu.actions()[0]->text().toStdString(), c.about);
    EXPECT_EQ(menu.actions()[1]->text().toStdString(), c.devices);
  }
  EXPECT_EQ(lang.SelectLanguage(9999), 1);  // unknown: English
  EXPECT_EQ(lang.CurrentLcid(), 1033);
  // The pattern comes back as stored in the pack; filling in the %s is left to the caller.
  EXPECT_EQ(lang.GetString(4035), "Disk List(Current Disk is %s):");
  // A pack line cannot contain a line break, so it is written as a backslash and an n. The lookup
  // turns the pair into a real newline: the newline must be found and the two characters must not.
  std::string two = lang.GetString(122);
  EXPECT_NE(two.find(",\nsome channels"), std::string::npos);
  EXPECT_EQ(two.find("\\n"), std::string::npos);
}

// Covers which files count as packs, how they are ordered and which one is chosen. The 1033 pack
// comes first although 0.lng sorts before a.lng; the others follow by file name. Of the five names
// ending in .lng four are listed: the folder b.lng is left out, while z.lng stays with an empty
// name and lcid 0.
TEST_F(LangManTest, PackOrderAndSelection) {
  Pack("0.lng", "[settings]\nlcid=1031\ndesc=Deutsch\n[String]\n1=eins\n");
  // Section and key are spelled in other cases than in 0.lng, and both spellings must be
  // understood.
  Pack("a.lng", "[Settings]\nLCID=1033\ndesc=ENGLISH\n[String]\n1=one\n");
  Pack("z.lng", "[String]\n1=no settings\n");
  std::string gbk;
  // Nothing in the file names its encoding, so the reader has to tell GBK bytes from UTF-8 by
  // itself.
  ASSERT_TRUE(platform::Utf8ToGbk("[settings]\nlcid=2052\ndesc=简体中文\n[String]\n1=一\n", &gbk));
  Pack("c.lng", gbk);
  fs::create_directories(Packs() + "/b.lng");  // cannot be read as a file
  Pack("readme.txt", "[settings]\nlcid=1033\n");  // not a pack

  CLangMan lang;
  lang.LoadLanguages(2052, Packs());
  ASSERT_EQ(lang.GetLanguageCount(), 4);
  EXPECT_EQ(lang.GetLanguageDesc(0), "ENGLISH");
  EXPECT_EQ(lang.GetLanguageDesc(1), "Deutsch");
  EXPECT_EQ(lang.GetLanguageDesc(2), "简体中文");  // read as GBK
  EXPECT_EQ(lang.GetLanguageDesc(3), "");
  EXPECT_EQ(lang.GetLanguageLcid(3), 0);
  FakeTraceViewer::Line line;
  ASSERT_TRUE(FakeTraceViewer::Parse(viewer_.WaitForLine("fail to CreateFile", 5000), &line));
  EXPECT_EQ(line.message, "fail to CreateFile(" + Packs() + "/b.lng)");
  EXPECT_EQ(line.level, 3);

  EXPECT_EQ(lang.GetString(1), "一");
  EXPECT_EQ(lang.SelectLanguage(1031), 1);
  EXPECT_EQ(lang.GetString(1), "eins");  // the cache was emptied
  // No pack has this lcid, so the choice falls on English, which is a.lng here.
  EXPECT_EQ(lang.SelectLanguage(4242), 1);
  EXPECT_EQ(lang.CurrentPath(), Packs() + "/a.lng");

  CLangMan noEnglish;
  fs::remove(Packs() + "/a.lng");
  noEnglish.LoadLanguages(4242, Packs());
  EXPECT_EQ(noEnglish.CurrentPath(), Packs() + "/0.lng");  // the first pack stays
  // With a.lng gone there is no English pack to fall back on, so the call returns 0. CurrentLcid
  // then reports 1033, although 0.lng is a pack of 1031.
  EXPECT_EQ(noEnglish.SelectLanguage(4242), 0);
  EXPECT_EQ(noEnglish.CurrentLcid(), 1033);

  CLangMan none;
  // A folder that does not exist is no failure for the caller: the result is 1, the list is empty
  // and strings come from the built-in table.
  EXPECT_EQ(none.LoadLanguages(2052, env_.root() + "/nothing"), 1);
  EXPECT_EQ(none.GetLanguageCount(), 0);
  EXPECT_EQ(none.GetString(4029), "循环录像");  // built-in table
  EXPECT_EQ(none.GetString(987654), "");
}

TEST_F(LangManTest, CacheAndCuts) {
  std::string longText(5000, 'w');
  // Key 1 occurs twice and the section occurs twice, the second time as [string]. The first
  // occurrence wins in both cases, so 1 gives "first" with its second line and 4 is not found.
  Pack("1033.lng", "[settings]\nlcid=1033\ndesc=English\n[String]\n1=first\\nsecond\n2=" + longText +
                       "\n3=中文\n1=duplicate\n[Num]\nn=12abc\n[string]\n4=hidden by the first section\n");
  CLangMan lang;
  lang.LoadLanguages(1033, Packs());
  EXPECT_EQ(lang.GetString(1), "first\nsecond");
  // 5000 characters are cut to 4095, which fits a buffer of 4096 with one byte kept for the
  // terminator.
  EXPECT_EQ(lang.GetString(2).size(), 4095u);
  EXPECT_EQ(lang.GetString(4), "");
  // Digits are read up to the first other character, so "12abc" gives 12; an absent key gives 0.
  EXPECT_EQ(lang.GetPackInt("Num", "n", lang.CurrentPath()), 12);
  EXPECT_EQ(lang.GetPackInt("Num", "missing", lang.CurrentPath()), 0);

  // The lookups above have already filled the cache, so the difference is what counts.
  size_t before = CLangMan::CacheSize();
  EXPECT_EQ(lang.GetSectionString("String", "404"), "");
  EXPECT_EQ(CLangMan::CacheSize(), before + 1);  // a missing key is cached empty
  FakeTraceViewer::Line line;
  ASSERT_TRUE(FakeTraceViewer::Parse(viewer_.WaitForLine("szName=[404]", 5000), &line));
  EXPECT_EQ(line.message, "Fail to GetStringEx,szSection=[String],szName=[404]");
  EXPECT_EQ(line.level, 6);

  lang.GetLanguageDesc(0);
  EXPECT_EQ(CLangMan::CacheSize(), before + 1);  // [settings] is never cached

  std::string out;
  // Sizes are in bytes: the two characters take 3 bytes each in UTF-8, 6 in all.
  EXPECT_EQ(lang.ReadCachedValue("String", "3", "", &out, 100, lang.CurrentPath()), 6u);
  // Of 6 bytes one is for the terminator. The remaining 5 hold the first character and two bytes
  // of the second, and that partial character is dropped, leaving 3.
  EXPECT_EQ(lang.ReadCachedValue("String", "3", "", &out, 6, lang.CurrentPath()), 3u);  // a shorter buffer later
  EXPECT_EQ(out, "中");
  // Two usable bytes cannot hold one 3-byte character, so nothing is returned rather than a broken
  // piece.
  EXPECT_EQ(lang.ReadCachedValue("String", "3", "", &out, 3, lang.CurrentPath()), 0u);
  EXPECT_EQ(lang.ReadCachedValue("String", "3", "", &out, 100, lang.CurrentPath()), 6u);  // cache keeps it whole

  // Choosing the pack already in use empties the cache as well.
  lang.SelectLanguage(1033);
  EXPECT_EQ(CLangMan::CacheSize(), 0u);
}

// Entries with a command id are looked up by that id. A pop-up has no id and is looked up by its
// path of positions, where "|1|0" is the first pop-up inside the second one. Positions count
// pop-ups alone, so separators and plain entries do not shift them.
TEST_F(LangManTest, MenuKeysCountPopUpsOnly) {
  Pack("1033.lng",
       "[settings]\nlcid=1033\ndesc=English\n"
       "[1000]\n|0=First\n|1=Second\n|1|0=Inner\n11=Item\n12=Deep\n13=Deepest\n|2=none\n");
  CLangMan lang;
  lang.LoadLanguages(1033, Packs());
  EnsureQtApp();
  QMenu menu;
  QMenu* first = menu.addMenu("p0");
  SetCommandId(first->addAction("i"), 11);
  menu.addSeparator();
  SetCommandId(menu.addAction("plain"), 99);  // no text for it
  // This is action 3 of the menu but pop-up 1, so its key is "|1". Counting the plain entry too
  // would lead to "|2" and the title "none".
  QMenu* second = menu.addMenu("p1");
  SetCommandId(second->addAction("d"), 12);
  second->addSeparator();
  QMenu* inner = second->addMenu("p10");
  SetCommandId(inner->addAction("dd"), 13);
  menu.addAction("no id");

  lang.TranslateMenu(&menu, "1000");
  EXPECT_EQ(first->title(), "First");
  EXPECT_EQ(first->actions()[0]->text(), "Item");
  EXPECT_EQ(menu.actions()[2]->text(), "plain");
  EXPECT_EQ(second->title(), "Second");
  EXPECT_EQ(second->actions()[0]->text(), "Deep");
  EXPECT_EQ(inner->title(), "Inner");
  EXPECT_EQ(inner->actions()[0]->text(), "Deepest");
  EXPECT_EQ(menu.actions()[4]->text(), "no id");
}

// Key 0 of a dialog's section is its caption; the other keys are the object names of controls.
TEST_F(LangManTest, DialogCaptionFromKeyZero) {
  Pack("1033.lng", "[settings]\nlcid=1033\ndesc=English\n[373]\n0=Login\n1001=User:\n");
  CLangMan lang;
  lang.LoadLanguages(1033, Packs());
  QDialog dlg;
  auto* label = new QLabel("用户", &dlg);
  label->setObjectName("1001");
  lang.TranslateWindow(&dlg, "373");
  EXPECT_EQ(dlg.windowTitle(), "Login");
  EXPECT_EQ(label->text(), "User:");
}


// The message box's buttons speak the pack chosen last, not the toolkit's
// English.
TEST_F(LangManTest, MessageBoxButtonsSpeakThePackInUse) {
  CopyRealPacks();
  CLangMan lang;
  const auto buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel;
  struct Case {
    int lcid;
    std::vector<std::string> texts;  // Yes, No, OK, Cancel
  } cases[] = {
      {2052, {"是", "否", "确定", "取消"}},
      {1033, {"Yes", "No", "OK", "Cancel"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lcid);
    ASSERT_EQ(lang.LoadLanguages(c.lcid, Packs()), 1);
    // The box is handed no pack, so it has to find the one in use by itself; it is therefore made
    // after LoadLanguages.
    auto box = MakeVyrMessageBox(nullptr, QStringLiteral("?"), buttons);
    std::vector<std::string> shown;
    // Buttons are fetched by role because their order on screen depends on the platform. The & in
    // a label marks its shortcut letter and is not part of the word.
    for (auto b : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok, QMessageBox::Cancel})
      shown.push_back(box->button(b)->text().remove(QLatin1Char('&')).toStdString());
    EXPECT_EQ(shown, c.texts);
    box->show();
    EXPECT_EQ(clienttest::LanguageFaults(box.get(), c.lcid), std::vector<std::string>{});
  }
}

// A pack the program ships that cannot be read is traced, is said once in a
// message of the language then in use, and the built-in pack serves; another
// pack that cannot be read is traced and said, the chosen language stays.
TEST_F(LangManTest, APackThatCannotBeReadSaysSoAndTheBuiltInPackServes) {
  const char* src = std::getenv("VYR_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  const std::string real = std::string(src) + "/client/res/lang/";
  struct Case {
    const char* name;
    int lcid;
    std::vector<std::pair<std::string, std::string>> files;  // name, text ("<real>" the shipped pack, "<dir>" a folder)
    bool builtin;
    // The built-in pack is of 2052, so a request for 1033 ends at 2052 when that pack takes over.
    int lcidAfter;
    std::string trace;    // a trace line begins so ("" none)
    std::string problem;  // the message ("" none); "%f" the broken file, "%d" the folder
  };
  // An object that has loaded nothing answers from the built-in table. Text 4165 is the message
  // pattern, with %s where the file or folder goes.
  const std::string builtinText = CLangMan().GetString(4165);
  const Case cases[] = {
      {"the English pack missing", 1033, {{"2052.lng", "<real>"}}, true, 2052, "no readable language pack of 1033 in",
       "%d"},
      {"the English pack broken", 1033, {{"1033.lng", "\x01\x02 garbage"}, {"2052.lng", "<real>"}}, true, 2052,
       "fail to read language pack %f: no lcid in [settings]", "%f"},
      {"the English pack a folder", 1033, {{"1033.lng", "<dir>"}, {"2052.lng", "<real>"}}, true, 2052,
       "fail to CreateFile(%f)", "%f"},
      {"the Chinese pack missing", 2052, {{"1033.lng", "<real>"}}, true, 2052, "no readable language pack of 2052 in",
       "%d"},
      {"another pack broken", 1033, {{"1033.lng", "<real>"}, {"2052.lng", "<real>"}, {"9999.lng", "[String]\n1=x\n"}},
       false, 1033, "fail to read language pack %f: no lcid in [settings]", "The language pack %f cannot be read."},
      {"every pack read", 1033, {{"1033.lng", "<real>"}, {"2052.lng", "<real>"}}, false, 1033, "", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder per case keeps the packs of one case out of the next.
    const std::string dir = Packs() + "/case" + std::to_string(++n);
    fs::create_directories(dir);
    std::string broken;
    for (const auto& [name, text] : c.files) {
      const std::string path = dir + "/" + name;
      if (text == "<real>") fs::copy_file(real + name, path);
      else if (text == "<dir>") fs::create_directories(path);
      else ClientEnv::WriteFile(path, text);
      // Remembers the file that is not a shipped pack; where a pack is absent this stays empty and
      // the case uses %d instead.
      if (text != "<real>") broken = path;
    }
    const auto fill = [&](std::string text) {
      // The search starts over after each replacement, so it ends because the inserted path holds
      // no "%f" itself; the same goes for "%d" below.
      for (size_t at = text.find("%f"); at != std::string::npos; at = text.find("%f")) text.replace(at, 2, broken);
      for (size_t at = text.find("%d"); at != std::string::npos; at = text.find("%d")) text.replace(at, 2, dir);
      return text;
    };
    CLangMan lang;
    // The result is 1 even when a pack cannot be read; the trouble shows in UsingBuiltinPack and
    // LoadProblem.
    ASSERT_EQ(lang.LoadLanguages(c.lcid, dir), 1);
    EXPECT_EQ(lang.UsingBuiltinPack(), c.builtin);
    EXPECT_EQ(lang.CurrentLcid(), c.lcidAfter);
    if (!c.trace.empty()) {
      FakeTraceViewer::Line line;
      ASSERT_TRUE(FakeTraceViewer::Parse(viewer_.WaitForLine(fill(c.trace), 5000), &line));
      EXPECT_EQ(line.level, 3);
    }
    // With the built-in pack the message is pattern 4165 filled with the path; otherwise English
    // is still in use and the case spells out the sentence.
    std::string expected = c.problem.empty() ? "" : fill(c.builtin ? builtinText : c.problem);
    if (c.builtin) {
      for (size_t at = expected.find("%s"); at != std::string::npos; at = expected.find("%s"))
        expected.replace(at, 2, fill(c.problem));
    }
    EXPECT_EQ(lang.LoadProblem(), expected);
    if (c.builtin) {
      // The built-in pack's texts, dialogs' too, in the language it is of.
      EXPECT_EQ(lang.GetString(4008), "设备列表");
      QDialog dlg;
      auto* hint = new QLabel("placeholder", &dlg);
      hint->setObjectName("1171");
      lang.TranslateWindow(&dlg, "373");
      EXPECT_EQ(hint->text().toStdString(), "默认用户: admin");
    }
  }
}

// The toolkit's own dialogs follow the pack: its file dialog speaks Chinese
// under 2052 and English under 1033 (where the system has its translations).
TEST_F(LangManTest, TheToolkitsFileDialogFollowsThePack) {
  const QString qm = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_zh_CN.qm";
  ASSERT_TRUE(QFile::exists(qm)) << qm.toStdString() << " is not installed (scripts/bootstrap installs qt6-translations-l10n)";
  CopyRealPacks();
  CLangMan lang;
  // 2052 comes twice to cover the change in both directions, including the return to Chinese after
  // English. The first round loads the packs, the later ones just select.
  for (int lcid : {2052, 1033, 2052}) {
    SCOPED_TRACE(lcid);
    if (lang.GetLanguageCount() == 0) lang.LoadLanguages(lcid, Packs());
    else ASSERT_EQ(lang.SelectLanguage(lcid), 1);
    QFileDialog dlg;
    // A native dialog would have no Qt labels and buttons to look into.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setFileMode(QFileDialog::ExistingFile);
    std::vector<QString> texts;
    // These are the object names Qt gives the labels inside its own file dialog.
    for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
      auto* label = dlg.findChild<QLabel*>(name);
      ASSERT_NE(label, nullptr) << name;
      texts.push_back(label->text());
    }
    auto* buttons = dlg.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    for (QAbstractButton* b : buttons->buttons()) texts.push_back(b->text());
    for (const QString& t : texts) EXPECT_EQ(clienttest::HasChinese(t), lcid == 2052) << t.toStdString();
  }
  // The toolkit's language holds for the whole application and not for one object, so English is
  // put back for tests that run later in the same process.
  lang.SelectLanguage(1033);
}

}  // namespace
