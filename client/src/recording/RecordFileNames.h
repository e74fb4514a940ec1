#pragma once
// Names of local recordings and snapshots, the names of the record kinds and
// the week masks that say when a camera records. Pure functions; any thread.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

// Record kinds; their names also fill RecordTable's recordType.
inline constexpr int kRecordNone = 0;
inline constexpr int kRecordManual = 1;
inline constexpr int kRecordSchedule = 2;
inline constexpr int kRecordMotionAlarm = 3;
inline constexpr int kRecordIoAlarm = 4;

// "none", "manual", "schedule", "motionAlarm", "ioAlarm"; "" for any other.
const char* RecordKindName(int kind);

// Whether a path is taken; the default asks the file system.
using NameTakenFn = std::function<bool(const std::string& path)>;

// folder + "/YYYY.MM.DD/Qpp/Qpp_YYYY.MM.DD hh_mm_ss" + "_" + kind + extension,
// with "(n)" before the kind from the second candidate on: the first name not
// taken, all fields from the one instant t in local time; "" when a million
// candidates are taken.
std::string MakeRecordFilePath(const std::string& folder, int pane, int kind, const std::string& extension,
                               time_t t, const NameTakenFn& taken = {});
// The same without a kind: folder + middle part + extension, then "(n)".
std::string MakeSnapshotFilePath(const std::string& folder, const std::string& extension, int pane, time_t t,
                                 const NameTakenFn& taken = {});
// Now.
std::string MakeSnapshotFilePath(const std::string& folder, const std::string& extension, int pane);

// A week mask: seven days of six bytes, Sunday first; half hour s of day d is
// bit (s mod 8) of byte d * 6 + s / 8.
inline constexpr size_t kRecordTimeMaskSize = 42;
// Whether the mask holds the half hour of t (local time).
bool MaskHoldsTime(const uint8_t* mask, time_t t);
