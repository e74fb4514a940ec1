#pragma once
// Texts in the wrong language: what a window shows (its title, labels,
// buttons, group boxes, list items and headers, tab texts, edit hints) must
// come from the pack in use. Under 1033 a text with a Chinese character is a
// fault; under 2052 a text holding one of the English pack's words as a whole
// phrase is one; date fields and calendars must speak the pack's language. Data a test puts on screen
// must keep clear of both.
#include <QAbstractButton>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTabBar>
#include <QTreeWidget>
#include <QWidget>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace clienttest {

// The values of a pack file of the source tree ("1033.lng"), trimmed: its
// texts, or with settings its [settings] values (the language's own name).
inline std::set<QString> PackValues(const std::string& file, bool settings = false) {
  const char* dir = std::getenv("VYR_SOURCE_DIR");
  std::ifstream in(std::string(dir ? dir : ".") + "/client/res/lang/" + file, std::ios::binary);
  std::set<QString> values;
  std::string line;
  bool inSettings = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') inSettings = line.rfind("[settings]", 0) == 0;
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '[' || line[0] == ';' || eq == std::string::npos || inSettings != settings)
      continue;
    QString value = QString::fromUtf8(line.substr(eq + 1)).trimmed();
    if (value.size() >= 2 && value.front() == QLatin1Char('"') && value.back() == QLatin1Char('"'))
      value = value.mid(1, value.size() - 2).trimmed();
    if (!value.isEmpty()) values.insert(value);
  }
  return values;
}

// The English pack's texts with a word in lower case: English wherever they
// show under 2052 (technical names such as "IP" or "P2P ID" are upper case).
inline const std::set<QString>& EnglishOnlyTexts() {
  static const std::set<QString> texts = [] {
    std::set<QString> out;
    for (const QString& v : PackValues("1033.lng")) {
      bool word = false;
      for (qsizetype i = 1; i < v.size() && !word; ++i)
        word = v[i - 1] >= QLatin1Char('a') && v[i - 1] <= QLatin1Char('z') && v[i] >= QLatin1Char('a') &&
               v[i] <= QLatin1Char('z');
      if (word) out.insert(v);
    }
    return out;
  }();
  return texts;
}

// The languages' names, each shown in its own language wherever the packs
// are listed.
inline const std::set<QString>& LanguageNames() {
  static const std::set<QString> names = [] {
    std::set<QString> out = PackValues("1033.lng", true);
    for (const QString& v : PackValues("2052.lng", true)) out.insert(v);
    return out;
  }();
  return names;
}

inline bool HasChinese(const QString& text) {
  for (QChar c : text)
    if ((c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) || (c.unicode() >= 0x3400 && c.unicode() <= 0x4DBF))
      return true;
  return false;
}

// The English-only text that text holds as a whole phrase (no letter or
// root and every child of it that would show with it.
inline std::vector<QWidget*> VisibleWidgets(QWidget* root) {
  std::vector<QWidget*> widgets{root};
  for (QWidget* w : root->findChildren<QWidget*>())
    if (w->isVisibleTo(root)) widgets.push_back(w);
  return widgets;
}

// Calls check(widget, text) for each text of ours that root's visible
// widgets show: labels, buttons, group titles, list items, edit hints (an
// edit's own text is the user's or the device's), tab texts, tree headers
// and, with treeItems, the trees' rows.
template <class Check>
void ForEachShownText(QWidget* root, bool treeItems, const Check& check) {
  for (QWidget* w : VisibleWidgets(root)) {
    if (auto* label = qobject_cast<QLabel*>(w)) {
      check(w, label->text());
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      check(w, button->text());
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
      check(w, group->title());
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      for (int i = 0; i < combo->count(); ++i) check(w, combo->itemText(i));
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      check(w, edit->placeholderText());
    } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
      for (int i = 0; i < tabs->count(); ++i) check(w, tabs->tabText(i));
    } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
      if (QTreeWidgetItem* header = tree->headerItem())
        for (int c = 0; c < header->columnCount(); ++c) check(w, header->text(c));
      if (!treeItems) continue;
      for (QTreeWidgetItemIterator it(tree); *it; ++it)
        for (int c = 0; c < (*it)->columnCount(); ++c) check(w, (*it)->text(c));
    }
  }
}

// digit right before or after it), else "".
inline QString EnglishPhrase(const QString& text) {
  const auto edge = [&text](qsizetype at) { return at < 0 || at >= text.size() || !text[at].isLetterOrNumber(); };
  for (const QString& english : EnglishOnlyTexts()) {
    for (qsizetype at = text.indexOf(english); at >= 0; at = text.indexOf(english, at + 1))
      if (edge(at - 1) && edge(at + english.size())) return english;
  }
  return QString();
}

// One line per text in the wrong language for lcid (1033 or 2052), naming
// the widget: "<objectName or class> '<text>'".
inline std::vector<std::string> LanguageFaults(QWidget* root, int lcid) {
  std::vector<std::string> faults;
  const auto name = [](const QWidget* w) {
    return w->objectName().isEmpty() ? std::string(w->metaObject()->className()) : w->objectName().toStdString();
  };
  const auto check = [&](const QWidget* w, const QString& shown) {
    QString text = shown;
    text.remove(QLatin1Char('&'));
    if (text.trimmed().isEmpty() || LanguageNames().count(text)) return;
    const bool wrong = lcid == 1033 ? HasChinese(text) : !EnglishPhrase(text).isEmpty();
    if (wrong) faults.push_back(name(w) + " '" + text.toStdString() + "'");
  };
  const QLocale::Language language = lcid == 2052 ? QLocale::Chinese : QLocale::English;
  check(root, root->windowTitle());
  ForEachShownText(root, true, check);
  for (QWidget* w : VisibleWidgets(root)) {
    if (auto* date = qobject_cast<QDateTimeEdit*>(w)) {
      if (date->locale().language() != language)
        faults.push_back(name(w) + " date in " + QLocale::languageToString(date->locale().language()).toStdString());
    } else if (auto* calendar = qobject_cast<QCalendarWidget*>(w)) {
      if (calendar->locale().language() != language)
        faults.push_back(name(w) + " calendar in " +
                         QLocale::languageToString(calendar->locale().language()).toStdString());
    }
  }
  return faults;
}

// One line per shown text that is not a text of the pack of lcid ("1033.lng"
// or "2052.lng"), in the same widgets LanguageFaults looks at: "<objectName
// or class> '<text>'". Texts without a letter (numbers, times) are data; so
// is a code in brackets before a pack text, as in "(GMT+08:00)Beijing".
inline std::vector<std::string> TextsNotInPack(QWidget* root, int lcid) {
  const std::set<QString> pack = PackValues(lcid == 2052 ? "2052.lng" : "1033.lng");
  std::vector<std::string> faults;
  const auto name = [](const QWidget* w) {
    return w->objectName().isEmpty() ? std::string(w->metaObject()->className()) : w->objectName().toStdString();
  };
  const auto inPack = [&pack](QString text) {
    text = text.trimmed();
    bool letter = false;
    for (QChar c : text) letter = letter || c.isLetter();
    if (!letter || pack.count(text)) return true;
    const qsizetype close = text.indexOf(QLatin1Char(')'));
    return text.startsWith(QLatin1Char('(')) && close > 0 && pack.count(text.mid(close + 1).trimmed()) > 0;
  };
  const auto check = [&](const QWidget* w, const QString& shown) {
    if (!inPack(shown)) faults.push_back(name(w) + " '" + shown.toStdString() + "'");
  };
  ForEachShownText(root, false, check);
  return faults;
}

}  // namespace clienttest
