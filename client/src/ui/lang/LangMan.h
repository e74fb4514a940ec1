#pragma once
// The language packs: every text the program shows. Packs are UTF-8 INI files
// in the resource folder "lang" (platform::ResourcePath): [settings] lcid and
// desc, one section per dialog (key "0" the caption, other keys control ids),
// one per menu (command ids; pop-ups "|n", "|n|m"), and [String] by string id.
// Lookups of the current pack go through one process-wide cache that
// SelectLanguage empties. UI thread only.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class LangPack;
class QWidget;

class CLangMan {
 public:
  struct tagHandleFile {
    std::string path;
    std::shared_ptr<const LangPack> pack;
  };

  CLangMan() = default;
  virtual ~CLangMan();

  // Loads every pack of the folder ("" = the resource folder "lang") in
  // file-name order, a pack whose desc is "english" (any case) first; one
  // that cannot be opened is skipped, one without [settings] lcid listed
  // (both traced). The first pack becomes current, then SelectLanguage(lcid).
  // When lcid is one of the program's own languages (2052, 1033) and no
  // readable pack has it, the built-in pack becomes current instead (traced).
  // 1.
  int LoadLanguages(int lcid, const std::string& folder = "");
  // What the last LoadLanguages could not read, as a message in the language
  // now in use; "" when every pack was read. For the program to show once.
  std::string LoadProblem();
  bool UsingBuiltinPack() const { return mCurrentPath == kBuiltinPath; }
  static constexpr char kBuiltinPath[] = "<built-in>";
  // Empties the cache; the first pack of that lcid, else of 1033, becomes
  // current: 1 (for 2052 and 1033 Qt's default locale follows, so widgets
  // made afterwards show dates in that language). 0 when neither exists
  // (nothing else changes).
  int SelectLanguage(int lcid);

  // [String] id of the current pack ("\n" pairs as line breaks); else the
  // built-in table; else "".
  std::string GetString(int id);
  std::string GetSectionString(const std::string& section, const std::string& key);
  // The value (at most 4,095 bytes) with "\n" pairs as line breaks; "" when
  // missing or empty (traced).
  std::string GetStringEx(const std::string& section, const std::string& key, const std::string& packPath);
  // atoi of the value (at most 1,023 bytes; "0" when missing).
  int GetPackInt(const std::string& section, const std::string& key, const std::string& packPath);

  // The caption from key "0", then every descendant whose objectName is a
  // control id (labels, buttons, group boxes); empty values change nothing.
  void TranslateWindow(QWidget* window, const std::string& section);
  void TranslateWindow(QWidget* window, unsigned dialogId);
  // Items by command id (QAction objectName), pop-ups by prefix "|n" counting
  // pop-ups only, separators skipped, sub-menus with the pop-up's key as
  // prefix. menu: a QMenu or QMenuBar.
  void TranslateMenu(QWidget* menu, const std::string& section, const std::string& prefix = "");

  std::string GetLanguageDesc(int index);  // "" out of range
  int GetLanguageLcid(int index);          // 0 out of range
  int GetLanguageCount() const { return static_cast<int>(mPacks.size()); }

  int CurrentLcid() const { return mLcid; }
  const std::string& CurrentPath() const { return mCurrentPath; }

  // One lookup through the cache, as a fixed buffer of bufferSize bytes would
  // take it: the text is cut to bufferSize - 1 bytes (never inside a UTF-8
  // character). The cache keeps whole texts keyed "section##key"; [settings]
  // is always read from the pack; a missing key is cached as the default.
  size_t ReadCachedValue(const std::string& section, const std::string& key, const std::string& def,
                         std::string* out, size_t bufferSize, const std::string& packPath);

  static void ClearCache();
  static size_t CacheSize();

 private:
  std::shared_ptr<const LangPack> PackAt(const std::string& path);
  // The compiled-in Chinese pack becomes current.
  void UseBuiltinPack();
  void TranslateMenuItems(QWidget* menu, const std::string& section, const std::string& prefix);

  std::vector<tagHandleFile> mPacks;
  std::vector<std::string> mUnreadable;  // packs of the last load that could not be read
  std::string mMissingFrom;              // the folder without a pack of the wanted language
  std::string mCurrentPath;
  int mLcid = 1033;
};
