/*
 * Builds the path of a new recording or snapshot, root/kind/date/name/channel/time-label, and
 * creates its folders but not the file. The record type picks both the kind folder and the label.
 * Device texts are cleaned before they become folder names.
 */
#include "vyrbase/RecordFile.h"

#include <ctime>

#include "LocalTime.h"
#include "ValidFunction.h"
#include "platform/clock.h"
#include "platform/path.h"

namespace {

struct RecordKind {
  const char* text;
  const char* folder;
};

RecordKind KindOf(int type) {
  switch (type) {
    case RECORD_MANUAL: return {"Manual", "manual_record"};
    case RECORD_ALARM: return {"Alarm", "sche_record"};
    case RECORD_SNAP: return {"Snap", "snap"};
    // Keeps the alarm label but is filed with the manual recordings.
    case RECORD_ALARM_IN_MANUAL: return {"Alarm", "manual_record"};
    default: return {"Sched", "sche_record"};
  }
}

// A name from the device or the operator as one folder: no separators,
// control characters, "." or "..". An empty one stays empty.
std::string SafeComponent(const std::string& text) {
  return text.empty() ? text : platform::SanitizePathComponent(text);
}

std::string FormatTime(const struct tm& tm, const char* format) {
  char buf[64];
  // strftime returns 0 when the text does not fit, which gives an empty string.
  const size_t n = strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

}  // namespace

extern "C" {

std::string FormatRecType(int type) { return KindOf(type).text; }

std::string FormatNewFile(std::string root, std::string name, std::string channel, int type) {
  root = vyrbase::ToSlashes(root);
  if (!vyrbase::IsDirExist(root.c_str())) vyrbase::CreateMultiDir(root.c_str());

  // One reading serves the date folder and the file time, so they agree across midnight.
  const time_t now = vyrbase::NowSeconds();
  struct tm tm {};
  localtime_r(&now, &tm);

  for (char& c : channel) {
    if (c == '/') c = '-';
  }
  const RecordKind kind = KindOf(type);
  std::string folder = vyrbase::JoinPath(root, kind.folder);
  folder = vyrbase::JoinPath(folder, FormatTime(tm, "%Y%m%d").c_str());
  folder = vyrbase::JoinPath(folder, SafeComponent(name).c_str());
  // An empty name leaves "//" here; ToSlashes reduces it, so that level drops out.
  folder += "/" + SafeComponent(channel);
  if (!vyrbase::IsDirExist(folder.c_str())) vyrbase::CreateMultiDir(folder.c_str());

  const bool snap = type == RECORD_SNAP;
  // An alarm at 14:05:09 ends in "140509-Alarm.mp4", a snapshot on 3 May in
  // "0503-14'05'09-Snap.jpg".
  const std::string stem = vyrbase::ToSlashes(folder + "/" + FormatTime(tm, snap ? "%m%d-%H'%M'%S" : "%H%M%S") + "-" +
                                              kind.text);
  return stem + (snap ? ".jpg" : ".mp4");
}

}  // extern "C"
