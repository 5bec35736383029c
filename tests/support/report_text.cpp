#include "support/report_text.h"

#include <sstream>

namespace korvane::fixtures {

std::string withoutShards(std::string text) {
  const std::size_t json = text.find(",\n \"shards\": [");
  if (json != std::string::npos) return text.erase(json, text.size() - 2 - json);
  std::string out;
  std::stringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("# shard,", 0) != 0) out += line + "\n";
  }
  return out;
}

}  // namespace korvane::fixtures
