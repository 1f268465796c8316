#pragma once
// Microphone level and headphone volume on the sound server's default source and sink
// (PulseAudio or PipeWire's pulse server, found as for recording).

#include <optional>

namespace lumora::audio {

// Sets every channel of the default source to `percent` of its normal volume (50 reads as
// 50 % in pactl). True when the server took it.
bool SetMicVolume(int percent);

// The equipment check's headphone slider: 0 at the top is loudest. Position p sets the default
// sink to (255 − p) / 255 of its normal volume (0 → 100 %, 255 → muted).
bool SetHeadphoneSlider(int position);
// The slider position for the default sink's current volume (its first channel), or nothing
// when the server cannot be asked.
std::optional<int> ReadHeadphoneSlider();

}  // namespace lumora::audio
