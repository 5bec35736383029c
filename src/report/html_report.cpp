/*
 * Builds the report as a single HTML page with its style, script and SVG plots inline.
 * formatReportHtml works out the frame rate, the level lines, the time axis and the pixel count,
 * then appends one section after another, each made by a function that returns a string. The hover
 * script ties two of them together: it reads its figures from the text written by frameTable and
 * its frame range from attributes on the plots over time. The column order of that table is
 * therefore part of the script's contract. htmlPageFor prepares the date and the JSON link and is
 * meant to run before formatReportHtml.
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
// Stands in when the build does not define a version. A definition has to be a string literal or
// something else that converts to std::string.
#define KORVANE_VERSION "unknown"
#endif

namespace korvane {

namespace {

// Works character by character in one pass, so the ampersands it writes are not escaped again.
// Double quotes are replaced too, because the result also goes into a double-quoted href; single
// quotes are left alone, so it does not suit single-quoted attributes.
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

// NaN and infinities are shown as "-". The format has to consume exactly one double.
std::string printed(const char* format, double v) {
  if (!std::isfinite(v)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// One decimal from 100 up, three significant digits below: 1234.56 gives "1234.6" and 0.0512 gives
// "0.0512". NaN fails the comparison and still comes out as "-".
std::string nits(double v) { return printed(v >= 100.0 ? "%.1f" : "%.3g", v); }

// The first entry with the key wins if there are several. An absent key gives no value, which
// stays distinct from a key whose value is empty.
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
  // strtod leaves `end` at the start when it finds no number, which tells such text apart from a
  // real 0. Text after a leading number is ignored, so "24 fps" reads as 24.
  if (end == v->c_str()) return std::nullopt;
  return d;
}

std::string transferName(int kind) {
  switch (kind) {
    case 0: return "linear";
    case 1: return "PQ (SMPTE ST 2084)";
    case 2: return "Philips";
    case 3: return "HLG";
    case 4: return "adaptive PQ";
    case 6: return "power";
    // Codes without a name still show their number, for example "kind 5".
    default: return "kind " + std::to_string(kind);
  }
}

// A setting shown with the name of its value where the value is a code.
std::string named(const ReportRecord& r, const char* key, const char* (*name)(std::int32_t)) {
  const std::optional<double> v = settingNumber(r, key);
  if (!v) return "-";
  const std::string code = std::to_string(static_cast<int>(*v));
  // A null `name` selects transferName. Its temporary string lives until the end of the full
  // expression, so the pointer from c_str() is still valid while std::string copies it.
  return std::string(name ? name(static_cast<std::int32_t>(*v)) : transferName(static_cast<int>(*v)).c_str()) +
         " (from the key " + key + " = " + code + ")";
}

std::string readerOf(const std::string& source) {
  const std::string ext = std::filesystem::path(source).extension().string();
  std::string lower;
  // Lowers ASCII letters only, so the result does not depend on the locale and ".EXR" matches
  // ".exr".
  for (const char ch : ext) lower += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  if (lower == ".exr") return "OpenEXR";
  if (lower == ".tif" || lower == ".tiff") return "TIFF";
  if (lower == ".dpx") return "DPX";
  if (lower == ".yuv" || lower == ".rgb") return "raw";
  return lower.empty() ? "-" : "by the extension " + lower;
}

// ---- the declared metadata and the verdicts on it ----

std::string figure(double v) { return printed("%.6g", v); }

std::string declaredTables(const ReportRecord& r) {
  // Without a declaration the section vanishes completely, headings included, since the caller
  // appends the empty string.
  if (!r.declared) return {};
  const Hdr10Metadata& d = *r.declared;
  std::string out = "<h2>Declared metadata</h2><table class=\"grid\" id=\"declared\">";
  const auto row = [&](const char* name, const std::string& value) {
    out += "<tr><th>" + std::string(name) + "</th><td>" + value + "</td></tr>";
  };
  // A declaration can be present and yet carry neither block. The table then says so, and the
  // verdicts below are still listed.
  row("Declared in", d.m_hasMastering || d.m_hasLightLevel ? escaped(d.m_source) : std::string("nothing declared"));
  if (d.m_hasMastering) {
    // Eight numbers as x, y pairs in the order red, green, blue, white.
    const double* p = d.m_masteringPrimaries;
    row("Mastering display primaries", "red " + figure(p[0]) + ", " + figure(p[1]) + "; green " + figure(p[2]) + ", " +
                                           figure(p[3]) + "; blue " + figure(p[4]) + ", " + figure(p[5]) +
                                           "; white " + figure(p[6]) + ", " + figure(p[7]) + " (CIE 1931 xy)");
    row("Mastering display luminance",
        figure(d.m_masteringMinLuminance) + " to " + figure(d.m_masteringMaxLuminance) + " cd/m\u00b2");
    row("Pixels with a chromaticity", std::to_string(r.colouredPixels));
  }
  if (d.m_hasLightLevel) {
    row("MaxCLL, MaxFALL", std::to_string(d.m_maxCLL) + ", " + std::to_string(d.m_maxFALL) + " cd/m\u00b2");
  }
  // The preformatted block keeps the line breaks of the text, which would otherwise collapse into
  // spaces.
  if (!d.m_changes.empty()) row("Pictures' own declarations", "<pre>" + escaped(d.m_changes) + "</pre>");
  out += "</table><table class=\"grid\" id=\"verdicts\"><tr><th>Check</th><th>Verdict</th><th>Measured</th>"
         "<th>Declared</th></tr>";
  for (const QcVerdict& v : declaredVerdicts(r)) {
    // The name serves both as the text and as a CSS class; the style sheet colours pass, fail and
    // unknown, so a renamed outcome needs a matching rule there.
    const std::string outcome = outcomeName(v.outcome);
    out += "<tr id=\"verdict-" + std::string(v.check) + "\"><th>" + v.check + "</th><td class=\"verdict " + outcome +
           "\">" + outcome + "</td><td class=\"num\">" + figure(v.measured) + "</td><td class=\"num\">" +
           figure(v.declared) + "</td></tr>";
  }
  return out + "</table>";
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
// The table is parsed once, on the first hover, into rows keyed by frame number. Fields are picked
// by position: 1 to 4 are the two levels and the two gamut shares, and 7 exists only with the
// mastering column. The pointer is mapped as in the plots: with first 0 and span 100, x = 505
// gives frame 50. That assumes the SVG is shown at its own size, without scaling. tc rounds the
// rate to a whole number: frame 1500 at 24 reads 00:01:02:12.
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
    "' %  outside DCI-P3 '+c[4]+' %'+(c.length>7?'  outside mastering '+c[7]+' %':''):'  missing');});"
    "svg.addEventListener('mouseleave',function(){out.textContent='';});});})();";

std::string header(const ReportRecord& r, const HtmlPage& page, double rate) {
  std::string out = "<h1>Quality-control report</h1><table class=\"head\">";
  const auto row = [&](const char* name, const std::string& value) {
    out += "<tr><th>" + std::string(name) + "</th><td>" + value + "</td></tr>";
  };
  row("Source", escaped(r.source));
  const std::optional<double> w = settingNumber(r, "SourceWidth");
  const std::optional<double> h = settingNumber(r, "SourceHeight");
  // Only the presence of both settings is tested here, so a width of 0 would be printed as such.
  row("Picture size",
      w && h ? printed("%.0f", *w) + " \u00d7 " + printed("%.0f", *h) + " (from the file)" : std::string("-"));
  // Uses the same axis as the plots, so the range shown here matches them, including rows that lie
  // beyond the number of frames requested.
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

std::string summary(const ReportRecord& r, double rate) {
  const QcSummary& s = r.summary;
  // With no frames reported the maxima have no frame to point to, so value, frame and timecode are
  // all shown as "-".
  const bool any = s.m_framesReported > 0;
  std::int64_t invalid = 0;
  for (const QcFrame& f : r.frames) invalid += f.m_invalid;
  std::string out = "<h2>Summary</h2><table class=\"grid\" id=\"summary\"><tr><th>Measure</th><th>Value</th>"
                    "<th>Frame</th><th>Timecode</th></tr>";
  // A negative frame means that the measure belongs to no single frame, and puts "-" in both the
  // frame and the timecode column.
  const auto row = [&](const char* id, const char* name, const std::string& value, std::int32_t frame) {
    out += "<tr id=\"" + std::string(id) + "\"><th>" + name + "</th><td class=\"num value\">" + value +
           "</td><td class=\"num\">" + (frame >= 0 ? std::to_string(frame) : std::string("-")) + "</td><td>" +
           (frame >= 0 ? timecode(frame, rate) : std::string("-")) + "</td></tr>";
  };
  row("max-cll", "MaxCLL", any ? nits(s.m_maxCll) + " cd/m\u00b2" : "-", any ? s.m_maxCllFrame : -1);
  row("max-fall", "MaxFALL", any ? nits(s.m_maxFall) + " cd/m\u00b2" : "-", any ? s.m_maxFallFrame : -1);
  // A negative level marks the figure as not available; 0 is a real value and is printed.
  row("level-9999", "99.99 % light level", s.m_lightLevel9999 >= 0 ? nits(s.m_lightLevel9999) + " cd/m\u00b2" : "-",
      -1);
  row("above-level", ("Frames above " + nits(s.m_level) + " cd/m\u00b2").c_str(),
      std::to_string(s.m_framesAboveLevel) + " of " + std::to_string(s.m_framesReported), -1);
  row("invalid", "Invalid pixels (NaN or infinite)", std::to_string(invalid), -1);
  std::string missing;
  std::int64_t expected = r.firstFrame;
  // Both ends are inclusive, and a single frame is written without a range. With first = 0 and
  // rows 0, 1, 3, 7 the list reads "2, 4 to 6".
  const auto add = [&](std::int64_t a, std::int64_t b) {
    missing += (missing.empty() ? "" : ", ") + (a == b ? std::to_string(a) : std::to_string(a) + " to " + std::to_string(b));
  };
  for (const QcFrame& f : r.frames) {
    // Follows the same walk as the shading in frameAxis, so the text and the grey areas name the
    // same frames. A change to one needs the same change in the other. Rows must be in ascending
    // order.
    if (f.m_frameNumber > expected) add(expected, f.m_frameNumber - 1);
    expected = static_cast<std::int64_t>(f.m_frameNumber) + 1;
  }
  const TimeAxis axis = timeAxisOf(r, rate);
  // Adds the frames after the last row; in a report without rows this is the whole axis.
  if (expected <= axis.last) add(expected, axis.last);
  out += "<tr id=\"missing\"><th>Frames missing</th><td class=\"value" + std::string(missing.empty() ? "" : " missing") +
         "\" colspan=\"3\">" + (missing.empty() ? std::string("none") : missing) + "</td></tr></table>";
  return out + declaredTables(r);
}

const char* kindName(ViolationKind k) {
  switch (k) {
    case ViolationKind::AboveLevel: return "above the level";
    case ViolationKind::OutsideBt709: return "outside BT.709";
    case ViolationKind::OutsideP3: return "outside DCI-P3";
  }
  // Reached only by a value that is none of the enumerators. Without a default label, compilers
  // that check switches can point out a new kind that has no name here.
  return "";
}

std::string segments(const ReportRecord& r, double gamutShare, double rate) {
  const std::vector<ViolationSegment> list = violationSegments(r.frames, gamutShare);
  std::string out = "<h2>Violation segments</h2><p>Runs of consecutive frames with pixels above " +
                    nits(r.summary.m_level) + " cd/m\u00b2, or with more than " + printed("%g", gamutShare * 100) +
                    " % of the pixels outside a gamut.</p>";
  // The paragraph takes over the id of the table, so "segments" can be found on the page in either
  // case.
  if (list.empty()) return out + "<p id=\"segments\">No segments.</p>";
  out += "<table class=\"grid\" id=\"segments\"><tr><th>Kind</th><th>First</th><th>Last</th><th>First timecode</th>"
         "<th>Last timecode</th><th>Frames</th><th>Peak</th></tr>";
  // A sequence that breaks a limit every other frame would list as many segments as
  // frames: each kind shows its first kMaxSegmentRows and counts the rest.
  constexpr std::size_t kMaxSegmentRows = 500;
  // Both counters belong to the current kind. The list must hold each kind in one run, because a
  // kind that came back later would start again from zero.
  std::size_t shown = 0, hidden = 0;
  // Closes a kind: 620 segments give 500 rows and then a line saying "and 120 more". The reset has
  // to happen even when nothing was hidden, or the next kind would inherit `shown`.
  const auto more = [&](ViolationKind kind) {
    if (hidden > 0) {
      out += "<tr><td>" + std::string(kindName(kind)) + "</td><td colspan=\"6\">and " + std::to_string(hidden) +
             " more segments (the per-frame table holds every frame)</td></tr>";
    }
    shown = hidden = 0;
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ViolationSegment& s = list[i];
    // Must come before the limit is tested, so that the first segment of a new kind meets a count
    // that has been reset.
    if (i > 0 && list[i - 1].kind != s.kind) more(list[i - 1].kind);
    if (shown == kMaxSegmentRows) {
      ++hidden;
      continue;
    }
    ++shown;
    // The peak is a light level for this kind and a share from 0 to 1 for the gamut kinds, so unit
    // and scaling depend on it.
    const bool level = s.kind == ViolationKind::AboveLevel;
    out += "<tr><td>" + std::string(kindName(s.kind)) + "</td><td class=\"num\">" + std::to_string(s.first) +
           "</td><td class=\"num\">" + std::to_string(s.last) + "</td><td>" + timecode(s.first, rate) + "</td><td>" +
           timecode(s.last, rate) + "</td><td class=\"num\">" + std::to_string(s.last - s.first + 1) +
           "</td><td class=\"num\">" + (level ? nits(s.peak) + " cd/m\u00b2" : printed("%.2f", s.peak * 100) + " %") +
           "</td></tr>";
  }
  // No following segment closes the last kind, so it is done here. The early return for an empty
  // list makes back() valid.
  more(list.back().kind);
  return out + "</table>";
}

constexpr std::size_t kTableBlock = 1000;

// The frames as tab-separated text, rounded for reading (the JSON holds every figure in
// full): about forty bytes a frame.
std::string frameTable(const ReportRecord& r, const HtmlPage& page, double pixels) {
  std::string out = "<h2>Frames</h2>";
  if (!page.jsonLink.empty()) {
    out += "<p>Every figure in full: <a id=\"json-link\" href=\"" + escaped(page.jsonLink) + "\">" +
           escaped(page.jsonLink) + "</a></p>";
  }
  // The headings sit in a block of their own without the class "rows", so the script does not read
  // them as data. Reordering or inserting columns shifts the positions that kScript picks.
  out += "<details><summary>Per-frame table (" + std::to_string(r.frames.size()) +
         " frames)</summary><div id=\"frames\"><pre>frame\tmax(R,G,B)\tFALL\t% out 709\t% out P3\t% above\tinvalid";
  // The same test as in gamutPlot, so the column and its curve appear together.
  const bool mastering = hasMasteringColumn(r) && pixels > 0.0;
  out += mastering ? "\t% out mastering</pre>" : "</pre>";
  out.reserve(out.size() + r.frames.size() * 44);
  // The longest line has to stay below this size: snprintf returns the length it wanted to write,
  // and n is used both as an offset into the buffer and as the length to append.
  char text[160];
  // The test looks redundant but also catches negative zero, which would otherwise be printed as
  // "-0".
  const auto share = [](double v) { return v == 0.0 ? 0.0 : v * 100.0; };
  for (std::size_t i = 0; i < r.frames.size(); ++i) {
    // Blocks of kTableBlock lines that the browser lays out only when they come into
    // view: an opened table of 200,000 frames shows at once.
    if (i % kTableBlock == 0) out += i == 0 ? "<pre class=\"rows\">" : "</pre><pre class=\"rows\">";
    const QcFrame& f = r.frames[i];
    int n = std::snprintf(text, sizeof text, "%d\t%.5g\t%.4g\t%.3g\t%.3g\t%.3g\t%lld", f.m_frameNumber,
                          static_cast<double>(f.m_maxRgb), f.m_fall, share(f.m_outsideBt709), share(f.m_outsideP3),
                          share(f.m_aboveLevel), static_cast<long long>(f.m_invalid));
    // snprintf reports an error with a negative number, which would turn into a huge length in the
    // append below.
    n = std::max(n, 0);
    if (mastering) {
      // The field is a count, so it is divided by the pixels of a picture before it becomes a
      // percentage like the other columns.
      n += std::max(std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "\t%.3g",
                                  share(static_cast<double>(f.m_outsideMastering) / pixels)),
                    0);
    }
    out.append(text, static_cast<std::size_t>(n));
    out += '\n';
  }
  // A block is open here only if there was at least one row, so the closing tag depends on that.
  return out + (r.frames.empty() ? "" : "</pre>") + "</div></details>";
}

}  // namespace

std::string formatReportHtml(const ReportRecord& report, const HtmlPage& page) {
  // Falls back to 24 only when the setting is absent or holds no number; any number that is
  // present is taken as it is.
  const double rate = settingNumber(report, "SourceRate").value_or(24.0);
  // The report's own level comes first and is drawn even when nothing was declared.
  std::vector<LevelLine> lines = {{report.summary.m_level, "level " + nits(report.summary.m_level) + " cd/m\u00b2",
                                   kLevelColour}};
  // A declared light level of 0 is unknown and not drawn.
  if (report.declared && report.declared->m_hasLightLevel) {
    for (const auto& [value, name] : {std::pair{report.declared->m_maxCLL, "MaxCLL"},
                                      std::pair{report.declared->m_maxFALL, "MaxFALL"}}) {
      if (value > 0) {
        lines.push_back({static_cast<double>(value), std::string("declared ") + name + " " + nits(value),
                         kDeclaredColour});
      }
    }
  }
  // One axis is passed to both plots over time, so that the same frame stands at the same x in
  // each.
  const TimeAxis axis = timeAxisOf(report, rate);
  // The pixels of a picture, of which the counts outside the mastering display are shares.
  const double pixels =
      settingNumber(report, "SourceWidth").value_or(0.0) * settingNumber(report, "SourceHeight").value_or(0.0);
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>QC report: " +
                    escaped(report.source) + "</title><style>" + kStyle + "</style></head><body>";
  out += header(report, page, rate);
  out += summary(report, rate);
  out += "<h2>Light level over time</h2>" + lightLevelPlot(report, axis, lines);
  out += "<h2>Gamut over time</h2>" + gamutPlot(report, axis, page.gamutShare, pixels);
  out += "<h2>Light-level histogram</h2>" + histogramPlot(report);
  out += "<h2>Chromaticities (CIE 1976 u'v')</h2>" + chromaticityPlot(report);
  out += segments(report, page.gamutShare, rate);
  out += frameTable(report, page, pixels);
  // The script runs as soon as the browser reaches it and looks up the plots at once, so it has to
  // follow them on the page.
  out += "<script>";
  out += kScript;
  return out + "</script></body></html>\n";
}

// Takes the path of the HTML file to be written. Only the date and the link are set here;
// gamutShare is left for the caller.
HtmlPage htmlPageFor(const std::string& path) {
  HtmlPage page;
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // Writes into the local struct, so unlike gmtime it shares no static buffer between threads.
  gmtime_r(&now, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  page.date = text;
  std::filesystem::path json(path);
  // Looks for a JSON file of the same name beside the page: out/report.html leads to
  // out/report.json.
  json.replace_extension(".json");
  std::error_code error;
  // The overload with an error code does not throw on a file system error; it returns false and
  // the page simply has no link. The JSON must exist by the time of this call. Only the file name
  // is linked, so the pair can be moved to another folder together.
  if (std::filesystem::exists(json, error)) page.jsonLink = json.filename().string();
  return page;
}

}  // namespace korvane
