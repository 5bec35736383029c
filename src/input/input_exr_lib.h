#pragma once
// Reader of the OpenEXR files the built-in reader does not read, through the OpenEXR
// library: any compression, tiled files (level 0 of mip and rip maps), multi-part
// files (the first flat part with R, G and B, else the first with Y), luminance-only
// (Y: R = G = B = Y) and luminance/chroma (Y, RY, BY, single-part files) pictures, any
// data window. The picture is the display window: the data window is placed in it, and
// samples outside the data window are 0. Channels are found by name: R, G and B in
// either letter case, in the unprefixed layer when it has all three, else in the first
// layer ("rgba.R") that has; A and every other channel are ignored.
//
// Delivered as OpenEXR's own decoding into floats (half and float samples exactly),
// 4:4:4, R G B in planes 0 to 2, plane 3 empty. Buffers follow the size of the picture
// read (a later picture of another size resizes them). Deep files, files without R, G,
// B or Y, and whatever the library refuses are refused with one line on stdout (the
// library's own reason where it gives one); nothing the library throws leaves the
// reader. The file is read whole and decoded from memory, with the library's thread
// pool sized to threadCount().
//
// The chromaticities attribute, when present, is reported through m_hasChromaticities.
//
// After each picture read, the reader decodes the frame file of the next number on a
// thread of its own (with the library's pool), while the caller converts the picture
// just read; a later read waits for that decoding to end first.
//
// Deferred decoding (m_deferSamples): a scan-line picture whose data window is the
// display window, of R, G and B or of Y alone, is only checked at the read (the file
// image loaded, its header read); decodeRows then has the library decode the rows
// asked for on the calling thread, through a reading of the file image of that thread's
// own that keeps the last line block decoded, so that the caller converts the lines
// while they are still in its cache (the library allocates as it decodes, so
// decodeRows does too). The library's pool has no threads meanwhile, and
// decoding ahead only loads the next file image and reads its header. A line block the
// library cannot decode fails the band; decodeIntoPlanes then decodes the picture as a
// read without deferring, with its message. The deferred picture is shown in the
// planes of its own slot, whose samples are unspecified until decodeIntoPlanes.

#include <memory>
#include <string>

#include "input/input.h"

namespace korvane {

class InputEXRLib : public Input {
 public:
  InputEXRLib(VideoFileSpec& file, FrameDescriptor& sourceFormat);
  ~InputEXRLib() override;

  int readOneFrame(VideoFileSpec& file, int n, int headerSize, int startFrame) override;
  bool decodesRows() const override { return true; }
  // The lines of the file's line block (16 for ZIP, 32 for PIZ and DWAA, ...).
  std::int64_t decodeRowsGrain() const override;
  bool decodeRows(std::int64_t first, std::int64_t last, const RowTarget& dst) const override;
  bool decodeIntoPlanes() override;

 private:
  // The fields of Input (and file's format) for the picture shown.
  void show(VideoFileSpec& file);
  // Starts decoding frame file `number` into the other picture, so that reading it
  // next takes the decoded picture (a sequence read forwards: the decoding of each
  // picture runs while the one before is converted). Pictures decoded ahead that are
  // not asked for next are dropped; one that could not be decoded is read again, with
  // its messages.
  void decodeAhead(const VideoFileSpec& file, int number, const std::string& current);

  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace korvane
