// Errors of the audio layer: an engine error that also carries what kind of failure it was,
// so callers can tolerate the expected ones (no sound device, no free channel) by kind.
#pragma once

#include <cstdint>

#include "engine/core/error.h"

enum class TGAudioErrorCode : int32_t {
  Ok = 0,
  Memory = 1,      // out of memory, or a size no sound can have
  Handle = 5,      // the handle names nothing (any more)
  Format = 6,      // a sample format the mixer cannot play
  Position = 7,    // a position outside the sound
  Init = 8,        // the output device could not be opened
  NoChannel = 18,  // every playback of a sample is in use
  IllegalParam = 20,
  NotAvailable = 37,  // there is no sound device (no-sound mode)
  FileForm = 41,      // the bytes are not a sound file, or a damaged one
  Codec = 44,         // the decoder library failed
};

class EGAudioError : public EGException {
 public:
  EGAudioError(TGAudioErrorCode code, std::string message,
               TGSourceLocation where = TGSourceLocation::current())
      : EGException(std::move(message), where), code_(code) {}
  TGAudioErrorCode Code() const { return code_; }

 private:
  TGAudioErrorCode code_;
};

// Throws EGAudioError with a formatted message.
template <typename... Args>
[[noreturn]] void RaiseAudio(TGAudioErrorCode code, FormatAt format, const Args&... args) {
  throw EGAudioError(code, Format(format.format, args...), format.where);
}
