// VyrBase calls the device network library by name; the session calls it
// uses are also part of that library's ordinal interface. These must stay at
// their ordinals, bound to the very functions VyrBase calls.
#include <gtest/gtest.h>

#include <cstring>

#include "kx_net/kx_net.h"

namespace {

const KX_NET_ORDINAL* Entry(int ordinal) {
  for (const KX_NET_ORDINAL& e : KX_NET_OrdinalTable) {
    if (e.ordinal == ordinal) return &e;
  }
  return nullptr;
}

template <typename F>
void (*Proc(F f))(void) {
  return reinterpret_cast<void (*)(void)>(f);
}

TEST(KxNetOrdinals, SessionCallsSitAtTheirOrdinals) {
  const struct {
    int ordinal;
    const char* name;
    void (*proc)(void);
  } cases[] = {
      {3, "KX_NET_Login", Proc(&KX_NET_Login)},
      {4, "KX_NET_Logout", Proc(&KX_NET_Logout)},
      {5, "KX_NET_StartStream", Proc(&KX_NET_StartStream)},
      {6, "KX_NET_StopStream", Proc(&KX_NET_StopStream)},
      {7, "KX_NET_SetServerConfig", Proc(&KX_NET_SetServerConfig)},
      {8, "KX_NET_GetServerConfig", Proc(&KX_NET_GetServerConfig)},
      {9, "KX_NET_PTZControl", Proc(&KX_NET_PTZControl)},
      {10, "KX_NET_PTZ_DirectTo", Proc(&KX_NET_PTZ_DirectTo)},
      {13, "KX_NET_StartTalk", Proc(&KX_NET_StartTalk)},
      {14, "KX_NET_StopTalk", Proc(&KX_NET_StopTalk)},
  };
  for (const auto& c : cases) {
    const KX_NET_ORDINAL* e = Entry(c.ordinal);
    ASSERT_NE(e, nullptr) << c.ordinal;
    ASSERT_NE(e->name, nullptr) << c.ordinal;
    EXPECT_STREQ(e->name, c.name) << c.ordinal;
    EXPECT_EQ(e->proc, c.proc) << c.name;
  }
}

TEST(KxNetOrdinals, EachOrdinalOnce) {
  for (int ordinal : {3, 4, 5, 6, 7, 8, 9, 10, 13, 14}) {
    int seen = 0;
    for (const KX_NET_ORDINAL& e : KX_NET_OrdinalTable) seen += e.ordinal == ordinal ? 1 : 0;
    EXPECT_EQ(seen, 1) << ordinal;
  }
}

}  // namespace
