/*
 * Formats a ReportRecord as JSON or CSV text and hands HTML to formatReportHtml. Both text forms
 * share the helpers for numbers, rows, bins and summary fields, so a figure has the same digits in
 * either and differs only in punctuation and in how a missing value is shown. Key order is fixed
 * by kReportFrameKeys for the rows and by summaryFields for the summary. The declared verdicts are
 * judged anew on every write, from the record as it then stands.
 */
#include "report/report_writer.h"

#include "report/html_report.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <vector>

namespace korvane {

namespace {

// A key's value that JSON takes as it stands (the numeric keys); texts go in quotes.
bool isNumberText(const std::string& value) {
  // For an empty text strtod leaves end at its start, which is also its end, so the test below
  // would take it for a number.
  if (value.empty()) return false;
  char* end = nullptr;
  std::strtod(value.c_str(), &end);
  // The whole text must be consumed, so "24 fps" is quoted. strtod also accepts "nan" and "inf",
  // which JSON has no number for; the search for their letters keeps those as strings.
  return end == value.c_str() + value.size() && value.find_first_of("nNiI") == std::string::npos;
}

// Shortest text that reads back to the same value; nullopt for NaN and infinities.
template <class T>
std::optional<std::string> number(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  char text[64];
  // to_chars does not depend on the locale, so the decimal point is never a comma that would split
  // a CSV field. It writes no terminating zero, hence the end taken from r.ptr.
  const auto r = std::to_chars(text, text + sizeof text, v);
  return std::string(text, r.ptr);
}

std::optional<std::string> frameNumber(std::int32_t n) {
  // A negative frame number stands for no frame and is written as a missing value.
  if (n < 0) return std::nullopt;
  return number(n);
}

// A summary key with its value already formatted. An empty value becomes null in JSON and an empty
// field in CSV, so summaryFields need not know the format.
struct Field {
  const char* key;
  std::optional<std::string> value;
};

// Appends the shortest text of v, or `none` where it has no value, without allocating
// beyond the text's growth.
template <class T>
void append(std::string& out, T v, const char* none) {
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(v)) {
      out += none;
      return;
    }
  }
  char text[64];
  out.append(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// One frame: a JSON object of the frame keys, or a CSV row.
void appendFrame(std::string& out, const QcFrame& f, bool json, bool mastering) {
  const char* none = json ? "null" : "";
  // Advances with each call of field, picking the key name by position. The calls below must
  // therefore keep the order of kReportFrameKeys, or JSON values land under wrong names and CSV
  // values under wrong headings.
  std::size_t key = 0;
  const auto field = [&](auto v) {
    if (json) {
      out += key == 0 ? "{\"" : ", \"";
      out += kReportFrameKeys[key];
      out += "\": ";
    } else if (key > 0) {
      out += ',';
    }
    ++key;
    append(out, v, none);
  };
  field(f.m_frameNumber);
  field(f.m_maxLuminance);
  field(f.m_minLuminance);
  field(f.m_avgLuminance);
  field(f.m_maxRgb);
  field(f.m_fall);
  field(f.m_outsideBt709);
  field(f.m_outsideP3);
  field(f.m_aboveLevel);
  field(f.m_invalid);
  // The optional key is the last one, so leaving it out shifts no other. The same condition sets
  // frameKeyCount, which keeps the CSV header as wide as its rows.
  if (mastering) field(f.m_outsideMastering);
  out += json ? "}" : "\n";
}

// Non-empty bins: "[BIN, N], [BIN, N]" in JSON, "BIN:N BIN:N" in CSV.
void appendBins(std::string& out, const std::vector<std::pair<std::int32_t, std::uint64_t>>& bins, bool json) {
  for (std::size_t i = 0; i < bins.size(); ++i) {
    if (i > 0) out += json ? ", " : " ";
    if (json) out += '[';
    append(out, bins[i].first, "");
    out += json ? ", " : ":";
    append(out, bins[i].second, "");
    if (json) out += ']';
  }
}

std::vector<Field> summaryFields(const QcSummary& s) {
  // With no frame reported the two maxima are written as missing, not as a measured figure.
  const bool any = s.m_framesReported > 0;
  return {
      {"max_cll", any ? number(s.m_maxCll) : std::nullopt},
      {"max_cll_frame", frameNumber(s.m_maxCllFrame)},
      {"max_fall", any ? number(s.m_maxFall) : std::nullopt},
      {"max_fall_frame", frameNumber(s.m_maxFallFrame)},
      {"light_level_99_99", s.m_lightLevel9999 >= 0.0 ? number(s.m_lightLevel9999) : std::nullopt},
      {"frames_above_level", number(s.m_framesAboveLevel)},
      {"level", number(s.m_level)},
      {"frames_reported", number(s.m_framesReported)},
      {"frames_requested", number(s.m_framesRequested)},
      {"missing_frame", frameNumber(s.m_missingFrame)},
  };
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Where char is signed, bytes of UTF-8 text are negative and would pass the control character
    // test; unsigned, they are copied unchanged.
    const auto u = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (u < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string jsonObject(const std::vector<Field>& fields) {
  std::string out = "{";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    out += fields[i].key;
    out += "\": ";
    out += fields[i].value.value_or("null");
  }
  return out + "}";
}

// A CSV field, quoted when it holds a separator, a quote or a line end.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (const char ch : text) {
    // A quote inside a quoted field is doubled: a"b is written as "a""b".
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

bool endsWith(const std::string& text, const char* lowerSuffix) {
  const std::string suffix(lowerSuffix);
  // Keeps the index below from wrapping round, and refuses a name that is nothing but the
  // extension, such as ".csv".
  if (text.size() <= suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char ch = text[text.size() - suffix.size() + i];
    // Folds only ASCII capitals of the name; the suffix itself must be passed in lower case.
    const char lower = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    if (lower != suffix[i]) return false;
  }
  return true;
}

}  // namespace

std::size_t frameKeyCount(const ReportRecord& report) {
  return hasMasteringColumn(report) ? kReportFrameKeyCount : kReportFrameKeyCount - 1;
}

ReportFormat reportFormatOf(const std::string& path) {
  if (endsWith(path, ".json")) return ReportFormat::Json;
  if (endsWith(path, ".csv")) return ReportFormat::Csv;
  if (endsWith(path, ".html")) return ReportFormat::Html;
  return ReportFormat::None;
}

std::string formatReportJson(const ReportRecord& report) {
  std::string out = "{\"source\": " + jsonString(report.source) + ",\n \"first_frame\": ";
  // An integer always has a text, so the optional can be dereferenced unchecked.
  out += *number(report.firstFrame);
  out += ",\n \"settings\": {";
  for (std::size_t i = 0; i < report.settings.size(); ++i) {
    if (i > 0) out += ", ";
    const std::string& value = report.settings[i].value;
    out += jsonString(report.settings[i].key) + ": " + (isNumberText(value) ? value : jsonString(value));
  }
  out += "},\n \"frames\": [";
  const auto& frames = report.frames;
  // An estimate that spares reallocations on long reports; a longer text still grows as needed.
  out.reserve(out.size() + frames.size() * 240 + report.histogram.size() * 20);
  const bool mastering = hasMasteringColumn(report);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    out += i == 0 ? "\n  " : ",\n  ";
    appendFrame(out, frames[i], true, mastering);
  }
  out += frames.empty() ? "],\n" : "\n ],\n";
  std::string summary = jsonObject(summaryFields(report.summary));
  if (!report.gaps.empty()) {
    // Takes off the closing brace so that the gaps become one more key of the summary object; the
    // brace returns after the list. A gap of frames 10 to 19 adds "gaps": [[10, 19]].
    summary.pop_back();
    summary += ", \"gaps\": [";
    for (std::size_t i = 0; i < report.gaps.size(); ++i) {
      if (i > 0) summary += ", ";
      summary += "[" + *number(report.gaps[i].first) + ", " + *number(report.gaps[i].last) + "]";
    }
    summary += "]}";
  }
  out += " \"summary\": " + summary + ",\n";
  if (report.declared) {
    out += " \"declared\": " + declaredJson(*report.declared, declaredVerdicts(report),
                                            report.summary.m_lightLevel9999, report.colouredPixels) + ",\n";
  }
  for (const ReportSection& section : report.sections) {
    // Blocks before the histogram end with a comma and those after it begin with one. As the
    // histogram is written even when empty, any optional block can be absent without leaving a
    // stray comma.
    if (!section.json.empty()) out += " " + jsonString(section.name) + ": " + section.json + ",\n";
  }
  out += " \"histogram\": [";
  appendBins(out, report.histogram, true);
  out += "]";
  if (!report.chromaticity.empty()) {
    out += ",\n \"chromaticity\": [";
    appendBins(out, report.chromaticity, true);
    out += "]";
  }
  if (!report.shards.empty()) {
    out += ",\n \"shards\": [";
    for (std::size_t i = 0; i < report.shards.size(); ++i) out += (i > 0 ? ", " : "") + jsonString(report.shards[i]);
    out += "]";
  }
  return out + "}\n";
}

std::string formatReportCsv(const ReportRecord& report) {
  std::string out;
  out.reserve(report.frames.size() * 120 + report.histogram.size() * 14);
  const std::size_t keys = frameKeyCount(report);
  for (std::size_t i = 0; i < keys; ++i) {
    if (i > 0) out += ',';
    out += kReportFrameKeys[i];
  }
  out += '\n';
  const bool mastering = hasMasteringColumn(report);
  for (const QcFrame& f : report.frames) appendFrame(out, f, false, mastering);
  out += "# source," + csvField(report.source) + "\n";
  out += "# first_frame," + *number(report.firstFrame) + "\n";
  for (const KeyValue& k : report.settings) out += "# key " + k.key + "," + csvField(k.value) + "\n";
  for (const Field& f : summaryFields(report.summary)) {
    out += "# ";
    out += f.key;
    out += ',';
    out += f.value.value_or("");
    out += '\n';
  }
  if (!report.gaps.empty()) {
    out += "# gaps,";
    for (std::size_t i = 0; i < report.gaps.size(); ++i) {
      // Gaps 10 to 19 and 30 to 30 give "10-19 30-30"; spaces between them keep the list in one
      // CSV field.
      out += (i > 0 ? " " : "") + *number(report.gaps[i].first) + "-" + *number(report.gaps[i].last);
    }
    out += '\n';
  }
  if (report.declared) {
    out += declaredCsv(*report.declared, declaredVerdicts(report), report.summary.m_lightLevel9999,
                       report.colouredPixels);
  }
  // The text brings its own line ends, and a section without a CSV form adds nothing.
  for (const ReportSection& section : report.sections) out += section.csv;
  out += "# histogram,";
  appendBins(out, report.histogram, false);
  out += '\n';
  if (!report.chromaticity.empty()) {
    out += "# chromaticity,";
    appendBins(out, report.chromaticity, false);
    out += '\n';
  }
  for (const std::string& shard : report.shards) out += "# shard," + csvField(shard) + "\n";
  // Must stay last: a text cut short then lacks this line.
  return out + "# end\n";
}

std::string formatReport(const ReportRecord& report, ReportFormat format, const std::string& path) {
  switch (format) {
    case ReportFormat::Json:
      return formatReportJson(report);
    case ReportFormat::Csv:
      return formatReportCsv(report);
    case ReportFormat::Html:
      // Only the HTML page depends on the path; the other formats ignore it.
      return formatReportHtml(report, htmlPageFor(path));
    case ReportFormat::None:
      break;
  }
  return {};
}

}  // namespace korvane
