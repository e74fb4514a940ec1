#include "DBMan.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "AppTools.h"
#include "ProtectedValue.h"
#include "debugtrace.h"
#include "platform/resdir.h"
#include "platform/path.h"
#include "platform/protect.h"

namespace {

constexpr int kBusyTimeoutMs = 5000;

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A folder this process cannot create files in: SQLite can then make
// neither a -wal nor a -shm beside the database.
bool FolderIsReadOnly(const std::string& path) {
  std::string dir(platform::PathParent(path));
  return ::access(dir.empty() ? "." : dir.c_str(), W_OK) != 0;
}

// Commits in the -wal beside path that the file itself does not hold yet.
bool JournalHoldsCommits(const std::string& path) {
  struct stat wal {};
  return ::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0;
}

// "file:" URI that opens path as an immutable database (no journal, no
// shared memory, no locks). Characters that a URI gives a meaning to are
// escaped, so any file name reads as itself.
std::string ImmutableUri(const std::string& path) {
  std::string uri = "file:";
  char hex[4];
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20) {
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      uri += hex;
    } else {
      uri += static_cast<char>(c);
    }
  }
  return uri + "?immutable=1";
}

// One prepared statement, finalised when it goes.
class Stmt {
 public:
  Stmt(sqlite3* db, const std::string& sql) : db_(db) {
    if (db_) rc_ = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt_, nullptr);
  }
  ~Stmt() { sqlite3_finalize(stmt_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool ok() const { return stmt_ != nullptr && rc_ == SQLITE_OK; }
  sqlite3_stmt* get() const { return stmt_; }
  Stmt& Bind(int i, int v) {
    if (ok()) Check(sqlite3_bind_int(stmt_, i, v));
    return *this;
  }
  Stmt& Bind(int i, const std::string& v) {
    if (ok()) Check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() {
    if (!ok()) return rc_ == SQLITE_OK ? SQLITE_MISUSE : rc_;
    return sqlite3_step(stmt_);
  }
  std::string Error() const {
    if (!db_) return "database not open";
    return sqlite3_errmsg(db_);
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) rc_ = rc;
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_MISUSE;
};

thread_local int tQuiet = 0;
thread_local std::string tLastError;

int Fail(const std::string& error) {
  tLastError = error;
  if (tQuiet == 0) CDT_TRACE(3)("err:[%s]", error.c_str());
  return -1;
}

// Whether a table has a column (PRAGMA table_info).
bool HasColumn(sqlite3* db, const char* table, const char* column) {
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = std::string("PRAGMA table_info(") + table + ")";
  bool found = false;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    while (!found && sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* name = sqlite3_column_text(stmt, 1);
      found = name && sqlite3_stricmp(reinterpret_cast<const char*>(name), column) == 0;
    }
  }
  sqlite3_finalize(stmt);
  return found;
}

// Runs an insert, update or delete of one row: 0, or -1 (traced on error;
// silent when no row matched and mustChange is set).
int RunWrite(Stmt& s, bool mustChange) {
  int rc = s.Step();
  if (rc != SQLITE_DONE) return Fail(s.Error());
  if (mustChange && sqlite3_changes(sqlite3_db_handle(s.get())) == 0) return -1;
  return 0;
}

int ColumnIndex(sqlite3_stmt* stmt, const char* name) {
  int n = sqlite3_column_count(stmt);
  for (int i = 0; i < n; ++i) {
    const char* col = sqlite3_column_name(stmt, i);
    if (col && sqlite3_stricmp(col, name) == 0) return i;
  }
  return -1;
}

std::string TextColumn(sqlite3_stmt* stmt, const char* name) {
  int i = ColumnIndex(stmt, name);
  if (i < 0) return "";
  const unsigned char* text = sqlite3_column_text(stmt, i);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt, i)))
              : std::string();
}

int IntColumn(sqlite3_stmt* stmt, const char* name) {
  int i = ColumnIndex(stmt, name);
  return i < 0 ? 0 : sqlite3_column_int(stmt, i);
}

int64_t TimeColumns(sqlite3_stmt* stmt, const char* date, const char* time) {
  int64_t t = 0;
  FromDateTimeColumns(IntColumn(stmt, date), IntColumn(stmt, time), &t);
  return t;
}

int DateOf(int64_t t) {
  int date = 0, time = 0;
  ToDateTimeColumns(t, &date, &time);
  return date;
}

// The device password as stored: always protected.
bool ProtectPassword(const std::string& clear, std::string* stored) {
  if (platform::ProtectText(clear, stored)) return true;
  CDT_TRACE(3)("err:[%s]", "fail to protect the device password");
  return false;
}

std::string Timestamp() {
  time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

// Moves from to to without ever replacing to: false when to exists.
bool MoveNoReplace(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

// Flushes a written file to the disk before it takes a name that counts.
bool SyncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Copies a whole file through a temporary beside the target, then links it
// into place, so a cut copy never takes the target's name and an existing
// target is never replaced.
bool CopyFileNoReplace(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::string tmp = to + ".tmp-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  ::close(fd);
  bool ok;
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    ok = static_cast<bool>(out.flush());
  }
  ok = ok && SyncFile(tmp);
  if (!ok || !MoveNoReplace(tmp, to)) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

// What a check of a database file found. The file is sound when SQLite's
// own check passes and every table can be read.
struct FileCheck {
  int code = SQLITE_OK;      // the error that refused the file, or SQLITE_OK
  std::string description;   // SQLite's text, or the check's first finding
  std::string badTable;      // the first table that could not be read
  std::string tableError;    // and why
  bool Sound() const { return code == SQLITE_OK && badTable.empty(); }
  std::string Finding() const { return badTable.empty() ? description : badTable + ": " + tableError; }
};

// SQLite's quick_check: SQLITE_OK, or the error (SQLITE_CORRUPT with the
// first finding when the check ran and found damage).
int QuickCheck(sqlite3* db, std::string* description) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  if (rc != SQLITE_ROW) {
    *description = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
  }
  const unsigned char* first = sqlite3_column_text(stmt, 0);
  std::string finding = first ? reinterpret_cast<const char*>(first) : "";
  sqlite3_finalize(stmt);
  if (finding == "ok") return SQLITE_OK;
  *description = finding;
  return SQLITE_CORRUPT;
}

// Reads the first row of each table in check order; the first that fails
// ends the check. traceRows traces each first row's first column.
void CheckTables(sqlite3* db, bool traceRows, FileCheck* check) {
  for (const char* table : CDBMan::kTables) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, (std::string("SELECT * FROM ") + table).c_str(), -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      check->badTable = table;
      check->tableError = sqlite3_errmsg(db);
      sqlite3_finalize(stmt);
      return;
    }
    if (rc == SQLITE_ROW && traceRows) {
      const unsigned char* col0 = sqlite3_column_text(stmt, 0);
      CDT_TRACE(5)("Get table %s Col0=%s", table, col0 ? reinterpret_cast<const char*>(col0) : "");
    }
    sqlite3_finalize(stmt);
  }
}

// Checks a database file without changing it: read-only, so nothing is
// written to it, yet its -wal is read (an immutable open would ignore the
// last commits and could take a file cut in a checkpoint for a damaged one).
// immutable is only for a file that cannot be written and has no commits
// in a -wal: it is then read whole as it stands, making no -shm.
FileCheck CheckFile(const std::string& path, bool traceRows, bool immutable = false) {
  FileCheck check;
  sqlite3* db = nullptr;
  int rc = immutable ? sqlite3_open_v2(ImmutableUri(path).c_str(), &db,
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI, nullptr)
                     : sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    rc = QuickCheck(db, &check.description);
  } else {
    check.description = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  }
  check.code = rc;
  if (rc == SQLITE_OK) CheckTables(db, traceRows, &check);
  sqlite3_close(db);
  return check;
}

// The file could be read and is no database, or a damaged one. A file that
// could not be read at all (permissions, a busy disk) is not damaged and is
// left to the operator.
bool IsDamage(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// True when the copy is a sound database; traces why not.
bool IsSoundCopy(const std::string& bak) {
  if (!IsRegularFile(bak)) return false;
  FileCheck check = CheckFile(bak, false);
  if (check.Sound()) return true;
  CDT_TRACE(3)("err:[backup copy %s is damaged: %s]", bak.c_str(), check.Finding().c_str());
  return false;
}

// Sets the file at path (with its -wal and -shm) aside as
// "<name>.damaged-YYYYMMDDHHMMSS" and puts the sound copy in its place.
// Nothing moves unless the copy is sound; no rename replaces a file.
bool RestoreCopy(const std::string& path, std::string* setAside = nullptr) {
  const std::string bak = path + ".bak";
  if (!IsSoundCopy(bak)) return false;
  std::string stamp = Timestamp();
  std::string aside;
  for (int n = 0; n < 100; ++n) {
    std::string candidate = path + ".damaged-" + stamp + (n ? "-" + std::to_string(n) : "");
    if (!FileExists(candidate) && !FileExists(candidate + "-wal") && !FileExists(candidate + "-shm")) {
      aside = candidate;
      break;
    }
  }
  if (aside.empty()) return false;
  // The journal goes first: a stale -wal must never meet the copy.
  for (const char* suffix : {"-wal", "-shm"}) {
    if (FileExists(path + suffix) && !MoveNoReplace(path + suffix, aside + suffix)) return false;
  }
  if (FileExists(path)) {
    if (!MoveNoReplace(path, aside)) return false;
    CDT_TRACE(3)("%s set aside as %s", path.c_str(), aside.c_str());
    if (setAside) *setAside = aside;
  }
  return CopyFileNoReplace(bak, path);
}

}  // namespace

CDBMan::CDBMan() = default;

CDBMan::~CDBMan() {
  if (IsOpen()) BackupDatabase();
  Close();
}

std::string CDBMan::DatabasePath() { return platform::JoinPath(GetModuleDir(), "vyr.db"); }

std::string CDBMan::SchemaPath() { return platform::ResourcePath("db/vyr.sql"); }

int CDBMan::CreateEmptyDatabase(const std::string& path, StartState* state) {
  StartState ignored;
  StartState& found = state ? *state : ignored;
  found = StartState::kPresent;
  if (FileExists(path)) return 0;
  // A lost database comes back from its copy; a damaged copy is left as it
  // is (the open then fails and says so) rather than replaced by an empty
  // database at the next backup.
  if (FileExists(path + ".bak")) {
    if (!IsSoundCopy(path + ".bak")) {
      found = StartState::kCopyDamaged;
      return -1;
    }
    found = RestoreCopy(path) ? StartState::kRestored : StartState::kFailed;
    return found == StartState::kRestored ? 0 : -1;
  }
  found = StartState::kFailed;
  std::ifstream in(SchemaPath(), std::ios::binary);
  std::stringstream schema;
  schema << in.rdbuf();
  if (!in || schema.str().empty()) {
    CDT_TRACE(3)("err:[no schema at %s]", SchemaPath().c_str());
    return -1;
  }
  std::string dir(platform::PathParent(path));
  if (!dir.empty()) ::mkdir(dir.c_str(), 0700);
  // Built under a temporary name, so a cut run never leaves a half database.
  std::string tmp = path + ".new";
  ::unlink(tmp.c_str());
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  char* error = nullptr;
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, schema.str().c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) CDT_TRACE(3)("err:[%s]", error ? error : sqlite3_errstr(rc));
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK || !MoveNoReplace(tmp, path)) {
    ::unlink(tmp.c_str());
    return -1;
  }
  found = StartState::kCreated;
  return 0;
}

bool CDBMan::IsOpen() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mOpen;
}

void CDBMan::Show(const std::string& text) {
  if (mShow) mShow(text);
}

sqlite3* CDBMan::OpenConnection() {
  sqlite3* db = nullptr;
  int rc = mImmutable  ? sqlite3_open_v2(ImmutableUri(mPath).c_str(), &db,
                                         SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI, nullptr)
           : mReadOnly ? sqlite3_open_v2(mPath.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr)
                       : sqlite3_open_v2(mPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    CDT_TRACE(3)("err:[%s]", db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  if (mReadOnly) return db;
  // A read-only file stays in its journal mode; writes then fail and say so.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  // In WAL mode NORMAL keeps the file consistent through a crash or power
  // loss (the last commits may be lost); FULL would sync every row the UI
  // thread writes, tens of milliseconds each on a busy disk.
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  return db;
}

sqlite3* CDBMan::Connection() {
  std::lock_guard<std::mutex> lock(mLock);
  if (!mOpen) return nullptr;
  auto it = mConnections.find(std::this_thread::get_id());
  if (it != mConnections.end()) return it->second;
  sqlite3* db = OpenConnection();
  if (db) mConnections[std::this_thread::get_id()] = db;
  return db;
}

void CDBMan::ReleaseThreadConnection() {
  std::lock_guard<std::mutex> lock(mLock);
  auto it = mConnections.find(std::this_thread::get_id());
  if (it == mConnections.end()) return;
  sqlite3_close_v2(it->second);
  mConnections.erase(it);
}

int CDBMan::Close() {
  std::lock_guard<std::mutex> lock(mLock);
  for (auto& [id, db] : mConnections) sqlite3_close_v2(db);
  mConnections.clear();
  mOpen = false;
  mReadOnly = false;
  mImmutable = false;
  return 0;
}

bool CDBMan::IsReadOnly() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mOpen && mReadOnly;
}

int CDBMan::Open(const std::string& path, const std::string& /*password*/) {
  mRestoredAside.clear();
  mRestoreReason.clear();
  mRestored = false;
  bool readOnly = false, immutable = false;
  // A damaged file is replaced once by the sound copy, which is then opened.
  for (int attempt = 0;; ++attempt) {
    Close();
    if (!FileExists(path)) return -1;
    {
      std::lock_guard<std::mutex> lock(mLock);
      mPath = path;
    }
    // The whole file is checked before anything writes to it: a damaged file
    // must not be touched by a journal or become the copy. A database that
    // cannot be written is read as it stands when every commit is in the
    // file: no journal, no -shm (one made now would keep the file's read-only
    // mode and refuse writes after the file is writable again).
    readOnly = FolderIsReadOnly(path) || ::access(path.c_str(), W_OK) != 0;
    const bool unsavedJournal = JournalHoldsCommits(path);
    immutable = readOnly && !unsavedJournal;
    FileCheck check = CheckFile(path, true, immutable);
    if (check.code != SQLITE_OK && readOnly && unsavedJournal && !IsDamage(check.code)) {
      return OpenError(check.code,
                       check.description + " (" + path +
                           "-wal holds changes not yet in the database, and a read-only folder cannot hold what "
                           "reading them needs; open it once where the folder can be written)",
                       false);
    }
    int result = 0;
    if (check.code != SQLITE_OK) result = OpenError(check.code, check.description, attempt == 0);
    else if (!check.badTable.empty()) result = TableError(check.badTable, check.tableError, attempt == 0);
    if (result == 0) break;
    if (result < 0) return -1;
  }
  {
    std::lock_guard<std::mutex> lock(mLock);
    mOpen = true;
    mReadOnly = readOnly;
    mImmutable = immutable;
  }
  sqlite3* db = Connection();
  if (!db) {
    Close();
    return -1;
  }
  {
    const bool marks = HasColumn(db, "RecordTable", "provisional");
    std::lock_guard<std::mutex> lock(mLock);
    mRecordMarks = marks;
  }
  if (readOnly) {
    CDT_TRACE(3)("%s is opened read-only: changes cannot be saved", path.c_str());
    return 0;
  }
  // Only a database that passed the check replaces the copy.
  BackupDatabase();
  AddRecordMarks();
  return 0;
}

void CDBMan::AddRecordMarks() {
  if (HasRecordMarks()) return;
  // Default 1: the rows an older version wrote are each checked once.
  char* error = nullptr;
  const int rc = sqlite3_exec(Connection(), "ALTER TABLE RecordTable ADD COLUMN provisional INTEGER NOT NULL DEFAULT 1",
                              nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    CDT_TRACE(3)("err:[%s]", error ? error : sqlite3_errstr(rc));
    sqlite3_free(error);
    return;
  }
  std::lock_guard<std::mutex> lock(mLock);
  mRecordMarks = true;
}

bool CDBMan::HasRecordMarks() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mOpen && mRecordMarks;
}

int CDBMan::WriteTogether(const std::function<int()>& body) {
  sqlite3* db = Connection();
  if (!db) return Fail("database not open");
  // IMMEDIATE: a busy database refuses at the start, not at the commit.
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return Fail(sqlite3_errmsg(db));
  if (body() != 0) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return -1;
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    const std::string error = sqlite3_errmsg(db);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return Fail(error);
  }
  return 0;
}

CDBMan::QuietErrors::QuietErrors() { ++tQuiet; }
CDBMan::QuietErrors::~QuietErrors() { --tQuiet; }

std::string CDBMan::LastError() { return tLastError; }

int CDBMan::OpenError(int code, const std::string& description, bool mayRestore) {
  std::string message = std::string("ErrorMessage:") + sqlite3_errstr(code) + " Description:" + description;
  CDT_TRACE(3)("strMsg[%s]", message.c_str());
  return Damaged(message, IsDamage(code), mayRestore);
}

int CDBMan::TableError(const std::string& table, const std::string& description, bool mayRestore) {
  CDT_TRACE(3)("CheckDataBaseTable Description = [%s] table = [%s]", description.c_str(), table.c_str());
  char text[256];
  std::snprintf(text, sizeof text, "Database table %s is damaged. Please reinstall software!", table.c_str());
  return Damaged(text, true, mayRestore);
}

int CDBMan::Damaged(const std::string& message, bool damage, bool mayRestore) {
  if (damage && mayRestore) {
    std::string aside;
    if (RestoreDatabase(&aside)) {
      // The caller tells the operator, in the language in use, and goes on.
      mRestored = true;
      mRestoreReason = message;
      mRestoredAside = aside;
      CDT_TRACE(3)("the copy was restored over the damaged database");
      return 1;
    }
  }
  Show(damage ? message + NoCopyNote() : message);
  return -1;
}

std::string CDBMan::NoCopyNote() {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(mLock);
    path = mPath;
  }
  return "\nNo sound backup copy (" + path + ".bak) could be restored; " + path + " is left as it is.";
}

int CDBMan::CheckTable(const std::string& table) {
  Stmt s(Connection(), "SELECT * FROM " + table);
  int rc = s.Step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    CDT_TRACE(3)("CheckDataBaseTable Description = [%s] table = [%s]", s.Error().c_str(), table.c_str());
    char text[256];
    std::snprintf(text, sizeof text, "Database table %s is damaged. Please reinstall software!", table.c_str());
    Show(text);
    return 0;
  }
  if (rc == SQLITE_ROW) {
    const unsigned char* col0 = sqlite3_column_text(s.get(), 0);
    CDT_TRACE(5)("Get table %s Col0=%s", table.c_str(), col0 ? reinterpret_cast<const char*>(col0) : "");
  }
  return 1;
}

bool CDBMan::BackupDatabase() {
  if (IsReadOnly()) return false;  // nowhere to write the copy
  sqlite3* src = Connection();
  if (!src) return false;
  ++mBackups;
  if (mBackupObserver) mBackupObserver();
  std::string bak = mPath + ".bak";
  std::string tmp = bak + ".tmp";
  ::unlink(tmp.c_str());
  sqlite3* dest = nullptr;
  bool ok = sqlite3_open_v2(tmp.c_str(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_backup* backup = sqlite3_backup_init(dest, "main", src, "main");
    ok = backup != nullptr;
    if (ok) {
      int rc;
      for (int tries = 0; (rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED; ++tries) {
        if (tries * 10 >= kBusyTimeoutMs) break;
        sqlite3_sleep(10);
      }
      ok = rc == SQLITE_DONE;
      ok = sqlite3_backup_finish(backup) == SQLITE_OK && ok;
    }
    if (!ok) CDT_TRACE(3)("err:[%s]", sqlite3_errmsg(dest));
    // The copy is a plain file: no journal beside it to get lost or go stale.
    if (ok) sqlite3_exec(dest, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
  }
  sqlite3_close(dest);
  // The pages are copied as they are: a database damaged since it was opened
  // gives a damaged copy, which must never replace the sound one.
  if (ok) {
    FileCheck check = CheckFile(tmp, false);
    ok = check.Sound();
    if (!ok) {
      CDT_TRACE(3)("err:[the copy of %s fails its check, %s kept: %s]", mPath.c_str(), bak.c_str(),
                   check.Finding().c_str());
    }
  }
  ok = ok && ::rename(tmp.c_str(), bak.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

bool CDBMan::RestoreDatabase() { return RestoreDatabase(nullptr); }

bool CDBMan::RestoreDatabase(std::string* setAside) {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mConnections.empty()) return false;
    path = mPath.empty() ? DatabasePath() : mPath;
  }
  return RestoreCopy(path, setAside);
}

int CDBMan::GetLastAutoId() {
  sqlite3* db = Connection();
  if (!db) return -1;
  sqlite3_int64 id = sqlite3_last_insert_rowid(db);
  return id > 0 ? static_cast<int>(id) : -1;
}

// ---- groups

int CDBMan::AddGroup(GroupRow& row) {
  Stmt s(Connection(), "INSERT INTO GroupTable (groupName, parentGroupId) VALUES (?, ?)");
  s.Bind(1, row.groupName).Bind(2, row.parentGroupId);
  if (RunWrite(s, false) != 0) return -1;
  row.groupId = GetLastAutoId();
  return 0;
}

int CDBMan::UpdateGroup(const GroupRow& row) {
  Stmt s(Connection(), "UPDATE GroupTable SET groupName = ? WHERE groupId = ?");
  s.Bind(1, row.groupName).Bind(2, row.groupId);
  return RunWrite(s, true);
}

int CDBMan::DeleteGroup(const GroupRow& row) {
  Stmt s(Connection(), "DELETE FROM GroupTable WHERE groupId = ?");
  s.Bind(1, row.groupId);
  return RunWrite(s, true);
}

// ---- devices

int CDBMan::AddDevice(DeviceRow& row) {
  std::string stored;
  if (!ProtectPassword(row.devicePassword, &stored)) return -1;
  Stmt s(Connection(),
         "INSERT INTO DeviceTable (deviceAddress, devicePort, deviceUser, devicePassword, deviceName, deviceType, "
         "subDeviceCount, groupId) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  s.Bind(1, row.deviceAddress).Bind(2, row.devicePort).Bind(3, row.deviceUser).Bind(4, stored);
  s.Bind(5, row.deviceName).Bind(6, row.deviceType).Bind(7, row.subDeviceCount).Bind(8, row.groupId);
  if (RunWrite(s, false) != 0) return -1;
  row.deviceId = GetLastAutoId();
  return 0;
}

int CDBMan::UpdateDevice(const DeviceRow& row) {
  std::string stored;
  if (!ProtectPassword(row.devicePassword, &stored)) return -1;
  Stmt s(Connection(),
         "UPDATE DeviceTable SET deviceAddress = ?, devicePort = ?, deviceUser = ?, devicePassword = ?, "
         "deviceName = ? WHERE deviceId = ?");
  s.Bind(1, row.deviceAddress).Bind(2, row.devicePort).Bind(3, row.deviceUser).Bind(4, stored);
  s.Bind(5, row.deviceName).Bind(6, row.deviceId);
  return RunWrite(s, true);
}

int CDBMan::DeleteDevice(const DeviceRow& row) {
  Stmt s(Connection(), "DELETE FROM DeviceTable WHERE deviceId = ?");
  s.Bind(1, row.deviceId);
  return RunWrite(s, true);
}

int CDBMan::FindDeviceIdByAddress(const DeviceRow& row) {
  Stmt s(Connection(), "SELECT * FROM DeviceTable WHERE deviceAddress = ? ORDER BY deviceId LIMIT 1");
  s.Bind(1, row.deviceAddress);
  int rc = s.Step();
  if (rc == SQLITE_ROW) return IntColumn(s.get(), "deviceId");
  if (rc != SQLITE_DONE) Fail(s.Error());
  return -1;
}

void CDBMan::ReadDeviceRow(sqlite3_stmt* stmt, DeviceRow& row) {
  row.deviceId = IntColumn(stmt, "deviceId");
  row.deviceAddress = TextColumn(stmt, "deviceAddress");
  row.devicePort = IntColumn(stmt, "devicePort");
  row.deviceUser = TextColumn(stmt, "deviceUser");
  row.devicePassword = UnprotectSetting("devicePassword", TextColumn(stmt, "devicePassword"));
  row.deviceName = TextColumn(stmt, "deviceName");
  row.deviceType = TextColumn(stmt, "deviceType");
  row.subDeviceCount = IntColumn(stmt, "subDeviceCount");
  row.groupId = IntColumn(stmt, "groupId");
}

// ---- recordings

int CDBMan::AddRecord(RecordRow& row) {
  int startDate, startTime, stopDate, stopTime;
  ToDateTimeColumns(row.start, &startDate, &startTime);
  ToDateTimeColumns(row.stop, &stopDate, &stopTime);
  const bool marks = HasRecordMarks();
  Stmt s(Connection(),
         marks ? "INSERT INTO RecordTable (channel, filePath, startDate, startTime, stopDate, stopTime, recordType, "
                 "provisional) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"
               : "INSERT INTO RecordTable (channel, filePath, startDate, startTime, stopDate, stopTime, recordType) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?)");
  s.Bind(1, row.channel).Bind(2, row.filePath).Bind(3, startDate).Bind(4, startTime);
  s.Bind(5, stopDate).Bind(6, stopTime).Bind(7, row.recordType);
  if (marks) s.Bind(8, row.provisional ? 1 : 0);
  if (RunWrite(s, false) != 0) return -1;
  row.autoId = GetLastAutoId();
  return 0;
}

namespace {

// Updates the oldest row of the path: SQLITE_DONE with changes() telling
// whether there was one, or the error code.
int UpdateRecordRow(sqlite3* db, bool marks, const RecordRow& row, std::string* error) {
  int startDate, startTime, stopDate, stopTime;
  ToDateTimeColumns(row.start, &startDate, &startTime);
  ToDateTimeColumns(row.stop, &stopDate, &stopTime);
  Stmt s(db, std::string("UPDATE RecordTable SET channel = ?, filePath = ?, startDate = ?, startTime = ?, stopDate = ?, "
                         "stopTime = ?, recordType = ?") +
                 (marks ? ", provisional = ?" : "") +
                 " WHERE autoId = (SELECT autoId FROM RecordTable WHERE filePath = ? ORDER BY autoId LIMIT 1)");
  s.Bind(1, row.channel).Bind(2, row.filePath).Bind(3, startDate).Bind(4, startTime);
  s.Bind(5, stopDate).Bind(6, stopTime).Bind(7, row.recordType);
  int i = 8;
  if (marks) s.Bind(i++, row.provisional ? 1 : 0);
  s.Bind(i, row.filePath);
  const int rc = s.Step();
  if (rc != SQLITE_DONE) *error = s.Error();
  return rc;
}

}  // namespace

int CDBMan::UpdateRecordByPath(const RecordRow& row) {
  sqlite3* db = Connection();
  std::string error;
  const int rc = UpdateRecordRow(db, HasRecordMarks(), row, &error);
  if (rc != SQLITE_DONE) return Fail(db ? error : "database not open");
  return sqlite3_changes(db) == 0 ? -1 : 0;
}

int CDBMan::PutRecord(RecordRow& row) {
  sqlite3* db = Connection();
  std::string error;
  const int rc = UpdateRecordRow(db, HasRecordMarks(), row, &error);
  if (rc != SQLITE_DONE) return Fail(db ? error : "database not open");
  if (sqlite3_changes(db) > 0) return 0;
  return AddRecord(row);
}

int CDBMan::RemoveRecordByPath(const std::string& filePath) {
  Stmt s(Connection(),
         "DELETE FROM RecordTable WHERE autoId = "
         "(SELECT autoId FROM RecordTable WHERE filePath = ? ORDER BY autoId DESC LIMIT 1)");
  s.Bind(1, filePath);
  return RunWrite(s, false);
}

int CDBMan::RemoveRecordsByPath(const std::string& filePath) {
  Stmt s(Connection(), "DELETE FROM RecordTable WHERE filePath = ?");
  s.Bind(1, filePath);
  return RunWrite(s, false);
}

int CDBMan::RemoveRecordById(int64_t autoId) {
  Stmt s(Connection(), "DELETE FROM RecordTable WHERE autoId = ?");
  s.Bind(1, autoId);
  return RunWrite(s, false);
}

int CDBMan::DeleteRecordByPath(const std::string& filePath) {
  // The newest row of the path: the one its start added.
  Stmt s(Connection(),
         "DELETE FROM RecordTable WHERE autoId = "
         "(SELECT autoId FROM RecordTable WHERE filePath = ? ORDER BY autoId DESC LIMIT 1)");
  s.Bind(1, filePath);
  return RunWrite(s, true);
}

namespace {

// Steps a RecordTable statement to its end, appending rows. An error on the
// first step is the query failing (queryFailed); a later one stops reading
// with the rows so far kept. Errors are traced.
int StepRecordRows(sqlite3_stmt* stmt, RecordRows& rows, bool* queryFailed) {
  size_t before = rows.size();
  bool first = true;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    first = false;
    RecordRow row;  // the key is not read
    row.channel = IntColumn(stmt, "channel");
    row.filePath = TextColumn(stmt, "filePath");
    row.recordType = TextColumn(stmt, "recordType");
    row.start = TimeColumns(stmt, "startDate", "startTime");
    row.stop = TimeColumns(stmt, "stopDate", "stopTime");
    row.provisional = IntColumn(stmt, "provisional") != 0;
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) {
    Fail(sqlite3_errmsg(sqlite3_db_handle(stmt)));
    if (queryFailed) *queryFailed = first;
  }
  return rows.size() > before ? 0 : -1;
}

}  // namespace

int CDBMan::ReadRecordRows(sqlite3_stmt* stmt, RecordRows& rows) { return StepRecordRows(stmt, rows, nullptr); }

int CDBMan::QueryRecordSteps(const char* first, const char* second, int channel, int64_t day, RecordRows& rows) {
  rows.clear();
  sqlite3* db = Connection();
  int result = 0;
  // Recordings that began the day before and ended on the day, then those
  // that began on the day. A failed step does not stop the other.
  for (int step = 0; step < 2; ++step) {
    Stmt s(db, step == 0 ? first : second);
    int i = 1;
    if (channel >= 0) s.Bind(i++, channel);
    if (step == 0) s.Bind(i++, PreviousDateColumn(day));
    s.Bind(i, DateOf(day));
    bool failed = false;
    if (s.ok()) StepRecordRows(s.get(), rows, &failed);
    else failed = Fail(s.Error()) != 0;
    if (failed) result = -1;
  }
  return result;
}

int CDBMan::QueryRecords(int64_t day, RecordRows& rows) {
  return QueryRecordSteps("SELECT * FROM RecordTable WHERE startDate = ? AND stopDate = ? ORDER BY autoId",
                          "SELECT * FROM RecordTable WHERE startDate = ? ORDER BY autoId", -1, day, rows);
}

int CDBMan::QueryChannelRecords(int channel, int64_t day, RecordRows& rows) {
  if (channel < 0) {
    rows.clear();
    return 0;  // no pane has a negative number
  }
  return QueryRecordSteps(
      "SELECT * FROM RecordTable WHERE channel = ? AND startDate = ? AND stopDate = ? ORDER BY autoId",
      "SELECT * FROM RecordTable WHERE channel = ? AND startDate = ? ORDER BY autoId", channel, day, rows);
}

// ---- snapshots

int CDBMan::AddSnap(SnapRow& row) {
  char source[32];
  if (row.subChannel == -1) std::snprintf(source, sizeof source, "%d", row.channel);
  else std::snprintf(source, sizeof source, "%d.%d", row.channel, row.subChannel);
  int date, time;
  ToDateTimeColumns(row.time, &date, &time);
  Stmt s(Connection(), "INSERT INTO SnapTable (deviceId, filePath, snapDate, snapTime) VALUES (?, ?, ?, ?)");
  s.Bind(1, std::string(source)).Bind(2, row.filePath).Bind(3, date).Bind(4, time);
  if (RunWrite(s, false) != 0) return -1;
  row.autoId = GetLastAutoId();
  return 0;
}

int CDBMan::QuerySnaps(const std::string& source, int64_t day, SnapRows& rows) {
  Stmt s(Connection(), source.empty() ? "SELECT * FROM SnapTable WHERE snapDate = ? ORDER BY snapId"
                                      : "SELECT * FROM SnapTable WHERE deviceId = ? AND snapDate = ? ORDER BY snapId");
  int i = 1;
  if (!source.empty()) s.Bind(i++, source);
  s.Bind(i, DateOf(day));
  bool read = false;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    read = true;
    SnapRow row;
    row.filePath = TextColumn(s.get(), "filePath");
    row.time = TimeColumns(s.get(), "snapDate", "snapTime");
    if (IsRegularFile(row.filePath)) rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) Fail(s.Error());
  return read ? 0 : -1;
}

// ---- users

int CDBMan::ReadUsers(UserRows& rows) {
  rows.clear();
  Stmt s(Connection(), "SELECT * FROM UserTable ORDER BY autoId");
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    UserRow row;
    row.autoId = IntColumn(s.get(), "autoId");
    row.user = TextColumn(s.get(), "user");
    row.password = TextColumn(s.get(), "password");
    row.auth = TextColumn(s.get(), "auth");
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) {
    CDT_TRACE(3)("[%s]", s.Error().c_str());
    return -1;
  }
  return 0;
}

int CDBMan::AddUser(UserRow& row) {
  Stmt s(Connection(), "INSERT INTO UserTable (user, password, auth) VALUES (?, ?, ?)");
  s.Bind(1, row.user).Bind(2, row.password).Bind(3, row.auth);
  if (RunWrite(s, false) != 0) return -1;
  row.autoId = GetLastAutoId();
  return 0;
}

int CDBMan::UpdateUser(const UserRow& row) {
  Stmt s(Connection(), "UPDATE UserTable SET user = ?, password = ?, auth = ? WHERE autoId = ?");
  s.Bind(1, row.user).Bind(2, row.password).Bind(3, row.auth).Bind(4, row.autoId);
  return RunWrite(s, true);
}

int CDBMan::DeleteUser(const std::string& name) {
  Stmt s(Connection(),
         "DELETE FROM UserTable WHERE autoId = (SELECT autoId FROM UserTable WHERE user = ? ORDER BY autoId LIMIT 1)");
  s.Bind(1, name);
  return RunWrite(s, true);
}

// ---- logs

int CDBMan::AddLog(LogRow& row) {
  int date, time;
  ToDateTimeColumns(row.time, &date, &time);
  Stmt s(Connection(), "INSERT INTO LogTable (user, type, log, logDate, logTime) VALUES (?, ?, ?, ?, ?)");
  s.Bind(1, row.user).Bind(2, row.type).Bind(3, row.log).Bind(4, date).Bind(5, time);
  if (RunWrite(s, false) != 0) return -1;
  row.autoId = GetLastAutoId();
  return 0;
}

int CDBMan::QueryLogs(const std::string& type, int64_t day, LogRows& rows) {
  Stmt s(Connection(), type.empty() ? "SELECT * FROM LogTable WHERE logDate = ? ORDER BY logTime, autoId"
                                    : "SELECT * FROM LogTable WHERE logDate = ? AND type = ? ORDER BY logTime, autoId");
  s.Bind(1, DateOf(day));
  if (!type.empty()) s.Bind(2, type);
  bool read = false;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    read = true;
    LogRow row;
    row.autoId = IntColumn(s.get(), "autoId");
    row.user = TextColumn(s.get(), "user");
    row.type = TextColumn(s.get(), "type");
    row.log = TextColumn(s.get(), "log");
    row.time = TimeColumns(s.get(), "logDate", "logTime");
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) Fail(s.Error());
  return read ? 0 : -1;
}
