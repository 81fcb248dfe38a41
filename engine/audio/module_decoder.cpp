// Module music (".xm", ".it", ".mod", ".mo3", ...) through libopenmpt, from memory, rendered
// at the mixer's rate in stereo.
#include <libopenmpt/libopenmpt.h>

#include <cmath>

#include "engine/audio/decoder.h"

namespace {

// libopenmpt reports through callbacks; the engine reports through its own errors.
void QuietLog(const char*, void*) {}
int QuietError(int, void*) {
  return OPENMPT_ERROR_FUNC_RESULT_NONE;
}

class TModuleDecoder : public TGAudioDecoder {
 public:
  explicit TModuleDecoder(TGSoundBytes bytes) : bytes_(std::move(bytes)) {
    int error = 0;
    const char* message = nullptr;
    module_ = openmpt_module_create_from_memory2(bytes_->data(), bytes_->size(), QuietLog, nullptr,
                                                 QuietError, nullptr, &error, &message, nullptr);
    std::string text = message ? message : "";
    openmpt_free_string(message);
    if (!module_)
      RaiseAudio(TGAudioErrorCode::FileForm, "the file is not a module libopenmpt can read%s%s",
                 text.empty() ? "" : ": ", text);
    channels_ = 2;
    rate_ = kMixRate;
    double seconds = openmpt_module_get_duration_seconds(module_);
    length_ =
        std::isfinite(seconds) && seconds >= 0 ? static_cast<int64_t>(seconds * kMixRate) : -1;
    // The engine loops modules itself (through the end notification), so the module ends.
    openmpt_module_set_repeat_count(module_, 0);
  }
  ~TModuleDecoder() override {
    if (module_) openmpt_module_destroy(module_);
  }
  int32_t Read(float* out, int32_t frames) noexcept override {
    return static_cast<int32_t>(openmpt_module_read_interleaved_float_stereo(
        module_, kMixRate, static_cast<size_t>(frames), out));
  }
  bool Seek(int64_t frame) noexcept override {
    openmpt_module_set_position_seconds(module_, static_cast<double>(frame) / kMixRate);
    return true;
  }
  int64_t SeekOrderRow(int32_t order, int32_t row) noexcept override {
    double seconds = openmpt_module_set_position_order_row(module_, order, row);
    return std::isfinite(seconds) && seconds >= 0 ? static_cast<int64_t>(seconds * kMixRate) : -1;
  }

 private:
  TGSoundBytes bytes_;
  openmpt_module* module_ = nullptr;
};

}  // namespace

std::unique_ptr<TGAudioDecoder> OpenModuleDecoder(TGSoundBytes bytes) {
  return std::make_unique<TModuleDecoder>(std::move(bytes));
}
