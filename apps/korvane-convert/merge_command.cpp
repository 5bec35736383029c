/*
 * Joins the reports of several runs into one without converting a picture. asksForMerge only
 * detects the switch; mergeCommand then parses the arguments itself, reads the shards, merges them
 * and checks that each section can be written in the form OUT's name asks for. OUT is opened only
 * after all of that, so an earlier refusal leaves an existing file untouched. Failures come back
 * as status 1 instead of an exception.
 */
#include "merge_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "report/atomic_file.h"
#include "report/report_merge.h"
#include "report/report_reader.h"
#include "report/report_writer.h"

namespace korvane {

namespace {

int refuse(const std::string& message) {
  std::fprintf(stderr, "korvane-convert: %s\n", message.c_str());
  std::fflush(stderr);
  return 1;
}

}  // namespace

// Compares whole arguments from index 1 on, without regard to position, so the switch also counts
// where another option would expect its value.
bool asksForMerge(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--merge-reports") == 0) return true;
  }
  return false;
}

int mergeCommand(int argc, const char* const* argv) {
  bool allowGaps = false;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--merge-reports") continue;
    if (arg == "--allow-gaps") {
      allowGaps = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" has size 1, misses this branch and is taken as a file name.
      return refuse("--merge-reports takes only --allow-gaps, not \"" + arg + "\"");
    } else {
      names.push_back(arg);
    }
  }
  // The first name is OUT and the rest are shards, hence at least two.
  if (names.size() < 2) return refuse("--merge-reports needs OUT.json, OUT.csv or OUT.html and at least one shard report");
  const std::string& out = names.front();
  const ReportFormat format = reportFormatOf(out);
  if (format == ReportFormat::None) return refuse("--merge-reports needs OUT ending in .json, .csv or .html, not \"" + out + "\"");

  const std::vector<std::string> paths(names.begin() + 1, names.end());
  std::vector<ReportRecord> records;
  std::string error;
  const std::size_t unread = readReports(paths, records, error);
  // A result below paths.size() is the index of the shard that could not be read.
  if (unread < paths.size()) return refuse("shard " + paths[unread] + " " + error);
  std::vector<ShardReport> shards(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) shards[i] = {paths[i], std::move(records[i])};
  ReportRecord merged;
  if (!mergeReports(std::move(shards), allowGaps, merged, error)) return refuse("cannot merge: " + error);
  for (const ReportSection& section : merged.sections) {
    // HTML is exempt from the check. For the other two forms a section needs its own text: one
    // with an empty json member is refused when OUT ends in .json, even if its csv is filled.
    if (format != ReportFormat::Html && (format == ReportFormat::Json ? section.json : section.csv).empty()) {
      return refuse("the shards hold a section (" + (section.name.empty() ? std::string("CSV lines") : section.name) +
                    ") that cannot be written as " + (format == ReportFormat::Json ? "JSON" : "CSV") +
                    ": merge into a report of the shards' form");
    }
  }
  AtomicFile file;
  if (!file.open(out) || !file.commit(formatReport(merged, format, out))) {
    return refuse("cannot write " + out + ": " + std::strerror(errno));
  }
  // Gaps are only noted on stderr; the status stays 0.
  if (!merged.gaps.empty()) {
    std::fprintf(stderr, "korvane-convert: %s lacks %zu range(s) of frames, listed as gaps in its summary\n",
                 out.c_str(), merged.gaps.size());
  }
  return 0;
}

}  // namespace korvane
