#pragma once
// The name of the frame file numbered n: prefix, the number (zero- or space-padded to
// the pattern's width, written in full when longer) and suffix; the prefix alone when
// the suffix is empty. The number is formatted as an integer, never through the
// user's text, so a name can hold any character.

#include <string>

#include "core/settings.h"

namespace korvane {

// False when the name breaks the length rule: the prefix must be shorter than 255
// characters, and with a number, prefix + 16 + suffix must be at most 254.
bool frameFileName(const VideoFileSpec& spec, int number, std::string& name);

}  // namespace korvane
