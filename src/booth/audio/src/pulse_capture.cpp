// The default source of the PulseAudio server. The capture thread runs its own plain main
// loop: it polls the server's socket only when it needs data, so a recording costs a fraction
// of a percent of one core (the threaded loop behind the simple API woke a second thread for
// every packet and kept asking for timing updates, several times the cost).
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/pulseaudio.h>

#include <cstring>
#include <vector>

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
    pa_sample_spec sample_format{};
    sample_format.format = PA_SAMPLE_S16LE;
    sample_format.rate = static_cast<uint32_t>(format.sample_rate);
    sample_format.channels = static_cast<uint8_t>(format.channels);
    if (!pa_sample_spec_valid(&sample_format)) {
      error_ = "sample rate " + std::to_string(format.sample_rate) + " Hz is not supported";
      return false;
    }
    loop_ = pa_mainloop_new();
    context_ = loop_ ? pa_context_new(pa_mainloop_get_api(loop_), application_.c_str()) : nullptr;
    if (context_ == nullptr) return Fail("cannot set up the sound server client");
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return Fail(std::string("no sound server: ") + pa_strerror(pa_context_errno(context_)));
    }
    while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) || !Iterate()) {
        return Fail(std::string("no sound server: ") + pa_strerror(pa_context_errno(context_)));
      }
    }
    stream_ = pa_stream_new(context_, "answer", &sample_format, nullptr);
    if (stream_ == nullptr) return Fail("cannot create the recording stream");
    // The server hands over about a quarter second at a time, one recorder buffer.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(format.ByteRate() / 4);
    if (pa_stream_connect_record(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
      return Fail(std::string("cannot open the sound input: ") +
                  pa_strerror(pa_context_errno(context_)));
    }
    while (pa_stream_get_state(stream_) != PA_STREAM_READY) {
      if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) || !Iterate()) {
        return Fail(std::string("cannot open the sound input: ") +
                    pa_strerror(pa_context_errno(context_)));
      }
    }
    return true;
  }

  bool Read(std::span<uint8_t> buffer) override {
    if (stream_ == nullptr) return false;
    size_t filled = 0;
    while (filled < buffer.size()) {
      if (!pending_.empty()) {
        const size_t n = std::min(pending_.size(), buffer.size() - filled);
        std::memcpy(buffer.data() + filled, pending_.data(), n);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
        filled += n;
        continue;
      }
      if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
        error_ = "the sound input went away";
        return false;
      }
      const void* data = nullptr;
      size_t bytes = 0;
      if (pa_stream_peek(stream_, &data, &bytes) < 0) {
        error_ = std::string("sound input failed: ") + pa_strerror(pa_context_errno(context_));
        return false;
      }
      if (bytes == 0) {
        if (!Iterate()) {
          error_ = "the sound server connection failed";
          return false;
        }
        continue;
      }
      // A hole (no data) in the stream is silence.
      if (data == nullptr) {
        pending_.assign(bytes, 0);
      } else {
        const auto* p = static_cast<const uint8_t*>(data);
        pending_.assign(p, p + bytes);
      }
      pa_stream_drop(stream_);
    }
    return true;
  }

  void Close() override {
    if (stream_ != nullptr) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
    if (loop_ != nullptr) {
      pa_mainloop_free(loop_);
      loop_ = nullptr;
    }
    pending_.clear();
  }

  std::string Error() const override { return error_; }

 private:
  bool Iterate() { return pa_mainloop_iterate(loop_, 1, nullptr) >= 0; }

  bool Fail(std::string message) {
    error_ = std::move(message);
    Close();
    return false;
  }

  std::string application_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::vector<uint8_t> pending_;
  std::string error_;
};

}  // namespace

std::unique_ptr<CaptureDevice> MakePulseCapture(std::string application) {
  return std::make_unique<PulseCapture>(std::move(application));
}

}  // namespace lumora::audio
