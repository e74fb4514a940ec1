/*
 * Brings recording files and their database rows back into agreement on a background thread. Start
 * gathers folders and launches Run, which repeats Pass while more was asked meanwhile. Pass reads
 * the rows, walks the dated folders, gathers doubtful files as jobs and drops rows whose files are
 * gone; then it rebuilds cut files through the repair function and stores the span read from each
 * index. StateOf and DurationMs read the MP4 boxes directly. Files the row keeper knows are passed
 * over, and mPassLock guards the folder list and the run flags.
 */
#include "CutRecordingRepair.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <vector>

#include "DBMan.h"
#include "RecordFileNames.h"
#include "RecordRowKeeper.h"
#include "debugtrace.h"
#include "platform/drives.h"

namespace {

// MP4 stores its numbers with the high byte first: 00 00 01 02 is 258.
uint32_t Be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint64_t Be64(const unsigned char* p) { return (uint64_t{Be32(p)} << 32) | Be32(p + 4); }

// A short read counts as a failure. The position is passed in, so the descriptor's own offset does
// not matter.
bool ReadAt(int fd, int64_t pos, void* out, size_t n) {
  return pread(fd, out, n, static_cast<off_t>(pos)) == static_cast<ssize_t>(n);
}

struct Box {
  int64_t pos = 0;
  int64_t size = 0;    // whole box; 0: to the end
  int64_t header = 8;  // 16 with a 64-bit size
  char type[5] = {};
};

// The box at pos; false past end or when it does not fit.
bool ReadBox(int fd, int64_t pos, int64_t end, Box* box) {
  unsigned char h[16];
  if (pos + 8 > end || !ReadAt(fd, pos, h, 8)) return false;
  box->pos = pos;
  box->header = 8;
  box->size = Be32(h);
  std::memcpy(box->type, h + 4, 4);
  // A 32-bit size of 1 means that the real size follows the type as 64 bits, which makes the
  // header 16 bytes long.
  if (box->size == 1) {
    if (!ReadAt(fd, pos + 8, h + 8, 8)) return false;
    box->size = static_cast<int64_t>(Be64(h + 8));
    box->header = 16;
  }
  // Callers step by size, so the "to the end" form is turned into a real length here.
  if (box->size == 0) box->size = end - pos;
  // A size smaller than its own header is damage; a 4 would put the next read inside this same
  // header.
  return box->size >= box->header && pos + box->size <= end;
}

// The first box of type among those in [pos, end); false when none.
bool FindBox(int fd, int64_t pos, int64_t end, const char* type, Box* out) {
  Box box;
  while (ReadBox(fd, pos, end, &box)) {
    if (std::memcmp(box.type, type, 4) == 0) {
      *out = box;
      return true;
    }
    pos += box.size;
  }
  return false;
}

class Fd {
 public:
  explicit Fd(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  // Moves the offset to the end, which the positional reads do not notice. A file that did not
  // open has size 0, so a walk over it finds nothing.
  int64_t Size() const { return fd_ < 0 ? 0 : static_cast<int64_t>(lseek(fd_, 0, SEEK_END)); }

 private:
  int fd_;
};

}  // namespace

CutRecordingRepair::CutRecordingRepair(CDBMan* db, RecordRowKeeper& rows, RepairFn repair, ProgressFn progress)
    : mDB(db), mRows(rows), mRepair(std::move(repair)), mProgress(std::move(progress)) {}

CutRecordingRepair::~CutRecordingRepair() {
  // Set before the join, so Pass leaves at its next check instead of working through every job.
  // The join is needed because the thread uses this object's members; a repair already begun is
  // waited for.
  mStop = true;
  Wait();
}

void CutRecordingRepair::Start(std::vector<std::string> recordFolders) {
  if (!mDB || !mRepair) return;
  {
    std::lock_guard<std::mutex> lock(mPassLock);
    for (std::string& folder : recordFolders) {
      // Folders stay in the list for later passes, and one given twice is kept once.
      if (std::find(mFolders.begin(), mFolders.end(), folder) == mFolders.end()) mFolders.push_back(std::move(folder));
    }
    if (mRunning) {
      // The running pass may have copied the folder list already, so it is asked to go round once
      // more.
      mAgain = true;
      return;
    }
    mRunning = true;
  }
  // A finished thread stays joinable, and assigning a new one over it would end the program.
  if (mThread.joinable()) mThread.join();  // its last pass is over
  mThread = std::thread([this] { Run(); });
}

void CutRecordingRepair::Wait() {
  if (mThread.joinable()) mThread.join();
}

CutRecordingRepair::FileState CutRecordingRepair::StateOf(const std::string& path) {
  Fd fd(path);
  // A file that cannot be opened for another reason also lands here, so Pass relies on IsMissing,
  // not on this state, before it drops a row.
  if (fd.get() < 0) return FileState::kMissing;
  // Its writer holds the lock for as long as it writes.
  if (flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return FileState::kBeingWritten;
  // The lock was just a probe; keeping it would refuse a writer its exclusive lock.
  flock(fd.get(), LOCK_UN);
  const int64_t end = fd.Size();
  Box box;
  // The marker comes before the media; nothing after them is needed.
  for (int64_t pos = 0; ReadBox(fd.get(), pos, end, &box); pos += box.size) {
    if (std::memcmp(box.type, "QIVX", 4) == 0) return FileState::kCut;
    if (std::memcmp(box.type, "mdat", 4) == 0 || std::memcmp(box.type, "moov", 4) == 0) break;
  }
  // Also the answer for a file with no readable box, such as an empty one. DurationMs gives -1 for
  // that, which keeps Pass from writing a span.
  return FileState::kFinished;
}

int64_t CutRecordingRepair::DurationMs(const std::string& path) {
  Fd fd(path);
  if (fd.get() < 0) return -1;
  Box moov, mvhd;
  if (!FindBox(fd.get(), 0, fd.Size(), "moov", &moov)) return -1;
  if (!FindBox(fd.get(), moov.pos + moov.header, moov.pos + moov.size, "mvhd", &mvhd)) return -1;
  unsigned char b[32];
  if (mvhd.size < mvhd.header + 32 || !ReadAt(fd.get(), mvhd.pos + mvhd.header, b, sizeof b)) return -1;
  uint64_t scale = 0, duration = 0;
  // Version 1 has 64-bit creation and change times, so after 4 bytes of version and flags and two
  // 8-byte times the scale is at 20. With 4-byte times it is at 12.
  if (b[0] == 1) {
    scale = Be32(b + 20);
    duration = Be64(b + 24);
  } else {
    scale = Be32(b + 12);
    duration = Be32(b + 16);
  }
  if (scale == 0) return -1;
  // Multiplied before dividing to keep the milliseconds: 135000 units at a scale of 90000 are 1500
  // ms.
  return static_cast<int64_t>(duration * 1000 / scale);
}

void CutRecordingRepair::Run() {
  for (;;) {
    Pass();
    std::lock_guard<std::mutex> lock(mPassLock);
    // Tested under the lock Start takes: a request either sets mAgain before this test or finds
    // mRunning false and makes a new thread, so none is lost.
    if (!mAgain || mStop.load()) {
      mRunning = false;
      return;
    }
    mAgain = false;
  }
}

namespace {

bool Digits(const std::string& s, size_t at, size_t n) {
  // The length test comes first, so a name that is too short is refused without reading past its
  // end.
  if (at + n > s.size()) return false;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

int Number(const std::string& s, size_t at, size_t n) { return std::atoi(s.substr(at, n).c_str()); }

// "YYYY.MM.DD"
bool IsDayFolder(const std::string& name) {
  // Checks the shape alone; 2024.19.39 passes too.
  return name.size() == 10 && Digits(name, 0, 4) && name[4] == '.' && Digits(name, 5, 2) && name[7] == '.' &&
         Digits(name, 8, 2);
}

// "Qpp"
bool IsPaneFolder(const std::string& name) {
  return name.size() >= 3 && name[0] == 'Q' && Digits(name, 1, name.size() - 1);
}

std::string Base(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool IsMissing(const std::string& path) {
  struct stat st {};
  // Only "no such entry" counts. A permission or read error proves nothing, and the answer decides
  // whether a row is deleted. A link with a lost target still exists for lstat.
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool IsFolder(const std::string& path, unsigned char type) {
  if (type == DT_DIR) return true;
  // Some file systems do not report the type in the listing, so those entries are looked up. A
  // symbolic link is not followed.
  if (type != DT_UNKNOWN) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entries of a folder (without "." and ".."); false when it cannot be
// listed.
bool List(const std::string& dir, std::vector<std::pair<std::string, unsigned char>>* entries) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  // readdir returns null both at the end and on an error; errno, cleared here, tells them apart.
  // It is read before closedir, which may change it.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") entries->emplace_back(name, e->d_type);
  }
  const bool ok = errno == 0;
  ::closedir(d);
  return ok;
}

// One record folder's walk: its recording files, and the pane folders that
// were listed whole.
struct Walk {
  bool listed = false;  // the folder is there, on a present drive, and was read
  std::set<std::string> files;
  std::set<std::string> paneFolders;
};

Walk WalkRecordFolder(const std::string& root) {
  Walk walk;
  const char letter = platform::DriveLetterOfPath(root);
  // An absent drive leaves listed false, and Pass then drops no row of this folder.
  if (letter != 0 && !platform::IsDrivePresent(std::string(1, letter))) return walk;
  std::vector<std::pair<std::string, unsigned char>> days;
  if (!List(root, &days)) return walk;
  bool anyDay = false;
  for (const auto& [day, dayType] : days) {
    const std::string dayDir = root + "/" + day;
    if (!IsDayFolder(day) || !IsFolder(dayDir, dayType)) continue;
    anyDay = true;
    std::vector<std::pair<std::string, unsigned char>> panes;
    if (!List(dayDir, &panes)) continue;
    for (const auto& [pane, paneType] : panes) {
      const std::string paneDir = dayDir + "/" + pane;
      if (!IsPaneFolder(pane) || !IsFolder(paneDir, paneType)) continue;
      std::vector<std::pair<std::string, unsigned char>> files;
      if (!List(paneDir, &files)) continue;
      // Entered only after a complete listing, since Pass takes a file's absence from this folder
      // as a sign that it is gone.
      walk.paneFolders.insert(paneDir);
      RecordRow row;
      for (const auto& [file, fileType] : files) {
        if (fileType != DT_REG && fileType != DT_UNKNOWN) continue;
        // The file must carry its own folder's pane: in Q01, a name beginning with Q02_ is passed
        // over.
        if (file.compare(0, pane.size() + 1, pane + "_") != 0) continue;
        if (CutRecordingRepair::RowFromFileName(file, &row)) walk.files.insert(paneDir + "/" + file);
      }
    }
  }
  // A folder without a single dated folder proves nothing of the rows that
  // name it: it may be one made again on the bare mount point of a drive
  // that went away.
  walk.listed = anyDay;
  return walk;
}

}  // namespace

// Checks the whole name before touching row, so a refusal leaves it as it was. The file path is
// left for the caller to fill in.
bool CutRecordingRepair::RowFromFileName(const std::string& name, RecordRow* row) {
  // Qpp_YYYY.MM.DD hh_mm_ss
  const size_t us = name.find('_');
  if (us == std::string::npos || !IsPaneFolder(name.substr(0, us))) return false;
  const size_t t = us + 1;
  if (name.size() < t + 19 || !IsDayFolder(name.substr(t, 10)) || name[t + 10] != ' ' || !Digits(name, t + 11, 2) ||
      name[t + 13] != '_' || !Digits(name, t + 14, 2) || name[t + 16] != '_' || !Digits(name, t + 17, 2))
    return false;
  // Date, space and time take 19 characters. In "Q03_2024.05.06 07_08_09(2)_" t is 4 and rest 23;
  // the bracketed number, which may be absent, moves rest to 26, the underscore before the kind.
  size_t rest = t + 19;
  if (rest < name.size() && name[rest] == '(') {
    const size_t close = name.find(')', rest);
    if (close == std::string::npos || close == rest + 1 || !Digits(name, rest + 1, close - rest - 1)) return false;
    rest = close + 1;
  }
  const std::string ext = ".mp4";
  if (rest >= name.size() || name[rest] != '_' || name.size() < rest + 1 + ext.size() ||
      name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
    return false;
  const std::string kind = name.substr(rest + 1, name.size() - ext.size() - rest - 1);
  bool known = false;
  // The kind must be one that RecordKindName gives, so other MP4 files are not taken for
  // recordings.
  for (int k = kRecordNone; k <= kRecordIoAlarm; ++k) known = known || kind == RecordKindName(k);
  if (!known) return false;
  struct tm tm {};
  tm.tm_year = Number(name, t, 4) - 1900;
  tm.tm_mon = Number(name, t + 5, 2) - 1;
  tm.tm_mday = Number(name, t + 8, 2);
  tm.tm_hour = Number(name, t + 11, 2);
  tm.tm_min = Number(name, t + 14, 2);
  tm.tm_sec = Number(name, t + 17, 2);
  // The name holds local time without saying whether summer time applied; -1 lets mktime work it
  // out.
  tm.tm_isdst = -1;
  const time_t start = std::mktime(&tm);
  if (start == static_cast<time_t>(-1)) return false;
  *row = RecordRow{};
  // Q03 becomes channel 2, since names count panes from 1.
  row->channel = std::atoi(name.c_str() + 1) - 1;
  row->recordType = kind;
  row->start = row->stop = static_cast<int64_t>(start);
  return true;
}

// Goes up three levels: /rec/2024.05.06/Q01/x.mp4 gives /rec. Any other layout gives an empty
// string, and Pass then judges the row by its own file.
std::string CutRecordingRepair::RecordFolderOf(const std::string& path) {
  const std::string paneDir = Parent(path), dayDir = Parent(paneDir);
  if (!IsPaneFolder(Base(paneDir)) || !IsDayFolder(Base(dayDir))) return "";
  const std::string root = Parent(dayDir);
  return root.empty() ? "" : root;
}

// Called for files without a row, so there is none to delete along with the file.
void CutRecordingRepair::RemoveEmpty(const std::string& path) {
  // Still a regular file, still cut, and no writer's or keeper's since the
  // repair looked: what it found is what goes.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || StateOf(path) != FileState::kCut ||
      mRows.Knows(path))
    return;
  if (::unlink(path.c_str()) == 0) {
    CDT_TRACE(4)("cut recording %s held no sample, removed", path.c_str());
  } else {
    CDT_TRACE(3)("cut recording %s held no sample, not removed,errno=%d", path.c_str(), errno);
  }
}

void CutRecordingRepair::Pass() {
  RecordRows rows;
  if (sqlite3* db = mDB->Connection()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT * FROM RecordTable ORDER BY autoId", -1, &stmt, nullptr) == SQLITE_OK) {
      CDBMan::ReadRecordRows(stmt, rows);
    }
    // After a failed prepare stmt is null, which finalize accepts.
    sqlite3_finalize(stmt);
  }
  // Without the mark every row is checked, as the files tell.
  const bool marks = mDB->HasRecordMarks();
  std::vector<std::string> roots;
  {
    std::lock_guard<std::mutex> lock(mPassLock);
    // Copied, so Start can add folders during the long walk without waiting for it.
    roots = mFolders;
  }
  std::map<std::string, const RecordRow*> byPath;
  for (const RecordRow& row : rows) {
    // Points into rows, which must therefore not change from here on. Of two rows with one path
    // the lower autoId is kept.
    byPath.emplace(row.filePath, &row);
    const std::string root = RecordFolderOf(row.filePath);
    // Folders named by old rows are walked too, even when they are no longer among the configured
    // ones.
    if (!root.empty() && std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
  }
  std::map<std::string, Walk> walks;
  for (const std::string& root : roots) {
    if (mStop.load()) return mDB->ReleaseThreadConnection();
    walks[root] = WalkRecordFolder(root);
  }

  struct Job {
    RecordRow row;
    bool cut = false;
    bool rowless = false;
  };
  std::vector<Job> jobs;
  // Files that are missing or being written make no job.
  auto consider = [&](const RecordRow& row, bool rowless = false) {
    const FileState state = StateOf(row.filePath);
    if (state == FileState::kCut || state == FileState::kFinished)
      jobs.push_back({row, state == FileState::kCut, rowless});
  };
  for (const auto& [root, walk] : walks) {
    for (const std::string& path : walk.files) {
      if (mStop.load()) break;
      // The row keeper already has this file in hand, so its row is not touched from here.
      if (mRows.Knows(path)) continue;
      auto it = byPath.find(path);
      if (it != byPath.end()) {
        // A finished row may still name a cut file: its close failed (the
        // drive went) after the stop was written.
        if (!marks || it->second->provisional || StateOf(path) == FileState::kCut) consider(*it->second);
        continue;
      }
      RecordRow row;
      if (!RowFromFileName(Base(path), &row)) continue;
      row.filePath = path;
      consider(row, true);
    }
  }
  int gone = 0;
  for (const RecordRow& row : rows) {
    if (mStop.load()) break;
    const std::string root = RecordFolderOf(row.filePath);
    if (root.empty()) {
      // Laid out otherwise: only its own file can tell.
      if (!marks || row.provisional || StateOf(row.filePath) == FileState::kCut) consider(row);
      continue;
    }
    const Walk& walk = walks[root];
    // An unread folder proves nothing, and a file seen in the walk is there.
    if (!walk.listed || walk.files.count(row.filePath) || mRows.Knows(row.filePath)) continue;
    const std::string paneDir = Parent(row.filePath);
    const bool folderSeen = walk.paneFolders.count(paneDir) || IsMissing(paneDir);
    // Asked of the disk again, since the file may have appeared after its folder was listed.
    if (folderSeen && IsMissing(row.filePath)) {
      mRows.RemoveRow(row.filePath);
      ++gone;
    }
  }
  if (gone > 0) CDT_TRACE(4)("%d recording rows without their files removed", gone);

  const int total = static_cast<int>(jobs.size());
  if (total > 0 && mProgress) mProgress(0, total);
  // A rebuild rewrites files and then their rows: a sound copy first.
  if (std::any_of(jobs.begin(), jobs.end(), [](const Job& j) { return j.cut; })) mDB->BackupDatabase();
  int done = 0;
  for (const Job& job : jobs) {
    if (mStop.load()) break;
    const std::string& path = job.row.filePath;
    // Checked again: a recording may have begun in it since.
    if (job.cut && StateOf(path) == FileState::kCut) {
      const int r = mRepair(path);
      // A cut file without samples is deleted only if no row names it; with a row it stays and is
      // traced as not repaired.
      if (r == kNoSample && job.rowless) {
        RemoveEmpty(path);
      } else {
        CDT_TRACE(r == 0 ? 4 : 3)("cut recording %s %s", path.c_str(), r == 0 ? "repaired" : "could not be repaired");
      }
    }
    // A file with no picture in its index gets no row.
    const int64_t duration = DurationMs(path);
    // The state is read afresh: after a failed repair the file is still cut, and its row must not
    // get a span as if it were finished.
    if (duration >= 0 && StateOf(path) == FileState::kFinished && !mRows.Knows(path)) {
      mRows.SetSpanFromFile(job.row, duration);
    }
    // Counted after a failure as well, so the progress reaches total unless the pass is stopped.
    ++done;
    if (mProgress) mProgress(done, total);
  }
  // A stop in the later loops only breaks out of them, so row changes already made are still
  // flushed here and the thread's connection is released.
  mRows.Flush(kWriteWaitMs);
  mDB->ReleaseThreadConnection();
}
