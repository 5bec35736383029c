#pragma once
// korvane-convert --merge-reports [--allow-gaps] OUT.json|OUT.csv SHARD...: the reports
// of runs over neighbouring frame ranges joined into the report of the whole range
// (report/report_merge.h), written atomically in the form OUT's name asks for.

namespace korvane {

// Whether the arguments ask for a merge (--merge-reports anywhere among them).
bool asksForMerge(int argc, const char* const* argv);

// Merges; 0 when the merged report was written, 1 (with a message on stderr) when the
// arguments, a shard or the merge was refused or OUT could not be written.
int mergeCommand(int argc, const char* const* argv);

}  // namespace korvane
