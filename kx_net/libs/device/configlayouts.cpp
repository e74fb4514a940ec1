/*
 * Clears a channel list, fills it from a version record and traces each channel kept.
 */
#include "configlayouts.h"

#include "kxtrace.h"

namespace kxnet {

void ChannelListOut(const QxpVersionRecord& r, KX_CHANNEL_LIST& l) {
  memset(&l, 0, sizeof l);
  Convert(l, r);
  for (uint32_t i = 0; i < l.channelCount; ++i) KX_TRACE(kTraceInfo)("p->channels = %s\n", l.channels[i]);
}

}  // namespace kxnet
