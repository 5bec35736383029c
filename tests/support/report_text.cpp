/*
 * Prepares the report tests' inputs: a report cut down to its shard-free text, and a filled-in
 * HDR10 declaration.
 */
#include "support/report_text.h"

#include <algorithm>
#include <sstream>

namespace korvane::fixtures {

std::string withoutShards(std::string text) {
  const std::size_t json = text.find(",\n \"shards\": [");
  // Keeps only the text's last two characters after the cut, so "shards" must be the closing
  // member of the JSON.
  if (json != std::string::npos) return text.erase(json, text.size() - 2 - json);
  std::string out;
  std::stringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("# shard,", 0) != 0) out += line + "\n";
  }
  return out;
}

Hdr10Metadata p3Declaration(unsigned maxCll, unsigned maxFall) {
  Hdr10Metadata d;
  d.m_hasMastering = true;
  // x, y pairs: red, green, blue, then the D65 white.
  const double p3[8] = {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};
  std::copy(p3, p3 + 8, d.m_masteringPrimaries);
  d.m_masteringMinLuminance = 0.005;
  d.m_masteringMaxLuminance = 1000;
  d.m_hasLightLevel = true;
  d.m_maxCLL = maxCll;
  d.m_maxFALL = maxFall;
  d.m_source = "stream";
  return d;
}

}  // namespace korvane::fixtures
