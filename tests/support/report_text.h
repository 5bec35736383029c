#pragma once
// Report texts as the tests compare them.

#include <string>

namespace korvane::fixtures {

// A JSON or CSV report without the "shards" a merge names, so that a merged report
// compares with the report of one run over the whole range.
std::string withoutShards(std::string text);

}  // namespace korvane::fixtures
