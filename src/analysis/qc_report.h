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
// The histogram holds every valid pixel, so that the histograms of runs over parts of
// a sequence add up to the one of a run over the whole, and the percentile of the sum
// is the whole run's exactly (summarizeQc). A black row, common in letterboxed
// pictures, goes into bin 0 in one step.
//
// The chromaticity density counts every pixel with finite X, Y, Z and a positive
// d = (X + 15 Y) + 3 Z in a grid of kQcChromaSide x kQcChromaSide cells over u' = 4 X / d,
// v' = 9 Y / d in [0, kQcChromaSpan): with k = (kQcChromaSide / kQcChromaSpan) / d, cell
// (i, j) holds the pixels with floor((4 X) k) = i and floor((9 Y) k) = j (single
// precision), values beyond the grid in its edge cells. The cell comes from the XYZ
// values the pass has loaded for the gamut tests, and each chunk counts in 32 bits,
// added to 64-bit totals before they could overflow. Counts, so that the densities of
// runs over parts add up to the whole's.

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
  // Pixels outside the triangle of countGamut (the mastering display's primaries); 0
  // when none is counted.
  std::int64_t m_outsideMastering;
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
  // pixels.
  double m_lightLevel9999;
  std::int32_t m_framesAboveLevel;
};

// Highest level with a bin of its own; half-float pictures never reach past it.
inline constexpr int kQcTopLevel = 65535;
// Bins of the light-level histogram: bin k holds the valid pixels whose level lies in
// (k - 1, k] (bin 0: level 0), the last one every level above kQcTopLevel.
inline constexpr int kQcLevelBins = kQcTopLevel + 2;

// The u'v' density grid: cell index j * kQcChromaSide + i, steps of kQcChromaSpan /
// kQcChromaSide.
inline constexpr int kQcChromaSide = 128;
inline constexpr float kQcChromaSpan = 0.64f;
inline constexpr int kQcChromaCells = kQcChromaSide * kQcChromaSide;

// The summary of frames measured in order and the light-level histogram of all their
// valid pixels (kQcLevelBins counts).
QcSummary summarizeQc(const std::vector<QcFrame>& frames, const std::vector<std::uint64_t>& histogram, float level,
                      std::int32_t framesRequested, std::int32_t missingFrame);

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
  // limit of above_level; `framesRequested` the frame count the run set out to convert
  // (0 or less: not known), which sizes the list of frames; frames are numbered from
  // `firstFrame`, the file number of the run's picture 0.
  QcReport(int width, int height, float level, int framesRequested, int firstFrame = 0);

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
  // Picture `frame` (the run's index) could not be read: the report ends with the
  // frames before it.
  void endAtMissingFrame(int frame) { m_missingFrame = m_firstFrame + frame; }

  // Every later picture also counts its pixels outside `gamut`'s triangle into its
  // m_outsideMastering (null: no more).
  void countGamut(QcGamutCount* gamut) { m_gamut = gamut; }

  const std::vector<QcFrame>& frames() const { return m_frames; }
  QcSummary summary() const;
  // The light-level histogram of every frame measured, kQcLevelBins counts.
  std::vector<std::uint64_t> histogram() const;
  // The u'v' density of every frame measured, kQcChromaCells counts.
  std::vector<std::uint64_t> chromaticity() const;
  float level() const { return m_level; }
  std::int32_t framesRequested() const { return m_framesRequested; }
  std::int32_t missingFrame() const { return m_missingFrame; }

 private:
  // What one chunk of rows works in: its counts of the current picture, its light-level
  // histogram of the whole sequence (merged by histogram()) and one row of scratch.
  struct Chunk {
    QcCounts counts;
    std::vector<std::uint64_t> histogram;  // kParts parts of kPart: kBins, then a sink for invalid pixels
    std::vector<std::int32_t> bins;        // one row of histogram bins
    std::vector<std::int32_t> cells;       // one row of density cells
    // The u'v' density in 32-bit counts, kParts parts of kQcChromaCells and a sink for
    // pixels without chromaticity, added to the 64-bit totals before they could overflow.
    std::vector<std::uint32_t> chroma;
    std::uint64_t chromaPending = 0;        // pixels counted into chroma since it was last added
    std::vector<std::uint64_t> chromaTotal;  // kQcChromaCells
    std::uint64_t count(std::size_t bin) const {
      return (histogram[bin] + histogram[kPart + bin]) + (histogram[2 * kPart + bin] + histogram[3 * kPart + bin]);
    }
    std::uint64_t pendingChroma(std::size_t cell) const {
      constexpr std::size_t part = kQcChromaCells + 1;
      return (std::uint64_t{chroma[cell]} + chroma[part + cell]) +
             (std::uint64_t{chroma[2 * part + cell]} + chroma[3 * part + cell]);
    }
  };
  static constexpr std::size_t kBins = kQcLevelBins;
  static constexpr std::size_t kPart = kBins + 1;
  static constexpr std::size_t kParts = 4;

  void ensureChunks(std::size_t chunks);
  static void flushChromaticity(Chunk& k);

  std::int64_t m_width;
  std::int64_t m_height;
  float m_level;
  std::int32_t m_framesRequested;
  std::int32_t m_firstFrame;
  std::int32_t m_missingFrame = -1;
  std::vector<QcFrame> m_frames;
  std::vector<double> m_rowSums;
  std::vector<Chunk> m_chunks;
  QcGamutCount* m_gamut = nullptr;
};

}  // namespace korvane
