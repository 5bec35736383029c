/*
 * Turns a report record into four SVG strings, each written front to back, so later markup is
 * painted over earlier markup. The two plots over time share a TimeAxis and go through the same
 * steps: grid, then frameAxis for gaps, ticks and border, then series for the curves. A frame
 * therefore lands at the same x in both. The histogram and the chromaticity diagram use
 * coordinates of their own and no time axis. The small helpers paste titles, names and labels in
 * as given, so these have to be valid markup already.
 */
#include "report/html_plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "report/spectral_locus_uv.h"
#include "report/violation_segments.h"

namespace korvane {

namespace {

// The plot area ends at x = 80 + 1000 = 1080 and, below, at y = 24 + 300 = 324. Both are doubles,
// so coordinates derived from them keep their fractions.
constexpr double kPlotRight = kPlotLeft + kPlotWidth;
constexpr double kPlotBottom = kPlotTop + kPlotHeight;
// The 170 pixels to the right hold the legend, which starts 14 pixels past the plot. The 60 pixels
// below hold the ticks, two rows of labels and the caption, whose baseline is 50 down. Moving any
// of these outwards needs more room here.
constexpr int kSvgWidth = kPlotLeft + kPlotWidth + 170;
constexpr int kSvgHeight = kPlotTop + kPlotHeight + 60;

// Rounds to one decimal and drops a trailing ".0", which keeps long paths short: 324.0 gives "324"
// and 80.5 stays "80.5". Finer detail is lost, so whatever passes through here must tolerate steps
// of a tenth.
std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  std::string s(text);
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

// 1000 as "1,000".
std::string grouped(long long v) {
  // Commas go in from the right, so an insertion never shifts a position still to come: 1234567
  // becomes "1234,567" at 4, then "1,234,567" at 1. The sign is added last so that it is not
  // counted as a digit.
  std::string digits = std::to_string(v < 0 ? -v : v);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return (v < 0 ? "-" : "") + digits;
}

// `extra` is pasted straight after the id attribute and so must begin with a space. The element is
// left open: the caller appends the content and the closing tag.
std::string svgOpen(const char* id, int width, int height, const std::string& title, const std::string& extra = "") {
  return "<svg id=\"" + std::string(id) + "\"" + extra + " xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
         std::to_string(height) + "\" role=\"img\"><title>" + title + "</title>";
}

std::string line(double x1, double y1, double x2, double y2, const char* colour, const char* extra = "") {
  return "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" + num(y2) +
         "\" stroke=\"" + colour + "\"" + extra + "/>";
}

std::string text(double x, double y, const std::string& content, const std::string& extra = "") {
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\"" + extra + ">" + content + "</text>";
}

// Counts both ends, so frames 10 to 19 span 10. It widens before subtracting, which keeps distant
// ends from overflowing. For an axis from timeAxisOf the result is at least 1, which the divisions
// by it rely on.
std::int64_t spanOf(const TimeAxis& a) { return static_cast<std::int64_t>(a.last) - a.first + 1; }

// Gives the left edge of a frame's slot. Adding 0.5 to the frame gives the middle of the slot, and
// last + 1 gives the right edge of the plot. With frames 0 to 99, frame 50 starts at 80 + 50 *
// 1000 / 100 = 580 and its middle is at 585.
double frameX(const TimeAxis& a, double frame) {
  return kPlotLeft + (frame - a.first) * kPlotWidth / static_cast<double>(spanOf(a));
}

// The frame axis: ticks at a round step, each labelled with its frame and timecode; the
// shaded frames no report holds; the plot frame.
std::string frameAxis(const ReportRecord& report, const TimeAxis& a) {
  std::string out;
  // Frames missing: between rows that do not follow one another, and after the last row.
  std::int64_t expected = a.first;
  // Both ends are inclusive, hence to + 1 for the right edge. The minimum width of 2 keeps short
  // gaps visible: one frame missing out of 100,000 would be a hundredth of a pixel wide.
  const auto shade = [&](std::int64_t from, std::int64_t to) {
    const double x1 = frameX(a, static_cast<double>(from));
    const double x2 = std::max(frameX(a, static_cast<double>(to + 1)), x1 + 2.0);
    out += "<rect class=\"gap\" x=\"" + num(x1) + "\" y=\"" + num(kPlotTop) + "\" width=\"" + num(x2 - x1) +
           "\" height=\"" + num(kPlotHeight) + "\" fill=\"" + kGapColour + "\"><title>frames " + std::to_string(from) +
           " to " + std::to_string(to) + " missing</title></rect>";
    out += text((x1 + x2) / 2, kPlotTop + 14, "missing", " text-anchor=\"middle\" class=\"small\"");
  };
  for (const QcFrame& f : report.frames) {
    // The walk needs rows in ascending frame order. With first = 0 and rows 0, 1, 5, `expected` is
    // 2 when frame 5 arrives, so frames 2 to 4 are shaded.
    if (f.m_frameNumber > expected) shade(expected, f.m_frameNumber - 1);
    expected = static_cast<std::int64_t>(f.m_frameNumber) + 1;
  }
  // Covers a tail that was never reported. With no rows at all `expected` is still a.first, and
  // the whole plot is shaded.
  if (expected <= a.last) shade(expected, a.last);

  const std::int64_t span = spanOf(a);
  const std::int64_t steps[] = {1, 2, 5, 10, 25, 50, 100, 250, 500, 1000, 2500, 5000, 10000, 25000, 50000, 100000};
  // The largest step is the fallback for spans that are too long for any entry of the table.
  std::int64_t step = steps[sizeof steps / sizeof steps[0] - 1];
  for (const std::int64_t s : steps) {
    // Takes the smallest step that leaves at most nine ticks. For a span of 1000, a step of 100
    // gives 10 and is refused, while 250 gives 4 and is taken.
    if (span / s <= 8) {
      step = s;
      break;
    }
  }
  // Rounds the first frame up to a multiple of the step, so labels are round numbers even when the
  // axis does not start at one: first = 1001 with step 250 starts at 1250.
  for (std::int64_t f = (a.first + step - 1) / step * step; f <= a.last; f += step) {
    // The tick stands in the middle of the frame's slot, where series also puts the point of a
    // frame that has a column to itself.
    const double x = frameX(a, static_cast<double>(f) + 0.5);
    out += line(x, kPlotBottom, x, kPlotBottom + 5, "#000");
    out += text(x, kPlotBottom + 18, std::to_string(f), " text-anchor=\"middle\"");
    out += text(x, kPlotBottom + 32, timecode(f, a.rate), " text-anchor=\"middle\" class=\"small\"");
  }
  out += text(kPlotLeft + kPlotWidth / 2.0, kPlotBottom + 50, "frame / timecode (HH:MM:SS:FF)",
              " text-anchor=\"middle\" class=\"small\"");
  // The border comes last so that the grey gap rectangles do not cover it.
  out += "<rect x=\"" + num(kPlotLeft) + "\" y=\"" + num(kPlotTop) + "\" width=\"" + num(kPlotWidth) + "\" height=\"" +
         num(kPlotHeight) + "\" fill=\"none\" stroke=\"#000\"/>";
  return out;
}

// One series as a path: through the frames where each has a column of its own, as the
// per-column envelope (joined to the column before) where frames share columns. A frame
// that does not follow its predecessor starts the path anew.
std::string series(const ReportRecord& report, const TimeAxis& a, const std::function<double(const QcFrame&)>& y,
                   const char* colour, const char* name) {
  std::string d;
  const std::int64_t span = spanOf(a);
  // Up to 1000 frames each get a point; beyond that several frames share a pixel column and only
  // the range of each column is drawn.
  const bool envelope = span > kPlotWidth;
  // -1 means that no column has been collected yet, and flush then writes nothing.
  std::int64_t column = -1;
  double low = 0.0, high = 0.0, previous = 0.0, lastY = 0.0;
  bool joined = false;
  // -2 keeps a first row with frame number 0 from counting as a successor, so the path starts with
  // a move and not with a line.
  std::int64_t lastFrame = -2;
  const auto flush = [&] {
    if (column < 0) return;
    // y grows downwards: `high` is the smallest y of the column, `low` the largest.
    const double top = joined ? std::min(high, previous) : high;
    // Stretching the bar to the last y of the column before makes neighbours touch even where
    // their ranges do not overlap. If that y was 200 and this column covers 100 to 150, the bar
    // runs from 100 to 200.
    const double bottom = joined ? std::max(low, previous) : low;
    d += "M" + num(kPlotLeft + column + 0.5) + " " + num(top) + "V" + num(bottom);
  };
  for (const QcFrame& f : report.frames) {
    const double v = y(f);
    const bool follows = f.m_frameNumber == lastFrame + 1;
    lastFrame = f.m_frameNumber;
    if (!envelope) {
      // A gap lifts the pen: frames 4, 5, 7 give a move, a line and a move.
      d += (follows ? "L" : "M") + num(frameX(a, f.m_frameNumber + 0.5)) + " " + num(v);
      continue;
    }
    // Whole-number division picks the column. With 4000 frames from 0, frames 4 to 7 fall in
    // column 1 and frame 3999 in column 999. The product is taken in 64 bits because it can exceed
    // 32.
    const std::int64_t c = (static_cast<std::int64_t>(f.m_frameNumber) - a.first) * kPlotWidth / span;
    // A gap inside one column also ends the bar; the frames after it start a second bar at the
    // same x that is not joined to the first.
    if (c != column || !follows) {
      // Has to run before the assignments below, because it still reads `joined`, `previous`,
      // `low` and `high` of the column being finished.
      flush();
      joined = follows;  // to the last frame of the column before
      previous = lastY;
      column = c;
      low = high = v;
    } else {
      low = std::max(low, v);
      high = std::min(high, v);
    }
    // This is the last value in frame order, not an extreme, since the next column continues from
    // there.
    lastY = v;
  }
  // Columns are written only when the next one begins, so the last is still pending here.
  flush();
  // A lone frame drawn with M alone has no length: the round cap shows it as a dot.
  return "<path class=\"series\" d=\"" + d + "\" fill=\"none\" stroke=\"" + colour +
         "\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\"><title>" + name +
         "</title></path>";
}

std::string legend(double y, const char* colour, const std::string& name) {
  return line(kPlotRight + 14, y, kPlotRight + 34, y, colour, " stroke-width=\"3\"") +
         text(kPlotRight + 40, y + 4, name);
}

std::string timePlotOpen(const char* id, const TimeAxis& a, const std::string& title) {
  // The data attributes feed the hover script of the page. The rate keeps one decimal, which
  // serves the usual rates because the script rounds it to a whole number: 59.94 is written as
  // 59.9 and read as 60.
  return svgOpen(id, kSvgWidth, kSvgHeight, title,
                 " class=\"timeplot\" data-first=\"" + std::to_string(a.first) + "\" data-span=\"" +
                     std::to_string(spanOf(a)) + "\" data-rate=\"" + num(a.rate) + "\"");
}

}  // namespace

TimeAxis timeAxisOf(const ReportRecord& report, double rate) {
  // The end is computed in 64 bits: first 100 with 50 frames requested gives 149. If the last row
  // is frame 160 the axis is stretched to it, so rows beyond the request still fall inside the
  // plot.
  std::int64_t last = static_cast<std::int64_t>(report.firstFrame) + report.summary.m_framesRequested - 1;
  if (!report.frames.empty()) last = std::max<std::int64_t>(last, report.frames.back().m_frameNumber);
  // With nothing requested and no rows the end would lie before the start; this keeps one frame on
  // the axis.
  last = std::max<std::int64_t>(last, report.firstFrame);
  return {report.firstFrame, static_cast<std::int32_t>(last), rate};
}

// Five decades share 300 pixels, 60 each: 100 cd/m2 has logarithm 2, three decades above the
// bottom, so y = 324 - 180 = 144. Zero, negative, NaN and also infinite levels go to the bottom
// line, while finite levels above 10,000 stop at the top edge.
double lightLevelY(double nits) {
  const double decades = kLogHigh - kLogLow;
  const double l = nits > 0.0 ? std::log10(nits) : kLogLow;
  const double clamped = std::clamp(std::isfinite(l) ? l : kLogLow, static_cast<double>(kLogLow), static_cast<double>(kLogHigh));
  return kPlotBottom - (clamped - kLogLow) * kPlotHeight / decades;
}

std::string lightLevelPlot(const ReportRecord& report, const TimeAxis& axis, const std::vector<LevelLine>& lines) {
  std::string out = timePlotOpen("light-plot", axis, "Light level per frame");
  for (int e = kLogLow; e <= kLogHigh; ++e) {
    const double y = lightLevelY(std::pow(10.0, e));
    out += line(kPlotLeft, y, kPlotRight, y, "#e4e4e4");
    out += line(kPlotLeft - 5, y, kPlotLeft, y, "#000");
    // The lowest decade is spelled out because grouped takes whole numbers, and 0.1 would be cut
    // to 0.
    out += text(kPlotLeft - 8, y + 4, e < 0 ? "0.1" : grouped(static_cast<long long>(std::pow(10.0, e))),
                " text-anchor=\"end\"");
  }
  out += text(16, kPlotTop + kPlotHeight / 2.0, "cd/m\u00b2",
              " text-anchor=\"middle\" transform=\"rotate(-90 16 " + num(kPlotTop + kPlotHeight / 2.0) + ")\"");
  // Drawn after the grid and before the curves, so that gap shading hides grid lines but not data.
  out += frameAxis(report, axis);
  out += series(report, axis, [](const QcFrame& f) { return lightLevelY(f.m_maxRgb); }, kMaxRgbColour,
                "max(R,G,B) per frame");
  out += series(report, axis, [](const QcFrame& f) { return lightLevelY(f.m_fall); }, kFallColour, "FALL per frame");
  for (const LevelLine& l : lines) {
    const double y = lightLevelY(l.nits);
    out += "<g class=\"level\">" +
           line(kPlotLeft, y, kPlotRight, y, l.colour, " stroke-width=\"2\" stroke-dasharray=\"8 4\"") +
           text(kPlotRight - 4, y - 5, l.label, " text-anchor=\"end\" class=\"small\"") + "</g>";
  }
  out += legend(kPlotTop + 10, kMaxRgbColour, "max(R,G,B)");
  out += legend(kPlotTop + 30, kFallColour, "FALL");
  // The readout starts empty, above the plot; the page's script finds it by its class and fills it
  // while the pointer is over the plot.
  return out + "<text class=\"readout\" x=\"" + num(kPlotLeft + 6) + "\" y=\"" + num(kPlotTop - 8) +
         "\"></text></svg>";
}

std::string gamutPlot(const ReportRecord& report, const TimeAxis& axis, double gamutShare, double pixels) {
  // The title, the curve and the legend entry all hang on this one flag, so they appear together.
  // Testing `pixels` also guards the division below.
  const bool mastering = hasMasteringColumn(report) && pixels > 0.0;
  std::string out = timePlotOpen("gamut-plot", axis,
                                 mastering ? "Share of pixels outside BT.709, DCI-P3 and the mastering display per frame"
                                           : "Share of pixels outside BT.709 and DCI-P3 per frame");
  const auto y = [](double share) { return kPlotBottom - std::clamp(share, 0.0, 1.0) * kPlotHeight; };
  for (int p = 0; p <= 100; p += 25) {
    const double at = y(p / 100.0);
    out += line(kPlotLeft, at, kPlotRight, at, "#e4e4e4");
    out += text(kPlotLeft - 8, at + 4, std::to_string(p) + " %", " text-anchor=\"end\"");
  }
  out += frameAxis(report, axis);
  out += series(report, axis, [&](const QcFrame& f) { return y(f.m_outsideBt709); }, kBt709Colour,
                "share outside BT.709");
  out += series(report, axis, [&](const QcFrame& f) { return y(f.m_outsideP3); }, kP3Colour, "share outside DCI-P3");
  if (mastering) {
    // Unlike the two shares above, this field is a count of pixels and must be divided by the
    // picture size first.
    out += series(report, axis, [&](const QcFrame& f) { return y(static_cast<double>(f.m_outsideMastering) / pixels); },
                  kMasteringColour, "share outside the mastering display");
  }
  out += "<g class=\"level\">" +
         line(kPlotLeft, y(gamutShare), kPlotRight, y(gamutShare), "#777", " stroke-dasharray=\"4 4\"") +
         text(kPlotRight - 4, y(gamutShare) - 5, "segment share " + num(gamutShare * 100) + " %",
              " text-anchor=\"end\" class=\"small\"") +
         "</g>";
  out += legend(kPlotTop + 10, kBt709Colour, "outside BT.709");
  out += legend(kPlotTop + 30, kP3Colour, "outside DCI-P3");
  if (mastering) out += legend(kPlotTop + 50, kMasteringColour, "outside mastering");
  return out + "<text class=\"readout\" x=\"" + num(kPlotLeft + 6) + "\" y=\"" + num(kPlotTop - 8) +
         "\"></text></svg>";
}

std::string histogramPlot(const ReportRecord& report) {
  // Bin k holds levels (k - 1, k]: placed at level k on the light-level axis, bin 0 at
  // the left edge; the shared top bin at the right edge.
  constexpr int left = 80, top = 16, width = 800, height = 220;
  // One sum per pixel column. At high levels many bins share a column: 1000 and 1001 both land in
  // column 533. At low levels they lie apart, with bin 1 in column 133 and bin 2 in column 173.
  std::vector<std::uint64_t> columns(width, 0);
  // Starting at 1 keeps the logarithm below at zero or above, even for an empty histogram.
  std::uint64_t most = 1;
  const double decades = kLogHigh - kLogLow + 1;  // to 100,000
  for (const auto& [bin, count] : report.histogram) {
    const double l = bin > 0 ? std::log10(static_cast<double>(bin)) : kLogLow;
    const int c = std::clamp(static_cast<int>((l - kLogLow) * width / decades), 0, width - 1);
    columns[static_cast<std::size_t>(c)] += count;
    most = std::max(most, columns[static_cast<std::size_t>(c)]);
  }
  // Rounded up to whole decades so that the top grid line is a power of ten: a largest count of
  // 2,500,000 gives 7. The minimum of 1 avoids a division by zero.
  const double countDecades = std::max(1.0, std::ceil(std::log10(static_cast<double>(most))));
  const auto y = [&](double count) { return top + height - std::log10(std::max(count, 1.0)) * height / countDecades; };
  std::string out = svgOpen("histogram-plot", left + width + 40, top + height + 50,
                            "Light-level histogram of every valid pixel");
  for (int e = 0; e <= static_cast<int>(countDecades); ++e) {
    const double at = y(std::pow(10.0, e));
    out += line(left, at, left + width, at, "#e4e4e4");
    out += text(left - 8, at + 4, "10<tspan dy=\"-6\" class=\"small\">" + std::to_string(e) + "</tspan>",
                " text-anchor=\"end\"");
  }
  for (int e = kLogLow; e <= kLogHigh + 1; ++e) {
    const double x = left + (e - kLogLow) * width / decades;
    out += line(x, top + height, x, top + height + 5, "#000");
    out += text(x, top + height + 18, e < 0 ? "0.1" : grouped(static_cast<long long>(std::pow(10.0, e))),
                " text-anchor=\"middle\"");
  }
  out += text(left + width / 2.0, top + height + 38, "light level max(R,G,B), cd/m\u00b2 (pixels, logarithmic)",
              " text-anchor=\"middle\" class=\"small\"");
  std::string d;
  for (int c = 0; c < width; ++c) {
    const std::uint64_t n = columns[static_cast<std::size_t>(c)];
    // Empty columns have to be skipped, because the minimum bar height below would draw a bar for
    // them too.
    if (n == 0) continue;
    // A count of 1 still shows as a short bar.
    d += "M" + std::to_string(left + c) + ".5 " + num(top + height) + "V" +
         num(std::min(y(static_cast<double>(n)), top + height - 2.0));
  }
  out += "<path d=\"" + d + "\" stroke=\"#444\" stroke-width=\"1\"/>";
  out += "<rect x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(top) + "\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" fill=\"none\" stroke=\"#000\"/>";
  return out + "</svg>";
}

std::string chromaticityPlot(const ReportRecord& report) {
  constexpr int left = 60, top = 16, size = 512;
  const double scale = size / static_cast<double>(kQcChromaSpan);
  const auto px = [&](double u) { return left + u * scale; };
  // v' grows upwards while SVG's y grows downwards, so it is measured from the bottom edge.
  const auto py = [&](double v) { return top + size - v * scale; };
  std::string out = svgOpen("chromaticity-plot", left + size + 150, top + size + 50,
                            "CIE 1976 u'v' chromaticities of the whole range");
  for (int k = 0; k <= 6; ++k) {
    const double g = k / 10.0;
    out += line(px(g), top, px(g), top + size, "#e4e4e4") + line(left, py(g), left + size, py(g), "#e4e4e4");
    out += text(px(g), top + size + 18, num(g), " text-anchor=\"middle\"");
    out += text(left - 8, py(g) + 4, num(g), " text-anchor=\"end\"");
  }
  out += text(left + size / 2.0, top + size + 38, "u'", " text-anchor=\"middle\"");
  out += text(18, top + size / 2.0, "v'", " text-anchor=\"middle\"");

  // The density, in eight steps of opacity on a logarithmic scale of counts.
  std::uint64_t most = 1;
  for (const auto& cell : report.chromaticity) most = std::max(most, cell.second);
  // Cells of equal shade are collected into one path, so there are at most eight density elements
  // however many cells are filled.
  constexpr int kShades = 8;
  std::string shades[kShades];
  // Cells of whole pixels, so that each is written with integers alone.
  static_assert(size % kQcChromaSide == 0);
  constexpr int cellSize = size / kQcChromaSide;
  const std::string square = "h" + std::to_string(cellSize) + "v" + std::to_string(cellSize) + "h-" +
                             std::to_string(cellSize) + "z";
  const double logMost = std::log1p(static_cast<double>(most));
  for (const auto& [cell, count] : report.chromaticity) {
    // The cell index runs along u' first: the remainder is the column and the quotient is the row,
    // counted from the bottom.
    const int i = cell % kQcChromaSide;
    const int j = cell / kQcChromaSide;
    const double t = std::log1p(static_cast<double>(count)) / logMost;
    // The fullest cell has t = 1 and would land on index 8, hence the clamp. With a largest count
    // of 1000, a count of 10 gives t = 0.347 and shade 2.
    std::string& d = shades[std::clamp(static_cast<int>(t * kShades), 0, kShades - 1)];
    d += 'M';
    d += std::to_string(left + i * cellSize);
    d += ' ';
    // The square is drawn downwards from its top edge, which for row j is the lower edge of row j
    // + 1.
    d += std::to_string(top + size - (j + 1) * cellSize);
    d += square;
  }
  out += "<g class=\"density\" fill=\"#203040\">";
  for (int s = 0; s < kShades; ++s) {
    // num rounds the opacity to a tenth, which still leaves eight different values; more shades
    // than this would start to coincide.
    if (!shades[s].empty()) out += "<path fill-opacity=\"" + num((s + 1.0) / kShades) + "\" d=\"" + shades[s] + "\"/>";
  }
  out += "</g>";

  std::string locus = "M";
  for (std::size_t k = 0; k < kSpectralLocusUvCount; ++k) {
    locus += (k > 0 ? "L" : "") + num(px(kSpectralLocusUv[k].u)) + " " + num(py(kSpectralLocusUv[k].v));
  }
  // The closing Z joins the last point to the first by a straight line.
  out += "<path class=\"locus\" d=\"" + locus + "Z\" fill=\"none\" stroke=\"#000\" stroke-width=\"1.5\"/>";
  struct Gamut {
    const char* name;
    // The u', v' pairs of red, green and blue, in that order.
    double uv[6];
    const char* colour;
  };
  const Gamut gamuts[] = {{"BT.709", {0.451, 0.523, 0.125, 0.563, 0.175, 0.158}, kBt709Colour},
                          {"DCI-P3", {0.496, 0.526, 0.099, 0.578, 0.175, 0.158}, kP3Colour},
                          {"BT.2020", {0.557, 0.517, 0.056, 0.587, 0.159, 0.126}, "#e377c2"}};
  int row = 0;
  for (const Gamut& g : gamuts) {
    out += "<path class=\"gamut\" d=\"M" + num(px(g.uv[0])) + " " + num(py(g.uv[1])) + "L" + num(px(g.uv[2])) + " " +
           num(py(g.uv[3])) + "L" + num(px(g.uv[4])) + " " + num(py(g.uv[5])) + "Z\" fill=\"none\" stroke=\"" +
           g.colour + "\" stroke-width=\"2\"><title>" + g.name + "</title></path>";
    out += line(left + size + 16, top + 20 + row * 22, left + size + 36, top + 20 + row * 22, g.colour,
                " stroke-width=\"3\"") +
           text(left + size + 42, top + 24 + row * 22, g.name);
    ++row;
  }
  // `row` has now counted past the gamuts, so the density entry falls on the next legend line; a
  // gamut added to the table moves it down by itself.
  out += "<rect x=\"" + std::to_string(left + size + 16) + "\" y=\"" + std::to_string(top + 14 + row * 22) +
         "\" width=\"20\" height=\"10\" fill=\"#203040\"/>" +
         text(left + size + 42, top + 24 + row * 22, "pixels (density)");
  out += "<rect x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(top) + "\" width=\"" + std::to_string(size) +
         "\" height=\"" + std::to_string(size) + "\" fill=\"none\" stroke=\"#000\"/>";
  return out + "</svg>";
}

}  // namespace korvane
