#include "check_audio_command.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "commands.h"
#include "lumora/archive/archive_error.h"
#include "lumora/audio/check_audio.h"
#include "lumora/audio/level.h"
#include "lumora/audio/recording_checks.h"
#include "lumora/audio/wav_file.h"
#include "lumora/audio/wave_form.h"
#include "lumora/audio/wave_form_image.h"
#include "lumora/audio/wov_file.h"
#include "lumora/security/answer_archive.h"

namespace lumora::pkg {
namespace {

namespace fs = std::filesystem;
using namespace lumora::audio;

struct Options {
  double threshold = kVoiceThreshold;
  bool json = false;
  std::optional<fs::path> waveform;
  int waveform_width = 0;
  int waveform_height = 0;
  std::vector<std::string> files;
};

struct Verdict {
  std::string name;
  int sample_rate = 0;
  double seconds = 0;
  int peak = 0;
  std::string code;
  std::string too_weak;
};

int UsageError(const std::string& why) {
  std::cerr << "lumora-pkg check-audio: " << why
            << "\nusage: lumora-pkg check-audio FILE... [--threshold X | --mode GaoKao] [--json]"
               " [--waveform FILE.png WIDTH HEIGHT]\n";
  return kExitUsage;
}

std::optional<double> ParseNumber(const std::string& text) {
  try {
    size_t used = 0;
    const double v = std::stod(text, &used);
    if (used != text.size()) return std::nullopt;
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> ParseOptions(const std::vector<std::string>& args, Options& o) {
  bool threshold_given = false;
  std::optional<std::string> mode;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      o.json = true;
    } else if (a == "--threshold" && i + 1 < args.size()) {
      const auto v = ParseNumber(args[++i]);
      if (!v || *v < 0) return "--threshold needs a number of 0 or more";
      o.threshold = *v;
      threshold_given = true;
    } else if (a == "--mode" && i + 1 < args.size()) {
      mode = args[++i];
    } else if (a == "--waveform" && i + 3 < args.size()) {
      o.waveform = args[++i];
      const auto w = ParseNumber(args[++i]);
      const auto h = ParseNumber(args[++i]);
      if (!w || !h || *w < 1 || *h < 1 || *w > 10000 || *h > 10000 || *w != std::floor(*w) ||
          *h != std::floor(*h)) {
        return "--waveform needs FILE.png and a width and height from 1 to 10000";
      }
      o.waveform_width = static_cast<int>(*w);
      o.waveform_height = static_cast<int>(*h);
    } else if (a.rfind("--", 0) == 0) {
      return "unknown or incomplete option " + a;
    } else {
      o.files.push_back(a);
    }
  }
  if (mode && threshold_given) return "give --threshold or --mode, not both";
  if (mode) {
    if (*mode == "GaoKao") {
      o.threshold = kVoiceThresholdGaoKao;
    } else if (*mode != "default") {
      return "--mode is GaoKao or default";
    }
  }
  if (o.files.empty()) return "no FILE given";
  return std::nullopt;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Extension(const std::string& name) {
  const auto slash = name.find_last_of("/\\");
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return Lower(name.substr(dot));
}

// The cause of a read error without the file name in front (which may be a scratch copy).
std::string Cause(const WavReadResult& read, const fs::path& path) {
  const std::string prefix = path.string() + ": ";
  const std::string& cause = read.cause();
  return cause.rfind(prefix, 0) == 0 ? cause.substr(prefix.size()) : cause;
}

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A scratch folder for extracted and decoded recordings, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "lumora-check-audio-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class Checker {
 public:
  explicit Checker(const Options& options) : options_(options) {}

  // Checks one FILE argument; false when it (or a recording in it) could not be read.
  bool CheckArgument(const std::string& file) {
    if (scratch_.path().empty()) return Problem(file, "no temporary folder");
    const std::string ext = Extension(file);
    if (ext == ".zip") return CheckPackage(file);
    if (ext == ".wov") return CheckWov(file, file);
    return CheckWav(file, file);
  }

  bool WaveformDrawn() const { return waveform_drawn_; }

 private:
  bool Problem(const std::string& name, const std::string& why) {
    std::cerr << "lumora-pkg check-audio: " << name << ": " << why << '\n';
    return false;
  }

  bool CheckPackage(const std::string& package) {
    std::optional<ZipReader> zip;
    try {
      zip.emplace(OpenAnswerPackage(package));
    } catch (const std::exception& e) {
      return Problem(package, std::string("cannot open the answer package: ") + e.what());
    }
    bool ok = true;
    int recordings = 0;
    for (const ZipEntry& entry : zip->Entries()) {
      const std::string ext = Extension(entry.name);
      if (entry.is_directory || (ext != ".wav" && ext != ".wov")) continue;
      ++recordings;
      const std::string name = package + ":" + entry.name;
      std::string bytes;
      try {
        bytes = zip->ReadEntry(entry.name);
      } catch (const std::exception& e) {
        ok = Problem(name, e.what()) && ok;
        continue;
      }
      const fs::path copy = scratch_.path() / ("entry" + std::to_string(++scratch_count_) + ext);
      std::ofstream(copy, std::ios::binary)
          .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      ok = (ext == ".wov" ? CheckWov(copy, entry.name) : CheckWav(copy, entry.name)) && ok;
    }
    if (recordings == 0) std::cerr << "lumora-pkg check-audio: " << package << ": no recordings\n";
    return ok;
  }

  bool CheckWov(const fs::path& path, const std::string& name) {
    const WavReadResult read = ReadWov(path);
    if (!read) return Problem(name, Cause(read, path));
    const fs::path wav = scratch_.path() / ("decoded" + std::to_string(++scratch_count_) + ".wav");
    if (!WriteWav16(wav, read->format, read->samples)) {
      return Problem(name, "cannot write the decoded recording");
    }
    return CheckWav(wav, name);
  }

  bool CheckWav(const fs::path& path, const std::string& name) {
    const WavReadResult read = ReadWav16(path);
    if (!read) return Problem(name, Cause(read, path));
    const WavData& wav = *read;
    Verdict v;
    v.name = name;
    v.sample_rate = wav.format.sample_rate;
    const size_t frames = wav.samples.size() / static_cast<size_t>(wav.format.channels);
    v.seconds = static_cast<double>(frames) / wav.format.sample_rate;
    // The recorder's quarter-second buffers: sample rate / 2 bytes.
    const size_t buffer = std::max<size_t>(1, static_cast<size_t>(wav.format.sample_rate) / 4 *
                                                  static_cast<size_t>(wav.format.channels));
    std::vector<int> levels;
    for (size_t at = 0; at < wav.samples.size(); at += buffer) {
      const size_t n = std::min(buffer, wav.samples.size() - at);
      levels.push_back(BufferLevel(std::span<const int16_t>(wav.samples).subspan(at, n)));
    }
    v.peak = levels.empty() ? 0 : *std::max_element(levels.begin(), levels.end());
    int32_t voiced = 0, peak = 0, ms = 0;
    char code[16];
    std::snprintf(
        code, sizeof code, "0X%X",
        static_cast<unsigned>(check_wav_process(path.c_str(), &voiced, &peak, &ms, -1.0)));
    v.code = code;
    v.too_weak = CheckVoice(path, options_.threshold).too_weak;
    Print(v);
    if (options_.waveform && !waveform_drawn_) DrawWaveform(levels);
    return true;
  }

  void DrawWaveform(const std::vector<int>& levels) {
    TWaveForm form(options_.waveform_height, options_.waveform_width);
    for (int level : levels) form.AddLevel(level);
    waveform_drawn_ =
        WaveFormImage(form).save(QString::fromStdString(options_.waveform->string()), "PNG");
    if (!waveform_drawn_) Problem(options_.waveform->string(), "cannot write the picture");
  }

  void Print(const Verdict& v) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", v.seconds);
    if (options_.json) {
      std::cout << "{\"name\": " << JsonText(v.name) << ", \"sample_rate\": " << v.sample_rate
                << ", \"seconds\": " << seconds << ", \"peak_level\": " << v.peak
                << ", \"code\": " << JsonText(v.code) << ", \"too_weak\": " << JsonText(v.too_weak)
                << "}\n";
    } else {
      std::cout << v.name << '\t' << v.sample_rate << '\t' << seconds << '\t' << v.peak << '\t'
                << v.code << '\t' << v.too_weak << '\n';
    }
  }

  const Options& options_;
  ScratchDir scratch_;
  int scratch_count_ = 0;
  bool waveform_drawn_ = false;
};

}  // namespace

int CheckAudioCommand(const std::vector<std::string>& args) {
  Options options;
  if (const auto error = ParseOptions(args, options)) return UsageError(*error);
  Checker checker(options);
  bool ok = true;
  for (const auto& file : options.files) ok = checker.CheckArgument(file) && ok;
  if (options.waveform && !checker.WaveformDrawn()) ok = false;
  return ok ? kExitOk : kExitFailed;
}

}  // namespace lumora::pkg
