#pragma once
// The reader of numbered OpenEXR and TIFF sequences: for every picture it looks at the
// frame file's header and hands the file to the built-in reader when that reads such a
// file (the fast, exact path: its deferred row decoding included), else to the
// library-backed reader. A sequence may switch from picture to picture; either way the
// reader's fields describe the picture just read, as the reader that read it left
// them, and m_fileInfo names that reader and the file's compression.
//
// The built-in readers take: OpenEXR single-part scan-line files, uncompressed,
// increasing line order, data window at 0, 0 equal to the display window, three or
// four half or float channels named R, G, B (and A) of one type; TIFF baseline
// uncompressed chunky RGB, 8 or 16 unsigned bits, in strips, at most 4320 lines, with
// no entry the built-in reader refuses for its type. A header that cannot be made out
// (not OpenEXR or TIFF at all, cut short) goes to the built-in reader, whose messages
// say what is wrong with it. Deferred decoding goes to whichever reader reads the
// picture; both decode rows.

#include <memory>
#include <vector>

#include "input/input.h"

namespace korvane {

class InputEXR;
class InputEXRLib;
class InputTIFF;
class InputTIFFLib;

class InputChoice : public Input {
 public:
  InputChoice(VideoFileSpec& file, FrameDescriptor& sourceFormat);
  ~InputChoice() override;

  int readOneFrame(VideoFileSpec& file, int n, int headerSize, int startFrame) override;
  bool decodesRows() const override;
  std::int64_t decodeRowsGrain() const override;
  bool decodeRows(std::int64_t first, std::int64_t last, const RowTarget& dst) const override;
  bool decodeIntoPlanes() override;

  // Whether the built-in reader reads the file of `handle`, from its header; `layer` is
  // the OpenEXR layer asked for (null or empty: any).
  static bool builtInReads(FileType type, int handle, const char* layer);

 private:
  // The picture fields of Input as `reader` left them (the colour description, taken
  // from the source format by both readers alike, stays as the driver set it).
  void takeFieldsOf(const Input& reader);

  FileType m_type;
  std::unique_ptr<Input> m_builtIn;
  std::unique_ptr<Input> m_library;
  Input* m_active = nullptr;
};

}  // namespace korvane
