/*
 * Joins shard reports into one record and refuses, with a message, whatever cannot be joined.
 * mergeReports first compares every shard with the first one given, then sorts them by first frame
 * and walks the neighbours for overlaps and gaps. It fills the merged record only after these
 * checks have passed. The histograms are added in dense arrays and turned back into sparse pairs,
 * and summarizeQc derives the summary from the joined rows and the added light-level histogram.
 */
#include "report/report_merge.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace korvane {

namespace {

std::string frames(std::int64_t first, std::int64_t last) {
  return first == last ? "frame " + std::to_string(first)
                       : "frames " + std::to_string(first) + " to " + std::to_string(last);
}

std::string shortest(float v) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// Used for the comparison as well as the message: to_chars writes the shortest text that reads
// back to the same number, so different values give different texts.
std::string masteringText(const Hdr10Metadata& d) {
  if (!d.m_hasMastering) return "none";
  std::string out;
  char text[32];
  for (const double v : d.m_masteringPrimaries) out += std::string(text, std::to_chars(text, text + sizeof text, v).ptr) + " ";
  for (const double v : {d.m_masteringMinLuminance, d.m_masteringMaxLuminance}) {
    out += std::string(text, std::to_chars(text, text + sizeof text, v).ptr) + " ";
  }
  out.pop_back();
  return out;
}

std::string lightLevelText(const Hdr10Metadata& d) {
  return d.m_hasLightLevel ? std::to_string(d.m_maxCLL) + " " + std::to_string(d.m_maxFALL) : std::string("none");
}

// The first thing in which the declarations of two shards differ, or empty. Their
// verdicts are judged again over the merged range and may differ.
std::string declaredDifference(const std::optional<Hdr10Metadata>& a, const std::optional<Hdr10Metadata>& b) {
  if (!a || !b) return a || b ? std::string("the declared metadata (one declares none)") : std::string();
  if (masteringText(*a) != masteringText(*b)) {
    return "the declared mastering display (" + masteringText(*a) + ", " + masteringText(*b) + ")";
  }
  if (lightLevelText(*a) != lightLevelText(*b)) {
    return "the declared MaxCLL and MaxFALL (" + lightLevelText(*a) + ", " + lightLevelText(*b) + ")";
  }
  if (a->m_source != b->m_source) return "where the metadata is declared (" + a->m_source + ", " + b->m_source + ")";
  if (a->m_changes != b->m_changes) return "the pictures' own declarations of HDR10 metadata";
  return {};
}

// The first thing in which b differs from a, or empty.
std::string difference(const ReportRecord& a, const ReportRecord& b) {
  if (a.source != b.source) return "the source (" + a.source + ", " + b.source + ")";
  if (a.summary.m_level != b.summary.m_level) {
    return "the level (" + shortest(a.summary.m_level) + ", " + shortest(b.summary.m_level) + ")";
  }
  // Keys are compared by position up to the longer list, so the same keys in another order count
  // as a difference, and an extra key at the end is shown against "none".
  for (std::size_t i = 0; i < std::max(a.settings.size(), b.settings.size()); ++i) {
    const KeyValue* x = i < a.settings.size() ? &a.settings[i] : nullptr;
    const KeyValue* y = i < b.settings.size() ? &b.settings[i] : nullptr;
    if (x == nullptr || y == nullptr || x->key != y->key) {
      return "the keys recorded (" + (x ? x->key : std::string("none")) + ", " + (y ? y->key : std::string("none")) +
             ")";
    }
    if (x->value != y->value) return x->key + " (" + x->value + ", " + y->value + ")";
  }
  if (const std::string d = declaredDifference(a.declared, b.declared); !d.empty()) return d;
  if (a.sections.size() != b.sections.size()) return "their further sections";
  for (std::size_t i = 0; i < a.sections.size(); ++i) {
    const ReportSection& x = a.sections[i];
    const ReportSection& y = b.sections[i];
    // The text is compared as it stands, white space included. A section read from JSON has no CSV
    // text and one read from CSV no JSON text, so a JSON shard and a CSV shard that carry sections
    // differ here.
    if (x.name != y.name || x.json != y.json || x.csv != y.csv) return "the section \"" + x.name + "\"";
  }
  return {};
}

}  // namespace

bool mergeReports(std::vector<ShardReport> shards, bool allowGaps, ReportRecord& merged, std::string& error) {
  if (shards.empty()) {
    error = "no shard reports to merge";
    return false;
  }
  for (const ShardReport& s : shards) {
    if (!s.record.shards.empty()) {
      // A merged report stands for its whole range only when it had no gaps.
      if (!s.record.gaps.empty()) {
        error = s.name + " is a merge with frames missing; merge its shards instead";
        return false;
      }
    }
    const std::string d = difference(shards.front().record, s.record);
    if (!d.empty()) {
      error = shards.front().name + " and " + s.name + " differ in " + d;
      return false;
    }
  }
  // The walk below compares neighbours only, which finds every overlap once the ranges are in
  // order of their first frame.
  std::stable_sort(shards.begin(), shards.end(), [](const ShardReport& a, const ShardReport& b) {
    return a.record.firstFrame < b.record.firstFrame;
  });

  // Ranges [first, end) asked for, and the rows each shard holds from its first on.
  const auto end = [](const ShardReport& s) {
    // Counted in 64 bits: a range whose last frame is 2147483647 ends at 2147483648, which a
    // signed 32-bit number cannot hold.
    return static_cast<std::int64_t>(s.record.firstFrame) + s.record.summary.m_framesRequested;
  };
  const auto heldEnd = [](const ShardReport& s) {
    // Holds only while the rows run without a hole from firstFrame, which parseReport checks.
    return static_cast<std::int64_t>(s.record.firstFrame) + static_cast<std::int64_t>(s.record.frames.size());
  };
  std::vector<FrameRange> gaps;
  for (std::size_t i = 0; i < shards.size(); ++i) {
    const ShardReport& s = shards[i];
    if (i > 0) {
      const ShardReport& before = shards[i - 1];
      // Shards over frames 0 to 99 and 50 to 149 give 50 < 100 and are refused as overlapping in
      // frames 50 to 99.
      if (s.record.firstFrame < end(before)) {
        error = before.name + " (" + frames(before.record.firstFrame, end(before) - 1) + ") and " + s.name + " (" +
                frames(s.record.firstFrame, end(s) - 1) + ") overlap in " +
                frames(s.record.firstFrame, std::min(end(before), end(s)) - 1);
        return false;
      }
      // With ranges 0 to 99 and 120 to 149 the gap is 100 to 119; both ends of a FrameRange are
      // included.
      if (s.record.firstFrame > end(before)) {
        gaps.push_back({static_cast<std::int32_t>(end(before)), s.record.firstFrame - 1});
      }
    }
    if (heldEnd(s) < end(s)) gaps.push_back({static_cast<std::int32_t>(heldEnd(s)), static_cast<std::int32_t>(end(s) - 1)});
  }
  std::sort(gaps.begin(), gaps.end(), [](const FrameRange& a, const FrameRange& b) { return a.first < b.first; });
  // A shard that ended early next to frames no shard asked for make one gap.
  std::vector<FrameRange> joined;
  for (const FrameRange& g : gaps) {
    // A shard over 0 to 99 that stops after frame 79 leaves the gap 80 to 99, which joins with 100
    // to 119 into 80 to 119.
    if (!joined.empty() && joined.back().last + 1 == g.first) {
      joined.back().last = g.last;
    } else {
      joined.push_back(g);
    }
  }
  gaps = std::move(joined);
  if (!gaps.empty() && !allowGaps) {
    std::string list;
    for (const FrameRange& g : gaps) list += (list.empty() ? "" : ", ") + frames(g.first, g.last);
    error = "no shard holds " + list + " (--allow-gaps merges anyway and lists them)";
    return false;
  }

  // Any shard would do for the source, settings and sections, as difference() found them alike;
  // firstFrame must come from the lowest one, which the sort put in front.
  const ReportRecord& head = shards.front().record;
  merged = ReportRecord{};
  merged.source = head.source;
  merged.firstFrame = head.firstFrame;
  merged.settings = head.settings;
  merged.declared = head.declared;
  merged.sections = head.sections;
  std::size_t rows = 0;
  for (const ShardReport& s : shards) rows += s.record.frames.size();
  merged.frames.reserve(rows);
  // The bins index these arrays unchecked, so they must lie from 0 to below kQcLevelBins, and the
  // cells below kQcChromaCells; parseBinCount refuses others.
  std::vector<std::uint64_t> histogram(static_cast<std::size_t>(kQcLevelBins), 0);
  std::vector<std::uint64_t> chromaticity(static_cast<std::size_t>(kQcChromaCells), 0);
  for (ShardReport& s : shards) {
    merged.frames.insert(merged.frames.end(), s.record.frames.begin(), s.record.frames.end());
    for (const auto& [bin, count] : s.record.histogram) histogram[static_cast<std::size_t>(bin)] += count;
    for (const auto& [cell, count] : s.record.chromaticity) chromaticity[static_cast<std::size_t>(cell)] += count;
    merged.colouredPixels += s.record.colouredPixels;
    // A shard that is itself a merge passes on the names of its own shards, which keeps the list
    // flat.
    if (s.record.shards.empty()) {
      merged.shards.push_back(s.name);
    } else {
      merged.shards.insert(merged.shards.end(), s.record.shards.begin(), s.record.shards.end());
    }
  }
  // Gaps count as requested: shards over 0 to 99 and 120 to 149 make 150 requested frames with at
  // most 130 rows.
  const std::int64_t requested = end(shards.back()) - head.firstFrame;
  merged.summary = summarizeQc(merged.frames, histogram, head.summary.m_level, static_cast<std::int32_t>(requested),
                               gaps.empty() ? -1 : gaps.front().first);
  // Only non-empty bins are kept, in rising order, the form parseBinCount demands when a report is
  // read back.
  for (std::size_t bin = 0; bin < histogram.size(); ++bin) {
    if (histogram[bin] != 0) merged.histogram.emplace_back(static_cast<std::int32_t>(bin), histogram[bin]);
  }
  for (std::size_t cell = 0; cell < chromaticity.size(); ++cell) {
    if (chromaticity[cell] != 0) merged.chromaticity.emplace_back(static_cast<std::int32_t>(cell), chromaticity[cell]);
  }
  merged.gaps = std::move(gaps);
  return true;
}

}  // namespace korvane
