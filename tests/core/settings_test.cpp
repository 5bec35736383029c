/*
 * Checks the steps that turn start-up values and file names into complete settings.
 * writeStartupValues() fills a SequenceSettings, a test changes some fields, and deriveSettings()
 * then works out the rest or ends the run with a FatalError. The smaller steps, such as finding
 * the file type, splitting a numbered name or building the name of one frame, are tested on
 * objects set up by hand.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/fatal_error.h"
#include "core/frame_file_name.h"

using namespace korvane;

TEST(StartupValues, AfterDerivation) {
  static SequenceSettings s;
  testing::internal::CaptureStderr();
  applyStartupValues(s);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no output file: nothing to complain of
  EXPECT_EQ(s.m_inputFile.m_fileType, FT_EXR);
  // The name is cut at its %05d: the text before it, a zero flag and a width of 5, then the text
  // after it.
  EXPECT_STREQ(s.m_inputFile.m_namePrefix,
               "sequences/S02_Market3Clip4000r2_1920x1080p_50_hf_709_ct2020_444/"
               "Market3Clip4000r2_1920x1080p_50_hf_709_ct2020_444_");
  EXPECT_TRUE(s.m_inputFile.m_leadingZeros);
  EXPECT_EQ(s.m_inputFile.m_digitCount, 5);
  EXPECT_STREQ(s.m_inputFile.m_nameSuffix, ".exr");
  EXPECT_FALSE(s.m_inputFile.m_isConcatenated);
  EXPECT_EQ(s.m_sourceFormat.m_width[0], 1920);
  EXPECT_EQ(s.m_sourceFormat.m_height[0], 1080);
  EXPECT_EQ(s.m_sourceFormat.m_chromaFormat, CF_444);
  EXPECT_EQ(s.m_sourceFormat.m_storageBits, 16);
  EXPECT_EQ(s.m_outputFormat.m_width[0], 1920);
  EXPECT_EQ(s.m_outputFormat.m_height[0], 1080);
  EXPECT_EQ(s.m_outputFormat.m_storageBits, 16);
  for (SampleType t : s.m_outputFormat.m_sampleType) EXPECT_EQ(t, ST_HALF);
  EXPECT_EQ(s.m_firstFrame, 0);
  // Three frames starting at 0 end at 2.
  EXPECT_EQ(s.m_lastFrame, 2);
  EXPECT_EQ(s.m_outputFile.m_fileType, FT_YUV);
  EXPECT_TRUE(s.m_useSingleTransferStep);
  EXPECT_FLOAT_EQ(s.m_normalizationScale, 10000.0f);
  EXPECT_EQ(s.m_chromaUpsampleFilter, 1);
  EXPECT_EQ(s.m_inputFile.m_fileHandle, -1);
}

// Upper or lower case in the extension does not matter. An unknown extension ends up as YUV with a
// message, an empty name as YUV without one.
TEST(FileType, FromExtension) {
  struct {
    const char* name;
    FileType type;
    bool message;
  } cases[] = {{"a.TIF", FT_TIFF, false}, {"a.tiff", FT_TIFF, false}, {"A.EXR", FT_EXR, false},
               {"b.yuv", FT_YUV, false},  {"c.RGB", FT_RGB, false},   {"a.jpg", FT_YUV, true},
               {"ab", FT_YUV, true},      {"", FT_YUV, false},       {"f_00001.DPX", FT_DPX, false}};
  for (const auto& c : cases) {
    VideoFileSpec spec{};
    setName(spec.m_name, c.name);
    testing::internal::CaptureStderr();
    deriveFileType(spec);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(spec.m_fileType, c.type) << c.name;
    EXPECT_EQ(err, c.message ? "\nERROR: Unknown input video file type!\n\n" : "") << c.name;
    EXPECT_EQ(spec.m_format.m_chromaFormat, CF_444);
  }
}

// The digit count is -1 for a name with no number and 0 for a number with no width, as in %d and
// %0d. The %s in the last row is not taken for the number and stays in the prefix. A name without
// a number is one concatenated file when it is raw video, but not when it is DPX.
TEST(NamePattern, Split) {
  struct {
    const char* name;
    FileType type;
    const char* prefix;
    const char* suffix;
    int digits;
    bool zeros;
    bool concatenated;
  } cases[] = {
      {"frame_%05d.exr", FT_EXR, "frame_", ".exr", 5, true, false},
      {"f%3d.tif", FT_TIFF, "f", ".tif", 3, false, false},
      {"f%0d.tif", FT_TIFF, "f", ".tif", 0, true, false},
      {"clip%d.exr", FT_EXR, "clip", ".exr", 0, false, false},
      {"clip.dpx", FT_DPX, "clip.dpx", "", -1, false, false},
      {"plain.yuv", FT_YUV, "plain.yuv", "", -1, false, true},
      {"a%s_%04d.yuv", FT_YUV, "a%s_", ".yuv", 4, true, false},
  };
  for (const auto& c : cases) {
    VideoFileSpec spec{};
    setName(spec.m_name, c.name);
    // The type has to be set first, since the split needs it to decide on m_isConcatenated.
    spec.m_fileType = c.type;
    parseNamePattern(spec);
    EXPECT_STREQ(spec.m_namePrefix, c.prefix) << c.name;
    EXPECT_STREQ(spec.m_nameSuffix, c.suffix) << c.name;
    EXPECT_EQ(spec.m_digitCount, c.digits) << c.name;
    EXPECT_EQ(spec.m_leadingZeros, c.zeros) << c.name;
    EXPECT_EQ(spec.m_isConcatenated, c.concatenated) << c.name;
  }
}

TEST(ResolutionFromName, Cases) {
  struct {
    const char* name;
    bool found;
    int width, height;
    float rate;
  } cases[] = {
      {"clip_1280x720_59.94p.yuv", true, 1280, 720, 59.94f},
      {"clip_1280x720.yuv", true, 1280, 720, 7.0f},
      {"1080P", true, 1920, 1080, 7.0f},
      {"qcif", true, 176, 144, 7.0f},
      {"clip_1920x1080p_50.exr", true, 50, 1080, 7.0f},
      {"clip.yuv", false, -1, -1, 7.0f},
      {"", false, -1, -1, 7.0f},
  };
  for (const auto& c : cases) {
    static SequenceSettings s;
    // The object is static and shared by the rows, so what the row before left in it is wiped
    // first.
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    setName(s.m_inputFile.m_name, c.name);
    int w = 0, h = 0;
    // No name in the table holds a rate of 7, so finding it afterwards shows that the rate was
    // left alone. Width and height, in contrast, come back as -1 when nothing is found.
    float rate = 7.0f;
    EXPECT_EQ(resolutionFromName(s, w, h, rate), c.found) << c.name;
    EXPECT_EQ(w, c.width) << c.name;
    EXPECT_EQ(h, c.height) << c.name;
    EXPECT_FLOAT_EQ(rate, c.rate) << c.name;
  }
}

TEST(DeriveSettings, MissingResolutionEndsRun) {
  static SequenceSettings s;
  writeStartupValues(s);
  setName(s.m_inputFile.m_name, "clip.yuv");
  // With the width at 0 the size has to come from the file name, and this name has none.
  s.m_sourceFormat.m_width[0] = 0;
  testing::internal::CaptureStderr();
  try {
    deriveSettings(s);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "\nERROR: File name does not contain resolution information.\n\n"),
            std::string::npos);
}

TEST(DeriveSettings, CropOffsetsAndRawConcatenation) {
  static SequenceSettings s;
  writeStartupValues(s);
  setName(s.m_inputFile.m_name, "clip_%03d.yuv");
  setName(s.m_outputFile.m_name, "out.exr");
  // A positive left offset and a negative right one both cut the picture: 1920 - 8 - 8 = 1904. A
  // negative top offset adds rows: 1080 + 2 = 1082.
  s.m_cropOffsetLeft = 8;
  s.m_cropOffsetRight = -8;
  s.m_cropOffsetTop = -2;
  s.m_outputSinglePrecision = true;
  deriveSettings(s);
  EXPECT_EQ(s.m_outputFormat.m_width[0], 1904);
  EXPECT_EQ(s.m_outputFormat.m_height[0], 1082);
  EXPECT_TRUE(s.m_inputFile.m_isConcatenated);  // raw input is always one file
  EXPECT_EQ(s.m_outputFormat.m_sampleType[2], ST_SINGLE);
}

TEST(OpenInput, Failures) {
  VideoFileSpec spec{};
  spec.m_fileHandle = -1;
  EXPECT_EQ(openInput(spec), -1);  // numbered sequence: nothing opened
  // From here on the spec stands for one file that openInput() has to open itself, so first the
  // empty name and then the missing file end the run.
  spec.m_isConcatenated = true;
  testing::internal::CaptureStderr();
  EXPECT_THROW(openInput(spec), FatalError);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "No file name was provided. Please check settings.\n");
  setName(spec.m_name, "/nonexistent/korvane.yuv");
  testing::internal::CaptureStderr();
  EXPECT_THROW(openInput(spec), FatalError);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Input file /nonexistent/korvane.yuv does not exist\n");
}

// A width pads short numbers, with zeros or blanks, and does not cut long ones: 1234 under %3d
// stays 1234. A name with no number comes back unchanged.
TEST(FrameFileName, NumberFormatting) {
  struct {
    const char* pattern;
    int number;
    const char* expected;
  } cases[] = {{"f_%05d.exr", 12, "f_00012.exr"}, {"f_%5d.exr", 12, "f_   12.exr"},
               {"f_%3d.exr", 1234, "f_1234.exr"}, {"single.exr", 99, "single.exr"},
               {"clip_%d.exr", 7, "clip_7.exr"},  {"clip_%d.exr", 12, "clip_12.exr"},
               {"f_%0d.exr", 7, "f_7.exr"}};
  for (const auto& c : cases) {
    VideoFileSpec spec{};
    setName(spec.m_name, c.pattern);
    spec.m_fileType = FT_EXR;
    // The file name is built from the split parts, so the pattern has to be parsed before
    // frameFileName() is called.
    parseNamePattern(spec);
    std::string name;
    ASSERT_TRUE(frameFileName(spec, c.number, name)) << c.pattern;
    EXPECT_EQ(name, c.expected);
  }
}

TEST(FrameFileName, LengthRule) {
  VideoFileSpec spec{};
  std::string prefix(234, 'a');
  // The copies bring no terminating zero; the zeros that the empty initialiser left behind them
  // end the strings.
  std::memcpy(spec.m_namePrefix, prefix.data(), prefix.size());
  std::memcpy(spec.m_nameSuffix, ".exr", 4);
  spec.m_digitCount = 5;
  std::string name;
  EXPECT_TRUE(frameFileName(spec, 1, name));  // 234 + 16 + 4 = 254
  // One more letter makes 235 + 16 + 4 = 255, past the limit of 254. The number counts as 16
  // characters here, not as its 5 digits.
  spec.m_namePrefix[234] = 'a';
  EXPECT_FALSE(frameFileName(spec, 1, name));
}

// A transfer function whose parameters leave it degenerate (a constant or NaN picture)
// is refused with the key to set; the same function with the key set goes through.
TEST(DeriveSettings, DegenerateTransferFunctionNamesTheKey) {
  struct {
    const char* name;
    void (*set)(SequenceSettings&);
    const char* mentions;  // null: accepted
  } cases[] = {
      {"source HLG, start-up gamma 0", [](SequenceSettings& s) { s.m_sourceFormat.m_transferFunction = TF_HG; },
       "SourceSystemGamma"},
      {"source power, start-up gamma 0", [](SequenceSettings& s) { s.m_sourceFormat.m_transferFunction = TF_POWER; },
       "SourceSystemGamma"},
      {"source APQ, start-up brightness 0", [](SequenceSettings& s) { s.m_sourceFormat.m_transferFunction = TF_APQ; },
       "TransferMaxBrightness"},
      {"output HLG, start-up gamma 0", [](SequenceSettings& s) { s.m_outputFormat.m_transferFunction = TF_HG; },
       "OutputSystemGamma"},
      {"source HLG with gamma 1.2",
       [](SequenceSettings& s) {
         s.m_sourceFormat.m_transferFunction = TF_HG;
         s.m_sourceFormat.m_systemGamma = 1.2f;
       },
       nullptr},
      {"source APQ up to 1000",
       [](SequenceSettings& s) {
         s.m_sourceFormat.m_transferFunction = TF_APQ;
         s.m_transferMaxBrightness = 1000.0f;
       },
       nullptr},
  };
  for (const auto& c : cases) {
    static SequenceSettings s;
    // The object is static, so the start-up values are written again for each row; otherwise the
    // gamma of 1.2 would still be set in the row after it.
    writeStartupValues(s);
    c.set(s);
    testing::internal::CaptureStderr();
    int status = 0;
    try {
      deriveSettings(s);
    } catch (const FatalError& e) {
      status = e.status;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // A row that mentions a key must end with status 1 and name that key, and a row with null must
    // go through with 0.
    EXPECT_EQ(status, c.mentions ? 1 : 0) << c.name;
    if (c.mentions) {
      EXPECT_NE(err.find(c.mentions), std::string::npos) << c.name << ": " << err;
    }
  }
}
