#pragma once
// The reader base: one reader per run, chosen by the input's file type. Numbered
// readers open the frame file of each picture themselves and close it before
// returning (a deferred read may keep a handle of its own on it until the next read);
// the raw reader seeks in its one open file. Readers print their own
// messages and return 1 for a picture read, 0 for a picture that could not be read.
// Nothing a file says can make a reader read or write outside its buffers: a file
// that does not fit is refused (result 0) with a message on the reader's stream.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/formats.h"
#include "core/frame.h"
#include "core/hdr10_metadata.h"
#include "core/settings.h"

namespace korvane {

class BufToImg;
class ReaderMessages;

// Where decodeRows puts rows: row y of plane c goes to <kind>[c] + (y - first) * stride,
// stride counted in samples. Only the pointers of the reader's storage kind are used
// (f for floating-point samples; w for integer TIFF of more than 8 bits, b for 8 bits);
// the others may be null.
// An integer reader given per-code tables (value[c][code], one entry for every code of
// the depth) writes each sample's table value into f instead of its code.
//
// With value tables a reader may also be asked for the 8-bit codes of a picture made of
// every pick.step-th sample of every pick.rowStep-th row: row y with y % rowStep == 0 and
// y / rowStep < pick.rows gives pick.count samples x = 0, step, 2 step, ... through
// pick.value[c][code] into pick.dst[c] + (y / rowStep) * pick.count + i. Unused while
// pick.dst[0] is null.
struct RowPick {
  const std::uint8_t* value[3] = {};
  std::uint8_t* dst[3] = {};
  std::int64_t step = 0;
  std::int64_t rowStep = 0;
  std::int64_t rows = 0;
  std::int64_t count = 0;
};

struct RowTarget {
  float* f[3] = {};
  std::uint16_t* w[3] = {};
  std::uint8_t* b[3] = {};
  const float* value[3] = {};
  std::int64_t stride = 0;
  RowPick pick;
};

class Input {
 public:
  virtual ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Reads picture n + startFrame into the reader's buffers.
  virtual int readOneFrame(VideoFileSpec& file, int n, int headerSize, int startFrame) = 0;

  // Deferred decoding, for a caller that converts rows while they are still in its
  // cache. With m_deferSamples set, a reader that decodesRows() does all of
  // readOneFrame (checks, messages, reading what the checks need of the file) except
  // writing the samples: the planes keep what they held and m_samplesDeferred becomes
  // true. It stays false after a failed read (which behaves as without the flag) and
  // after a picture the reader decodes at once anyway (an OpenEXR file whose line
  // blocks do not follow each other).
  bool m_deferSamples = false;
  bool m_samplesDeferred = false;
  virtual bool decodesRows() const { return false; }
  // After a deferred read: the rows decodeRows decodes together (a line block of the
  // file); a caller whose row ranges start at multiples of it decodes none twice.
  virtual std::int64_t decodeRowsGrain() const { return 1; }
  // After a deferred read: writes rows [first, last) of planes 0 to 2 into dst, the
  // very values the read would have put in the planes. Every sample of those rows is
  // written; rows outside the picture are not. Allocates nothing and starts no parallel
  // region, so the threads of a team (at most threadCount() at the read) may decode
  // disjoint row ranges at once. A reader may read the rows' bytes from the file only
  // now, and check them then: false when the file no longer holds them or they are not
  // what the read took them for; the picture's rows are then unspecified, and the
  // reader says why once per picture, here or in decodeIntoPlanes. Does nothing and
  // returns false while m_samplesDeferred is false.
  virtual bool decodeRows(std::int64_t first, std::int64_t last, const RowTarget& dst) const;
  // After a deferred read (m_samplesDeferred): decodes the whole picture into the
  // reader's own planes, for the stages and everything else that reads them, and clears
  // m_samplesDeferred. False when the picture cannot be had after all (the reader has
  // said why). Does nothing and returns true while m_samplesDeferred is false.
  virtual bool decodeIntoPlanes();

  // Copies the decoded picture (planes 0 to 2) into a frame made with the reader's
  // format. Returns false, copying nothing, when the frame's storage kind or sample
  // count (or, for integer frames, its depth) does not match the reader's picture.
  bool deliverFrame(Frame& frame) const;

  // Raw bytes as read from the file: one picture (raw reader), the file's image (OpenEXR).
  std::uint8_t* m_fileBuffer = nullptr;
  bool m_holdsFloat = false;
  std::int64_t m_sampleTotal = 0;
  std::int32_t m_planeSamples[4] = {};
  std::int32_t m_planeHeight[4] = {};
  std::int32_t m_planeWidth[4] = {};
  ColorSpace m_space = 0;
  ColorPrimaries m_primaries = 0;
  ChromaFormat m_chroma = CF_420;
  SampleRange m_range = 0;
  TransferKind m_transferKind = 0;
  float m_gamma = 0.0f;
  std::int32_t m_planeDepth[4] = {8, 8, 8, 8};
  SampleType m_planeType[4] = {ST_UINT, ST_UINT, ST_UINT, ST_UINT};
  float m_rate = 24.0f;
  std::uint8_t* m_data = nullptr;
  std::uint8_t* m_dataPlane[4] = {};
  std::uint16_t* m_ui16Data = nullptr;
  std::uint16_t* m_ui16Plane[4] = {};
  float* m_floatData = nullptr;
  float* m_floatPlane[4] = {};
  BufToImg* m_placement = nullptr;
  // Per thread of readIntoPlanes: whether a band failed; kept from picture to picture.
  std::vector<char> m_bandFailed;

  // What the file itself says, for the sequence information: lines naming the reader
  // and compression that read the picture and what the file's header states of its
  // colours, each line ending in "\n"; empty when there is nothing to add. Set by
  // every read.
  std::string m_fileInfo;
  // The primaries and white point the file states, as xy of red, green, blue and white,
  // when m_hasChromaticities; they stand for the source primaries when
  // SourceColorPrimaries is not given from outside.
  bool m_hasChromaticities = false;
  double m_chromaticities[8] = {};
  // Where the samples of subsampled chroma lie: co-sited with luma samples 0, 2, 4, ...
  // (BT.2020 / BT.2100, the default), or half way between two. A reader whose file
  // states the siting sets these.
  bool m_chromaCositedHorizontally = true;
  bool m_chromaCositedVertically = true;
  // What a file states of its colours, each -1 (gamma 0) where it says nothing; they
  // stand for the source keys that are not given from outside. The reader's own
  // m_space ... m_gamma keep what the keys said.
  struct StatedColour {
    ColorSpace space = -1;
    ColorPrimaries primaries = -1;
    TransferKind transfer = -1;
    SampleRange range = -1;
    float gamma = 0.0f;
  };
  StatedColour m_stated;
  // The number of pictures the file holds, when the reader knows it; 0 otherwise.
  std::int32_t m_frameCount = 0;
  // HDR10 metadata the file declares (none by default).
  Hdr10Metadata m_hdr10;

 protected:
  Input() = default;
  // Reads the whole picture into planes 0 to 2 in bands of `bandRows` rows, the bands
  // spread over the threads: read(thread, first, last, target) fills rows [first, last)
  // through target, which points at row `first` of the planes. False when the read of
  // any band returned false (the planes then hold what the bands wrote).
  using BandRead = std::function<bool(int thread, std::int64_t first, std::int64_t last, const RowTarget& target)>;
  bool readIntoPlanes(std::int64_t bandRows, const BandRead& read);
  // Allocates the code buffer of m_sampleTotal samples, bytes when `bytes` and 16-bit
  // words otherwise, and points planes 0 to 2 into it one after another (m_planeSamples
  // each); a buffer that cannot be had ends the run with `messages`' memory message.
  void allocateCodePlanes(bool bytes, const ReaderMessages& messages);
  // Takes over colour space, primaries, range, transfer kind, system gamma and frame rate.
  void copySourceFormat(const FrameDescriptor& source);
};

// Opens the frame file numbered `number` (read-only) and stores the handle in
// file.m_fileHandle (-1 on failure). A file that cannot be opened prints
// "openFrameFile: cannot open file %s\n" on stdout and returns false; the caller
// decides whether that ends the run. A name that breaks the length rule, and a name of
// a directory ("openFrameFile: %s is a directory\n"), are refused the same way.
bool openFrameFile(VideoFileSpec& file, int number);

// Closes file.m_fileHandle when it is open and sets it to -1.
void closeFrameFile(VideoFileSpec& file);

// New reader for the input's file type, owned by the caller, with a BufToImgBasic as
// its placement. Unsupported types end the run (FatalError 1) with their messages.
Input* createInput(VideoFileSpec& file, FrameDescriptor& sourceFormat);

}  // namespace korvane
