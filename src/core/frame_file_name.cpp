/*
 * Builds a numbered file name from the parts that parseNamePattern split: prefix "a_", width 5
 * with leading zeros, number 12 and suffix ".dpx" give "a_00012.dpx".
 */
#include "core/frame_file_name.h"

#include <cstdio>
#include <cstring>

namespace korvane {

bool frameFileName(const VideoFileSpec& spec, int number, std::string& name) {
  const std::size_t prefixLength = strnlen(spec.m_namePrefix, kNameLength);
  const std::size_t suffixLength = strnlen(spec.m_nameSuffix, kNameLength);
  if (prefixLength > 254) return false;
  name.assign(spec.m_namePrefix, prefixLength);
  if (suffixLength == 0) return true;
  if (prefixLength + 16 + suffixLength > 254) return false;
  char digits[16];  // a field of at most 15 characters
  // A count of -1 means no pattern was found; passed to printf as a width, a negative value would
  // left-justify the number.
  const int width = spec.m_digitCount < 0 ? 0 : spec.m_digitCount;
  std::snprintf(digits, sizeof digits, spec.m_leadingZeros ? "%0*d" : "%*d", width, number);
  name.append(digits);
  name.append(spec.m_nameSuffix, suffixLength);
  return true;
}

}  // namespace korvane
