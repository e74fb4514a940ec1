#pragma once
// Recording functions for hosts that receive their streams themselves (NVR
// downloads, cloud cameras): an MP4 writer behind a handle, JPEG snapshots of
// planar YUV 4:2:0 pictures, and the folder helper. C linkage, exported by
// name. Any thread; a handle is used by one caller at a time.
#include "StrivoExport.h"

extern "C" {

// Creates the recording at path (repairable, the system's marker box) with a
// video track of videoCodec (96 for H.264 and H.265: a vps of length above 0
// marks H.265) and, when audioCodec is not 0, an audio track (0 mu-law, 8
// A-law). sps, pps and vps are the raw parameter sets; all four pointers must
// be non-null, vps too for H.264 (with vpsLength 0). A non-zero handle, freed
// only by ZANDO_CloseMp4File; 0 when an argument is null, the path already
// holds a recording (left as it is) or the file or a track cannot be made
// (nothing is left open then).
STRIVO_API unsigned ZANDO_OpenMp4File(const char* path, unsigned videoCodec, unsigned audioCodec,
                                      unsigned width, unsigned height, const char* sps, unsigned spsLength,
                                      const char* pps, unsigned ppsLength, const char* vps,
                                      unsigned vpsLength);
// One video NAL unit (without start code; 90 kHz stamp) or one audio packet
// (8 kHz stamp). The writer's result; -1 for 0 or a handle that is not open.
STRIVO_API int ZANDO_WriteFrame(unsigned handle, bool isVideo, unsigned char* data, int length,
                                unsigned timestamp);
// As ZANDO_WriteFrame; the handle's first audio frame adds its audio track of
// audioCodec (once per handle, whatever other handles do meanwhile).
STRIVO_API int ZANDO_WriteDownLoadFrame(unsigned handle, bool isVideo, unsigned char* data, int length,
                                        unsigned timestamp, int audioCodec);
// Finishes the file and frees the handle; nothing for 0 or an unknown handle.
STRIVO_API void ZANDO_CloseMp4File(unsigned handle);
// Writes the picture as a JPEG file (the folder must exist): 1 when written,
// 0 for a null path or plane, a refused picture or a write failure.
STRIVO_API int ZANDO_SnapPicture(const char* path, unsigned width, unsigned height, unsigned char* y,
                                 unsigned yStride, unsigned char* u, unsigned char* v, unsigned uvStride);
// Creates the missing folders of a file's path: non-zero when they exist
// afterwards, 0 on failure or for a null path.
STRIVO_API int ZANDO_CreateFolderForFile(const char* path);

}  // extern "C"
