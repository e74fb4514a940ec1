#pragma once
// The program's database: vyr.db in the program folder (SQLite, one
// connection per thread, WAL, 5 s busy timeout, bound parameters only). It
// checks the whole file and the six tables when it opens, keeps one sound
// copy vyr.db.bak (refreshed with the backup API after the check passed, on
// the recording rows' own schedule and at exit), and puts the copy back when
// the file is damaged. Row operations answer 0 / -1 (or their documented value) and trace
// database errors; they never show them. Any thread: each uses its own
// connection, opened on first use.
#include <atomic>
#include <cstdint>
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
  // What start-up found of the database file.
  enum class StartState {
    kPresent,      // the file was there
    kCreated,      // made empty from the schema (no file, no copy)
    kRestored,     // missing, put back from its sound copy
    kCopyDamaged,  // missing, and its copy is damaged (left alone)
    kFailed,       // could not be made or put back
  };
  // Start-up: a missing database is put back from a sound copy, or made
  // empty from the schema when there is no copy. 0 when the database exists
  // or was made; -1 when it could not be made (a damaged copy is left alone).
  static int CreateEmptyDatabase(const std::string& path = DatabasePath(), StartState* state = nullptr);

  // How messages reach the operator (the UI installs a message box); by
  // default they are only traced.
  void SetMessageBox(std::function<void(const std::string&)> show) { mShow = std::move(show); }

  // 0 when the file is a sound database (SQLite's quick_check passes) and
  // all six tables read; the copy is then refreshed. A damaged file (or one
  // that lacks a table) is set aside and the sound copy put in its place and
  // opened: 0 then too, nothing shown, and RestoredFromCopy() says so for the
  // caller to tell the operator. A sound database that cannot be written
  // opens read-only (IsReadOnly); one whose -wal holds commits that cannot be
  // read from its read-only folder is refused with a message saying so. -1
  // when the file is missing (nothing shown), cannot be read (message), or is
  // damaged without a sound copy (message, saying that nothing was changed;
  // later tables unchecked). The password is not used (kept for callers).
  // Never creates a file, table or column.
  int Open(const std::string& path, const std::string& password = "");
  // After Open: true when the copy replaced a damaged file; the reason it
  // was damaged and where it was set aside ("" when nothing was there).
  bool RestoredFromCopy() const { return mRestored; }
  const std::string& RestoreReason() const { return mRestoreReason; }
  const std::string& RestoredAside() const { return mRestoredAside; }
  // 1 when "SELECT * FROM <table>" ran (traces the first row's first column).
  int CheckTable(const std::string& table);
  // Refreshes the copy from the open database; the copy is replaced only by
  // one that passes the check, so a database damaged since it was opened
  // never overwrites the sound copy (false then).
  bool BackupDatabase();
  // Copies taken since the start (tests count them).
  uint64_t BackupCount() const { return mBackups.load(); }
  // Tests: called on the backing-up thread as each copy begins.
  void SetBackupObserver(std::function<void()> observer) { mBackupObserver = std::move(observer); }
  // Puts a sound copy back: the current file and its -wal and -shm are moved
  // aside as "<name>.damaged-YYYYMMDDHHMMSS" (never over a file). False, with
  // nothing moved, when the copy is missing or fails the check. Needs every
  // connection closed (Open runs it only before connecting).
  bool RestoreDatabase();
  // The key of the calling thread's last insertion, -1 when none.
  int GetLastAutoId();
  int Close();
  bool IsOpen() const;
  // True while the open database cannot be written (the file or its folder
  // is read-only): rows read as usual, every change answers -1, and no copy
  // is taken. The caller tells the operator.
  bool IsReadOnly() const;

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

  // Recordings. A row's provisional mark is written with it when the table
  // has its column (HasRecordMarks).
  int AddRecord(RecordRow& row);
  int UpdateRecordByPath(const RecordRow& row);
  // Sets the (oldest) row of the path, or adds it when there is none: a
  // write that may be tried again. 0 / -1 on a database error.
  int PutRecord(RecordRow& row);
  // Removes the newest row of the path: 0 also when it has none; -1 on a
  // database error.
  int RemoveRecordByPath(const std::string& filePath);
  // Removes every row of the path (its file is gone): 0 also when it has
  // none; -1 on a database error.
  int RemoveRecordsByPath(const std::string& filePath);
  // Removes the row of that autoId: 0 also when there is none; -1 on a
  // database error.
  int RemoveRecordById(int64_t autoId);
  // RecordTable marks the rows of recordings not yet finished (its column
  // "provisional", added when an older file lacks it). False for a file that
  // lacks it and cannot be written: every row is then taken as provisional.
  bool HasRecordMarks() const;
  // Removes the newest row of the path (a recording that left no file).
  int DeleteRecordByPath(const std::string& filePath);
  int QueryRecords(int64_t day, RecordRows& rows);
  int QueryChannelRecords(int channel, int64_t day, RecordRows& rows);
  // Steps a RecordTable statement to its end, appending rows; -1 when it
  // gave no row.
  static int ReadRecordRows(sqlite3_stmt* stmt, RecordRows& rows);

  // Runs body in one transaction on the calling thread's connection: it
  // commits when body answers 0, else rolls back. 0 / -1.
  int WriteTogether(const std::function<int()>& body);
  // While one lives, the calling thread's database errors are kept for
  // LastError() but not traced: a writer that tries again traces once.
  class QuietErrors {
   public:
    QuietErrors();
    ~QuietErrors();
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;
  };
  // The calling thread's last database error text ("" when none yet).
  static std::string LastError();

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
  // 1 when the copy was restored in place of the damaged file (the open goes
  // on with it), -1 when the message was shown.
  int OpenError(int code, const std::string& description, bool mayRestore);
  int TableError(const std::string& table, const std::string& description, bool mayRestore);
  int Damaged(const std::string& message, bool damage, bool mayRestore);
  // The line for a message saying that no copy could be restored.
  std::string NoCopyNote();
  bool RestoreDatabase(std::string* setAside);
  void Show(const std::string& text);
  sqlite3* OpenConnection();
  // Adds RecordTable's provisional column to a file made before it existed;
  // the rows it holds are then all provisional, checked once.
  void AddRecordMarks();
  int QueryRecordSteps(const char* first, const char* second, int channel, int64_t day, RecordRows& rows);

  std::function<void(const std::string&)> mShow;
  bool mRestored = false;  // UI thread, as Open
  std::string mRestoreReason;
  std::string mRestoredAside;
  mutable std::mutex mLock;
  std::string mPath;                               // guarded by mLock
  bool mOpen = false;                              // guarded by mLock
  bool mReadOnly = false;                          // guarded by mLock
  bool mImmutable = false;                         // guarded by mLock: read without journal or locks
  bool mRecordMarks = false;                       // guarded by mLock
  std::map<std::thread::id, sqlite3*> mConnections;  // guarded by mLock
  DeviceCatalog mDevices{*this};
  std::atomic<uint64_t> mBackups{0};
  std::function<void()> mBackupObserver;  // set before any backup
};
