// Video input, timed back to back with a reference on the same machine, the argument
// the thread count:
//   Convert*: every picture of a 1920 x 1080 10-bit clip converted by the YCbCr driver
//     (decoding included, as korvane-convert runs it) beside decoding the same file alone
//     with libavcodec on the same threads; x_decode is the ratio, goal at most 1.2.
//   GotoMiddle: the reader's go-to the last picture of a group of pictures in the
//     middle of a 10 s clip (from picture 0, and back) beside decoding one group alone;
//     x_gop is the ratio, goal at most 2.
// Clips (HEVC Main 10 4:2:0, ProRes 422 HQ) are made once by the ffmpeg tool into a
// temporary directory.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "convert/hdr_convert.h"
#include "core/command_line.h"
#include "core/parallel.h"
#include "input/input.h"

using namespace korvane;

namespace {

// Length of a clip made without an explicit frame count, and the picture count that
// decode_ms_per_picture divides by, so both convert clips must keep this default.
constexpr int kFrames = 20;

// The directory is made on the first call and shared by later ones, so a run whose filter selects
// no benchmark creates none. mkdtemp overwrites the six X's in place, which is why the pattern is
// a mutable string and is itself the result.
const std::string& clipDir() {
  static const std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-bench-video-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return dir;
}

// An existing file is reused by name alone: a second call with the same name but other encode
// options, frame count or size gets the first clip back. Each distinct clip therefore needs its
// own name.
std::string makeClip(const char* name, const char* encode, int frames = kFrames, const char* size = "1920x1080") {
  const std::string path = clipDir() + "/" + name;
  if (std::filesystem::exists(path)) return path;
  const std::string command = std::string("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=") +
                              size + ":rate=25 -frames:v " + std::to_string(frames) + " " + encode +
                              " -vf setparams=color_primaries=bt2020:color_trc=smpte2084:colorspace=bt2020nc:range=tv "
                              "-color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc '" + path + "'";
  if (std::system(command.c_str()) != 0) std::abort();
  return path;
}

// Decodes the first `limit` pictures of the file (all for 0) with libavcodec on `threads` threads.
void decodeAlone(const std::string& path, int threads, int limit = 0) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) std::abort();
  avformat_find_stream_info(format, nullptr);
  const AVCodec* decoder = nullptr;
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
  codec->thread_count = threads;
  // Both threading modes are offered and the decoder uses what it supports. Thread count and type
  // must be set before avcodec_open2, which starts the workers.
  codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  avcodec_open2(codec, decoder, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int decoded = 0;
  // One packet may yield no picture or several, so this takes pictures until the decoder has none
  // ready. Emptying it after each send also leaves it able to accept the next packet.
  const auto drain = [&] {
    while (avcodec_receive_frame(codec, frame) == 0) ++decoded;
  };
  // The limit is checked between packets against pictures already output. Reordering and frame
  // threads delay output, so with a limit of 25 more than 25 packets are read, and the flush below
  // can take the count past 25.
  while ((limit == 0 || decoded < limit) && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream) {
      avcodec_send_packet(codec, packet);
      drain();
    }
    av_packet_unref(packet);
  }
  // A null packet starts draining: pictures still held for reordering or by frame threads come out
  // only after it.
  avcodec_send_packet(codec, nullptr);
  drain();
  benchmark::DoNotOptimize(decoded);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The thread count is process-wide, so it is saved here and put back after the loop, keeping one
// benchmark's setting from reaching the next.
void convertBeside(benchmark::State& state, const std::string& path) {
  const int saved = threadCount();
  const int threads = static_cast<int>(state.range(0));
  setThreadCount(threads);
  double convertTime = 0.0, decodeTime = 0.0;
  for (auto _ : state) {
    // The timed span covers settings, driver creation, init and release as well as the pictures,
    // just as decodeAlone's span includes opening and closing the file.
    const auto t0 = std::chrono::steady_clock::now();
    {
      static SequenceSettings settings;
      writeStartupValues(settings);
      applyKey(settings, "SourceFile", path);
      applyKey(settings, "OutputFile", "unused.yuv");
      deriveSettings(settings);
      std::unique_ptr<HDRConvert> driver(createHDRConvert(settings));
      driver->init(settings);
      for (int n = 0; n < settings.m_numberOfFrames; ++n) benchmark::DoNotOptimize(driver->convertFrame(settings, n));
      driver->release();
    }
    const auto t1 = std::chrono::steady_clock::now();
    decodeAlone(path, threads);
    const auto t2 = std::chrono::steady_clock::now();
    convertTime += seconds(t1 - t0);
    decodeTime += seconds(t2 - t1);
    // Only the conversion is reported as the iteration's time; the reference decode shows up in
    // the counters alone.
    state.SetIterationTime(seconds(t1 - t0));
  }
  setThreadCount(saved);
  // A ratio of summed times, not a mean of ratios: 3.6 s of converting against 3.0 s of decoding
  // gives 1.2.
  state.counters["x_decode"] = convertTime / decodeTime;
  state.counters["decode_ms_per_picture"] = 1000.0 * decodeTime / static_cast<double>(state.iterations() * kFrames);
}

void BM_ConvertHevcMain10(benchmark::State& state) {
  convertBeside(state, makeClip("hevc_main10.mp4", "-pix_fmt yuv420p10le -c:v libx265 -preset ultrafast "
                                                   "-x265-params log-level=error:keyint=10"));
}

void BM_ConvertProRes422Hq(benchmark::State& state) {
  convertBeside(state, makeClip("prores_422hq.mov", "-pix_fmt yuv422p10le -c:v prores_ks -profile:v 3"));
}

void BM_GotoMiddle(benchmark::State& state) {
  // Must equal keyint and min-keyint below, which fix the group length at 25 pictures.
  constexpr int kGop = 25;
  const std::string path = makeClip("hevc_10s.mp4",
                                    "-pix_fmt yuv420p10le -c:v libx265 -preset ultrafast "
                                    "-x265-params log-level=error:keyint=25:min-keyint=25",
                                    250, "1280x720");
  const int saved = threadCount();
  const int threads = static_cast<int>(state.range(0));
  setThreadCount(threads);
  static SequenceSettings settings;
  writeStartupValues(settings);
  applyKey(settings, "SourceFile", path);
  applyKey(settings, "OutputFile", "unused.yuv");
  deriveSettings(settings);
  std::unique_ptr<Input> reader(createInput(settings.m_inputFile, settings.m_sourceFormat));
  double gotoTime = 0.0, gopTime = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // Groups start at 0, 25, ... 125, so 149 = 125 + 24 is the last picture of its group, the
    // costliest to reach from a group's start.
    if (reader->readOneFrame(settings.m_inputFile, 149, 0, 0) != 1) std::abort();
    const auto t1 = std::chrono::steady_clock::now();
    // Going back also puts the reader at picture 0 for the next iteration's forward jump.
    if (reader->readOneFrame(settings.m_inputFile, 0, 0, 0) != 1) std::abort();
    const auto t2 = std::chrono::steady_clock::now();
    decodeAlone(path, threads, kGop);
    const auto t3 = std::chrono::steady_clock::now();
    gotoTime += seconds(t1 - t0) + seconds(t2 - t1);
    // Counted twice because gotoTime holds two jumps: 50 ms forward and 10 ms back against a 30 ms
    // group give 60 / 60 = 1.
    gopTime += 2.0 * seconds(t3 - t2);
    state.SetIterationTime(seconds(t1 - t0));
  }
  setThreadCount(saved);
  state.counters["x_gop"] = gotoTime / gopTime;
}

}  // namespace

// Arg(2) arrives as state.range(0), the thread count. UseManualTime relies on the SetIterationTime
// call in every iteration.
BENCHMARK(BM_GotoMiddle)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ConvertHevcMain10)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConvertProRes422Hq)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
