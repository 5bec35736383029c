/*
 * Picks the channels that make up the picture by splitting each name into layer and component and
 * searching the candidate layers twice. The first pass wants R, G and B in one layer; only when
 * every candidate has failed does the second accept a lone Y. The result goes into the choice as
 * both a channel index per component and a component mask per channel, which take fills together
 * so that they agree. When both passes fail, the reason is built from what they saw.
 */
#include "input/exr_channels.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace korvane {

namespace {

// Both parts are views into the channel's own name, so they stay valid only as long as the channel
// array does.
struct Split {
  std::string_view layer;
  std::string_view component;
};

Split split(const char* name) {
  const std::string_view n(name);
  // "a.b.R" splits into layer "a.b" and component "R". ".R" has an empty layer and so counts as
  // unnamed, like "R".
  const std::size_t dot = n.rfind('.');
  if (dot == std::string_view::npos) return {{}, n};
  return {n.substr(0, dot), n.substr(dot + 1)};
}

// 2: the component in upper case exactly; 1: in another letter case; 0: another component.
int matches(std::string_view component, std::string_view wanted) {
  if (component.size() != wanted.size()) return 0;
  if (component == wanted) return 2;
  for (std::size_t i = 0; i < component.size(); ++i) {
    // Only the component is raised, so `wanted` must be given in upper case. The cast is needed
    // because toupper is undefined for negative char values.
    if (std::toupper(static_cast<unsigned char>(component[i])) != wanted[i]) return 0;
  }
  return 1;
}

// The channel of `layer` named `wanted`, the best match first; -1 when there is none.
int find(const ExrChannel* channels, int count, std::string_view layer, std::string_view wanted) {
  int best = -1;
  int bestMatch = 0;
  for (int k = 0; k < count; ++k) {
    const Split s = split(channels[k].m_name);
    if (s.layer != layer) continue;
    const int m = matches(s.component, wanted);
    // Strictly greater, so the first of equal matches stays: "r" then "R" ends on "R" (2 over 1),
    // while a second "R" changes nothing.
    if (m > bestMatch) {
      best = k;
      bestMatch = m;
    }
  }
  return best;
}

// The layers to try, in order: the one asked for, or the unnamed layer and then every
// other in the order of their first channel.
std::vector<std::string_view> candidateLayers(const ExrChannel* channels, int count, const char* layer) {
  std::vector<std::string_view> layers;
  // A named layer is the sole candidate, so a failed search there never falls back to another
  // layer.
  if (layer != nullptr && layer[0] != '\0') {
    layers.emplace_back(layer);
    return layers;
  }
  layers.emplace_back();
  for (int k = 0; k < count; ++k) {
    const std::string_view l = split(channels[k].m_name).layer;
    bool known = false;
    for (const std::string_view& seen : layers) known = known || seen == l;
    if (!known) layers.push_back(l);
  }
  return layers;
}

// The names of the channels, the first kListed of them when there are more.
std::string channelNames(const ExrChannel* channels, int count) {
  constexpr int kListed = 16;
  std::string names;
  for (int k = 0; k < count && k < kListed; ++k) {
    if (k > 0) names += ", ";
    names += channels[k].m_name;
  }
  if (count > kListed) names += " and " + std::to_string(count - kListed) + " more";
  return names;
}

}  // namespace

bool chooseExrChannels(const ExrChannel* channels, int count, const char* layer, ExrChannelChoice& choice,
                       std::string& why) {
  choice = ExrChannelChoice{};
  choice.components.assign(static_cast<std::size_t>(count > 0 ? count : 0), 0);
  const std::vector<std::string_view> layers = candidateLayers(channels, count, layer);
  bool chroma = false;
  const auto take = [&](const int (&source)[3]) {
    for (int c = 0; c < 3; ++c) {
      choice.source[c] = source[c];
      // OR rather than assignment, because for luminance one channel takes all three bits: 1 | 2 |
      // 4 = 7. Separate R, G and B channels get 1, 2 and 4.
      choice.components[static_cast<std::size_t>(source[c])] |= static_cast<std::uint8_t>(1u << c);
    }
    return true;
  };
  for (const std::string_view& l : layers) {
    const int rgb[3] = {find(channels, count, l, "R"), find(channels, count, l, "G"), find(channels, count, l, "B")};
    if (rgb[0] >= 0 && rgb[1] >= 0 && rgb[2] >= 0) return take(rgb);
  }
  for (const std::string_view& l : layers) {
    const int y = find(channels, count, l, "Y");
    if (y < 0) continue;
    // One chroma channel is enough to rule the layer out, but the search goes on, since a later
    // layer may still hold a plain Y. The flag matters only if none does.
    if (find(channels, count, l, "RY") >= 0 || find(channels, count, l, "BY") >= 0) {
      chroma = true;
      continue;
    }
    choice.luminance = true;
    const int yyy[3] = {y, y, y};
    return take(yyy);
  }
  const std::string names = channelNames(channels, count);
  if (chroma) {
    why = "Luminance/chroma pictures (Y, RY, BY) are not supported (channels: " + names + "). File not supported\n";
  } else if (layer != nullptr && layer[0] != '\0') {
    why = "No R, G, B or Y channels found in layer " + std::string(layer) + " (channels: " + names +
          "). File not supported\n";
  } else {
    why = "No R, G, B or Y channels found in file (channels: " + names + "). File not supported\n";
  }
  return false;
}

}  // namespace korvane
