#pragma once
// The text keys of a parameter record, described once: a table of fields,
// each a key and a member, from which the record's "key=value;" reply is read
// (QxpParseFields) and its " -key value" command options are written
// (QxpFormatFields), so that no key is spelled twice. The table's order is
// the order of the options, one space apart (a QxpGap makes it two); reading
// does not depend on it, since every key is looked up in the whole reply.
#include <cstring>
#include <string>
#include <tuple>

#include "qxpreader.h"

namespace kxnet {

// Whether a field is read from replies, written into options, or both; a
// record whose protocol 3.0 keys differ says which fields 3.0 uses apart.
enum QxpFieldUse : unsigned {
  kQxpRead = 1,
  kQxpWrite = 2,
  kQxpBoth = 3,
  kQxpReadV3 = 4,
  kQxpWriteV3 = 8,
  kQxpAll = 15,
};

// How a field reads and writes its value.
enum class QxpKind {
  kKeep,        // a number that keeps its value when its key is missing
  kZero,        // a number read as 0 when its key is missing
  kInverted,    // a flag the camera holds the other way round (the encoder's "fix" flags)
  kText,        // a fixed text field: read up to its end, written up to its zero byte or end
  kString,      // a text read as empty when its key is missing
  kKeptString,  // a text that keeps its value when its key is missing
  kFromOne,     // a number read as 0 when its key is missing, written counted from 1
  kWeek,        // a weekly schedule: a missing key leaves it
  kGap,         // no field: one more space between two options
};

template <QxpKind Kind, class M>
struct QxpField {
  const char* key;
  M member;
  unsigned use;

  template <class R>
  void Read(R& r, const CKxString& reply) const {
    if constexpr (Kind != QxpKind::kGap) {
      const std::string k = std::string(key) + "=";
      if constexpr (Kind == QxpKind::kKeep) {
        int v = r.*member;
        if (QxpReadIntKeep(reply, k.c_str(), kQxpTerm, v)) r.*member = v;
      } else if constexpr (Kind == QxpKind::kZero || Kind == QxpKind::kInverted ||
                           Kind == QxpKind::kFromOne) {
        int v = 0;
        QxpReadIntZero(reply, k.c_str(), kQxpTerm, v);
        r.*member = Kind == QxpKind::kInverted ? (v == 0 ? 1 : 0) : v;
      } else if constexpr (Kind == QxpKind::kText) {
        QxpReadArray(reply, k.c_str(), kQxpTerm, r.*member, sizeof(r.*member));
      } else if constexpr (Kind == QxpKind::kString || Kind == QxpKind::kKeptString) {
        if constexpr (Kind == QxpKind::kString) r.*member = CKxString();
        QxpReadText(reply, k.c_str(), kQxpTerm, r.*member);
      } else {
        CKxString value;
        if (QxpReadText(reply, k.c_str(), kQxpTerm, value)) (r.*member).Parse(value);
      }
    }
  }

  template <class R>
  void Write(const R& r, std::string& out) const {
    if constexpr (Kind != QxpKind::kGap) {
      out += "-";
      out += key;
      out += ' ';
      if constexpr (Kind == QxpKind::kText) {
        out += std::string(r.*member, strnlen(r.*member, sizeof(r.*member)));
      } else if constexpr (Kind == QxpKind::kString || Kind == QxpKind::kKeptString) {
        out += static_cast<const char*>(r.*member);
      } else if constexpr (Kind == QxpKind::kWeek) {
        out += static_cast<const char*>((r.*member).Format());
      } else {
        const int v = r.*member;
        out += std::to_string(Kind == QxpKind::kInverted  ? (v == 0 ? 1 : 0)
                              : Kind == QxpKind::kFromOne ? v + 1
                                                          : v);
      }
    }
  }
};

// The fields of a table: QxpNum("key", &Record::member[, use]) and so on.
template <QxpKind Kind>
inline constexpr auto QxpMakeField = []<class M>(const char* key, M member, unsigned use = kQxpBoth) {
  return QxpField<Kind, M>{key, member, use};
};
inline constexpr auto QxpNum = QxpMakeField<QxpKind::kKeep>;
inline constexpr auto QxpZero = QxpMakeField<QxpKind::kZero>;
inline constexpr auto QxpNot = QxpMakeField<QxpKind::kInverted>;
inline constexpr auto QxpText = QxpMakeField<QxpKind::kText>;
inline constexpr auto QxpString = QxpMakeField<QxpKind::kString>;
inline constexpr auto QxpKeptString = QxpMakeField<QxpKind::kKeptString>;
inline constexpr auto QxpFromOne = QxpMakeField<QxpKind::kFromOne>;
inline constexpr auto QxpWeek = QxpMakeField<QxpKind::kWeek>;
inline constexpr QxpField<QxpKind::kGap, int> QxpGap{"", 0, kQxpWrite};
inline constexpr QxpField<QxpKind::kGap, int> QxpGapV3{"", 0, kQxpWriteV3};

// The fields whose use has a bit of `read`.
template <class R, class Fields>
void QxpParseFields(R& r, const CKxString& reply, const Fields& fields, unsigned read = kQxpRead) {
  std::apply([&](const auto&... f) { ((f.use & read ? f.Read(r, reply) : void()), ...); }, fields);
}

// The options of the fields whose use has a bit of `write`, between `head`
// and `tail`.
template <class R, class Fields>
CKxString QxpFormatFields(const R& r, const Fields& fields, const char* head, const char* tail = "",
                          unsigned write = kQxpWrite) {
  std::string out = head;
  bool first = true;
  auto one = [&](const auto& f) {
    if ((f.use & write) == 0) return;
    if (!first) out += ' ';
    first = false;
    f.Write(r, out);
  };
  std::apply([&](const auto&... f) { (one(f), ...); }, fields);
  out += tail;
  return CKxString(out);
}

}  // namespace kxnet
