// olf: the demo in a window with sound, or headless to pictures and sound.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <numeric>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "frontend/common/options.h"
#include "frontend/common/process.h"
#include "frontend/common/script.h"
#include "frontend/common/settings.h"
#include "frontend/common/wrap.h"
#include "frontend/headless/headless.h"
#include "frontend/sdl/sdl_frontend.h"
#include "platform/card.h"

namespace {

constexpr int exit_usage = 2;

std::filesystem::path program_folder(const char* argv0) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0, ec);
  return self.parent_path();
}

// "WxH": a video's frame size, both even (the upload cut's colours are halved in size).
bool parse_size(const std::string& text, int& w, int& h) {
  const auto x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 == text.size()) return false;
  const auto digits = [](const std::string& t) {
    return !t.empty() && t.size() <= 5 &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const std::string a = text.substr(0, x), b = text.substr(x + 1);
  if (!digits(a) || !digits(b)) return false;
  w = std::stoi(a);
  h = std::stoi(b);
  return w >= 160 && w <= 7680 && h >= 120 && h <= 4320 && w % 2 == 0 && h % 2 == 0;
}

// A frame rate of 1..240 with at most three decimals, as a fraction in lowest terms.
bool parse_fps(const std::string& text, uint32_t& num, uint32_t& den) {
  const auto us = frontend::parse_seconds(text);  // the same digits, in millionths
  if (!us || *us % 1000 != 0) return false;
  const uint64_t thousandths = *us / 1000;
  if (thousandths < 1000 || thousandths > 240000) return false;
  const uint64_t g = std::gcd(thousandths, uint64_t{1000});
  num = static_cast<uint32_t>(thousandths / g);
  den = static_cast<uint32_t>(1000 / g);
  return true;
}

// Where the data files are when --data does not say: beside the program (a build folder, or a
// copy carried around), else in the folder the installation put them in (given relative to the
// installed program: ../share/olf).
std::filesystem::path default_data_folder(const char* argv0) {
  auto beside = program_folder(argv0);
  std::error_code ec;
  if (std::filesystem::exists(beside / "OLF.000", ec)) return beside;
#ifdef OLF_INSTALLED_DATA_DIR
  auto installed = (beside / OLF_INSTALLED_DATA_DIR).lexically_normal();
  if (std::filesystem::exists(installed / "OLF.000", ec)) return installed;
#endif
  return beside;  // neither: the program says which file it misses
}

// The folders the data files were looked for in, as the user would name them.
std::string searched_folders(const char* argv0, const std::string& asked) {
  if (!asked.empty()) return asked;
  const auto beside = program_folder(argv0);
  std::string folders = beside.string();
#ifdef OLF_INSTALLED_DATA_DIR
  folders += " and " + (beside / OLF_INSTALLED_DATA_DIR).lexically_normal().string();
#endif
  return folders;
}

// After the demo's own "Couldn't find" line, where to look: once the run has ended, if one of
// its six files is not in the folder it ran with.
void say_missing_data(const std::filesystem::path& folder, const std::string& searched) {
  std::error_code ec;
  std::string missing;
  for (int n = 0; n <= 5; ++n) {
    const std::string name = "OLF.00" + std::to_string(n);
    if (!std::filesystem::exists(folder / name, ec))
      missing += (missing.empty() ? "" : ", ") + name;
  }
  if (!missing.empty())
    std::fprintf(stderr,
                 "olf: the data files were looked for in %s; missing: %s; give their folder "
                 "with --data DIR\n",
                 frontend::printable(searched).c_str(), missing.c_str());
}

int run_demo(const frontend::Options& options);
int usage_error(const std::string& message);

// The settings file (the one --config names, else the usual one unless --no-config) as
// arguments for the options it sets that the command line does not, in from_file; its path in
// file, and each option it sets with its line. 0, or the exit code of a file that cannot be
// read or says what no option takes.
int read_settings(const CLI::App& app, const std::vector<std::string>& args, std::string& file,
                  std::vector<std::pair<std::string, int>>& lines,
                  std::vector<std::string>& from_file) {
  namespace settings = frontend::settings;
  bool asked = false;
  for (size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
    if (args[i] == "--no-config") return 0;
    if (args[i] == "--config" && i + 1 < args.size()) file = args[i + 1], asked = true;
    if (args[i].rfind("--config=", 0) == 0) file = args[i].substr(9), asked = true;
  }
  if (!asked) file = settings::default_file().string();
  if (file.empty()) return 0;
  std::error_code ec;
  if (!asked && !std::filesystem::exists(file, ec)) return 0;  // none written: nothing set
  std::ifstream in(file);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), {});
  if (!in && !in.eof()) return usage_error("cannot read the settings file " + file);
  std::string error;
  const auto entries = settings::parse(text, error);
  if (!entries) return usage_error(file + ":" + error);
  for (const auto& entry : *entries) {
    const std::string where = file + ":" + std::to_string(entry.line) + ": ";
    const CLI::Option* option = nullptr;
    for (const CLI::Option* o : app.get_options())
      if (o->check_lname(entry.name)) option = o;
    if (option == nullptr || entry.name == "help" || entry.name == "version" ||
        entry.name == "config" || entry.name == "no-config")
      return usage_error(where + "no setting --" + entry.name);
    lines.emplace_back(entry.name, entry.line);
    if (settings::given(args, entry.name)) continue;
    if (option->get_expected_max() == 0) {  // a flag: on or off
      const auto on = settings::flag_value(entry.value);
      if (!on) return usage_error(where + "--" + entry.name + " is yes or no, not " + entry.value);
      if (*on) from_file.push_back("--" + entry.name);
      continue;
    }
    from_file.push_back("--" + entry.name);
    from_file.push_back(entry.value);
  }
  return 0;
}

// --help filled to the reader's terminal (80 columns where it is none): the options' names in
// the left column, their descriptions wrapped beside them, or below them where the terminal is
// too narrow for both.
class HelpFormatter : public CLI::Formatter {
 public:
  explicit HelpFormatter(size_t width) : width_(std::max<size_t>(width, 20)) {}

  std::string make_description(const CLI::App* app) const override {
    std::string out;
    for (const auto& line : frontend::fill_lines(app->get_description(), width_))
      out += line + "\n";
    return out + "\n";
  }

  std::string make_option(const CLI::Option* opt, bool is_positional) const override {
    std::string out = "  " + make_option_name(opt, is_positional) + make_option_opts(opt);
    const size_t column = width_ >= column_width_ + 30 ? column_width_ : 6;
    bool first = out.size() < column;
    for (const auto& line : frontend::fill_lines(make_option_desc(opt), width_ - column)) {
      out += first ? std::string(column - out.size(), ' ') : "\n" + std::string(column, ' ');
      out += line;
      first = false;
    }
    return out + "\n";
  }

 private:
  size_t width_;
};

int usage_error(const std::string& message) {
  // Messages quote what the user typed or set (options, BLASTER): control characters in it
  // reach the terminal escaped, never as commands to it.
  std::fprintf(stderr, "olf: %s\nRun 'olf --help' for the options.\n",
               frontend::printable(message).c_str());
  return exit_usage;
}

// What --help or --version printed must have reached its reader: a full disk or a closed pipe
// is said, with exit code 1, rather than taken for success.
int printed(int code) {
  std::cout.flush();
  if (std::cout && std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
  std::fprintf(stderr, "olf: cannot write to standard output: %s\n", std::strerror(errno));
  return 1;
}

int run(int argc, char** argv) {
  CLI::App app{
      "olf - the demo: a start picture and countdown in text mode, then a bevelled logo, a carved "
      "title, parallax stars, a typewriter and palette cycling to music, until Esc.\n"
      "Keys: Enter goes on after a full page, Esc leaves, any key passes the end picture.\n"
      "The window's own: Alt+Enter fullscreen; Ctrl+F5 or PrtSc a screenshot (with Shift: as "
      "shown, in square pixels); Ctrl+F6 starts and stops a sound capture, Ctrl+F7 a video "
      "capture (olf-NNNN.mkv), Ctrl+F9 a recording of the keys typed (olf-NNNN.keys, replayed "
      "by --keys @FILE); Ctrl+F8 mutes, Ctrl+Up and Ctrl+Down are louder and softer; Ctrl+F10 "
      "shows the clock, Ctrl+F1 these keys; Pause "
      "or Alt+Pause pauses, and then the arrows, PgUp, PgDn and Home step and seek; Alt+Left "
      "goes back ten seconds; Alt+Up and Alt+Down play faster and slower (1/4 to 4 times).",
      "olf"};
  app.formatter(std::make_shared<HelpFormatter>(frontend::terminal_columns(STDOUT_FILENO)));
  app.set_version_flag("--version", std::string("olf ") + OLF_VERSION);

  frontend::Options options;
  std::string data_dir, keys_text, until_text, from_text, filter_text = "sharp", wav_file;
  std::vector<std::string> snapshot_texts;
  app.add_option("--data", data_dir,
                 "Folder with the data files OLF.000..OLF.005 (default: beside the program, else "
                 "the installed data folder)")
      ->type_name("DIR")
      ->check(CLI::ExistingDirectory.description(""));
  app.add_flag("--headless", options.headless, "No window and no audio device; virtual time");
  app.add_option("--keys", keys_text,
                 "Keys typed at given times: T:KEY,... with T in seconds and KEY a character or "
                 "Esc, Enter, Space, Tab, Backspace, F1..F10, Up, Down, Left, Right, Home, End, "
                 "PgUp, PgDn, Ins, Del, or 0xCCSS (character and scan code); @FILE reads them "
                 "from a file, one or more a line")
      ->type_name("LIST");
  app.add_option("--snapshot", snapshot_texts,
                 "The screen at time T as an indexed PNG (text mode: also FILE.bin)")
      ->allow_extra_args(false)
      ->type_name("T:FILE");
  std::string snapshot_size_text;
  app.add_option("--snapshot-size", snapshot_size_text,
                 "Each --snapshot also as shown, in square pixels of this size, the picture at 4:3 "
                 "in it as the window scales it: FILE-WxH.png beside FILE")
      ->type_name("WxH");
  app.add_option("--until", until_text, "Stop at time T (seconds), exit code 0")->type_name("T");
  app.add_option("--from", from_text,
                 "Window only (refused with --headless, which runs in virtual time anyway): "
                 "start watching at time T; the run up to T, --keys included, is made at once, "
                 "then goes on in real time from that state")
      ->type_name("T");
  app.add_option("--wav", wav_file, "Everything heard, as a 16-bit PCM WAV file")
      ->type_name("FILE");
  std::string record_file;
  app.add_option("--record", record_file,
                 "Window only: every key typed, at the program's time, into FILE as a key script "
                 "(replay it with --keys @FILE, headless or in the window)")
      ->type_name("FILE");
  std::string video_file, video_size_text, video_fps_text;
  app.add_option("--video", video_file,
                 "The run as a video (in the window: what it shows, on the program's clock); "
                 ".mkv the lossless master (FFV1 and FLAC, every refresh at 70.086 Hz), .mp4 "
                 "the upload cut (H.264 and AAC, 60 fps)")
      ->type_name("FILE");
  app.add_option("--video-size", video_size_text,
                 "The video's frame in square pixels, the picture at 4:3 in it (default 1440x1080)")
      ->type_name("WxH");
  app.add_option("--video-fps", video_fps_text, "The .mp4's frame rate, 1..240 (default 60)")
      ->type_name("N");
  app.add_option("--volume", options.volumes.master, "Volume 0..100, over everything heard")
      ->type_name("N")
      ->check(CLI::Range(0, 100).description(""));
  app.add_option("--speaker-volume", options.volumes.speaker,
                 "The PC speaker's volume (the countdown, the typewriter's clicks), 0..100")
      ->type_name("N")
      ->check(CLI::Range(0, 100).description(""));
  app.add_option("--card-volume", options.volumes.card,
                 "The sound card's volume (the music, the jingle, the closing sound), 0..100")
      ->type_name("N")
      ->check(CLI::Range(0, 100).description(""));
  std::string sound_card_text, sound_filter_text = "modern";
  app.add_option("--sound-card", sound_card_text,
                 "Where the sound card sits, as \"A220 I7 D1\" (port in hex, interrupt line, DMA "
                 "channel), or none; default: the BLASTER variable, else where the driver looks "
                 "first")
      ->type_name("SETTINGS");
  app.add_option("--sound-filter", sound_filter_text,
                 "The sound: modern (clean) or authentic (the card's output stage, the speaker "
                 "through a small cone)")
      ->type_name("NAME")
      ->check(CLI::IsMember({"modern", "authentic"}).description(""));
  uint32_t free_heap = 0;
  // For tests of a machine short of memory: the free heap in bytes.
  app.add_option("--free-heap", free_heap)->group("");
  // The window's video captures are written by olf itself, started headless on the session's
  // keys: the capture's start and end on the program's clock (microseconds), the window's sound
  // rate, and the window's process, for which it writes.
  uint64_t video_start_us = 0, video_end_us = 0;
  app.add_option("--video-start", video_start_us)->group("");
  app.add_option("--video-end", video_end_us)->group("");
  app.add_option("--sound-rate", options.sound_rate_hz)
      ->group("")
      ->check(CLI::Range(8000u, 192000u));
  app.add_option("--replay-for", options.replay_for)->group("")->check(CLI::PositiveNumber);
  // A numbered capture's file: taken meanwhile, its name goes to the next free olf-NNNN.
  bool video_numbered = false;
  app.add_flag("--video-numbered", video_numbered)->group("");
  app.add_flag("--fullscreen", options.fullscreen, "Start in fullscreen (Alt+Enter toggles)");
  app.add_option("--filter", filter_text, "Scaling: sharp, nearest or linear")
      ->type_name("NAME")
      ->check(CLI::IsMember({"sharp", "nearest", "linear"}).description(""));
  std::string renderer_text = "auto";
  app.add_option("--renderer", renderer_text,
                 "Who scales the window's picture: auto (the graphics card where there is a real "
                 "one, else the processor), gpu (the card's renderer even when it is software GL) "
                 "or cpu")
      ->type_name("NAME")
      ->check(CLI::IsMember({"auto", "gpu", "cpu"}).description(""));

  std::string config_file;
  bool no_config = false;
  app.add_option("--config", config_file,
                 "Settings from FILE (name = value lines, by the long options' names) in place of "
                 "~/.config/olf/olf.conf; the command line wins over them")
      ->type_name("FILE");
  app.add_flag("--no-config", no_config, "No settings file");

  // The settings file's options go before the command line's own; those it gives itself are
  // left out, so that the command line wins.
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> from_file;
  std::string settings_file;
  std::vector<std::pair<std::string, int>> lines;  // each option set by the file, and its line
  if (const auto settings = read_settings(app, args, settings_file, lines, from_file);
      settings != 0)
    return settings;
  std::vector<std::string> all = from_file;
  all.insert(all.end(), args.begin(), args.end());
  std::reverse(all.begin(), all.end());  // CLI11 takes them last first

  try {
    app.parse(all);
  } catch (const CLI::CallForHelp& e) {
    return printed(app.exit(e));
  } catch (const CLI::CallForAllHelp& e) {
    return printed(app.exit(e));
  } catch (const CLI::CallForVersion& e) {
    return printed(app.exit(e));
  } catch (const CLI::ParseError& e) {
    // A value the settings file gave is said with its file and line.
    const std::string what = e.what();
    for (const auto& [name, line] : lines)
      if (what.find("--" + name) != std::string::npos) {
        std::string where = settings_file;
        where += ":" + std::to_string(line) + ": ";
        return usage_error(where += what);
      }
    return usage_error(what);
  }

  std::string error;
  if (app.count("--keys")) {
    const bool from_file = keys_text.starts_with('@');
    if (from_file ? !frontend::read_key_script(keys_text.substr(1), options.keys, error)
                  : !frontend::parse_key_script(keys_text, options.keys, error))
      return usage_error("--keys: " + error);
  }
  for (const auto& text : snapshot_texts) {
    frontend::Snapshot snap;
    if (!frontend::parse_snapshot(text, snap, error)) return usage_error("--snapshot: " + error);
    options.snapshots.push_back(snap);
  }
  if (app.count("--snapshot-size")) {
    if (snapshot_texts.empty()) return usage_error("--snapshot-size goes with --snapshot");
    if (!parse_size(snapshot_size_text, options.snapshot_width, options.snapshot_height))
      return usage_error("--snapshot-size: not WxH with even sizes from 160x120 to 7680x4320: '" +
                         frontend::printable(snapshot_size_text) + "'");
  }
  std::stable_sort(options.snapshots.begin(), options.snapshots.end(),
                   [](const auto& a, const auto& b) { return a.t_us < b.t_us; });
  if (app.count("--until")) {
    options.until_us = frontend::parse_seconds(until_text);
    if (!options.until_us)
      return usage_error("--until: not a time in seconds: '" + frontend::printable(until_text) +
                         "'");
  }
  if (app.count("--from")) {
    options.from_us = frontend::parse_seconds(from_text);
    if (!options.from_us)
      return usage_error("--from: not a time in seconds: '" + frontend::printable(from_text) + "'");
    if (options.headless)
      return usage_error(
          "--from is for the window: a headless run is made in virtual time already "
          "(--snapshot and --until pick its moments)");
    if (*options.from_us > frontend::longest_from_us)
      return usage_error(
          "--from: at most 86400 s (a day of the run, made at once before the "
          "window shows it), not '" +
          frontend::printable(from_text) + "'");
    if (options.until_us && *options.from_us >= *options.until_us)
      return usage_error("--from " + frontend::printable(from_text) + " is not before --until " +
                         frontend::printable(until_text) + ": nothing would be watched");
  }
  if (app.count("--record")) {
    if (record_file.empty()) return usage_error("--record: the file's name is empty");
    if (options.headless)
      return usage_error("--record is for the window: a headless run's keys are its --keys");
    options.record = record_file;
  }
  if (app.count("--wav")) {
    if (wav_file.empty()) return usage_error("--wav: the file's name is empty");
    options.wav = wav_file;
  }
  if (app.count("--sound-card") > 0) {
    if (!platform::card::parse_placement(sound_card_text, options.sound_card, error))
      return usage_error("--sound-card: " + error);
  } else if (const char* blaster = std::getenv("BLASTER"); blaster && *blaster) {
    if (!platform::card::parse_placement(blaster, options.sound_card, error))
      return usage_error("the BLASTER variable (\"" + std::string(blaster) + "\"): " + error +
                         "; --sound-card overrides it");
  }
  options.sound_filter = sound_filter_text == "authentic" ? frontend::SoundFilter::authentic
                                                          : frontend::SoundFilter::modern;
  if (app.count("--free-heap") > 0) options.free_heap_bytes = free_heap;
  if (app.count("--video")) {
    frontend::VideoSettings video;
    video.file = video_file;
    if (!frontend::video_kind_of(video.file, video.kind))
      return usage_error(
          "--video: the file's name must end in .mkv (the lossless master) or .mp4 "
          "(the upload cut): '" +
          frontend::printable(video_file) + "'");
    if (app.count("--video-size") && !parse_size(video_size_text, video.width, video.height))
      return usage_error("--video-size: not WxH with even sizes from 160x120 to 7680x4320: '" +
                         frontend::printable(video_size_text) + "'");
    if (app.count("--video-fps")) {
      if (video.kind == frontend::VideoKind::master)
        return usage_error(
            "--video-fps: the .mkv master keeps every refresh at 70.086 Hz; the "
            "frame rate is for .mp4");
      if (!parse_fps(video_fps_text, video.fps_num, video.fps_den))
        return usage_error(
            "--video-fps: not a frame rate from 1 to 240 with at most three decimals: '" +
            frontend::printable(video_fps_text) + "'");
    }
    video.start_us = video_start_us;
    if (video_numbered) video.existing = frontend::Existing::renumber;
    if (app.count("--video-end")) {
      if (video_end_us <= video_start_us)
        return usage_error("--video-end: not after the video's start");
      options.video_end_us = video_end_us;
    }
    std::string why;
    if (!frontend::video_supported(video.kind, why)) {
      std::fprintf(stderr, "olf: --video: %s\n", why.c_str());
      return exit_usage;
    }
    options.video = video;
  } else if (app.count("--video-size") || app.count("--video-fps") || app.count("--video-start") ||
             app.count("--video-end") || video_numbered) {
    return usage_error(app.count("--video-size") || app.count("--video-fps")
                           ? "--video-size and --video-fps go with --video"
                           : "--video-start, --video-end and --video-numbered go with --video");
  }
  if ((app.count("--video-start") || app.count("--video-end") || app.count("--sound-rate") ||
       app.count("--replay-for") || video_numbered) &&
      !options.headless)
    return usage_error(
        "--video-start, --video-end, --video-numbered, --sound-rate and --replay-for are "
        "headless");
  options.filter = filter_text == "nearest"  ? frontend::Filter::nearest
                   : filter_text == "linear" ? frontend::Filter::linear
                                             : frontend::Filter::sharp;
  options.renderer = renderer_text == "gpu"   ? frontend::Renderer::gpu
                     : renderer_text == "cpu" ? frontend::Renderer::cpu
                                              : frontend::Renderer::automatic;
  options.data_dir =
      data_dir.empty() ? default_data_folder(argv[0]) : std::filesystem::path(data_dir);

  if (options.headless) {
    // The window's own options are no mistake with --headless (a command line kept for both),
    // but they do nothing there: said once, and the run goes on.
    std::string unused;
    // (From the command line: a settings file's window options are for the window's runs.)
    for (const char* name : {"fullscreen", "filter", "renderer"})
      if (frontend::settings::given(args, name))
        unused += (unused.empty() ? "--" : ", --") + std::string(name);
    if (!unused.empty())
      std::fprintf(stderr, "olf: %s: for the window only; a headless run does without\n",
                   unused.c_str());
  }
  const std::string searched = searched_folders(argv[0], data_dir);
  const int code = run_demo(options);
  say_missing_data(options.data_dir, searched);
  return code;
}

int run_demo(const frontend::Options& options) {
  if (options.headless) {
    const bool ends = options.until_us || options.video_end_us ||
                      std::any_of(options.keys.begin(), options.keys.end(),
                                  [](const auto& k) { return k.key.ascii == 27; });
    if (!ends)
      std::fputs("olf: no --until and no Esc in --keys: the run goes on until interrupted\n",
                 stderr);
    return headless::run(options);
  }
  return sdl_frontend::run(options);
}

}  // namespace

int main(int argc, char** argv) {
  frontend::prepare_process();
  // Whatever the program meets that it has no answer for (memory exhausted, say) ends it with a
  // message and exit code 1 rather than an abort.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "olf: %s\n", e.what());
    return 1;
  }
}
