#pragma once
// One live pane's camera as a playback page searches its recordings: filled
// by the console page, read by the playback page. The record search's own
// record, so the program and the library share one definition.
#include "playbackdevice.h"
