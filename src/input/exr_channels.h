#pragma once
// Which channels of an OpenEXR file make the picture, by name. A channel name is a
// layer and a component: "rgba.R" is component R of layer "rgba", "R" component R of
// the unnamed layer (the layer ends at the last '.'). Components are matched in either
// letter case, an exact upper-case name winning over a lower-case one.
//
// The picture is R, G and B of one layer: the layer asked for, else the unnamed layer
// when it has all three, else the first layer in file (name) order that has them. A
// layer without them but with a luminance Y and no chroma (RY, BY) gives R = G = B = Y,
// chosen in the same order after every layer was tried for R, G and B. A, Z, depth and
// every other channel are skipped.

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

struct ExrChannel {
  char m_name[256] = {};
  std::int32_t m_pixelType = 1;  // 0 unsigned int, 1 half, 2 float
  std::int32_t m_pLinear = 0;    // the pLinear byte and its three reserved bytes
  std::int32_t m_xSampling = 1;
  std::int32_t m_ySampling = 1;
};

struct ExrChannelChoice {
  // Per channel of the file, in file order: the components it fills (bit c for
  // component c: R 0, G 1, B 2); 0 for a skipped channel.
  std::vector<std::uint8_t> components;
  // The channels that fill R, G and B (the same one three times for luminance).
  int source[3] = {-1, -1, -1};
  bool luminance = false;
};

// Chooses from the `count` channels; `layer` (null or empty: any) names the layer to
// take. False, with a one-line reason ending in "\n" in `why`, when the channels hold
// no such picture; the reason names the channels there are.
bool chooseExrChannels(const ExrChannel* channels, int count, const char* layer, ExrChannelChoice& choice,
                       std::string& why);

}  // namespace korvane
