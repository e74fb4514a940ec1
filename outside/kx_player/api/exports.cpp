// The exported calls: handles in, the player or recorder behind them called.
#include <cstdio>
#include <memory>
#include <new>

#include "handle_registry.h"
#include "kx_player.h"
#include "kx_player_control.h"
#include "kx_player_core.h"
#include "recorder.h"

using kxplayer::Player;
using kxplayer::Recorder;

namespace {

// Made on the first call, which C++ guarantees happens once even when threads race. The registry
// is never deleted, so a thread still running at process exit does not find it destroyed.
kxplayer::HandleRegistry<Player>& Players() {
  static auto* r = new kxplayer::HandleRegistry<Player>();  // lives as long as the process
  return *r;
}

// A registry of its own, counting from 1 like the players': player 1 and record 1 can exist
// together, so an id has meaning only with the calls of its own kind.
kxplayer::HandleRegistry<Recorder>& Records() {
  static auto* r = new kxplayer::HandleRegistry<Recorder>();
  return *r;
}

// The shared_ptr keeps the player alive until f returns, even if another thread closes the handle
// meanwhile. The registry's lock is released once Find returns, so a slow call on one player, such
// as an Input waiting for queue room, does not hold up calls on others.
template <typename F>
int WithPlayer(unsigned id, F f) {
  std::shared_ptr<Player> p = Players().Find(id);
  return p != nullptr ? f(*p) : KX_PLAYER_ERR_HANDLE;
}

}  // namespace

extern "C" {

int KX_PLAYER_OpenStream(unsigned* player, uint32_t window, const tagKX_STREAM_INFO* info) {
  if (player == nullptr || info == nullptr) return KX_PLAYER_ERR_ARG;
  *player = 0;
  // The out handle is already 0 here, so each later failure leaves the caller with an id that no
  // player has.
  const int vc = info->videoCodec;
  if (vc != 3 && vc != 4 && vc != 5 && vc != 6) return KX_PLAYER_ERR_ARG;
  if (window != 0 && !platform::IsWindow(window)) return KX_PLAYER_ERR_ARG;
  auto p = std::make_shared<Player>(window, *info);
  const int opened = p->Open();
  // Returning here drops the last reference, and the destructor closes the player. It has no id
  // and no thread yet, so nothing else needs undoing.
  if (opened != KX_PLAYER_OK) return opened;
  const unsigned id = Players().Add(p);
  if (id == 0) return KX_PLAYER_ERR_RESOURCE;
  // Before the thread starts: its callbacks name the player by this id.
  p->SetId(id);
  const int r = Player::Start(p);
  // The player is already registered, so a failed start has to take the id back before returning.
  // Start also refuses with KX_PLAYER_ERR_HANDLE if another thread closed this id between Add and
  // here.
  if (r != KX_PLAYER_OK) {
    Players().Remove(id);
    p->Close();
    return r;
  }
  *player = id;
  return KX_PLAYER_OK;
}

int KX_PLAYER_SetAttr(unsigned player, const KX_PLAYER_ATTR* attr) {
  // The handle is looked up even for a null attr, so a closed player reports KX_PLAYER_ERR_HANDLE
  // rather than KX_PLAYER_ERR_ARG.
  if (attr == nullptr) return Players().Find(player) != nullptr ? KX_PLAYER_ERR_ARG : KX_PLAYER_ERR_HANDLE;
  return WithPlayer(player, [&](Player& p) {
    p.SetAttr(*attr);
    return KX_PLAYER_OK;
  });
}

// The timestamp is left unnamed because playback does not use it: packets are handled in the order
// they were queued.
int KX_PLAYER_InputData(unsigned player, int kind, const unsigned char* data, int length, int64_t) {
  return WithPlayer(player, [&](Player& p) { return p.Input(kind, data, length); });
}

int KX_PLAYER_CloseStream(unsigned player) {
  // Removing before closing means that of two racing callers one gets the player and the other
  // gets KX_PLAYER_ERR_HANDLE. Calls that found the player earlier still hold it and see it as
  // stopped.
  std::shared_ptr<Player> p = Players().Remove(player);
  if (p == nullptr) return KX_PLAYER_ERR_HANDLE;
  p->Close();
  return KX_PLAYER_OK;
}

int KX_PLAYER_PlaySound(unsigned player) {
  return WithPlayer(player, [](Player& p) { return p.PlaySound(true); });
}

int KX_PLAYER_StopSound(unsigned player) {
  return WithPlayer(player, [](Player& p) { return p.PlaySound(false); });
}

int KX_PLAYER_RefreshPlay(unsigned player) {
  return WithPlayer(player, [](Player& p) { return p.Refresh(); });
}

int KX_PLAYER_SnapShot(unsigned player, int format, int quality, KX_SNAPSHOT_CALLBACK callback, void* user) {
  return WithPlayer(player, [&](Player& p) { return p.SnapShot(format, quality, callback, user); });
}

int KX_PLAYER_SetZoomRect(unsigned player, int left, int top, int right, int bottom) {
  return WithPlayer(player, [&](Player& p) { return p.SetZoom(left, top, right, bottom); });
}

int KX_PLAYER_SetAssistWnd(unsigned player, uint32_t window) {
  return WithPlayer(player, [&](Player& p) { return p.SetAssist(window); });
}

int KX_PLAYER_SetMDGrid(unsigned player, int show, const char* grid) {
  return WithPlayer(player, [&](Player& p) { return p.SetGrid(show, grid); });
}

int KX_PLAYER_StartRecord(unsigned* record, const char* path, const tagKX_STREAM_INFO* info) {
  if (record == nullptr || path == nullptr || path[0] == '\0' || info == nullptr) return KX_PLAYER_ERR_ARG;
  *record = 0;
  auto rec = std::make_shared<Recorder>();
  const int r = rec->Open(path, *info);
  if (r != KX_PLAYER_OK) return r;
  // The recorder is registered only after its file is open, so an id never names a recorder whose
  // Open failed.
  const unsigned id = Records().Add(rec);
  if (id == 0) return KX_PLAYER_ERR_RESOURCE;
  *record = id;
  return KX_PLAYER_OK;
}

int KX_PLAYER_InputRecordData(unsigned record, int kind, const unsigned char* data, int length, int64_t timestamp) {
  std::shared_ptr<Recorder> rec = Records().Find(record);
  return rec != nullptr ? rec->Write(kind, data, length, timestamp) : KX_PLAYER_ERR_HANDLE;
}

int KX_PLAYER_StopRecord(unsigned record) {
  // As with players, the id goes first: a write that begins after this is refused, while one that
  // already found the recorder keeps the object alive until it finishes.
  std::shared_ptr<Recorder> rec = Records().Remove(record);
  if (rec == nullptr) return KX_PLAYER_ERR_HANDLE;
  rec->Close();
  return KX_PLAYER_OK;
}

int KX_PLAYER_SetDrawCallback(unsigned player, KX_DRAW_CALLBACK callback, void* user) {
  return WithPlayer(player, [&](Player& p) {
    p.SetDrawCallback(callback, user);
    return KX_PLAYER_OK;
  });
}

int KX_PLAYER_SetYuvCallback(unsigned player, KX_YUV_CALLBACK callback, void* user) {
  return WithPlayer(player, [&](Player& p) {
    p.SetYuvCallback(callback, user);
    return KX_PLAYER_OK;
  });
}

int KX_PLAYER_EnableDisplay(unsigned player, int flag) {
  return WithPlayer(player, [&](Player& p) {
    p.EnableDisplay(flag != 0);
    return KX_PLAYER_OK;
  });
}

int KX_PLAYER_GetPicSize(unsigned player, unsigned* width, unsigned* height) {
  return WithPlayer(player, [&](Player& p) { return p.GetPicSize(width, height); });
}

// Does not use WithPlayer, because here failure is 0: a negative handle error would read as true
// to a caller testing for success.
int KX_PLAYER_StartCollectAudio(unsigned player, int flag, const char* path) {
  std::shared_ptr<Player> p = Players().Find(player);
  return p != nullptr ? p->CollectAudio(flag, path) : 0;
}

int KX_MP4_Repair(const char* path) { return kxplayer::RepairRecording(path); }

int KX_PLAYER_Test_GetAttr(unsigned player, KX_PLAYER_ATTR* attr) {
  if (attr == nullptr) return KX_PLAYER_ERR_ARG;
  return WithPlayer(player, [&](Player& p) {
    *attr = p.GetAttr();
    return KX_PLAYER_OK;
  });
}

// Shares one int between a count and an error: zero or more is the number of pictures shown, a
// negative value means an unknown handle.
int KX_PLAYER_Test_Pictures(unsigned player) {
  std::shared_ptr<Player> p = Players().Find(player);
  return p != nullptr ? p->Pictures() : KX_PLAYER_ERR_HANDLE;
}

int KX_PLAYER_Test_AudioPackets(unsigned player) {
  std::shared_ptr<Player> p = Players().Find(player);
  return p != nullptr ? p->AudioPackets() : KX_PLAYER_ERR_HANDLE;
}

int KX_PLAYER_Test_GetGrid(unsigned player, int* show, char* text, int size) {
  if (show == nullptr || text == nullptr || size <= 0) return KX_PLAYER_ERR_ARG;
  return WithPlayer(player, [&](Player& p) {
    const std::string grid = p.RequestedGrid(show);
    // Cuts the text to fit and always ends it with a NUL. A full grid of 414 characters needs a
    // size of 415; a size of 10 gives the first 9.
    snprintf(text, static_cast<size_t>(size), "%s", grid.c_str());
    return KX_PLAYER_OK;
  });
}

int KX_PLAYER_Test_GetZoom(unsigned player, int* left, int* top, int* right, int* bottom) {
  if (left == nullptr || top == nullptr || right == nullptr || bottom == nullptr) return KX_PLAYER_ERR_ARG;
  return WithPlayer(player, [&](Player& p) {
    const platform::Rect rc = p.RequestedZoom();
    *left = rc.left;
    *top = rc.top;
    *right = rc.right;
    *bottom = rc.bottom;
    return KX_PLAYER_OK;
  });
}

// Takes the name from the function's own identifier, so text and pointer cannot drift apart. The
// cast gives all the signatures one pointer type.
#define KX_ORD(n, f) {n, #f, reinterpret_cast<void (*)(void)>(&f)}
// The ordinals have gaps, so look an entry up by its ordinal field, not by its index: ordinal 17
// sits at index 11. An entry added here needs KX_PLAYER_ORDINAL_COUNT raised too, or the table
// does not compile.
const KX_PLAYER_ORDINAL KX_PLAYER_OrdinalTable[KX_PLAYER_ORDINAL_COUNT] = {
    KX_ORD(3, KX_PLAYER_OpenStream),     KX_ORD(4, KX_PLAYER_SetAttr),         KX_ORD(5, KX_PLAYER_InputData),
    KX_ORD(6, KX_PLAYER_CloseStream),    KX_ORD(7, KX_PLAYER_PlaySound),       KX_ORD(8, KX_PLAYER_StopSound),
    KX_ORD(9, KX_PLAYER_RefreshPlay),    KX_ORD(10, KX_PLAYER_SnapShot),       KX_ORD(11, KX_PLAYER_SetZoomRect),
    KX_ORD(12, KX_PLAYER_SetAssistWnd),  KX_ORD(13, KX_PLAYER_SetMDGrid),      KX_ORD(17, KX_PLAYER_StartRecord),
    KX_ORD(18, KX_PLAYER_InputRecordData), KX_ORD(19, KX_PLAYER_StopRecord), KX_ORD(34, KX_PLAYER_SetDrawCallback),
};
#undef KX_ORD

}  // extern "C"
