// The bindings of the device network library's and the player library's
// calls: each ordinal resolves to the function of its name, and a table that
// lacks the ordinal or names another function gives no binding.
#include <gtest/gtest.h>

#include "KxCalls.h"

using namespace vyrbase;

namespace {

// One type parameter serves both arguments, so a binding whose signature differs from the named
// function doesn't compile. What is left for run time is whether the addresses match.
template <typename F>
bool Same(F bound, F named) {
  return bound == named;
}

// Comparing addresses also catches two swapped ordinals whose functions share a signature, which
// the compiler would accept.
TEST(KxCalls, DeviceLibraryOrdinalsBindTheirFunctions) {
  const KxNetCalls& c = KxNet();
  EXPECT_TRUE(Same(c.Login, &KX_NET_Login));
  EXPECT_TRUE(Same(c.Logout, &KX_NET_Logout));
  EXPECT_TRUE(Same(c.StartStream, &KX_NET_StartStream));
  EXPECT_TRUE(Same(c.StopStream, &KX_NET_StopStream));
  EXPECT_TRUE(Same(c.SetServerConfig, &KX_NET_SetServerConfig));
  EXPECT_TRUE(Same(c.GetServerConfig, &KX_NET_GetServerConfig));
  EXPECT_TRUE(Same(c.PTZControl, &KX_NET_PTZControl));
  EXPECT_TRUE(Same(c.PTZ_DirectTo, &KX_NET_PTZ_DirectTo));
  EXPECT_TRUE(Same(c.StartTalk, &KX_NET_StartTalk));
  EXPECT_TRUE(Same(c.StopTalk, &KX_NET_StopTalk));
}

TEST(KxCalls, PlayerLibraryOrdinalsBindTheirFunctions) {
  const KxPlayerCalls& c = KxPlayer();
  EXPECT_TRUE(Same(c.OpenStream, &KX_PLAYER_OpenStream));
  EXPECT_TRUE(Same(c.SetAttr, &KX_PLAYER_SetAttr));
  EXPECT_TRUE(Same(c.InputData, &KX_PLAYER_InputData));
  EXPECT_TRUE(Same(c.CloseStream, &KX_PLAYER_CloseStream));
  EXPECT_TRUE(Same(c.PlaySound, &KX_PLAYER_PlaySound));
  EXPECT_TRUE(Same(c.StopSound, &KX_PLAYER_StopSound));
  EXPECT_TRUE(Same(c.RefreshPlay, &KX_PLAYER_RefreshPlay));
  EXPECT_TRUE(Same(c.SnapShot, &KX_PLAYER_SnapShot));
  EXPECT_TRUE(Same(c.SetZoomRect, &KX_PLAYER_SetZoomRect));
  EXPECT_TRUE(Same(c.SetAssistWnd, &KX_PLAYER_SetAssistWnd));
  EXPECT_TRUE(Same(c.SetMDGrid, &KX_PLAYER_SetMDGrid));
  EXPECT_TRUE(Same(c.StartRecord, &KX_PLAYER_StartRecord));
  EXPECT_TRUE(Same(c.InputRecordData, &KX_PLAYER_InputRecordData));
  EXPECT_TRUE(Same(c.StopRecord, &KX_PLAYER_StopRecord));
  EXPECT_TRUE(Same(c.SetDrawCallback, &KX_PLAYER_SetDrawCallback));
  EXPECT_TRUE(Same(c.SetYuvCallback, &KX_PLAYER_SetYuvCallback));
  EXPECT_TRUE(Same(c.GetPicSize, &KX_PLAYER_GetPicSize));
}

// Two empty functions that are never called; they only supply addresses to tell apart.
void First() {}
void Second() {}

TEST(KxCalls, AnOrdinalMustCarryTheExpectedName) {
  // The last row has an ordinal but no name, so a lookup has to deal with a null name before it
  // compares text.
  const OrdinalEntry table[] = {{3, "Open", &First}, {4, "Close", &Second}, {5, nullptr, &Second}};
  // The second argument is the number of rows to search, the third the ordinal. Ordinal and name
  // must both match row one to give First.
  EXPECT_EQ(FindOrdinal(table, 3, 3, "Open"), &First);
  EXPECT_EQ(FindOrdinal(table, 3, 4, "Close"), &Second);
  EXPECT_EQ(FindOrdinal(table, 3, 4, "Open"), nullptr) << "the ordinal names another function";
  EXPECT_EQ(FindOrdinal(table, 3, 6, "Open"), nullptr) << "no such ordinal";
  // Ordinal 5 is in the table, but without a name it can't confirm what was asked for, so nothing
  // is bound.
  EXPECT_EQ(FindOrdinal(table, 3, 5, "Any"), nullptr);
  // With a count of 2 the search must end before the row of ordinal 5, although the array holds
  // it.
  EXPECT_EQ(FindOrdinal(table, 2, 5, "Any"), nullptr) << "the count bounds the table";
}

}  // namespace
