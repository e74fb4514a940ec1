/*
 * Turns the platform's sound device names into records that pair a description, possibly cut, with
 * the full name, so a device is looked up by description but opened by its whole name.
 */
#include "audiodevices.h"

#include <cstdio>

#include "platform/audio.h"

void EnumAudioDevices(bool capture, std::vector<tagAudioDevGuid>& list) {
  list.clear();
  for (const std::string& name : platform::AudioDeviceNames(capture)) {
    if (name.empty()) continue;  // no identity to open it by
    tagAudioDevGuid dev{};
    snprintf(dev.szDescription, sizeof(dev.szDescription), "%s", name.c_str());
    dev.guid = name;
    list.push_back(dev);
  }
}

bool MatchAudioDevice(const std::vector<tagAudioDevGuid>& list, const std::string& description,
                      std::string& guid) {
  bool found = false;
  for (const tagAudioDevGuid& dev : list) {
    if (description == dev.szDescription) {
      guid = dev.guid;
      found = true;
    }
  }
  return found;
}
