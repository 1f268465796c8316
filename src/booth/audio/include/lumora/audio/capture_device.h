#pragma once
// Where the recorder's samples come from. The booth uses the sound server's default input
// (MakePulseCapture); tests may hand the recorder a device of their own.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "lumora/audio/wav_file.h"

namespace lumora::audio {

class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;
  // Opens the default input with `format`; false (and `Error()` set) when it cannot.
  virtual bool Open(const WavFormat& format) = 0;
  // Blocks until `buffer` is filled with captured bytes; false when capture failed (device
  // gone, server gone). Called from the recorder's capture thread only.
  virtual bool Read(std::span<uint8_t> buffer) = 0;
  // Releases the input; safe to call when not open.
  virtual void Close() = 0;
  virtual std::string Error() const = 0;
};

// The default source of the PulseAudio (or PipeWire pulse) server, found the usual way
// (PULSE_SERVER, then the user's runtime folder). `application` names the stream.
std::unique_ptr<CaptureDevice> MakePulseCapture(std::string application = "lumora-booth");

}  // namespace lumora::audio
