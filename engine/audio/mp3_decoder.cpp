// MPEG audio (MP3) through libmpg123, reading from memory.
#include <mpg123.h>

#include <mutex>

#include "engine/audio/decoder.h"
#include "engine/audio/memory_source.h"

namespace {

// mpg123 calls this with the handle given to mpg123_open_handle, which is &source_, so the read is
// served from the in-memory bytes.
mpg123_ssize_t ReadProc(void* source, void* out, size_t count) {
  return static_cast<mpg123_ssize_t>(static_cast<TGMemorySource*>(source)->Read(out, count));
}
off_t SeekProc(void* source, off_t offset, int whence) {
  return static_cast<off_t>(static_cast<TGMemorySource*>(source)->Seek(offset, whence));
}

// Gives float frames, interleaved, at the file's own rate and channel count (mono or stereo).
class TMp3Decoder : public TGAudioDecoder {
 public:
  explicit TMp3Decoder(TGSoundBytes bytes) {
    // mpg123_init must run once per process before any handle is made; call_once keeps concurrent
    // constructors from racing it.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    source_.Bytes = std::move(bytes);
    int err = MPG123_OK;
    handle_.reset(mpg123_new(nullptr, &err));
    if (!handle_) RaiseAudio(TGAudioErrorCode::Codec, "the MP3 decoder could not start");
    mpg123_param(handle_.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Junk before the first frame is skipped only this far, so random bytes are refused
    // instead of being searched to the end for something that looks like a frame.
    mpg123_param(handle_.get(), MPG123_RESYNC_LIMIT, 4096, 0);
    // All output formats are cleared, then 32-bit float is allowed in mono and stereo at every
    // rate the library knows. The decoder therefore never converts the rate, and the check after
    // getformat can insist on float.
    mpg123_format_none(handle_.get());
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
      mpg123_format(handle_.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    // The source must outlive the handle. source_ is declared before handle_, so handle_ is
    // destroyed first.
    if (mpg123_replace_reader_handle(handle_.get(), ReadProc, SeekProc, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle_.get(), &source_) != MPG123_OK)
      Fail();
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(handle_.get(), &rate, &channels, &encoding) != MPG123_OK) Fail();
    if (encoding != MPG123_ENC_FLOAT_32 || channels < 1 || channels > 2)
      RaiseAudio(TGAudioErrorCode::Format, "the MP3 file has a layout the decoder cannot give");
    channels_ = channels;
    rate_ = static_cast<int32_t>(rate);
    // The exact length needs a pass over the frames (cheap: headers only).
    if (mpg123_scan(handle_.get()) == MPG123_OK) {
      off_t total = mpg123_length(handle_.get());
      length_ = total >= 0 ? total : -1;
    }
  }

  // mpg123 counts bytes, not frames. For example, stereo with frames=256 and done=100 gives
  // want=156*2*4=1248 bytes; got=800 then adds 100 frames.
  int32_t Read(float* out, int32_t frames) noexcept override {
    int32_t done = 0;
    while (done < frames) {
      size_t got = 0;
      unsigned char* o =
          reinterpret_cast<unsigned char*>(out + static_cast<size_t>(done) * channels_);
      size_t want = static_cast<size_t>(frames - done) * channels_ * sizeof(float);
      int rc = mpg123_read(handle_.get(), o, want, &got);
      done += static_cast<int32_t>(got / (channels_ * sizeof(float)));
      // A format notice that repeats the same rate and channels is passed over. A change stops the
      // read with an error, because the frames already given assume the first layout.
      if (rc == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_getformat(handle_.get(), &rate, &channels, &encoding);
        if (rate != rate_ || channels != channels_) {
          lastError_ = "the MP3 file changes its sample rate or channels midway";
          break;
        }
        continue;
      }
      if (rc == MPG123_DONE) break;
      if (rc != MPG123_OK) {
        lastError_ = std::string("the MP3 data is damaged: ") + mpg123_strerror(handle_.get());
        break;
      }
      // A successful read that yields nothing would otherwise loop forever.
      if (got == 0) break;
    }
    return done;
  }

  bool Seek(int64_t frame) noexcept override {
    lastError_.clear();
    // The position is clamped into the known length. mpg123_seek takes a frame offset here, and
    // any negative result counts as failure.
    if (length_ >= 0) frame = std::clamp<int64_t>(frame, 0, length_);
    return mpg123_seek(handle_.get(), static_cast<off_t>(frame), SEEK_SET) >= 0;
  }

 private:
  [[noreturn]] void Fail() {
    RaiseAudio(TGAudioErrorCode::FileForm, "the file is not an MP3 file the decoder can read (%s)",
               std::string(mpg123_strerror(handle_.get())));
  }
  // Closes the open stream before deleting the handle.
  struct TClose {
    void operator()(mpg123_handle* h) const {
      mpg123_close(h);
      mpg123_delete(h);
    }
  };
  TGMemorySource source_;
  // Closed also when the constructor fails after opening.
  std::unique_ptr<mpg123_handle, TClose> handle_;
};

}  // namespace

std::unique_ptr<TGAudioDecoder> OpenMp3Decoder(TGSoundBytes bytes) {
  return std::make_unique<TMp3Decoder>(std::move(bytes));
}
