// The choice of an OpenEXR picture's channels by name, where the files the library
// writes cannot show it (several channels for one component).
#include "input/exr_channels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace korvane;

namespace {

std::vector<ExrChannel> named(const std::vector<std::string>& names) {
  std::vector<ExrChannel> channels(names.size());
  for (std::size_t k = 0; k < names.size(); ++k) std::strncpy(channels[k].m_name, names[k].c_str(), 255);
  return channels;
}

}  // namespace

TEST(ExrChannels, ChoiceByName) {
  struct {
    std::vector<std::string> names;  // file (name) order
    const char* layer;
    int source[3];  // the channels of R, G and B
  } cases[] = {
      {{"B", "G", "R", "b", "g", "r"}, "", {2, 1, 0}},  // the exact names win over other letter cases
      {{"G", "R", "b", "g"}, "", {1, 0, 2}},
      {{"a.b.B", "a.b.G", "a.b.R"}, "a.b", {2, 1, 0}},  // the layer ends at the last dot
      {{"a.b.B", "a.b.G", "a.b.R"}, "", {2, 1, 0}},
      {{"Y", "x.B", "x.G", "x.R"}, "", {3, 2, 1}},  // colour in any layer before luminance
      {{"RY", "Y", "left.Y"}, "", {2, 2, 2}},        // luminance without chroma
  };
  for (const auto& c : cases) {
    const std::vector<ExrChannel> channels = named(c.names);
    ExrChannelChoice choice;
    std::string why;
    ASSERT_TRUE(chooseExrChannels(channels.data(), static_cast<int>(channels.size()), c.layer, choice, why)) << why;
    EXPECT_EQ(why, "");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(choice.source[i], c.source[i]) << c.names[0] << " component " << i;
    std::vector<std::uint8_t> components(channels.size(), 0);
    for (int i = 0; i < 3; ++i) components[static_cast<std::size_t>(c.source[i])] |= static_cast<std::uint8_t>(1 << i);
    EXPECT_EQ(choice.components, components);
    EXPECT_EQ(choice.luminance, c.source[0] == c.source[1]);
  }
}

TEST(ExrChannels, RefusalNamesTheFirstSixteenChannels) {
  std::vector<std::string> names;
  for (int k = 0; k < 20; ++k) names.push_back("c" + std::to_string(k));
  const std::vector<ExrChannel> channels = named(names);
  ExrChannelChoice choice;
  std::string why;
  EXPECT_FALSE(chooseExrChannels(channels.data(), 20, nullptr, choice, why));
  EXPECT_EQ(why,
            "No R, G, B or Y channels found in file (channels: c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, "
            "c13, c14, c15 and 4 more). File not supported\n");
}
