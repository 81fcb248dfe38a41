// Ogg Vorbis through libvorbisfile, reading from memory.
#include <vorbis/vorbisfile.h>

#include "engine/audio/decoder.h"
#include "engine/audio/memory_source.h"

namespace {

// libvorbisfile asks for `count` items of `size` bytes and expects the number of whole items back,
// so the byte count is divided by `size`; the guard avoids dividing by zero.
size_t ReadProc(void* out, size_t size, size_t count, void* source) {
  if (size == 0) return 0;
  return static_cast<TGMemorySource*>(source)->Read(out, size * count) / size;
}
// Any negative result of the source's Seek becomes -1 and every success becomes 0, the two values
// libvorbisfile tests for.
int SeekProc(void* source, ogg_int64_t offset, int whence) {
  return static_cast<TGMemorySource*>(source)->Seek(offset, whence) < 0 ? -1 : 0;
}
long TellProc(void* source) {
  return static_cast<long>(static_cast<TGMemorySource*>(source)->Position);
}

// Turns a negative libvorbisfile result into the words of an error message; unknown codes fall to
// a general text.
const char* VorbisErrorText(int code) {
  switch (code) {
    case OV_EREAD:
      return "the data could not be read";
    case OV_ENOTVORBIS:
      return "the Ogg file holds no Vorbis audio";
    case OV_EVERSION:
      return "the Vorbis version is not supported";
    case OV_EBADHEADER:
      return "its Vorbis headers are damaged";
    case OV_EFAULT:
      return "the decoder failed";
    case OV_EBADLINK:
      return "a part of the stream is damaged";
    case OV_HOLE:
      return "pages of the stream are missing";
    default:
      return "the Ogg Vorbis data is damaged";
  }
}

class TVorbisDecoder : public TGAudioDecoder {
 public:
  explicit TVorbisDecoder(TGSoundBytes bytes) {
    source_.Bytes = std::move(bytes);
    // No close callback: source_ is a member of the decoder and lives as long as it does.
    ov_callbacks callbacks{ReadProc, SeekProc, nullptr, TellProc};
    int rc = ov_open_callbacks(&source_, &file_.File, nullptr, 0, callbacks);
    if (rc < 0) RaiseAudio(TGAudioErrorCode::FileForm, "%s", VorbisErrorText(rc));
    // Set only after a successful open, so a later RaiseAudio in this constructor still clears the
    // file through TFile's destructor, while a failed open is never cleared.
    file_.Open = true;
    vorbis_info* info = ov_info(&file_.File, -1);
    if (!info) RaiseAudio(TGAudioErrorCode::FileForm, "its Vorbis headers are damaged");
    if (info->channels < 1 || info->channels > 2)
      RaiseAudio(TGAudioErrorCode::Format,
                 "the Ogg Vorbis file has %d channels; only mono and stereo sounds can be played",
                 info->channels);
    if (info->rate < kMinSourceRate || info->rate > kMaxSourceRate)
      RaiseAudio(TGAudioErrorCode::Format, "the Ogg Vorbis sample rate %d Hz is outside %d..%d Hz",
                 static_cast<int64_t>(info->rate), kMinSourceRate, kMaxSourceRate);
    channels_ = info->channels;
    rate_ = static_cast<int32_t>(info->rate);
    ogg_int64_t total = ov_pcm_total(&file_.File, -1);
    // A negative total means the length is unknown and is stored as -1, which also turns off the
    // clamp in Seek.
    length_ = total >= 0 ? total : -1;
  }

  int32_t Read(float* out, int32_t frames) noexcept override {
    int32_t done = 0;
    while (done < frames) {
      float** pcm = nullptr;
      int link = 0;
      // Returns up to the requested frames as one array per channel, with `link` naming the
      // chained part they came from.
      long n = ov_read_float(&file_.File, &pcm, frames - done, &link);
      if (n == OV_HOLE) continue;  // a gap in the data: the decoder resumes after it
      // The error text is kept in lastError_ and the frames decoded so far are still returned; a
      // result of 0 is the end of the data.
      if (n < 0) {
        lastError_ = VorbisErrorText(static_cast<int>(n));
        break;
      }
      if (n == 0) break;
      vorbis_info* info = ov_info(&file_.File, link);
      // A chained file whose later part has another layout cannot join the first.
      if (!info || info->channels != channels_ || info->rate != rate_) {
        lastError_ = "a later part of the chained Ogg file has another channel layout or rate";
        break;
      }
      float* o = out + static_cast<size_t>(done) * channels_;
      // Stereo is interleaved: for n = 3 the output is L0 R0 L1 R1 L2 R2.
      if (channels_ == 1) {
        std::copy(pcm[0], pcm[0] + n, o);
      } else {
        for (long i = 0; i < n; ++i) {
          o[2 * i] = pcm[0][i];
          o[2 * i + 1] = pcm[1][i];
        }
      }
      done += static_cast<int32_t>(n);
    }
    return done;
  }

  bool Seek(int64_t frame) noexcept override {
    // A seek starts afresh, so an error from an earlier Read no longer applies.
    lastError_.clear();
    if (length_ >= 0) frame = std::clamp<int64_t>(frame, 0, length_);
    return ov_pcm_seek(&file_.File, frame) == 0;
  }

 private:
  // Closed also when the constructor fails after opening.
  struct TFile {
    OggVorbis_File File{};
    bool Open = false;
    ~TFile() {
      if (Open) ov_clear(&File);
    }
  };
  // Declared before file_, so file_ is destroyed first and ov_clear runs while the bytes it reads
  // from still exist.
  TGMemorySource source_;
  TFile file_;
};

}  // namespace

std::unique_ptr<TGAudioDecoder> OpenVorbisDecoder(TGSoundBytes bytes) {
  return std::make_unique<TVorbisDecoder>(std::move(bytes));
}
