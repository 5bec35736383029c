#pragma once
// The full-size work of one picture in one pass over its rows. The stages each walk all
// W x H samples; doing their per-sample formulas one after the other while a row is in
// cache reads the picture once instead of once per stage. A reader that deferred its
// samples (m_samplesDeferred) decodes them band by band into the pass's own per-thread
// rows, so that they never make the trip through memory. Per row it performs:
//   input   <- the reader's decoded samples (what deliverFrame copies)
//   linear  <- the per-code tables (integer input only)
//   (these two only where something reads the frame after the pass: the XYZ source
//   frame, or the display stages; otherwise the pass works from the reader's planes
//   and a buffer of the row)
//   working <- the primaries transform of the linear source (OpenEXR input only, and
//              only once keepWorkingFrame() was asked for; writeWorkingFrame() fills it
//              for the last picture otherwise)
//   xyz     <- the XYZ transform of the linear source (unless the source is XYZ)
//   yupvp   <- Y u'v' of the XYZ source
//   the luminance partial of the row (computeLuminanceStatistics' own row step)
//   and, on the rows the preview takes, preview <- ConvertDown's samples and display <-
//   their 8-bit codes through the display threshold map (for integer input through a
//   table of the map's code for every input code, filled as the reader decodes)
// with exactly the arithmetic of ColorTransformGeneric, ColorTransformNull,
// ColorTransformXYZ2YUpVp and ConvertDown, and the frame bookkeeping each stage does.
// The display branch's intermediate frames (normalised, coded) are not written.
//
// prepare() accepts only stages and frames it reproduces; otherwise the driver runs the
// stages themselves (and, when only the display part is refused, the display stages).

#include <cstdint>
#include <vector>

#include "analysis/frame_statistics.h"
#include "analysis/qc_report.h"
#include "convert/code_table.h"
#include "convert/color_transform.h"
#include "convert/convert.h"
#include "convert/display_code_map.h"
#include "core/frame.h"
#include "input/input.h"

namespace korvane {

// Rows of linear light that the driver makes itself on request, from samples the pass
// cannot read (Y'CbCr codes, say): rows [first, last) of planes 0 to 2 into
// dst.f[c] + (y - first) * dst.stride, every sample of them. Called from the pass's
// threads on disjoint bands; allocates nothing and starts no parallel region. False
// when it cannot (the pass then gives up and the driver takes the stages' way).
class LinearRows {
 public:
  virtual ~LinearRows() = default;
  virtual bool rows(std::int64_t first, std::int64_t last, const RowTarget& dst) const = 0;
};

class FullSizePass {
 public:
  struct Frames {
    Frame* input;
    Frame* linear;   // integer input: where the tables write; else null
    Frame* working;  // null when the driver does not fill it
    Frame* xyz;      // null when the source is XYZ
    Frame* yupvp;
    Frame* preview;
    Frame* display;
  };
  struct Stages {
    const CodeTable* table;  // integer input; null for floating-point input
    const ColorTransform* primaries;
    const ColorTransform* xyz;
    const Convert* previewConvert;
    const DisplayCodeMap* displayMap;  // null or invalid: the display stays with the stages
    // Null: the linear source comes from the reader. Otherwise from these rows, the
    // input frame being the linear source frame they fill (floating point, no table).
    const LinearRows* rows;
  };

  bool prepare(const Input& reader, const Frames& frames, const Stages& stages);
  void reset();
  // From now on every run writes the linear source frame (input or linear) as well, for
  // an owner whose caller reads it; reset() keeps the request.
  void keepLinearFrame();
  // The same for the working frame; until then runs leave it alone.
  void keepWorkingFrame();
  bool writesWorkingFrame() const { return m_valid && m_frames.working != nullptr && m_keepWorking; }
  // working <- the primaries transform of `source`, the linear planes of a picture the
  // pass took, with the pass's own arithmetic; marks the frame written as frameIndex.
  void writeWorkingFrame(const float* const (&source)[3], int frameIndex) const;
  bool valid() const { return m_valid; }
  // The pass also writes the preview and display frames.
  bool coversDisplay() const { return m_valid && m_display; }

  // Takes the picture the reader has just read; false, writing nothing, when it does
  // not have the size the frames were made for (deliverFrame's refusal), and false,
  // the frames unspecified, when the reader could not decode its rows after all (its
  // file was cut short since the read). The driver then takes the stages' way, where
  // the picture fails as an unreadable one.
  bool run(const Input& reader, int frameIndex);
  // From now on every run also measures its picture into `report` (null: no longer),
  // row by row from the linear source and XYZ rows it makes; the caller ends the
  // report's picture with endFrame() after a run that returned true. The report must
  // be made for the frames' size.
  void measureInto(QcReport* report);
  bool measures() const { return m_report != nullptr; }
  // The luminance statistics of the last run, as computeLuminanceStatistics gives them.
  void statistics(FrameStatistics& stats, int frameIndex) const;

 private:
  struct Matrix {
    double m[3][3];
    bool clip;
    bool copy;  // ColorTransformNull: the samples unchanged
  };
  // False when a band could not be decoded.
  template <class Code>
  bool rows(const Input& reader, const Code* const* codes);
  bool prepareDisplay(const Stages& stages);
  // Integer input: the display code of every input code, the map's code of its table value.
  void buildDisplayCodes();
  // A linear row of scratch per thread of the team (integer input); grows only when the team does.
  void ensureScratch();

  Frames m_frames{};
  const CodeTable* m_table = nullptr;
  const LinearRows* m_source = nullptr;
  const DisplayCodeMap* m_map = nullptr;
  Matrix m_primaries{};
  Matrix m_xyz{};
  bool m_valid = false;
  bool m_display = false;
  bool m_copyInput = false;
  bool m_storeLinear = false;
  bool m_keepLinear = false;
  bool m_keepWorking = false;
  std::int64_t m_xstep = 0;
  std::int64_t m_ystep = 0;
  std::vector<LuminanceRow> m_rows;
  std::int64_t m_scratchStride = 0;
  std::vector<float> m_scratch;
  // A deferring reader decodes a band of rows at a time into each thread's three planes
  // of them, in linear light: up to eight rows, fewer for wide pictures, so that a band
  // holds about kBandPixels pixels (one row at least) whatever the picture's shape.
  static constexpr std::int64_t kBandPixels = std::int64_t{1} << 16;
  static constexpr std::int64_t kMaxBandRows = 8;
  std::int64_t m_bandRows = kMaxBandRows;
  std::vector<float> m_band;
  std::vector<std::uint8_t> m_displayCodes[3];
  const std::uint8_t* m_codeDisplay[3] = {};  // the table of each plane
  QcReport* m_report = nullptr;
};

}  // namespace korvane
