/*
 * Builds recording and snapshot paths from a pane number and one instant, and tests a week mask
 * for an instant. Both path makers format the dated middle part once, then try numbered candidates
 * until one is not taken; nothing is created here, not even the folders.
 */
#include "RecordFileNames.h"

#include <cstdio>

#include "fileex.h"

namespace {

constexpr int kMaxCounter = 999999;

bool TakenOnDisk(const std::string& path) { return CFileEx::FileExists(path.c_str()) != 0; }

// "/YYYY.MM.DD/Qpp/Qpp_YYYY.MM.DD hh_mm_ss" of t in local time.
std::string MiddlePart(int pane, time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  const int y = tm.tm_year + 1900, mo = tm.tm_mon + 1, d = tm.tm_mday;
  char buf[96];
  std::snprintf(buf, sizeof buf, "/%04d.%02d.%02d/Q%02d/Q%02d_%04d.%02d.%02d %02d_%02d_%02d", y, mo, d, pane, pane, y,
                mo, d, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// The first candidate not taken; candidate(n) builds the n-th.
template <typename Candidate>
std::string FirstFree(const Candidate& candidate, const NameTakenFn& taken) {
  // Candidate 0 carries no number, so a second file of the same pane and second gets "(1)".
  for (int n = 0; n <= kMaxCounter; ++n) {
    std::string path = candidate(n);
    if (!(taken ? taken(path) : TakenOnDisk(path))) return path;
  }
  return "";
}

}  // namespace

const char* RecordKindName(int kind) {
  static const char* const kNames[] = {"none", "manual", "schedule", "motionAlarm", "ioAlarm"};
  return kind >= 0 && kind < 5 ? kNames[kind] : "";
}

std::string MakeRecordFilePath(const std::string& folder, int pane, int kind, const std::string& extension,
                               time_t t, const NameTakenFn& taken) {
  const std::string middle = MiddlePart(pane, t);
  // An unknown kind gives an empty name, so the path then ends in "_" and the extension.
  const std::string name = RecordKindName(kind);
  return FirstFree(
      [&](int n) {
        if (n == 0) return folder + middle + "_" + name + extension;
        return folder + middle + "(" + std::to_string(n) + ")_" + name + extension;
      },
      taken);
}

std::string MakeSnapshotFilePath(const std::string& folder, const std::string& extension, int pane, time_t t,
                                 const NameTakenFn& taken) {
  const std::string middle = MiddlePart(pane, t);
  return FirstFree(
      [&](int n) {
        if (n == 0) return folder + middle + extension;
        return folder + middle + "(" + std::to_string(n) + ")" + extension;
      },
      taken);
}

std::string MakeSnapshotFilePath(const std::string& folder, const std::string& extension, int pane) {
  return MakeSnapshotFilePath(folder, extension, pane, std::time(nullptr));
}

// The mask must have 42 readable bytes: Saturday 23:30 reads the last, 6 * 6 + 47 / 8 = 41.
bool MaskHoldsTime(const uint8_t* mask, time_t t) {
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return false;
  // Wednesday 14:45 is slot 29 of day 3: byte 3 * 6 + 3 = 21, bit 5.
  const int slot = tm.tm_hour * 2 + (tm.tm_min >= 30 ? 1 : 0);
  return (mask[tm.tm_wday * 6 + slot / 8] >> (slot % 8)) & 1;
}
