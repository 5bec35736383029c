#pragma once
// Reader of numbered DPX (SMPTE 268M) files: one RGB image element (descriptor 50),
// unsigned, uncompressed, orientation 0, either byte order ("SDPX" big-endian, "XPDS"
// little-endian). Depths 8 and 16; 10 bits filled three to a 32-bit word (packing 1,
// method A: samples in the upper 30 bits; packing 2, method B: in the lower 30) or
// packed without gaps (packing 0); 12 bits one to a 16-bit word (method A: upper 12
// bits; method B: lower 12) or packed (packing 0). Packed samples run from the low
// bits of each 32-bit word up into the next. Every line starts on a 32-bit word and is
// followed by the element's end-of-line padding.
//
// Pictures are delivered as integer codes, 4:4:4, R G B in planes 0 to 2: bytes for
// 8-bit files, 16-bit words holding the codes of the file's depth otherwise. Every
// offset and size the header gives is checked against the file before anything sized
// by the picture is allocated. All messages go to stderr.
//
// A normal read reads the lines chunk by chunk into per-thread scratch and unpacks
// each chunk into the planes; a deferred read keeps a handle on the file, and
// decodeRows reads and unpacks the rows asked for in the same way, into the caller's
// rows. Both use the same code.

#include <cstdint>
#include <string>
#include <vector>

#include "input/input.h"
#include "input/line_chunks.h"

namespace korvane {

inline constexpr std::int64_t kDpxHeaderBytes = 1408;  // file and image information headers
inline constexpr std::int64_t kDpxChunkBytes = std::int64_t{256} << 10;

// What the header says of the picture and where its lines are.
struct DpxLayout {
  bool littleEndian = false;
  int bits = 0;     // 8, 10, 12 or 16
  int packing = 0;  // 0 packed, 1 method A, 2 method B
  int transfer = 0;
  int colorimetric = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t offset = 0;     // of the first line
  std::int64_t lineBytes = 0;  // the samples of one line, to a whole 32-bit word
  std::int64_t stride = 0;     // from one line to the next: lineBytes and the padding
};

// The names of the header's transfer characteristic and colorimetric codes.
const char* dpxTransferName(int code);
const char* dpxColorimetricName(int code);

class InputDPX : public Input {
 public:
  InputDPX(VideoFileSpec& file, FrameDescriptor& sourceFormat);
  ~InputDPX() override;

  int readOneFrame(VideoFileSpec& file, int n, int headerSize, int startFrame) override;

  bool decodesRows() const override { return true; }
  bool decodeRows(std::int64_t first, std::int64_t last, const RowTarget& dst) const override;

  // One line of file bytes into three planes of codes.
  using WordLine = void (*)(const std::uint8_t* line, std::uint16_t* const* dst, std::int64_t width);
  using ByteLine = void (*)(const std::uint8_t* line, std::uint8_t* const* dst, std::int64_t width);

 private:
  // The header's checks and the layout; false (after a message) when the file is refused.
  bool readHeader(VideoFileSpec& file);
  void setUpPicture(VideoFileSpec& file);
  // Reads and unpacks every line into the planes, in parallel; false (after a message)
  // when the file ends early.
  bool unpackLines(int handle);
  // Lines [first, last) read from `handle` chunk by chunk into the scratch of `thread`
  // and unpacked into dst; false on a short read.
  bool readChunks(int handle, int thread, std::int64_t first, std::int64_t last, const RowTarget& dst) const;
  // `rows` lines at src, the picture's lines from `first` on, into dst.
  void unpackRows(int thread, const std::uint8_t* src, std::int64_t first, std::int64_t rows,
                  const RowTarget& dst) const;
  void releasePlanes();
  // From one line to the next in the scratch: the file's lines with their padding, or,
  // when the padding is longer than a line, the lines alone, read one by one (so that
  // what the padding claims costs no memory).
  std::int64_t scratchStride() const {
    return m_layout.stride - m_layout.lineBytes <= m_layout.lineBytes ? m_layout.stride : m_layout.lineBytes;
  }

  DpxLayout m_layout;
  WordLine m_toWords = nullptr;
  ByteLine m_toBytes = nullptr;  // 8-bit files
  std::int64_t m_lastTotal = 0;
  LineChunks m_lines;
  // Per thread, one line of codes for the tables of a deferred read.
  mutable std::vector<std::uint16_t> m_codes;
  std::int64_t m_codeThreads = 0;
};

}  // namespace korvane
