#pragma once
// The TWaveForm picture as a QImage (RGB888) for the windows; part of lumora_booth_audio_qt.

#include <QImage>

#include "lumora/audio/wave_form.h"

namespace lumora::audio {

QImage WaveFormImage(const TWaveForm& form);

}  // namespace lumora::audio
