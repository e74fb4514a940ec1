/*
 * Makes decoders and window renderers whose ownership passes to the caller, and writes snapshots
 * from a decoder and renderer that stay the caller's.
 */
#include "bindinghooks.h"

#include <new>

#include "fileex.h"
#include "videodecoder.h"
#include "videorender_directdraw.h"

VideoDecoder* CreateOpenedVideoDecoder(unsigned long codec, CSize size, int multiThread) {
  VideoDecoder* decoder = VideoDecoderFactory::CreateVideoDecoder();
  if (decoder == nullptr) return nullptr;
  if (decoder->Create(size.cx, size.cy, static_cast<int>(codec), multiThread) != 0) {
    // A decoder that failed to open is disposed of here, so the caller has nothing to clean up
    // after a null.
    decoder->Close();
    delete decoder;
    return nullptr;
  }
  return decoder;
}

CVideoRenderBase* CreateWindowVideoRender(HWND window, CSize size) {
  if (window == 0) return nullptr;
  auto* render = new (std::nothrow) CVideoRender_DirectDraw();
  if (render != nullptr) render->Init(window, size.cx, size.cy);
  return render;
}

int SnapLastPicture(VideoDecoder* decoder, CVideoRenderBase* render, const CStringEx& path) {
  // This runs before the checks, so the folder may be created even when no snapshot follows.
  CFileEx::CreateFolderForFile(path.c_str());
  if (decoder == nullptr || render == nullptr) return -1;
  tagVideoDecodeOutputInfo picture;
  int r = decoder->GetLastOutputInfo(&picture);
  if (r != 0) return r;
  if (!render->IsInited()) return -1;
  return CVideoRenderBase::Snapshot(&picture, path.c_str(), 50);
}
