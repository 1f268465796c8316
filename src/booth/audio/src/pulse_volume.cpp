// Volumes of the default source and sink through the PulseAudio client API. Each call opens a
// short-lived connection with its own main loop and runs it until its operations are done.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "lumora/audio/volume.h"

namespace lumora::audio {
namespace {

constexpr int kSliderMax = 255;

class PulseSession {
 public:
  PulseSession() {
    loop_ = pa_mainloop_new();
    if (loop_ == nullptr) return;
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "lumora-booth volume");
    if (context_ == nullptr) return;
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
    for (;;) {
      const pa_context_state_t s = pa_context_get_state(context_);
      if (s == PA_CONTEXT_READY) {
        ready_ = true;
        return;
      }
      if (!PA_CONTEXT_IS_GOOD(s) || pa_mainloop_iterate(loop_, 1, nullptr) < 0) return;
    }
  }
  ~PulseSession() {
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_ != nullptr) pa_mainloop_free(loop_);
  }
  PulseSession(const PulseSession&) = delete;
  PulseSession& operator=(const PulseSession&) = delete;

  bool Ready() const { return ready_; }
  pa_context* Context() { return context_; }

  // Runs the loop until `op` is done; false when the connection failed meanwhile.
  bool Wait(pa_operation* op) {
    if (op == nullptr) return false;
    bool ok = true;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
      if (pa_mainloop_iterate(loop_, 1, nullptr) < 0 ||
          !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
        pa_operation_cancel(op);
        ok = false;
        break;
      }
    }
    pa_operation_unref(op);
    return ok;
  }

  std::string DefaultName(bool source) {
    struct Out {
      bool source;
      std::string name;
    } out{source, {}};
    auto cb = [](pa_context*, const pa_server_info* info, void* user) {
      auto* o = static_cast<Out*>(user);
      const char* n = o->source ? info->default_source_name : info->default_sink_name;
      if (n != nullptr) o->name = n;
    };
    if (!Wait(pa_context_get_server_info(context_, cb, &out))) return {};
    return out.name;
  }

 private:
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool ready_ = false;
};

struct DeviceVolume {
  bool found = false;
  pa_cvolume volume{};
};

void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* user) {
  if (eol != 0 || info == nullptr) return;
  auto* v = static_cast<DeviceVolume*>(user);
  v->found = true;
  v->volume = info->volume;
}
void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* user) {
  if (eol != 0 || info == nullptr) return;
  auto* v = static_cast<DeviceVolume*>(user);
  v->found = true;
  v->volume = info->volume;
}
void OnSuccess(pa_context*, int success, void* user) { *static_cast<int*>(user) = success; }

std::optional<DeviceVolume> ReadVolume(PulseSession& s, bool source, const std::string& name) {
  DeviceVolume v;
  pa_operation* op =
      source ? pa_context_get_source_info_by_name(s.Context(), name.c_str(), OnSourceInfo, &v)
             : pa_context_get_sink_info_by_name(s.Context(), name.c_str(), OnSinkInfo, &v);
  if (!s.Wait(op) || !v.found) return std::nullopt;
  return v;
}

// Sets every channel of the default source or sink to `value`.
bool SetDefaultVolume(bool source, pa_volume_t value) {
  PulseSession s;
  if (!s.Ready()) return false;
  const std::string name = s.DefaultName(source);
  if (name.empty()) return false;
  const auto current = ReadVolume(s, source, name);
  if (!current) return false;
  pa_cvolume volume = current->volume;
  pa_cvolume_set(&volume, volume.channels, value);
  int success = 0;
  pa_operation* op = source ? pa_context_set_source_volume_by_name(s.Context(), name.c_str(),
                                                                   &volume, OnSuccess, &success)
                            : pa_context_set_sink_volume_by_name(s.Context(), name.c_str(), &volume,
                                                                 OnSuccess, &success);
  return s.Wait(op) && success != 0;
}

}  // namespace

bool SetMicVolume(int percent) {
  if (percent < 0 || percent > 100) return false;
  const auto value =
      static_cast<pa_volume_t>(std::lround(double{PA_VOLUME_NORM} * percent / 100.0));
  return SetDefaultVolume(true, value);
}

bool SetHeadphoneSlider(int position) {
  if (position < 0 || position > kSliderMax) return false;
  const int v = kSliderMax - position;
  const auto value = static_cast<pa_volume_t>(std::lround(double{PA_VOLUME_NORM} * v / kSliderMax));
  return SetDefaultVolume(false, value);
}

std::optional<int> ReadHeadphoneSlider() {
  PulseSession s;
  if (!s.Ready()) return std::nullopt;
  const std::string name = s.DefaultName(false);
  if (name.empty()) return std::nullopt;
  const auto current = ReadVolume(s, false, name);
  if (!current || current->volume.channels == 0) return std::nullopt;
  const double share = static_cast<double>(current->volume.values[0]) / PA_VOLUME_NORM;
  const int v = std::clamp(static_cast<int>(std::lround(share * kSliderMax)), 0, kSliderMax);
  return kSliderMax - v;
}

}  // namespace lumora::audio
