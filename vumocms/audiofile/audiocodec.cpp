// The five talk-codec exports: a codec id and its state in a caller's handle.
#include "vumocms/audiocodec.h"

#include <new>

#include "codec_g726.h"
#include "g711.h"
#include "imaadpcm.h"

// Routes PCM between a caller and the G.711, G.726, IMA ADPCM or plain-copy codec chosen by the id
// in the handle. The init exports store that id and allocate state where the codec has any; a
// coding call checks the state, then switches on the id, and unInitAudioCodec frees it. Adaptive
// state carries over from call to call, so a handle of a stateful codec should serve one stream in
// one direction. Lengths count bytes, and coding returns the bytes produced or -1.
static_assert(offsetof(AudioCodecHandle, codec_id) == 0);

namespace {

using namespace vumocms;

bool IsG726(int id) { return id >= AUDIO_CODEC_G726_16 && id <= AUDIO_CODEC_G726_40; }

// The id selects the type to delete, so it must not change between init and release. Nulling state
// makes a second release harmless.
void FreeState(AudioCodecHandle* handle) {
  if (handle->codec_id == AUDIO_CODEC_IMA_ADPCM) {
    delete static_cast<ImaAdpcmState*>(handle->state);
  } else if (IsG726(handle->codec_id)) {
    auto* g726 = static_cast<G726State*>(handle->state);
    // G726State does not free its coder, so the coder goes first, while g726 can still be read.
    if (g726 != nullptr) delete g726->coder;
    delete g726;
  }
  handle->state = nullptr;
}

// Earlier handle contents are overwritten unread, so a handle with live state has to be released
// before it is initialised again.
void InitCodec(AudioCodecHandle* handle, int codec_id) {
  if (handle == nullptr) return;
  handle->codec_id = codec_id;
  handle->state = nullptr;
  if (codec_id == AUDIO_CODEC_IMA_ADPCM) {
    handle->state = new (std::nothrow) ImaAdpcmState{};
  } else if (IsG726(codec_id)) {
    auto* coder = new (std::nothrow) G726CoderState;
    // The rate index is the distance from the 16 kbit/s id, which requires the four G.726 ids to
    // be consecutive in rising rate order.
    auto* g726 = coder ? new (std::nothrow) G726State{coder, codec_id - AUDIO_CODEC_G726_16, kG726Linear} : nullptr;
    if (g726 == nullptr) {
      delete coder;  // no usable state: coding then gives -1
      return;
    }
    G726InitCoder(coder);
    handle->state = g726;
  }
}

// Stateful codecs need their state; a handle released by unInitAudioCodec
// (or whose allocation failed) codes nothing.
bool HasUsableState(const AudioCodecHandle* handle) {
  const int id = handle->codec_id;
  // Unknown ids pass here too; the default branches of the coding switches answer them with -1.
  if (id != AUDIO_CODEC_IMA_ADPCM && !IsG726(id)) return true;
  return handle->state != nullptr;
}

}  // namespace

extern "C" {

VUMOCMS_API void initAudioEncode(AudioCodecHandle* handle, int codec_id) { InitCodec(handle, codec_id); }

VUMOCMS_API void initAudioDecode(AudioCodecHandle* handle, int codec_id) { InitCodec(handle, codec_id); }

VUMOCMS_API int audioEncode(AudioCodecHandle* handle, const int16_t* pcm, unsigned length, unsigned char* out) {
  if (handle == nullptr || !HasUsableState(handle)) return -1;
  if (length > 0 && (pcm == nullptr || out == nullptr)) return -1;
  // An odd last byte is dropped: 321 bytes give 160 samples.
  const unsigned samples = length / 2;
  switch (handle->codec_id) {
    case AUDIO_CODEC_G711A:
      for (unsigned i = 0; i < samples; ++i) out[i] = LinearToAlaw(pcm[i]);
      return static_cast<int>(samples);
    case AUDIO_CODEC_G711U:
      for (unsigned i = 0; i < samples; ++i) out[i] = LinearToUlaw(pcm[i]);
      return static_cast<int>(samples);
    case AUDIO_CODEC_PCM:
      for (unsigned i = 0; i < length; ++i) out[i] = reinterpret_cast<const unsigned char*>(pcm)[i];
      return static_cast<int>(length);
    case AUDIO_CODEC_IMA_ADPCM:
      ImaAdpcmEncode(static_cast<ImaAdpcmState*>(handle->state), pcm, samples, out);
      return static_cast<int>(length / 4);
    default:
      if (IsG726(handle->codec_id)) return G726Encode(static_cast<G726State*>(handle->state), pcm, length, out);
      return -1;
  }
}

VUMOCMS_API int audioDecode(AudioCodecHandle* handle, const unsigned char* in, unsigned length, int16_t* pcm) {
  if (handle == nullptr || !HasUsableState(handle)) return -1;
  if (length > 0 && (in == nullptr || pcm == nullptr)) return -1;
  switch (handle->codec_id) {
    case AUDIO_CODEC_G711A:
      for (unsigned i = 0; i < length; ++i) pcm[i] = AlawToLinear(in[i]);
      // Each G.711 byte expands to one 16-bit sample, so pcm needs room for twice length bytes.
      return static_cast<int>(2 * length);
    case AUDIO_CODEC_G711U:
      for (unsigned i = 0; i < length; ++i) pcm[i] = UlawToLinear(in[i]);
      return static_cast<int>(2 * length);
    case AUDIO_CODEC_PCM:
      for (unsigned i = 0; i < length; ++i) reinterpret_cast<unsigned char*>(pcm)[i] = in[i];
      return static_cast<int>(length);
    case AUDIO_CODEC_IMA_ADPCM:
      if (length < 4) return -1;
      ImaAdpcmDecode(static_cast<ImaAdpcmState*>(handle->state), in, length, pcm);
      return static_cast<int>(4 * length);
    default:
      if (IsG726(handle->codec_id)) return G726Decode(static_cast<G726State*>(handle->state), in, length, pcm);
      return -1;
  }
}

VUMOCMS_API void unInitAudioCodec(AudioCodecHandle* handle) {
  if (handle != nullptr) FreeState(handle);
}

}  // extern "C"
