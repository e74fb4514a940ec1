#pragma once
// The program's database: vyr.db in the program folder (SQLite, one
// connection per thread, WAL, 5 s busy timeout, bound parameters only). It
// checks the whole file and the six tables when it opens, keeps one sound
// copy vyr.db.bak (refreshed with the backup API after the check passed,
// after each stopped recording and at exit), and puts the copy back when the
// file is damaged. Row operations answer 0 / -1 (or their documented value) and trace
// database errors; they never show them. Any thread: each uses its own
// connection, opened on first use.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "DBRows.h"
#include "DeviceCatalog.h"

struct sqlite3;
struct sqlite3_stmt;

class CDBMan {
 public:
  CDBMan();
  // Takes the last copy (when open), then closes every connection.
  virtual ~CDBMan();
  CDBMan(const CDBMan&) = delete;
  CDBMan& operator=(const CDBMan&) = delete;

  // <program folder>/vyr.db and the schema resource "db/vyr.sql".
  static std::string DatabasePath();
  static std::string SchemaPath();
  // Start-up: a missing database is put back from a sound copy, or made
  // empty from the schema when there is no copy. 0 when the database exists
  // or was made; -1 when it could not be made (a damaged copy is left alone).
  static int CreateEmptyDatabase(const std::string& path = DatabasePath());

  // How messages reach the operator (the UI installs a message box); by
  // default they are only traced.
  void SetMessageBox(std::function<void(const std::string&)> show) { mShow = std::move(show); }

  // 0 when the file is a sound database (SQLite's quick_check passes) and
  // all six tables read; the copy is then refreshed. -1 when it is missing
  // (nothing shown), cannot be read (message), or is damaged or lacks a table
  // (message; later tables unchecked). A damaged file is set aside and a
  // sound copy restored for the next open; without a sound copy nothing is
  // changed and the message says so. The password is not used (kept for
  // callers). Never creates a file, table or column.
  int Open(const std::string& path, const std::string& password = "");
  // 1 when "SELECT * FROM <table>" ran (traces the first row's first column).
  int CheckTable(const std::string& table);
  // Refreshes the copy from the open database; the copy is replaced only by
  // one that passes the check, so a database damaged since it was opened
  // never overwrites the sound copy (false then).
  bool BackupDatabase();
  // Puts a sound copy back: the current file and its -wal and -shm are moved
  // aside as "<name>.damaged-YYYYMMDDHHMMSS" (never over a file). False, with
  // nothing moved, when the copy is missing or fails the check. Needs every
  // connection closed (Open runs it only before connecting).
  bool RestoreDatabase();
  // The key of the calling thread's last insertion, -1 when none.
  int GetLastAutoId();
  int Close();
  bool IsOpen() const;

  // The calling thread's connection (opened on first use); null while the
  // database is not open. Valid until that thread calls
  // ReleaseThreadConnection or Close runs.
  sqlite3* Connection();
  void ReleaseThreadConnection();

  // The stored device list; the program changes groups and devices through
  // it, so that the trees follow.
  DeviceCatalog& Devices() { return mDevices; }

  // Groups and devices (the catalog's storage).
  int AddGroup(GroupRow& row);
  int UpdateGroup(const GroupRow& row);
  int DeleteGroup(const GroupRow& row);
  int AddDevice(DeviceRow& row);
  int UpdateDevice(const DeviceRow& row);  // address, port, user, password, name
  int DeleteDevice(const DeviceRow& row);
  int FindDeviceIdByAddress(const DeviceRow& row);
  // Fills all nine fields from the current row of a stepped DeviceTable
  // statement (devicePassword unprotected).
  static void ReadDeviceRow(sqlite3_stmt* stmt, DeviceRow& row);

  // Recordings.
  int AddRecord(RecordRow& row);
  int UpdateRecordByPath(const RecordRow& row);
  // Removes the newest row of the path (a recording that left no file).
  int DeleteRecordByPath(const std::string& filePath);
  int QueryRecords(int64_t day, RecordRows& rows);
  int QueryChannelRecords(int channel, int64_t day, RecordRows& rows);
  // Steps a RecordTable statement to its end, appending rows; -1 when it
  // gave no row.
  static int ReadRecordRows(sqlite3_stmt* stmt, RecordRows& rows);

  // Snapshots, users, logs.
  int AddSnap(SnapRow& row);
  int QuerySnaps(const std::string& source, int64_t day, SnapRows& rows);
  int ReadUsers(UserRows& rows);
  int AddUser(UserRow& row);
  int UpdateUser(const UserRow& row);
  int DeleteUser(const std::string& name);
  int AddLog(LogRow& row);
  int QueryLogs(const std::string& type, int64_t day, LogRows& rows);

  static constexpr const char* kTables[] = {"DeviceTable", "GroupTable", "RecordTable",
                                            "SnapTable",   "UserTable",  "LogTable"};

 private:
  int OpenError(int code, const std::string& description);
  int TableError(const std::string& table, const std::string& description);
  // Restores the copy over a damaged file: "" when done, else a line for
  // the message saying that nothing was changed.
  std::string RestoreOrNote();
  void Show(const std::string& text);
  sqlite3* OpenConnection();
  int QueryRecordSteps(const char* first, const char* second, int channel, int64_t day, RecordRows& rows);

  std::function<void(const std::string&)> mShow;
  mutable std::mutex mLock;
  std::string mPath;                               // guarded by mLock
  bool mOpen = false;                              // guarded by mLock
  std::map<std::thread::id, sqlite3*> mConnections;  // guarded by mLock
  DeviceCatalog mDevices{*this};
};
