// The reader base: frame file names and opening, the reader factory and delivery.
#include "input/input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <utility>

#include "core/fatal_error.h"
#include "input/buf_to_img.h"
#include "input/input_dpx.h"
#include "input/input_exr.h"
#include "input/input_tiff.h"
#include "input/input_choice.h"
#include "input/input_yuv.h"
#include "input/input_test_util.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

using namespace korvane;
using korvane::fixtures::writeBytes;
using korvane::testing_input::numberedSpec;

namespace {

// Makes a single read from the handle's current position and returns up to 63 bytes of it,
// newlines included. End of file and a read error both give an empty string, so a comparison with
// real content fails in either case.
std::string firstLineOf(int handle) {
  char buffer[64] = {};
  const ssize_t n = ::read(handle, buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

TEST(OpenFrameFile, NumberFormatting) {
  korvane::testing::TempDir dir;
  // The digit count is a minimum width: 12 in five digits is padded with zeros or spaces, while
  // 1234 in three digits stays whole. Widths of -1 and 0 add no padding.
  struct {
    bool zeros;
    int digits;
    int number;
    const char* expected;
  } cases[] = {{true, 5, 12, "00012"}, {false, 5, 12, "   12"}, {true, 3, 1234, "1234"},
               {false, 3, 1234, "1234"}, {true, -1, 7, "7"},       {true, 0, 0, "0"}};
  for (const auto& c : cases) {
    // The name on disk is built from the expected text, so opening succeeds only if openFrameFile
    // forms exactly the same name. The second case needs a file called "f_   12.exr", spaces
    // included.
    const std::string name = dir.file(std::string("f_") + c.expected + ".exr");
    writeBytes(name, {'o', 'k'});
    VideoFileSpec spec = numberedSpec(dir.file("f_"), ".exr", FT_EXR, c.digits, c.zeros);
    ASSERT_TRUE(openFrameFile(spec, c.number)) << c.expected;
    // Reading the content back shows that the handle belongs to this file and still stands at its
    // start.
    EXPECT_EQ(firstLineOf(spec.m_fileHandle), "ok");
    closeFrameFile(spec);
    EXPECT_EQ(spec.m_fileHandle, -1);
  }
}

TEST(OpenFrameFile, EmptySuffixOpensThePrefix) {
  korvane::testing::TempDir dir;
  writeBytes(dir.file("single.raw"), {'x'});
  VideoFileSpec spec = numberedSpec(dir.file("single.raw"), "", FT_EXR);
  // With an empty suffix the number plays no part in the name, so three different numbers must all
  // open the same file rather than look for something like "single.raw00017".
  for (int n : {0, 17, 99999}) {
    ASSERT_TRUE(openFrameFile(spec, n));
    closeFrameFile(spec);
  }
}

TEST(OpenFrameFile, MissingFileAndTooLongNameAreRefused) {
  korvane::testing::TempDir dir;
  VideoFileSpec spec = numberedSpec(dir.file("none_"), ".tif", FT_TIFF);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(openFrameFile(spec, 3));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "openFrameFile: cannot open file " + dir.file("none_00003.tif") + "\n");
  EXPECT_EQ(spec.m_fileHandle, -1);

  // prefix + 16 + suffix above 254: refused before anything is opened, naming the pattern.
  const std::string prefix(230, 'p');
  // The suffix has 9 characters, so the sum is 230 + 16 + 9 = 255, just one above the limit.
  VideoFileSpec longSpec = numberedSpec(prefix, ".exr12345", FT_EXR);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(openFrameFile(longSpec, 1));
  const std::string message = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(message.find(prefix + "<number>.exr12345"), std::string::npos) << message;
  EXPECT_NE(message.find("longer than 254 characters"), std::string::npos) << message;
  EXPECT_EQ(longSpec.m_fileHandle, -1);
}

TEST(OpenFrameFile, DirectoryIsRefusedByName) {
  for (const auto& [type, suffix] : {std::pair{FT_EXR, ".exr"}, std::pair{FT_TIFF, ".tif"}}) {
    korvane::testing::TempDir dir;
    const std::string name = dir.file(std::string("pic_00000") + suffix);
    // A plain read-only open of a directory succeeds on POSIX systems, so the refusal has to come
    // from a separate check and not from a failed open.
    std::filesystem::create_directory(name);
    VideoFileSpec spec = numberedSpec(dir.file("pic_"), suffix, type);
    FrameDescriptor source;
    std::unique_ptr<Input> reader(createInput(spec, source));
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // All three numbers are 0, which with five digits and leading zeros leads to the name
    // pic_00000 made above. A return value of 0 means that no frame was read.
    EXPECT_EQ(reader->readOneFrame(spec, 0, 0, 0), 0) << suffix;
    std::string printed = ::testing::internal::GetCapturedStdout();
    printed += ::testing::internal::GetCapturedStderr();
    // Both output streams are joined before the comparison, so it also fails if anything prints a
    // second message after the refusal.
    EXPECT_EQ(printed, "openFrameFile: " + name + " is a directory\n");
    EXPECT_EQ(spec.m_fileHandle, -1);
  }
}

TEST(CreateInput, ReaderByFileType) {
  // No file of this name is created here: building a reader must work from the two descriptions
  // alone.
  VideoFileSpec file = numberedSpec("x_", ".exr", FT_EXR);
  FrameDescriptor source;
  source.m_colorSpace = CS_RGB;
  source.m_colorPrimaries = CP_2020;
  source.m_sampleRange = SR_FULL;
  source.m_transferFunction = TF_PQ;
  source.m_systemGamma = 1.2f;
  source.m_frameRate = 50.0f;

  std::unique_ptr<Input> exr(createInput(file, source));
  // The cast gives null for any other reader class, and ASSERT stops the test there, before the
  // checks that follow.
  ASSERT_NE(dynamic_cast<InputChoice*>(exr.get()), nullptr);
  EXPECT_NE(dynamic_cast<BufToImgBasic*>(exr->m_placement), nullptr);
  EXPECT_TRUE(exr->m_holdsFloat);
  // createInput also writes to its arguments: the float flag is set in both the source description
  // and the file's own format.
  EXPECT_TRUE(source.m_floatSamples);
  EXPECT_TRUE(file.m_format.m_floatSamples);
  EXPECT_EQ(exr->m_primaries, CP_2020);
  EXPECT_EQ(exr->m_transferKind, TF_PQ);
  EXPECT_EQ(exr->m_gamma, 1.2f);
  EXPECT_EQ(exr->m_rate, 50.0f);
  EXPECT_EQ(exr->m_chroma, CF_420);  // base default until a picture is read

  // The same two descriptions are used again, so both float flags are still true from the EXR
  // reader. The false values expected below show that createInput clears them actively.
  file.m_fileType = FT_TIFF;
  std::unique_ptr<Input> tiff(createInput(file, source));
  ASSERT_NE(dynamic_cast<InputChoice*>(tiff.get()), nullptr);
  EXPECT_NE(tiff->m_placement, nullptr);
  EXPECT_FALSE(tiff->m_holdsFloat);
  EXPECT_FALSE(source.m_floatSamples);
  EXPECT_FALSE(file.m_format.m_floatSamples);
  EXPECT_EQ(tiff->m_space, CS_RGB);

  file.m_fileType = FT_DPX;
  // Set again because the TIFF step left it false; otherwise the check after the DPX reader would
  // prove nothing.
  source.m_floatSamples = true;
  std::unique_ptr<Input> dpx(createInput(file, source));
  ASSERT_NE(dynamic_cast<InputDPX*>(dpx.get()), nullptr);
  EXPECT_NE(dpx->m_placement, nullptr);
  EXPECT_FALSE(dpx->m_holdsFloat);
  EXPECT_FALSE(source.m_floatSamples);
  EXPECT_EQ(dpx->m_transferKind, TF_PQ);

  source.m_width[0] = 16;
  source.m_height[0] = 8;
  source.m_chromaFormat = CF_420;
  source.m_bytesPerSample = 1;
  source.m_floatSamples = true;
  for (FileType type : {FT_YUV, FT_RGB}) {
    file.m_fileType = type;
    // Raw types need this flag, since createInput ends the run for FT_YUV without it.
    file.m_isConcatenated = true;
    std::unique_ptr<Input> raw(createInput(file, source));
    ASSERT_NE(dynamic_cast<InputYUV*>(raw.get()), nullptr);
    EXPECT_NE(raw->m_placement, nullptr);
    EXPECT_FALSE(source.m_floatSamples);
    // Luma has 16 * 8 = 128 samples and the two 4:2:0 chroma planes have 8 * 4 each, 192 in total.
    // The count is known before any read, so the size and chroma format must be in the source
    // first. FT_RGB gives the same count here, as the chroma format decides it.
    EXPECT_EQ(raw->m_sampleTotal, 16 * 8 + 2 * 8 * 4);
  }
}

TEST(CreateInput, UnsupportedTypesEndTheRun) {
  VideoFileSpec file = numberedSpec("x_", ".exr", FT_EXR);
  FrameDescriptor source;
  for (FileType type : {2, 4, -1, 99}) {
    file.m_fileType = type;
    ::testing::internal::CaptureStderr();
    // Caught by hand rather than with EXPECT_THROW because the exit status is checked too.
    // ADD_FAILURE is reached only if createInput returns, and the delete then frees the reader.
    try {
      delete createInput(file, source);
      ADD_FAILURE() << type;
    } catch (const FatalError& e) {
      EXPECT_EQ(e.status, 1);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Not supported format type " + std::to_string(type) + "\n");
  }
  file.m_fileType = FT_YUV;
  // FT_YUV itself is supported, so this flag alone causes the refusal and its different message.
  file.m_isConcatenated = false;
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(delete createInput(file, source), FatalError);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Only concatenated file types currently supported\n");
}

namespace {

// A reader whose picture is set by hand.
class FixedInput : public Input {
 public:
  // All three planes get the full size, so a 4 x 3 picture has 36 samples.
  FixedInput(int w, int h, bool isFloat, int depth) {
    m_holdsFloat = isFloat;
    for (int c = 0; c < 3; ++c) {
      m_planeWidth[c] = w;
      m_planeHeight[c] = h;
      m_planeSamples[c] = w * h;
      m_planeDepth[c] = depth;
    }
    m_sampleTotal = 3 * w * h;
    // The three fill values differ from each other and from zero, so a delivered sample can be
    // told from a cleared one.
    m_floats.assign(static_cast<std::size_t>(m_sampleTotal), 0.5f);
    m_words.assign(static_cast<std::size_t>(m_sampleTotal), 700);
    m_bytes.assign(static_cast<std::size_t>(m_sampleTotal), 200);
    // All three buffers are filled but only one is published. Float wins over depth, then depth 8
    // selects bytes and any other depth words. The pointers lead into this object's vectors, which
    // therefore must not be resized while the reader is in use.
    if (isFloat) {
      m_floatData = m_floats.data();
    } else if (depth == 8) {
      m_data = m_bytes.data();
    } else {
      m_ui16Data = m_words.data();
    }
  }
  // Reads nothing, because the test calls deliverFrame directly on the picture set by the
  // constructor.
  int readOneFrame(VideoFileSpec&, int, int, int) override { return 1; }
  std::vector<float> m_floats;
  std::vector<std::uint16_t> m_words;
  std::vector<std::uint8_t> m_bytes;
};

// The samples are cleared so that a refused delivery leaves known zeros to check.
std::unique_ptr<Frame> makeFrame(int w, int h, bool isFloat, int depth) {
  auto f = std::make_unique<Frame>(w, h, isFloat, CS_RGB, CP_709, CF_444, SR_FULL, depth, TF_NULL, 1.0f);
  f->clearSamples();
  return f;
}

}  // namespace

TEST(DeliverFrame, CopiesOnlyIntoAMatchingFrame) {
  // Delivery needs the same sample type and the same number of samples; for integers the depth
  // must match as well. Shape does not count: 4 x 3 and 3 x 4 both hold 36 samples, whereas 5 x 3
  // holds 45 and 4 x 2 only 24.
  struct {
    int readerW, readerH;
    bool readerFloat;
    int readerDepth;
    int frameW, frameH;
    bool frameFloat;
    int frameDepth;
    bool delivered;
  } cases[] = {
      {4, 3, true, 16, 4, 3, true, 16, true},     // float
      {4, 3, true, 16, 3, 4, true, 10, true},     // same count, other shape and recorded depth
      {4, 3, false, 10, 4, 3, false, 10, true},   // words
      {4, 3, false, 8, 4, 3, false, 8, true},     // bytes
      {5, 3, true, 16, 4, 3, true, 16, false},    // a later, larger picture: no overrun
      {4, 2, false, 16, 4, 3, false, 16, false},  // a smaller one: no stale rest
      {4, 3, false, 10, 4, 3, false, 12, false},  // integer depth differs
      {4, 3, false, 8, 4, 3, false, 16, false},   // bytes into words
      {4, 3, true, 16, 4, 3, false, 16, false},   // float into integer
      {4, 3, false, 16, 4, 3, true, 16, false},   // integer into float
  };
  for (const auto& c : cases) {
    FixedInput reader(c.readerW, c.readerH, c.readerFloat, c.readerDepth);
    auto framePtr = makeFrame(c.frameW, c.frameH, c.frameFloat, c.frameDepth);
    Frame& frame = *framePtr;
    // An arbitrary mark: deliverFrame must leave the frame's index alone whether it copies or
    // refuses.
    frame.m_frameIndex = 6;
    EXPECT_EQ(reader.deliverFrame(frame), c.delivered);
    // The last sample, index 35 for these frames, is the one a copy that stops early would miss.
    const std::int64_t last = frame.m_sampleTotal - 1;
    // The buffer is chosen by the frame's type, not the reader's, since the two differ in some
    // refused cases. Float is tested first because float frames carry a depth too.
    if (frame.m_holdsFloat) {
      EXPECT_EQ(frame.m_floatData[last], c.delivered ? 0.5f : 0.0f);
    } else if (frame.m_depth == 8) {
      EXPECT_EQ(frame.m_data[last], c.delivered ? 200 : 0);
    } else {
      EXPECT_EQ(frame.m_ui16Data[last], c.delivered ? 700 : 0);
    }
    EXPECT_EQ(frame.m_frameIndex, 6);
  }
}
