#pragma once
// Joins the reports of runs over neighbouring frame ranges of one sequence (shards) into
// the report of the whole range, the very record one run over that range makes: the
// rows in frame order, the histograms added, the summary derived again from both
// (summarizeQc), the pixels with a chromaticity added and the verdicts on the declared
// metadata judged again from that summary and the rows, so that the merged file equals
// that run's byte for byte but for the "shards" it names.
//
// Refused, with a message naming the shards: reports of different sources, keys, levels,
// declared metadata (the verdicts aside) or further sections; ranges that overlap (naming the frames); frames that no shard
// holds, within the shards' ranges or because a shard ended at a picture it could not
// read (naming them), unless gaps are allowed: the merged summary then lists them as
// "gaps" and names the first missing frame.

#include <string>
#include <vector>

#include "report/report_record.h"

namespace korvane {

struct ShardReport {
  std::string name;  // as the merged report names it
  ReportRecord record;
};

// False with `error` set when the shards cannot be merged; `merged` is then unspecified.
bool mergeReports(std::vector<ShardReport> shards, bool allowGaps, ReportRecord& merged, std::string& error);

}  // namespace korvane
