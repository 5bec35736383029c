/*
 * Turns a QcReport into JSON or CSV text and writes it to an open file. Frame and summary figures
 * first become lists of keys with optional values; each formatter then adds its punctuation and
 * spells a missing value its own way, as null or an empty field. List order is therefore the order
 * of keys and columns in both formats. The whole text is built in memory before the first byte is
 * written.
 */
#include "analysis/qc_report_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

namespace korvane {

namespace {

// Shortest text that reads back to the same value; nullopt for NaN and infinities.
template <class T>
std::optional<std::string> number(T v) {
  // Integers skip the test, having no NaN or infinity. The to_chars overload follows T, so 0.1f
  // gives 0.1 and not the longer digits of its value as a double.
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, v);
  return std::string(text, r.ptr);
}

// A negative number stands for no frame: -1 gives no value, while frame 0 is kept.
std::optional<std::string> frameNumber(std::int32_t n) {
  if (n < 0) return std::nullopt;
  return number(n);
}

// The formatters write the key as it is, so it must hold nothing that JSON or CSV would need to
// escape or quote.
struct Field {
  const char* key;
  std::optional<std::string> value;
};

std::vector<Field> frameFields(const QcFrame& f) {
  return {
      {"frame", number(f.m_frameNumber)},
      {"max_y", number(f.m_maxLuminance)},
      {"min_y", number(f.m_minLuminance)},
      {"avg_y", number(f.m_avgLuminance)},
      {"max_rgb", number(f.m_maxRgb)},
      {"fall", number(f.m_fall)},
      {"outside_bt709", number(f.m_outsideBt709)},
      {"outside_p3", number(f.m_outsideP3)},
      {"above_level", number(f.m_aboveLevel)},
      {"invalid", number(f.m_invalid)},
  };
}

std::vector<Field> summaryFields(const QcSummary& s) {
  // Without frames both maxima are 0, which would read as a measured black, so they are given no
  // value instead.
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
    // Where char is signed, a byte of 0x80 or more would be negative and be taken for a control
    // character below; with the cast, UTF-8 text passes through unchanged.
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
    // A quote inside is doubled: a,"b" becomes "a,""b""".
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

bool endsWith(const std::string& text, const char* lowerSuffix) {
  const std::string suffix(lowerSuffix);
  // At least one character must precede the extension: a path of just .json does not match.
  if (text.size() <= suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char ch = text[text.size() - suffix.size() + i];
    const char lower = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    if (lower != suffix[i]) return false;
  }
  return true;
}

}  // namespace

QcReportFormat qcReportFormatOf(const std::string& path) {
  if (endsWith(path, ".json")) return QcReportFormat::Json;
  if (endsWith(path, ".csv")) return QcReportFormat::Csv;
  return QcReportFormat::None;
}

std::string formatQcReportJson(const QcReport& report, const std::string& source) {
  std::string out = "{\"source\": " + jsonString(source) + ",\n \"frames\": [";
  const auto& frames = report.frames();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    out += i == 0 ? "\n  " : ",\n  ";
    out += jsonObject(frameFields(frames[i]));
  }
  out += frames.empty() ? "],\n" : "\n ],\n";
  out += " \"summary\": " + jsonObject(summaryFields(report.summary())) + "}\n";
  return out;
}

std::string formatQcReportCsv(const QcReport& report, const std::string& source) {
  std::string out;
  const QcFrame blank{};
  // Only the keys of the blank record are used; taking them from the function that makes the rows
  // keeps header and columns in the same order.
  const std::vector<Field> header = frameFields(blank);
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (i > 0) out += ',';
    out += header[i].key;
  }
  out += '\n';
  for (const QcFrame& f : report.frames()) {
    const std::vector<Field> row = frameFields(f);
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += ',';
      out += row[i].value.value_or("");
    }
    out += '\n';
  }
  out += "# source," + csvField(source) + "\n";
  for (const Field& f : summaryFields(report.summary())) {
    out += "# ";
    out += f.key;
    out += ',';
    out += f.value.value_or("");
    out += '\n';
  }
  return out;
}

bool writeQcReport(std::FILE* file, QcReportFormat format, const QcReport& report, const std::string& source) {
  std::string text;
  switch (format) {
    case QcReportFormat::Json:
      text = formatQcReportJson(report, source);
      break;
    case QcReportFormat::Csv:
      text = formatQcReportCsv(report, source);
      break;
    case QcReportFormat::None:
      return false;
  }
  // Flushing brings a failure of buffered output, such as a full disk, into the result. The file
  // stays open for the caller, and after a failure it may hold part of the text.
  return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
}

}  // namespace korvane
