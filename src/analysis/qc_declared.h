#pragma once
// The "declared" section of the quality-control report: the HDR10 metadata the input
// declares (mastering display, content light level) and the verdicts of what was
// measured against it. Each verdict is "pass", "fail" or "unknown" (nothing declared
// to check against) and carries both figures:
//   max_cll                measured MaxCLL (rounded to whole cd/m2) <= declared MaxCLL;
//                          a declared 0 means unknown. The 99.99 % level is given beside it.
//   max_fall               measured MaxFALL (rounded) <= declared MaxFALL; 0 is unknown.
//   peak_vs_mastering      measured MaxCLL (rounded) <= the mastering display's maximum
//                          luminance.
//   outside_mastering      the share of pixels outside the mastering display's primaries
//                          (the triangle test of the gamut masks) is at most 0.01 %, the
//                          outliers the 99.99 % level allows; black pixels, which have no
//                          chromaticity, are not counted either way. The report's rows
//                          give each frame's count, and the section the pixels with a
//                          chromaticity (coloured_pixels) the share is of.
//   max_fall_above_max_cll the declaration itself: MaxFALL not above MaxCLL (both
//                          declared, not 0).
// The figures are in the unit of the linear source picture: cd/m2 for PQ input at the
// start-up normalisation scale.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/gamut_masks.h"
#include "analysis/qc_report.h"
#include "core/hdr10_metadata.h"

namespace korvane {

// Pixels outside one triangle of chromaticities, counted as QcReport measures its rows:
// per chunk, in integers, so the counts do not depend on the threads. The whole run's
// count is the sum of the frames' counts.
class QcGamutCount {
 public:
  explicit QcGamutCount(const Vec2 (&triangle)[3]) : m_triangle{triangle[0], triangle[1], triangle[2]} {}
  // The counts of a run measured before (a report read back, or the shards of one merged).
  QcGamutCount(const Vec2 (&triangle)[3], std::int64_t outside, std::int64_t coloured)
      : m_triangle{triangle[0], triangle[1], triangle[2]}, m_outside(outside), m_coloured(coloured) {}
  void beginFrame(std::size_t chunks);
  void measureRow(int chunk, const float* const (&xyz)[3], std::int64_t width);
  void endFrame();
  std::int64_t outside() const { return m_outside; }
  std::int64_t coloured() const { return m_coloured; }  // pixels with a chromaticity
  // The pixels outside of the last frame measured.
  std::int64_t frameOutside() const { return m_frameOutside; }

 private:
  Vec2 m_triangle[3];
  std::vector<std::int64_t> m_chunkOutside;
  std::vector<std::int64_t> m_chunkColoured;
  std::int64_t m_outside = 0;
  std::int64_t m_coloured = 0;
  std::int64_t m_frameOutside = 0;
};

// The triangle of the declared mastering display's red, green and blue primaries, in the
// single precision of the triangle test.
void masteringTriangle(const Hdr10Metadata& declared, Vec2 (&triangle)[3]);

enum class QcOutcome { Pass, Fail, Unknown };

struct QcVerdict {
  const char* check;
  QcOutcome outcome;
  double measured;  // NaN when there is nothing to give
  double declared;
};

// The verdicts in the order above. `gamut` is null when no mastering display is declared.
std::vector<QcVerdict> judgeDeclaration(const Hdr10Metadata& declared, const QcSummary& measured,
                                        const QcGamutCount* gamut);
bool anyVerdictFails(const std::vector<QcVerdict>& verdicts);
const char* outcomeName(QcOutcome o);
// "max_cll: fail (measured 4014.72, declared 1000)": a verdict as korvane-convert prints
// it and the viewer shows it, figures to six significant digits ("nan" when none).
std::string verdictText(const QcVerdict& v);

// A count against the mastering display's red, green and blue primaries (xy in single
// precision); null when the declaration has no mastering display.
std::unique_ptr<QcGamutCount> masteringGamutCount(const Hdr10Metadata& declared);

// The declared section of the report in both forms: the JSON object (the value of the
// report's "declared" member), and the CSV "# declared_..." lines with one
// "# verdict,check,outcome,measured,declared" line per verdict, each with its line end.
// `colouredPixels` is written only with a mastering display.
std::string declaredJson(const Hdr10Metadata& declared, const std::vector<QcVerdict>& verdicts, double lightLevel9999,
                         std::int64_t colouredPixels);
std::string declaredCsv(const Hdr10Metadata& declared, const std::vector<QcVerdict>& verdicts, double lightLevel9999,
                        std::int64_t colouredPixels);

}  // namespace korvane
