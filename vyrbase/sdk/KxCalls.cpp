/*
 * Builds two tables of typed function pointers, one per library, for callers to reach through
 * KxNet and KxPlayer. The first call of either runs its Bind function, which views the library's
 * ordinal table as OrdinalEntry rows and fills the slots one by one. FindOrdinal does each lookup,
 * and a failed one leaves a refusing function in the slot, so callers need no null check before a
 * call.
 */
#include "KxCalls.h"

#include <cstring>

#include "VyrTrace.h"

namespace vyrbase {

namespace {

constexpr char kSource[] = "KxCalls";

// The answer of a binding that could not be made.
template <typename F>
struct Refuse;
// Matches only functions that return int. Binding a slot of another return type does not compile,
// because the primary template has no body.
template <typename... A>
struct Refuse<int (*)(A...)> {
  static int Call(A...) { return -1; }
};

template <typename T>
const OrdinalEntry* Entries(const T* table) {
  // Compares sizes only: a reordering of the fields that keeps the size would pass, so
  // OrdinalEntry must follow the libraries' field order.
  static_assert(sizeof(T) == sizeof(OrdinalEntry), "ordinal tables share one layout");
  return reinterpret_cast<const OrdinalEntry*>(table);
}

template <typename F>
void Bind(F& slot, const OrdinalEntry* table, int count, int ordinal, const char* name) {
  void (*proc)(void) = FindOrdinal(table, count, ordinal, name);
  if (proc == nullptr) {
    VB_TRACE(kSource, kTraceConfig)("ordinal %d is not %s: calls of it fail", ordinal, name);
    slot = &Refuse<F>::Call;
    return;
  }
  // The cast checks nothing. The call is valid only if the function behind the matched name really
  // has type F.
  slot = reinterpret_cast<F>(proc);
}

KxNetCalls BindKxNet() {
  const OrdinalEntry* t = Entries(KX_NET_OrdinalTable);
  const int n = KX_NET_ORDINAL_COUNT;
  KxNetCalls c{};
  Bind(c.Login, t, n, 3, "KX_NET_Login");
  Bind(c.Logout, t, n, 4, "KX_NET_Logout");
  Bind(c.StartStream, t, n, 5, "KX_NET_StartStream");
  Bind(c.StopStream, t, n, 6, "KX_NET_StopStream");
  Bind(c.SetServerConfig, t, n, 7, "KX_NET_SetServerConfig");
  Bind(c.GetServerConfig, t, n, 8, "KX_NET_GetServerConfig");
  Bind(c.PTZControl, t, n, 9, "KX_NET_PTZControl");
  Bind(c.PTZ_DirectTo, t, n, 10, "KX_NET_PTZ_DirectTo");
  Bind(c.StartTalk, t, n, 13, "KX_NET_StartTalk");
  Bind(c.StopTalk, t, n, 14, "KX_NET_StopTalk");
  return c;
}

KxPlayerCalls BindKxPlayer() {
  const OrdinalEntry* t = Entries(KX_PLAYER_OrdinalTable);
  const int n = KX_PLAYER_ORDINAL_COUNT;
  KxPlayerCalls c{};
  Bind(c.OpenStream, t, n, 3, "KX_PLAYER_OpenStream");
  Bind(c.SetAttr, t, n, 4, "KX_PLAYER_SetAttr");
  Bind(c.InputData, t, n, 5, "KX_PLAYER_InputData");
  Bind(c.CloseStream, t, n, 6, "KX_PLAYER_CloseStream");
  Bind(c.PlaySound, t, n, 7, "KX_PLAYER_PlaySound");
  Bind(c.StopSound, t, n, 8, "KX_PLAYER_StopSound");
  Bind(c.RefreshPlay, t, n, 9, "KX_PLAYER_RefreshPlay");
  Bind(c.SnapShot, t, n, 10, "KX_PLAYER_SnapShot");
  Bind(c.SetZoomRect, t, n, 11, "KX_PLAYER_SetZoomRect");
  Bind(c.SetAssistWnd, t, n, 12, "KX_PLAYER_SetAssistWnd");
  Bind(c.SetMDGrid, t, n, 13, "KX_PLAYER_SetMDGrid");
  Bind(c.StartRecord, t, n, 17, "KX_PLAYER_StartRecord");
  Bind(c.InputRecordData, t, n, 18, "KX_PLAYER_InputRecordData");
  Bind(c.StopRecord, t, n, 19, "KX_PLAYER_StopRecord");
  Bind(c.SetDrawCallback, t, n, 34, "KX_PLAYER_SetDrawCallback");
  // These four are resolved by the linker, so they have no trace and no -1 fallback.
  c.SetYuvCallback = &KX_PLAYER_SetYuvCallback;
  c.EnableDisplay = &KX_PLAYER_EnableDisplay;
  c.GetPicSize = &KX_PLAYER_GetPicSize;
  c.StartCollectAudio = &KX_PLAYER_StartCollectAudio;
  return c;
}

}  // namespace

void (*FindOrdinal(const OrdinalEntry* table, int count, int ordinal, const char* name))(void) {
  if (table == nullptr || name == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) {
    // The first row with the ordinal decides. If row 3 carries KX_NET_Logout, a lookup of 3 as
    // KX_NET_Login gives null, even if Login sits in a later row.
    if (table[i].ordinal != ordinal) continue;
    if (table[i].name == nullptr || strcmp(table[i].name, name) != 0) return nullptr;
    return table[i].proc;
  }
  return nullptr;
}

const KxNetCalls& KxNet() {
  static const KxNetCalls calls = BindKxNet();
  return calls;
}

const KxPlayerCalls& KxPlayer() {
  static const KxPlayerCalls calls = BindKxPlayer();
  return calls;
}

}  // namespace vyrbase
