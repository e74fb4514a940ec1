/*
 * Fills a PCM ring from the sound device's callback and runs one thread that takes 1,600-byte
 * blocks out of it and sends them to the connected members. Adding a member starts the capture
 * when asked and the list is empty, then connects the socket and starts the thread if none exists.
 * While the thread runs, callers only shut a socket down and mark it; the thread closes it, so no
 * descriptor number is reused during a pass. m_membersMutex guards the list, m_captureLock the
 * ring.
 */
#include "audiobroadcast.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "kxtrace.h"
#include "ossocket.h"
#include "platform/winmsg.h"

namespace kxnet {

namespace {

std::atomic<unsigned short> g_talkPort{8004};
constexpr int kWritableWaitMs = 3000;
// At 8 kHz, 16-bit mono this is 125 ms or 2,000 bytes a unit; the ring evens out the difference to
// the 1,600-byte send blocks, four units making five blocks.
constexpr int kCaptureUnitSamples = 1000;

}  // namespace

// ---------------------------------------------------------------------------

CDxAudioIn::~CDxAudioIn() { Stop(); }

bool CDxAudioIn::SelectDevice(const std::string& name) {
  m_devices.clear();
  if (platform::AudioInit()) m_devices = platform::AudioDeviceNames(true);
  if (m_devices.empty()) {
    KX_TRACE(kTraceInfo)("没有插入麦克风或者没有发现声卡驱动!");
    return false;
  }
  // An empty name takes the first listed device; an unknown name leaves m_selected alone, so a
  // later Create still opens the earlier choice.
  std::string wanted = name.empty() ? m_devices.front() : name;
  bool found = false;
  for (const std::string& d : m_devices) {
    if (d == wanted) {
      m_selected = d;
      found = true;
    }
  }
  return found;
}

bool CDxAudioIn::Create() {
  if (!platform::AudioInit()) return false;
  platform::AudioFormat fmt;
  fmt.sampleRate = m_rate;
  fmt.channels = m_channels;
  fmt.bitsPerSample = m_bits;
  int unit = kCaptureUnitSamples * fmt.FrameBytes();
  if (!m_device.Open(true, m_selected, fmt, unit, &CDxAudioIn::OnUnit, this)) {
    KX_TRACE(kTraceWarn)("CDxAudioIn::Create %s", m_device.LastError().c_str());
    return false;
  }
  m_running = 1;
  m_device.Start();
  return true;
}

void CDxAudioIn::OnUnit(void* user, uint8_t* data, int len) { static_cast<CDxAudioIn*>(user)->WritePcm(data, len); }

void CDxAudioIn::Stop() {
  // Close comes before the lock is taken: a running callback needs m_captureLock in WritePcm, so
  // waiting for it with the lock held would deadlock. Freeing the ring afterwards also drops audio
  // not yet sent.
  if (m_device.IsOpen()) m_device.Close();  // waits for a running callback
  m_running = 0;
  std::lock_guard<std::mutex> lock(m_captureLock);
  m_ring.Free();
}

bool CDxAudioIn::WritePcm(const void* data, int length) {
  std::lock_guard<std::mutex> lock(m_captureLock);
  // The ring is allocated by the first write after a start, since Stop frees it. When the reader
  // falls behind, a unit that does not fit is refused whole and the older audio stays.
  if (m_ring.GetCapacity() == 0 && m_ring.Create(kRingBytes) != 0) return false;
  uint32_t written = 0;
  return m_ring.Write(data, static_cast<uint32_t>(length), &written) == 0;
}

bool CDxAudioIn::ReadPcm(void* buffer, int length) {
  std::lock_guard<std::mutex> lock(m_captureLock);
  // Testing first keeps the send thread's frequent polls on a short ring out of its read error
  // counter.
  if (m_ring.GetReadable() < static_cast<uint32_t>(length)) return false;
  uint32_t read = 0;
  return m_ring.Read(buffer, static_cast<uint32_t>(length), &read) == 0;
}

// ---------------------------------------------------------------------------

void CAudioBroadCast::SetTalkPort(unsigned short port) { g_talkPort = port; }
unsigned short CAudioBroadCast::TalkPort() { return g_talkPort; }

CAudioBroadCast::CAudioBroadCast() = default;

CAudioBroadCast::~CAudioBroadCast() { Shutdown(); }

bool CAudioBroadCast::AddAudioBroadCastMember(const char* address, const char* channel, unsigned short port,
                                              bool startCapture, int kind) {
  // The target is passed to StartConnectABC through these fields, which no lock covers, so two
  // adds must not overlap.
  m_port = port;
  m_address = address != nullptr ? address : "";
  m_channel = channel != nullptr ? channel : "";
  m_kind = kind;
  bool empty;
  {
    std::lock_guard<std::mutex> lock(m_membersMutex);
    empty = m_members.empty();
  }
  if (startCapture && empty) {
    // The capture may still run from members since removed, because an emptied list does not stop
    // it. Stopping also clears old audio, so the new member does not hear it.
    m_capture.Stop();
    m_capture.SelectDevice(m_deviceName);
    m_capture.SetBits(16);
    m_capture.SetChannels(1);
    m_capture.SetRate(8000);
    if (!m_capture.Create()) return false;
  }
  if (!StartConnectABC()) return false;
  if (!m_sendThread.joinable()) {
    m_running = 1;
    // Cleared before the thread exists: clearing it later could overwrite the true of a loop that
    // has already ended, and StopSendThread would then wait forever.
    m_sendDone = false;
    m_sendThread = std::thread([this] { SendLoop(); });
  }
  return m_sendThread.joinable();
}

bool CAudioBroadCast::StartConnectABC() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) {
    KX_TRACE(kTraceWarn)("CAudioBroadCast::StartConnectABC Create Socket Failed.");
    return false;
  }
  in_addr addr{};
  // A dotted address is used directly and anything else is resolved. m_address then takes the
  // dotted result, so the member is stored and later matched under that form, not under the host
  // name.
  if (inet_pton(AF_INET, m_address.c_str(), &addr) != 1) {
    char dotted[64] = {};
    if (!ResolveHost(m_address.c_str(), dotted, sizeof dotted) || inet_pton(AF_INET, dotted, &addr) != 1) {
      close(s);
      return false;
    }
    m_address = dotted;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(m_port);
  to.sin_addr = addr;
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    KX_TRACE(kTraceWarn)("CAudioBroadCast::StartConnectABC() : connect Failed. addr=%s port=%d nErr = %d",
                         m_address.c_str(), m_port, errno);
    close(s);
    return false;
  }
  {
    // The lock is taken only after connect, which can block for long; send passes and look-ups go
    // on meanwhile.
    std::lock_guard<std::mutex> lock(m_membersMutex);
    m_members.push_back({m_channel, m_address, s, m_kind, false});
  }
  KX_TRACE(kTraceWarn)("AddAudioBroadCastMember %d", m_kind);
  return true;
}

bool CAudioBroadCast::RemoveMember(const char* address, const char* channel) {
  std::lock_guard<std::mutex> lock(m_membersMutex);
  for (Member& m : m_members) {
    if (m.socket >= 0 && !m.closing && m.address == address && m.channel == channel) {
      // Shut down only: the send thread closes the number once no send uses it.
      shutdown(m.socket, SHUT_RDWR);
      // The mark hides the member from look-ups and later passes at once, while the shutdown wakes
      // a poll already waiting on the socket. The entry goes in the sweep at the end of the
      // thread's turn.
      m.closing = true;
    }
  }
  return true;
}

bool CAudioBroadCast::IsMember(const char* address, const char* channel) {
  std::lock_guard<std::mutex> lock(m_membersMutex);
  for (const Member& m : m_members)
    if (m.socket >= 0 && !m.closing && m.address == address && m.channel == channel) return true;
  return false;
}

void CAudioBroadCast::CloseAll() {
  std::lock_guard<std::mutex> lock(m_membersMutex);
  for (Member& m : m_members) {
    if (m.socket >= 0 && !m.closing) {
      shutdown(m.socket, SHUT_RDWR);
      m.closing = true;
    }
  }
}

void CAudioBroadCast::SetMicrophone(const char* name) {
  std::string n = name != nullptr ? name : "";
  // An unchanged name does not interrupt the capture. A new name restarts it only when there are
  // members; otherwise it waits for the next add that starts the capture.
  if (n == m_deviceName) return;
  m_deviceName = n;
  bool any;
  {
    std::lock_guard<std::mutex> lock(m_membersMutex);
    any = !m_members.empty();
  }
  if (any) {
    m_capture.Stop();
    m_capture.SelectDevice(m_deviceName);
    m_capture.Create();
  }
}

void CAudioBroadCast::SendLoop() {
  try {
    while (m_running != 0) {
      // A block is 800 samples, 100 ms at 8 kHz. Until the ring holds that much nothing is taken
      // and the thread sleeps 1 ms.
      if (!m_capture.ReadPcm(m_sendBuffer, kBlockBytes)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else {
        // The pass works on a copy of the list: a stalled member's 3-second
        // wait must not hold the lock that adds, removes and look-ups take
        // (with new blocks always ready they could never get it). Only this
        // thread closes member sockets, so the copied descriptors stay ours.
        std::vector<Member> pass;
        {
          std::lock_guard<std::mutex> lock(m_membersMutex);
          for (const Member& m : m_members)
            if (m.socket >= 0 && !m.closing) pass.push_back(m);
        }
        for (const Member& m : pass) {
          pollfd p{m.socket, POLLOUT, 0};
          int rc = poll(&p, 1, kWritableWaitMs);
          // A member that stays unwritable for 3 seconds misses this block but keeps its
          // connection.
          if (rc == 0) {
            KX_TRACE(kTraceWarn)("RTSP_Select Time Out");
            continue;
          }
          if (rc < 0) {
            KX_TRACE(kTraceWarn)("RTSP_Select Select Error = %d", errno);
            continue;
          }
          ssize_t sent = send(m.socket, m_sendBuffer, kBlockBytes, MSG_NOSIGNAL);
          if (sent == -1) {
            // Saved at once, because the shutdown and close below may change errno before the
            // trace prints it.
            int err = errno;
            {
              std::lock_guard<std::mutex> lock(m_membersMutex);
              // The pass holds copies, so the list's own entry must be found and set to -1. The
              // descriptor identifies it, as the number cannot be given out again before the close
              // here.
              for (Member& held : m_members) {
                if (held.socket != m.socket) continue;
                shutdown(held.socket, SHUT_RDWR);
                close(held.socket);
                held.socket = -1;
                break;
              }
            }
            KX_TRACE(kTraceWarn)("发送语音广播数据失败,结束当前连接IP= %s,Chn = %s Error = %d nRes = %d",
                                 m.address.c_str(), m.channel.c_str(), err, static_cast<int>(sent));
            break;
          }
        }
      }
      // The sweep runs on idle turns too, so removed members are closed even when no audio
      // arrives. It comes after the pass, when no copied descriptor is in use any more.
      std::lock_guard<std::mutex> lock(m_membersMutex);
      for (auto it = m_members.begin(); it != m_members.end();) {
        if (it->closing && it->socket >= 0) {
          close(it->socket);
          it->socket = -1;
        }
        it = it->socket < 0 ? m_members.erase(it) : it + 1;
      }
    }
  } catch (...) {
    // An exception leaving a thread function would end the process. Caught here, it still reaches
    // the line that sets m_sendDone, which StopSendThread waits for.
    KX_TRACE(kTraceWarn)("捕获到发送音频数据异常");
  }
  m_sendDone = true;
}

namespace {
// Keyboard and mouse input may not reach the caller's windows while talk
// stops: a click could start another talk call inside this one.
bool IsUserInput(uint32_t message) {
  constexpr uint32_t kKeyFirst = 0x100, kKeyLast = 0x109;
  constexpr uint32_t kMouseFirst = 0x200, kMouseLast = 0x209;
  // Both ranges include their ends: 0x201 counts as input, while 0x113 lies between the ranges and
  // does not.
  return (message >= kKeyFirst && message <= kKeyLast) || (message >= kMouseFirst && message <= kMouseLast);
}
}  // namespace

void CAudioBroadCast::StopSendThread() {
  m_running = 0;
  if (!m_sendThread.joinable()) return;
  // The caller's window queue keeps being served while the thread ends; what
  // is queued now is served even when the thread has already ended.
  const platform::MessageDropFilter drop(IsUserInput);
  platform::PumpWindowMessages(0, drop);
  while (!m_sendDone) platform::PumpWindowMessages(10, drop);
  // With m_sendDone set the thread has only to return, so this blocks briefly; the join also lets
  // a later add start a new thread.
  m_sendThread.join();
}

void CAudioBroadCast::Shutdown() {
  // Shutting the sockets down first wakes a send thread waiting in poll, which could otherwise
  // take up to 3 seconds for each stalled member. Only after the thread has ended may the
  // remaining sockets be closed here.
  CloseAll();
  m_capture.Stop();
  StopSendThread();
  std::lock_guard<std::mutex> lock(m_membersMutex);
  for (Member& m : m_members)
    if (m.socket >= 0) close(m.socket);
  m_members.clear();
}

CAudioBroadCast& TheTalk() {
  static CAudioBroadCast talk;
  return talk;
}

}  // namespace kxnet
