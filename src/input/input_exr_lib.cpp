#include "input/input_exr_lib.h"

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>
#include <ImfThreading.h>
#include <ImfTiledInputPart.h>

#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/frame_file_name.h"
#include "core/parallel.h"
#include "core/picture_limits.h"
#include "input/exr_header_check.h"
#include "input/file_bytes.h"
#include "input/line_chunks.h"
#include "input/reader_messages.h"

namespace korvane {

namespace {

constexpr ReaderMessages kReader(ReaderStream::kOut, "InputEXRLib");

constexpr const char* kCompressionNames[] = {"no", "RLE", "ZIPS", "ZIP", "PIZ", "PXR24", "B44", "B44A", "DWAA", "DWAB"};

const char* compressionName(Imf::Compression c) {
  const int v = static_cast<int>(c);
  return v >= 0 && v < static_cast<int>(std::size(kCompressionNames)) ? kCompressionNames[v] : "an unknown";
}

// The file image as the library's input stream. Reads past the end throw, as the
// library's own file stream does.
class MemoryStream final : public Imf::IStream {
 public:
  MemoryStream(const std::uint8_t* data, std::int64_t size)
      : Imf::IStream("frame file"), m_data(data), m_size(static_cast<std::uint64_t>(size)) {}

  bool read(char c[], int n) override {
    std::memcpy(c, take(n), static_cast<std::size_t>(n));
    return m_at < m_size;
  }
  // Not offered as mapped memory: the library would then read a chunk's samples from
  // the file image as far as the picture needs, past what the chunk's size says and past
  // the end of the file; read into its own buffers, a short chunk stays a short chunk.
  bool isMemoryMapped() const override { return false; }
  std::uint64_t tellg() override { return m_at; }
  void seekg(std::uint64_t pos) override { m_at = pos; }

 private:
  // The next n bytes, or the library's exception when the file has fewer.
  const std::uint8_t* take(int n) {
    if (n < 0 || m_at > m_size || static_cast<std::uint64_t>(n) > m_size - m_at) {
      throw Iex::InputExc("unexpected end of file");
    }
    const std::uint8_t* at = m_data + m_at;
    m_at += static_cast<std::uint64_t>(n);
    return at;
  }

  const std::uint8_t* m_data;
  std::uint64_t m_size;
  std::uint64_t m_at = 0;
};

// The channels of one layer that a picture is made of; empty names are missing.
struct Layer {
  std::string prefix;  // "" or "rgba."
  std::string r, g, b, y, ry, by;
  bool rgb() const { return !r.empty() && !g.empty() && !b.empty(); }
};

std::string upper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
  return s;
}

// Layers in the order the channel list names them, the unprefixed one first.
std::vector<Layer> layersOf(const Imf::ChannelList& list) {
  std::vector<Layer> layers(1);
  for (auto it = list.begin(); it != list.end(); ++it) {
    const std::string name = it.name();
    const std::size_t dot = name.rfind('.');
    const std::string prefix = dot == std::string::npos ? std::string() : name.substr(0, dot + 1);
    const std::string base = upper(dot == std::string::npos ? name : name.substr(dot + 1));
    auto layer = std::find_if(layers.begin(), layers.end(), [&](const Layer& l) { return l.prefix == prefix; });
    if (layer == layers.end()) layer = layers.insert(layers.end(), Layer{prefix, {}, {}, {}, {}, {}, {}});
    std::string* slot = base == "R"    ? &layer->r
                        : base == "G"  ? &layer->g
                        : base == "B"  ? &layer->b
                        : base == "Y"  ? &layer->y
                        : base == "RY" ? &layer->ry
                        : base == "BY" ? &layer->by
                                       : nullptr;
    if (slot != nullptr && slot->empty()) *slot = name;
  }
  return layers;
}

std::string channelNames(const Imf::ChannelList& list) {
  std::string names;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (!names.empty()) names += ", ";
    names += it.name();
  }
  return names.empty() ? "none" : names;
}

// The first line of a library message, for a one-line refusal.
std::string firstLine(const char* what) {
  std::string s = what != nullptr ? what : "";
  const std::size_t end = s.find_first_of("\r\n");
  if (end != std::string::npos) s.resize(end);
  return s.empty() ? "unknown error" : s;
}

SampleType sampleTypeOf(Imf::PixelType t) {
  switch (t) {
    case Imf::HALF:
      return ST_HALF;
    case Imf::FLOAT:
      return ST_SINGLE;
    case Imf::UINT:
    case Imf::NUM_PIXELTYPES:
      break;
  }
  return ST_UINT;
}

bool isDeep(const Imf::Header& h) { return h.hasType() && Imf::isDeepData(h.type()); }
bool isTiled(const Imf::Header& h) {
  return h.hasType() ? h.type() == Imf::TILEDIMAGE : h.hasTileDescription();
}

// The library's thread pool is one for the process: decodings (of any reader, on any
// thread) hold this shared, and resizing the pool holds it alone.
std::shared_mutex& poolLock() {
  static std::shared_mutex lock;
  return lock;
}

// The library's decoding threads: as many as the stages use for a picture decoded at
// once, none while the stages' own threads decode the rows (the library would hand
// their line blocks to its threads and leave the stages' threads waiting).
void matchThreadCount(bool rowsOnOurThreads) {
  const int wanted = !rowsOnOurThreads && threadCount() > 1 ? threadCount() : 0;
  {
    std::shared_lock<std::shared_mutex> reading(poolLock());
    if (Imf::globalThreadCount() == wanted) return;
  }
  std::unique_lock<std::shared_mutex> resizing(poolLock());
  if (Imf::globalThreadCount() != wanted) Imf::setGlobalThreadCount(wanted);
}

}  // namespace

namespace {

// What the picture is made of, and where it is in the file.
struct Choice {
  int part = -1;
  Layer layer;
  bool luminance = false;  // Y without R, G, B
  bool chroma = false;     // Y with RY and BY
};

// The first flat part with R, G and B; else the first with Y. Empty when none has.
// With `named` (the SourceLayer key) only the part of that name or view (a stereo
// file's "left" or "right"), or the layer of that name in any part, is taken.
Choice choosePart(Imf::MultiPartInputFile& in, const std::string& named, std::string& refusal) {
  Choice yChoice;
  bool anyFlat = false;
  for (int p = 0; p < in.parts(); ++p) {
    const Imf::Header& h = in.header(p);
    if (isDeep(h)) continue;
    anyFlat = true;
    const bool partNamed = (h.hasName() && h.name() == named) || (h.hasView() && h.view() == named);
    for (const Layer& l : layersOf(h.channels())) {
      if (!named.empty() && !partNamed && l.prefix != named + ".") continue;
      if (l.rgb()) return Choice{p, l, false, false};
      if (yChoice.part < 0 && !l.y.empty()) {
        yChoice = Choice{p, l, true, !l.ry.empty() && !l.by.empty()};
        yChoice.luminance = !yChoice.chroma;
      }
    }
  }
  if (yChoice.part >= 0) return yChoice;
  if (!named.empty() && anyFlat) {
    refusal = "it has no part or layer \"" + named + "\" with R, G and B or Y (channels: " +
              channelNames(in.header(0).channels()) + ")";
  } else if (!anyFlat) {
    refusal = "it holds deep data only; Korvane reads flat pictures";
  } else {
    refusal = "it has no R, G and B or Y channels (channels: " + channelNames(in.header(0).channels()) + ")";
  }
  return {};
}

}  // namespace

namespace {

// One decoded picture and what it was decoded from; the reader shows one while the
// next may be decoded into another.
struct Picture {
  FileBytes file;
  std::unique_ptr<float[]> planes;  // R, G, B of width x height each
  std::int64_t capacity = 0;        // floats planes holds
  std::int64_t width = 0;
  std::int64_t height = 0;
  SampleType type = ST_HALF;
  std::string info;      // the reader's m_fileInfo for it
  std::string refusal;   // why it could not be decoded; empty when it was
  bool hasChromaticities = false;
  double chromaticities[8] = {};
  std::vector<float> scratch;   // a data window reaching outside the display window
  std::vector<Imf::Rgba> rgba;  // a luminance/chroma picture
  std::string name;   // the frame file
  std::string layer;  // the part or layer asked for
  // A picture whose samples are left to decodeRows: a scan-line part whose data window
  // is the display window, of R, G and B or of Y alone.
  bool deferred = false;
  int part = 0;
  std::string channel[3];  // R, G, B; Y in the first alone for luminance
  bool luminance = false;
  int dataX = 0;  // the data window's origin
  int dataY = 0;
  int blockLines = 1;
};

// Decodes the file image p.file holds into p, taking the part or layer p.layer names
// (empty: the first that holds a picture): true, or false with p.refusal. With mayEnd, a
// picture buffer that cannot be had ends the run as every reader's does; without it
// (decoding ahead) it is a refusal. With `defer`, a picture decodeRows can decode is
// only checked, its buffers made and p.deferred set.
bool decodeLoaded(Picture& p, bool mayEnd, bool defer) {
  p.refusal.clear();
  p.deferred = false;
  const auto refuse = [&](const std::string& why) {
    p.refusal = why;
    return false;
  };
  const std::string& layer = p.layer;
  if (std::string breach = exrHeaderBreach(p.file.data(), p.file.size()); !breach.empty()) return refuse(breach);
  std::shared_lock<std::shared_mutex> pool(poolLock());
  try {
    MemoryStream stream(p.file.data(), p.file.size());
    Imf::MultiPartInputFile in(stream, Imf::globalThreadCount());
    std::string why;
    const Choice choice = choosePart(in, layer, why);
    if (choice.part < 0) return refuse(why);
    const Imf::Header& h = in.header(choice.part);
    if (choice.chroma && in.parts() != 1) return refuse("its luminance/chroma picture is not in a single-part file");

    const Imath::Box2i dw = h.dataWindow();
    const Imath::Box2i disp = h.displayWindow();
    const std::int64_t width = std::int64_t{disp.max.x} - disp.min.x + 1;
    const std::int64_t height = std::int64_t{disp.max.y} - disp.min.y + 1;
    const std::int64_t dataWidth = std::int64_t{dw.max.x} - dw.min.x + 1;
    const std::int64_t dataHeight = std::int64_t{dw.max.y} - dw.min.y + 1;
    std::string breach = pictureLimitBreach(width, height);
    if (breach.empty()) breach = pictureLimitBreach(dataWidth, dataHeight);
    if (!breach.empty()) return refuse(breach);

    const Imf::ChannelList& channels = h.channels();
    const std::string& first = choice.luminance || choice.chroma ? choice.layer.y : choice.layer.r;
    const Imf::PixelType type = channels.findChannel(first)->type;
    if (!choice.chroma) {
      for (const std::string* c : {&choice.layer.r, &choice.layer.g, &choice.layer.b, &choice.layer.y}) {
        if (c->empty() || (choice.luminance && c != &choice.layer.y) || (!choice.luminance && c == &choice.layer.y))
          continue;
        const Imf::Channel* ch = channels.findChannel(*c);
        if (ch->xSampling != 1 || ch->ySampling != 1) return refuse("channel " + *c + " is subsampled");
      }
    }

    // Buffers for the display window.
    const std::int64_t samples = width * height;
    if (p.capacity < 3 * samples) {
      p.planes.reset();
      p.capacity = 0;
      float* planes = mayEnd ? kReader.allocateOrEnd<float>(3 * samples, "m_floatData")
                             : new (std::nothrow) float[static_cast<std::size_t>(3 * samples)];
      if (planes == nullptr) return refuse("not enough memory for the picture");
      p.planes.reset(planes);
      p.capacity = 3 * samples;
    }
    p.width = width;
    p.height = height;
    p.type = sampleTypeOf(type);
    float* const plane[3] = {p.planes.get(), p.planes.get() + samples, p.planes.get() + 2 * samples};

    p.hasChromaticities = Imf::hasChromaticities(h);
    if (p.hasChromaticities) {
      const Imf::Chromaticities& c = Imf::chromaticities(h);
      const double xy[8] = {c.red.x, c.red.y, c.green.x, c.green.y, c.blue.x, c.blue.y, c.white.x, c.white.y};
      std::copy(std::begin(xy), std::end(xy), p.chromaticities);
    }
    p.info = "Reader: OpenEXR library, ";
    p.info += compressionName(h.compression());
    p.info += " compression";
    if (isTiled(h)) p.info += ", tiled";
    if (in.parts() > 1) {
      p.info += ", part " + std::to_string(choice.part);
      if (h.hasName()) p.info += " \"" + h.name() + "\"";
    }
    if (!choice.layer.prefix.empty()) p.info += ", layer \"" + choice.layer.prefix.substr(0, choice.layer.prefix.size() - 1) + "\"";
    if (choice.luminance) p.info += ", luminance only";
    if (choice.chroma) p.info += ", luminance/chroma";
    p.info += "\n";

    const bool covers = dw.min.x == disp.min.x && dw.min.y == disp.min.y && dw.max.x == disp.max.x &&
                        dw.max.y == disp.max.y;
    if (defer && covers && !choice.chroma && !isTiled(h)) {
      p.deferred = true;
      p.part = choice.part;
      p.luminance = choice.luminance;
      p.channel[0] = choice.luminance ? choice.layer.y : choice.layer.r;
      p.channel[1] = choice.layer.g;
      p.channel[2] = choice.layer.b;
      p.dataX = dw.min.x;
      p.dataY = dw.min.y;
      p.blockLines = exrLinesPerChunk(static_cast<int>(h.compression()));
      return true;
    }
    const bool inside = dw.min.x >= disp.min.x && dw.min.y >= disp.min.y && dw.max.x <= disp.max.x &&
                        dw.max.y <= disp.max.y;
    if (!covers) std::fill(plane[0], plane[0] + 3 * samples, 0.0f);

    // The part of the data window inside the display window, in display coordinates.
    const std::int64_t x0 = std::max<std::int64_t>(dw.min.x, disp.min.x) - disp.min.x;
    const std::int64_t y0 = std::max<std::int64_t>(dw.min.y, disp.min.y) - disp.min.y;
    const std::int64_t x1 = std::min<std::int64_t>(dw.max.x, disp.max.x) - disp.min.x + 1;
    const std::int64_t y1 = std::min<std::int64_t>(dw.max.y, disp.max.y) - disp.min.y + 1;
    const std::int64_t dataX = std::int64_t{disp.min.x} - dw.min.x;  // display x 0 in data coordinates
    const std::int64_t dataY = std::int64_t{disp.min.y} - dw.min.y;

    if (choice.chroma) {
      MemoryStream again(p.file.data(), p.file.size());
      Imf::RgbaInputFile rgba(again, choice.layer.prefix.empty() ? std::string() : choice.layer.prefix.substr(0, choice.layer.prefix.size() - 1),
                              Imf::globalThreadCount());
      p.rgba.assign(static_cast<std::size_t>(dataWidth * dataHeight), Imf::Rgba());
      const std::uintptr_t origin = reinterpret_cast<std::uintptr_t>(p.rgba.data()) -
                                    static_cast<std::uintptr_t>(dw.min.x + dw.min.y * dataWidth) * sizeof(Imf::Rgba);
      rgba.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(origin), 1, static_cast<std::size_t>(dataWidth));
      rgba.readPixels(dw.min.y, dw.max.y);
      parallelRows(y1 > y0 ? y1 - y0 : 0, [&](std::int64_t r) {
        const std::int64_t y = y0 + r;
        const Imf::Rgba* src = p.rgba.data() + (y + dataY) * dataWidth + dataX;
        for (std::int64_t x = x0; x < x1; ++x) {
          plane[0][y * width + x] = static_cast<float>(src[x].r);
          plane[1][y * width + x] = static_cast<float>(src[x].g);
          plane[2][y * width + x] = static_cast<float>(src[x].b);
        }
      });
    } else {
      // Straight into the planes when the data window lies inside the display window,
      // else through a data-window buffer.
      float* target[3];
      std::int64_t stride = width;
      if (inside) {
        for (int c = 0; c < 3; ++c) target[c] = plane[c] + y0 * width + x0;
      } else {
        p.scratch.resize(static_cast<std::size_t>(3 * dataWidth * dataHeight));
        for (int c = 0; c < 3; ++c) target[c] = p.scratch.data() + c * dataWidth * dataHeight;
        stride = dataWidth;
      }
      Imf::FrameBuffer fb;
      const std::string* names[3] = {&choice.layer.r, &choice.layer.g, &choice.layer.b};
      const int channelsRead = choice.luminance ? 1 : 3;
      if (choice.luminance) names[0] = &choice.layer.y;
      for (int c = 0; c < channelsRead; ++c) {
        fb.insert(*names[c], Imf::Slice::Make(Imf::FLOAT, target[c], dw.min, dataWidth, dataHeight, sizeof(float),
                                              static_cast<std::size_t>(stride) * sizeof(float)));
      }
      if (isTiled(h)) {
        Imf::TiledInputPart part(in, choice.part);
        part.setFrameBuffer(fb);
        part.readTiles(0, part.numXTiles(0) - 1, 0, part.numYTiles(0) - 1, 0, 0);
      } else {
        Imf::InputPart part(in, choice.part);
        part.setFrameBuffer(fb);
        part.readPixels(dw.min.y, dw.max.y);
      }
      if (!inside) {
        parallelRows(y1 > y0 ? y1 - y0 : 0, [&](std::int64_t r) {
          const std::int64_t y = y0 + r;
          for (int c = 0; c < channelsRead; ++c) {
            const float* src = target[c] + (y + dataY) * dataWidth + dataX;
            std::memcpy(plane[c] + y * width + x0, src + x0, static_cast<std::size_t>(x1 - x0) * sizeof(float));
          }
        });
      }
      if (choice.luminance) {
        std::memcpy(plane[1], plane[0], static_cast<std::size_t>(samples) * sizeof(float));
        std::memcpy(plane[2], plane[0], static_cast<std::size_t>(samples) * sizeof(float));
      }
    }

    return true;
  } catch (const std::exception& e) {
    return refuse(firstLine(e.what()));
  }
}

// Loads the file open as `handle` into p and decodes it as decodeLoaded does.
bool decodePicture(int handle, Picture& p, bool mayEnd, bool defer) {
  p.deferred = false;
  const std::string failure = loadFailure(p.file.load(handle), p.file);
  if (!failure.empty()) {
    p.refusal = failure;
    return false;
  }
  return decodeLoaded(p, mayEnd, defer);
}

// Decodes a picture left to decodeRows into its planes; false, with the reader's
// message, when it cannot be decoded.
bool decodeNow(Picture& p) {
  matchThreadCount(false);
  if (decodeLoaded(p, true, false)) return true;
  kReader.sayf("%s cannot be read: %s\n", p.name.c_str(), p.refusal.c_str());
  return false;
}

// The library's reading of one deferred picture on one thread of the team, without the
// library's threads: its line block stays decoded between the bands of that block.
struct RowDecoder {
  std::unique_ptr<MemoryStream> stream;
  std::unique_ptr<Imf::MultiPartInputFile> file;
  std::unique_ptr<Imf::InputPart> part;
  std::uint64_t picture = 0;  // the serial of the picture it reads; 0: none

  void open(const Picture& p, std::uint64_t serial) {
    picture = 0;
    part.reset();
    file.reset();
    stream = std::make_unique<MemoryStream>(p.file.data(), p.file.size());
    file = std::make_unique<Imf::MultiPartInputFile>(*stream, 0);
    part = std::make_unique<Imf::InputPart>(*file, p.part);
    picture = serial;
  }
};

}  // namespace

struct InputEXRLib::State {
  Picture pictures[2];
  int shown = 0;  // pictures[shown] is the one the reader's fields describe
  std::uint64_t serial = 0;  // counts the pictures shown, for the row decoders
  // Decoding ahead: the picture after the one read, into the other slot.
  std::thread ahead;
  std::string aheadName;
  bool aheadDecoded = false;
  // One for each thread of the team at the last deferred read. They read the shown
  // picture's file image: declared after the pictures, they are destroyed first.
  std::vector<RowDecoder> rows;

  void finishAhead() {
    if (ahead.joinable()) ahead.join();
  }
};

InputEXRLib::InputEXRLib(VideoFileSpec& file, FrameDescriptor& sourceFormat) : m_state(std::make_unique<State>()) {
  m_holdsFloat = true;
  sourceFormat.m_floatSamples = true;
  file.m_format.m_floatSamples = true;
  copySourceFormat(sourceFormat);
}

InputEXRLib::~InputEXRLib() { m_state->finishAhead(); }

int InputEXRLib::readOneFrame(VideoFileSpec& file, int n, int /*headerSize*/, int startFrame) {
  m_samplesDeferred = false;
  State& s = *m_state;
  const int number = n + startFrame;
  std::string name;
  frameFileName(file, number, name);
  s.finishAhead();
  Picture& next = s.pictures[1 - s.shown];
  if (!(s.aheadDecoded && s.aheadName == name)) {
    s.aheadDecoded = false;
    if (!openFrameFile(file, number)) return 0;
    next.name = name;
    next.layer = file.m_layer;
    matchThreadCount(false);
    const bool decoded = decodePicture(file.m_fileHandle, next, true, m_deferSamples);
    closeFrameFile(file);
    if (!decoded) {
      kReader.sayf("%s cannot be read: %s\n", name.c_str(), next.refusal.c_str());
      return 0;
    }
  }
  s.aheadDecoded = false;
  // A picture left to decodeRows ahead of a caller that now wants the planes.
  if (next.deferred && !m_deferSamples && !decodeNow(next)) return 0;
  s.shown = 1 - s.shown;
  ++s.serial;
  show(file);
  if (next.deferred) {
    matchThreadCount(true);
    if (s.rows.size() < static_cast<std::size_t>(threadCount())) s.rows.resize(static_cast<std::size_t>(threadCount()));
    m_samplesDeferred = true;
  }
  decodeAhead(file, number + 1, name);
  return 1;
}

std::int64_t InputEXRLib::decodeRowsGrain() const {
  return m_samplesDeferred ? m_state->pictures[m_state->shown].blockLines : 1;
}

bool InputEXRLib::decodeRows(std::int64_t first, std::int64_t last, const RowTarget& dst) const {
  if (!m_samplesDeferred) return false;
  State& s = *m_state;
  const Picture& p = s.pictures[s.shown];
  const std::int64_t begin = std::max<std::int64_t>(first, 0);
  const std::int64_t end = std::min<std::int64_t>(last, p.height);
  if (begin >= end) return true;
  const int thread = omp_get_thread_num();
  if (thread >= static_cast<int>(s.rows.size())) {
    kReader.say(kTooManyThreads);
    return false;
  }
  RowDecoder& d = s.rows[static_cast<std::size_t>(thread)];
  const int planes = p.luminance ? 1 : 3;
  std::shared_lock<std::shared_mutex> pool(poolLock());
  try {
    if (d.picture != s.serial) d.open(p, s.serial);
    // Row `first` of the picture is data line dataY + first at dst; the slices start at
    // the data window's origin, which may lie before any of the rows.
    Imf::FrameBuffer fb;
    const auto rowBytes = static_cast<std::uintptr_t>(dst.stride) * sizeof(float);
    for (int c = 0; c < planes; ++c) {
      const std::uintptr_t origin = reinterpret_cast<std::uintptr_t>(dst.f[c]) -
                                    static_cast<std::uintptr_t>(p.dataY + first) * rowBytes -
                                    static_cast<std::uintptr_t>(p.dataX) * sizeof(float);
      fb.insert(p.channel[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(origin), sizeof(float), rowBytes));
    }
    d.part->setFrameBuffer(fb);
    d.part->readPixels(static_cast<int>(p.dataY + begin), static_cast<int>(p.dataY + end - 1));
  } catch (const std::exception&) {
    // decodeIntoPlanes says why, decoding the picture as a read without deferring does.
    d.picture = 0;
    return false;
  }
  if (p.luminance) {
    for (std::int64_t y = begin; y < end; ++y) {
      const float* grey = dst.f[0] + (y - first) * dst.stride;
      for (int c = 1; c < 3; ++c) {
        std::memcpy(dst.f[c] + (y - first) * dst.stride, grey, static_cast<std::size_t>(p.width) * sizeof(float));
      }
    }
  }
  return true;
}

bool InputEXRLib::decodeIntoPlanes() {
  if (!m_samplesDeferred) return true;
  m_samplesDeferred = false;
  return decodeNow(m_state->pictures[m_state->shown]);
}

void InputEXRLib::show(VideoFileSpec& file) {
  const Picture& p = m_state->pictures[m_state->shown];
  const std::int64_t samples = p.width * p.height;
  m_floatData = p.planes.get();
  FrameDescriptor& format = file.m_format;
  for (int c = 0; c < 4; ++c) {
    const bool used = c < 3;
    m_planeWidth[c] = format.m_width[c] = used ? static_cast<std::int32_t>(p.width) : 0;
    m_planeHeight[c] = format.m_height[c] = used ? static_cast<std::int32_t>(p.height) : 0;
    m_planeSamples[c] = format.m_componentSamples[c] = used ? static_cast<std::int32_t>(samples) : 0;
    m_planeDepth[c] = format.m_bitDepth[c] = 16;
    m_planeType[c] = format.m_sampleType[c] = p.type;
    m_floatPlane[c] = used ? m_floatData + c * samples : nullptr;
  }
  m_sampleTotal = format.m_totalSamples = 3 * samples;
  m_chroma = format.m_chromaFormat = CF_444;
  m_fileInfo = p.info;
  m_hasChromaticities = p.hasChromaticities;
  std::copy(std::begin(p.chromaticities), std::end(p.chromaticities), m_chromaticities);
}

void InputEXRLib::decodeAhead(const VideoFileSpec& file, int number, const std::string& current) {
  State& s = *m_state;
  std::string name;
  // A name without a number names the picture just read.
  if (!frameFileName(file, number, name) || name == current) return;
  s.aheadName = name;
  Picture& p = s.pictures[1 - s.shown];
  p.name = name;
  p.layer = file.m_layer;
  s.ahead = std::thread([&s, &p, defer = m_deferSamples] {
    const int handle = ::open(p.name.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) return;
    s.aheadDecoded = decodePicture(handle, p, false, defer);
    ::close(handle);
  });
}

}  // namespace korvane
