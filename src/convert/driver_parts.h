#pragma once
// Pieces both conversion drivers are built from: frame construction from the reader's
// format, the transfer stages of init, the display branch and the tear-down helpers.

#include <string>

#include "convert/color_matrices.h"
#include "convert/convert.h"
#include "convert/display_code_map.h"
#include "convert/full_size_pass.h"
#include "convert/hdr_convert.h"
#include "convert/transfer_function.h"
#include "core/frame.h"
#include "core/settings.h"
#include "input/input.h"

namespace korvane {

inline constexpr int kDisplayWidth = 960;
inline constexpr int kDisplayHeight = 540;

// The format frames are made in: the reader's (range, chroma, bit depth of component 0,
// transfer function, gamma, colour space, primaries), or after a driver's own first
// stages another one (the YCbCr driver's R'G'B' 4:4:4).
struct StageFormat {
  ColorSpace space;
  ColorPrimaries primaries;
  ChromaFormat chroma;
  SampleRange range;
  int depth;
  TransferKind transfer;
  float gamma;
};
StageFormat readerFormat(const Input& reader);

// A cleared frame in the format `f` with the given size, sample kind, colour space and primaries.
Frame* newFormatFrame(const StageFormat& f, int width, int height, bool isFloat, ColorSpace space,
                      ColorPrimaries primaries);
inline Frame* newReaderFrame(const Input& reader, int width, int height, bool isFloat, ColorSpace space,
                             ColorPrimaries primaries) {
  return newFormatFrame(readerFormat(reader), width, height, isFloat, space, primaries);
}
// The 960 x 540 8-bit RGB 4:4:4 display frame; primaries, range, transfer and gamma from `f`.
Frame* newDisplayFrame(const StageFormat& f);

// The source transfer function (use-scale flag set) from the updated source format, then
// the output side: single step for output kinds 0 and 6, and 1 with
// m_useSingleTransferStep; otherwise a normalisation stage in front of an unscaled output.
struct TransferStages {
  TransferFunction* source = nullptr;
  TransferFunction* normalize = nullptr;
  TransferFunction* output = nullptr;
  bool singleStep = false;
};
TransferStages createTransferStages(const SequenceSettings& settings);

// preview -> [normalize -> previewNorm] -> output transfer -> previewCoded -> display,
// or the threshold map straight from preview to display when `map` is given.
struct DisplayBranch {
  const TransferFunction* normalize;
  const TransferFunction* output;
  const Convert* displayConvert;
  Frame* preview;
  Frame* previewNorm;
  Frame* previewCoded;
  Frame* display;
};
void runDisplayBranch(const DisplayBranch& b, const DisplayCodeMap* map);

// The display branch after the full-size work, from the linear source frame: nothing to
// do when the one-pass conversion already wrote the display frame.
void finishDisplay(const FullSizePass& pass, bool fused, const Convert& previewConvert, const Frame& linearSource,
                   const DisplayBranch& branch, const DisplayCodeMap* map);

// The statistics of the picture just converted: from the one-pass conversion's rows, or
// from the XYZ source frame over the input frame's size.
void fillStatistics(FrameStatistics& stats, const FullSizePass& pass, bool fused, const Frame& xyzSource,
                    const Frame& input);

// measureInto of both drivers: whether `report` fits the linear source and XYZ frames.
bool reportFits(const QcReport* report, const Frame& linearSource, const Frame& xyzSource);
// After the statistics of a picture: ends its measurement in the report (begun by the
// one-pass conversion) or measures it from the frames.
void reportPicture(QcReport* report, bool fused, const Frame& linearSource, const Frame& xyzSource,
                   const FrameStatistics& stats);

template <class T>
void deleteStage(T*& p) {
  delete p;
  p = nullptr;
}
inline void deleteFrame(Frame*& f) {
  if (f != nullptr) f->releaseBuffers();
  delete f;
  f = nullptr;
}

// The source primaries of a run, when SourceColorPrimaries was not given from outside:
// the chromaticities the file of picture 0 states, when the source is RGB and they form
// a matrix; else the named set the file states (a video stream's colour description);
// else, and whenever the key is given, the primaries of the settings. `info` is the line
// of the sequence information that names them and where they came from.
struct SourcePrimaries {
  bool fromFile = false;
  ColorMatrix toXyz = {};               // fromFile: RGB to XYZ from the file's values
  ColorPrimaries named = CP_UNKNOWN;    // fromFile: the named set they are, if any
  ColorPrimaries stated = CP_UNKNOWN;   // the named set the file states, to be used
  std::string info;
};
SourcePrimaries chooseSourcePrimaries(const SequenceSettings& settings, const Input& reader);

// readOneFrame with the samples in the reader's planes, whatever m_deferSamples says.
int readIntoPlanes(Input& reader, VideoFileSpec& file, int n, int startFrame);

// deliverFrame into the driver's input frame. A picture of another size than picture 0
// cannot be delivered into the frames made for it: a message on stderr, and false, so
// that the driver takes it as a picture that cannot be read.
bool deliverPicture(const Input& reader, Frame& input, int n);

// Closes the input's handle when one is open and sets it to -1.
void closeInput(VideoFileSpec& file);

// "Processing Frame : %d\r" on stdout, flushed.
void printProgress(int n);

// The first steps of init shared by both drivers: open a single-file input, take a name
// without a frame number as one picture, create the reader and read picture 0. An
// unreadable first picture prints "Error reading input file. Process exiting.\n",
// releases the driver and ends the run (FatalError 1).
void openFirstPicture(SequenceSettings& settings, Input*& reader, int startFrame, HDRConvert& driver);

// The console texts of both drivers on stdout (nothing without a reader); the source
// block ends with the reader's m_fileInfo and then `primariesInfo`.
void printSourceInfoOf(const Input* reader, const char* sourceName, const std::string& primariesInfo);
void printSummaryOf(const SequenceSettings& settings);

}  // namespace korvane
