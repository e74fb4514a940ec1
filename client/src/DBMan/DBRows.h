#pragma once
// The rows that carry table contents between the database and the program.
// Times are 64-bit seconds since 1970 (UTC); the tables store them as local
// date (YYYYMMDD) and time (HHMMSS) integers.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct GroupRow {
  int groupId = -1;
  int parentGroupId = 0;
  std::string groupName;
};

struct DeviceRow {
  int deviceId = -1;
  int groupId = 0;
  std::string deviceName;
  std::string deviceType;
  int subDeviceCount = 0;
  std::string deviceAddress;
  int devicePort = 0;
  std::string deviceUser;
  std::string devicePassword;  // clear in the row; protected in the table
};

struct RecordRow {
  int autoId = -1;
  int channel = -1;
  std::string filePath;
  std::string recordType;
  int64_t start = 0;
  int64_t stop = 0;
  // Its recording has not ended yet, or ended without its final stop
  // written: the repair at start checks it against its file.
  bool provisional = false;
};

struct SnapRow {
  int autoId = -1;
  int channel = -1;
  int subChannel = -1;
  std::string filePath;
  int64_t time = 0;
};

struct UserRow {
  int autoId = -1;
  std::string user;
  std::string password;  // the stored form (UserMan)
  std::string auth;      // rights list: each right name followed by ","
};

struct LogRow {
  int autoId = -1;
  std::string user;
  std::string type;  // "SYSTEM" or "ALARM"
  std::string log;
  int64_t time = 0;

  // A "SYSTEM" row of text, dated now.
  static LogRow System(const std::string& text) {
    LogRow row;
    row.type = "SYSTEM";
    row.log = text;
    row.time = static_cast<int64_t>(std::time(nullptr));
    return row;
  }
};

using RecordRows = std::vector<RecordRow>;
using SnapRows = std::vector<SnapRow>;
using UserRows = std::vector<UserRow>;
using LogRows = std::vector<LogRow>;

// Local date and time columns of a point in time; false when it cannot be
// converted.
bool ToDateTimeColumns(int64_t t, int* date, int* time);
// The point in time of local date and time columns (daylight saving decided
// by the system); false (and 0) when they do not form a valid time.
bool FromDateTimeColumns(int date, int time, int64_t* t);
// The date column of the day before that of t.
int PreviousDateColumn(int64_t t);
