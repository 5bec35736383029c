#pragma once
// The HDR10 static metadata a file declares: the mastering display colour volume
// (SMPTE ST 2086) and the content light level (CTA-861.3). A reader fills it from what
// the file says (a container's stream data, or the first picture's own data); the QC
// report checks it against what it measured. A declared MaxCLL or MaxFALL of 0 means
// "unknown", as CTA-861.3 says.

#include <string>

namespace korvane {

struct Hdr10Metadata {
  bool m_hasMastering = false;
  // xy of red, green, blue and the white point.
  double m_masteringPrimaries[8] = {};
  double m_masteringMinLuminance = 0.0;  // cd/m2
  double m_masteringMaxLuminance = 0.0;  // cd/m2
  bool m_hasLightLevel = false;
  unsigned m_maxCLL = 0;   // cd/m2
  unsigned m_maxFALL = 0;  // cd/m2
  // Where the values came from ("stream", "picture 0"; empty: the file type carries no
  // such metadata and nothing was looked for), and a note for each picture whose own
  // values differ from the ones before it, one line each ending in "\n".
  std::string m_source;
  std::string m_changes;
};

}  // namespace korvane
