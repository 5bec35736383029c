/*
 * Reads JSON and CSV reports back into a ReportRecord and takes only whole ones. readReport picks
 * the format by the file name and loads the text, and parseReport hands it to JsonReader or
 * readCsv, which share the helpers for numbers, frame fields, summary fields and bins. parseReport
 * then checks what needs the entire record: the columns against the declaration, the row numbers
 * and the counts. readReports does this for many files in parallel and reports the first failure
 * in the order of the paths. The error texts start with a verb and so read on after a file name.
 */
#include "report/report_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <iterator>
#include <string_view>
#include <vector>

#include "core/parallel.h"
#include "report/report_writer.h"

namespace korvane {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A number field: "null" in JSON and an empty field in CSV have no value.
template <class T>
bool readNumber(std::string_view text, T& value) {
  // The value is set even when there is none: NaN for a floating type, -1 for an integer. An
  // unsigned type would get its largest value this way, so parseBinCount turns away an absent
  // count first.
  if (text.empty() || text == "null") {
    if constexpr (std::is_floating_point_v<T>) {
      value = static_cast<T>(kNaN);
    } else {
      value = -1;
    }
    return true;
  }
  // The whole text must be used up: "12x" stops at the x and fails, and "+12" or a leading space
  // fails at once, as from_chars takes neither.
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Sets frame field `index` (of kReportFrameKeys); false for a bad value.
bool setFrameField(QcFrame& f, std::size_t index, std::string_view v) {
  // The case numbers follow the order of kReportFrameKeys, which both readers count through, so a
  // key added or moved there needs the same change here.
  switch (index) {
    case 0: return readNumber(v, f.m_frameNumber);
    case 1: return readNumber(v, f.m_maxLuminance);
    case 2: return readNumber(v, f.m_minLuminance);
    case 3: return readNumber(v, f.m_avgLuminance);
    case 4: return readNumber(v, f.m_maxRgb);
    case 5: return readNumber(v, f.m_fall);
    case 6: return readNumber(v, f.m_outsideBt709);
    case 7: return readNumber(v, f.m_outsideP3);
    case 8: return readNumber(v, f.m_aboveLevel);
    case 9: return readNumber(v, f.m_invalid);
    // parseReport accepts this column only beside a declared mastering display, so an absent
    // value, read as -1, is refused here while the other fields accept it.
    case 10: return readNumber(v, f.m_outsideMastering) && f.m_outsideMastering >= 0;
    default: return false;
  }
}

constexpr std::size_t kFrameKeyCount = kReportFrameKeyCount;
// The keys with their lengths, compared in place.
const std::vector<std::string_view> kFrameKeys(std::begin(kReportFrameKeys), std::end(kReportFrameKeys));

// What the summary holds of its own; the figures are derived again from the frames and
// the histogram by a merge, and compared here with what the file says.
struct SummaryFields {
  bool level = false, requested = false, missing = false;
};

// An unknown key gives false, which the JSON reader takes as damage and the CSV reader as a line
// of a further section.
bool setSummaryField(QcSummary& s, SummaryFields& seen, std::string_view key, std::string_view v) {
  if (key == "max_cll") return readNumber(v, s.m_maxCll);
  if (key == "max_cll_frame") return readNumber(v, s.m_maxCllFrame);
  if (key == "max_fall") return readNumber(v, s.m_maxFall);
  if (key == "max_fall_frame") return readNumber(v, s.m_maxFallFrame);
  if (key == "light_level_99_99") return readNumber(v, s.m_lightLevel9999);
  if (key == "frames_above_level") return readNumber(v, s.m_framesAboveLevel);
  if (key == "frames_reported") return readNumber(v, s.m_framesReported);
  // The comma operator marks the key as seen and then returns what readNumber says. These three
  // are the summary keys that both readers look for when they test for missing parts.
  if (key == "level") return seen.level = true, readNumber(v, s.m_level);
  if (key == "frames_requested") return seen.requested = true, readNumber(v, s.m_framesRequested);
  if (key == "missing_frame") return seen.missing = true, readNumber(v, s.m_missingFrame);
  return false;
}

using BinCounts = std::vector<std::pair<std::int32_t, std::uint64_t>>;

// A finite number.
bool readFinite(std::string_view text, double& value) { return readNumber(text, value) && std::isfinite(value); }

// A declared light level (MaxCLL or MaxFALL): a whole number of cd/m2, or none.
bool readLightLevel(std::string_view text, Hdr10Metadata& d, unsigned& value, int& given) {
  // No value leaves `given` as it is, so whole() can tell a pair of levels from a single one.
  if (text.empty() || text == "null") return true;
  double v = 0.0;
  // Read as a double, so "1e3" gives 1000, while "1000.5" fails because its floor is 1000. The
  // upper limit is the largest 32-bit unsigned value, beyond which the cast would be undefined.
  if (!readFinite(text, v) || v < 0.0 || v > 4294967295.0 || v != std::floor(v)) return false;
  value = static_cast<unsigned>(v);
  d.m_hasLightLevel = true;
  ++given;
  return true;
}

// What a reader gathers of the declared section: the metadata and the pixels with a
// chromaticity are kept; the light level and the verdicts are judged again from the
// summary and the rows when the record is written.
struct DeclaredFields {
  Hdr10Metadata metadata;
  bool seen = false;
  bool coloured = false;
  int lightLevels = 0;  // MaxCLL and MaxFALL are declared together
  // The count of coloured pixels must come with a mastering display and not without one; a single
  // light level leaves lightLevels at 1 and fails.
  bool whole() const { return coloured == metadata.m_hasMastering && (lightLevels == 0 || lightLevels == 2); }
};

// One non-empty bin below `bins`, after the bins before it.
bool parseBinCount(std::string_view bin, std::string_view count, BinCounts& to, std::int32_t bins) {
  std::int32_t b = 0;
  std::uint64_t n = 0;
  // A null bin reads as -1 and fails the range check, but a null count would wrap to a huge one,
  // hence the test for it beforehand.
  if (bin.empty() || count.empty() || count == "null" || !readNumber(bin, b) || !readNumber(count, n) || b < 0 || b >= bins || n == 0) return false;
  // Strictly rising bins also rule out duplicates: after bin 7, a second 7 is refused just like a
  // 5.
  if (!to.empty() && to.back().first >= b) return false;
  to.emplace_back(b, n);
  return true;
}

// ---- JSON, as the writer lays it out but with any white space ----

class JsonReader {
 public:
  // Holds pointers into `text` and a reference to `r`, so both must outlive the reader. The cursor
  // only moves forward, so read() is good for one call.
  JsonReader(const std::string& text, ReportRecord& r) : m_p(text.data()), m_begin(text.data()), m_end(text.data() + text.size()), m_r(r) {}

  bool read(std::string& error) {
    // Members may come in any order. Each flag here is set only when its member was parsed, and
    // the required ones are tested after the closing brace.
    bool source = false, first = false, frames = false, summary = false, histogram = false;
    SummaryFields seen;
    DeclaredFields declared;
    if (!lit('{')) return fail(error, "no report object");
    do {
      std::string key;
      if (!string(key) || !lit(':')) return fail(error, "a damaged member");
      bool ok = true;
      if (key == "source") {
        ok = source = string(m_r.source);
      } else if (key == "first_frame") {
        ok = first = readNumber(token(), m_r.firstFrame) && m_r.firstFrame >= 0;
      } else if (key == "settings") {
        ok = settings();
      } else if (key == "frames") {
        ok = frames = frameRows();
      } else if (key == "summary") {
        ok = summary = summaryObject(seen);
      } else if (key == "histogram") {
        ok = histogram = binPairs(m_r.histogram, kQcLevelBins);
      } else if (key == "chromaticity") {
        ok = binPairs(m_r.chromaticity, kQcChromaCells);
      } else if (key == "declared") {
        // A second "declared" is refused: it would append its changes to the first one's and go on
        // counting its light levels.
        ok = !declared.seen && declaredObject(declared);
      } else if (key == "shards") {
        ok = shards();
      } else {
        // White space is skipped before the start is noted, so the section keeps the raw text of
        // the value alone, as written.
        const char* start = (ws(), m_p);
        ok = skipValue();
        m_r.sections.push_back({key, std::string(start, m_p), ""});
      }
      if (!ok) return fail(error, "a damaged \"" + key + "\"");
    } while (lit(','));
    if (!lit('}')) return fail(error, "the report object does not close");
    ws();
    if (m_p != m_end) return fail(error, "text after the report object");
    // The writer ends the text with a line end: without it the file was cut short.
    if (m_end[-1] != '\n') return fail(error, "no line end after the report object");
    if (!source || !first || !frames || !summary || !histogram || !seen.level || !seen.requested || !seen.missing) {
      return fail(error, "a part missing");
    }
    if (declared.seen) m_r.declared = declared.metadata;
    return true;
  }

  // The frame keys each row holds, 0 without rows.
  std::size_t rowKeys() const { return m_rowKeys; }

 private:
  // Returns false so that callers can return it directly. The byte is where the cursor stopped,
  // which can lie past the damage itself.
  bool fail(std::string& error, const std::string& what) {
    error = "is not a whole report (" + what + " near byte " + std::to_string(m_p - m_begin) + ")";
    return false;
  }
  void ws() {
    while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) ++m_p;
  }
  // White space is skipped even when the character does not match, but the character itself is
  // used up only on a match, so callers can try one after another.
  bool lit(char c) {
    ws();
    if (m_p < m_end && *m_p == c) {
      ++m_p;
      return true;
    }
    return false;
  }
  bool peek(char c) {
    ws();
    return m_p < m_end && *m_p == c;
  }
  // A number or null, as text.
  std::string_view token() {
    // Collects characters without checking their order; readNumber decides whether they make a
    // number. The view points into the text and can be empty.
    ws();
    const char* start = m_p;
    while (m_p < m_end && numberChar(*m_p)) ++m_p;
    return {start, static_cast<std::size_t>(m_p - start)};
  }
  static bool numberChar(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E' || c == 'n' ||
           c == 'u' || c == 'l';
  }
  bool string(std::string& out) {
    out.clear();
    if (!lit('"')) return false;
    // Most texts hold no escape: taken whole up to the closing quote.
    const char* quote = static_cast<const char*>(std::memchr(m_p, '"', static_cast<std::size_t>(m_end - m_p)));
    // A backslash before the first quote means that quote may be escaped, as in "a\"b", and the
    // loop below decides. With no quote at all the loop fails, at the latest at the end of the
    // text.
    if (quote != nullptr && std::memchr(m_p, '\\', static_cast<std::size_t>(quote - m_p)) == nullptr) {
      out.assign(m_p, quote);
      m_p = quote + 1;
      return true;
    }
    while (m_p < m_end && *m_p != '"') {
      char c = *m_p++;
      if (c == '\\') {
        if (m_p >= m_end) return false;
        const char e = *m_p++;
        if (e == 'u') {
          unsigned code = 0;
          if (m_end - m_p < 4 || std::from_chars(m_p, m_p + 4, code, 16).ptr != m_p + 4) return false;
          m_p += 4;
          if (code < 0x80) {
            out += static_cast<char>(code);
          } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          continue;
        }
        // The two strings run in parallel: 'n' is at index 5 of the first, and index 5 of the
        // second is the line feed.
        const char* from = "\"\\/bfnrt";
        const char* to = "\"\\/\b\f\n\r\t";
        const char* at = std::strchr(from, e);
        // strchr also finds the terminating zero, so a zero byte after the backslash needs its own
        // test.
        if (at == nullptr || e == '\0') return false;
        c = to[at - from];
      }
      out += c;
    }
    // The loop stops at the closing quote or at the end; only the quote counts as success, and the
    // cursor steps past it.
    return m_p++ < m_end;
  }
  // Nested values are passed over by recursion, one call for each level, and their shape is
  // checked on the way.
  bool skipValue() {
    ws();
    if (m_p >= m_end) return false;
    if (*m_p == '"') {
      std::string ignored;
      return string(ignored);
    }
    if (*m_p == '{' || *m_p == '[') {
      const char close = *m_p == '{' ? '}' : ']';
      ++m_p;
      if (lit(close)) return true;
      do {
        if (close == '}') {
          std::string ignored;
          if (!string(ignored) || !lit(':')) return false;
        }
        if (!skipValue()) return false;
      } while (lit(','));
      return lit(close);
    }
    const std::string_view rest(m_p, static_cast<std::size_t>(m_end - m_p));
    // These words need their own test, since token() takes only the characters of numbers and of
    // null.
    for (const std::string_view word : {std::string_view("true"), std::string_view("false")}) {
      if (rest.substr(0, word.size()) == word) {
        m_p += word.size();
        return true;
      }
    }
    return !token().empty();
  }
  bool settings() {
    if (!lit('{')) return false;
    if (lit('}')) return true;
    do {
      KeyValue k;
      if (!string(k.key) || !lit(':')) return false;
      ws();
      if (m_p < m_end && *m_p == '"') {
        if (!string(k.value)) return false;
      } else {
        // A bare number is kept as the text written, so 24 and 24.0 are different values to a
        // merge.
        const std::string_view v = token();
        if (v.empty()) return false;
        k.value.assign(v);
      }
      m_r.settings.push_back(std::move(k));
    } while (lit(','));
    return lit('}');
  }
  // The key `expected` in quotes at the cursor.
  bool key(std::string_view expected) {
    ws();
    // The length test comes first so that neither the compare nor the look at the closing quote
    // reads past the end: a key of 4 characters needs 6 bytes.
    if (static_cast<std::size_t>(m_end - m_p) < expected.size() + 2 || m_p[0] != '"' ||
        std::memcmp(m_p + 1, expected.data(), expected.size()) != 0 || m_p[expected.size() + 1] != '"') {
      return false;
    }
    m_p += expected.size() + 2;
    return true;
  }
  // Rows hold the frame keys in the writer's order, all rows the same keys.
  bool frameRows() {
    if (!lit('[')) return false;
    if (lit(']')) return true;
    do {
      QcFrame f{};
      if (!lit('{')) return false;
      std::size_t k = 0;
      for (; k < kFrameKeyCount; ++k) {
        // Only the last key may be absent. The loop then ends with k one lower, so k is the number
        // of keys this row holds.
        if (k + 1 == kFrameKeyCount && peek('}')) break;  // no mastering display declared
        if ((k > 0 && !lit(',')) || !key(kFrameKeys[k]) || !lit(':') || !setFrameField(f, k, token())) {
          return false;
        }
      }
      if (!lit('}') || (m_rowKeys != 0 && m_rowKeys != k)) return false;
      m_rowKeys = k;
      m_r.frames.push_back(f);
    } while (lit(','));
    return lit(']');
  }
  // The "declared" object as declaredJson writes it.
  bool declaredObject(DeclaredFields& out) {
    out.seen = true;
    Hdr10Metadata& d = out.metadata;
    if (!lit('{')) return false;
    do {
      std::string name;
      if (!string(name) || !lit(':')) return false;
      bool ok = true;
      if (name == "source") {
        ok = peek('"') ? string(d.m_source) : token() == "null";
      } else if (name == "mastering_display") {
        ok = masteringDisplay(d);
      } else if (name == "max_cll") {
        ok = readLightLevel(token(), d, d.m_maxCLL, out.lightLevels);
      } else if (name == "max_fall") {
        ok = readLightLevel(token(), d, d.m_maxFALL, out.lightLevels);
      } else if (name == "changes") {
        ok = changes(d.m_changes);
      } else if (name == "coloured_pixels") {
        ok = out.coloured = readNumber(token(), m_r.colouredPixels) && m_r.colouredPixels >= 0;
      } else if (name == "light_level_99_99" || name == "verdicts") {
        ok = skipValue();
      } else {
        ok = false;
      }
      if (!ok) return false;
    } while (lit(','));
    return lit('}') && out.whole();
  }
  bool masteringDisplay(Hdr10Metadata& d) {
    if (!peek('{')) return token() == "null";
    d.m_hasMastering = true;
    double* p = d.m_masteringPrimaries;
    // The members of this object must come in this order. The eight coordinates share one array:
    // six of the primaries, then two of the white point.
    return lit('{') && key("primaries") && lit(':') && finiteList(p, 6) && lit(',') && key("white_point") &&
           lit(':') && finiteList(p + 6, 2) && lit(',') && key("min_luminance") && lit(':') &&
           readFinite(token(), d.m_masteringMinLuminance) && lit(',') && key("max_luminance") && lit(':') &&
           readFinite(token(), d.m_masteringMaxLuminance) && lit('}');
  }
  bool finiteList(double* v, int n) {
    if (!lit('[')) return false;
    for (int i = 0; i < n; ++i) {
      // A shorter list fails at the missing comma, a longer one at the closing bracket, so v is
      // never written past n values.
      if ((i > 0 && !lit(',')) || !readFinite(token(), v[i])) return false;
    }
    return lit(']');
  }
  // One line of text each, joined as Hdr10Metadata keeps them.
  bool changes(std::string& out) {
    if (!lit('[')) return false;
    if (lit(']')) return true;
    std::string line;
    do {
      if (!string(line)) return false;
      // ["a", "b"] becomes "a\nb\n", the same text setDeclaredLine builds from two lines, so
      // shards of both formats compare equal.
      out += line + "\n";
    } while (lit(','));
    return lit(']');
  }
  bool summaryObject(SummaryFields& seen) {
    if (!lit('{')) return false;
    std::string key;
    do {
      if (!string(key) || !lit(':')) return false;
      if (key == "gaps") {
        if (!gapList()) return false;
      } else if (!setSummaryField(m_r.summary, seen, key, token())) {
        return false;
      }
    } while (lit(','));
    return lit('}');
  }
  bool gapList() {
    if (!lit('[')) return false;
    if (lit(']')) return true;
    do {
      FrameRange g{};
      // Both ends are included: [100, 119] stands for 20 frames.
      if (!lit('[') || !readNumber(token(), g.first) || !lit(',') || !readNumber(token(), g.last) || !lit(']')) {
        return false;
      }
      m_r.gaps.push_back(g);
    } while (lit(','));
    return lit(']');
  }
  bool binPairs(BinCounts& to, std::int32_t bins) {
    if (!lit('[')) return false;
    if (lit(']')) return true;
    do {
      if (!lit('[')) return false;
      const std::string_view bin = token();
      if (!lit(',')) return false;
      const std::string_view count = token();
      if (!lit(']') || !parseBinCount(bin, count, to, bins)) return false;
    } while (lit(','));
    return lit(']');
  }
  bool shards() {
    if (!lit('[')) return false;
    if (lit(']')) return true;
    do {
      std::string name;
      if (!string(name)) return false;
      m_r.shards.push_back(std::move(name));
    } while (lit(','));
    return lit(']');
  }

  const char* m_p;
  const char* m_begin;
  const char* m_end;
  ReportRecord& m_r;
  std::size_t m_rowKeys = 0;
};

// ---- CSV ----

// A CSV field as the writer quotes it.
bool unquote(std::string_view field, std::string& out) {
  out.clear();
  if (field.empty() || field.front() != '"') {
    out.assign(field);
    return true;
  }
  if (field.size() < 2 || field.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < field.size(); ++i) {
    out += field[i];
    if (field[i] == '"') {
      // Inside the quotes a quote must be doubled: "a""b" gives a"b. The second test refuses a
      // lone quote that has only the closing one after it.
      if (field[i + 1] != '"' || i + 2 >= field.size()) return false;
      ++i;
    }
  }
  return true;
}

// Calls `each` with every space-separated word of `text`; false when it refuses one.
template <class F>
bool words(std::string_view text, F each) {
  // An empty text has no words and succeeds, so a histogram line without bins is valid; two spaces
  // in a row pass on an empty word.
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    if (!each(text.substr(0, space))) return false;
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  return true;
}

// A "# declared_..." or "# verdict,..." line of declaredCsv; false for a damaged one.
bool setDeclaredLine(std::string_view key, std::string_view v, DeclaredFields& out, ReportRecord& r) {
  out.seen = true;
  Hdr10Metadata& d = out.metadata;
  const auto finiteWords = [&](double* to, int n) {
    int i = 0;
    // The test i < n keeps extra words from being written past the array, and i == n at the end
    // refuses too few.
    return words(v, [&](std::string_view w) { return i < n && readFinite(w, to[i++]); }) && i == n;
  };
  // Depends on the primaries line coming earlier, as that sets m_hasMastering: with a mastering
  // display declared, an empty luminance is refused.
  const auto luminance = [&](double& to) { return v.empty() ? !d.m_hasMastering : readFinite(v, to); };
  if (key == "verdict" || key == "declared_light_level_99_99") return true;
  if (key == "declared_source") return d.m_source.assign(v), true;
  if (key == "declared_mastering_primaries") return d.m_hasMastering = true, finiteWords(d.m_masteringPrimaries, 6);
  if (key == "declared_mastering_white_point") return d.m_hasMastering && finiteWords(d.m_masteringPrimaries + 6, 2);
  if (key == "declared_mastering_min_luminance") return luminance(d.m_masteringMinLuminance);
  if (key == "declared_mastering_max_luminance") return luminance(d.m_masteringMaxLuminance);
  if (key == "declared_max_cll") return readLightLevel(v, d, d.m_maxCLL, out.lightLevels);
  if (key == "declared_max_fall") return readLightLevel(v, d, d.m_maxFALL, out.lightLevels);
  if (key == "declared_coloured_pixels") {
    return out.coloured = readNumber(v, r.colouredPixels) && r.colouredPixels >= 0;
  }
  if (key == "declared_change") {
    std::string line;
    if (!unquote(v, line)) return false;
    d.m_changes += line + "\n";
    return true;
  }
  return false;
}

bool readCsv(const std::string& text, ReportRecord& r, std::size_t& rowKeys, std::string& error) {
  std::string_view rest(text);
  std::size_t lineNumber = 0;
  const auto fail = [&](const std::string& what) {
    error = "is not a whole report (" + what + " in line " + std::to_string(lineNumber) + ")";
    return false;
  };
  // The header without the mastering display's count, and with it.
  std::string header;
  for (std::size_t i = 0; i + 1 < kFrameKeyCount; ++i) header.append(i > 0 ? "," : "").append(kFrameKeys[i]);
  const std::string masteringHeader = header + "," + std::string(kFrameKeys[kFrameKeyCount - 1]);
  bool source = false, first = false, histogram = false, ended = false;
  SummaryFields seen;
  DeclaredFields declared;
  std::string value;
  while (!rest.empty()) {
    ++lineNumber;
    const std::size_t eol = rest.find('\n');
    if (eol == std::string_view::npos) return fail("a line cut short");
    const std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(eol + 1);
    if (ended) return fail("text after the end");
    if (lineNumber == 1) {
      if (line != header && line != masteringHeader) return fail("not the frame header");
      rowKeys = line == header ? kFrameKeyCount - 1 : kFrameKeyCount;
      continue;
    }
    if (line.rfind("# ", 0) != 0) {
      // The source line opens the summary, so no row may follow it.
      if (source) return fail("a frame row after the summary");
      QcFrame f{};
      std::string_view fields = line;
      for (std::size_t i = 0; i < rowKeys; ++i) {
        const std::size_t comma = fields.find(',');
        // The comma must be absent at the last field and only there, which catches rows with too
        // few and too many fields alike.
        if ((comma == std::string_view::npos) != (i + 1 == rowKeys)) return fail("a damaged frame row");
        if (!setFrameField(f, i, fields.substr(0, comma))) return fail("a damaged frame row");
        if (comma != std::string_view::npos) fields.remove_prefix(comma + 1);
      }
      r.frames.push_back(f);
      continue;
    }
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) {
      if (line == "# end") {
        ended = true;
        continue;
      }
      return fail("a damaged summary line");
    }
    // "# level,1000" has its first comma at 7, so the key is the 5 characters from 2 on; later
    // commas belong to the value.
    const std::string_view key = line.substr(2, comma - 2);
    const std::string_view v = line.substr(comma + 1);
    bool ok = true;
    if (key == "source") {
      ok = source = unquote(v, r.source);
    } else if (key == "first_frame") {
      ok = first = readNumber(v, r.firstFrame) && r.firstFrame >= 0;
    } else if (key.rfind("key ", 0) == 0) {
      ok = unquote(v, value);
      r.settings.push_back({std::string(key.substr(4)), value});
    } else if (key == "gaps") {
      ok = words(v, [&](std::string_view w) {
        const std::size_t dash = w.find('-');
        FrameRange g{};
        if (dash == std::string_view::npos || !readNumber(w.substr(0, dash), g.first) ||
            !readNumber(w.substr(dash + 1), g.last)) {
          return false;
        }
        r.gaps.push_back(g);
        return true;
      });
    } else if (key == "histogram") {
      histogram = true;
      ok = words(v, [&](std::string_view w) {
        const std::size_t colon = w.find(':');
        return colon != std::string_view::npos &&
               parseBinCount(w.substr(0, colon), w.substr(colon + 1), r.histogram, kQcLevelBins);
      });
    } else if (key == "chromaticity") {
      ok = words(v, [&](std::string_view w) {
        const std::size_t colon = w.find(':');
        return colon != std::string_view::npos &&
               parseBinCount(w.substr(0, colon), w.substr(colon + 1), r.chromaticity, kQcChromaCells);
      });
    } else if (key == "shard") {
      ok = unquote(v, value);
      r.shards.push_back(value);
    } else if (key == "verdict" || key.rfind("declared_", 0) == 0) {
      ok = setDeclaredLine(key, v, declared, r);
    } else if (!setSummaryField(r.summary, seen, key, v)) {
      // Unknown lines all go into one nameless section, whole and in the order they come, with
      // their "# " prefix.
      if (r.sections.empty() || r.sections.back().name != "") r.sections.push_back({"", "", ""});
      r.sections.back().csv.append(line).append("\n");
    }
    if (!ok) return fail("a damaged \"" + std::string(key) + "\"");
  }
  // Without this line a file cut off between two lines could look whole.
  if (!ended) return fail("no \"# end\" line");
  if (!source || !first || !histogram || !seen.level || !seen.requested || !seen.missing) {
    return fail("a part missing");
  }
  if (declared.seen && !declared.whole()) return fail("a damaged declared section");
  if (declared.seen) r.declared = declared.metadata;
  return true;
}

bool readWhole(const std::string& path, std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  struct stat st {};
  // The size is taken as the length to read, which suits a regular file only; a directory or a
  // pipe is refused.
  bool ok = ::fstat(::fileno(file), &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    text.resize(static_cast<std::size_t>(st.st_size));
    ok = std::fread(text.data(), 1, text.size(), file) == text.size();
  }
  std::fclose(file);
  // readReport shows errno as text; a refused or short file can leave it at 0, which would not
  // read as a failure.
  if (!ok && errno == 0) errno = EIO;
  return ok;
}

}  // namespace

bool parseReport(const std::string& text, bool csv, ReportRecord& report, std::string& error) {
  report = ReportRecord{};
  std::size_t rowKeys = 0;
  if (csv) {
    if (!readCsv(text, report, rowKeys, error)) return false;
  } else {
    JsonReader reader(text, report);
    if (!reader.read(error)) return false;
    rowKeys = reader.rowKeys();
  }
  // Checked here because rows can be read before the declaration is known. Zero means a JSON
  // report without rows, which shows no columns to compare.
  if (rowKeys != 0 && rowKeys != frameKeyCount(report)) {
    error = hasMasteringColumn(report)
                ? "is not a whole report (a mastering display is declared, but the rows hold no outside_mastering)"
                : "is not a whole report (the rows hold outside_mastering, but no mastering display is declared)";
    return false;
  }
  for (std::size_t i = 0; i < report.frames.size(); ++i) {
    const std::int64_t expected = static_cast<std::int64_t>(report.firstFrame) + static_cast<std::int64_t>(i);
    // With first frame 100, row 3 must be frame 103. mergeReports relies on this when it takes the
    // row count for the range held.
    if (report.frames[i].m_frameNumber != expected) {
      error = "is not a whole report (row " + std::to_string(i) + " is frame " + std::to_string(report.frames[i].m_frameNumber) +
              ", not " + std::to_string(expected) + ")";
      return false;
    }
  }
  // First frame 2147483000 with 648 frames just passes, its last frame being 2147483647; 649
  // frames fail. The sum is made in 64 bits and cannot overflow.
  if (static_cast<std::int64_t>(report.firstFrame) + report.summary.m_framesRequested > 2147483648LL) {
    error = "is not a whole report (its frames run past frame 2147483647)";
    return false;
  }
  // Fewer rows than requested is a valid report of a run that ended early; a row count other than
  // the one reported is not.
  if (report.summary.m_framesReported != static_cast<std::int32_t>(report.frames.size()) ||
      report.summary.m_framesRequested < report.summary.m_framesReported) {
    error = "is not a whole report (" + std::to_string(report.frames.size()) + " frame rows, the summary counts " +
            std::to_string(report.summary.m_framesReported) + " of " +
            std::to_string(report.summary.m_framesRequested) + ")";
    return false;
  }
  return true;
}

bool readReport(const std::string& path, ReportRecord& report, std::string& error) {
  const ReportFormat format = reportFormatOf(path);
  if (format == ReportFormat::None || format == ReportFormat::Html) {
    error = "is not a report name (it ends neither in .json nor in .csv)";
    return false;
  }
  std::string text;
  if (!readWhole(path, text)) {
    error = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  return parseReport(text, format == ReportFormat::Csv, report, error);
}

}  // namespace korvane

namespace korvane {

std::size_t readReports(const std::vector<std::string>& paths, std::vector<ReportRecord>& reports, std::string& error) {
  reports.assign(paths.size(), ReportRecord{});
  std::vector<std::string> errors(paths.size());
  // Elements are char and not bool, because vector<bool> packs several into one byte and threads
  // writing neighbours would collide.
  std::vector<char> failed(paths.size(), 0);
  parallelBlocks(static_cast<std::int64_t>(paths.size()), 1, [&](int, std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) {
      const auto k = static_cast<std::size_t>(i);
      failed[k] = !readReport(paths[k], reports[k], errors[k]);
    }
  });
  // The lowest failing index is returned, whichever thread failed first, so the message does not
  // depend on timing; paths.size() means success.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (failed[i]) {
      error = errors[i];
      return i;
    }
  }
  return paths.size();
}

}  // namespace korvane
