/*
 * Runs one camera session: login makes the protocol object and stores the connection values, and
 * stream, configuration and PTZ calls then work through them. Stream start opens with the stored
 * values, which are set only by a successful Login. A stream uses the login channel while no
 * stream is counted; otherwise it gets a channel kept in m_streams. Where both locks are held,
 * m_lock is taken before m_protocolLock, and new code must keep that order or risk a deadlock.
 */
#include "device.h"

#include <cstdio>
#include <cstring>

#include "configdispatch.h"

namespace kxnet {

namespace {

// The length is bounded by the field, so a field filled to its last byte without a terminator is
// read no further than its end.
std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// The move codes of commands 0x40000001 to 0x40000010.
constexpr int kPtzCodes[16] = {0, 1, 2, 3, 13, 14, 15, 16, 8, 7, 10, 9, 6, 5, 12, 4};
constexpr int kPtzFirst = 0x40000001;
constexpr int kPtzPreset = 0x40000011;
constexpr int kPtzTour = 0x40000012;
constexpr int kPtzPacket = 0x40000013;

// The caller's tour command: the tour record follows the size.
extern "C" typedef struct PtzTourParam {
  uint32_t size;
  QxpTourRecord tour;
} PtzTourParam;
// PTZControl casts the caller's record to this layout, so the offsets are part of the interface: 4
// bytes of size, then 8368 of tour, which means the caller's buffer must hold 8372 bytes.
static_assert(offsetof(PtzTourParam, tour) == 4 && sizeof(QxpTourRecord) == 8368, "tour command");

}  // namespace

CDevice::CDevice() = default;

// Streams are closed first and the protocol object goes last. Both are swapped out under their
// locks but closed outside them, so a slow close holds up no one who waits for a lock.
CDevice::~CDevice() {
  std::map<KX_HANDLE, std::shared_ptr<CStreamMediaChannel>> streams;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    streams.swap(m_streams);
  }
  for (auto& [id, stream] : streams) stream->Close();
  streams.clear();
  std::unique_ptr<CQxpProtocol> protocol;
  {
    std::lock_guard<std::mutex> hold(m_protocolLock);
    protocol.swap(m_protocol);
  }
  protocol.reset();  // closes and deletes the login channel
}

CQxpProtocol* CDevice::Protocol() {
  std::lock_guard<std::mutex> hold(m_protocolLock);
  return m_protocol.get();
}

CQxpChannelOverRtsp* CDevice::LoginChannel() {
  std::lock_guard<std::mutex> hold(m_protocolLock);
  return m_protocol != nullptr ? m_protocol->Channel() : nullptr;
}

std::string CDevice::GetAddress() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_address;
}

std::string CDevice::LastChannel() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_channel;
}

int CDevice::Login(const KX_LOGIN_INFO* info) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (info == nullptr) return -3;
  if (info->connectMode != 0) return -22;
  CQxpProtocol* protocol = nullptr;
  {
    std::lock_guard<std::mutex> p(m_protocolLock);
    if (m_protocol == nullptr) m_protocol.reset(new (std::nothrow) CQxpProtocol());
    // The channel exists before the connect, so that CancelLogin can reach it.
    if (m_protocol == nullptr || !m_protocol->EnsureChannel()) return -12;
    // The pointer outlives the lock because nothing but the destructor takes the object out of
    // m_protocol.
    protocol = m_protocol.get();
  }
  // On failure the values of an earlier login stay as they were, and the protocol object is kept
  // for the next attempt.
  if (protocol->Login(m_handle, info) != 0) return -12;
  m_user = Text(info->userName, sizeof info->userName);
  m_password = Text(info->password, sizeof info->password);
  m_address = Text(info->address, sizeof info->address);
  m_port = info->port;
  m_connectMode = info->connectMode;
  m_transport = info->transport;
  m_reserved2 = info->reserved2;
  m_statusCallback = info->statusCallback;
  return 0;
}

int CDevice::CancelLogin() {
  CQxpChannelOverRtsp* channel = LoginChannel();
  return channel != nullptr ? channel->CancelLogin() : -1;
}

int CDevice::StartStream(KX_HANDLE* stream, const char* channel, int kind, KX_STREAM_INFO* param,
                         KX_STREAM_CALLBACK dataCallback, KX_STREAM_CALLBACK alarmCallback,
                         void* userContext) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (stream == nullptr || channel == nullptr) return -3;
  if (m_connectMode != 0) return -22;
  std::unique_ptr<CStreamMediaChannel> made;
  CStreamMediaChannel* target = nullptr;
  // The count decides, not whether the login channel is free. Start A (login channel, count 1),
  // start B (own channel, count 2), stop A (count 1): the next start still gets its own channel.
  if (m_streamCount.load() > 0) {
    made = std::make_unique<CStreamMediaChannel>();
    target = made.get();
  } else {
    target = LoginChannel();
    if (target == nullptr) return -1;
  }
  if (m_statusCallback == nullptr)
    printf("CALLBACK SHOULD NOT BE NULL ######################################1\n");
  *stream = target->Id();
  const int r =
      target->Open(m_address.c_str(), channel, m_port, m_transport, m_user.c_str(), m_password.c_str(), kind,
                   param, dataCallback, alarmCallback, m_statusCallback, userContext, userContext);
  if (r != 0) {
    *stream = 0;
    if (made != nullptr) made->Close();
    return -12;
  }
  m_channel = channel;
  if (m_streamCount.fetch_add(1) + 1 > 1 && made != nullptr) m_streams.emplace(made->Id(), std::move(made));
  return 0;
}

int CDevice::StopStream(KX_HANDLE stream) {
  CQxpChannelOverRtsp* login = LoginChannel();
  if (login != nullptr && stream != 0 && stream == login->Id()) {
    // Without the lock: the count is atomic, and never goes below 0 when
    // the login channel's handle is stopped twice.
    unsigned n = m_streamCount.load();
    // A failed exchange reloads n, so each round tests the current count: 1 becomes 0, and at 0
    // the loop ends without a change.
    while (n > 0 && !m_streamCount.compare_exchange_weak(n, n - 1)) {
    }
    login->Close();
    return 0;
  }
  // Declared outside the locked block, so this reference is dropped after m_lock is released.
  // Close itself still runs under the lock, and a pause that holds its own reference may be the
  // one to destroy the channel.
  std::shared_ptr<CStreamMediaChannel> gone;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_streams.find(stream);
    if (it == m_streams.end()) return -1;
    // Reached only for a handle found in the map, so an unknown one leaves the count alone.
    m_streamCount.fetch_sub(1);
    gone = std::move(it->second);
    m_streams.erase(it);
    gone->Close();
  }
  return 0;
}

int CDevice::SetServerConfig(const char* channel, int id, void* buffer, int /*length*/) {
  std::lock_guard<std::mutex> hold(m_lock);
  CQxpProtocol* protocol = Protocol();
  if (protocol == nullptr) return -1;
  if (buffer == nullptr) return -3;
  // Every setting names its channel, an empty one included.
  protocol->SetChannel(CKxString(channel != nullptr ? channel : ""));
  return CConfigDispatch::Set(*protocol, static_cast<unsigned>(id), buffer);
}

int CDevice::GetServerConfig(const char* channel, int id, void* buffer, int* length) {
  std::lock_guard<std::mutex> hold(m_lock);
  CQxpProtocol* protocol = Protocol();
  if (protocol == nullptr) return -1;
  if (length == nullptr || buffer == nullptr) return -3;
  // For a null or empty channel SetChannel is not called, so an earlier choice is left as it was;
  // SetServerConfig passes the empty text on instead.
  if (channel != nullptr && channel[0] != '\0') protocol->SetChannel(CKxString(channel));
  return CConfigDispatch::Get(*protocol, static_cast<unsigned>(id), buffer, length);
}

bool CDevice::LoginChannelDownLocked() {
  // The caller must have checked m_protocol for null. Holding m_lock is enough to read the
  // pointer, since Login sets it under m_lock too.
  CQxpChannelOverRtsp* channel = m_protocol->Channel();
  if (channel == nullptr) return false;
  CRtspSessionBase* session = channel->Session();
  return session == nullptr || session->IsRunning() == 0;
}

int CDevice::PTZControl(int command, KX_PTZ_PARAM* param) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_protocol == nullptr) return -1;
  if (param == nullptr) return -3;
  if (LoginChannelDownLocked()) return kPtzNotConnected;
  QxpPtzMove move{0, param->step, param->action, param->speed};
  // The range ends just before kPtzPreset. For example 0x40000005 has index 4 and gives code 13,
  // and 0x40000010 has index 15 and gives code 4.
  if (command >= kPtzFirst && command < kPtzFirst + 16) {
    move.code = kPtzCodes[command - kPtzFirst];
    return m_protocol->PtzControl(&move);
  }
  switch (command) {
    case kPtzPreset: {
      QxpPresetParam preset;
      preset.num = param->action;
      return m_protocol->CallPreset(&preset);
    }
    case kPtzTour: {
      // A copy: the protocol never works on the caller's bytes.
      auto tour = std::make_unique<QxpTourRecord>();
      memcpy(tour.get(), &reinterpret_cast<const PtzTourParam*>(param)->tour, sizeof *tour);
      return m_protocol->CallTour(tour.get());
    }
    case kPtzPacket:
      // Unlike the tour, this record is handed over in place, so the caller's memory must stay
      // valid until the call returns.
      return m_protocol->PtzControlByCode(reinterpret_cast<QxpPtzPacketRecord*>(param));
    default:
      return kPtzUnknownCommand;
  }
}

int CDevice::PTZDirectTo(int a, int b, int c, int d, int e, int f, int g) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_protocol == nullptr) return -1;
  if (LoginChannelDownLocked()) return kPtzNotConnected;
  return m_protocol->PtzDirectTo(a, b, c, d, e, f, g);
}

}  // namespace kxnet
