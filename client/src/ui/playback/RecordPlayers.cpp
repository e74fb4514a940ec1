/*
 * Registers factories that hand each caller a newly allocated NVR or cloud player implementation.
 */
#include "RecordPlayers.h"

#include "NvrFilePlayerImpl.h"
#include "VumoCloudPlayerImpl.h"

void BindRecordPlayers() {
  NvrFilePlayer::SetMaker([]() -> NvrFilePlayer* { return new NvrFilePlayerImpl(); });
  VumoCloudPlayer::SetMaker([]() -> VumoCloudPlayer* { return new VumoCloudPlayerImpl(); });
}
