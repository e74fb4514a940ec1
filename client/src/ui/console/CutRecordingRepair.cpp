/*
 * Finds recordings left cut off, has them rebuilt, and corrects their database rows from the
 * files' own length. Start launches one worker thread, which runs Pass until no further request is
 * waiting. A pass copies the rows into memory, sorts the files by StateOf into jobs, then for each
 * job calls the repair function if needed, reads DurationMs and hands the result to the row
 * keeper. The box readers at the top serve both StateOf and DurationMs. The stop flag is looked at
 * between files, so a repair under way is never interrupted.
 */
#include "CutRecordingRepair.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "DBMan.h"
#include "RecordRowKeeper.h"
#include "debugtrace.h"

namespace {

uint32_t Be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint64_t Be64(const unsigned char* p) { return (uint64_t{Be32(p)} << 32) | Be32(p + 4); }

// A short read counts as failure, so callers never use a half-filled buffer. pread leaves the file
// offset alone.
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
  // A 32-bit size of 1 means the real size follows the type as 64 bits, which makes the header 16
  // bytes.
  if (box->size == 1) {
    if (!ReadAt(fd, pos + 8, h + 8, 8)) return false;
    box->size = static_cast<int64_t>(Be64(h + 8));
    box->header = 16;
  }
  if (box->size == 0) box->size = end - pos;
  // A size below the header is refused, so loops stepping by box.size always move forward. With
  // pos 100 and end 500, a size of 600 is refused too.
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
  int64_t Size() const { return fd_ < 0 ? 0 : static_cast<int64_t>(lseek(fd_, 0, SEEK_END)); }

 private:
  int fd_;
};

}  // namespace

CutRecordingRepair::CutRecordingRepair(CDBMan* db, RecordRowKeeper& rows, RepairFn repair, ProgressFn progress)
    : mDB(db), mRows(rows), mRepair(std::move(repair)), mProgress(std::move(progress)) {}

CutRecordingRepair::~CutRecordingRepair() {
  mStop = true;
  Wait();
}

void CutRecordingRepair::Start() {
  if (!mDB || !mRepair) return;
  {
    std::lock_guard<std::mutex> lock(mPassLock);
    if (mRunning) {
      mAgain = true;
      return;
    }
    mRunning = true;
  }
  // Assigning to a std::thread that is still joinable would terminate the program.
  if (mThread.joinable()) mThread.join();  // its last pass is over
  mThread = std::thread([this] { Run(); });
}

void CutRecordingRepair::Wait() {
  if (mThread.joinable()) mThread.join();
}

// Any box walk that meets no QIVX before mdat or moov ends as kFinished, even for an empty file.
CutRecordingRepair::FileState CutRecordingRepair::StateOf(const std::string& path) {
  Fd fd(path);
  if (fd.get() < 0) return FileState::kMissing;
  // Its writer holds the lock for as long as it writes.
  if (flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return FileState::kBeingWritten;
  // Released at once, so the probe does not keep a writer out while the boxes are read.
  flock(fd.get(), LOCK_UN);
  const int64_t end = fd.Size();
  Box box;
  // The marker comes before the media; nothing after them is needed.
  for (int64_t pos = 0; ReadBox(fd.get(), pos, end, &box); pos += box.size) {
    if (std::memcmp(box.type, "QIVX", 4) == 0) return FileState::kCut;
    if (std::memcmp(box.type, "mdat", 4) == 0 || std::memcmp(box.type, "moov", 4) == 0) break;
  }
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
  // Version 1 has 64-bit times, which moves the time scale from byte 12 to byte 20.
  if (b[0] == 1) {
    scale = Be32(b + 20);
    duration = Be64(b + 24);
  } else {
    scale = Be32(b + 12);
    duration = Be32(b + 16);
  }
  if (scale == 0) return -1;
  // Multiplying first keeps the fraction: 36300 units at scale 600 give 60500 ms, not 60000.
  return static_cast<int64_t>(duration * 1000 / scale);
}

void CutRecordingRepair::Run() {
  for (;;) {
    Pass();
    // Decided under the lock Start takes, so a request either sets mAgain in time or finds
    // mRunning false and starts a new thread.
    std::lock_guard<std::mutex> lock(mPassLock);
    if (!mAgain || mStop.load()) {
      mRunning = false;
      return;
    }
    mAgain = false;
  }
}

void CutRecordingRepair::Pass() {
  RecordRows rows;
  if (sqlite3* db = mDB->Connection()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT * FROM RecordTable ORDER BY autoId", -1, &stmt, nullptr) == SQLITE_OK) {
      CDBMan::ReadRecordRows(stmt, rows);
    }
    // Also reached when prepare failed; finalizing a null statement does nothing.
    sqlite3_finalize(stmt);
  }
  struct Job {
    RecordRow row;
    bool cut = false;
  };
  std::vector<Job> jobs;
  for (const RecordRow& row : rows) {
    if (mStop.load()) break;
    const FileState state = StateOf(row.filePath);
    // A finished file whose row spans exactly 60 seconds, say 100 to 160, becomes a job without
    // repair: only its span is set again.
    if (state == FileState::kCut) jobs.push_back({row, true});
    else if (state == FileState::kFinished && row.stop - row.start == kProvisionalSeconds) jobs.push_back({row, false});
  }
  const int total = static_cast<int>(jobs.size());
  if (total > 0 && mProgress) mProgress(0, total);
  int done = 0;
  for (const Job& job : jobs) {
    if (mStop.load()) break;
    const std::string& path = job.row.filePath;
    // Checked again: a recording may have begun in it since.
    if (job.cut && StateOf(path) == FileState::kCut) {
      const int r = mRepair(path);
      CDT_TRACE(r == 0 ? 4 : 3)("cut recording %s %s", path.c_str(), r == 0 ? "repaired" : "could not be repaired");
    }
    const int64_t duration = DurationMs(path);
    // Without a readable index the duration is -1 and the row stays as it was.
    if (duration >= 0) mRows.SetSpanFromFile(job.row, duration);
    // Failed repairs count too, so progress reaches total unless the pass is stopped.
    ++done;
    if (mProgress) mProgress(done, total);
  }
  mDB->ReleaseThreadConnection();
}
