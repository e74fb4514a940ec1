#pragma once
// What the camera device's and the file player's platform bindings make the
// same way: an opened decoder, a renderer on a window, a JPEG snapshot.
#include "geometry.h"
#include "platform/winmsg.h"
#include "stringex.h"

class VideoDecoder;
class CVideoRenderBase;

// A decoder opened for codec and size; null when it cannot be opened.
VideoDecoder* CreateOpenedVideoDecoder(unsigned long codec, CSize size, int multiThread);
// Null without a window; a renderer whose Init failed is still returned (its
// Draw answers -1 and the owner makes it again).
CVideoRenderBase* CreateWindowVideoRender(HWND window, CSize size);
// Writes the decoder's last picture as a JPEG file at path, creating missing
// folders: 0, or -1 without a decoder, renderer or picture, or when the
// renderer is not ready or the file cannot be written.
int SnapLastPicture(VideoDecoder* decoder, CVideoRenderBase* render, const CStringEx& path);
