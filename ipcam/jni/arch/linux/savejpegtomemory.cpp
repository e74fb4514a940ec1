#include "savejpegtomemory.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <jerror.h>

#include "debugtrace.h"

namespace {

// Everything that the error exit may leave behind lives in these two records,
// not in locals of the function that calls setjmp: after longjmp only memory
// is trustworthy. No C++ object with a destructor is alive between setjmp and
// the library frames that longjmp leaves.
struct JpegSilentErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  int error;  // 0, or -1 once the library reported an error
};

struct JpegMemoryDestination {
  jpeg_destination_mgr pub;
  unsigned char* buffer;
  size_t size;
  size_t written;  // bytes before the current window
  size_t window;   // size of the current window
  size_t initial;
};

// A start buffer at least this large, so that tiny pictures do not start at 0.
constexpr size_t kMinDestination = 1024;

void SilentErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegSilentErrorManager*>(cinfo->err);
  err->error = -1;
  std::longjmp(err->jump, 1);
}
void SilentEmit(j_common_ptr, int) {}
void SilentOutput(j_common_ptr) {}
void SilentFormat(j_common_ptr, char* buffer) { buffer[0] = '\0'; }
void SilentReset(j_common_ptr) {}

void DestInit(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegMemoryDestination*>(cinfo->dest);
  dest->written = 0;
  dest->size = dest->initial;
  dest->buffer = static_cast<unsigned char*>(std::malloc(dest->size));
  if (!dest->buffer) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  dest->window = dest->size;
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = dest->size;
}

// The buffer is full: double it, keep what was written, offer the new half.
boolean DestEmpty(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegMemoryDestination*>(cinfo->dest);
  size_t old = dest->size;
  auto* grown = static_cast<unsigned char*>(std::realloc(dest->buffer, old * 2));
  if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
  dest->buffer = grown;
  dest->size = old * 2;
  dest->written = old;
  dest->window = old;
  dest->pub.next_output_byte = dest->buffer + old;
  dest->pub.free_in_buffer = old;
  return TRUE;
}

void DestTerm(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegMemoryDestination*>(cinfo->dest);
  dest->written += dest->window - dest->pub.free_in_buffer;
}

struct Job {
  jpeg_compress_struct cinfo;
  JpegSilentErrorManager err;
  JpegMemoryDestination dest;
  JSAMPROW* rows;
  bool created;
};

// Runs the library; every exit of the library's error handler lands here.
int Compress(Job* job, int quality, int width, int height, const unsigned char* bgr) {
  if (setjmp(job->err.jump)) return -1;
  jpeg_CreateCompress(&job->cinfo, JPEG_LIB_VERSION, sizeof(job->cinfo));
  job->created = true;
  job->cinfo.dest = &job->dest.pub;

  job->cinfo.image_width = static_cast<JDIMENSION>(width);
  job->cinfo.image_height = static_cast<JDIMENSION>(height);
  job->cinfo.input_components = 3;
  job->cinfo.in_color_space = JCS_EXT_BGR;  // the same samples as a swapped RGB copy, without the copy
  jpeg_set_defaults(&job->cinfo);
  jpeg_set_quality(&job->cinfo, quality >= 95 ? 94 : quality, TRUE);
  jpeg_start_compress(&job->cinfo, TRUE);

  for (int r = 0; r < height; ++r) {
    job->rows[r] = const_cast<JSAMPROW>(bgr + static_cast<size_t>(r) * width * 3);
  }
  JDIMENSION done = jpeg_write_scanlines(&job->cinfo, job->rows, static_cast<JDIMENSION>(height));
  if (done == static_cast<JDIMENSION>(height) && job->err.error == 0) jpeg_finish_compress(&job->cinfo);
  return job->err.error;
}

}  // namespace

int SaveJpegToMemory(int quality, unsigned char** jpeg, unsigned long* jpegSize, int width, int height,
                     int components, const unsigned char* bgr) {
  if (jpeg) *jpeg = nullptr;
  if (jpegSize) *jpegSize = 0;
  if (!jpeg || !jpegSize || !bgr || width <= 0 || height <= 0 || components != 3) return -1;

  Job* job = static_cast<Job*>(std::calloc(1, sizeof(Job)));
  if (!job) return -1;
  job->cinfo.err = jpeg_std_error(&job->err.pub);
  job->err.pub.error_exit = SilentErrorExit;
  job->err.pub.emit_message = SilentEmit;
  job->err.pub.output_message = SilentOutput;
  job->err.pub.format_message = SilentFormat;
  job->err.pub.reset_error_mgr = SilentReset;
  job->dest.pub.init_destination = DestInit;
  job->dest.pub.empty_output_buffer = DestEmpty;
  job->dest.pub.term_destination = DestTerm;
  // Three bits per pixel to start with; most pictures need no growth.
  size_t initial = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<unsigned>(components) / 8;
  job->dest.initial = initial < kMinDestination ? kMinDestination : initial;
  job->rows = static_cast<JSAMPROW*>(std::malloc(sizeof(JSAMPROW) * static_cast<size_t>(height)));

  int rc = job->rows ? Compress(job, quality, width, height, bgr) : -1;
  if (job->created) jpeg_destroy_compress(&job->cinfo);
  std::free(job->rows);
  if (rc == 0) {
    *jpeg = job->dest.buffer;
    *jpegSize = job->dest.written;
  } else {
    std::free(job->dest.buffer);
  }
  CDT_TRACE(5)("erro = %d", rc);
  std::free(job);
  return rc;
}
