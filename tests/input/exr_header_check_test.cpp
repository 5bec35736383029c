// OpenEXR headers checked against the file's bytes before the library reads them: the
// files the library writes pass, whatever their compression, tiles or parts; a claim
// the file cannot hold is refused, naming it.
#include "input/exr_header_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/library_fixtures.h"
#include "support/temp_dir.h"

using namespace korvane;
using namespace korvane::fixtures;

namespace {

// A header written byte by byte: magic, version and flags, then attributes.
struct Header {
  explicit Header(std::uint32_t flags = 0) {
    bytes = {0x76, 0x2f, 0x31, 0x01};
    word(2 | flags);
  }
  void word(std::int64_t v) {
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * k)));
  }
  // An attribute whose size field says `claimed` bytes (by default the value's own).
  Header& add(const std::string& name, const std::string& type, const std::vector<std::int64_t>& words,
              std::int64_t claimed = -1) {
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
    bytes.insert(bytes.end(), type.begin(), type.end());
    bytes.push_back(0);
    word(claimed >= 0 ? claimed : static_cast<std::int64_t>(4 * words.size()));
    for (std::int64_t w : words) word(w);
    return *this;
  }
  Header& window(const char* name, std::int64_t width, std::int64_t height) {
    return add(name, "box2i", {0, 0, width - 1, height - 1});
  }
  Header& end() {
    bytes.push_back(0);
    return *this;
  }
  std::string breach() const { return exrHeaderBreach(bytes.data(), static_cast<std::int64_t>(bytes.size())); }
  std::vector<std::uint8_t> bytes;
};

TEST(ExrHeaderCheck, FilesTheLibraryWritesPass) {
  korvane::testing::TempDir dir;
  std::vector<ExrPart> files;
  for (int compression = 0; compression <= 9; ++compression) {
    files.push_back(exrPart(33, 70, {{"R", exrPattern(33, 70, 1)}}, ExrPixel::Half, compression));
  }
  ExrPart tiled = exrPart(33, 70, {{"R", exrPattern(33, 70, 1)}}, ExrPixel::Float, 3);
  tiled.tileSize = 4;
  tiled.levelMode = 2;
  files.push_back(tiled);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string name = dir.file("f" + std::to_string(i) + ".exr");
    writeExrParts(name, {files[i]});
    const std::vector<std::uint8_t> bytes = readBytes(name);
    EXPECT_EQ(exrHeaderBreach(bytes.data(), static_cast<std::int64_t>(bytes.size())), "");
  }
  ExrPart deep = exrPart(33, 70, {{"Z", exrPattern(33, 70, 2)}}, ExrPixel::Float);
  deep.deep = true;
  writeExrParts(dir.file("parts.exr"), {deep, files[4], tiled});
  const std::vector<std::uint8_t> bytes = readBytes(dir.file("parts.exr"));
  EXPECT_EQ(exrHeaderBreach(bytes.data(), static_cast<std::int64_t>(bytes.size())), "");
}

TEST(ExrHeaderCheck, ClaimsTheFileCannotHoldAreRefused) {
  constexpr std::uint32_t kMultiPart = 0x1000;
  struct Case {
    Header header;
    const char* refusal;
  };
  const Case cases[] = {
      // A string attribute claiming almost 2 GB in a file of a few hundred bytes.
      {Header().add("type", "string", {0x65}, 1953693797).end(),
       "its header attribute \"type\" claims 1953693797 bytes; "},
      {Header().add("name", "string", {0}).add("comments", "string", {1, 2}, 10).end(),
       "its header attribute \"comments\" claims 10 bytes; 9 follow it in the file"},
      // A part's offset table: 2^30 chunks of 8 bytes.
      {Header(kMultiPart).add("chunkCount", "int", {1 << 30}).window("dataWindow", 8, 8).end().end(),
       "its part claims 1073741824 chunks"},
      // Offsets from the data window: one line a chunk without compression.
      {Header().window("dataWindow", 100, 65536).add("compression", "compression", {0}, 1).end(),
       "its part claims 65536 chunks"},
      // Tiles of one pixel over 4096 x 4096.
      {Header().window("dataWindow", 4096, 4096).add("tiles", "tiledesc", {1, 1, 0}, 9).end(),
       "its part claims 16777216 chunks"},
      {Header().window("dataWindow", 70000, 1).end(), "its data window: the picture is 70000 x 1 pixels"},
      {Header().window("displayWindow", 20000, 20000).end(), "its display window: the picture is 20000 x 20000"},
  };
  for (const Case& c : cases) {
    const std::string breach = c.header.breach();
    EXPECT_EQ(breach.rfind(c.refusal, 0), 0u) << breach;
  }
  // Headers too short or cut in a name are left to the library.
  EXPECT_EQ(Header().breach(), "");
  Header cut = Header().window("dataWindow", 8, 8);
  cut.bytes.resize(cut.bytes.size() - 20);
  EXPECT_EQ(cut.breach(), "");
}

}  // namespace
