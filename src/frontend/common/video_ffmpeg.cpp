// The video writer on ffmpeg's libraries (libavcodec, libavformat, libswscale).
//
// The libraries rather than the ffmpeg program through a pipe: the pictures go to the encoders
// without being copied through a pipe (a 1440 x 1080 frame is 6 MB, the master has 70 a second
// of run, and a headless run makes them far faster than that); several FFV1 encoders code
// successive frames at once, each frame standing alone; an unchanged picture is coded once and
// its coded frame repeated; and every failure comes back from the call that met it, with the
// library's own words.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "frontend/common/frame_clock.h"
#include "frontend/common/letterbox.h"
#include "frontend/common/output_file.h"
#include "frontend/common/scaler.h"
#include "frontend/common/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace frontend {
namespace {

std::string av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The libraries say why an encoder will not start in a line of their log, and return only a
// code: while this thread starts one, those lines are kept here for its message instead.
thread_local std::string* log_kept = nullptr;

void on_av_log(void* context, int level, const char* format, va_list args) {
  if (log_kept == nullptr || level > AV_LOG_ERROR)
    return av_log_default_callback(context, level, format, args);
  char line[1024];
  int prefix = 0;  // the line alone, without "[ffv1 @ 0x...]"
  av_log_format_line2(context, level, format, args, line, sizeof line, &prefix);
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return;
  if (!log_kept->empty()) *log_kept += "; ";
  *log_kept += text;
}

// The most slices the master cuts a frame into: more gain nothing (64 against 56 at
// 1440 x 1080: the same time), and each costs the file a little.
constexpr int master_slices_most = 64;

// FFV1 cuts each frame into slices, rows by columns with as many columns as rows up to one less
// than twice as many (2 x 2, 2 x 3, 3 x 3, 3 x 4, ...), and refuses slices whose samples, each
// one bit wider than the picture's 8 for its colour transform, come to more than 2^27 bits: for
// our RGB, 4 971 026 pixels a slice. The counts that a frame of this size can take, in the order
// to try them: from the first at or above wanted upwards, then the fewer ones from the most down
// (the first is used; the rest stand by for a library whose rules differ).
std::vector<int> ffv1_slice_counts(int width, int height, int wanted) {
  constexpr int64_t max_bits = int64_t{8} << 24;
  constexpr int64_t bits_per_pixel = (8 + 1) * 3;
  std::vector<int> counts;
  for (int rows = 2; rows < 32; ++rows)
    for (int columns = rows; columns < 2 * rows; ++columns) {
      const int64_t w = (width + columns - 1) / columns, h = (height + rows - 1) / rows;
      const int count = rows * columns;
      if (w * h * bits_per_pixel <= max_bits && count <= master_slices_most &&
          std::find(counts.begin(), counts.end(), count) == counts.end())
        counts.push_back(count);
    }
  std::sort(counts.begin(), counts.end(), [wanted](int a, int b) {
    return (a >= wanted) != (b >= wanted) ? a >= wanted : (a >= wanted ? a < b : a > b);
  });
  return counts;
}

struct CodecNames {
  const char* video;
  const char* sound;
  const char* container;
};

CodecNames names_of(VideoKind kind) {
  return kind == VideoKind::master ? CodecNames{"ffv1", "flac", "matroska"}
                                   : CodecNames{"libx264", "aac", "mp4"};
}

// The H.264 cut's quality: constant quality at a level where the picture's edges hold.
constexpr const char* upload_crf = "16";
constexpr const char* upload_preset = "medium";
// What the AAC encoder is asked for; on the program's one channel it spends about half of it
// (98 kbit/s over a whole run), as much as the sound needs.
constexpr int64_t upload_sound_bit_rate = 192000;

// The longest the file's pictures may lag behind the frames given, in seconds of the run: long
// enough that the countdown's few changes a second keep every worker busy, short enough that the
// frames waiting (a repeat holds no picture) and the sound waiting for them stay small.
constexpr unsigned max_lag_s = 10;
// FFV1's encoder keeps an output buffer for its worst case, 148 bytes a pixel of the frame, that
// the library makes a sixteenth larger and zeroes whole when it first codes (233.2 MiB at
// 1440 x 1080); with the worker's two canvases, about this much for each encoder. An encoder for
// each core would take gigabytes: the master keeps as many as fit in master_encoders_bytes (at
// least one), and codes each frame's slices on all the coding threads.
constexpr uint64_t master_encoder_bytes_per_pixel = 148 * 17 / 16 + 2 * 4;
constexpr uint64_t master_encoders_bytes = uint64_t{256} << 20;
// The slices of each of the master's frames: enough to share a frame among the coding threads,
// whatever their number, and chosen by the frame's size alone, so that the file is the same on
// every machine. A frame is done when its last slice is, and the others wait for it: where only
// one encoder fits (from about 1040 x 780 on) no second frame fills that wait, so larger frames
// are cut finer, into slices of about master_slice_pixels (56 at 1440 x 1080, which codes it in
// 0.88 of the time that 30 take; at 960 x 720, with two encoders, more than 30 gain nothing).
constexpr int master_slices_least = 30;
constexpr int64_t master_slice_pixels = 28000;
int master_slices_wanted(int width, int height) {
  const int64_t by_size = int64_t{width} * height / master_slice_pixels;
  return static_cast<int>(std::clamp<int64_t>(by_size, master_slices_least, master_slices_most));
}

struct Codec {
  AVCodecContext* context = nullptr;
  Codec() = default;
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;
  ~Codec() { avcodec_free_context(&context); }
};

// One frame of the file on its way: the picture, and what a worker made of it.
struct Job {
  uint64_t index = 0;   // the frame's number in the file
  bool repeat = false;  // the same picture as the frame before: nothing to make
  std::shared_ptr<const platform::render::Frame> picture;
  AVPacket* packet = nullptr;  // the master: the coded frame
  AVFrame* frame = nullptr;    // the upload cut: the picture in the encoder's format
  std::string error;
  bool done = false;
  ~Job() {
    av_packet_free(&packet);
    av_frame_free(&frame);
  }
};

// A frame in the encoder's format, 0xAARRGGBB, black bars included, and the scaler that drew
// its picture last (so that it draws only the rows that changed since).
struct Canvas {
  Scaler scaler;
  std::unique_ptr<uint32_t[]> pixels;
  AVFrame* rgb = nullptr;  // pixels as the libraries see them
  ~Canvas() { av_frame_free(&rgb); }
};

// What the coding threads know of one encoder: the work its frame's caller does while they code
// the frame's slices, and how long each slice took in its last frame.
class SliceThreads;
struct SliceClient {
  SliceThreads* threads = nullptr;
  std::function<void()> meanwhile;
  std::vector<int64_t> cost_ns;
};

// A worker's own tools: its canvases, and the master's encoder or the cut's colour converter.
// The master's worker has two canvases: while its encoder codes the picture on one, it draws
// the next picture on the other.
struct Worker {
  std::vector<Canvas> canvases;
  size_t pixel_count = 0;
  size_t current = 0;             // the canvas of the picture being made
  Codec encoder;                  // the master
  SliceClient slices;             // the master
  SwsContext* convert = nullptr;  // the upload cut
  std::thread thread;
  ~Worker() { sws_freeContext(convert); }
};

// The threads that code the master's slices. FFV1's encoder hands a frame's slices to its
// context's execute, which libavcodec lets the caller replace: here it puts them where these
// threads, and the calling worker itself, take them one at a time, and returns once all are
// coded. Several encoders' frames share the threads (and a caller whose slices are all taken
// codes other encoders' while it waits), so that one frame's last slices leave none idle, and
// each frame's slices are taken the costliest first (by their times in the encoder's
// frame before), so that the frame does not wait for a long one started last. Every hand-over is
// under the one lock, so the coding threads' work is ordered as the thread sanitizer sees it.
class SliceThreads {
 public:
  SliceThreads() = default;
  SliceThreads(const SliceThreads&) = delete;
  SliceThreads& operator=(const SliceThreads&) = delete;
  ~SliceThreads() { stop(); }

  void start(unsigned count) {
    for (unsigned i = 0; i < count; ++i)
      threads_.emplace_back([this] {
        std::unique_lock g(lock_);
        for (;;) {
          ready_.wait(g, [&] { return stopping_ || !open_.empty(); });
          if (open_.empty()) return;
          code_one(*open_.front(), g);
        }
      });
  }

  void stop() {
    {
      std::lock_guard g(lock_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

  // The encoder's slices go to these threads; the client is the encoder's own (its caller's
  // work meanwhile, its slices' times), kept by the caller for as long as the encoder codes.
  void serve(AVCodecContext* c, SliceClient& client) {
    client.threads = this;
    c->opaque = &client;
    c->execute = execute;
  }

 private:
  struct Batch {
    Batch(AVCodecContext* c, int (*f)(AVCodecContext*, void*), void* a, int* r, int n, int s,
          std::vector<int64_t>& cost)
        : context(c),
          func(f),
          args(static_cast<char*>(a)),
          results(r),
          count(n),
          size(s),
          left(n),
          cost_ns(cost),
          order(static_cast<size_t>(n)) {
      cost_ns.resize(order.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
      std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        return cost_ns[static_cast<size_t>(x)] > cost_ns[static_cast<size_t>(y)];
      });
    }
    AVCodecContext* context;
    int (*func)(AVCodecContext*, void*);
    char* args;
    int* results;
    int count;
    int size;
    int next = 0;  // the next slice to take, in order
    int left;      // slices not yet coded, taken or not
    std::vector<int64_t>& cost_ns;
    std::vector<int> order;  // the slices, the costliest first
    std::condition_variable done;
  };

  // Codes the batch's next slice (g held, and held again on return).
  void code_one(Batch& b, std::unique_lock<std::mutex>& g) {
    const int i = b.order[static_cast<size_t>(b.next++)];
    if (b.next == b.count) open_.erase(std::find(open_.begin(), open_.end(), &b));
    g.unlock();
    const auto start = std::chrono::steady_clock::now();
    const int r = b.func(b.context, b.args + static_cast<ptrdiff_t>(i) * b.size);
    const auto took = std::chrono::steady_clock::now() - start;
    if (b.results) b.results[i] = r;
    g.lock();
    b.cost_ns[static_cast<size_t>(i)] =
        std::chrono::duration_cast<std::chrono::nanoseconds>(took).count();
    // Notified under the lock: the caller cannot see left at 0, and end the batch, before.
    if (--b.left == 0) b.done.notify_one();
  }

  static int execute(AVCodecContext* c, int (*func)(AVCodecContext*, void*), void* args,
                     int* results, int count, int size) {
    auto& client = *static_cast<SliceClient*>(c->opaque);
    auto& self = *client.threads;
    if (count <= 0) return 0;
    std::unique_lock g(self.lock_);
    Batch b(c, func, args, results, count, size, client.cost_ns);
    self.open_.push_back(&b);
    if (count > 1) self.ready_.notify_all();
    for (Batch* other : self.waiting_) other->done.notify_one();
    // The caller's own work for the next frame first, while the threads take the slices.
    if (client.meanwhile) {
      g.unlock();
      std::exchange(client.meanwhile, nullptr)();
      g.lock();
    }
    // Then slices, its own first; once those are all taken, other encoders' while its last ones
    // are coded, so that it is not idle while any frame has slices left.
    while (b.left > 0) {
      if (b.next < b.count) {
        self.code_one(b, g);
      } else if (!self.open_.empty()) {
        self.code_one(*self.open_.front(), g);
      } else {
        self.waiting_.push_back(&b);
        b.done.wait(g, [&] { return b.left == 0 || !self.open_.empty(); });
        self.waiting_.erase(std::find(self.waiting_.begin(), self.waiting_.end(), &b));
      }
    }
    return 0;
  }

  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<Batch*> open_;      // batches with slices not yet taken
  std::vector<Batch*> waiting_;  // batches whose callers wait for their last slices
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

bool same_picture(const platform::render::Frame& a, const platform::render::Frame& b) {
  return a.width == b.width && a.height == b.height && a.text == b.text && a.palette == b.palette &&
         a.pixels == b.pixels;
}

}  // namespace

bool video_supported(VideoKind kind, std::string& why) {
  const CodecNames n = names_of(kind);
  std::vector<std::string> missing;
  if (!avcodec_find_encoder_by_name(n.video))
    missing.push_back(std::string("the ") + n.video + " encoder");
  if (!avcodec_find_encoder_by_name(n.sound))
    missing.push_back(std::string("the ") + n.sound + " encoder");
  if (!av_guess_format(n.container, nullptr, nullptr))
    missing.push_back(std::string("the ") + n.container + " container");
  if (missing.empty()) return true;
  why = "ffmpeg's libraries here lack ";
  for (size_t i = 0; i < missing.size(); ++i) why += (i ? " and " : "") + missing[i];
  why += " (Debian's libavcodec59 and libavformat59 have them)";
  return false;
}

struct VideoWriter::Impl {
  VideoSettings settings;
  uint64_t first_refresh = 0;  // the master's: the refresh of its first frame
  aspect::Rect place;          // where the 4:3 picture stands in the frame
  AVFormatContext* file = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* sound_stream = nullptr;
  AVRational video_rate{};
  AVRational video_time_base{};
  Codec video;  // the upload cut's one encoder (the master's are the workers')
  Codec audio;
  AVFrame* sound_frame = nullptr;
  std::vector<int16_t> sound_waiting;
  int64_t sound_pts = 0;
  bool header_written = false;
  bool open = false;
  // The file on disk: a temporary one that takes the file's name once it is finished.
  OutputFile out;
  std::filesystem::path written;  // the name it took

  // The frames the caller gave: the next one's number in the file.
  uint64_t next_index = 0;
  std::shared_ptr<const platform::render::Frame> last_picture;
  AVPacket* last_packet = nullptr;  // the master: the last frame coded
  AVFrame* last_frame = nullptr;    // the upload cut: the last picture converted

  // The workers and the frames between them and the file, in the file's order.
  std::vector<std::unique_ptr<Worker>> workers;
  std::mutex lock;
  std::condition_variable work_ready, work_done;
  std::deque<std::shared_ptr<Job>> queue;    // waiting for a worker
  std::deque<std::shared_ptr<Job>> pending;  // every frame not yet in the file, in order
  bool stopping = false;
  // How far the file may lag behind the frames given: a bound on the pictures being made (each
  // holds a picture and, once coded, its packet) that keeps every worker fed, and one on the
  // frames in all, repeats included, that bounds how long the sound waits for the pictures in the
  // muxer (which is told to wait for them however long: the file's layout never depends on how
  // fast the workers ran).
  size_t making = 0;  // frames in pending that are not repeats
  size_t max_making = 1;
  size_t max_pending = 1;

  // The first failure, in words: the caller's thread alone writes and reads them (the workers'
  // own errors come back with their frames).
  std::string error;
  bool failed = false;

  ~Impl() {
    stop_workers();
    av_packet_free(&last_packet);
    av_frame_free(&last_frame);
    av_frame_free(&sound_frame);
    if (file) {
      if (file->pb) avio_closep(&file->pb);
      avformat_free_context(file);
    }
  }

  bool fail(const std::string& what) {
    if (!failed) {
      failed = true;
      error = "cannot write " + settings.file.string() + ": " + what;
      // Once the file is made, a failure also costs it (or, written in place, leaves it short).
      if (out.is_open()) error += std::string(" (") + out.failure_note() + ")";
    }
    return false;
  }

  void stop_workers() {
    {
      std::lock_guard g(lock);
      stopping = true;
    }
    work_ready.notify_all();
    for (auto& w : workers)
      if (w->thread.joinable()) w->thread.join();
    workers.clear();
    slice_threads.stop();
  }

  // When frame index of the file is on the screen, in whole microseconds of the run: the
  // master's frames are the refreshes; the cut's stand at their own instants (rounded up: the
  // first microsecond at or past it).
  uint64_t instant_of(uint64_t index) const {
    if (settings.kind == VideoKind::master) return frame_start_us(first_refresh + index);
    // (With fps_den at most 1000, the product stays inside 64 bits for 10^10 frames.)
    const uint64_t num = index * 1000000u * settings.fps_den;
    return settings.start_us + (num + settings.fps_num - 1) / settings.fps_num;
  }
  // The refresh on the screen at frame index's instant.
  uint64_t refresh_of(uint64_t index) const {
    return settings.kind == VideoKind::master ? first_refresh + index : frame_at(instant_of(index));
  }

  // Starts an encoder; below 0 the library's code, and said gets the library's own words.
  static int try_open(Codec& c, const AVCodec* codec, AVDictionary** options, std::string& said) {
    said.clear();
    log_kept = &said;
    const int r = avcodec_open2(c.context, codec, options);
    log_kept = nullptr;
    return r;
  }

  // Says in one message why an encoder would not start: the library's words, then its code.
  bool fail_to_start(const AVCodec* codec, int code, const std::string& said) {
    return fail(std::string("cannot start the ") + codec->name +
                " encoder: " + (said.empty() ? av_text(code) : said + " (" + av_text(code) + ")"));
  }

  bool open_codec(Codec& c, const AVCodec* codec, AVDictionary** options) {
    std::string said;
    const int r = try_open(c, codec, options, said);
    return r < 0 ? fail_to_start(codec, r, said) : true;
  }

  void set_picture_format(AVCodecContext* c) const {
    c->width = settings.width;
    c->height = settings.height;
    c->sample_aspect_ratio = AVRational{1, 1};
    c->time_base = video_time_base;
    c->framerate = video_rate;
    if (file->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }

  // A canvas of the frame's size, its pixels set by the worker's own thread (below).
  bool start_canvas(Canvas& canvas, size_t pixel_count) const {
    canvas.pixels.reset(new uint32_t[pixel_count]);
    canvas.rgb = av_frame_alloc();
    if (!canvas.rgb) return false;
    canvas.rgb->format = AV_PIX_FMT_BGR0;
    canvas.rgb->width = settings.width;
    canvas.rgb->height = settings.height;
    canvas.rgb->data[0] = reinterpret_cast<uint8_t*>(canvas.pixels.get());
    canvas.rgb->linesize[0] = settings.width * 4;
    // The frame is the libraries' to hold for as long as they code it: given as counted
    // buffer (that frees nothing, the worker owns the pixels), the encoder takes a reference
    // where it would otherwise copy all of the frame's bytes first.
    canvas.rgb->buf[0] = av_buffer_create(
        canvas.rgb->data[0], pixel_count * sizeof(uint32_t), [](void*, uint8_t*) {}, nullptr, 0);
    return canvas.rgb->buf[0] != nullptr;
  }

  // The slices of the master's frames: chosen by the first worker's encoder, the same for all,
  // and the threads that code them besides the workers.
  int master_slices = 0;
  SliceThreads slice_threads;

  bool start_master_encoder(Codec& c, SliceClient& client) {
    const AVCodec* codec = avcodec_find_encoder_by_name("ffv1");
    const std::vector<int> counts =
        master_slices ? std::vector<int>{master_slices}
                      : ffv1_slice_counts(settings.width, settings.height,
                                          master_slices_wanted(settings.width, settings.height));
    if (counts.empty()) return fail("FFV1 cannot cut a frame of this size into slices");
    int r = 0;
    std::string said;
    for (const int slices : counts) {
      avcodec_free_context(&c.context);
      c.context = avcodec_alloc_context3(codec);
      if (!c.context) return fail("out of memory");
      set_picture_format(c.context);
      c.context->pix_fmt = AV_PIX_FMT_BGR0;  // 0xAARRGGBB words as bytes: B, G, R, unused
      c.context->gop_size = 1;               // every frame stands alone
      c.context->level = 3;
      c.context->thread_count = 1;  // the slices go to the writer's own threads (below)
      AVDictionary* options = nullptr;
      av_dict_set(&options, "slicecrc", "1", 0);
      av_dict_set_int(&options, "slices", slices, 0);
      r = try_open(c, codec, &options, said);
      av_dict_free(&options);
      if (r >= 0) {
        master_slices = slices;
        slice_threads.serve(c.context, client);
        return true;
      }
      // Only a count the library refuses is worth another try.
      if (r != AVERROR(ENOSYS)) break;
    }
    return fail_to_start(codec, r, said);
  }

  bool start_upload_encoder() {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    video.context = avcodec_alloc_context3(codec);
    if (!video.context) return fail("out of memory");
    AVCodecContext* c = video.context;
    set_picture_format(c);
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->gop_size = static_cast<int>(2 * settings.fps_num / settings.fps_den);  // a key every 2 s
    AVDictionary* options = nullptr;
    av_dict_set(&options, "crf", upload_crf, 0);
    av_dict_set(&options, "preset", upload_preset, 0);
    av_dict_set(&options, "profile", "high", 0);
    const bool ok = open_codec(video, codec, &options);
    av_dict_free(&options);
    return ok;
  }

  bool start_sound_encoder() {
    const bool master = settings.kind == VideoKind::master;
    const AVCodec* codec = avcodec_find_encoder_by_name(master ? "flac" : "aac");
    audio.context = avcodec_alloc_context3(codec);
    if (!audio.context) return fail("out of memory");
    AVCodecContext* c = audio.context;
    c->sample_rate = static_cast<int>(settings.sound_rate_hz);
    c->sample_fmt = master ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&c->ch_layout, 1);
    c->time_base = AVRational{1, c->sample_rate};
    if (!master) c->bit_rate = upload_sound_bit_rate;
    if (file->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!open_codec(audio, codec, nullptr)) return false;
    sound_frame = av_frame_alloc();
    if (!sound_frame) return fail("out of memory");
    return true;
  }

  AVStream* add_stream(AVCodecContext* c) {
    AVStream* s = avformat_new_stream(file, nullptr);
    if (!s) {
      fail("out of memory");
      return nullptr;
    }
    const int r = avcodec_parameters_from_context(s->codecpar, c);
    if (r < 0) {
      fail(av_text(r));
      return nullptr;
    }
    s->time_base = c->time_base;
    return s;
  }

  bool start(const VideoSettings& s) {
    settings = s;
    // The libraries' own chatter stays out of the run's messages; their errors come back here.
    av_log_set_level(AV_LOG_ERROR);
    static std::once_flag log_set;
    std::call_once(log_set, [] { av_log_set_callback(on_av_log); });
    if (settings.kind == VideoKind::master) {
      video_rate =
          AVRational{static_cast<int>(refresh_rate_num), static_cast<int>(refresh_rate_den)};
    } else {
      video_rate =
          AVRational{static_cast<int>(settings.fps_num), static_cast<int>(settings.fps_den)};
    }
    video_time_base = av_inv_q(video_rate);
    first_refresh = frame_at(settings.start_us);
    if (frame_start_us(first_refresh) < settings.start_us) ++first_refresh;
    place = aspect::picture_rect(settings.width, settings.height);

    const CodecNames n = names_of(settings.kind);
    // The file is named, never a URL: the path cannot reach another protocol.
    const std::string url = "file:" + settings.file.string();
    int r = avformat_alloc_output_context2(&file, nullptr, n.container, url.c_str());
    if (r < 0 || !file) return fail(av_text(r));

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned coding = settings.threads ? settings.threads : std::min(cores, 16u);
    unsigned threads = coding;
    // The cut's one encoder runs threads of its own; its workers only scale and convert.
    if (settings.kind == VideoKind::upload && !settings.threads)
      threads = std::max(1u, std::min(4u, cores / 4));
    // The master's workers, each with its encoder, as many as fit; the rest of the coding threads
    // code their slices.
    if (settings.kind == VideoKind::master) {
      const uint64_t each = static_cast<uint64_t>(settings.width) *
                            static_cast<uint64_t>(settings.height) * master_encoder_bytes_per_pixel;
      threads =
          static_cast<unsigned>(std::clamp<uint64_t>(master_encoders_bytes / each, 1, coding));
      slice_threads.start(coding - threads);
    }
    for (unsigned i = 0; i < threads; ++i) {
      auto w = std::make_unique<Worker>();
      w->pixel_count = static_cast<size_t>(settings.width) * static_cast<size_t>(settings.height);
      w->canvases = std::vector<Canvas>(settings.kind == VideoKind::master ? 2 : 1);
      for (Canvas& canvas : w->canvases)
        if (!start_canvas(canvas, w->pixel_count)) return fail("out of memory");
      if (settings.kind == VideoKind::master) {
        if (!start_master_encoder(w->encoder, w->slices)) return false;
      } else {
        w->convert = sws_getContext(settings.width, settings.height, AV_PIX_FMT_BGR0,
                                    settings.width, settings.height, AV_PIX_FMT_YUV420P,
                                    SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr,
                                    nullptr, nullptr);
        if (!w->convert) return fail("cannot convert the pictures to yuv420p");
        // Studio-range BT.709, as the stream says.
        sws_setColorspaceDetails(w->convert, sws_getCoefficients(SWS_CS_ITU709), 1,
                                 sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
      }
      workers.push_back(std::move(w));
    }
    if (settings.kind == VideoKind::master) {
      // Every worker codes frames of the one stream: their stream headers must agree.
      const AVCodecContext* first = workers.front()->encoder.context;
      for (const auto& w : workers) {
        const AVCodecContext* c = w->encoder.context;
        if (c->extradata_size != first->extradata_size ||
            std::memcmp(c->extradata, first->extradata, static_cast<size_t>(c->extradata_size)) !=
                0)
          return fail("the FFV1 encoders disagree on the stream's header");
      }
      if (!(video_stream = add_stream(workers.front()->encoder.context))) return false;
    } else {
      if (!start_upload_encoder()) return false;
      if (!(video_stream = add_stream(video.context))) return false;
    }
    video_stream->sample_aspect_ratio = AVRational{1, 1};
    video_stream->avg_frame_rate = video_rate;
    video_stream->r_frame_rate = video_rate;
    if (!start_sound_encoder()) return false;
    if (!(sound_stream = add_stream(audio.context))) return false;

    // Packets go out in order of their instants, each stream waiting for the others however far
    // one runs ahead.
    file->max_interleave_delta = 0;
    // Only now, with every encoder started, is the file made: a temporary one beside it (whose
    // name the muxer also opens again to move the cut's index to the front).
    std::string why;
    if (!out.open(settings.file, why, settings.existing)) {
      failed = true;
      error = why;
      return false;
    }
    const std::string written_url = "file:" + out.write_path().string();
    av_freep(&file->url);
    file->url = av_strdup(written_url.c_str());
    if (!file->url) return fail("out of memory");
    r = avio_open(&file->pb, written_url.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) return fail(av_text(r));
    AVDictionary* options = nullptr;
    // The cut for uploads: its index at the front, so that it plays while it loads.
    if (settings.kind == VideoKind::upload) av_dict_set(&options, "movflags", "+faststart", 0);
    r = avformat_write_header(file, &options);
    av_dict_free(&options);
    if (r < 0) return fail(av_text(r));
    header_written = true;

    max_making = 2 * workers.size() + 2;
    max_pending = std::max<size_t>(
        max_making, static_cast<size_t>(max_lag_s * refresh_rate_num / refresh_rate_den));
    for (auto& w : workers) w->thread = std::thread([this, worker = w.get()] { work(*worker); });
    open = true;
    return true;
  }

  // The next frame waiting for a worker; with wait, once there is one (none: the workers stop).
  std::shared_ptr<Job> take_job(bool wait) {
    std::unique_lock g(lock);
    if (wait) work_ready.wait(g, [&] { return stopping || !queue.empty(); });
    if (queue.empty()) return nullptr;
    std::shared_ptr<Job> job = std::move(queue.front());
    queue.pop_front();
    return job;
  }

  // A worker: takes the next frame waiting, scales it and codes or converts it. The master's
  // worker takes the frame after it, and scales it on its other canvas, while its encoder's
  // slices are coded.
  void work(Worker& w) {
    for (Canvas& canvas : w.canvases) std::fill_n(canvas.pixels.get(), w.pixel_count, 0xFF000000u);
    std::shared_ptr<Job> job = take_job(true);
    bool drawn = false;
    while (job) {
      Canvas& canvas = w.canvases[w.current];
      if (!drawn) draw(canvas, *job);
      const size_t after = (w.current + 1) % w.canvases.size();
      std::shared_ptr<Job> next;
      if (after != w.current)
        w.slices.meanwhile = [&] {
          if ((next = take_job(false))) draw(w.canvases[after], *next);
        };
      make(w, canvas, *job);
      w.slices.meanwhile = nullptr;
      {
        std::lock_guard g(lock);
        job->done = true;
      }
      work_done.notify_all();
      drawn = next != nullptr;
      job = drawn ? std::move(next) : take_job(true);
      w.current = after;
    }
  }

  // Only the rows that changed since the canvas's last picture are drawn again.
  void draw(Canvas& canvas, const Job& job) {
    const size_t pitch = static_cast<size_t>(settings.width);
    uint32_t* at =
        canvas.pixels.get() + static_cast<size_t>(place.y) * pitch + static_cast<size_t>(place.x);
    canvas.scaler.scale(*job.picture, Filter::sharp, at, place.w, place.h, pitch, false);
  }

  void make(Worker& w, Canvas& canvas, Job& job) {
    if (settings.kind == VideoKind::master) {
      canvas.rgb->pts = static_cast<int64_t>(job.index);
      int r = avcodec_send_frame(w.encoder.context, canvas.rgb);
      if (r >= 0) {
        job.packet = av_packet_alloc();
        r = job.packet ? avcodec_receive_packet(w.encoder.context, job.packet) : AVERROR(ENOMEM);
      }
      if (r < 0) job.error = "the FFV1 encoder: " + av_text(r);
      return;
    }
    job.frame = av_frame_alloc();
    int r = job.frame ? 0 : AVERROR(ENOMEM);
    if (r == 0) {
      job.frame->format = AV_PIX_FMT_YUV420P;
      job.frame->width = settings.width;
      job.frame->height = settings.height;
      r = av_frame_get_buffer(job.frame, 0);
    }
    if (r == 0)
      r = sws_scale(w.convert, canvas.rgb->data, canvas.rgb->linesize, 0, settings.height,
                    job.frame->data, job.frame->linesize) == settings.height
              ? 0
              : AVERROR_EXTERNAL;
    if (r < 0) job.error = "converting a picture to yuv420p: " + av_text(r);
  }

  bool write_packet(AVPacket* p, AVStream* stream, AVRational from) {
    p->stream_index = stream->index;
    av_packet_rescale_ts(p, from, stream->time_base);
    const int r = av_interleaved_write_frame(file, p);
    if (r < 0) return fail(av_text(r));
    return true;
  }

  // Takes every coded packet the encoder has ready into the file.
  bool drain_encoder(AVCodecContext* c, AVStream* stream) {
    AVPacket* p = av_packet_alloc();
    if (!p) return fail("out of memory");
    bool ok = true;
    for (;;) {
      const int r = avcodec_receive_packet(c, p);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
      if (r < 0) {
        ok = fail(std::string("the ") + c->codec->name + " encoder: " + av_text(r));
        break;
      }
      if (!write_packet(p, stream, c->time_base)) {
        ok = false;
        break;
      }
    }
    av_packet_free(&p);
    return ok;
  }

  // A finished frame into the file.
  bool write_job(Job& job) {
    if (!job.error.empty()) return fail(job.error);
    if (settings.kind == VideoKind::master) {
      if (!job.repeat) {
        av_packet_free(&last_packet);
        last_packet = job.packet;
        job.packet = nullptr;
      }
      if (!last_packet) return fail("no coded frame to repeat");
      AVPacket* p = av_packet_clone(last_packet);
      if (!p) return fail("out of memory");
      p->pts = p->dts = static_cast<int64_t>(job.index);
      p->duration = 1;
      const bool ok = write_packet(p, video_stream, video_time_base);
      av_packet_free(&p);
      return ok;
    }
    if (!job.repeat) {
      av_frame_free(&last_frame);
      last_frame = job.frame;
      job.frame = nullptr;
    }
    if (!last_frame) return fail("no picture to repeat");
    AVFrame* f = av_frame_clone(last_frame);
    if (!f) return fail("out of memory");
    f->pts = static_cast<int64_t>(job.index);
    const int r = avcodec_send_frame(video.context, f);
    av_frame_free(&f);
    if (r < 0) return fail("the libx264 encoder: " + av_text(r));
    return drain_encoder(video.context, video_stream);
  }

  // Writes the finished frames at the front; with all, waits for every frame under way.
  void flush_pending(bool all) {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock g(lock);
        if (pending.empty()) return;
        const bool must_wait = all || making >= max_making || pending.size() >= max_pending;
        if (!pending.front()->done) {
          if (!must_wait) return;
          work_done.wait(g, [&] { return pending.front()->done; });
        }
        job = std::move(pending.front());
        pending.pop_front();
        if (!job->repeat) --making;
      }
      if (!failed) write_job(*job);
    }
  }

  // The next frame: a repeat of the picture before, or a new picture (made from the caller's
  // frame only then; the worker and the next frame's comparison share the one copy).
  template <class Picture>
  void add_frame(Picture&& picture) {
    auto job = std::make_shared<Job>();
    job->index = next_index++;
    job->repeat = last_picture && same_picture(*last_picture, picture);
    if (!job->repeat) {
      last_picture =
          std::make_shared<const platform::render::Frame>(std::forward<Picture>(picture));
      job->picture = last_picture;
    }
    job->done = job->repeat;
    {
      std::lock_guard g(lock);
      pending.push_back(job);
      if (!job->repeat) {
        queue.push_back(job);
        ++making;
      }
    }
    if (!job->repeat) work_ready.notify_one();
    flush_pending(false);
  }

  bool encode_sound(const int16_t* samples, int count) {
    AVCodecContext* c = audio.context;
    av_frame_unref(sound_frame);
    sound_frame->nb_samples = count;
    sound_frame->format = c->sample_fmt;
    sound_frame->sample_rate = c->sample_rate;
    int r = av_channel_layout_copy(&sound_frame->ch_layout, &c->ch_layout);
    if (r >= 0) r = av_frame_get_buffer(sound_frame, 0);
    if (r < 0) return fail(av_text(r));
    if (c->sample_fmt == AV_SAMPLE_FMT_S16) {
      std::memcpy(sound_frame->data[0], samples, static_cast<size_t>(count) * 2);
    } else {
      auto* out = reinterpret_cast<float*>(sound_frame->data[0]);
      for (int i = 0; i < count; ++i) out[i] = static_cast<float>(samples[i]) / 32768.0f;
    }
    sound_frame->pts = sound_pts;
    sound_pts += count;
    r = avcodec_send_frame(c, sound_frame);
    if (r < 0) return fail(std::string("the ") + c->codec->name + " encoder: " + av_text(r));
    return drain_encoder(c, sound_stream);
  }

  void add_sound(std::span<const int16_t> samples) {
    sound_waiting.insert(sound_waiting.end(), samples.begin(), samples.end());
    const int size = audio.context->frame_size > 0 ? audio.context->frame_size : 4096;
    size_t at = 0;
    while (!failed && sound_waiting.size() - at >= static_cast<size_t>(size)) {
      encode_sound(sound_waiting.data() + at, size);
      at += static_cast<size_t>(size);
    }
    sound_waiting.erase(sound_waiting.begin(), sound_waiting.begin() + static_cast<long>(at));
  }

  bool finish() {
    if (!open) return !failed;
    open = false;
    flush_pending(true);
    stop_workers();
    if (!failed && settings.kind == VideoKind::upload) {
      const int r = avcodec_send_frame(video.context, nullptr);
      if (r < 0)
        fail("the libx264 encoder: " + av_text(r));
      else
        drain_encoder(video.context, video_stream);
    }
    // A capture stopped before its first frame has nothing to show: no file is left of it.
    if (!failed && next_index == 0) fail("the capture ended before its first frame");
    if (!failed && !sound_waiting.empty())
      encode_sound(sound_waiting.data(), static_cast<int>(sound_waiting.size()));
    if (!failed) {
      const int r = avcodec_send_frame(audio.context, nullptr);
      if (r < 0)
        fail(av_text(r));
      else
        drain_encoder(audio.context, sound_stream);
    }
    // A failed file is not kept; one written in place (a device, a FIFO) still gets its index
    // and sizes after a failure, so that what reached it stays readable where it can.
    if (header_written && (!failed || out.in_place())) {
      const int r = av_write_trailer(file);
      if (r < 0) fail("finishing the file: " + av_text(r));
    }
    if (file->pb) {
      const int err = file->pb->error;
      avio_closep(&file->pb);
      if (err < 0) fail(av_text(err));
    }
    if (!out.is_open()) return !failed;
    // Finished whole: it takes its name.
    std::string why;
    if (!failed && !out.commit(why)) {
      failed = true;
      error = why;
    }
    if (failed) out.discard();
    written = out.file();
    return !failed;
  }
};

VideoWriter::VideoWriter() = default;

VideoWriter::~VideoWriter() {
  if (impl_) impl_->finish();
}

bool VideoWriter::open(const VideoSettings& settings) {
  impl_ = std::make_unique<Impl>();
  if (impl_->start(settings)) return true;
  // Nothing was written: the half-made file goes with the writer (only our temporary file).
  const std::string error = impl_->error;
  impl_ = std::make_unique<Impl>();
  impl_->settings = settings;
  impl_->failed = true;
  impl_->error = error;
  return false;
}

bool VideoWriter::is_open() const { return impl_ && impl_->open; }

uint64_t VideoWriter::next_refresh() const { return impl_->refresh_of(impl_->next_index); }

uint64_t VideoWriter::next_instant_us() const { return impl_->instant_of(impl_->next_index); }

uint64_t VideoWriter::start_instant_us() const { return impl_->instant_of(0); }

void VideoWriter::picture(const platform::render::Frame& frame) {
  if (!is_open() || failed()) return;
  impl_->add_frame(frame);
}

void VideoWriter::picture(platform::render::Frame&& frame) {
  if (!is_open() || failed()) return;
  impl_->add_frame(std::move(frame));
}

void VideoWriter::sound(std::span<const int16_t> samples) {
  if (!is_open() || failed()) return;
  impl_->add_sound(samples);
}

bool VideoWriter::close() { return impl_ ? impl_->finish() : true; }

void VideoWriter::discard() {
  if (!is_open()) return;
  impl_->fail("the video was given up before its end");
  impl_->finish();
}

bool VideoWriter::failed() const { return impl_ && impl_->failed; }

const std::string& VideoWriter::error() const {
  static const std::string none;
  return impl_ ? impl_->error : none;
}

uint64_t VideoWriter::frames() const { return impl_ ? impl_->next_index : 0; }

const std::filesystem::path& VideoWriter::file() const {
  static const std::filesystem::path none;
  if (!impl_) return none;
  return impl_->written.empty() ? impl_->settings.file : impl_->written;
}

}  // namespace frontend
