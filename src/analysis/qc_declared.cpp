/*
 * Judges declared HDR10 metadata against measured figures and writes the result as JSON, CSV or
 * one-line text. A gamut count built from the declared primaries is fed frame by frame: beginFrame
 * clears the chunk counters, measureRow fills them and endFrame folds them into the run totals.
 * judgeDeclaration then reads those totals together with the run summary and returns a fixed list
 * of verdicts, which the writers only format. A missing figure travels as NaN and becomes null in
 * JSON and an empty field in CSV.
 */
#include "analysis/qc_declared.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace korvane {

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
// A fraction, not a percentage: 207 outside of 2073600 coloured pixels is 0.0000998 and passes,
// 208 is 0.0001003 and fails.
constexpr double kOutsideAllowed = 0.0001;

// Gives the shortest decimal text that reads back as the same double, whatever the locale. JSON
// has no NaN or infinity, hence null.
std::string number(double v) {
  if (!std::isfinite(v)) return "null";
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, v);
  return std::string(text, r.ptr);
}

std::string jsonText(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    // The cast keeps UTF-8 bytes from 0x80 up out of this branch; as signed chars they would be
    // negative and turn into spaces.
    if (static_cast<unsigned char>(ch) < 0x20) {
      out += ' ';
      continue;
    }
    out += ch;
  }
  return out + "\"";
}

// A final line end adds no empty entry, but an empty line in the middle is kept: "a\n\nb" gives
// "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// Whole cd/m2 as CTA-861.3 states the levels.
double whole(double v) { return std::isfinite(v) ? std::floor(v + 0.5) : v; }

// Only the comparison uses the rounded level; the verdict carries the measured figure as it came.
// Against a declared 1000, 1000.4 rounds to 1000 and passes, 1000.5 rounds to 1001 and fails.
// `known` must be false when the measured figure is NaN, since NaN would compare as a fail.
QcVerdict atMost(const char* check, double measured, double declared, bool known) {
  if (!known) return {check, QcOutcome::Unknown, measured, known ? declared : kNone};
  return {check, whole(measured) <= declared ? QcOutcome::Pass : QcOutcome::Fail, measured, declared};
}

}  // namespace

// Must run before a frame's first measureRow, which indexes these counters by chunk without a
// check. The run totals are left as they are.
void QcGamutCount::beginFrame(std::size_t chunks) {
  m_chunkOutside.assign(chunks, 0);
  m_chunkColoured.assign(chunks, 0);
}

void QcGamutCount::measureRow(int chunk, const float* const (&xyz)[3], std::int64_t width) {
  std::int64_t outside = 0, coloured = 0;
  for (std::int64_t c = 0; c < width; ++c) {
    const float s = (xyz[1][c] + xyz[0][c]) + xyz[2][c];
    // Written as a negation so that a NaN sum is skipped along with zero and negative ones; the
    // division below then has a positive finite divisor.
    if (!(s > 0.0f) || !std::isfinite(s)) continue;
    ++coloured;
    outside += !insideGamut(m_triangle, xyz[0][c] / s, xyz[1][c] / s);
  }
  // The row is counted in locals and added once. The slot is updated without a lock, so two
  // threads must not measure under the same chunk number at once.
  m_chunkOutside[static_cast<std::size_t>(chunk)] += outside;
  m_chunkColoured[static_cast<std::size_t>(chunk)] += coloured;
}

// Call once per frame: a second call without beginFrame would add the same chunk counts to the run
// totals again.
void QcGamutCount::endFrame() {
  m_frameOutside = 0;
  for (std::size_t k = 0; k < m_chunkOutside.size(); ++k) {
    m_frameOutside += m_chunkOutside[k];
    m_coloured += m_chunkColoured[k];
  }
  m_outside += m_frameOutside;
}

void masteringTriangle(const Hdr10Metadata& d, Vec2 (&triangle)[3]) {
  const double* p = d.m_masteringPrimaries;
  // The primaries lie as x, y pairs, so k = 1 reads p[2] and p[3]. The white point in p[6] and
  // p[7] plays no part in the triangle.
  for (int k = 0; k < 3; ++k) triangle[k] = {static_cast<float>(p[2 * k]), static_cast<float>(p[2 * k + 1])};
}

std::vector<QcVerdict> judgeDeclaration(const Hdr10Metadata& d, const QcSummary& s, const QcGamutCount* gamut) {
  const bool measured = s.m_framesReported > 0;
  const double cll = measured ? s.m_maxCll : kNone;
  const double fall = measured ? s.m_maxFall : kNone;
  std::vector<QcVerdict> v;
  v.push_back(atMost("max_cll", cll, d.m_maxCLL, measured && d.m_hasLightLevel && d.m_maxCLL > 0));
  v.push_back(atMost("max_fall", fall, d.m_maxFALL, measured && d.m_hasLightLevel && d.m_maxFALL > 0));
  v.push_back(atMost("peak_vs_mastering", cll, d.m_masteringMaxLuminance,
                     measured && d.m_hasMastering && d.m_masteringMaxLuminance > 0.0));
  // Requiring a coloured pixel avoids 0 / 0 on an all-black run, which ends as unknown instead.
  if (gamut != nullptr && d.m_hasMastering && gamut->coloured() > 0) {
    const double share = static_cast<double>(gamut->outside()) / static_cast<double>(gamut->coloured());
    v.push_back({"outside_mastering", share <= kOutsideAllowed ? QcOutcome::Pass : QcOutcome::Fail, share,
                 kOutsideAllowed});
  } else {
    v.push_back({"outside_mastering", QcOutcome::Unknown, kNone, d.m_hasMastering ? kOutsideAllowed : kNone});
  }
  const bool both = d.m_hasLightLevel && d.m_maxCLL > 0 && d.m_maxFALL > 0;
  // Pass means MaxFALL is not above MaxCLL, despite the check's name. Both figures come from the
  // declaration: MaxFALL sits in the measured place and MaxCLL in the declared one, so this
  // verdict needs no measured frame.
  v.push_back({"max_fall_above_max_cll",
               !both ? QcOutcome::Unknown : d.m_maxFALL <= d.m_maxCLL ? QcOutcome::Pass : QcOutcome::Fail,
               d.m_hasLightLevel ? static_cast<double>(d.m_maxFALL) : kNone,
               d.m_hasLightLevel ? static_cast<double>(d.m_maxCLL) : kNone});
  return v;
}

// Unknown does not count as a failure, so a list with nothing declared to check, or an empty list,
// gives false.
bool anyVerdictFails(const std::vector<QcVerdict>& verdicts) {
  for (const QcVerdict& v : verdicts) {
    if (v.outcome == QcOutcome::Fail) return true;
  }
  return false;
}

const char* outcomeName(QcOutcome o) {
  switch (o) {
    case QcOutcome::Pass:
      return "pass";
    case QcOutcome::Fail:
      return "fail";
    case QcOutcome::Unknown:
      return "unknown";
  }
  // Reached only by a value that is none of the enumerators.
  return "unknown";
}

std::string verdictText(const QcVerdict& v) {
  char text[160];
  // snprintf cuts the text at 159 characters rather than overrun the buffer.
  std::snprintf(text, sizeof text, "%s: %s (measured %.6g, declared %.6g)", v.check, outcomeName(v.outcome), v.measured,
                v.declared);
  return text;
}

std::unique_ptr<QcGamutCount> masteringGamutCount(const Hdr10Metadata& d) {
  // The null result is what makes judgeDeclaration report outside_mastering as unknown.
  if (!d.m_hasMastering) return nullptr;
  Vec2 triangle[3];
  masteringTriangle(d, triangle);
  return std::make_unique<QcGamutCount>(triangle);
}

std::string declaredJson(const Hdr10Metadata& d, const std::vector<QcVerdict>& verdicts, double lightLevel9999,
                         std::int64_t colouredPixels) {
  std::string s = "{\"source\": ";
  s += d.m_hasMastering || d.m_hasLightLevel ? jsonText(d.m_source) : "null";
  s += ", \"mastering_display\": ";
  if (d.m_hasMastering) {
    const double* p = d.m_masteringPrimaries;
    s += "{\"primaries\": [" + number(p[0]) + ", " + number(p[1]) + ", " + number(p[2]) + ", " + number(p[3]) + ", " +
         number(p[4]) + ", " + number(p[5]) + "], \"white_point\": [" + number(p[6]) + ", " + number(p[7]) +
         "], \"min_luminance\": " + number(d.m_masteringMinLuminance) +
         ", \"max_luminance\": " + number(d.m_masteringMaxLuminance) + "}";
  } else {
    s += "null";
  }
  s += ", \"max_cll\": " + (d.m_hasLightLevel ? number(d.m_maxCLL) : std::string("null"));
  s += ", \"max_fall\": " + (d.m_hasLightLevel ? number(d.m_maxFALL) : std::string("null"));
  s += ", \"changes\": [";
  const std::vector<std::string> changes = lines(d.m_changes);
  for (std::size_t i = 0; i < changes.size(); ++i) s += (i > 0 ? ", " : "") + jsonText(changes[i]);
  // summarizeQc gives -1 when its histogram is empty; a negative level is written as null, not as
  // a number.
  s += "],\n  \"light_level_99_99\": " + (lightLevel9999 >= 0.0 ? number(lightLevel9999) : std::string("null"));
  if (d.m_hasMastering) s += ",\n  \"coloured_pixels\": " + std::to_string(colouredPixels);
  s += ",\n  \"verdicts\": [";
  for (std::size_t i = 0; i < verdicts.size(); ++i) {
    const QcVerdict& v = verdicts[i];
    s += i == 0 ? "\n   " : ",\n   ";
    // Check and outcome names go in unescaped, so they must stay free of quotes and backslashes.
    s += std::string("{\"check\": \"") + v.check + "\", \"verdict\": \"" + outcomeName(v.outcome) +
         "\", \"measured\": " + number(v.measured) + ", \"declared\": " + number(v.declared) + "}";
  }
  s += "\n  ]}";
  return s;
}

std::string declaredCsv(const Hdr10Metadata& d, const std::vector<QcVerdict>& verdicts, double lightLevel9999,
                        std::int64_t colouredPixels) {
  const auto field = [](double v) { return std::isfinite(v) ? number(v) : std::string(); };
  std::string s;
  s += "# declared_source," + std::string(d.m_hasMastering || d.m_hasLightLevel ? d.m_source : "") + "\n";
  if (d.m_hasMastering) {
    const double* p = d.m_masteringPrimaries;
    // Spaces separate the coordinates so that all six stay within one CSV field.
    s += "# declared_mastering_primaries," + field(p[0]) + " " + field(p[1]) + " " + field(p[2]) + " " + field(p[3]) +
         " " + field(p[4]) + " " + field(p[5]) + "\n";
    s += "# declared_mastering_white_point," + field(p[6]) + " " + field(p[7]) + "\n";
  }
  s += "# declared_mastering_min_luminance," + (d.m_hasMastering ? field(d.m_masteringMinLuminance) : "") + "\n";
  s += "# declared_mastering_max_luminance," + (d.m_hasMastering ? field(d.m_masteringMaxLuminance) : "") + "\n";
  s += "# declared_max_cll," + (d.m_hasLightLevel ? field(d.m_maxCLL) : "") + "\n";
  s += "# declared_max_fall," + (d.m_hasLightLevel ? field(d.m_maxFALL) : "") + "\n";
  for (const std::string& change : lines(d.m_changes)) {
    std::string quoted = "\"";
    // A quote inside a quoted CSV field is doubled: a "b" is written as "a ""b""". The quoting
    // also lets a change contain commas.
    for (const char ch : change) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    s += "# declared_change," + quoted + "\"\n";
  }
  // The row is written even without a level, with its value left empty, whereas the coloured pixel
  // row below is dropped when no mastering display is declared.
  s += "# declared_light_level_99_99," + (lightLevel9999 >= 0.0 ? field(lightLevel9999) : "") + "\n";
  if (d.m_hasMastering) s += "# declared_coloured_pixels," + std::to_string(colouredPixels) + "\n";
  for (const QcVerdict& v : verdicts) {
    s += std::string("# verdict,") + v.check + "," + outcomeName(v.outcome) + "," + field(v.measured) + "," +
         field(v.declared) + "\n";
  }
  return s;
}

}  // namespace korvane
