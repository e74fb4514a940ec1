/* A C11 player of cloud recordings through the public header only: it
 * generates a stream-form recording and a datagram-form one, writes them to
 * readers in blocks of random sizes as a download would, takes the frames
 * back and compares them, then feeds a broken recording and waits for
 * on_error. Exits 0 when every check passed. */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "c_calls.h"
#include "vumooqtvideo.h"

/* Makes known frames, packs them into recordings by hand and passes the same array to ReadBack, so
   the reader's output is judged against the data that made the bytes. The stream and datagram
   tests write the entire recording before the first read, then drain the audio and video queues
   side by side. The tests share the error count, which main checks for zero before BrokenRecording
   raises it, and the random state, so their order shapes the data. */
#define FRAMES 200

typedef struct {
  uint8_t type;
  uint32_t value32;
  uint32_t length;
  uint8_t* payload;
} frame_t;

typedef struct {
  uint8_t* bytes;
  size_t size;
} buf_t;

static uint32_t rng_state = 12345;
/* The fixed seed repeats the same draws in each run. The low 8 bits are dropped because they have
   short cycles in a generator modulo 2^32, which leaves results from 0 to 16777215. */
static uint32_t Rand(void) {
  rng_state = rng_state * 1103515245u + 12345u;
  return rng_state >> 8;
}

/* A buffer starts as {NULL, 0}, where realloc acts as malloc. p must not point into b->bytes, as
   realloc may move that block before the copy. */
static void Put(buf_t* b, const void* p, size_t n) {
  b->bytes = realloc(b->bytes, b->size + n);
  if (b->bytes == NULL) abort();
  memcpy(b->bytes + b->size, p, n);
  b->size += n;
}

static void PutLe32(buf_t* b, uint32_t v) {
  uint8_t w[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
  Put(b, w, 4);
}

static void MakeFrames(frame_t* frames, int stream) {
  for (int i = 0; i < FRAMES; ++i) {
    int audio = i % 4 == 1;
    /* Audio wins over the key frame test: 25 % 25 is 0, but 25 % 4 is 1, so frame 25 is audio. The
       stream form's key frames are thus 0, 50, 75, 100, 150 and 175. */
    frames[i].type = (uint8_t)(stream ? (audio ? 2 : i % 25 == 0 ? 3 : 1) : (audio ? 1 : 2));
    frames[i].value32 = 40u * (uint32_t)i;
    frames[i].length = audio ? 320 : 1 + Rand() % 20000;
    frames[i].payload = malloc(frames[i].length);
    if (frames[i].payload == NULL) abort();
    for (uint32_t k = 0; k < frames[i].length; ++k) frames[i].payload[k] = (uint8_t)Rand();
  }
}

static void Sleep1ms(void) {
  struct timespec ts = {0, 1000000};
  nanosleep(&ts, NULL);
}

/* Writes [bytes, bytes + size) in random blocks, retrying a full queue. */
static void WriteBlocks(vumocloud_reader r, const uint8_t* bytes, size_t size, const char* index) {
  size_t at = 0;
  while (at < size) {
    /* The size is drawn once per block and not per retry, so a full queue does not shift the
       random sequence. */
    size_t n = 1 + Rand() % 5000;
    if (n > size - at) n = size - at;
    int tries = 0;
    while (vumocloudwritestream(r, bytes + at, (int32_t)n, index, 4, 5, 0, 0) != 0 && ++tries < 10000) Sleep1ms();
    CHECK(tries < 10000);
    at += n;
  }
}

/* Takes frames of both queues until both end markers came (10 s at most)
 * and compares them with what was written. */
static void ReadBack(vumocloud_reader r, const frame_t* frames, int stream) {
  int next_video = 0, next_audio = 0, video_end = 0, audio_end = 0;
  /* waited grows only on passes where neither queue gave a frame, so a steady flow of frames does
     not use up the limit. */
  for (int waited = 0; (!video_end || !audio_end) && waited < 10000;) {
    int got = 0;
    for (int video = 0; video < 2; ++video) {
      if (video ? video_end : audio_end) continue;
      vumocloud_frame* f = video ? vumocloudreadvideo(r) : vumocloudreadaudio(r);
      if (f == NULL) continue;
      got = 1;
      if (f->length < 0) {
        *(video ? &video_end : &audio_end) = 1;
      } else {
        int* next = video ? &next_video : &next_audio;
        /* Both queues are checked against one array, so each skips the other's frames. For stream
           audio, frame 0 has type 3, not 2, and next_audio moves on to frame 1. */
        int audio_type = stream ? 2 : 1;
        while (*next < FRAMES && ((frames[*next].type == audio_type) == video)) ++*next;
        CHECK(*next < FRAMES);
        if (*next < FRAMES) {
          const frame_t* w = &frames[*next];
          CHECK(f->frame_type == w->type);
          CHECK(f->value32 == w->value32);
          CHECK(f->stream_tag == (video ? 4 : 5));
          CHECK(f->key_frame == (stream && w->type == 3));
          CHECK((uint32_t)f->length == w->length && memcmp(f->data, w->payload, w->length) == 0);
          ++*next;
        }
      }
      /* The frame is released only after the comparison, which still reads f->data. */
      vumoclouddestroyavdata(f);
    }
    if (!got) {
      Sleep1ms();
      ++waited;
    }
  }
  CHECK(video_end && audio_end);
}

static void FreeFrames(frame_t* frames) {
  for (int i = 0; i < FRAMES; ++i) free(frames[i].payload);
}

static atomic_int errors;
static atomic_int top_level;
static void OnError(void* user) {
  (void)user;
  atomic_fetch_add(&errors, 1);
}
static void OnLevel(void* user, int level) {
  (void)user;
  if (level > atomic_load(&top_level)) atomic_store(&top_level, level);
}

static void StreamRecording(void) {
  frame_t frames[FRAMES];
  MakeFrames(frames, 1);
  buf_t file = {NULL, 0};
  /* A record is a 9-byte header (length, type, value32) and the payload, and its length counts the
     payload alone: audio frame 1 says 320 and takes 329 bytes. */
  for (int i = 0; i < FRAMES; ++i) {
    PutLe32(&file, frames[i].length);
    Put(&file, &frames[i].type, 1);
    PutLe32(&file, frames[i].value32);
    Put(&file, frames[i].payload, frames[i].length);
  }
  static const char index[] = "17122026";
  /* Eight zero bytes, then the index backwards, then forwards: trailer[8] and trailer[23] both
     hold index[7]. */
  uint8_t trailer[24] = {0};
  for (int i = 0; i < 8; ++i) {
    trailer[8 + i] = (uint8_t)index[7 - i];
    trailer[16 + i] = (uint8_t)index[i];
  }
  vumocloud_callbacks cb = {OnError, NULL, OnLevel};
  vumocloud_reader r = vumocloudinit(VUMOCLOUD_FORM_STREAM, &cb, NULL);
  CHECK(r != 0);
  WriteBlocks(r, file.bytes, file.size, index);
  /* The block that ends with the trailer ends the recording. */
  CHECK(vumocloudwritestream(r, trailer, 24, index, 4, 5, 0, 0) == 0);
  ReadBack(r, frames, 1);
  CHECK(vumoclouduninit(r) == 0);
  CHECK(vumoclouduninit(r) == -3);
  free(file.bytes);
  FreeFrames(frames);
}

static void DatagramRecording(void) {
  frame_t frames[FRAMES];
  MakeFrames(frames, 0);
  /* Two files, the second behind the gap marker, each written whole. */
  buf_t files[2] = {{NULL, 0}, {NULL, 0}};
  static const uint8_t gap[16] = {0, 0, 0, 0, 0, 0, 0, 0, 'v', 'u', 'm', 'o', 'l', 'o', 'a', 'v'};
  Put(&files[1], gap, 16);
  for (int i = 0; i < FRAMES; ++i) {
    buf_t* f = &files[i >= FRAMES / 2];
    /* Here the length covers the header as well, 4 + 1 + 4 + 1 + 4 = 14 bytes, so an audio record
       says 334. */
    PutLe32(f, 14 + frames[i].length);
    Put(f, &frames[i].type, 1);
    PutLe32(f, frames[i].value32);
    uint8_t plain = 0;
    Put(f, &plain, 1);
    PutLe32(f, 0);
    Put(f, frames[i].payload, frames[i].length);
  }
  vumocloud_reader r = vumocloudinit(VUMOCLOUD_FORM_DGRAM, NULL, NULL);
  CHECK(r != 0);
  for (int i = 0; i < 2; ++i)
    CHECK(vumocloudwritestream(r, files[i].bytes, (int32_t)files[i].size, "00000000", 4, 5, 1, 0) == 0);
  /* The file writes pass 0 as the last argument; this empty one passes 1 to end the recording, and
     ReadBack waits for the end markers. */
  CHECK(vumocloudwritestream(r, NULL, 0, NULL, 0, 0, 0, 1) == 0);
  ReadBack(r, frames, 0);
  CHECK(vumoclouduninit(r) == 0);
  for (int i = 0; i < 2; ++i) free(files[i].bytes);
  FreeFrames(frames);
}

static void BrokenRecording(void) {
  vumocloud_callbacks cb = {OnError, NULL, NULL};
  vumocloud_reader r = vumocloudinit(VUMOCLOUD_FORM_STREAM, &cb, NULL);
  CHECK(r != 0);
  const uint8_t bad[4] = {0xFF, 0xFF, 0xFF, 0x7F}; /* a payload far past 2 MB */
  int before = atomic_load(&errors);
  /* Read in little-endian order the length is 0x7FFFFFFF. The write itself still returns 0; the
     failure arrives later through OnError and an end frame. */
  CHECK(vumocloudwritestream(r, bad, 4, NULL, 0, 0, 0, 0) == 0);
  for (int i = 0; i < 10000 && atomic_load(&errors) == before; ++i) Sleep1ms();
  CHECK(atomic_load(&errors) == before + 1);
  vumocloud_frame* end = NULL;
  for (int i = 0; i < 10000 && (end = vumocloudreadvideo(r)) == NULL; ++i) Sleep1ms();
  CHECK(end != NULL && end->length == -1);
  vumoclouddestroyavdata(end);
  CHECK(vumoclouduninit(r) == 0);
}

int main(void) {
  _Static_assert(sizeof(vumocloud_frame) == 16 + sizeof(void*), "the frame record keeps its field order");
  StreamRecording();
  CHECK(atomic_load(&errors) == 0);
  DatagramRecording();
  BrokenRecording();
  CHECK(vumocloudreadvideo(0) == NULL);
  CHECK(vumoclouddestroyavdata(NULL) == 0);
  return ChecksResult();
}
