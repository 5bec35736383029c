#include "input/input_video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "core/picture_limits.h"
#include "input/reader_messages.h"

namespace korvane {

namespace {

constexpr ReaderMessages kReader{ReaderStream::kErr, "InputVideo"};

std::string averror(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// How the three colour components lie in a decoded AVFrame.
struct Layout {
  int plane[3] = {};
  int step[3] = {};    // bytes from one sample to the next
  int offset[3] = {};  // bytes before the first sample of a line
  int shift[3] = {};
  int depth = 8;
  ChromaFormat chroma = CF_444;
  bool rgb = false;
  int components = 3;
};

// Empty when the format can be read sample by sample, else why not.
std::string layoutOf(AVPixelFormat format, Layout& out) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  if (d == nullptr) return "an unknown pixel format";
  const std::string name = std::string("the pixel format ") + d->name;
  constexpr std::uint64_t kRefused = AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                                     AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_BAYER;
  if ((d->flags & kRefused) != 0) return name + " (packed bits, palette, hardware, float or big-endian samples)";
  const bool alpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
  out.components = d->nb_components - (alpha ? 1 : 0);
  if (out.components != 1 && out.components != 3) return name + " (neither grey nor three components)";
  out.rgb = (d->flags & AV_PIX_FMT_FLAG_RGB) != 0;
  if (out.components == 1) {
    out.chroma = CF_400;
  } else if (d->log2_chroma_w == 0 && d->log2_chroma_h == 0) {
    out.chroma = CF_444;
  } else if (d->log2_chroma_w == 1 && d->log2_chroma_h == 0) {
    out.chroma = CF_422;
  } else if (d->log2_chroma_w == 1 && d->log2_chroma_h == 1) {
    out.chroma = CF_420;
  } else {
    return name + " (chroma subsampled other than by two)";
  }
  out.depth = d->comp[0].depth;
  for (int c = 0; c < out.components; ++c) {
    const AVComponentDescriptor& k = d->comp[c];
    if (k.depth != out.depth) return name + " (components of different depths)";
    if (k.depth > 16 || (k.depth > 8 && k.step < 2) || k.step < 1) return name + " (samples wider than 16 bits)";
    out.plane[c] = k.plane;
    out.step[c] = k.step;
    out.offset[c] = k.offset;
    out.shift[c] = k.shift;
  }
  return {};
}

// What the stream's codes mean in Korvane's terms; codes not listed are not understood
// and leave the source keys in charge.
struct PrimariesCode {
  int code;
  ColorPrimaries primaries;
};
constexpr PrimariesCode kPrimaries[] = {
    {AVCOL_PRI_BT709, CP_709}, {AVCOL_PRI_BT2020, CP_2020}, {AVCOL_PRI_SMPTE432, CP_P3D65}};

struct TransferCode {
  int code;
  TransferKind kind;
  float gamma;  // the exponent of the power law (BT.1886 for the camera curves of SDR video)
};
constexpr TransferCode kTransfers[] = {
    {AVCOL_TRC_SMPTE2084, TF_PQ, 0.0f},     {AVCOL_TRC_ARIB_STD_B67, TF_HG, 0.0f},
    {AVCOL_TRC_LINEAR, TF_NULL, 0.0f},      {AVCOL_TRC_GAMMA22, TF_POWER, 2.2f},
    {AVCOL_TRC_IEC61966_2_1, TF_POWER, 2.2f}, {AVCOL_TRC_GAMMA28, TF_POWER, 2.8f},
    {AVCOL_TRC_BT709, TF_POWER, 2.4f},      {AVCOL_TRC_SMPTE170M, TF_POWER, 2.4f},
    {AVCOL_TRC_BT2020_10, TF_POWER, 2.4f},  {AVCOL_TRC_BT2020_12, TF_POWER, 2.4f},
};

ColorPrimaries primariesOf(int p) {
  for (const PrimariesCode& c : kPrimaries) {
    if (c.code == p) return c.primaries;
  }
  return -1;
}

TransferKind transferOf(int t, float& gamma) {
  for (const TransferCode& c : kTransfers) {
    if (c.code == t) {
      gamma = c.gamma;
      return c.kind;
    }
  }
  return -1;
}

// A container's colour codes reach FFmpeg's enum fields as they stand in the file, also
// values outside the enum: they are read as the integers they are, the picture's own code
// first and the stream's when the picture's is unspecified.
template <class Code>
int codeOf(const Code& field) {
  static_assert(sizeof(Code) == sizeof(int));
  int value;
  std::memcpy(&value, &field, sizeof value);
  return value;
}

template <class Code>
int statedCode(const Code& picture, const Code& stream, int unspecified) {
  const int own = codeOf(picture);
  return own != unspecified ? own : codeOf(stream);
}

double rational(AVRational r) { return r.den != 0 ? av_q2d(r) : 0.0; }

void takeMastering(const AVMasteringDisplayMetadata& m, Hdr10Metadata& out) {
  if (!m.has_primaries && !m.has_luminance) return;
  out.m_hasMastering = true;
  for (int i = 0; i < 3; ++i) {
    out.m_masteringPrimaries[2 * i] = rational(m.display_primaries[i][0]);
    out.m_masteringPrimaries[2 * i + 1] = rational(m.display_primaries[i][1]);
  }
  out.m_masteringPrimaries[6] = rational(m.white_point[0]);
  out.m_masteringPrimaries[7] = rational(m.white_point[1]);
  out.m_masteringMinLuminance = rational(m.min_luminance);
  out.m_masteringMaxLuminance = rational(m.max_luminance);
}

std::string formatf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatf(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string masteringText(const Hdr10Metadata& h) {
  const double* p = h.m_masteringPrimaries;
  return formatf("R %.4f %.4f, G %.4f %.4f, B %.4f %.4f, white %.4f %.4f, %.4f to %.4f cd/m2", p[0], p[1], p[2],
                 p[3], p[4], p[5], p[6], p[7], h.m_masteringMinLuminance, h.m_masteringMaxLuminance);
}

}  // namespace

struct InputVideo::State {
  std::string path;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
  Layout layout;
  bool usable = false;

  // Presentation timestamps of every picture in order, and those of the key frames.
  std::vector<std::int64_t> pts;
  std::vector<std::int64_t> keyPts;
  bool timestamps = false;

  bool pending = false;   // `packet` holds a packet the decoder has not taken yet
  bool draining = false;  // the end of the file was reached
  bool drained = false;   // the decoder was asked to give out what it holds
  bool holds = false;     // `frame` holds picture `index`
  std::int64_t index = -1;
  std::int64_t decodedSinceStart = 0;  // pictures the decoder gave since the file was opened (no timestamps)

  std::vector<bool> noted;  // pictures whose own HDR10 values were looked at
  std::vector<std::uint64_t> lightLevels;  // MaxCLL << 32 | MaxFALL a picture states (0 when none)
  std::vector<std::size_t> masterings;     // a hash of the mastering display a picture states
  std::int64_t inPlanes = -1;  // the picture the reader's planes hold
  std::future<bool> ahead;  // the decoding of the next picture, while the caller converts

  ~State() {
    if (ahead.valid()) ahead.wait();
    close();
  }

  void close() {
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    av_packet_free(&packet);
    av_frame_free(&frame);
  }

  // Opens the file and the decoder of its best video stream; false with the reason.
  bool open(std::string& why) {
    close();
    pending = draining = drained = holds = false;
    index = -1;
    decodedSinceStart = 0;
    int r = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    if (r < 0) {
      why = "FFmpeg cannot open it (" + averror(r) + ")";
      return false;
    }
    r = avformat_find_stream_info(format, nullptr);
    if (r < 0) {
      why = "its streams cannot be found (" + averror(r) + ")";
      return false;
    }
    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || decoder == nullptr) {
      why = stream == AVERROR_DECODER_NOT_FOUND ? "no decoder exists for its video stream" : "it holds no video stream";
      return false;
    }
    codec = avcodec_alloc_context3(decoder);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (codec == nullptr || packet == nullptr || frame == nullptr) {
      why = "FFmpeg has no memory for its decoder";
      return false;
    }
    avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    // Threads pay off only on pictures large enough to share out: one per 2^16 pixels.
    const std::int64_t pixels = static_cast<std::int64_t>(codec->width) * codec->height;
    codec->thread_count = static_cast<int>(std::clamp<std::int64_t>(pixels >> 16, 1, threadCount()));
    codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    r = avcodec_open2(codec, decoder, nullptr);
    if (r < 0) {
      why = std::string("its ") + decoder->name + " decoder cannot start (" + averror(r) + ")";
      return false;
    }
    return true;
  }

  // Demuxes the whole stream once: the timestamps in presentation order and the key frames.
  void index_stream() {
    pts.clear();
    keyPts.clear();
    bool all = true;
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == stream && (packet->flags & AV_PKT_FLAG_DISCARD) == 0) {
        pts.push_back(packet->pts);
        all = all && packet->pts != AV_NOPTS_VALUE;
        if (all && (packet->flags & AV_PKT_FLAG_KEY) != 0) keyPts.push_back(packet->pts);
      }
      av_packet_unref(packet);
    }
    std::sort(pts.begin(), pts.end());
    std::sort(keyPts.begin(), keyPts.end());
    timestamps = all && !pts.empty() && !keyPts.empty() && std::adjacent_find(pts.begin(), pts.end()) == pts.end();
  }

  // Hands the decoder one more packet of the stream (or, at its end, the request to
  // give out what it holds); false when there is nothing more to hand it. A decoder
  // that must give out a picture first (EAGAIN) gets the same packet again next time.
  bool feed() {
    if (drained) return false;
    if (!pending && !draining) {
      for (;;) {
        if (av_read_frame(format, packet) < 0) {
          draining = true;
          break;
        }
        if (packet->stream_index == stream) break;
        av_packet_unref(packet);
      }
    }
    const int r = avcodec_send_packet(codec, draining ? nullptr : packet);
    pending = r == AVERROR(EAGAIN) && !draining;
    if (r == AVERROR(EAGAIN)) return true;
    if (draining) {
      drained = true;
    } else {
      av_packet_unref(packet);
    }
    return true;
  }

  // The next picture out of the decoder into `frame`; false at the end or on an error
  // that ends decoding. Packets the decoder refuses are skipped.
  bool next() {
    holds = false;
    // A decoder that neither takes the packet nor gives a picture would go round for
    // ever: the API says it cannot, and a file must not make it.
    int refused = 0;
    for (;;) {
      const int r = avcodec_receive_frame(codec, frame);
      if (r == 0) {
        ++decodedSinceStart;
        return true;
      }
      if (r != AVERROR(EAGAIN)) return false;
      if (!feed()) return false;
      refused = pending ? refused + 1 : 0;
      if (refused > 2) return false;
    }
  }

  // Decodes the picture after the one just delivered on a thread of its own, while the
  // caller converts; takeAhead() waits for it. The decoder is touched by that thread
  // alone until then.
  void decodeAhead() {
    if (holds && index != inPlanes) return;  // `frame` already holds a picture not yet delivered
    ahead = std::async(std::launch::async, [this] { return next(); });
  }

  // Waits for the picture decoded ahead and takes it as the one `frame` holds.
  void takeAhead() {
    if (!ahead.valid()) return;
    if (!ahead.get()) return;
    if (!timestamps) {
      index = decodedSinceStart - 1;
      holds = true;
      return;
    }
    const auto at = std::lower_bound(pts.begin(), pts.end(), timestampOf(frame));
    if (at != pts.end() && *at == timestampOf(frame)) {
      index = at - pts.begin();
      holds = true;
    } else {
      index = -1;
    }
  }

  std::int64_t timestampOf(const AVFrame* f) const {
    return f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
  }

  // Decodes picture n (of pts.size()) into `frame`.
  bool seekTo(std::int64_t n, std::string& why) {
    if (holds && index == n) return true;
    if (!timestamps) {
      // Pictures come out in order from the start: one already passed needs a new start.
      if (n < decodedSinceStart && !open(why)) return false;
      while (decodedSinceStart <= n) {
        if (!next()) {
          why = "the stream ends before it";
          return false;
        }
      }
      index = n;
      holds = true;
      return true;
    }
    const std::int64_t target = pts[static_cast<std::size_t>(n)];
    const std::int64_t current = index >= 0 ? pts[static_cast<std::size_t>(index)] : INT64_MIN;
    // The last key frame at or before the target; decoding on from where the last read
    // stopped is as exact and cheaper when no key frame lies between.
    auto key = std::upper_bound(keyPts.begin(), keyPts.end(), target);
    const std::int64_t keyTime = key == keyPts.begin() ? keyPts.front() : *(key - 1);
    if (!(index >= 0 && index < n && keyTime <= current)) {
      const int r = av_seek_frame(format, stream, keyTime, AVSEEK_FLAG_BACKWARD);
      if (r < 0) {
        why = "the file cannot seek to its key frame (" + averror(r) + ")";
        return false;
      }
      avcodec_flush_buffers(codec);
      if (pending) av_packet_unref(packet);
      pending = draining = drained = false;
    }
    index = -1;
    for (;;) {
      if (!next()) {
        why = "the stream ends before it";
        return false;
      }
      const std::int64_t t = timestampOf(frame);
      if (t < target) continue;
      if (t > target) {
        why = "the decoder skipped it";
        return false;
      }
      index = n;
      holds = true;
      return true;
    }
  }
};

InputVideo::InputVideo(VideoFileSpec& file, FrameDescriptor& sourceFormat) : m_state(std::make_unique<State>()) {
  m_holdsFloat = false;
  sourceFormat.m_floatSamples = false;
  file.m_format.m_floatSamples = false;
  copySourceFormat(sourceFormat);
  av_log_set_level(AV_LOG_ERROR);
  State& s = *m_state;
  s.path = file.m_name;
  std::string why;
  if (!s.open(why)) {
    kReader.sayf("InputVideo: %s cannot be read as video: %s\n", file.m_name, why.c_str());
    return;
  }
  s.index_stream();
  if (s.pts.empty()) {
    kReader.sayf("InputVideo: %s holds no picture of its video stream\n", file.m_name);
    return;
  }
  // Back to the start, and picture 0 decoded: it tells the format for certain.
  if (!s.open(why) || !s.seekTo(0, why)) {
    kReader.sayf("InputVideo: the first picture of %s cannot be decoded%s%s\n", file.m_name, why.empty() ? "" : ": ",
                 why.c_str());
    return;
  }
  const AVFrame& f = *s.frame;
  s.pixelFormat = static_cast<AVPixelFormat>(f.format);
  why = layoutOf(s.pixelFormat, s.layout);
  if (why.empty()) why = pictureLimitBreach(f.width, f.height);
  if (!why.empty()) {
    kReader.sayf("InputVideo: %s cannot be read: %s\n", file.m_name, why.c_str());
    return;
  }
  const Layout& l = s.layout;
  m_chroma = l.chroma;
  m_space = l.rgb ? CS_RGB : CS_YUV;
  m_stated.space = m_space;
  for (int c = 0; c < 3; ++c) m_planeDepth[c] = l.depth;
  m_planeWidth[0] = f.width;
  m_planeHeight[0] = f.height;
  m_planeWidth[1] = m_planeWidth[2] = l.chroma == CF_420 || l.chroma == CF_422 ? f.width >> 1 : f.width;
  m_planeHeight[1] = m_planeHeight[2] = l.chroma == CF_420 ? f.height >> 1 : f.height;
  if (l.chroma == CF_400) m_planeWidth[1] = m_planeWidth[2] = m_planeHeight[1] = m_planeHeight[2] = 0;
  m_sampleTotal = 0;
  for (int c = 0; c < 3; ++c) {
    m_planeSamples[c] = m_planeWidth[c] * m_planeHeight[c];
    m_sampleTotal += m_planeSamples[c];
  }
  allocateCodePlanes(l.depth == 8, kReader);
  // The source format follows the file, so that a file description made from it fits.
  sourceFormat.m_width[0] = f.width;
  sourceFormat.m_height[0] = f.height;
  sourceFormat.m_chromaFormat = l.chroma;
  for (int c = 0; c < 3; ++c) sourceFormat.m_bitDepth[c] = l.depth;
  deriveComponentSizes(sourceFormat);
  file.m_format = sourceFormat;

  // What the stream states: the decoded picture's own description first, the stream's after it.
  const AVCodecParameters& par = *s.format->streams[s.stream]->codecpar;
  const int primaries = statedCode(f.color_primaries, par.color_primaries, AVCOL_PRI_UNSPECIFIED);
  const int trc = statedCode(f.color_trc, par.color_trc, AVCOL_TRC_UNSPECIFIED);
  const int range = statedCode(f.color_range, par.color_range, AVCOL_RANGE_UNSPECIFIED);
  const int siting = statedCode(f.chroma_location, par.chroma_location, AVCHROMA_LOC_UNSPECIFIED);
  const int matrix = statedCode(f.colorspace, par.color_space, AVCOL_SPC_UNSPECIFIED);
  m_stated.primaries = primariesOf(primaries);
  m_stated.transfer = transferOf(trc, m_stated.gamma);
  m_stated.range = range == AVCOL_RANGE_MPEG ? SR_STANDARD : range == AVCOL_RANGE_JPEG ? SR_FULL : -1;
  if (!l.rgb && matrix == AVCOL_SPC_BT2020_CL) m_stated.space = m_space = CS_YCBCR_CL;
  if (siting != AVCHROMA_LOC_UNSPECIFIED) {
    m_chromaCositedHorizontally = siting != AVCHROMA_LOC_CENTER && siting != AVCHROMA_LOC_TOP &&
                                  siting != AVCHROMA_LOC_BOTTOM;
    m_chromaCositedVertically = siting == AVCHROMA_LOC_TOPLEFT || siting == AVCHROMA_LOC_TOP;
  }
  const AVStream& st = *s.format->streams[s.stream];
  const double rate = rational(st.avg_frame_rate) > 0.0 ? rational(st.avg_frame_rate) : rational(st.r_frame_rate);
  if (rate > 0.0) m_rate = static_cast<float>(rate);
  m_frameCount = static_cast<std::int32_t>(std::min<std::size_t>(s.pts.size(), INT32_MAX));
  s.noted.assign(s.pts.size(), false);
  s.lightLevels.assign(s.pts.size(), 0);
  s.masterings.assign(s.pts.size(), 0);

  // HDR10: the container's (or the stream header's) declaration, else picture 0's own.
  std::size_t size = 0;
  if (const std::uint8_t* m = av_stream_get_side_data(&st, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &size);
      m != nullptr && size >= sizeof(AVMasteringDisplayMetadata)) {
    takeMastering(*reinterpret_cast<const AVMasteringDisplayMetadata*>(m), m_hdr10);
  }
  if (const std::uint8_t* m = av_stream_get_side_data(&st, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &size);
      m != nullptr && size >= sizeof(AVContentLightMetadata)) {
    const auto* c = reinterpret_cast<const AVContentLightMetadata*>(m);
    m_hdr10.m_hasLightLevel = true;
    m_hdr10.m_maxCLL = c->MaxCLL;
    m_hdr10.m_maxFALL = c->MaxFALL;
  }
  const bool fromStream = m_hdr10.m_hasMastering || m_hdr10.m_hasLightLevel;
  if (!m_hdr10.m_hasMastering) {
    if (const AVFrameSideData* d = av_frame_get_side_data(&f, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA)) {
      takeMastering(*reinterpret_cast<const AVMasteringDisplayMetadata*>(d->data), m_hdr10);
    }
  }
  if (!m_hdr10.m_hasLightLevel) {
    if (const AVFrameSideData* d = av_frame_get_side_data(&f, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL)) {
      const auto* c = reinterpret_cast<const AVContentLightMetadata*>(d->data);
      m_hdr10.m_hasLightLevel = true;
      m_hdr10.m_maxCLL = c->MaxCLL;
      m_hdr10.m_maxFALL = c->MaxFALL;
    }
  }
  m_hdr10.m_source = fromStream ? "stream" : "picture 0";

  const AVCodecDescriptor* cd = avcodec_descriptor_get(par.codec_id);
  const char* profile = avcodec_profile_name(par.codec_id, par.profile);
  m_fileInfo = formatf("Video: %s%s%s%s, %s, %d pictures%s, %s\n", cd != nullptr ? cd->name : "?",
                       profile != nullptr ? " (" : "", profile != nullptr ? profile : "", profile != nullptr ? ")" : "",
                       av_get_pix_fmt_name(s.pixelFormat), m_frameCount, s.timestamps ? "" : " (no timestamps)",
                       s.format->iformat->name);
  if (m_hdr10.m_hasMastering) {
    m_fileInfo += "Mastering display: " + masteringText(m_hdr10) + " (" + m_hdr10.m_source + ")\n";
  }
  if (m_hdr10.m_hasLightLevel) {
    m_fileInfo += formatf("Content light level: MaxCLL %u, MaxFALL %u cd/m2 (%s)\n", m_hdr10.m_maxCLL,
                          m_hdr10.m_maxFALL, m_hdr10.m_source.c_str());
  }
  if (!m_hdr10.m_hasMastering && !m_hdr10.m_hasLightLevel) m_fileInfo += "HDR10 metadata: none declared\n";
  s.usable = deliverDecoded();
}

InputVideo::~InputVideo() {
  delete[] m_data;
  delete[] m_ui16Data;
}

int InputVideo::readOneFrame(VideoFileSpec& file, int n, int /*headerSize*/, int startFrame) {
  State& s = *m_state;
  if (!s.usable) return 0;
  const std::int64_t picture = static_cast<std::int64_t>(n) + startFrame;
  if (picture < 0 || picture >= static_cast<std::int64_t>(s.pts.size())) {
    kReader.sayf("InputVideo: %s has no picture %lld (it holds %zu)\n", file.m_name, static_cast<long long>(picture),
                 s.pts.size());
    return 0;
  }
  s.takeAhead();
  std::string why;
  if (s.inPlanes == picture) {
    s.decodeAhead();
    return 1;
  }
  if (!s.seekTo(picture, why)) {
    kReader.sayf("InputVideo: picture %lld of %s cannot be decoded: %s\n", static_cast<long long>(picture),
                 file.m_name, why.c_str());
    s.holds = false;
    s.index = -1;
    return 0;
  }
  if (!deliverDecoded()) return 0;
  s.decodeAhead();
  return 1;
}

// Copies the decoded picture into the planes and notes HDR10 values that differ from
// the declared ones.
bool InputVideo::deliverDecoded() {
  State& s = *m_state;
  const AVFrame& f = *s.frame;
  if (f.width != m_planeWidth[0] || f.height != m_planeHeight[0] || f.format != s.pixelFormat) {
    kReader.sayf("InputVideo: picture %lld is %dx%d %s, not the %dx%d %s of picture 0\n",
                 static_cast<long long>(s.index), f.width, f.height,
                 av_get_pix_fmt_name(static_cast<AVPixelFormat>(f.format)), m_planeWidth[0], m_planeHeight[0],
                 av_get_pix_fmt_name(s.pixelFormat));
    s.inPlanes = -1;
    return false;
  }
  s.inPlanes = s.index;
  const Layout& l = s.layout;
  // Rows are shared out only where a plane is large enough to pay for the team.
  const auto rows = [](std::int64_t count, std::int64_t width, auto&& body) {
    if (count * width < (std::int64_t{1} << 16)) {
      for (std::int64_t y = 0; y < count; ++y) body(y);
    } else {
      parallelRows(count, body);
    }
  };
  for (int c = 0; c < l.components; ++c) {
    const std::uint8_t* base = f.data[l.plane[c]] + l.offset[c];
    const int stride = f.linesize[l.plane[c]];
    const int step = l.step[c];
    const int shift = l.shift[c];
    const int w = m_planeWidth[c];
    const unsigned mask = (1u << l.depth) - 1u;
    if (l.depth == 8) {
      std::uint8_t* dst = m_dataPlane[c];
      rows(m_planeHeight[c], w, [&](std::int64_t y) {
        const std::uint8_t* p = base + y * stride;
        std::uint8_t* o = dst + y * w;
        for (int x = 0; x < w; ++x) o[x] = static_cast<std::uint8_t>((p[x * step] >> shift) & mask);
      });
    } else {
      std::uint16_t* dst = m_ui16Plane[c];
      rows(m_planeHeight[c], w, [&](std::int64_t y) {
        const std::uint8_t* p = base + y * stride;
        std::uint16_t* o = dst + y * w;
        for (int x = 0; x < w; ++x) o[x] = static_cast<std::uint16_t>((AV_RL16(p + x * step) >> shift) & mask);
      });
    }
  }

  // A picture's own HDR10 values that differ from the declaration are noted where they
  // begin: unless the picture before it stated the same.
  const std::size_t at = static_cast<std::size_t>(s.index);
  if (at < s.noted.size() && !s.noted[at]) {
    s.noted[at] = true;
    std::string note;
    if (const AVFrameSideData* d = av_frame_get_side_data(&f, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL)) {
      const auto* c = reinterpret_cast<const AVContentLightMetadata*>(d->data);
      s.lightLevels[at] = (static_cast<std::uint64_t>(c->MaxCLL) << 32) | c->MaxFALL;
      const bool declared = m_hdr10.m_hasLightLevel && c->MaxCLL == m_hdr10.m_maxCLL && c->MaxFALL == m_hdr10.m_maxFALL;
      if (!declared && (at == 0 || s.lightLevels[at - 1] != s.lightLevels[at])) {
        note += formatf("Picture %lld declares MaxCLL %u, MaxFALL %u cd/m2\n", static_cast<long long>(s.index),
                        c->MaxCLL, c->MaxFALL);
      }
    }
    if (const AVFrameSideData* d = av_frame_get_side_data(&f, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA)) {
      Hdr10Metadata own;
      takeMastering(*reinterpret_cast<const AVMasteringDisplayMetadata*>(d->data), own);
      const std::string text = masteringText(own);
      s.masterings[at] = std::hash<std::string>{}(text);
      if (own.m_hasMastering && text != masteringText(m_hdr10) &&
          (at == 0 || s.masterings[at - 1] != s.masterings[at])) {
        note += formatf("Picture %lld declares the mastering display %s\n", static_cast<long long>(s.index),
                        text.c_str());
      }
    }
    if (!note.empty()) {
      m_hdr10.m_changes += note;
      m_fileInfo += note;
    }
  }
  return true;
}

}  // namespace korvane
