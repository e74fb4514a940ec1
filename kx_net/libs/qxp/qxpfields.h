#pragma once
// The text keys of a parameter record, described once: a table of fields,
// each a key and a member, from which the record's "key=value;" reply is read
// (QxpParseFields) and its " -key value" command options are written
// (QxpFormatFields), so that no key is spelled twice. The table's order is
// the order of the options; reading does not depend on it, since every key is
// looked up in the whole reply.
#include <cstring>
#include <string>
#include <tuple>

#include "qxpreader.h"

namespace kxnet {

// Whether a field is read from replies, written into options, or both.
enum QxpFieldUse : unsigned { kQxpRead = 1, kQxpWrite = 2, kQxpBoth = 3 };

namespace qxpfields {
inline std::string Key(const char* key) { return std::string(key) + "="; }
inline void Option(std::string& out, const char* key, const std::string& value) {
  out += " -";
  out += key;
  out += ' ';
  out += value;
}
}  // namespace qxpfields

// A number that keeps its value when its key is missing.
template <class M>
struct QxpNum {
  const char* key;
  M member;
  unsigned use = kQxpBoth;
  template <class R>
  void Read(R& r, const CKxString& reply) const {
    int v = r.*member;
    if (QxpReadIntKeep(reply, qxpfields::Key(key).c_str(), kQxpTerm, v)) r.*member = v;
  }
  template <class R>
  void Write(const R& r, std::string& out) const {
    qxpfields::Option(out, key, std::to_string(r.*member));
  }
};
template <class M>
QxpNum(const char*, M, unsigned = kQxpBoth) -> QxpNum<M>;

// A number read as 0 when its key is missing.
template <class M>
struct QxpZero {
  const char* key;
  M member;
  unsigned use = kQxpBoth;
  template <class R>
  void Read(R& r, const CKxString& reply) const {
    int v = 0;
    QxpReadIntZero(reply, qxpfields::Key(key).c_str(), kQxpTerm, v);
    r.*member = v;
  }
  template <class R>
  void Write(const R& r, std::string& out) const {
    qxpfields::Option(out, key, std::to_string(r.*member));
  }
};
template <class M>
QxpZero(const char*, M, unsigned = kQxpBoth) -> QxpZero<M>;

// A flag the camera holds the other way round (the encoder's "fix" flags):
// read as 0 when missing, then inverted; written inverted.
template <class M>
struct QxpNot {
  const char* key;
  M member;
  unsigned use = kQxpBoth;
  template <class R>
  void Read(R& r, const CKxString& reply) const {
    int v = 0;
    QxpReadIntZero(reply, qxpfields::Key(key).c_str(), kQxpTerm, v);
    r.*member = v == 0 ? 1 : 0;
  }
  template <class R>
  void Write(const R& r, std::string& out) const {
    qxpfields::Option(out, key, r.*member == 0 ? "1" : "0");
  }
};
template <class M>
QxpNot(const char*, M, unsigned = kQxpBoth) -> QxpNot<M>;

// A fixed text field: read up to its end, written up to its zero byte or end.
template <class M>
struct QxpText {
  const char* key;
  M member;
  unsigned use = kQxpBoth;
  template <class R>
  void Read(R& r, const CKxString& reply) const {
    QxpReadArray(reply, qxpfields::Key(key).c_str(), kQxpTerm, r.*member, sizeof(r.*member));
  }
  template <class R>
  void Write(const R& r, std::string& out) const {
    qxpfields::Option(out, key, std::string(r.*member, strnlen(r.*member, sizeof(r.*member))));
  }
};
template <class M>
QxpText(const char*, M, unsigned = kQxpBoth) -> QxpText<M>;

// A weekly schedule: a missing key leaves it; written with a space after it.
template <class M>
struct QxpWeek {
  const char* key;
  M member;
  unsigned use = kQxpBoth;
  template <class R>
  void Read(R& r, const CKxString& reply) const {
    CKxString value;
    if (QxpReadText(reply, qxpfields::Key(key).c_str(), kQxpTerm, value)) (r.*member).Parse(value);
  }
  template <class R>
  void Write(const R& r, std::string& out) const {
    qxpfields::Option(out, key, (r.*member).Format().str() + " ");
  }
};
template <class M>
QxpWeek(const char*, M, unsigned = kQxpBoth) -> QxpWeek<M>;

template <class R, class Fields>
void QxpParseFields(R& r, const CKxString& reply, const Fields& fields) {
  std::apply([&](const auto&... f) { ((f.use & kQxpRead ? f.Read(r, reply) : void()), ...); }, fields);
}

// The options of the written fields between `head` and `tail`.
template <class R, class Fields>
CKxString QxpFormatFields(const R& r, const Fields& fields, const char* head = " ", const char* tail = "") {
  std::string out = head;
  std::apply([&](const auto&... f) { ((f.use & kQxpWrite ? f.Write(r, out) : void()), ...); }, fields);
  out += tail;
  return CKxString(out);
}

}  // namespace kxnet
