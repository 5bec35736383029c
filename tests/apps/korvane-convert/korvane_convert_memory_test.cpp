// korvane-convert as a child process under a lowered address-space limit: files that
// claim pictures their bytes cannot hold, or beyond the size limits, are refused with
// our message; a wide picture within the limits converts; an allocation that fails
// ends with the memory message and status -1. Never an abort.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/temp_dir.h"

using korvane::testing::TempDir;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

struct Child {
  int status = -1;  // exit status, -1 when ended by a signal
  int signal = 0;
  long peakKiB = 0;  // maximum resident size
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs korvane-convert with `args` in `dir`, its address space limited to `limit` bytes
// (set in the child before exec).
Child convertLimited(const std::string& dir, const std::vector<std::string>& args, std::uint64_t limit) {
  std::vector<std::string> owned{KORVANE_CONVERT_EXE};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = dir + "/.stdout";
  const std::string err = dir + "/.stderr";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit space{limit, limit};
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::setrlimit(RLIMIT_AS, &space) != 0 || ::chdir(dir.c_str()) != 0 || in < 0 || o < 0 || e < 0 ||
        ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) {
      ::_exit(120);
    }
    ::execv(argv[0], argv.data());
    ::_exit(121);
  }
  Child child;
  int raw = 0;
  rusage use{};
  if (pid < 0 || ::wait4(pid, &raw, 0, &use) != pid) {
    ADD_FAILURE() << "cannot run " << KORVANE_CONVERT_EXE;
    return child;
  }
  if (WIFEXITED(raw)) child.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) child.signal = WTERMSIG(raw);
  child.peakKiB = use.ru_maxrss;
  child.out = slurp(out);
  child.err = slurp(err);
  return child;
}

void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A little-endian 8-bit RGB TIFF claiming width x height, whose 4320 strips all hold the
// same `stripBytes` bytes: together they hold as many samples as the picture needs.
std::vector<std::uint8_t> overlappingStripsTiff(std::uint32_t width, std::uint32_t height, std::uint32_t stripBytes) {
  constexpr std::uint32_t kStrips = 4320;
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  const std::uint32_t offsetsAt = 8 + 2 + 10 * 12 + 4;
  const std::uint32_t countsAt = offsetsAt + 4 * kStrips;
  const std::uint32_t stripAt = countsAt + 4 * kStrips;
  const Entry entries[] = {{256, 4, 1, width},          {257, 4, 1, height},     {258, 3, 1, 8},
                           {259, 3, 1, 1},              {262, 3, 1, 2},          {273, 4, kStrips, offsetsAt},
                           {277, 3, 1, 3},              {278, 4, 1, 1},          {279, 4, kStrips, countsAt},
                           {284, 3, 1, 1}};
  std::vector<std::uint8_t> b{'I', 'I', 42, 0};
  put32(b, 8);
  b.push_back(10);
  b.push_back(0);
  for (const Entry& e : entries) {
    b.push_back(static_cast<std::uint8_t>(e.tag));
    b.push_back(static_cast<std::uint8_t>(e.tag >> 8));
    b.push_back(static_cast<std::uint8_t>(e.type));
    b.push_back(0);
    put32(b, e.count);
    put32(b, e.value);  // a SHORT value is left-justified: the same bytes in little-endian order
  }
  put32(b, 0);
  for (std::uint32_t i = 0; i < kStrips; ++i) put32(b, stripAt);
  for (std::uint32_t i = 0; i < kStrips; ++i) put32(b, stripBytes);
  b.resize(b.size() + stripBytes, 0x40);
  return b;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ConvertUnderLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
  }
  TempDir dir;
};

TEST_F(ConvertUnderLimit, HostileAndOversizedPicturesAreRefusedOrConverted) {
  namespace fx = korvane::fixtures;
  fx::writeBytes(dir.file("claims20M_00000.tif"), overlappingStripsTiff(20000000, 1, 13889));
  fx::writeBytes(dir.file("claims100M_00000.tif"), overlappingStripsTiff(100000000, 1, 69445));
  // Within the limits, but its strips share one line's bytes.
  fx::writeBytes(dir.file("shared_00000.tif"), overlappingStripsTiff(16384, 4320, 16384 * 3));
  {
    const std::vector<float> plane(6000000, 0.5f);
    fx::writeExrRgb(dir.file("wide6M_00000.exr"), 6000000, 1, plane, plane, plane, {}, fx::ExrPixel::Half);
  }
  {
    const std::vector<float> plane = fx::exrPattern(65536, 4, 3);
    fx::writeExrRgb(dir.file("wide64K_00000.exr"), 65536, 4, plane, plane, plane, {}, fx::ExrPixel::Half);
  }
  struct Case {
    const char* pattern;
    int status;
    const char* message;  // on stdout or stderr
  } cases[] = {
      {"claims20M_%05d.tif", 1,
       "readOneFrame: picture size out of range: the picture is 20000000 x 1 pixels; Korvane reads at most 65536 in "
       "either direction\n"},
      {"claims100M_%05d.tif", 1,
       "readOneFrame: picture size out of range: the picture is 100000000 x 1 pixels; Korvane reads at most 65536 "
       "in either direction\n"},
      {"shared_%05d.tif", 1,
       "readOneFrame: the strips cover 49152 distinct bytes of the file, fewer than the 212336640 the picture's "
       "samples need\n"},
      {"wide6M_%05d.exr", 1,
       "Picture size out of range: the picture is 6000000 x 1 pixels; Korvane reads at most 65536 in either "
       "direction. File not supported\n"},
      {"wide64K_%05d.exr", 0, "Total of 1 frames processed in "},
  };
  for (const Case& c : cases) {
    const Child r = convertLimited(dir.path(), {"-p", std::string("SourceFile=") + c.pattern}, 2 * kGiB);
    EXPECT_EQ(r.signal, 0) << c.pattern << "\n" << r.err;
    EXPECT_EQ(r.status, c.status) << c.pattern << "\n" << r.out << r.err;
    EXPECT_TRUE(contains(r.out + r.err, c.message)) << c.pattern << "\n" << r.out << r.err;
    EXPECT_FALSE(contains(r.err, "terminate called")) << c.pattern;
    EXPECT_LT(r.peakKiB, 1536 * 1024) << c.pattern;
  }
}

// The sample scene under limits around the least it converts with: every run either
// converts or ends with the memory message and status -1 (255), whether a frame's, a
// reader's or a container's allocation failed; just below that least limit the last
// allocations fail, which are containers'.
TEST_F(ConvertUnderLimit, AFailedAllocationEndsWithTheMemoryMessage) {
  ASSERT_EQ(std::system(("cd '" + dir.path() + "' && '" KORVANE_SAMPLES_EXE "' >/dev/null 2>&1").c_str()), 0);
  int containers = 0;
  const auto convertsWithin = [&](std::uint64_t mib) {
    const Child r = convertLimited(dir.path(), {"--threads", "1", "--report", "qc.json"}, mib << 20);
    EXPECT_EQ(r.signal, 0) << mib << " MiB\n" << r.err;
    EXPECT_FALSE(contains(r.err, "terminate called")) << mib << " MiB";
    if (r.status == 0) return true;
    EXPECT_EQ(r.status, 255) << mib << " MiB\n" << r.out << r.err;
    const bool container = contains(r.err, "korvane-convert: not enough memory to go on\n");
    EXPECT_TRUE(container || contains(r.err, "Not enough memory to create array")) << mib << " MiB\n" << r.err;
    containers += container;
    return false;
  };
  // Below the least limit the program starts under at all nothing of ours runs: the
  // shared libraries it links (FFmpeg's among them) take their address space first.
  std::uint64_t loads = 2048, cannotLoad = 16;  // MiB
  while (loads - cannotLoad > 1) {
    const std::uint64_t mid = (loads + cannotLoad) / 2;
    (convertLimited(dir.path(), {"--version"}, mid << 20).status == 0 ? loads : cannotLoad) = mid;
  }
  std::uint64_t fails = loads, converts = 2048;  // MiB
  ASSERT_FALSE(convertsWithin(fails));
  ASSERT_TRUE(convertsWithin(converts));
  while (converts - fails > 1) {
    const std::uint64_t mid = (fails + converts) / 2;
    (convertsWithin(mid) ? converts : fails) = mid;
  }
  for (std::uint64_t mib = converts - 1; mib + 8 > converts; --mib) EXPECT_FALSE(convertsWithin(mib)) << mib;
  EXPECT_GT(containers, 0) << "no run failed in a container's allocation";
}

}  // namespace
