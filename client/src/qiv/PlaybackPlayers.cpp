/*
 * Keeps one maker per player kind in a function-local static, built on first use, so SetMaker
 * works even during static initialisation; a later call replaces the maker.
 */
#include "NvrFilePlayer.h"
#include "VumoCloudPlayer.h"

namespace {
NvrFilePlayer::Maker& NvrMaker() {
  static NvrFilePlayer::Maker maker;
  return maker;
}
VumoCloudPlayer::Maker& CloudMaker() {
  static VumoCloudPlayer::Maker maker;
  return maker;
}
}  // namespace

NvrFilePlayer* NvrFilePlayer::Create() { return NvrMaker() ? NvrMaker()() : nullptr; }
void NvrFilePlayer::SetMaker(Maker maker) { NvrMaker() = std::move(maker); }
VumoCloudPlayer* VumoCloudPlayer::Create() { return CloudMaker() ? CloudMaker()() : nullptr; }
void VumoCloudPlayer::SetMaker(Maker maker) { CloudMaker() = std::move(maker); }
