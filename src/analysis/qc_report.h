#pragma once
// Quality-control measures of a converted sequence, picture by picture, and their
// summary. Per picture:
//   - the luminance figures of its FrameStatistics record (max, min, mean of Y);
//   - from the linear source picture in its own primaries, in the unit of that picture
//     (cd/m2 for PQ TIFF at the start-up scale): the pixel light level max(R, G, B)
//     with negative components taken as 0, its largest value (max_rgb) and its frame
//     average (fall), as CTA-861.3 defines MaxCLL and MaxFALL;
//   - the shares of the picture's pixels whose CIE 1931 x = X / s, y = Y / s,
//     s = (Y + X) + Z (single precision) fail insideTriangle for BT.709 and DCI-P3,
//     the very test of the gamut masks: a black or invalid pixel has no chromaticity
//     and so counts as outside both, as it is tinted in the preview;
//   - the share of pixels whose Y exceeds the level;
//   - the number of invalid pixels, those with a NaN or infinite source component.
//     They are kept out of the light levels, of fall (whose mean is over the valid
//     pixels) and of above_level.
// Over the sequence: MaxCLL and MaxFALL with the first frame that reaches them, the
// light level that 99.99 % of the valid pixels do not exceed, and the frames with any
// pixel above the level.
//
// Results do not depend on the thread count: integer counts are added per chunk,
// sums of fall per row and then rows in order, and the percentile comes from an
// integer histogram of light levels in steps of 1 cd/m2.
//
// Only the brightest pixels decide the percentile. When the run's frame count is known,
// the sequence can hold at most framesRequested x width x height valid pixels; once
// more than a ten-thousandth of that many lie above a level T, the percentile lies
// above T whatever pictures follow, and from the next picture on the pixels at or
// below T are only counted, not binned.

#include <cstdint>
#include <vector>

#include "analysis/frame_statistics.h"

namespace korvane {

class QcGamutCount;

// The full-size planes of one converted picture, width x height floats each, row-major.
struct QcPlanes {
  const float* m_rgbPlane[3];  // linear source picture in its own primaries
  const float* m_xyzPlane[3];  // X, Y, Z of the XYZ source frame
};

struct QcFrame {
  std::int32_t m_frameNumber;
  float m_maxLuminance;  // the FrameStatistics figures
  float m_minLuminance;
  float m_avgLuminance;
  float m_maxRgb;
  double m_fall;
  double m_outsideBt709;  // shares of all pixels of the picture, 0 to 1
  double m_outsideP3;
  double m_aboveLevel;
  std::int64_t m_invalid;  // pixels
};

struct QcSummary {
  std::int32_t m_framesRequested;
  std::int32_t m_framesReported;
  std::int32_t m_missingFrame;  // the picture that could not be read; -1 when none was missing
  float m_level;
  float m_maxCll;  // 0 and frame -1 while no frame is reported
  std::int32_t m_maxCllFrame;
  double m_maxFall;
  std::int32_t m_maxFallFrame;
  // The smallest whole level L (cd/m2, or the source unit) with at least 99.99 % of the
  // valid pixels at or below L, so the true percentile lies in (L - 1, L]. Levels above
  // kQcTopLevel share one bin: a percentile there reads as MaxCLL. -1 without valid
  // pixels, and when more pictures were measured than the run set out to convert after
  // some pixels had been counted without their level.
  double m_lightLevel9999;
  std::int32_t m_framesAboveLevel;
};

// Highest level with a bin of its own; half-float pictures never reach past it.
inline constexpr int kQcTopLevel = 65535;

// The pixel counts of one picture, or of one chunk of its rows.
struct QcCounts {
  std::int64_t valid = 0;
  std::int64_t invalid = 0;
  std::int64_t outside709 = 0;
  std::int64_t outsideP3 = 0;
  std::int64_t above = 0;
  float maxRgb = 0.0f;
};

class QcReport {
 public:
  // Every buffer is allocated here, for pictures of width x height; `level` is the
  // limit of above_level; `framesRequested` the frame count the run set out to convert,
  // at most that many pictures are measured (0 or less: not known).
  QcReport(int width, int height, float level, int framesRequested);

  // Measures one converted picture (the planes hold width x height floats each) and
  // appends it; the frame number and luminance figures come from `stats`.
  const QcFrame& addFrame(const QcPlanes& planes, const FrameStatistics& stats);

  // The same in steps, for a conversion that makes the rows anyway and measures each
  // while it is in cache: beginFrame(), measureRow() once for every row of the picture,
  // then endFrame(). Rows may be measured from the threads of a parallelChunks loop,
  // each passing its chunk number and measuring only rows of its own chunk; a row's
  // figures do not depend on the thread, so the result is addFrame's.
  void beginFrame();
  // Row `row` of the picture: width floats from each pointer.
  void measureRow(int chunk, std::int64_t row, const float* const (&rgb)[3], const float* const (&xyz)[3]);
  const QcFrame& endFrame(const FrameStatistics& stats);
  std::int64_t width() const { return m_width; }
  std::int64_t height() const { return m_height; }
  // Picture `frame` could not be read: the report ends with the frames before it.
  void endAtMissingFrame(int frame) { m_missingFrame = frame; }

  // Every later picture also counts its pixels outside `gamut`'s triangle (null: no more).
  void countGamut(QcGamutCount* gamut) { m_gamut = gamut; }

  const std::vector<QcFrame>& frames() const { return m_frames; }
  QcSummary summary() const;
  float level() const { return m_level; }

 private:
  // What one chunk of rows works in: its counts of the current picture, its light-level
  // histogram of the whole sequence (merged by summary()) and one row of scratch.
  struct Chunk {
    QcCounts counts;
    std::uint64_t below = 0;               // valid pixels counted without a bin: below m_binnedFrom
    std::vector<std::uint64_t> histogram;  // kParts parts of kPart: kBins, then a sink for invalid pixels
    std::vector<std::int32_t> bins;        // one row of histogram bins
    std::uint64_t count(std::size_t bin) const {
      return (histogram[bin] + histogram[kPart + bin]) + (histogram[2 * kPart + bin] + histogram[3 * kPart + bin]);
    }
  };
  static constexpr std::size_t kBins = kQcTopLevel + 2;  // 0 .. kQcTopLevel, then everything above
  static constexpr std::size_t kPart = kBins + 1;
  static constexpr std::size_t kParts = 4;

  void ensureChunks(std::size_t chunks);
  // Raises m_binnedFrom as far as the pixels measured so far allow.
  void raiseBinnedFrom();

  std::int64_t m_width;
  std::int64_t m_height;
  float m_level;
  std::int32_t m_framesRequested;
  std::int32_t m_missingFrame = -1;
  // Bins from which pixels are binned; the levels of valid pixels below are only counted.
  std::int32_t m_binnedFrom = 0;
  std::int32_t m_topBin = 0;  // the highest bin of a valid pixel so far
  bool m_levelsKnown = true;
  std::vector<QcFrame> m_frames;
  std::vector<double> m_rowSums;
  std::vector<Chunk> m_chunks;
  QcGamutCount* m_gamut = nullptr;
};

}  // namespace korvane
