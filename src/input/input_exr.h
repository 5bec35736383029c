#pragma once
// Reader of numbered OpenEXR files: single-part scan-line files, uncompressed,
// increasing line order, data window starting at 0, 0. The picture's channels are found
// by name (exr_channels.h): R, G and B of one layer, or a luminance Y taken for all
// three, half or float alike; every other channel (A, Z, AOVs, of any pixel type) is
// skipped. Subsampled channels are refused. Every picture is delivered as floats,
// 4:4:4, R G B in planes 0 to 2. The first file read fixes size, channel list and pixel
// type; later files that differ are refused. All messages go to stdout. Each read
// takes the file's chromaticities attribute, when it has one, and names the channels
// in m_fileInfo when they are other than plain R, G and B.
//
// A normal read reads the whole file at once; m_fileBuffer points at that image of the
// file. The pixel data of the line blocks, taken one after another in the order of the
// offset table, form the picture's byte stream; lines are unpacked from it in parallel,
// straight out of the file image. A deferred read reads only the header and the offset
// table; when the table puts one line's block after the other, as uncompressed files
// are written, decodeRows reads each band's blocks from the reader's own handle on the
// file into per-thread scratch and checks their sizes as it unpacks them. Any other
// picture is read as without deferring.

#include <cstdint>
#include <vector>

#include "input/exr_channels.h"
#include "input/file_bytes.h"
#include "input/input.h"
#include "input/line_chunks.h"

namespace korvane {

class InputEXR : public Input {
 public:
  InputEXR(VideoFileSpec& file, FrameDescriptor& sourceFormat);
  ~InputEXR() override;

  int readOneFrame(VideoFileSpec& file, int n, int headerSize, int startFrame) override;

  // Reads the whole file (with headerOnly, only what the header and the table take),
  // checks its header and reads the line offset table: 8 on success, 0 (after a
  // message) when the file cannot be used.
  int readHeaderData(int fileHandle, bool headerOnly = false);
  // Sizes the buffers from the header just read and records them in `format`.
  void allocatePicture(FrameDescriptor& format);
  // Locates the pixel data of every line block in the order of the offset table: 1, or
  // 0 after a message when a block is missing, short or larger than what is left of
  // the picture's room. The blocks found before the failure are still unpacked.
  int readData(int fileHandle);
  // Widens (half) or copies (float) the picture's byte stream into the float planes,
  // in parallel bands of lines. Samples the stream does not reach keep their values.
  void unpackScanlines();

  // Half and float files; a deferred read needs line blocks one after another in the file.
  bool decodesRows() const override { return true; }
  // False, without a message, when a block's size is not one line's or the file no
  // longer holds the blocks.
  bool decodeRows(std::int64_t first, std::int64_t last, const RowTarget& dst) const override;
  // Reads the file whole as a normal read does, with its messages and result.
  bool decodeIntoPlanes() override;

  bool m_buffersReady = false;
  std::int32_t m_magic = 0;
  std::int32_t m_versionField = 0;
  std::int8_t m_versionNumber = 0;
  std::uint8_t m_tiled = 0;
  std::uint8_t m_longNames = 0;
  std::uint8_t m_deepData = 0;
  std::uint8_t m_multiPart = 0;
  std::int32_t m_otherFlags = 0;  // bits 13 to 15
  char m_attrName[255] = {};
  char m_attrType[255] = {};
  std::int32_t m_attrSize = 0;
  std::vector<std::uint8_t> m_attrData;
  std::int32_t m_channelCount = 0;
  std::vector<ExrChannel> m_channels;
  std::int32_t m_dataWindow[4] = {};
  std::int32_t m_displayWindow[4] = {};
  std::vector<std::uint64_t> m_lineOffsets;
  std::int32_t m_lineCount = 0;
  std::int32_t m_yCoordinate = 0;
  std::int32_t m_pixelDataSize = 0;

 private:
  // FileBytes::load (whole) or FileBytes::open; false after a message.
  bool readFile(int fileHandle, bool whole);
  // Whether [at, at + count) of the file is there to be parsed, reading it if need be.
  bool have(std::int64_t at, std::int64_t count);
  // Every attribute of the header, the attributes the picture depends on checked by
  // their rules; false after a message.
  bool readAttributes();
  // The type name, size and value of the attribute whose name was just read.
  bool readAttribute();
  bool readName(char (&field)[255], const char* what);
  bool readChannelList();
  bool sizeAtLeast(int bytes, const char* attribute);
  // Chooses the picture's channels (of `layer`, when not empty) and refuses a picture
  // without them, that the file cannot hold, that is too large, or that differs from
  // the first picture the buffers were sized for.
  bool checkPicture(const char* layer);
  // The line layout of the channels just chosen: where each starts in a line.
  void layOutLines();
  // m_fileInfo of the picture just checked: the channels read, when they are other than
  // plain R, G and B (the reader and compression are the choosing reader's to name).
  void describePicture();
  // Where the picture's byte stream, as found by the last readData, ends.
  std::int64_t streamEnd() const;
  // Bytes of one line of the picture the buffers were sized for, and of its block.
  std::int64_t lineBytes() const;
  std::int64_t blockBytes() const;
  // Whether the offset table puts every line's block right after the one before, all
  // of them in the file.
  bool blocksFollowEachOther() const;
  // One line of channels at src into planes[c] + at (null planes skipped).
  void widenLine(const std::uint8_t* src, float* const planes[3], std::int64_t at) const;
  // The one unpacking of lines [firstLine, lastLine): line y of component c goes to
  // planes[c] + (y - firstLine) * stride; a null plane is skipped. Samples the stream
  // does not reach are left as they were.
  void decodeLines(std::int64_t firstLine, std::int64_t lastLine, float* const planes[3], std::int64_t stride) const;

  FileBytes m_file;
  std::int64_t m_cursor = 0;
  std::int64_t m_pictureBytes = 0;  // room of the picture's byte stream
  bool m_hasDataWindow = false;
  // Pixel data blocks found by the last readData: where each starts in the file and in
  // the byte stream, and how many of its bytes the file holds.
  std::int64_t m_blockCount = 0;
  std::vector<std::int64_t> m_blockSource;
  std::vector<std::int64_t> m_blockStart;
  std::vector<std::int64_t> m_blockBytes;
  // What the buffers were sized for.
  std::int32_t m_firstWindow[4] = {};
  std::vector<ExrChannel> m_firstChannels;
  // The channels of the picture, and where each channel starts in a line of the file
  // (in bytes per sample of the line's width) and how many bytes its samples have.
  ExrChannelChoice m_choice;
  std::vector<std::int64_t> m_channelStart;
  std::vector<std::int64_t> m_channelBytes;
  std::int64_t m_lineUnits = 0;  // bytes of one pixel of every channel
  LineChunks m_lines;
};

}  // namespace korvane
