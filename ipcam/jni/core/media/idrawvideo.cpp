/*
 * Anchors the redraw interface in one translation unit.
 */
#include "idrawvideo.h"

// Under the Itanium ABI, this key function places the vtable here.
IDrawVideo::~IDrawVideo() = default;
