// The default source of the PulseAudio server through the simple (blocking) client API: the
// recorder's capture thread reads one buffer at a time.
#include <pulse/error.h>
#include <pulse/simple.h>

#include "lumora/audio/capture_device.h"

namespace lumora::audio {
namespace {

class PulseCapture : public CaptureDevice {
 public:
  explicit PulseCapture(std::string application) : application_(std::move(application)) {}
  ~PulseCapture() override { Close(); }

  bool Open(const WavFormat& format) override {
    Close();
    if (format.bits != 16 || format.channels < 1 || format.channels > 2 ||
        format.sample_rate <= 0) {
      error_ = "unsupported recording format (" + std::to_string(format.channels) + " channels, " +
               std::to_string(format.sample_rate) + " Hz, " + std::to_string(format.bits) +
               " bits)";
      return false;
    }
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = static_cast<uint32_t>(format.sample_rate);
    spec.channels = static_cast<uint8_t>(format.channels);
    if (!pa_sample_spec_valid(&spec)) {
      error_ = "sample rate " + std::to_string(format.sample_rate) + " Hz is not supported";
      return false;
    }
    // Small fragments keep the server from holding audio back; the recorder's quarter-second
    // buffers are filled from them.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(format.ByteRate() / 20);
    int err = 0;
    stream_ = pa_simple_new(nullptr, application_.c_str(), PA_STREAM_RECORD, nullptr, "answer",
                            &spec, nullptr, &attr, &err);
    if (stream_ == nullptr) {
      error_ = std::string("cannot open the sound input: ") + pa_strerror(err);
      return false;
    }
    return true;
  }

  bool Read(std::span<uint8_t> buffer) override {
    if (stream_ == nullptr) return false;
    int err = 0;
    if (pa_simple_read(stream_, buffer.data(), buffer.size(), &err) < 0) {
      error_ = std::string("sound input failed: ") + pa_strerror(err);
      return false;
    }
    return true;
  }

  void Close() override {
    if (stream_ != nullptr) {
      pa_simple_free(stream_);
      stream_ = nullptr;
    }
  }

  std::string Error() const override { return error_; }

 private:
  std::string application_;
  pa_simple* stream_ = nullptr;
  std::string error_;
};

}  // namespace

std::unique_ptr<CaptureDevice> MakePulseCapture(std::string application) {
  return std::make_unique<PulseCapture>(std::move(application));
}

}  // namespace lumora::audio
