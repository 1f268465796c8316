#include <gtest/gtest.h>

#include "lumora/common/ini_file.h"
#include "lumora/common/text_codec.h"
#include "lumora/server/core/column_scale.h"
#include "lumora/server/core/server_settings.h"
#include "server_fixture.h"

namespace lumora::server {
namespace {

using testing::ReadFile;
using testing::ServerHome;

// No INI file is written, and the home folder is not created either, so reading must treat a
// missing file like an empty one.
TEST(ServerSettingsTest, MissingFileGivesEveryDefault) {
  ServerHome home;
  const ServerPaths paths = MakeServerPaths(home.Home());
  const ServerSettings s = ReadServerSettings(paths, "8.34.0.0");
  EXPECT_EQ(s.http_port, "80");
  EXPECT_EQ(s.ftp_port, "21");
  EXPECT_EQ(s.file_server, "FTP");
  EXPECT_TRUE(s.udp_active);
  EXPECT_FALSE(s.udp_send_tq);
  // Without an INI file a roster import therefore replaces an older copy of the same name.
  EXPECT_TRUE(s.rewrite_xml);
  EXPECT_EQ(s.admin_password, "plovkert");
  EXPECT_EQ(s.work_disk, "0");
  EXPECT_EQ(s.no_sound_rate, "0.5");
  EXPECT_EQ(s.sample_rate, 16000);
  EXPECT_EQ(s.convert_format, "mp3");
  EXPECT_EQ(s.check_mode, "GaoKao");
  // These two defaults come from the server's paths, so they move with the program folder.
  EXPECT_EQ(s.pack_to, paths.answer_summary);
  EXPECT_EQ(s.photo, paths.photos);
  EXPECT_EQ(s.random, "000");
  EXPECT_EQ(s.check_size, 102400);
  EXPECT_EQ(s.check_zip_size, 102400);
  EXPECT_EQ(s.upload_mode, 10);
  EXPECT_EQ(s.upload_interval, 5);
  EXPECT_EQ(s.query_interval, 5);
  EXPECT_EQ(s.send_delay, 5);
  EXPECT_EQ(s.send_rate, 80);
  EXPECT_EQ(s.client_xuanti, "0");
  // The text lacks a comma at the end, so its last value is not applied by SetColumnWidth. That
  // changes nothing, as the built-in eleventh width is 80 too.
  EXPECT_EQ(s.column_width, "100,60,40,40,40,70,150,70,70,80,80");
  EXPECT_EQ(s.caption, "Lumora  V8.34.0.0");
}

TEST(ServerSettingsTest, KeyRules) {
  struct Case {
    const char* label;
    const char* ini;
    // Gets the paths as well, because the defaults of pack_to and photo are derived from them.
    std::function<void(const ServerSettings&, const ServerPaths&)> check;
  };
  // 44100 falls back to the default rate, while 11000 and 8000 are kept. The 8000 case writes
  // section and key in lower case, so it also shows that names are matched without regard to case.
  const Case cases[] = {
      {"SampleRate 44100 becomes 16000", "[Client]\nSampleRate=44100\n",
       [](const ServerSettings& s, const ServerPaths&) { EXPECT_EQ(s.sample_rate, 16000); }},
      {"SampleRate 11000 stays", "[Client]\nSampleRate=11000\n",
       [](const ServerSettings& s, const ServerPaths&) { EXPECT_EQ(s.sample_rate, 11000); }},
      {"SampleRate 8000 stays", "[client]\nsamplerate=8000\n",
       [](const ServerSettings& s, const ServerPaths&) { EXPECT_EQ(s.sample_rate, 8000); }},
      {"version empty uses the program's own", "[Server]\ntitle=Exam Room\n[version]\nversion=\n",
       [](const ServerSettings& s, const ServerPaths&) {
         // The title comes from the file and the version from the argument: a key that is present
         // but empty counts as not set.
         EXPECT_EQ(s.caption, "Exam Room  V8.34.0.0");
       }},
      {"version is trimmed", "[version]\nversion=  2.5 \n",
       [](const ServerSettings& s, const ServerPaths&) { EXPECT_EQ(s.caption, "Lumora  V2.5"); }},
      {"PackTo of blanks keeps the default", "[Setting]\nPackTo=   \nPhoto=\n",
       [](const ServerSettings& s, const ServerPaths& p) {
         // PackTo holds only blanks and Photo nothing at all; both count as not set.
         EXPECT_EQ(s.pack_to, p.answer_summary);
         EXPECT_EQ(s.photo, p.photos);
       }},
      {"PackTo and Photo trimmed", "[Setting]\nPackTo= /srv/packed/ \nPhoto=/srv/photos/\n",
       [](const ServerSettings& s, const ServerPaths&) {
         // Paths compare by their elements, so the slash at the end matters: "/srv/packed" would
         // not be equal.
         EXPECT_EQ(s.pack_to, std::filesystem::path("/srv/packed/"));
         EXPECT_EQ(s.photo, std::filesystem::path("/srv/photos/"));
       }},
      {"booleans: any other number is true", "[Server]\nUDPActive=0\nUDPSendTQ=2\n",
       [](const ServerSettings& s, const ServerPaths&) {
         EXPECT_FALSE(s.udp_active);
         EXPECT_TRUE(s.udp_send_tq);
       }},
      {"QueryInterval 0 keeps 5 seconds", "[UDPSendTQ]\nQueryInterval=0\nSendRate=60\n",
       [](const ServerSettings& s, const ServerPaths&) {
         // Only the unusable value is replaced by its default; SendRate from the same section is
         // still taken.
         EXPECT_EQ(s.query_interval, 5);
         EXPECT_EQ(s.send_rate, 60);
       }},
      {"trimmed texts", "[Client]\nNoSoundRate= 0.3 \n[ostria]\nClientXuanti= 1 \n",
       [](const ServerSettings& s, const ServerPaths&) {
         EXPECT_EQ(s.no_sound_rate, "0.3");
         EXPECT_EQ(s.client_xuanti, "1");
       }},
      {"ports are texts as they stand", "[Server]\nHttpPort=8080\nFtpPort=abc\n",
       [](const ServerSettings& s, const ServerPaths&) {
         // The reader does not check that a port is a number, so code that needs one has to
         // convert the text and handle "abc" itself.
         EXPECT_EQ(s.http_port, "8080");
         EXPECT_EQ(s.ftp_port, "abc");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ServerHome home;
    home.WriteIni(c.ini);
    const ServerPaths paths = MakeServerPaths(home.Home());
    c.check(ReadServerSettings(paths, "8.34.0.0"), paths);
  }
}

// The six keys are WorkDisk, PackTo, Photo, Rewrite, AdminPassword and MICPosition. Other keys,
// sections and comment lines must survive the write.
TEST(ServerSettingsTest, DialogWritesExactlySixKeysAndKeepsTheRest) {
  ServerHome home;
  const std::string original =
      "; exam room settings\r\n[Server]\r\ntitle=考场\r\nAdminPassword=old\r\n"
      "[Client]\r\nReplay=0\r\nWorkDisk=0\r\n[Other]\r\nKeep=yes\r\n";
  home.WriteIni(Utf8ToGbk(original));  // INI files are in the local code page
  const ServerPaths paths = MakeServerPaths(home.Home());
  ServerSettings settings = ReadServerSettings(paths, "1.0.0.0");
  // The fields start from the current settings, so a control left alone carries its present value
  // into ApplySettingsDialog.
  SettingsDialogFields fields = SettingsDialogFieldsFrom(settings);
  fields.work_disk_index = 4;
  fields.pack_to = "/srv/pack/";
  fields.photo = "/srv/photo/";
  fields.rewrite = true;
  fields.replay = true;  // changes the running program only
  fields.udp_send_tq = true;
  fields.system_test = true;
  fields.admin_password = "  secret  ";
  fields.mic_position = 55;
  // Changes the struct and the file in one call. The checks on settings look at the running
  // program, those on ini at what reached the disk.
  ApplySettingsDialog(fields, settings, paths.parameters_ini);

  EXPECT_EQ(settings.work_disk, "4");
  EXPECT_EQ(settings.admin_password, "secret");
  EXPECT_TRUE(settings.replay);
  EXPECT_TRUE(settings.system_test);

  const IniFile ini(paths.parameters_ini);
  EXPECT_EQ(ini.ReadString("Client", "WorkDisk", ""), "4");
  EXPECT_EQ(ini.ReadString("Setting", "PackTo", ""), "/srv/pack/");
  EXPECT_EQ(ini.ReadString("Setting", "Photo", ""), "/srv/photo/");
  EXPECT_TRUE(ini.ReadBool("Client", "Rewrite", false));
  EXPECT_EQ(ini.ReadString("Server", "AdminPassword", ""), "secret");
  EXPECT_EQ(ini.ReadInteger("Client", "MICPosition", 0), 55);
  // The running program now has replay on while the file still says 0.
  EXPECT_EQ(ini.ReadString("Client", "Replay", ""), "0");
  // The key was not in the file before, and ticking the option must not add it.
  EXPECT_FALSE(ini.HasKey("Server", "UDPSendTQ"));
  EXPECT_EQ(ini.ReadString("Other", "Keep", ""), "yes");
  EXPECT_EQ(ini.ReadString("Server", "title", ""), "考场");
  // Searches the raw bytes, since no key lookup would return a comment line. The text is ASCII and
  // so the same in GBK.
  EXPECT_NE(ReadFile(paths.parameters_ini).find("; exam room settings"), std::string::npos);

  // After a restart, the options the dialog does not write are back to the file's values.
  const ServerSettings restarted = ReadServerSettings(paths, "1.0.0.0");
  EXPECT_FALSE(restarted.replay);
  EXPECT_FALSE(restarted.system_test);
  EXPECT_EQ(restarted.work_disk, "4");
}

// A refused folder gives nullopt; an accepted one gets a separator at the end if it has none.
// "/ab" is as long as "D:\", so a rule that went by length alone would refuse it wrongly.
TEST(ServerSettingsTest, ChosenFolderRefusesDriveRoots) {
  struct Case {
    const char* chosen;
    std::optional<std::string> stored;
  };
  const Case cases[] = {
      {"D:\\", std::nullopt},       {"D:", std::nullopt}, {"/", std::nullopt},
      {"", std::nullopt},           {"/srv", "/srv/"},    {"/srv/exam/", "/srv/exam/"},
      {"D:\\答案\\", "D:\\答案\\"}, {"/ab", "/ab/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    EXPECT_EQ(AcceptChosenFolder(c.chosen), c.stored);
  }
}

TEST(ColumnWidthTest, TextRules) {
  const ColumnWidths start = kBuiltInColumnWidths;
  struct Case {
    const char* text;
    ColumnWidths expected;
  };
  // A value counts only once a comma follows it, and each comma moves on one column. In "x,65,,7,"
  // the x is no number and leaves 100, 65 is taken, the empty place leaves 40, and 7 lands in the
  // fourth column.
  const Case cases[] = {
      {"120,60", {120, 60, 40, 40, 40, 70, 150, 70, 70, 80, 80}},
      {"120,61,", {120, 61, 40, 40, 40, 70, 150, 70, 70, 80, 80}},
      // The default text has no comma after its eleventh value, so that one is not applied.
      {"1,2,3,4,5,6,7,8,9,10,11", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 80}},
      {"1,2,3,4,5,6,7,8,9,10,11,", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"x,65,,7,", {100, 65, 40, 7, 40, 70, 150, 70, 70, 80, 80}},
      {"", start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SetColumnWidth(c.text, start), c.expected);
  }
  // The writer puts a comma after the last value too, so that reading applies all eleven.
  EXPECT_EQ(ColumnWidthText({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), "1,2,3,4,5,6,7,8,9,10,11,");
}

TEST(ColumnWidthTest, SaveCreatesDataFolderAndRoundTrips) {
  ServerHome home;
  const ServerPaths paths = MakeServerPaths(home.Home());
  // Each width differs from the built-in one in its place, so a value lost on the way would be
  // noticed.
  const ColumnWidths widths = {90, 61, 41, 42, 43, 71, 151, 72, 73, 81, 82};
  SaveColumnWidth(paths, widths);
  const std::string text = IniFile(paths.parameters_ini).ReadString("ColumnWidth", "Value", "");
  EXPECT_EQ(text, "90,61,41,42,43,71,151,72,73,81,82,");
  EXPECT_EQ(SetColumnWidth(text, kBuiltInColumnWidths), widths);
}

TEST(ColumnScaleTest, ScalesFromTheReferenceFont) {
  // Digits 5 pixels, Chinese characters 12: a record time fits its 70-pixel column.
  EXPECT_EQ(ReferenceTextWidth("14日17:05:09"), 62);
  // Two Chinese characters and four digits: 2 x 12 + 4 x 5 = 44. The time above has eight digits,
  // one Chinese character and two colons of 5 pixels each: 40 + 12 + 10 = 62.
  EXPECT_EQ(ReferenceTextWidth("考生0001"), 44);
  // Both samples are 60 pixels wide in the reference font, so a measured width divided by 60 is
  // the factor for that kind of text.
  EXPECT_EQ(ReferenceTextWidth(kHalfWidthSample), 60);
  EXPECT_EQ(ReferenceTextWidth(kFullWidthSample), 60);
  struct Case {
    const char* label;
    int half_width_sample;
    int full_width_sample;
    double scale;
  };
  // The larger of the two ratios wins, but never less than 1. For 90 and 63 these are 1.5 and
  // 1.05, giving 1.5; for 48 and 50 both are below 1, giving 1.0.
  const Case cases[] = {
      {"the reference font itself", 60, 60, 1.0},
      {"wider digits, Chinese as before", 90, 63, 1.5},
      {"wider Chinese, digits as before", 60, 75, 1.25},
      {"a high-dpi screen", 120, 120, 2.0},
      {"a smaller font keeps the widths", 48, 50, 1.0},
      {"nothing measured", 0, 0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_DOUBLE_EQ(ColumnScale(c.half_width_sample, c.full_width_sample), c.scale);
  }
}

// The default widths (800 reference pixels) and 100 of 备注 fit a 1024-pixel screen's list
// (about 990 pixels) only at a factor of 1.1.
TEST(ColumnScaleTest, NarrowScreensShrinkTowardsTheReferenceWidths) {
  const ColumnWidths built_in = kBuiltInColumnWidths;
  struct Case {
    const char* label;
    double font_scale;
    int available;
    double scale;
  };
  const Case cases[] = {
      {"wide screen: the font's factor", 1.4, 1900, 1.4},
      {"1024 pixels: as much as fits", 1.4, 990, 1.1},
      {"the font's factor fits already", 1.05, 990, 1.05},
      {"800 pixels: never below the reference", 1.4, 760, 1.0},
      {"no screen known", 1.4, 0, 1.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_DOUBLE_EQ(FittedColumnScale(c.font_scale, built_in, c.available), c.scale);
  }
  // Hidden (0) and default (-1) widths take no room.
  ColumnWidths hidden{};
  hidden[0] = 400;
  hidden[1] = -1;
  EXPECT_DOUBLE_EQ(FittedColumnScale(2.0, hidden, 1000), 2.0);
}

TEST(ColumnScaleTest, ShownWidthsAndBack) {
  struct Case {
    int reference;
    double scale;
    int shown;
  };
  const Case cases[] = {
      {70, 1.0, 70},    {70, 1.375, 96}, {150, 1.375, 206},
      {500, 2.0, 1000}, {0, 1.375, 0},  // hidden columns stay hidden
      {-1, 1.375, -1},                  // the list's default width stays the default
      {1, 1.375, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.reference) + " x " + std::to_string(c.scale));
    EXPECT_EQ(ShownColumnWidth(c.reference, c.scale), c.shown);
    // The way back must round to the nearest pixel: 70 x 1.375 is shown as 96, and 96 / 1.375 is
    // 69.8, which cutting off would turn into 69.
    EXPECT_EQ(ReferenceColumnWidth(c.shown, c.scale), c.reference);
  }
  // A column dragged to a few pixels is stored as at least one reference pixel.
  EXPECT_EQ(ReferenceColumnWidth(1, 3.0), 1);

  // What [ColumnWidth] holds comes back unchanged after being shown, at every factor.
  for (double scale = 1.0; scale <= 3.0; scale += 0.0625) {
    for (int width = 0; width <= 600; ++width) {
      // ASSERT stops at the first mismatch instead of reporting thousands of them.
      ASSERT_EQ(ReferenceColumnWidth(ShownColumnWidth(width, scale), scale), width)
          << width << " x " << scale;
    }
  }
  const ColumnWidths shown = ShownColumnWidths(kBuiltInColumnWidths, 1.5);
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(shown, (ColumnWidths{150, 90, 60, 60, 60, 105, 225, 105, 105, 120, 120}));
  EXPECT_EQ(ReferenceColumnWidths(shown, 1.5), kBuiltInColumnWidths);
}

}  // namespace
}  // namespace lumora::server
