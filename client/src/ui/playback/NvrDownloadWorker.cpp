/*
 * Downloads recordings one after another on a worker thread that owns the listening socket.
 * SetJobs fills the queue and starts the thread; Run opens the listener, then alternates between
 * NextJob, which blocks until there is work, and RunJob. A job sends its request, accepts the
 * connection that follows, and passes the received bytes through the frame reader to the MP4
 * writer. The queue and the state shown to other threads are guarded by mLock, while mStopping and
 * the wake-up event break the socket waits.
 */
#include "NvrDownloadWorker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "NvrPlaybackPorts.h"
#include "debugtrace.h"

namespace {
bool Exists(const std::string& path) {
  // The error_code overload makes a failed check count as "not there" instead of throwing.
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}
}  // namespace

// Reads four bytes as a little-endian number: 01 02 00 00 gives 513. The offset is not checked, so
// it must be at most 44.
int32_t NvrRecordItem::Int(size_t at) const {
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[at]) | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                              static_cast<uint32_t>(bytes[at + 3]) << 24);
}

float NvrRecordItem::SizeKb() const {
  const uint32_t word = static_cast<uint32_t>(Int(44));
  float value;
  // Copies the bit pattern and does not convert the number: the word 0x44800000 becomes 1024.0.
  memcpy(&value, &word, sizeof value);
  return value;
}

NvrDownloadWorker::NvrDownloadWorker(RequestFn request, std::string localAddress, std::string nvrAddress,
                                     Events events)
    : mRequest(std::move(request)),
      mLocalAddress(std::move(localAddress)),
      mNvrAddress(std::move(nvrAddress)),
      mEvents(std::move(events)) {}

NvrDownloadWorker::~NvrDownloadWorker() { Stop(); }

void NvrDownloadWorker::SetJobs(std::vector<NvrDownloadJob> jobs) {
  std::unique_lock<std::mutex> lock(mLock);
  if (mStop) return;
  if (mEnded) {
    // The last thread could not listen: the next download tries again.
    lock.unlock();
    // Setting mEnded is the last thing that thread does, so the join is short. It also leaves
    // mThread not joinable, which lets the check below start a new one.
    mThread.join();
    lock.lock();
    mEnded = false;
    mListenDone = false;
  }
  mJobs.assign(std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
  if (!mThread.joinable()) mThread = std::thread([this] { Run(); });
  mChanged.notify_all();
}

bool NvrDownloadWorker::HasJobs() const {
  std::lock_guard<std::mutex> lock(mLock);
  // mRunning drops only when the worker asks for its next job, so this is still true inside the
  // finished event.
  return mRunning || !mJobs.empty();
}

std::string NvrDownloadWorker::CurrentPath() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mCurrentPath;
}

uint16_t NvrDownloadWorker::WaitListenPort(int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mLock);
  mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return mListenDone; });
  return mListenPort;
}

// Two waits have to be broken: mStop with the notify ends the one in NextJob, mStopping with the
// wake-up ends a poll. mStopping is set before the wake-up so that the woken poll sees it. Must
// not be called from an event callback, as those run on the worker thread, which would then join
// itself.
void NvrDownloadWorker::Stop() {
  {
    std::lock_guard<std::mutex> lock(mLock);
    mStop = true;
    mChanged.notify_all();
  }
  mStopping = true;
  mWake.Set();
  if (mThread.joinable()) mThread.join();
}

int NvrDownloadWorker::OpenListener() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    CDT_TRACE(3)("fail socket,af=%d,type=%d,protocol=0x%x,err=%s", AF_INET, SOCK_STREAM, 0, strerror(errno));
    return -1;
  }
  const int on = 1;
  // Lets bind succeed while connections of an earlier listener on this port are still in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<uint16_t>(nvrports::DownloadDataPort()));
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    CDT_TRACE(3)("bind fail,errno=%d(%s)", errno, strerror(errno));
    close(fd);
    return -1;
  }
  if (listen(fd, kBacklog) != 0) {
    CDT_TRACE(3)("listen fail,errno=%d(%s)", errno, strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

void NvrDownloadWorker::Run() {
  const int listener = OpenListener();
  {
    std::lock_guard<std::mutex> lock(mLock);
    if (listener >= 0) {
      sockaddr_in bound{};
      socklen_t length = sizeof bound;
      getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
      mListenPort = ntohs(bound.sin_port);
    }
    // Set on failure too, so that WaitListenPort returns at once with port 0 instead of using up
    // its timeout.
    mListenDone = true;
    mChanged.notify_all();
  }
  if (listener < 0) {
    // Without a listener no job can run: they are dropped, not left waiting.
    std::lock_guard<std::mutex> lock(mLock);
    // Clearing the queue and setting mEnded under one lock leaves no gap in which SetJobs could
    // queue a job for a thread that is about to end.
    mJobs.clear();
    mEnded = true;
    return;
  }
  NvrDownloadJob job;
  while (NextJob(&job)) RunJob(std::move(job), listener);
  close(listener);
}

bool NvrDownloadWorker::NextJob(NvrDownloadJob* job) {
  std::unique_lock<std::mutex> lock(mLock);
  mRunning = false;
  mChanged.wait(lock, [this] { return mStop || !mJobs.empty(); });
  if (mStop) return false;
  *job = std::move(mJobs.front());
  mJobs.pop_front();
  // Set under the same lock as the pop, so HasJobs never sees the job as neither waiting nor
  // running.
  mRunning = true;
  return true;
}

void NvrDownloadWorker::RunJob(NvrDownloadJob job, int listener) {
  uint8_t request[kRequestSize] = {};
  // At most 15 characters, the longest dotted IPv4 address, so the 16-byte field keeps a closing
  // zero. The 48-byte record after it fills the 64 bytes.
  memcpy(request, mLocalAddress.data(), std::min<size_t>(mLocalAddress.size(), 15));
  memcpy(request + 16, job.record.bytes.data(), job.record.bytes.size());
  const int64_t expected = static_cast<int64_t>(job.record.SizeKb() * 1024.0f);
  // Never overwrites a file: if a.mp4 and a-1.mp4 exist, the job writes a-1-1.mp4.
  std::string path = job.path;
  while (Exists(path + ".mp4")) path += "-1";
  const std::string mp4 = path + ".mp4";
  {
    std::lock_guard<std::mutex> lock(mLock);
    mCurrentPath = mp4;
  }
  // Repeats until the request is accepted. WaitReadable without a descriptor serves as a pause
  // that Stop can cut short.
  while (!mRequest(request, sizeof request)) {
    if (WaitReadable(-1, kRetryMs) < 0) {
      if (mEvents.finished) mEvents.finished(job.row, End::kFailed, mp4);
      return;
    }
  }
  // The listener is open before any request goes out, so a connection that arrives early waits in
  // its backlog.
  const int data = AcceptFromNvr(listener);
  End end = End::kFailed;
  if (data >= 0) {
    if (mEvents.progress) mEvents.progress(job.row, 0);
    mWriter.Begin(mp4);
    end = Receive(data, job, expected);
    close(data);
  }
  // Runs even when no connection came and Begin was not called. The reader is reset so that
  // leftover bytes do not run into the next job.
  mWriter.End();
  mReader.Reset();
  if (mEvents.finished) mEvents.finished(job.row, end, mp4);
}

int NvrDownloadWorker::AcceptFromNvr(int listener) {
  in_addr nvr{};
  const bool checkPeer = inet_pton(AF_INET, mNvrAddress.c_str(), &nvr) == 1;
  // One deadline covers all attempts: a refused peer after 4 seconds leaves about 6 for the right
  // one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAcceptWaitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || WaitReadable(listener, static_cast<int>(left.count())) <= 0) {
      CDT_TRACE(3)("no connection from the NVR %s", mNvrAddress.c_str());
      return -1;
    }
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!checkPeer || peer.sin_addr.s_addr == nvr.s_addr) return fd;
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    CDT_TRACE(3)("download connection from %s refused", text);
    close(fd);
  }
}

NvrDownloadWorker::End NvrDownloadWorker::Receive(int data, const NvrDownloadJob& job, int64_t expected) {
  // The extra byte holds the zero written behind a full read.
  if (mReceive.empty()) mReceive.resize(kReceiveSize + 1);
  int64_t received = 0;
  int shown = 0;
  for (;;) {
    const int ready = WaitReadable(data, kReceiveWaitMs);
    if (ready == 0) {
      CDT_TRACE(5)("%s", "Recv timeout...\n");
      return End::kTimeout;
    }
    if (ready < 0) {
      CDT_TRACE(3)("Read socket [%d] error!\n", data);
      return End::kFailed;
    }
    const ssize_t n = recv(data, mReceive.data(), kReceiveSize, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      CDT_TRACE(3)("Recv again,erro = %d,ret = %d...\n", errno, static_cast<int>(n));
      return End::kFailed;
    }
    if (n == 0) return End::kFailed;  // the NVR closed before the end marker
    size_t length = static_cast<size_t>(n);
    mReceive[length] = 0;
    bool complete = false;
    if (length >= kEndMarkerLength &&
        memcmp(mReceive.data() + length - kEndMarkerLength, kEndMarker, kEndMarkerLength) == 0) {
      CDT_TRACE(5)("%s", "Compiled");
      // The marker is not video data, so it is cut off before the reader sees the chunk: of 1000
      // bytes, 976 are fed. The complete event comes before these last bytes are written; finished
      // follows once the file is closed.
      length -= kEndMarkerLength;
      complete = true;
      if (mEvents.complete) mEvents.complete(job.row);
    }
    mReader.Feed(mReceive.data(), length, [this](const NvrFrame& frame) { mWriter.OnFrame(frame); });
    received += static_cast<int64_t>(length);
    if (complete) return End::kComplete;
    // Below 100 bytes the divisor would be zero, so no percentages are sent. With 1048576
    // expected, one percent is 10485 bytes, and 524288 received gives 50.
    if (expected >= 100) {
      const int percent = static_cast<int>(received / (expected / 100));
      if (percent > shown) {
        shown = percent;
        if (mEvents.progress) mEvents.progress(job.row, percent);
      }
    }
  }
}

int NvrDownloadWorker::WaitReadable(int fd, int timeoutMs) {
  pollfd fds[2] = {{mWake.fd(), POLLIN, 0}, {fd, POLLIN, 0}};
  const nfds_t count = fd >= 0 ? 2 : 1;
  for (;;) {
    if (mStopping.load()) return -1;
    const int r = poll(fds, count, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || mStopping.load()) return -1;
    if (r == 0) return 0;
    // With no descriptor, a wake-up that is not a stop counts as a timeout.
    if (fd < 0) return 0;
    // Hang-ups and errors count as readable too, so the caller's recv or accept reports what
    // happened.
    if (fds[1].revents != 0) return 1;
  }
}
