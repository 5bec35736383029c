// korvane-convert --report over OpenEXR fixtures with hand-computed figures, the refusals
// of its options, a picture missing from the sequence, and the sample scene.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/report_text.h"
#include "support/temp_dir.h"

namespace {

using korvane::fixtures::withoutShards;
using korvane::testing::TempDir;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A file that cannot be opened reads as an empty string, with no error. The tests that check
// contents then fail on the text, and the polling loop of KilledRunLeavesNoReport may call this
// before its file exists.
std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Holds copies of the texts, so an earlier Outcome stays valid after later runs have overwritten
// the two capture files.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs through the shell and blocks until the command ends. Each call in the same directory reuses
// stdout.txt and stderr.txt. Only the executable and the two capture paths are quoted here; args
// reaches the shell as it stands, so a caller quotes what needs it.
Outcome run(const TempDir& dir, const std::string& exe, const std::string& args) {
  const std::string out = dir.file("stdout.txt");
  const std::string err = dir.file("stderr.txt");
  const std::string command = "\"" + exe + "\" " + args + " >\"" + out + "\" 2>\"" + err + "\" </dev/null";
  const int raw = std::system(command.c_str());
  // Anything but a normal exit becomes -1, which no exit code from 0 to 255 can equal.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(out), readText(err)};
}

Outcome convert(const TempDir& dir, const std::string& args) { return run(dir, KORVANE_CONVERT_EXE, args); }

// The CSV report: its frame rows by key, and its "# key,value" summary.
struct CsvReport {
  // In file order, so the index is the row's position in the report and not its frame number.
  std::vector<std::map<std::string, std::string>> frames;
  std::map<std::string, std::string> summary;
  // Throws when the row or key is absent or the field does not start with a number, so a missing
  // column cannot pass as 0.
  double frame(std::size_t n, const std::string& key) const { return std::stod(frames.at(n).at(key)); }
  // Throws on an empty value too, so a key that may be empty has to be compared through summary
  // instead.
  double number(const std::string& key) const { return std::stod(summary.at(key)); }
};

// Splits at each comma and knows no quoting. An empty line gives no fields.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream s(line);
  std::string field;
  while (std::getline(s, field, ',')) fields.push_back(field);
  // getline yields nothing after a final comma, so "a,b," would lose its last, empty field. This
  // adds it, which keeps three fields lined up with a header of three.
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

// Lines starting with "# " go to the summary wherever they stand, the first other line is the
// header, and the rest are rows matched to it by position.
CsvReport readCsv(const std::string& path) {
  CsvReport r;
  std::stringstream text(readText(path));
  std::string line;
  std::vector<std::string> header;
  while (std::getline(text, line)) {
    if (line.rfind("# ", 0) == 0) {
      const std::size_t comma = line.find(',');
      // For "# max_cll,4000" the comma is at 9, so the key is the 7 characters from 2 and the
      // value is "4000". Later commas stay in the value, and a repeated key keeps its last line.
      r.summary[line.substr(2, comma - 2)] = line.substr(comma + 1);
    } else if (header.empty()) {
      header = split(line);
    } else {
      const std::vector<std::string> fields = split(line);
      std::map<std::string, std::string> row;
      // Stops at the shorter of header and row: a cut row lacks its last keys, and frame() then
      // throws for them.
      for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
      r.frames.push_back(row);
    }
  }
  return r;
}

struct Rgb {
  float r, g, b;
};

// Four 4 x 2 float pictures of linear BT.2020 light (the start-up primaries):
// 0: one pixel of (4000, 100, 10), the rest (1, 1, 1); 1: saturated BT.2020 green;
// 2: D65 grey; 3: a NaN and an infinite pixel, the rest grey 2000.
std::string writeFixtureSequence(const TempDir& dir) {
  // One entry per picture, each a list of pixel index and colour that replaces the fill of the
  // same picture below.
  const std::vector<std::vector<std::pair<int, Rgb>>> pixels = {
      {{1, {4000, 100, 10}}},
      {},
      {},
      {{0, {kNaN, 1, 1}}, {5, {1, kInf, 1}}},
  };
  const Rgb fills[] = {{1, 1, 1}, {0, 500, 0}, {100, 100, 100}, {2000, 2000, 2000}};
  for (int f = 0; f < 4; ++f) {
    std::vector<float> r(8, fills[f].r), g(8, fills[f].g), b(8, fills[f].b);
    for (const auto& [i, v] : pixels[static_cast<std::size_t>(f)]) {
      r[static_cast<std::size_t>(i)] = v.r;
      g[static_cast<std::size_t>(i)] = v.g;
      b[static_cast<std::size_t>(i)] = v.b;
    }
    char name[32];
    std::snprintf(name, sizeof name, "qc_%05d.exr", f);
    korvane::fixtures::writeExrRgb(dir.file(name), 4, 2, r, g, b, {}, korvane::fixtures::ExrPixel::Float);
  }
  // The printf pattern matches the names written above, so the program finds the pictures by
  // number from 0.
  return "-p SourceFile=" + dir.file("qc_%05d.exr");
}

}  // namespace

TEST(KorvaneConvertReport, FiguresOfFixturePictures) {
  TempDir dir;
  const std::string source = writeFixtureSequence(dir);
  const Outcome r = convert(dir, source + " --report " + dir.file("qc.csv"));
  ASSERT_EQ(r.status, 0) << r.err;
  const CsvReport csv = readCsv(dir.file("qc.csv"));
  ASSERT_EQ(csv.frames.size(), 4u);

  EXPECT_EQ(csv.frame(0, "max_rgb"), 4000.0);
  // The mean over the eight pixels of each one's largest component: one of 4000 and seven of 1
  // give 500.875.
  EXPECT_EQ(csv.frame(0, "fall"), (4000.0 + 7.0) / 8.0);
  EXPECT_EQ(csv.frame(1, "outside_bt709"), 1.0);
  EXPECT_EQ(csv.frame(1, "outside_p3"), 1.0);
  EXPECT_EQ(csv.frame(2, "outside_bt709"), 0.0);
  EXPECT_EQ(csv.frame(2, "outside_p3"), 0.0);
  // The NaN and the infinite pixel are left out of the maximum and the mean: six pixels of 2000
  // average 2000, where counting the two as 0 would give 1500.
  EXPECT_EQ(csv.frame(3, "invalid"), 2.0);
  EXPECT_EQ(csv.frame(3, "max_rgb"), 2000.0);
  EXPECT_EQ(csv.frame(3, "fall"), 2000.0);
  // This share is of all eight pixels, invalid ones included: 6 / 8. The level is 1000 when
  // --level is not given, as the merge refusals show.
  EXPECT_EQ(csv.frame(3, "above_level"), 0.75);
  // Y of the (4000, 100, 10) pixel is about 1119 cd/m2.
  EXPECT_EQ(csv.frame(0, "above_level"), 0.125);
  for (std::size_t n = 0; n < 4; ++n) EXPECT_EQ(csv.frame(n, "frame"), static_cast<double>(n));

  EXPECT_EQ(csv.number("max_cll"), 4000.0);
  EXPECT_EQ(csv.number("max_cll_frame"), 0.0);
  // Picture 3 wins with 2000, against 500.875 for picture 0, 500 for picture 1 and 100 for picture
  // 2.
  EXPECT_EQ(csv.number("max_fall"), 2000.0);
  EXPECT_EQ(csv.number("max_fall_frame"), 3.0);
  // With so few pixels the top 0.01 % is less than one pixel, so the figure is the largest light
  // itself.
  EXPECT_EQ(csv.number("light_level_99_99"), 4000.0);
  // Pictures 0 and 3, by the pixel of about 1119 and the grey of 2000.
  EXPECT_EQ(csv.number("frames_above_level"), 2.0);
  // Compared as text because number() would throw on the empty value.
  EXPECT_EQ(csv.summary.at("missing_frame"), "");

  // --level moves the level; the JSON report carries the same figures.
  const Outcome j = convert(dir, source + " --level 1200 --report " + dir.file("qc.json"));
  ASSERT_EQ(j.status, 0) << j.err;
  const std::string json = readText(dir.file("qc.json"));
  // rfind from position 0 tests for a prefix: the report has to open with exactly this text.
  EXPECT_EQ(json.rfind("{\"source\": \"" + dir.file("qc_%05d.exr") + "\",\n \"first_frame\": 0,\n \"settings\": {", 0), 0u)
      << json;
  EXPECT_NE(json.find("},\n \"frames\": [\n  {\"frame\": 0, "), std::string::npos) << json;
  EXPECT_NE(json.find("\"max_rgb\": 4000, \"fall\": 500.875,"), std::string::npos) << json;
  // A level of 1200 lies above the 1119 of picture 0 and below the 2000 of picture 3, so one
  // picture is left.
  EXPECT_NE(json.find("\"frames_above_level\": 1, \"level\": 1200,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"max_cll\": 4000, \"max_cll_frame\": 0,"), std::string::npos) << json;
}

TEST(KorvaneConvertReport, MissingPictureEndsTheReport) {
  TempDir dir;
  const std::string source = writeFixtureSequence(dir);
  // Pictures 0 to 3 exist and six are asked for, so reading stops at picture 4. The report is
  // still written, with its figures taken from the four pictures read.
  const Outcome r = convert(dir, source + " -p NumberOfFrames=6 --report " + dir.file("qc.csv"));
  ASSERT_EQ(r.status, 2) << r.err;  // fewer pictures than asked for
  EXPECT_NE(r.err.find("the report " + dir.file("qc.csv") + " ends before picture 4, which could not be read"),
            std::string::npos)
      << r.err;
  const CsvReport csv = readCsv(dir.file("qc.csv"));
  EXPECT_EQ(csv.frames.size(), 4u);
  EXPECT_EQ(csv.number("missing_frame"), 4.0);
  EXPECT_EQ(csv.number("frames_reported"), 4.0);
  EXPECT_EQ(csv.number("frames_requested"), 6.0);
  EXPECT_EQ(csv.number("max_cll"), 4000.0);
}

TEST(KorvaneConvertReport, RefusedOptions) {
  TempDir dir;
  const std::string source = writeFixtureSequence(dir);
  struct Case {
    std::string args;
    // Only a part of the expected error text, so the name or value that follows it need not be
    // repeated here.
    std::string message;
  } const cases[] = {
      {"--report " + dir.file("qc.txt"), "--report needs a file name ending in .json, .csv or .html, not \""},
      {"--report " + dir.file("qc.json") + " --level bright", "--level needs a light level in cd/m2"},
      {"--report " + dir.file("qc.json") + " --level -5", "--level needs a light level in cd/m2"},
      {"--level 500", "--level belongs to --report"},
      {"--report " + dir.file("no/such/dir/qc.json"), "cannot write"},
  };
  for (const Case& k : cases) {
    const Outcome r = convert(dir, source + " " + k.args);
    EXPECT_EQ(r.status, 1) << k.args;
    EXPECT_NE(r.err.find("korvane-convert: " + k.message), std::string::npos) << k.args << "\n" << r.err;
    // No progress line may appear: the options are refused before a picture is processed.
    EXPECT_EQ(r.out.find("Processing Frame"), std::string::npos) << k.args;
  }
}

// The sample scene's highlight is the largest light of the sequence: 4010, 4020 and 4030
// cd/m2 in pictures 0, 1 and 2. The report finds it in the OpenEXR copy exactly and in
// the 16-bit PQ copy within the code step, with the same figures for any thread count.
TEST(KorvaneConvertReport, SampleSequenceMaxCllIsTheHighlight) {
  TempDir dir;
  ASSERT_EQ(run(dir, KORVANE_SAMPLES_EXE, "\"" + dir.path() + "\"").status, 0);
  const std::string exr = "-p SourceFile=" + dir.file(
                                                 "sequences/S02_Market3Clip4000r2_1920x1080p_50_hf_709_ct2020_444/"
                                                 "Market3Clip4000r2_1920x1080p_50_hf_709_ct2020_444_%05d.exr");
  const std::string tiff = "-f " + dir.file(
                                       "sequences/S02_Market3Clip4000r2_1920x1080p_50_pq16_ct2020_444_tif/"
                                       "Market3Clip4000r2_1920x1080p_50_pq16_ct2020_444.cfg");

  ASSERT_EQ(convert(dir, exr + " --report " + dir.file("exr.csv")).status, 0);
  const CsvReport csv = readCsv(dir.file("exr.csv"));
  ASSERT_EQ(csv.frames.size(), 3u);
  for (std::size_t n = 0; n < 3; ++n) EXPECT_EQ(csv.frame(n, "max_rgb"), 4010.0 + 10.0 * static_cast<double>(n));
  EXPECT_EQ(csv.number("max_cll"), 4030.0);
  EXPECT_EQ(csv.number("max_cll_frame"), 2.0);
  EXPECT_EQ(csv.frame(2, "invalid"), 0.0);

  // These reports must equal the one made with the default thread count byte for byte, so a report
  // can hold neither the thread count nor its own file name.
  ASSERT_EQ(convert(dir, exr + " --threads 1 --report " + dir.file("exr1.csv")).status, 0);
  ASSERT_EQ(convert(dir, exr + " --threads 3 --report " + dir.file("exr3.csv")).status, 0);
  EXPECT_EQ(readText(dir.file("exr1.csv")), readText(dir.file("exr.csv")));
  EXPECT_EQ(readText(dir.file("exr3.csv")), readText(dir.file("exr.csv")));

  ASSERT_EQ(convert(dir, tiff + " --report " + dir.file("tif.csv")).status, 0);
  const CsvReport pq = readCsv(dir.file("tif.csv"));
  // The tolerance is 0.2 %, about 8 cd/m2 at 4030. That is less than the 10 between neighbouring
  // pictures, so the highlight of picture 1 would not pass.
  EXPECT_NEAR(pq.number("max_cll"), 4030.0, 4030.0 * 0.002);
  EXPECT_EQ(pq.number("max_cll_frame"), 2.0);
}

namespace {

// Twelve 8 x 4 pictures whose light differs from picture to picture: a ramp scaled per
// picture, one highlight that moves, and grey.
std::string writeRampSequence(const TempDir& dir) {
  for (int f = 0; f < 12; ++f) {
    std::vector<float> r(32), g(32), b(32);
    for (int i = 0; i < 32; ++i) {
      // The remainder scatters the values over the picture and the factor grows with f. Pixel 2 of
      // picture 1 is (74 + 11) % 97 = 85, times 8.5 = 722.5.
      const float v = static_cast<float>((i * 37 + f * 11) % 97) * (1.0f + static_cast<float>(f) * 7.5f);
      r[static_cast<std::size_t>(i)] = v;
      g[static_cast<std::size_t>(i)] = v * 0.5f + static_cast<float>(f);
      b[static_cast<std::size_t>(i)] = v * 0.25f;
    }
    // The highlight is not the maximum everywhere: in picture 3 it is 1800, while pixel 4 of the
    // ramp is 84 * 23.5 = 1974. The largest light therefore changes its place between pictures.
    r[static_cast<std::size_t>(f % 32)] = 1500.0f + 100.0f * static_cast<float>(f);
    char name[32];
    std::snprintf(name, sizeof name, "ramp_%05d.exr", f);
    korvane::fixtures::writeExrRgb(dir.file(name), 8, 4, r, g, b, {}, korvane::fixtures::ExrPixel::Float);
  }
  return "-p SourceFile=" + dir.file("ramp_%05d.exr");
}

}  // namespace

// Runs over frame ranges write reports that merge into the report of one run over the
// whole range, byte for byte but for the shards named, in JSON and CSV, from shards of
// either form and with any thread count.
TEST(KorvaneConvertReport, ShardsMergeIntoTheWholeRun) {
  TempDir dir;
  const std::string source = writeRampSequence(dir);
  for (const std::string ext : {".json", ".csv"}) {
    const Outcome whole = convert(dir, source + " -p NumberOfFrames=12 --level 300 --report " + dir.file("whole" + ext));
    ASSERT_EQ(whole.status, 0) << whole.err;
    // First frame and count: 0 to 4, 5 to 8 and 9 to 11, which cover the twelve pictures with
    // neither gap nor overlap.
    const int ranges[][2] = {{0, 5}, {5, 4}, {9, 3}};
    std::string shards;
    for (const auto& [first, count] : ranges) {
      // The middle shard is CSV and the outer two JSON, so each merge reads both forms whatever
      // form it writes.
      const std::string name = dir.file("s" + std::to_string(first) + (first == 5 ? ".csv" : ".json"));
      // The level has to be that of the whole run, as it is part of the report. The thread counts
      // come out as 1, 3 and 1.
      const Outcome r = convert(dir, source + " -p StartFrame=" + std::to_string(first) + " -p NumberOfFrames=" +
                                         std::to_string(count) + " --level 300 --threads " +
                                         std::to_string(1 + first % 3) + " --report " + name);
      ASSERT_EQ(r.status, 0) << r.err;
      // Each name goes in front, so the merge gets the shards as 9, 5, 0 and has to sort them by
      // frame itself.
      shards = name + " " + shards;  // in any order
    }
    const Outcome m = convert(dir, "--merge-reports " + dir.file("merged" + ext) + " " + shards);
    ASSERT_EQ(m.status, 0) << m.err;
    EXPECT_EQ(m.out, "");
    const std::string merged = readText(dir.file("merged" + ext));
    // In JSON the list has to open with s0.json, although that shard was named last.
    EXPECT_NE(merged.find(ext == ".json" ? "\"shards\": [\"" + dir.file("s0.json") : "# shard," + dir.file("s0.json")),
              std::string::npos)
        << merged;
    EXPECT_EQ(withoutShards(merged), readText(dir.file("whole" + ext)));
  }
}

TEST(KorvaneConvertReport, MergeRefusals) {
  TempDir dir;
  const std::string source = writeRampSequence(dir);
  // EXPECT and not ASSERT, because a failing ASSERT returns without a value, which a lambda
  // returning a string does not allow.
  const auto shard = [&](const std::string& name, int first, int count, const std::string& more = "") {
    const Outcome r = convert(dir, source + " -p StartFrame=" + std::to_string(first) + " -p NumberOfFrames=" +
                                       std::to_string(count) + more + " --report " + dir.file(name));
    EXPECT_EQ(r.status, 0) << r.err;
    return dir.file(name);
  };
  const std::string a = shard("a.json", 0, 6);
  const std::string b = shard("b.json", 6, 6);
  // Frames 4 to 7, which share 4 and 5 with the first shard. The next one holds 8 to 11 and leaves
  // out 6 and 7.
  const std::string overlapping = shard("o.json", 4, 4);
  const std::string later = shard("l.json", 8, 4);
  // This shard and the next follow the first without gap or overlap, so the one changed setting is
  // the only reason to refuse them.
  const std::string otherLevel = shard("lv.json", 6, 6, " --level 10");
  const std::string otherKeys = shard("k.json", 6, 6, " -p NormalizationScale=100");
  // The temporary stream is closed at the end of this statement, so the half report is on disk
  // before a merge reads it.
  std::ofstream(dir.file("cut.json")) << readText(b).substr(0, readText(b).size() / 2);
  const std::string out = dir.file("m.json");
  struct Case {
    std::string args;
    std::string message;
  } const cases[] = {
      {a + " " + overlapping, "overlap in frames 4 to 5"},
      {a + " " + later, "no shard holds frames 6 to 7 (--allow-gaps merges anyway"},
      {a + " " + otherLevel, "differ in the level (1000, 10)"},
      {a + " " + otherKeys, "differ in NormalizationScale (10000, 100)"},
      {a + " " + dir.file("cut.json"), "shard " + dir.file("cut.json") + " is not a whole report"},
      {a + " " + dir.file("none.json"), "shard " + dir.file("none.json") + " cannot be read"},
      {a + " --gaps", "--merge-reports takes only --allow-gaps"},
      {"", "needs OUT.json, OUT.csv or OUT.html and at least one shard"},
  };
  for (const Case& k : cases) {
    const Outcome r = convert(dir, "--merge-reports " + out + " " + k.args);
    EXPECT_EQ(r.status, 1) << k.args;
    EXPECT_EQ(r.err.rfind("korvane-convert: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(k.message), std::string::npos) << k.args << "\n" << r.err;
    // The cases share one output name, so a refused merge that left a file would fail the later
    // cases too.
    EXPECT_FALSE(std::ifstream(out).good()) << k.args;
  }
  const Outcome gaps = convert(dir, "--merge-reports --allow-gaps " + out + " " + a + " " + later);
  EXPECT_EQ(gaps.status, 0) << gaps.err;
  // missing_frame is the first frame of the gap, and the gap is given by its first and last frame.
  EXPECT_NE(readText(out).find("\"missing_frame\": 6, \"gaps\": [[6, 7]]}"), std::string::npos) << readText(out);
  EXPECT_NE(convert(dir, source + " --allow-gaps").err.find("--allow-gaps belongs to --merge-reports"),
            std::string::npos);
}

// A run killed while it converts (as a scheduler kills a task) leaves no report: the
// report is written under a temporary name and renamed only when it is whole.
TEST(KorvaneConvertReport, KilledRunLeavesNoReport) {
  TempDir dir;
  const std::vector<float> grey(256 * 256, 50.0f);
  korvane::fixtures::writeExrRgb(dir.file("long_00000.exr"), 256, 256, grey, grey, grey, {},
                                 korvane::fixtures::ExrPixel::Float);
  constexpr int kFrames = 20000;  // far more than the run gets through before the kill
  // Only picture 0 is a real file. The others are links with a relative target, which resolves
  // inside the same directory, so thousands of pictures take little space.
  for (int n = 1; n < kFrames; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "long_%05d.exr", n);
    std::filesystem::create_symlink("long_00000.exr", dir.file(name));
  }
  const std::string out = dir.file("out.txt");
  // run() would block until the end and give no process id to kill. After fork and exec, pid is
  // the converter itself with no shell between.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    // The strings have to live until execl, which takes pointers into them. If execl fails, _exit
    // ends the child at once, so it does not go on running the tests.
    const std::string pattern = "SourceFile=" + dir.file("long_%05d.exr");
    const std::string report = dir.file("qc.json");
    ::execl(KORVANE_CONVERT_EXE, KORVANE_CONVERT_EXE, "-p", pattern.c_str(), "-p", "NumberOfFrames=20000",
            "--threads", "1", "--report", report.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Until it is well into the run: the progress line of picture 20 is out.
  bool converting = false;
  // At most 3000 waits of 10 ms, about 30 seconds, so a run that never gets this far fails the
  // test instead of hanging it.
  for (int wait = 0; wait < 3000 && !converting; ++wait) {
    // The carriage return ends the number, so 200 does not match. Output only grows, so a line
    // that appeared between two polls is still found.
    converting = readText(out).find("Processing Frame : 20\r") != std::string::npos;
    if (!converting) ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Checked only after the kill and the wait, so a failure here leaves no child running in the
  // temporary directory.
  ASSERT_TRUE(converting) << readText(out);
  // Fails if the run ended by itself before the signal, in which case the checks below would say
  // nothing about a killed run.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(std::filesystem::exists(dir.file("qc.json")));
  std::size_t temporary = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    // Adds 1 for each name that starts with the prefix and 0 for the others.
    temporary += e.path().filename().string().rfind("qc.json.tmp-", 0) == 0;
  }
  EXPECT_EQ(temporary, 1u);  // the unfinished report, under its temporary name
}
