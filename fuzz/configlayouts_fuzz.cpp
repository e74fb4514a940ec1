// A camera's reply text through the record parsers, then into the callers'
// layouts and back into records and their setting texts: texts stay inside
// their fields and lists inside the layouts' caps, whatever the reply says.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "configlayouts.h"

using namespace kxnet;

namespace {

template <class R, class L>
void RoundTrip(const CKxString& reply, L (*out)(const R&), R (*in)(const L&)) {
  R r;
  r.Parse(reply);
  in(out(r)).Format();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CKxString reply(std::string(reinterpret_cast<const char*>(data), size));
  RoundTrip(reply, &PtzPortOut, &PtzPortIn);
  RoundTrip(reply, &DevRecordOut, &DevRecordIn);
  RoundTrip(reply, &MotionOut, &MotionIn);
  RoundTrip(reply, &Net3gOut, &Net3gIn);
  RoundTrip(reply, &WifiOut, &WifiIn);
  RoundTrip(reply, &EthOut, &EthIn);
  RoundTrip(reply, &OsdOut, &OsdIn);
  RoundTrip(reply, &AlarmHostOut, &AlarmHostIn);
  RoundTrip(reply, &VideoAlarmOut, &VideoAlarmIn);
  RoundTrip(reply, &AlarmInOut, &AlarmInIn);
  RoundTrip(reply, &ImageOut, &ImageIn);

  QxpVersionRecord v;
  v.Parse(reply).SetChannels(reply);
  KX_CHANNEL_LIST channels;
  ChannelListOut(v, channels);
  QxpPresetList presets;
  presets.Parse(reply);
  auto presetLayout = std::make_unique<KX_CFG_PRESET_LIST>();
  PresetListOut(presets, *presetLayout);
  QxpTourList tours;
  tours.ParseTracks(reply).ParseSequence(1, reply);
  auto tourLayout = std::make_unique<KX_CFG_TOUR_LIST>();
  TourListOut(tours, *tourLayout);
  QxpUserList users;
  users.Parse(reply);
  KX_CFG_USER_LIST userLayout;
  UserListOut(users, userLayout);
  return 0;
}
