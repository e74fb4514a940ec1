/*
 * Hands out the concrete device through its abstract interface, so that a host builds against the
 * interface's header alone.
 */
#include "playbackdevice.h"

#include <new>

#include "playbackdeviceimpl.h"

PlaybackDevice::PlaybackDevice() = default;
PlaybackDevice::PlaybackDevice(const PlaybackDevice&) = default;
PlaybackDevice& PlaybackDevice::operator=(const PlaybackDevice&) = default;
PlaybackDevice::~PlaybackDevice() = default;

PlaybackDevice* PlaybackDeviceFactory::CreatePlaybackDevice() {
  return new (std::nothrow) PlaybackDeviceImpl();
}
