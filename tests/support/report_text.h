#pragma once
// Report texts as the tests compare them, and the declaration the report tests use.

#include <string>

#include "core/hdr10_metadata.h"

namespace korvane::fixtures {

// A JSON or CSV report without the "shards" a merge names, so that a merged report
// compares with the report of one run over the whole range.
std::string withoutShards(std::string text);

// A P3 mastering display of 0.005 to 1000 cd/m2 with the light levels given, as a
// stream declares them.
Hdr10Metadata p3Declaration(unsigned maxCll, unsigned maxFall);

}  // namespace korvane::fixtures
