/*
 * Feeds levels to the wave form and checks its clip percentage and single pixels. The newest level
 * is drawn in column 0 and pushes older ones to the right, so the drawing tests find the last
 * level added at x 0.
 */
#include "lumora/audio/wave_form.h"

#include <gtest/gtest.h>

namespace lumora::audio {
namespace {

TEST(WaveFormTest, ClipPercentCountsLevelsAboveNinety) {
  TWaveForm form(41, 200);
  // No levels yet gives 0 and no division by zero.
  EXPECT_EQ(form.ClipPercent(), 0);
  // 95 and 100 count but 90 itself does not: 2 of 10 is 20 %.
  for (int level : {10, 95, 20, 90, 30, 100, 40, 50, 60, 70}) form.AddLevel(level);
  EXPECT_EQ(form.ClipPercent(), 20);
  // An argument of 1 keeps the counts; 0 clears them.
  form.ResetCounters(1);
  EXPECT_EQ(form.ClipPercent(), 20);
  form.ResetCounters(0);
  EXPECT_EQ(form.ClipPercent(), 0);
  EXPECT_EQ(form.LevelCount(), 0);
}

TEST(WaveFormTest, ResetClearsPictureAndCounts) {
  TWaveForm form(51, 133);
  form.AddLevel(100);
  // The reset call adds no level of its own and wipes the guide lines too.
  form.AddLevel(0, true);
  EXPECT_EQ(form.LevelCount(), 0);
  EXPECT_EQ(form.ClipPercent(), 0);
  for (uint32_t p : form.Pixels()) ASSERT_EQ(p, TWaveForm::kBlack);
}

// Height 51: mid = round(25.5) = 26 (halves to even), band = round(15.6) = 16.
TEST(WaveFormTest, DrawsGuidesAndBars) {
  TWaveForm form(51, 133);
  form.AddLevel(100);  // bar 26 > 0.4 × 51: green to the band, red beyond
  form.AddLevel(50);   // newest in column 0; bar 13: green only
  struct Row {
    int x, y;
    uint32_t colour;
  };
  // A bar includes the middle row, so 13 reaches rows 14 to 38 and 26 reaches row 1 but not 0. The
  // guides lie at 26 and at 26 ± 16, which is 10 and 42, with gaps such as columns 3 and 10.
  const std::vector<Row> rows = {
      {0, 26, TWaveForm::kGreen}, {0, 14, TWaveForm::kGreen},  {0, 38, TWaveForm::kGreen},
      {0, 13, TWaveForm::kBlack}, {0, 39, TWaveForm::kBlack},  {0, 10, TWaveForm::kRed},
      {0, 42, TWaveForm::kRed},   {1, 26, TWaveForm::kGreen},  {1, 11, TWaveForm::kGreen},
      {1, 10, TWaveForm::kRed},   {1, 1, TWaveForm::kRed},     {1, 0, TWaveForm::kBlack},
      {1, 41, TWaveForm::kGreen}, {1, 42, TWaveForm::kRed},    {1, 50, TWaveForm::kRed},
      {2, 26, TWaveForm::kWhite}, {3, 26, TWaveForm::kBlack},  {7, 26, TWaveForm::kWhite},
      {9, 10, TWaveForm::kRed},   {10, 42, TWaveForm::kBlack}, {2, 25, TWaveForm::kBlack},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("x " + std::to_string(row.x) + " y " + std::to_string(row.y));
    EXPECT_EQ(form.Pixel(row.x, row.y), row.colour);
  }
}

TEST(WaveFormTest, MidLineRoundsHalvesToEven) {
  TWaveForm form(41, 200);  // mid = round(20.5) = 20, band = 12
  // Level 0 draws no bar, so the guides at 20 and 20 ± 12 stay visible in column 0.
  form.AddLevel(0);
  EXPECT_EQ(form.Pixel(0, 20), TWaveForm::kWhite);
  EXPECT_EQ(form.Pixel(0, 21), TWaveForm::kBlack);
  EXPECT_EQ(form.Pixel(0, 8), TWaveForm::kRed);
  EXPECT_EQ(form.Pixel(0, 32), TWaveForm::kRed);
}

}  // namespace
}  // namespace lumora::audio
