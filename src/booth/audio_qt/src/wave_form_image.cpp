/*
 * Copies a waveform picture pixel by pixel into a QImage of the same size, splitting each packed
 * colour into three bytes: 0x102030 is stored as 0x10, 0x20, 0x30.
 */
#include "lumora/audio/wave_form_image.h"

namespace lumora::audio {

QImage WaveFormImage(const TWaveForm& form) {
  QImage image(form.Width(), form.Height(), QImage::Format_RGB888);
  for (int y = 0; y < form.Height(); ++y) {
    uchar* line = image.scanLine(y);
    for (int x = 0; x < form.Width(); ++x) {
      const uint32_t rgb = form.Pixel(x, y);
      line[3 * x] = static_cast<uchar>(rgb >> 16);
      line[3 * x + 1] = static_cast<uchar>(rgb >> 8);
      line[3 * x + 2] = static_cast<uchar>(rgb);
    }
  }
  return image;
}

}  // namespace lumora::audio
