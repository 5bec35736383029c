/*
 * Runs the command line parser on short argument lists and checks the settings it fills in, the
 * errors it reports and the help text. Tests that parse go through run(), which builds an argv,
 * captures stderr and turns a FatalError into its exit status. The results land in the one object
 * behind settings(), so a test reads them after its own run() and before the next. Config and
 * picture files come from tempFile(), while the help tests search the string that usageText()
 * returns.
 */
#include "core/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/fatal_error.h"

using namespace korvane;

namespace {

// The object is built on the first call and lives until the program ends, so what one parse leaves
// in it is still there when the next begins.
SequenceSettings& settings() {
  static SequenceSettings s;
  return s;
}

// Runs the parser; returns the exit status (0 when it went through) and the stderr text.
int run(std::vector<std::string> args, std::string* err = nullptr) {
  args.insert(args.begin(), "korvane-test");
  std::vector<const char*> argv;
  // The pointers refer to the strings inside args, so the program name has to go in before this
  // loop: a later insertion could move the strings and leave the pointers dangling.
  for (const auto& a : args) argv.push_back(a.c_str());
  testing::internal::CaptureStderr();
  int status = 0;
  try {
    parseCommandLine(static_cast<int>(argv.size()), argv.data(), settings(), "korvane-test");
  } catch (const FatalError& e) {
    status = e.status;
  }
  const std::string text = testing::internal::GetCapturedStderr();
  if (err) *err = text;
  return status;
}

std::string tempFile(const std::string& name, const std::string& content) {
  const std::string path = testing::TempDir() + name;
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the caller gets its path.
  std::ofstream(path) << content;
  return path;
}

}  // namespace

TEST(CommandLine, NoArgumentsKeepStartupValues) {
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(settings().m_numberOfFrames, 3);
  EXPECT_EQ(settings().m_sourceFormat.m_width[0], 1920);
  EXPECT_FLOAT_EQ(settings().m_sourceFormat.m_frameRate, 25.0f);
}

TEST(CommandLine, FilesThenKeysInOrder) {
  const std::string cfg = tempFile("k.cfg",
                                   "# a comment\n"
                                   "SourceWidth = 1280   # trailing comment\n"
                                   "SourceHeight=720\n"
                                   "NumberOfFrames = 5\n"
                                   "SourceRate = 50\n"
                                   "USeSingleTransferStep = 0\n");
  // The file sets the width to 1280, then the keys set 640 and 800, and the last one stands.
  // Blanks around the equals sign make no difference.
  EXPECT_EQ(run({"-f", cfg, "-p", "SourceWidth=640", "-p", "SourceWidth = 800"}), 0);
  EXPECT_EQ(settings().m_sourceFormat.m_width[0], 800);
  EXPECT_EQ(settings().m_sourceFormat.m_height[0], 720);
  EXPECT_EQ(settings().m_numberOfFrames, 5);
  EXPECT_EQ(settings().m_lastFrame, 4);
  EXPECT_FLOAT_EQ(settings().m_sourceFormat.m_frameRate, 50.0f);
  EXPECT_FALSE(settings().m_useSingleTransferStep);
  EXPECT_EQ(settings().m_outputFormat.m_width[0], 800);
}

// Each row pairs arguments that must end the run with pieces of text the message must contain,
// such as the key, the bad value and its range. Some rows sit just past a limit: -65537 is one
// below the lowest crop offset, and 255 letters plus .exr make 259 characters where 254 are
// allowed. The misspelt SourceWdth has to bring up the proper key.
TEST(CommandLine, Refusals) {
  struct {
    std::vector<std::string> args;
    std::vector<std::string> mentions;
  } cases[] = {
      {{"-p", "SourceWidth=5000"}, {"SourceWidth", "5000", "0 to 4096"}},
      {{"-p", "SourceWdth=5"}, {"SourceWdth", "SourceWidth"}},
      {{"-p", "SourceWidth=12a"}, {"SourceWidth", "12a", "0 to 4096"}},
      {{"-p", "NormalizationScale=0"}, {"NormalizationScale", "0", "0.01 to 1e+06"}},
      {{"-p", "SourceRate=fast"}, {"SourceRate", "fast"}},
      {{"-p", "TransformPrecision=2"}, {"TransformPrecision", "2", "0 or 1"}},
      {{"-p", "CropOffsetLeft=-65537"}, {"CropOffsetLeft", "-65537", "-65536 to 65536"}},
      {{"-p", "NumberOfFrames=0"}, {"NumberOfFrames", "1 to 2147483647"}},
      {{"-p", "StartFrame=99999999999"}, {"StartFrame", "99999999999"}},
      {{"-p", "SourceFile=" + std::string(255, 'x') + ".exr"}, {"SourceFile", "254"}},
      {{"-f", "/nonexistent/korvane.cfg"}, {"/nonexistent/korvane.cfg"}},
      {{"-p", "NoEquals"}, {"NoEquals"}},
      {{"--bogus"}, {"--bogus"}},
      {{"a_%05d.exr", "b_%05d.exr"}, {"one source file, got two: a_%05d.exr, b_%05d.exr"}},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(run(c.args, &err), 1) << c.args.back();
    for (const auto& m : c.mentions) EXPECT_NE(err.find(m), std::string::npos) << err << " lacks " << m;
  }
}

// Values right at a limit still pass: 4096 and 65536 are the tops of their ranges, and 250 letters
// plus .exr give exactly 254 characters.
TEST(CommandLine, LimitsAccepted) {
  EXPECT_EQ(run({"-p", "SourceWidth=4096", "-p", "CropOffsetLeft=65536", "-p", "SourceRate=0.01"}), 0);
  EXPECT_EQ(run({"-p", "SourceFile=" + std::string(250, 'x') + ".exr", "-p", "NumberOfFrames=2"}), 0);
}

TEST(CommandLine, FrameCountFromFilesPresent) {
  const std::string dir = testing::TempDir();
  for (int n : {3, 4, 5, 7}) {
    char name[64];
    std::snprintf(name, sizeof name, "kseq_%03d.exr", n);
    // One byte is no EXR picture, so the count below can come only from which file names exist.
    tempFile(name, "x");
  }
  EXPECT_EQ(run({dir + "kseq_%03d.exr", "-p", "StartFrame=3"}), 0);
  EXPECT_EQ(settings().m_numberOfFrames, 3);  // 3, 4, 5 then a gap
  // The last frame is relative to StartFrame: three frames give 2, although the last file counted
  // is number 5.
  EXPECT_EQ(settings().m_lastFrame, 2);
  // A count given as a key wins over the three files found.
  EXPECT_EQ(run({dir + "kseq_%03d.exr", "-p", "StartFrame=3", "-p", "NumberOfFrames=2"}), 0);
  EXPECT_EQ(settings().m_numberOfFrames, 2);

  // A concatenated raw file: whole pictures only (176x144 4:2:0 8-bit = 38016 bytes).
  const std::string raw = tempFile("kraw_176x144.yuv", std::string(38016 * 2 + 100, '\0'));
  EXPECT_EQ(run({raw, "-p", "SourceWidth=176", "-p", "SourceHeight=144", "-p", "SourceChromaFormat=1", "-p",
                 "SourceBitDepthCmp0=8", "-p", "SourceBitDepthCmp1=8", "-p", "SourceBitDepthCmp2=8"}),
            0);
  // The file holds 2 * 38016 + 100 = 76132 bytes, and the 100 left over do not make a third
  // picture.
  EXPECT_EQ(settings().m_numberOfFrames, 2);
}

TEST(CommandLine, QuotedConfigValueKeepsItsHash) {
  const std::string cfg = tempFile("q.cfg",
                                   "SourceFile = \"take#1_%05d.exr\"  # the take\n"
                                   "NumberOfFrames = 2 # a comment\n");
  // The hash inside the quotes belongs to the name, and the one after the closing quote starts a
  // comment. The quotes themselves are dropped.
  EXPECT_EQ(run({"-f", cfg}), 0);
  EXPECT_STREQ(settings().m_inputFile.m_name, "take#1_%05d.exr");
  EXPECT_STREQ(settings().m_inputFile.m_namePrefix, "take#1_");
  EXPECT_EQ(settings().m_numberOfFrames, 2);
}

// The value shown for a key is the one a run takes without it: the start-up value.
TEST(CommandLine, HelpShowsStartupValues) {
  const std::string text = usageText("korvane-test", {}, "\nThe end.\n");
  // Picks the start-up value out of the help row of one key: the row is cut at its line end and
  // split at blanks, and the third word is the value. A key that is not found gives an empty
  // string, which fails the checks below.
  const auto shown = [&](const std::string& key) {
    // The blanks on both sides keep a key from matching inside a longer one.
    const std::size_t at = text.find("  " + key + " ");
    if (at == std::string::npos) return std::string();
    std::istringstream row(text.substr(at, text.find('\n', at) - at));
    std::string name, type, value;
    row >> name >> type >> value;
    return value;
  };
  EXPECT_EQ(shown("SourceColorPrimaries"), "1");
  EXPECT_EQ(shown("SourceRate"), "25");
  EXPECT_EQ(shown("SourceChromaFormat"), "3");
  EXPECT_EQ(shown("NumberOfFrames"), "3");
  EXPECT_EQ(shown("USeSingleTransferStep"), "1");
  EXPECT_EQ(shown("TransferMaxBrightness"), "0");
  EXPECT_EQ(shown("OutputFile"), "(none)");
  EXPECT_NE(shown("SourceFile").find("Market3Clip4000r2_1920x1080p_50_hf_709_ct2020_444_%05d.exr"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 10), "\nThe end.\n");
}

TEST(CommandLine, HelpListsEveryKey) {
  const std::string text = usageText("korvane-test", {});
  int rows = 0;
  for (const char* key : {"SourceRate", "SourceSystemGamma", "OutputRate", "OutputSystemGamma", "NormalizationScale",
                          "TransferMinBrightness", "TransferMaxBrightness", "USeSingleTransferStep",
                          "TransformPrecision", "SetOutputSinglePrec", "ChromaDownsamplePhase", "SourceWidth",
                          "SourceHeight", "SourceChromaFormat", "SourceFourCCCode", "SourceBitDepthCmp0",
                          "SourceBitDepthCmp1", "SourceBitDepthCmp2", "SourceColorSpace", "SourceColorPrimaries",
                          "SourceTransferFunction", "SourceSampleRange", "CropOffsetLeft", "CropOffsetTop",
                          "CropOffsetRight", "CropOffsetBottom", "OutputChromaFormat", "OutputFourCCCode",
                          "OutputBitDepthCmp0", "OutputBitDepthCmp1", "OutputBitDepthCmp2", "OutputColorSpace",
                          "OutputColorPrimaries", "OutputTransferFunction", "OutputSampleRange", "NumberOfFrames",
                          "StartFrame", "FrameSkip", "ChromaDownsampleFilter", "ChromaUpsampleFilter", "SourceFile",
                          "SourceLayer", "OutputFile"}) {
    EXPECT_NE(text.find(std::string("  ") + key + " "), std::string::npos) << key;
    ++rows;
  }
  // This counts the names in the list above, so adding a key there means changing this number too.
  EXPECT_EQ(rows, 43);
  EXPECT_NE(text.find("Input source width"), std::string::npos);
  EXPECT_NE(text.find("0 to 4096"), std::string::npos);
  EXPECT_NE(text.find("consecutive frame files"), std::string::npos);
  EXPECT_NE(text.find("up to 65536 pixels in either direction and 268435456 pixels in all"), std::string::npos);
}

TEST(CommandLine, SourcePrimariesFromOutsideAreMarkedAndTheAcesValuesListed) {
  SequenceSettings s;
  writeStartupValues(s);
  EXPECT_EQ(s.m_givenKeys & kGivenSourceColorPrimaries, 0u);  // the start-up value is not given from outside
  // Applying the key sets its bit in m_givenKeys as well as the value.
  applyKey(s, "SourceColorPrimaries", "7");
  EXPECT_NE(s.m_givenKeys & kGivenSourceColorPrimaries, 0u);
  EXPECT_EQ(s.m_sourceFormat.m_colorPrimaries, CP_AP1);
  EXPECT_NE(usageText("korvane-test", {}).find("6 ACES AP0, 7 ACES AP1."), std::string::npos);
}
