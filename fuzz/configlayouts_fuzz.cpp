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

template <class L, class R>
void RoundTrip(const CKxString& reply) {
  R r;
  r.Parse(reply);
  FromLayout<R>(ToLayout<L>(r)).Format();
}

// One reader per input, picked by the first byte (in the order of the seed
// files' first byte): each run stays cheap, and every reader gets inputs of
// its own shape.
using Reader = void (*)(const CKxString&);
const Reader kReaders[] = {
    [](const CKxString& r) { RoundTrip<KX_CFG_PTZ_PORT, QxpPtzcfgRecord>(r); },
    [](const CKxString& r) { RoundTrip<KX_CFG_DEV_RECORD, QxpDevrecordcfgRecord>(r); },
    [](const CKxString& r) { RoundTrip<KX_CFG_MOTION, QxpMdmbcfgRecord>(r); },
    [](const CKxString& r) { RoundTrip<KX_CFG_NET3G, QxpNet3gcfgRecord>(r); },
    [](const CKxString& r) { RoundTrip<KX_CFG_WIFI, QxpWificfgRecord>(r); },
    [](const CKxString& r) { RoundTrip<KX_CFG_ETHERNET, QxpEthcfgRecord>(r); },
    [](const CKxString& r) { RoundTrip<KX_CFG_OSD, QxpOsdcfgRecord>(r); },
    [](const CKxString& r) { RoundTrip<KX_CFG_ALARM_HOST, QxpAlarmhostRecord>(r); },
    [](const CKxString& r) { RoundTrip<KX_CFG_VIDEO_ALARM, QxpVideoAlarmRecord>(r); },
    [](const CKxString& r) { RoundTrip<KX_CFG_ALARM_INPUTS, QxpAlarmincfgRecord>(r); },
    [](const CKxString& r) { RoundTrip<KX_CFG_IMAGE, QxpVicfgRecord>(r); },
    [](const CKxString& r) {
      QxpVersionRecord v;
      v.Parse(r).SetChannels(r);
      KX_CHANNEL_LIST channels;
      ChannelListOut(v, channels);
    },
    [](const CKxString& r) {
      QxpPresetList presets;
      presets.Parse(r);
      auto layout = std::make_unique<KX_CFG_PRESET_LIST>();
      PresetListOut(presets, *layout);
    },
    [](const CKxString& r) {
      QxpTourList tours;
      tours.ParseTracks(r).ParseSequence(1, r);
      auto layout = std::make_unique<KX_CFG_TOUR_LIST>();
      TourListOut(tours, *layout);
    },
    [](const CKxString& r) {
      QxpUserList users;
      users.Parse(r);
      KX_CFG_USER_LIST layout;
      UserListOut(users, layout);
    },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const CKxString reply(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  kReaders[data[0] % (sizeof kReaders / sizeof kReaders[0])](reply);
  return 0;
}
