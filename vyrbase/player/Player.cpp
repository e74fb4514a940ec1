/*
 * Wraps one player handle of the player library: display, sound, snapshots and the channel names,
 * with the callbacks kept for later use. m_stateLock guards the names, the callbacks and the list
 * of snapshot requests, while the handle is read atomically. A snapshot runs from SnapPic through
 * the library to OnSnapShotFunc, which writes the file. Requests that get no callback are freed by
 * DropSnapRequests.
 */
#include "vyrbase/Player.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "kx_net/kx_net.h"
#include "kx_player.h"


// Context of one snapshot in flight. It keeps the player handle so that closing one player frees
// just the requests made on it.
struct CPlayer::SnapRequest {
  CPlayer* owner;
  unsigned player;
  std::string path;
};

CPlayer::CPlayer() = default;
CPlayer::~CPlayer() { DropSnapRequests(0); }

int CPlayer::RefreshVideo() {
  const unsigned player = m_player.load();
  if (player != 0) KX_PLAYER_RefreshPlay(player);
  return 1;
}

int CPlayer::IsPause() { return m_pause.load(); }
double CPlayer::GetPlayPos() { return 0.0; }
double CPlayer::GetDuration() { return 0.0; }
int CPlayer::Seek(double) { return 0; }

bool CPlayer::IsVisible() const {
  const HWND wnd = m_videoWnd.load();
  return wnd != 0 && platform::IsWindow(wnd) && platform::HasFrameSink(wnd);
}

int CPlayer::GetChannelIndex(const char* name) const {
  if (name == nullptr || m_device.load() == 0) return -1;
  std::lock_guard<std::mutex> hold(m_stateLock);
  for (size_t i = 0; i < m_channels.size(); ++i) {
    if (strcasecmp(m_channels[i].c_str(), name) == 0) return static_cast<int>(i);
  }
  return -1;
}

int CPlayer::GetCurrentChannelIndex() const {
  std::string current;
  {
    // The lock ends with this block because GetChannelIndex takes the same non-recursive mutex.
    std::lock_guard<std::mutex> hold(m_stateLock);
    current = m_currentChannel;
  }
  return GetChannelIndex(current.c_str());
}

int CPlayer::SetDrawCallback(DrawCallback callback, void* user) {
  std::lock_guard<std::mutex> hold(m_stateLock);
  m_drawCallback = callback;
  m_drawUser = user;
  return 1;
}

int CPlayer::SetYuvCallback(YuvCallback callback, void* user) {
  std::lock_guard<std::mutex> hold(m_stateLock);
  m_yuvCallback = callback;
  m_yuvUser = user;
  return 1;
}

int CPlayer::SetAudioRender(int on) {
  const unsigned player = m_player.load();
  const int r = on != 0 ? KX_PLAYER_PlaySound(player) : KX_PLAYER_StopSound(player);
  return r == 0 ? 1 : 0;
}

int CPlayer::SnapPic(const std::string& path, KX_SNAPSHOT_FORMAT_E format) {
  const unsigned player = m_player.load();
  if (player == 0) return 0;
  auto* request = new (std::nothrow) SnapRequest{this, player, path};
  if (request == nullptr) return 0;
  {
    // Listed before the library call, so that a callback that comes at once can find its request
    // and take it off the list. The lock is released first because the callback needs it too.
    std::lock_guard<std::mutex> hold(m_stateLock);
    m_snapRequests.push_back(request);
  }
  if (KX_PLAYER_SnapShot(player, format, 100, &CPlayer::OnSnapShotFunc, request) == 0) return 1;
  std::lock_guard<std::mutex> hold(m_stateLock);
  std::erase(m_snapRequests, request);
  delete request;
  return 0;
}

void CPlayer::DropSnapRequests(unsigned player) {
  // A player of 0 matches every request, as the destructor needs.
  std::vector<SnapRequest*> gone;
  {
    std::lock_guard<std::mutex> hold(m_stateLock);
    std::erase_if(m_snapRequests, [&](SnapRequest* r) {
      if (player != 0 && r->player != player) return false;
      gone.push_back(r);
      return true;
    });
  }
  for (SnapRequest* r : gone) delete r;
}

int CPlayer::PendingSnapshots() const {
  std::lock_guard<std::mutex> hold(m_stateLock);
  return static_cast<int>(m_snapRequests.size());
}

int CPlayer::OnSnapShotFunc(unsigned, int, const unsigned char* data, int length, void* user) {
  auto* request = static_cast<SnapRequest*>(user);
  if (request == nullptr) return 0;
  {
    // No callback comes after the player's close, which frees the rest.
    std::lock_guard<std::mutex> hold(request->owner->m_stateLock);
    auto& list = request->owner->m_snapRequests;
    const auto at = std::find(list.begin(), list.end(), request);
    // Once off the list, the request belongs to this call alone, which deletes it after writing
    // the file.
    if (at != list.end()) list.erase(at);
  }
  if (data != nullptr && length >= 0) {
    FILE* f = fopen(request->path.c_str(), "wb");
    if (f != nullptr) {
      fwrite(data, 1, static_cast<size_t>(length), f);
      fclose(f);
    }
  }
  delete request;
  return 0;
}

int CPlayer::StartCollectAudio(int on, const std::string& path) {
  const unsigned player = m_player.load();
  if (player == 0) return 0;
  // This library call reports success as 1, where the sound and snapshot calls use 0.
  return KX_PLAYER_StartCollectAudio(player, on, path.c_str()) == 1 ? 1 : 0;
}

int CPlayer::ConvertSpeed(double factor) {
  static constexpr double kFactors[] = {1, 2, 4, 8, 16, 32, 0.5, 0.25, 0.125, 0.0625, 0.03125};
  for (size_t i = 0; i < sizeof kFactors / sizeof kFactors[0]; ++i) {
    // The index is the KX_PLAY_SPEED_E value: 8 gives 3 and 0.25 gives 7. The factors are powers
    // of two and compare exactly; another factor such as 3 gives 0, normal speed.
    if (factor == kFactors[i]) return static_cast<int>(i);
  }
  return 0;
}
