#ifndef KX_PLAYER_H
#define KX_PLAYER_H
/* kx_player: plays live device streams into a window and records them to MP4.
 *
 * A player decodes on a thread of its own and draws into the frame sink of its
 * window (platform/winmsg.h); the draw, YUV and snapshot callbacks run on that
 * thread. Player and record handles are nonzero 32-bit ids; an unknown or
 * closed id gives KX_PLAYER_ERR_HANDLE. Every call may come from any thread.
 *
 * Results: 0 success, negative on failure, except KX_PLAYER_StartCollectAudio
 * (1 success, 0 failure). */
#include <stdint.h>

#include "kx_net/kx_stream.h" /* KX_STREAM_INFO: the device library's stream description */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KX_PLAYER_BUILD)
#define KX_PLAYER_API __attribute__((visibility("default")))
#else
#define KX_PLAYER_API
#endif

typedef struct KX_STREAM_INFO tagKX_STREAM_INFO;

#define KX_PLAYER_OK 0
#define KX_PLAYER_ERR_ARG (-1)      /* null pointer, bad size, kind or codec */
#define KX_PLAYER_ERR_HANDLE (-2)   /* unknown or closed handle */
#define KX_PLAYER_ERR_STATE (-3)    /* no picture yet, no track for the data, queue full */
#define KX_PLAYER_ERR_WRITE (-4)    /* the recording could not be written */
#define KX_PLAYER_ERR_CODEC (-5)    /* no decoder for this codec here */
#define KX_PLAYER_ERR_RESOURCE (-6) /* thread, memory, file or device */

/* Packet kinds of the input calls. */
#define KX_PLAYER_KIND_VIDEO 1 /* one frame beginning with 00 00 00 01 */
#define KX_PLAYER_KIND_AUDIO 2 /* one packet in the stream's audio codec */

/* Three words handed over by the host; kept and reported back, no effect on
 * the picture. */
typedef struct KX_PLAYER_ATTR {
  uint32_t words[3];
} KX_PLAYER_ATTR;

typedef enum KX_SNAPSHOT_FORMAT_E {
  KX_SNAPSHOT_JPEG = 0 /* the only format made: others are refused */
} KX_SNAPSHOT_FORMAT_E;

/* (player, window, user) after each picture drawn into the window. */
typedef void (*KX_DRAW_CALLBACK)(long player, long window, long user);
/* Y, Cb, Cr planes of each decoded picture, tightly packed (width and
 * (width + 1) / 2 bytes a row; KX_PLAYER_GetPicSize gives the size). Valid
 * during the call only. */
typedef void (*KX_YUV_CALLBACK)(char* y, char* u, char* v, void* user);
/* (player, format, JPEG bytes valid during the call, length, user). */
typedef int (*KX_SNAPSHOT_CALLBACK)(unsigned player, int format, const unsigned char* data, int length,
                                    void* user);

/* Opens a player for the stream's video codec (3 MPEG-4, 4 H.264, 5 H.265,
 * 6 JPEG; others KX_PLAYER_ERR_ARG) drawing into `window` (0: decode only).
 * The description is copied. */
KX_PLAYER_API int KX_PLAYER_OpenStream(unsigned* player, uint32_t window, const tagKX_STREAM_INFO* info);
KX_PLAYER_API int KX_PLAYER_SetAttr(unsigned player, const KX_PLAYER_ATTR* attr);
/* Queues one packet (copied). Video must begin with a 4-byte start code and
 * hold more than it; audio needs an audio codec in the description (1 A-law,
 * 2 mu-law, 5 AMR-NB storage frames). KX_PLAYER_ERR_STATE when the player's
 * queue stayed full for two seconds. `timestamp` is the device's. */
KX_PLAYER_API int KX_PLAYER_InputData(unsigned player, int kind, const unsigned char* data, int length,
                                      int64_t timestamp);
/* Stops the player's thread and waits for it (a callback in progress ends
 * first; no callback after this returns), then releases the handle. Called
 * from the player's own callback it returns at once and the thread ends after
 * the callback. */
KX_PLAYER_API int KX_PLAYER_CloseStream(unsigned player);
/* Plays the decoded sound on the default sound device / stops it. */
KX_PLAYER_API int KX_PLAYER_PlaySound(unsigned player);
KX_PLAYER_API int KX_PLAYER_StopSound(unsigned player);
/* Draws the last picture again. */
KX_PLAYER_API int KX_PLAYER_RefreshPlay(unsigned player);
/* The next decoded picture goes to `callback` as a JPEG at `quality` (1-100).
 * KX_PLAYER_ERR_STATE before the player decoded any picture. */
KX_PLAYER_API int KX_PLAYER_SnapShot(unsigned player, int format, int quality, KX_SNAPSHOT_CALLBACK callback,
                                     void* user);
/* Shows only this part of the picture (picture pixels); all zero shows the
 * whole picture. */
KX_PLAYER_API int KX_PLAYER_SetZoomRect(unsigned player, int left, int top, int right, int bottom);
/* Also draws into a second window; 0 detaches it. */
KX_PLAYER_API int KX_PLAYER_SetAssistWnd(unsigned player, uint32_t window);
/* show 1 draws the grid text's marked cells over the picture, 0 hides it. The
 * text: 18 rows of 22 characters "0"/"1", each followed by "," (414
 * characters). */
KX_PLAYER_API int KX_PLAYER_SetMDGrid(unsigned player, int show, const char* grid);
/* Creates the MP4 file at `path` (repairable after a crash with
 * KX_MP4_Repair) for the stream described. KX_PLAYER_ERR_WRITE when the path
 * already holds a recording (left as it is). */
KX_PLAYER_API int KX_PLAYER_StartRecord(unsigned* record, const char* path, const tagKX_STREAM_INFO* info);
/* Writes one packet. Video before the first key frame is skipped (0); a key
 * frame carries or is preceded by its parameter sets unless the description
 * has them. KX_PLAYER_ERR_WRITE when the file refused it. */
KX_PLAYER_API int KX_PLAYER_InputRecordData(unsigned record, int kind, const unsigned char* data, int length,
                                            int64_t timestamp);
/* Finishes the file and releases the handle. */
KX_PLAYER_API int KX_PLAYER_StopRecord(unsigned record);
KX_PLAYER_API int KX_PLAYER_SetDrawCallback(unsigned player, KX_DRAW_CALLBACK callback, void* user);
KX_PLAYER_API int KX_PLAYER_SetYuvCallback(unsigned player, KX_YUV_CALLBACK callback, void* user);
/* flag 0: decode without drawing; other values draw. */
KX_PLAYER_API int KX_PLAYER_EnableDisplay(unsigned player, int flag);
/* Size of the last decoded picture; KX_PLAYER_ERR_STATE before the first. */
KX_PLAYER_API int KX_PLAYER_GetPicSize(unsigned player, unsigned* width, unsigned* height);
/* flag 1 starts writing the decoded sound to a WAV file at `path` (16-bit
 * mono); flag 0 finishes it. 1 on success, 0 on failure. */
KX_PLAYER_API int KX_PLAYER_StartCollectAudio(unsigned player, int flag, const char* path);
/* Rebuilds a recording cut off while written, in place. 0 when the file is
 * playable afterwards (also when it needed nothing); -1 when it cannot be
 * opened, is still being written (its writer holds the lock: left untouched)
 * or is not a recording of this kind; KX_PLAYER_ERR_STATE when it was cut
 * off before its first sample reached it (its header alone: nothing to
 * rebuild, left untouched). */
KX_PLAYER_API int KX_MP4_Repair(const char* path);

/* The export ordinals. */
#define KX_PLAYER_ORDINAL_COUNT 15
typedef struct KX_PLAYER_ORDINAL {
  int ordinal;
  const char* name;
  void (*proc)(void); /* cast to the function's own type before calling */
} KX_PLAYER_ORDINAL;
KX_PLAYER_API extern const KX_PLAYER_ORDINAL KX_PLAYER_OrdinalTable[KX_PLAYER_ORDINAL_COUNT];

#ifdef __cplusplus
} /* extern "C" */
static_assert(sizeof(KX_PLAYER_ATTR) == 12, "KX_PLAYER_ATTR is three 32-bit words");
#endif
#endif
