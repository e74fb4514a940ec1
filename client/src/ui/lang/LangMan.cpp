/*
 * Finds the text for a key in the current language pack and puts it on windows and menus.
 * LoadLanguages fills the pack list and ends in SelectLanguage or UseBuiltinPack, which set the
 * current path, the locale and the message box buttons. Later lookups go through ReadCachedValue,
 * which asks PackAt for the pack only when the cache has no answer. Cached entries carry no pack
 * name, so a switch of pack has to empty the cache first. GetString falls back to the built-in
 * pack when the current one has no text.
 */
#include "LangMan.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QTranslator>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <strings.h>
#include <unordered_map>

#include "AppTools.h"
#include "CmdUI.h"
#include "LangPack.h"
#include "MsgBox.h"
#include "debugtrace.h"
#include "platform/resdir.h"

extern const char kBuiltinLangPack[];  // the 2052 pack, compiled in

namespace {

// Each size includes a terminating byte, so callers get at most 4095, 1023 and 1023 bytes of text.
constexpr size_t kStringExBuffer = 4096;
constexpr size_t kPackIntBuffer = 1024;
constexpr size_t kWindowTextBuffer = 1024;
constexpr int kEnglishLcid = 1033;
constexpr int kChineseLcid = 2052;
// The message box's buttons.
constexpr int kStringYes = 4123;
constexpr int kStringNo = 4124;
constexpr int kStringOk = 4125;
constexpr int kStringCancel = 4126;
// Packs that could not be read at start-up.
constexpr int kStringPackUnreadable = 4164;
constexpr int kStringBuiltinUsed = 4165;

std::unordered_map<std::string, std::string>& Cache() {
  static std::unordered_map<std::string, std::string> cache;
  return cache;
}

std::string LineBreaks(std::string text) {
  // A backslash followed by n, two bytes, shrinks to one line break; the search goes on behind it.
  for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1)) {
    text.replace(at, 2, "\n");
  }
  return text;
}

const std::shared_ptr<const LangPack>& BuiltinPackPtr() {
  // Parsed once, at first use. FromText returns a pack for any text, so BuiltinPack can
  // dereference the pointer.
  static const std::shared_ptr<const LangPack> pack = LangPack::FromText(kBuiltinLangPack);
  return pack;
}

const LangPack& BuiltinPack() { return *BuiltinPackPtr(); }

}  // namespace

CLangMan::~CLangMan() { ClearCache(); }

void CLangMan::ClearCache() { Cache().clear(); }

size_t CLangMan::CacheSize() { return Cache().size(); }

std::shared_ptr<const LangPack> CLangMan::PackAt(const std::string& path) {
  // The built-in marker is no file name, so it is matched before any path. A path outside the
  // loaded list is read from disk on each call and not kept here.
  if (path == kBuiltinPath) return BuiltinPackPtr();
  for (const auto& p : mPacks) {
    if (p.path == path) return p.pack;
  }
  return path.empty() ? nullptr : LangPack::Load(path);
}

int CLangMan::LoadLanguages(int lcid, const std::string& folder) {
  std::string dir = folder.empty() ? platform::ResourcePath("lang") : folder;
  std::vector<std::string> files;
  std::error_code ec;
  // With the error code a missing folder yields no entries instead of an exception, and the load
  // goes on with an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".lng") files.push_back(entry.path().string());
  }
  // Directory order is unspecified; sorting makes it repeatable which pack wins when two share an
  // lcid.
  std::sort(files.begin(), files.end());
  mUnreadable.clear();
  mMissingFrom.clear();
  bool wantedFound = false;
  for (const auto& file : files) {
    auto pack = LangPack::Load(file);
    if (!pack) {
      CDT_TRACE(3)("fail to CreateFile(%s)", file.c_str());
      mUnreadable.push_back(file);
      continue;
    }
    std::string desc, packLcid;
    pack->Get("settings", "desc", &desc);
    // Such a pack is reported as unreadable yet still joins the list, so it counts in
    // GetLanguageCount.
    if (!pack->Get("settings", "lcid", &packLcid) || std::atoi(packLcid.c_str()) <= 0) {
      CDT_TRACE(3)("fail to read language pack %s: no lcid in [settings]", file.c_str());
      mUnreadable.push_back(file);
    }
    wantedFound = wantedFound || std::atoi(packLcid.c_str()) == lcid;
    tagHandleFile handle{file, pack};
    // Each English pack goes to the front, so of two the later file name ends up first.
    if (strcasecmp(desc.c_str(), "english") == 0) {
      mPacks.insert(mPacks.begin(), handle);
    } else {
      mPacks.push_back(handle);
    }
  }
  // This choice lasts only when SelectLanguage below finds neither lcid nor 1033.
  if (mCurrentPath.empty() && !mPacks.empty()) mCurrentPath = mPacks.front().path;
  // Any other lcid, say 1036, goes on to SelectLanguage, which tries 1033 next.
  if (!wantedFound && (lcid == kChineseLcid || lcid == kEnglishLcid)) {
    // The program's own language without a pack it can read: a broken
    // installation, whose texts are never another pack's by chance.
    CDT_TRACE(3)("no readable language pack of %d in %s, the built-in pack is used", lcid, dir.c_str());
    mMissingFrom = dir;
    UseBuiltinPack();
    return 1;
  }
  SelectLanguage(lcid);
  return 1;
}

std::string CLangMan::LoadProblem() {
  std::string files;
  for (const std::string& f : mUnreadable) files += (files.empty() ? "" : ", ") + f;
  if (!mMissingFrom.empty()) {
    QString text = QString::fromStdString(GetString(kStringBuiltinUsed));
    // Plain replacement, not printf formatting: a pack text without %s comes out unchanged. With
    // no unreadable file to name, the folder is named instead.
    return text.replace(QStringLiteral("%s"), QString::fromStdString(files.empty() ? mMissingFrom : files))
        .toStdString();
  }
  if (files.empty()) return "";
  return QString::fromStdString(GetString(kStringPackUnreadable))
      .replace(QStringLiteral("%s"), QString::fromStdString(files))
      .toStdString();
}

namespace {
// The toolkit's own texts (its file dialog, its standard buttons) through its
// translations where the system has them; its built-in texts are English.
void FollowToolkitLanguage(int lcid) {
  static QTranslator* installed = nullptr;
  if (!QCoreApplication::instance()) return;
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
    installed = nullptr;
  }
  if (lcid != kChineseLcid) return;
  auto translator = std::make_unique<QTranslator>();
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                        folder)) {
    CDT_TRACE(5)("no toolkit translation for %d in %s", lcid, folder.toUtf8().constData());
    return;
  }
  QCoreApplication::installTranslator(translator.get());
  // installTranslator does not take ownership; the static pointer keeps the translator until the
  // next language change. On a failed load the unique_ptr frees it.
  installed = translator.release();
}

// Dates, month and day names of widgets made from now on speak the pack's
// language, whatever the system's locale; so do the toolkit's dialogs.
void FollowLanguage(int lcid) {
  if (lcid == kChineseLcid) QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  else if (lcid == kEnglishLcid) QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  FollowToolkitLanguage(lcid);
}

// The message box's buttons in the pack's language, read past the cache: a
// language change leaves it empty.
void ShowBoxButtonsIn(const LangPack* pack) {
  const auto text = [pack](int id) {
    std::string value;
    const std::string key = std::to_string(id);
    // Each text falls back by itself, so a pack lacking one button label still supplies the
    // others.
    if (!pack || !pack->Get("String", key, &value)) BuiltinPack().Get("String", key, &value);
    return QString::fromStdString(value);
  };
  SetMessageBoxButtonTexts({{QMessageBox::Yes, text(kStringYes)},
                            {QMessageBox::No, text(kStringNo)},
                            {QMessageBox::Ok, text(kStringOk)},
                            {QMessageBox::Cancel, text(kStringCancel)}});
}
}  // namespace

void CLangMan::UseBuiltinPack() {
  ClearCache();
  mLcid = kChineseLcid;
  mCurrentPath = kBuiltinPath;
  FollowLanguage(kChineseLcid);
  ShowBoxButtonsIn(BuiltinPackPtr().get());
}

int CLangMan::SelectLanguage(int lcid) {
  ClearCache();
  // The wanted language is tried against all packs before 1033, so an English pack at the front of
  // the list cannot win too early.
  for (int wanted : {lcid, kEnglishLcid}) {
    for (const auto& p : mPacks) {
      // [settings] bypasses the cache; otherwise the first pack's lcid would answer for each pack
      // after it.
      if (GetPackInt("settings", "lcid", p.path) == wanted) {
        mLcid = wanted;
        mCurrentPath = p.path;
        FollowLanguage(wanted);
        ShowBoxButtonsIn(PackAt(p.path).get());
        return 1;
      }
    }
  }
  return 0;
}

size_t CLangMan::ReadCachedValue(const std::string& section, const std::string& key, const std::string& def,
                                 std::string* out, size_t bufferSize, const std::string& packPath) {
  out->clear();
  if (bufferSize == 0) return 0;
  std::string cacheKey = section + "##" + key;
  bool cacheable = strcasecmp(section.c_str(), "settings") != 0;
  auto hit = cacheable ? Cache().find(cacheKey) : Cache().end();
  if (hit != Cache().end()) {
    *out = hit->second;
  } else {
    auto pack = PackAt(packPath);
    if (!pack || !pack->Get(section, key, out)) *out = def;
    // The whole text is stored before the cut: a read with 1024 bytes must not shorten a later
    // read with 4096. Defaults are stored too, so a missing key costs one pack lookup until the
    // cache is cleared.
    if (cacheable) Cache()[cacheKey] = *out;
  }
  CutUtf8(out, bufferSize - 1);
  return out->size();
}

std::string CLangMan::GetStringEx(const std::string& section, const std::string& key, const std::string& packPath) {
  std::string value;
  ReadCachedValue(section, key, "", &value, kStringExBuffer, packPath);
  if (value.empty()) {
    CDT_TRACE(6)("Fail to GetStringEx,szSection=[%s],szName=[%s]", section.c_str(), key.c_str());
    return "";
  }
  return LineBreaks(value);
}

std::string CLangMan::GetSectionString(const std::string& section, const std::string& key) {
  return GetStringEx(section, key, mCurrentPath);
}

int CLangMan::GetPackInt(const std::string& section, const std::string& key, const std::string& packPath) {
  std::string value;
  ReadCachedValue(section, key, "0", &value, kPackIntBuffer, packPath);
  return std::atoi(value.c_str());
}

std::string CLangMan::GetString(int id) {
  std::string key = std::to_string(id);
  std::string value = GetSectionString("String", key);
  if (!value.empty()) return value;
  // An empty entry counts as missing. The built-in text bypasses ReadCachedValue, so the cut and
  // the line breaks are repeated here to give the same form.
  if (BuiltinPack().Get("String", key, &value)) {
    CutUtf8(&value, kStringExBuffer - 1);
    return LineBreaks(value);
  }
  return "";
}

std::string CLangMan::GetLanguageDesc(int index) {
  if (index < 0 || index >= GetLanguageCount()) return "";
  std::string value;
  ReadCachedValue("settings", "desc", "", &value, kStringExBuffer, mPacks[static_cast<size_t>(index)].path);
  return value;
}

int CLangMan::GetLanguageLcid(int index) {
  if (index < 0 || index >= GetLanguageCount()) return 0;
  return GetPackInt("settings", "lcid", mPacks[static_cast<size_t>(index)].path);
}

void CLangMan::TranslateWindow(QWidget* window, unsigned dialogId) {
  TranslateWindow(window, std::to_string(dialogId));
}

void CLangMan::TranslateWindow(QWidget* window, const std::string& section) {
  if (!window) return;
  std::string text;
  if (ReadCachedValue(section, "0", "", &text, kWindowTextBuffer, mCurrentPath) > 0) {
    window->setWindowTitle(QString::fromStdString(text));
  }
  for (QWidget* child : window->findChildren<QWidget*>()) {
    unsigned id = CommandId(child);
    // Key "0" belongs to the caption, so a widget whose id is 0 is left alone.
    if (id == 0) continue;
    if (ReadCachedValue(section, std::to_string(id), "", &text, kWindowTextBuffer, mCurrentPath) == 0) continue;
    QString value = QString::fromStdString(text);
    if (auto* label = qobject_cast<QLabel*>(child)) {
      label->setText(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(child)) {
      button->setText(value);
    } else if (auto* group = qobject_cast<QGroupBox*>(child)) {
      group->setTitle(value);
    }
  }
}

void CLangMan::TranslateMenu(QWidget* menu, const std::string& section, const std::string& prefix) {
  if (menu) TranslateMenuItems(menu, section, prefix);
}

void CLangMan::TranslateMenuItems(QWidget* menu, const std::string& section, const std::string& prefix) {
  unsigned popup = 0;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    QMenu* sub = action->menu();
    std::string key;
    if (sub) {
      // The number counts pop-ups only and rises even when a pop-up has no text, so keys stay
      // aligned: with an empty prefix the first pop-up is "|0" and the second one inside it
      // "|0|1".
      key = prefix + "|" + std::to_string(popup++);
    } else {
      unsigned id = CommandId(action);
      if (id == 0) continue;
      key = std::to_string(id);
    }
    std::string text = GetSectionString(section, key);
    if (!text.empty()) action->setText(QString::fromStdString(text));
    // Runs even when the pop-up itself had no text, so its items are still translated.
    if (sub) TranslateMenuItems(sub, section, key);
  }
}
