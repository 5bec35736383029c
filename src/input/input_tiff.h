#pragma once
// Reader of numbered TIFF files: baseline, uncompressed, chunky RGB, either byte order,
// first image file directory only; unsigned integers of 8 or 16 bits per sample, or
// (SampleFormat 3) IEEE floating point of 16 or 32 bits. Signed and other sample formats
// are refused. Integer pictures are delivered as codes, 4:4:4, R G B in planes 0 to 2
// (bytes for 8-bit files, 16-bit words for 16-bit files); floating-point pictures as
// floats, linear light as OpenEXR's are. Entries of tags the reader does not use are
// skipped whatever their type and count. Every offset, count and size the file gives is
// checked against the file before it is used. All messages go to stderr.
//
// The strips' samples, taken one after another, form the picture's interleaved sample
// stream (a 16-bit strip of odd byte count gives up its last byte). A normal read
// gathers it chunk by chunk of lines into per-thread scratch and splits each chunk into
// the planes; a deferred read keeps a handle on the file, and decodeRows gathers and
// splits the rows asked for in the same way, into the caller's rows. Both use the same
// code.

#include <cstdint>
#include <vector>

#include "input/file_bytes.h"
#include "input/input.h"
#include "input/line_chunks.h"

namespace korvane {

inline constexpr int kTiffMaxStrips = 4320;
inline constexpr std::uint32_t kTiffMaxImageLength = 4320;
inline constexpr std::int64_t kTiffChunkBytes = std::int64_t{256} << 10;

struct ImageFileHeader {
  std::uint16_t m_byteOrder = 0;
  std::uint16_t m_arbitrary = 0;  // 42
  std::uint32_t m_directoryOffset = 0;
};

struct TiffState {
  FileBytes m_fileBytes;
  std::int64_t m_cursor = 0;
  std::int32_t m_littleEndian = 0;
  std::int32_t m_stripCount = 0;
  ImageFileHeader m_header;
  std::uint16_t m_orientation = 0;
  std::int32_t m_bitsPerSample[3] = {};
  std::int32_t m_rowsPerStrip = 0;
  std::int32_t m_imageLength = 0;
  std::int32_t m_imageWidth = 0;
  std::uint32_t m_stripByteCounts[kTiffMaxStrips] = {};
  std::uint32_t m_stripOffsets[kTiffMaxStrips] = {};
  std::uint32_t m_xResolution[2] = {};
  std::uint32_t m_yResolution[2] = {};
  std::int64_t m_lastTotal = 0;
  // Entries seen in the current directory.
  bool m_hasWidth = false;
  bool m_hasLength = false;
  bool m_hasBitsPerSample = false;
  bool m_hasStripOffsets = false;
  bool m_hasStripByteCounts = false;
  std::int32_t m_byteCountCount = 0;
  // SampleFormat 3: IEEE floating-point samples (16 or 32 bits), linear light.
  bool m_floatSamples = false;
  // Samples held by the strips before strip i (stripCount + 1 entries).
  std::int64_t m_stripStart[kTiffMaxStrips + 1] = {};
  // The strips in the order of their offsets.
  std::int32_t m_stripOrder[kTiffMaxStrips] = {};

  std::int64_t sampleBytes() const { return m_bitsPerSample[0] / 8; }
  std::uint16_t read16(std::int64_t at) const;
  std::uint32_t read32(std::int64_t at) const;
};

class InputTIFF : public Input {
 public:
  InputTIFF(VideoFileSpec& file, FrameDescriptor& sourceFormat);
  ~InputTIFF() override;

  int readOneFrame(VideoFileSpec& file, int n, int headerSize, int startFrame) override;
  // Reads the 12-byte entry at the cursor: 0 when accepted, 1 (after a message) when not.
  int readDirectoryEntry();

  // 8 and 16 bits, either byte order.
  bool decodesRows() const override { return true; }
  bool decodeRows(std::int64_t first, std::int64_t last, const RowTarget& dst) const override;

  bool m_buffersReady = false;
  TiffState m_tiff;

 private:
  bool readPicture(VideoFileSpec& file);
  // After the directory: whether the depth suits the sample kind (8 or 16 bits of
  // unsigned integers, 16 or 32 of floating point); false after a message.
  bool checkSampleKind() const;
  bool setUpPicture(VideoFileSpec& file);
  // Reads the strips chunk by chunk of lines, in parallel, and splits each chunk into
  // the planes; false (after a message) when the file ends early.
  bool unpackStrips();
  // Lines [first, last) read from `handle` chunk by chunk into the scratch of `thread`
  // and split into dst; false on a short read.
  bool readChunks(int handle, int thread, std::int64_t first, std::int64_t last, const RowTarget& dst) const;
  // Reads samples [first, last) of the stream from `handle` to dst; false on a short read.
  bool gatherSamples(int handle, std::int64_t first, std::int64_t last, std::uint8_t* dst) const;
  // Splits `rows` interleaved lines at src, the picture's lines from `first` on, into
  // the planes of dst (and its pick).
  void splitRows(const std::uint8_t* src, std::int64_t first, std::int64_t rows, const RowTarget& dst) const;
  std::int64_t rowBytes() const;
  // Bytes of the file that at least one strip covers: overlapping strips count once.
  std::int64_t distinctStripBytes();
  // Values of an entry: inline when they fit in the 4-byte value field (the TIFF rule),
  // else at the offset it gives. False when they lie outside the file.
  bool entryValues(std::int64_t entry, std::uint16_t type, std::uint32_t count, std::uint32_t* values);
  void releasePlanes();

  // Chunks of lines that fit kTiffChunkBytes; decodeRows writes only its own thread's.
  LineChunks m_lines;
};

}  // namespace korvane
