/*
 * Builds the report page as one string. formatReportHtml reads the frame rate and the declared
 * members once, then hands them to the helpers that append header, summary, plots, segments and
 * frame table in page order. Settings are looked up by key in the record, and most figures that
 * cannot be had show as a dash. The hover script carries no data of its own: it reads the figures
 * back from the text of the frame table, so the two must agree on columns. htmlPageFor prepares
 * the date and the JSON link, and finds that link if the JSON report is already on disk.
 */
#include "report/html_report.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>

#include "core/formats.h"
#include "report/html_plots.h"
#include "report/violation_segments.h"

#ifndef KORVANE_VERSION
// Stands in when the build defines no version, so that the header row still has a text to show.
#define KORVANE_VERSION "unknown"
#endif

namespace korvane {

namespace {

// Makes text fit for element content and for attributes in double quotes, which is how the page
// writes its attributes. The single quote is left as it is, so a value put between single quotes
// would need more than this.
std::string escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch;
    }
  }
  return out;
}

// The format must take exactly one double. NaN and infinities become a dash, so no "nan" or "inf"
// reaches a table cell, and a result longer than 63 characters is cut at the buffer.
std::string printed(const char* format, double v) {
  if (!std::isfinite(v)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// One decimal from 100 up, three significant digits below, so dark levels keep their detail:
// 1234.56 gives 1234.6 and 0.01234 gives 0.0123. The unit is added by the caller.
std::string nits(double v) { return printed(v >= 100.0 ? "%.1f" : "%.3g", v); }

// The first entry with the key wins if it is recorded twice. An empty optional means the key is
// absent, which differs from a key recorded with an empty value.
std::optional<std::string> setting(const ReportRecord& r, const char* key) {
  for (const KeyValue& k : r.settings) {
    if (k.key == key) return k.value;
  }
  return std::nullopt;
}

std::optional<double> settingNumber(const ReportRecord& r, const char* key) {
  const std::optional<std::string> v = setting(r, key);
  if (!v) return std::nullopt;
  char* end = nullptr;
  const double d = std::strtod(v->c_str(), &end);
  // strtod leaves end at the start when it finds no number, which counts as absent here. Text
  // after a leading number is accepted, unlike in declaredNumber, which wants the whole value to
  // be a number.
  if (end == v->c_str()) return std::nullopt;
  return d;
}

// A code without a name here still shows as its number, for example "kind 5", so the page does not
// hide an unfamiliar value.
std::string transferName(int kind) {
  switch (kind) {
    case 0: return "linear";
    case 1: return "PQ (SMPTE ST 2084)";
    case 2: return "Philips";
    case 3: return "HLG";
    case 4: return "adaptive PQ";
    case 6: return "power";
    default: return "kind " + std::to_string(kind);
  }
}

// A setting shown with the name of its value where the value is a code.
std::string named(const ReportRecord& r, const char* key, const char* (*name)(std::int32_t)) {
  const std::optional<double> v = settingNumber(r, key);
  if (!v) return "-";
  const std::string code = std::to_string(static_cast<int>(*v));
  return std::string(name ? name(static_cast<std::int32_t>(*v)) : transferName(static_cast<int>(*v)).c_str()) +
         " (from the key " + key + " = " + code + ")";
}

// Decides from the file name alone and does not open the source. Only ASCII letters are lowered,
// independent of the locale, so "shot.EXR" gives "OpenEXR"; a name without an extension gives a
// dash.
std::string readerOf(const std::string& source) {
  const std::string ext = std::filesystem::path(source).extension().string();
  std::string lower;
  for (const char ch : ext) lower += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  if (lower == ".exr") return "OpenEXR";
  if (lower == ".tif" || lower == ".tiff") return "TIFF";
  if (lower == ".dpx") return "DPX";
  if (lower == ".yuv" || lower == ".rgb") return "raw";
  return lower.empty() ? "-" : "by the extension " + lower;
}

// ---- the "declared" section: its members, flattened to (key, value text) ----

struct Member {
  std::string key;
  std::string value;
};

// A small recursive reader over one JSON object. It keeps a pointer into the text it was given, so
// that string must outlive the reader and stay unchanged. The position is shared by the nested
// calls of read: an inner object leaves it just behind its closing brace, where the outer loop
// goes on.
class FlatJson {
 public:
  explicit FlatJson(const std::string& text) : m_p(text.c_str()) {}
  // Appends members in document order, with nested names joined by dots: {"a":{"b":1}} gives the
  // key "a.b" with the value "1". On malformed text it returns false, and the members found up to
  // then stay in out.
  bool read(const std::string& prefix, std::vector<Member>& out) {
    ws();
    if (*m_p != '{') return false;
    ++m_p;
    ws();
    if (*m_p == '}') return ++m_p, true;
    do {
      ws();
      std::string key;
      if (!string(key)) return false;
      ws();
      if (*m_p++ != ':') return false;
      ws();
      const std::string full = prefix.empty() ? key : prefix + "." + key;
      if (*m_p == '{') {
        if (!read(full, out)) return false;
      } else if (*m_p == '"') {
        std::string v;
        if (!string(v)) return false;
        out.push_back({full, v});
      } else {
        const char* start = m_p;
        int depth = 0;
        // Numbers, true, false, null and arrays are taken over as raw text. The depth count keeps
        // the commas inside an array from ending the value, so [0.1, 0.2] stays one member instead
        // of breaking off at 0.1.
        while (*m_p != '\0' && !(depth == 0 && (*m_p == ',' || *m_p == '}'))) {
          if (*m_p == '[') ++depth;
          if (*m_p == ']') --depth;
          ++m_p;
        }
        // Blanks and newlines before the comma or brace belong to the layout, and would otherwise
        // stop declaredNumber from accepting the value as a whole number text.
        std::string v(start, m_p);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\n')) v.pop_back();
        out.push_back({full, v});
      }
      ws();
    } while (*m_p == ',' && ++m_p);
    return *m_p++ == '}';
  }

 private:
  void ws() {
    while (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t') ++m_p;
  }
  bool string(std::string& s) {
    if (*m_p != '"') return false;
    for (++m_p; *m_p != '"'; ++m_p) {
      if (*m_p == '\0') return false;
      if (*m_p == '\\' && m_p[1] != '\0') ++m_p;
      s += *m_p;
    }
    ++m_p;
    return true;
  }
  const char* m_p;
};

// Collects the declared values from either form a section may have. The result of read is not
// looked at, so a section that breaks off half-way still contributes its leading members.
std::vector<Member> declaredMembers(const ReportRecord& r) {
  std::vector<Member> members;
  for (const ReportSection& s : r.sections) {
    if (s.name == "declared" && !s.json.empty()) {
      FlatJson(s.json).read("", members);
    } else if (!s.csv.empty()) {
      // "# declared_KEY,VALUE" lines
      std::size_t at = 0;
      while (at < s.csv.size()) {
        const std::size_t eol = s.csv.find('\n', at);
        // On a last line without a newline eol is npos, and substr clamps the huge length to the
        // end of the text. The next statement then moves to the end, which finishes the loop.
        const std::string l = s.csv.substr(at, eol - at);
        at = eol == std::string::npos ? s.csv.size() : eol + 1;
        const std::size_t comma = l.find(',');
        // 11 is the length of "# declared_", and a comma beyond it means the key is not empty. "#
        // declared_max_cll,1000" has its comma at 18, so the key is the 7 characters "max_cll" and
        // the value "1000". Later commas stay in the value.
        if (l.rfind("# declared", 0) == 0 && comma != std::string::npos && comma > 11) {
          members.push_back({l.substr(11, comma - 11), l.substr(comma + 1)});
        }
      }
    }
  }
  return members;
}

// Matching the end of the key finds a member at whatever depth it was nested: "content.max_cll"
// matches "max_cll". A match whose value is not entirely a finite number is passed over and the
// search goes on, so a verdict text under such a key does not hide a number further down.
std::optional<double> declaredNumber(const std::vector<Member>& members, const std::string& suffix) {
  for (const Member& m : members) {
    if (m.key.size() >= suffix.size() && m.key.compare(m.key.size() - suffix.size(), suffix.size(), suffix) == 0) {
      char* end = nullptr;
      const double v = std::strtod(m.value.c_str(), &end);
      if (end != m.value.c_str() && *end == '\0' && std::isfinite(v)) return v;
    }
  }
  return std::nullopt;
}

std::string verdictCell(const std::string& value) {
  std::string lower;
  for (const char ch : value) lower += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  // The lowered word doubles as the CSS class that kStyle colours. Since just these three words
  // get that far, it can go into the attribute unescaped; the cell still shows the value in its
  // own spelling.
  if (lower == "pass" || lower == "fail" || lower == "unknown") {
    return "<td class=\"verdict " + lower + "\">" + escaped(value) + "</td>";
  }
  return "<td>" + escaped(value) + "</td>";
}

// ---- parts of the page ----

constexpr const char* kStyle =
    "body{font:14px/1.4 sans-serif;color:#111;background:#fff;margin:16px 24px;max-width:1280px}"
    "h1{font-size:22px;margin:0 0 8px}h2{font-size:17px;margin:22px 0 6px;border-bottom:1px solid #ccc}"
    "table{border-collapse:collapse}td,th{padding:2px 10px 2px 0;text-align:left;vertical-align:top}"
    "th{font-weight:600;color:#333}table.grid td,table.grid th{border-bottom:1px solid #e4e4e4}"
    ".num{text-align:right;font-variant-numeric:tabular-nums}"
    ".verdict{font-weight:700;padding:2px 8px}.pass{background:#c8efc8;color:#0a5a0a}"
    ".fail{background:#f7c6c6;color:#8a0b0b}.unknown{background:#eee;color:#555}"
    ".missing{color:#8a0b0b;font-weight:600}svg{display:block;margin:4px 0 10px}"
    "svg text{font:12px sans-serif;fill:#111}svg text.small{font-size:11px;fill:#444}"
    "pre{font:12px/16px monospace;tab-size:12;-moz-tab-size:12;margin:0}"
    "pre.rows{content-visibility:auto;contain-intrinsic-size:auto 16000px}summary{cursor:pointer;font-weight:600}";

// Hover read-outs: the frame under the pointer and its figures, from the table. The
// plot area starts at kPlotLeft (80) and is kPlotWidth (1000) wide.
static_assert(kPlotLeft == 80 && kPlotWidth == 1000, "the read-out script places frames by these");
// Fills its row index on the first hover, so a page that is merely read does not pay for splitting
// a long table. Column x stands for frame first + floor(x * span / 1000): with a span of 2000, x =
// 500 is the 1000th frame after the first. c[1] to c[4] are the columns that frameTable writes
// after the frame number; moving a column there means changing the indices here.
constexpr const char* kScript =
    "(function(){var rows=null;function row(f){if(!rows){rows={};"
    "document.querySelectorAll('#frames pre.rows').forEach(function(t){var l=t.textContent.split('\\n');"
    "for(var i=0;i<l.length;i++){var c=l[i].split('\\t');if(c.length>1)rows[c[0]]=c;}});}return rows[f];}"
    "function tc(f,r){r=Math.max(1,Math.round(r));var s=Math.floor(f/r);function p(n){return(n<10?'0':'')+n;}"
    "return p(Math.floor(s/3600))+':'+p(Math.floor(s/60)%60)+':'+p(s%60)+':'+p(f%r);}"
    "document.querySelectorAll('svg.timeplot').forEach(function(svg){var out=svg.querySelector('text.readout');"
    "var first=+svg.dataset.first,span=+svg.dataset.span,rate=+svg.dataset.rate;"
    "svg.addEventListener('mousemove',function(e){var b=svg.getBoundingClientRect();"
    "var x=e.clientX-b.left-80;if(x<0||x>=1000){out.textContent='';return;}"
    "var f=first+Math.floor(x*span/1000);var c=row(String(f));"
    "out.textContent='frame '+f+'  '+tc(f,rate)+(c?'  max(R,G,B) '+c[1]+'  FALL '+c[2]+'  outside BT.709 '+c[3]+"
    "' %  outside DCI-P3 '+c[4]+' %':'  missing');});"
    "svg.addEventListener('mouseleave',function(){out.textContent='';});});})();";

std::string header(const ReportRecord& r, const HtmlPage& page, double rate) {
  std::string out = "<h1>Quality-control report</h1><table class=\"head\">";
  // The value goes in as markup, so texts from outside must be escaped by the call, as the source
  // and the date are.
  const auto row = [&](const char* name, const std::string& value) {
    out += "<tr><th>" + std::string(name) + "</th><td>" + value + "</td></tr>";
  };
  row("Source", escaped(r.source));
  const std::optional<double> w = settingNumber(r, "SourceWidth");
  const std::optional<double> h = settingNumber(r, "SourceHeight");
  row("Picture size",
      w && h ? printed("%.0f", *w) + " \u00d7 " + printed("%.0f", *h) + " (from the file)" : std::string("-"));
  const TimeAxis axis = timeAxisOf(r, rate);
  row("Frames", std::to_string(axis.first) + " to " + std::to_string(axis.last) + " (" +
                    std::to_string(r.summary.m_framesRequested) + " asked for, " +
                    std::to_string(r.summary.m_framesReported) + " reported)");
  row("Frame rate", printed("%.3f", rate) + " frames/s (from the key SourceRate)");
  row("Colour primaries", named(r, "SourceColorPrimaries", colorPrimariesName));
  row("Transfer function", named(r, "SourceTransferFunction", nullptr));
  row("Sample range", named(r, "SourceSampleRange", sampleRangeName));
  row("Reader", escaped(readerOf(r.source)) + " (chosen by the source's file name)");
  if (!r.shards.empty()) row("Merged from", std::to_string(r.shards.size()) + " shard reports");
  row("Korvane version", KORVANE_VERSION);
  row("Written", escaped(page.date));
  return out + "</table>";
}

std::string summary(const ReportRecord& r, const std::vector<Member>& declared, double rate) {
  const QcSummary& s = r.summary;
  // Without a reported frame there is no maximum to show, so MaxCLL and MaxFALL get a dash, and
  // frame -1 makes the row print dashes for the frame and timecode too.
  const bool any = s.m_framesReported > 0;
  std::int64_t invalid = 0;
  for (const QcFrame& f : r.frames) invalid += f.m_invalid;
  std::string out = "<h2>Summary</h2><table class=\"grid\" id=\"summary\"><tr><th>Measure</th><th>Value</th>"
                    "<th>Frame</th><th>Timecode</th></tr>";
  const auto row = [&](const char* id, const char* name, const std::string& value, std::int32_t frame) {
    out += "<tr id=\"" + std::string(id) + "\"><th>" + name + "</th><td class=\"num value\">" + value +
           "</td><td class=\"num\">" + (frame >= 0 ? std::to_string(frame) : std::string("-")) + "</td><td>" +
           (frame >= 0 ? timecode(frame, rate) : std::string("-")) + "</td></tr>";
  };
  row("max-cll", "MaxCLL", any ? nits(s.m_maxCll) + " cd/m\u00b2" : "-", any ? s.m_maxCllFrame : -1);
  row("max-fall", "MaxFALL", any ? nits(s.m_maxFall) + " cd/m\u00b2" : "-", any ? s.m_maxFallFrame : -1);
  row("level-9999", "99.99 % light level", s.m_lightLevel9999 >= 0 ? nits(s.m_lightLevel9999) + " cd/m\u00b2" : "-",
      -1);
  row("above-level", ("Frames above " + nits(s.m_level) + " cd/m\u00b2").c_str(),
      std::to_string(s.m_framesAboveLevel) + " of " + std::to_string(s.m_framesReported), -1);
  row("invalid", "Invalid pixels (NaN or infinite)", std::to_string(invalid), -1);
  std::string missing;
  // Next frame number the rows should hold, kept in 64 bits so that adding 1 after the largest
  // frame number cannot overflow. The walk needs the rows in ascending order.
  std::int64_t expected = r.firstFrame;
  const auto add = [&](std::int64_t a, std::int64_t b) {
    missing += (missing.empty() ? "" : ", ") + (a == b ? std::to_string(a) : std::to_string(a) + " to " + std::to_string(b));
  };
  for (const QcFrame& f : r.frames) {
    // With a first frame of 10, rows 10, 11 and 15 and a last frame of 16, this adds "12 to 14"
    // when it meets 15, and the check after the loop adds "16".
    if (f.m_frameNumber > expected) add(expected, f.m_frameNumber - 1);
    expected = static_cast<std::int64_t>(f.m_frameNumber) + 1;
  }
  const TimeAxis axis = timeAxisOf(r, rate);
  // Frames missing at the end have no later row to reveal them. If there are no rows at all, this
  // lists the whole range.
  if (expected <= axis.last) add(expected, axis.last);
  out += "<tr id=\"missing\"><th>Frames missing</th><td class=\"value" + std::string(missing.empty() ? "" : " missing") +
         "\" colspan=\"3\">" + (missing.empty() ? std::string("none") : missing) + "</td></tr></table>";
  if (!declared.empty()) {
    out += "<h2>Declared metadata</h2><table class=\"grid\" id=\"declared\">";
    for (const Member& m : declared) out += "<tr><th>" + escaped(m.key) + "</th>" + verdictCell(m.value) + "</tr>";
    out += "</table>";
  }
  return out;
}

const char* kindName(ViolationKind k) {
  switch (k) {
    case ViolationKind::AboveLevel: return "above the level";
    case ViolationKind::OutsideBt709: return "outside BT.709";
    case ViolationKind::OutsideP3: return "outside DCI-P3";
  }
  return "";
}

// gamutShare is a fraction, so the default of 0.01 reads as 1 % in the introduction. The same
// value decides which frames violationSegments picks, which keeps the text and the list in
// agreement.
std::string segments(const ReportRecord& r, double gamutShare, double rate) {
  const std::vector<ViolationSegment> list = violationSegments(r.frames, gamutShare);
  std::string out = "<h2>Violation segments</h2><p>Runs of consecutive frames with pixels above " +
                    nits(r.summary.m_level) + " cd/m\u00b2, or with more than " + printed("%g", gamutShare * 100) +
                    " % of the pixels outside a gamut.</p>";
  if (list.empty()) return out + "<p id=\"segments\">No segments.</p>";
  out += "<table class=\"grid\" id=\"segments\"><tr><th>Kind</th><th>First</th><th>Last</th><th>First timecode</th>"
         "<th>Last timecode</th><th>Frames</th><th>Peak</th></tr>";
  // A sequence that breaks a limit every other frame would list as many segments as
  // frames: each kind shows its first kMaxSegmentRows and counts the rest.
  constexpr std::size_t kMaxSegmentRows = 500;
  std::size_t shown = 0, hidden = 0;
  // Closes the rows of one kind and resets both counters. Of 620 segments of a kind, 500 are shown
  // and the closing row says "and 120 more segments".
  const auto more = [&](ViolationKind kind) {
    if (hidden > 0) {
      out += "<tr><td>" + std::string(kindName(kind)) + "</td><td colspan=\"6\">and " + std::to_string(hidden) +
             " more segments (the per-frame table holds every frame)</td></tr>";
    }
    shown = hidden = 0;
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ViolationSegment& s = list[i];
    // The list is taken to be grouped by kind. This must come before the limit check, or the first
    // segment of a new kind would be counted against the previous one.
    if (i > 0 && list[i - 1].kind != s.kind) more(list[i - 1].kind);
    if (shown == kMaxSegmentRows) {
      ++hidden;
      continue;
    }
    ++shown;
    // The peak is a light level for this kind and a fraction of the pixels for the gamut kinds, so
    // unit and scaling depend on it: a share of 0.125 prints as 12.50 %.
    const bool level = s.kind == ViolationKind::AboveLevel;
    out += "<tr><td>" + std::string(kindName(s.kind)) + "</td><td class=\"num\">" + std::to_string(s.first) +
           "</td><td class=\"num\">" + std::to_string(s.last) + "</td><td>" + timecode(s.first, rate) + "</td><td>" +
           timecode(s.last, rate) + "</td><td class=\"num\">" + std::to_string(s.last - s.first + 1) +
           "</td><td class=\"num\">" + (level ? nits(s.peak) + " cd/m\u00b2" : printed("%.2f", s.peak * 100) + " %") +
           "</td></tr>";
  }
  // The last kind has no successor to trigger its closing row. back() is valid because an empty
  // list returned earlier.
  more(list.back().kind);
  return out + "</table>";
}

// Tied to the style sheet: 1000 lines of 16px make the 16000px that pre.rows gives as its
// estimated height. Changing one without the other makes the scroll bar jump as blocks come into
// view.
constexpr std::size_t kTableBlock = 1000;

// The frames as tab-separated text, rounded for reading (the JSON holds every figure in
// full): about forty bytes a frame.
std::string frameTable(const ReportRecord& r, const HtmlPage& page) {
  std::string out = "<h2>Frames</h2>";
  if (!page.jsonLink.empty()) {
    out += "<p>Every figure in full: <a id=\"json-link\" href=\"" + escaped(page.jsonLink) + "\">" +
           escaped(page.jsonLink) + "</a></p>";
  }
  out += "<details><summary>Per-frame table (" + std::to_string(r.frames.size()) +
         " frames)</summary><div id=\"frames\"><pre>frame\tmax(R,G,B)\tFALL\t% out 709\t% out P3\t% above\tinvalid"
         "</pre>";
  // One allocation up front instead of repeated growth; 44 bytes a row is an estimate, and longer
  // rows still fit because the string can grow.
  out.reserve(out.size() + r.frames.size() * 44);
  char text[160];
  // Fractions to percent. The test for zero also catches negative zero, which would print as "-0".
  const auto share = [](double v) { return v == 0.0 ? 0.0 : v * 100.0; };
  for (std::size_t i = 0; i < r.frames.size(); ++i) {
    // Blocks of kTableBlock lines that the browser lays out only when they come into
    // view: an opened table of 200,000 frames shows at once.
    if (i % kTableBlock == 0) out += i == 0 ? "<pre class=\"rows\">" : "</pre><pre class=\"rows\">";
    const QcFrame& f = r.frames[i];
    // n is the length the full row needs, and append trusts it, so the buffer must hold the
    // longest row. The numeric formats here stay well below 160 characters; a new text column
    // would change that.
    const int n = std::snprintf(text, sizeof text, "%d\t%.5g\t%.4g\t%.3g\t%.3g\t%.3g\t%lld\n", f.m_frameNumber,
                                static_cast<double>(f.m_maxRgb), f.m_fall, share(f.m_outsideBt709),
                                share(f.m_outsideP3), share(f.m_aboveLevel), static_cast<long long>(f.m_invalid));
    out.append(text, static_cast<std::size_t>(std::max(n, 0)));
  }
  // The closing tag belongs to the last block, and none was opened when there are no frames.
  return out + (r.frames.empty() ? "" : "</pre>") + "</div></details>";
}

}  // namespace

std::string formatReportHtml(const ReportRecord& report, const HtmlPage& page) {
  // A report without a readable SourceRate is shown at 24 frames per second, and the same rate
  // feeds the header, the timecodes and the axis of both time plots.
  const double rate = settingNumber(report, "SourceRate").value_or(24.0);
  const std::vector<Member> declared = declaredMembers(report);
  // The level line is present in every report; declared values add their lines only when they were
  // found and are numbers.
  std::vector<LevelLine> lines = {{report.summary.m_level, "level " + nits(report.summary.m_level) + " cd/m\u00b2",
                                   kLevelColour}};
  if (const std::optional<double> cll = declaredNumber(declared, "max_cll")) {
    lines.push_back({*cll, "declared MaxCLL " + nits(*cll), kDeclaredColour});
  }
  if (const std::optional<double> fall = declaredNumber(declared, "max_fall")) {
    lines.push_back({*fall, "declared MaxFALL " + nits(*fall), kDeclaredColour});
  }
  const TimeAxis axis = timeAxisOf(report, rate);
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>QC report: " +
                    escaped(report.source) + "</title><style>" + kStyle + "</style></head><body>";
  out += header(report, page, rate);
  out += summary(report, declared, rate);
  out += "<h2>Light level over time</h2>" + lightLevelPlot(report, axis, lines);
  out += "<h2>Gamut over time</h2>" + gamutPlot(report, axis, page.gamutShare);
  out += "<h2>Light-level histogram</h2>" + histogramPlot(report);
  out += "<h2>Chromaticities (CIE 1976 u'v')</h2>" + chromaticityPlot(report);
  out += segments(report, page.gamutShare, rate);
  out += frameTable(report, page);
  // The script runs as soon as it is parsed and looks up the plots at once, so it has to follow
  // them in the body.
  out += "<script>";
  out += kScript;
  return out + "</script></body></html>\n";
}

// gamutShare keeps its default, so a caller with another limit sets it on the returned page.
HtmlPage htmlPageFor(const std::string& path) {
  HtmlPage page;
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  page.date = text;
  std::filesystem::path json(path);
  json.replace_extension(".json");
  std::error_code error;
  // The error_code overload returns false instead of throwing when the path cannot be examined,
  // which leaves the link empty. Storing the bare file name keeps the link working when both files
  // move together: "out/shot.html" links to "shot.json".
  if (std::filesystem::exists(json, error)) page.jsonLink = json.filename().string();
  return page;
}

}  // namespace korvane
