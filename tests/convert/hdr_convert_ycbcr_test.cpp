// Raw Y'CbCr through the YCbCr driver against the chain computed here from the
// standards' own formulas (BT.2100 code ranges, BT.2020 NCL luma weights, ST 2084 PQ),
// and the chroma upsampling filters against their sitings.
#include "convert/hdr_convert_ycbcr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "convert/chroma_upsample.h"
#include "convert/driver_parts.h"
#include "core/command_line.h"
#include "core/fatal_error.h"
#include "core/frame.h"
#include "core/parallel.h"
#include "support/temp_dir.h"

using namespace korvane;
using korvane::testing::TempDir;

namespace {

// ST 2084 EOTF, cd/m2.
double pq(double e) {
  const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
               c3 = 2392.0 / 4096 * 32;
  const double p = std::pow(e, 1.0 / m2);
  // The max keeps the base of the power from going negative, which would give NaN: e = 0 gives p =
  // 0 and so 0 cd/m2. At e = 1 the numerator and denominator are both 0.1640625, which gives
  // exactly the 10000 peak.
  return 10000.0 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1);
}

struct Codes {
  int y, cb, cr;
};

// BT.2100 Y'CbCr codes of n bits to R'G'B', then PQ to linear and the BT.2020 luminance.
struct Expected {
  double r, g, b, luminance;
};
// Works in double and shares no code with the driver, so an error in the driver's matrix or tables
// cannot cancel out here.
Expected reference(Codes c, int bits, bool full) {
  const auto clip = [](double v) { return std::min(1.0, std::max(0.0, v)); };
  // Scales the 8-bit code limits to the given depth. For 10 bits s is 4, so narrow luma runs from
  // 64 over a span of 876 and code 940 gives 1.0; chroma is centred on 512 with a span of 896.
  const double s = std::ldexp(1.0, bits - 8);
  const double y = full ? c.y / (std::ldexp(1.0, bits) - 1) : (c.y - 16 * s) / (219 * s);
  double cb = full ? (c.cb - std::ldexp(1.0, bits - 1)) / (std::ldexp(1.0, bits) - 1) : (c.cb - 128 * s) / (224 * s);
  double cr = full ? (c.cr - std::ldexp(1.0, bits - 1)) / (std::ldexp(1.0, bits) - 1) : (c.cr - 128 * s) / (224 * s);
  const double kr = 0.2627, kb = 0.0593, kg = 1 - kr - kb;
  // Codes outside the nominal range are limited to it: luma [0, 1], chroma [-0.5, 0.5].
  const double yc = clip(y);
  // Codes 1000 and 10 give 0.545 and -0.560 in narrow range, and both are held to half. In full
  // range code 0 gives -512/1023, just past the limit, and is held as well.
  cb = std::min(0.5, std::max(-0.5, cb));
  cr = std::min(0.5, std::max(-0.5, cr));
  const double r = clip(yc + 2 * (1 - kr) * cr);
  const double b = clip(yc + 2 * (1 - kb) * cb);
  // Green is solved from the luma equation with the unclipped red and blue. For the codes {20,
  // 1000, 10} red is -0.737 and blue 0.941, which gives green 0.203; using the clipped red of 0
  // would turn green negative and then to 0.
  const double g = clip((yc - kr * (yc + 2 * (1 - kr) * cr) - kb * (yc + 2 * (1 - kb) * cb)) / kg);
  const Expected e{pq(r), pq(g), pq(b), 0.0};
  // Luminance is weighted from linear light after the PQ curve, not taken from the luma code. The
  // two agree only where the weights act on equal components, as in greys.
  return {e.r, e.g, e.b, kr * e.r + kg * e.g + kb * e.b};
}

// A raw 10-bit 4:2:0 file of one w x h picture with the same codes everywhere.
std::string writeRaw(const TempDir& dir, const std::string& name, int w, int h, Codes c) {
  // The planes follow one another as Y, Cb, Cr in 16-bit words. An 8x4 picture has 32 + 8 + 8
  // samples, 96 bytes; width and height must be even for the quarter-size chroma planes to come
  // out right.
  std::vector<std::uint16_t> samples;
  samples.insert(samples.end(), static_cast<std::size_t>(w * h), static_cast<std::uint16_t>(c.y));
  samples.insert(samples.end(), static_cast<std::size_t>(w * h / 4), static_cast<std::uint16_t>(c.cb));
  samples.insert(samples.end(), static_cast<std::size_t>(w * h / 4), static_cast<std::uint16_t>(c.cr));
  const std::string path = dir.file(name);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(samples.data(), 2, samples.size(), f);
  // Closing flushes the data, so the file is complete before a driver opens it by the returned
  // path.
  std::fclose(f);
  return path;
}

struct RawRun {
  // `space`: the source colour space; one that no key names (constant luminance, which
  // video files state) is set in the source format itself.
  RawRun(const std::string& source, bool full, ColorSpace space = CS_YUV) {
    writeStartupValues(settings);
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"SourceFile", source},          {"OutputFile", "unused.yuv"},      {"SourceWidth", "8"},
        {"SourceHeight", "4"},           {"SourceChromaFormat", "1"},       {"SourceBitDepthCmp0", "10"},
        {"SourceBitDepthCmp1", "10"},    {"SourceBitDepthCmp2", "10"},      {"SourceColorSpace", "0"},
        {"SourceColorPrimaries", "1"},   {"SourceTransferFunction", "1"},   {"SourceSampleRange", full ? "1" : "0"},
        {"NumberOfFrames", "1"}};
    for (const auto& [k, v] : keys) applyKey(settings, k, v);
    settings.m_sourceFormat.m_colorSpace = space;
    deriveSettings(settings);
  }
  SequenceSettings settings;
};

void expectNear(double expected, double got, const char* what) {
  // The tolerance is relative above 1 and absolute below it: 0.1 at 1000 cd/m2, but still 0.0001
  // at black, where a purely relative limit would shrink to nothing.
  EXPECT_NEAR(got, expected, 1e-4 * std::max(1.0, std::fabs(expected))) << what;
}

// Each case fills the picture with one colour, so chroma upsampling must leave it flat and a
// single sample can stand for the whole picture.
TEST(HDRConvertYCbCr, CodesGiveTheLightTheStandardsGive) {
  const struct {
    const char* name;
    Codes codes;
    bool full;
  } cases[] = {
      {"black", {64, 512, 512}, false},
      {"narrow white 940", {940, 512, 512}, false},
      {"PQ 1000 cd/m2, code 723", {723, 512, 512}, false},
      {"narrow colour", {500, 300, 800}, false},
      {"below black and above white are limited", {20, 1000, 10}, false},
      {"full-range white", {1023, 512, 512}, true},
      {"full-range colour", {600, 400, 700}, true},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawRun run(writeRaw(dir, std::string("p_8x4.yuv"), 8, 4, c.codes), c.full);
    std::unique_ptr<HDRConvert> d(createHDRConvert(run.settings));
    // Makes sure the factory picked the Y'CbCr driver for these settings, since the numbers below
    // are meant to test that one.
    ASSERT_NE(dynamic_cast<HDRConvertYCbCrDI*>(d.get()), nullptr);
    d->init(run.settings);
    const FrameStatistics* s = d->convertFrame(run.settings, 0);
    ASSERT_NE(s, nullptr);
    const Expected e = reference(c.codes, 10, c.full);
    const Frame& linear = *d->getLinearFrame();
    // Index 13 is column 5 of row 1 in the 8-wide picture. Plane 1 of the XYZ frame, read further
    // down, is Y, and in a flat picture the maximum luminance must equal it.
    expectNear(e.r, linear.m_floatPlane[0][13], "R");
    expectNear(e.g, linear.m_floatPlane[1][13], "G");
    expectNear(e.b, linear.m_floatPlane[2][13], "B");
    expectNear(e.luminance, d->getXYZFrame()->m_floatPlane[1][13], "Y");
    expectNear(e.luminance, s->m_maxLuminance, "Max(Y)");
    d->release();
  }
  // The code PQ gives 1000 cd/m2: 723 is the nearest, its neighbours are further off.
  const double at = reference({723, 512, 512}, 10, false).luminance;
  // Checks the reference alone, so that the case labelled 1000 cd/m2 really uses the closest
  // 10-bit code.
  EXPECT_LT(std::fabs(at - 1000.0), std::fabs(reference({722, 512, 512}, 10, false).luminance - 1000.0));
  EXPECT_LT(std::fabs(at - 1000.0), std::fabs(reference({724, 512, 512}, 10, false).luminance - 1000.0));
}

// ST 2084 inverse EOTF of L cd/m2.
double pqCode(double light) {
  const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
               c3 = 2392.0 / 4096 * 32;
  const double p = std::pow(light / 10000.0, m1);
  return std::pow((c1 + c2 * p) / (1 + c3 * p), m2);
}

// BT.2020 constant luminance, PQ-coded: Yc' with Cbc', Crc' to linear R, G, B. B' and R'
// from Yc' and their chroma, the divisors twice the extremes of B' - Yc' and R' - Yc'
// under PQ; G from the luminance equation in linear light.
Expected constantLuminance(Codes c) {
  const auto clip = [](double v) { return std::min(1.0, std::max(0.0, v)); };
  const double kr = 0.2627, kb = 0.0593, kg = 1 - kr - kb;
  const double nb = 2 * pqCode((1 - kb) * 10000), pb = 2 * (1 - pqCode(kb * 10000));
  const double nr = 2 * pqCode((1 - kr) * 10000), pr = 2 * (1 - pqCode(kr * 10000));
  const double y = clip((c.y - 64) / 876.0);
  const double cb = (c.cb - 512) / 896.0, cr = (c.cr - 512) / 896.0;
  const double b = pq(clip(y + cb * (cb <= 0 ? nb : pb)));
  const double r = pq(clip(y + cr * (cr <= 0 ? nr : pr)));
  const double g = std::min(10000.0, std::max(0.0, (pq(y) - kr * r - kb * b) / kg));
  return {r, g, b, kr * r + kg * g + kb * b};
}

TEST(HDRConvertYCbCr, ConstantLuminanceCodesGiveTheLightOfItsEquations) {
  const struct {
    const char* name;
    Codes codes;
  } cases[] = {
      {"black", {64, 512, 512}},
      {"grey: R, G and B are the luminance", {723, 512, 512}},
      {"both chroma below zero", {500, 300, 200}},
      {"both chroma above zero", {400, 700, 800}},
      {"blue up, red down", {600, 900, 150}},
      {"green past the luminance equation's zero is limited", {300, 960, 960}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawRun run(writeRaw(dir, std::string("cl_8x4.yuv"), 8, 4, c.codes), false, CS_YCBCR_CL);
    std::unique_ptr<HDRConvert> d(createHDRConvert(run.settings));
    d->init(run.settings);
    const FrameStatistics* s = d->convertFrame(run.settings, 0);
    ASSERT_NE(s, nullptr);
    const Expected e = constantLuminance(c.codes);
    const Frame& linear = *d->getLinearFrame();
    expectNear(e.r, linear.m_floatPlane[0][13], "R");
    expectNear(e.g, linear.m_floatPlane[1][13], "G");
    expectNear(e.b, linear.m_floatPlane[2][13], "B");
    expectNear(e.luminance, d->getXYZFrame()->m_floatPlane[1][13], "Y");
    d->release();
  }
}

// The equations hold for BT.2020 primaries and a curve whose inverse undoes it; HLG's
// to-linear direction carries the system gamma, its other direction does not.
TEST(HDRConvertYCbCr, ConstantLuminanceRefusesWhatItsEquationsDoNotCover) {
  const struct {
    const char* key;
    const char* value;
    const char* message;
  } cases[] = {
      {"SourceColorPrimaries", "0", "Constant-luminance Y'CbCr with BT.709 primaries cannot be converted"},
      {"SourceTransferFunction", "3", "Constant-luminance Y'CbCr with transfer HLG cannot be converted"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    RawRun run(writeRaw(dir, std::string("cl_8x4.yuv"), 8, 4, {500, 512, 512}), false, CS_YCBCR_CL);
    applyKey(run.settings, c.key, c.value);
    applyKey(run.settings, "SourceSystemGamma", "1.2");
    deriveSettings(run.settings);
    std::unique_ptr<HDRConvert> d(createHDRConvert(run.settings));
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(d->init(run.settings), FatalError);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(c.message), std::string::npos);
    d->release();
  }
}

// A raw 10-bit picture of w x h in chroma format `chroma` (1 4:2:0, 2 4:2:2, 3 4:4:4)
// with codes of every kind, below black and above white included, varying from sample
// to sample.
std::string writePattern(const TempDir& dir, const std::string& name, int w, int h, int chroma) {
  const int cw = chroma == 3 ? w : w / 2;
  const int ch = chroma == 1 ? h / 2 : h;
  std::vector<std::uint16_t> samples;
  std::uint32_t state = 12345;
  const auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<std::uint16_t>((state >> 8) % 1024);
  };
  for (int i = 0; i < w * h; ++i)
    samples.push_back(i % 7 == 0 ? next() : static_cast<std::uint16_t>(64 + (i * 13) % 877));
  for (int i = 0; i < 2 * cw * ch; ++i)
    samples.push_back(i % 5 == 0 ? next() : static_cast<std::uint16_t>(300 + (i * 7) % 420));
  const std::string path = dir.file(name);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(samples.data(), 2, samples.size(), f);
  std::fclose(f);
  return path;
}

// Plane by plane, bit for bit.
bool samePlanes(const Frame& a, const Frame& b) {
  for (int c = 0; c < 3; ++c) {
    const auto n = static_cast<std::size_t>(a.m_planeSamples[c]);
    if (n != static_cast<std::size_t>(b.m_planeSamples[c])) return false;
    const bool same = a.m_holdsFloat ? std::memcmp(a.m_floatPlane[c], b.m_floatPlane[c], n * sizeof(float)) == 0
                                     : std::memcmp(a.m_dataPlane[c], b.m_dataPlane[c], n) == 0;
    if (!same) return false;
  }
  return true;
}

// The one-pass conversion of Y'CbCr (chroma upsampling, matrix and transfer function row
// by row) and of R'G'B' (code tables) gives the stages' linear picture, XYZ, Y u'v',
// display and statistics, for every chroma format and filter, PQ and another curve, on
// one thread and on several.
TEST(HDRConvertYCbCr, OnePassGivesTheStagesPictureForEveryThreadCount) {
  const struct {
    const char* name;
    int w, h, chroma;
    const char* filter;
    const char* transfer;
    const char* space;
  } cases[] = {
      {"4:2:0, the preview takes every sample", 960, 540, 1, "1", "1", "0"},
      {"4:2:0, linear filter, every second sample", 1920, 1080, 1, "0", "1", "0"},
      {"4:2:2, a preview with bars: the display goes through its stages", 1922, 1082, 2, "1", "1", "0"},
      {"4:4:4 Y'CbCr", 962, 542, 3, "1", "1", "0"},
      {"HLG: the curve's own formula", 960, 540, 1, "0", "3", "0"},
      {"R'G'B' through the code tables", 1920, 1080, 3, "0", "1", "1"},
  };
  TempDir dir;
  const int saved = threadCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = writePattern(dir, "pattern.yuv", c.w, c.h, c.chroma);
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"SourceWidth", std::to_string(c.w)}, {"SourceHeight", std::to_string(c.h)},
        {"SourceChromaFormat", std::to_string(c.chroma)}, {"ChromaUpsampleFilter", c.filter},
        {"SourceTransferFunction", c.transfer}, {"SourceSystemGamma", "1.2"},
        {"SourceColorSpace", c.space}};
    const auto runOf = [&] {
      auto run = std::make_unique<RawRun>(path, false);
      for (const auto& [k, v] : keys) applyKey(run->settings, k, v);
      deriveSettings(run->settings);
      return run;
    };
    const auto slowRun = runOf();
    const auto fastRun = runOf();
    HDRConvertYCbCrDI slow(slowRun->settings);
    HDRConvertYCbCrDI fast(fastRun->settings);
    slow.init(slowRun->settings);
    fast.init(fastRun->settings);
    EXPECT_TRUE(fast.fullSizePassReady());
    slow.useShortcuts(false);
    setThreadCount(1);
    const FrameStatistics* slowStats = slow.convertFrame(slowRun->settings, 0);
    ASSERT_NE(slowStats, nullptr);
    for (const int threads : {1, 4}) {
      setThreadCount(threads);
      const FrameStatistics* stats = fast.convertFrame(fastRun->settings, 0);
      ASSERT_NE(stats, nullptr);
      EXPECT_TRUE(samePlanes(*fast.getXYZFrame(), *slow.getXYZFrame())) << threads << " threads";
      EXPECT_TRUE(samePlanes(*fast.getYUpVpFrame(), *slow.getYUpVpFrame())) << threads << " threads";
      EXPECT_TRUE(samePlanes(*fast.getDisplayFrame(), *slow.getDisplayFrame())) << threads << " threads";
      EXPECT_EQ(std::memcmp(&stats->m_maxLuminance, &slowStats->m_maxLuminance, 3 * sizeof(float)), 0);
    }
    // The linear frame, once asked for, is written by the pass too.
    fast.getLinearFrame();
    ASSERT_NE(fast.convertFrame(fastRun->settings, 0), nullptr);
    EXPECT_TRUE(samePlanes(*fast.getLinearFrame(), *slow.getLinearFrame()));
    setThreadCount(saved);
    fast.release();
    slow.release();
  }
}

TEST(HDRConvertYCbCr, RawFileDescribesItselfFromTheSourceFormat) {
  TempDir dir;
  RawRun run(writeRaw(dir, "p_8x4.yuv", 8, 4, {940, 512, 512}), false);
  std::unique_ptr<HDRConvert> d(createHDRConvert(run.settings));
  d->init(run.settings);
  // Ten-bit samples occupy two bytes each, and 4:2:0 leaves 32 / 4 = 8 samples in a chroma plane.
  EXPECT_EQ(run.settings.m_inputFile.m_format.m_bytesPerSample, 2);
  EXPECT_EQ(run.settings.m_inputFile.m_format.m_componentSamples[1], 8);
  EXPECT_EQ(run.settings.m_sourceFormat.m_colorSpace, CS_YUV);
  EXPECT_EQ(run.settings.m_sourceFormat.m_chromaFormat, CF_420);
  d->release();
}

// R'G'B' input goes through the per-code tables; the stages themselves give the same floats.
TEST(HDRConvertYCbCr, RgbCodeTablesEqualTheStages) {
  TempDir dir;
  std::vector<std::uint16_t> codes(3 * 8 * 4);
  // 97 shares no factor with 1024, so the 96 codes are all different and spread over the whole
  // 10-bit range instead of covering only dark values.
  for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<std::uint16_t>((i * 97) % 1024);
  const std::string path = dir.file("p_8x4.rgb");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(codes.data(), 2, codes.size(), f);
  std::fclose(f);
  std::vector<float> planes[2];
  for (const bool shortcuts : {true, false}) {
    RawRun run(path, true);
    // RawRun has set up 4:2:0 Y'CbCr, so the format is changed to 4:4:4 R'G'B' here. The settings
    // must be derived again before the driver is created, or it would be chosen for the old
    // format.
    applyKey(run.settings, "SourceChromaFormat", "3");
    applyKey(run.settings, "SourceColorSpace", "1");
    deriveSettings(run.settings);
    std::unique_ptr<HDRConvert> d(createHDRConvert(run.settings));
    d->init(run.settings);
    // Asserted in both passes: without a valid table, the pass with shortcuts would have no table
    // to use and the comparison would prove nothing.
    EXPECT_TRUE(dynamic_cast<HDRConvertYCbCrDI&>(*d).codeTable().valid());
    dynamic_cast<ConvertDriver&>(*d).useShortcuts(shortcuts);
    ASSERT_NE(d->convertFrame(run.settings, 0), nullptr);
    const Frame& linear = *d->getLinearFrame();
    // The bool serves as index, so planes[0] holds the result of the stages and planes[1] that of
    // the tables. The samples are copied because the driver is released before they are compared.
    planes[shortcuts].assign(linear.m_floatData, linear.m_floatData + linear.m_sampleTotal);
    d->release();
  }
  // Ensures that the comparison covers all 96 samples and does not pass on an empty plane.
  ASSERT_EQ(planes[0].size(), codes.size());
  EXPECT_EQ(std::memcmp(planes[0].data(), planes[1].data(), planes[0].size() * sizeof(float)), 0);
}

// One chroma plane of 4 x 2 samples, upsampled into 8 x 4, against the sited taps.
TEST(ChromaUpsample, FiltersFollowTheSiting) {
  // 12 x 3 chroma samples for a 24 x 6 picture: wide enough for samples whose taps all
  // lie inside the plane, and both edges.
  constexpr int kW = 24, kH = 6, kCw = kW / 2, kCh = kH / 2;
  float chroma[kCw * kCh];
  for (int i = 0; i < kCw * kCh; ++i) chroma[i] = static_cast<float>(((i * 7) % 11) - 5) / 11.0f;
  const auto sample = [&](int x, int y) {
    return static_cast<double>(chroma[std::clamp(y, 0, kCh - 1) * kCw + std::clamp(x, 0, kCw - 1)]);
  };
  const struct {
    int filter;
    bool hCosited, vCosited;
  } cases[] = {{0, true, true}, {0, true, false}, {1, true, true}, {1, true, false}, {1, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "filter " << c.filter << " h " << c.hCosited << " v " << c.vCosited);
    Frame in(kW, kH, true, CS_YUV, CP_2020, CF_420, SR_STANDARD, 10, TF_PQ, 1.0f);
    Frame out(kW, kH, true, CS_YUV, CP_2020, CF_444, SR_STANDARD, 10, TF_PQ, 1.0f);
    in.clearSamples();
    out.clearSamples();
    for (int i = 0; i < kCw * kCh; ++i) in.m_floatPlane[1][i] = chroma[i];
    ConvertChromaUp up(in, c.filter, {c.hCosited, c.vCosited});
    up.convert(out, in);
    // Taps of one direction for output o: the chroma index k and weights on k-1, k, k+1, k+2.
    const auto weights = [&](int o, bool cosited, int& k, double w[4]) {
      k = o / 2;
      const double four[2][4] = {{-4, 36, 36, -4}, {0, -2, 16, 54}};
      for (int i = 0; i < 4; ++i) w[i] = 0;
      if (cosited && o % 2 == 0) {
        w[1] = 1;
      } else if (cosited) {
        for (int i = 0; i < 4; ++i) w[i] = c.filter == 1 ? four[0][i] / 64 : (i == 1 || i == 2 ? 0.5 : 0);
      } else if (o % 2 == 0) {  // a quarter before k: taps k-2 .. k+1, shifted into k-1 .. k+2 by one
        k -= 1;
        const double f[4] = {-2, 16, 54, -4};
        for (int i = 0; i < 4; ++i) w[i] = c.filter == 1 ? f[i] / 64 : (i == 1 ? 0.25 : i == 2 ? 0.75 : 0);
      } else {  // a quarter after k
        const double f[4] = {-4, 54, 16, -2};
        for (int i = 0; i < 4; ++i) w[i] = c.filter == 1 ? f[i] / 64 : (i == 1 ? 0.75 : i == 2 ? 0.25 : 0);
      }
    };
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        int ky, kx;
        double wy[4], wx[4];
        weights(y, c.vCosited, ky, wy);
        weights(x, c.hCosited, kx, wx);
        double v = 0;
        for (int j = 0; j < 4; ++j) {
          double row = 0;
          for (int i = 0; i < 4; ++i) row += wx[i] * sample(kx - 1 + i, ky - 1 + j);
          v += wy[j] * row;
        }
        EXPECT_NEAR(out.m_floatPlane[1][y * kW + x], v, 1e-6) << "x " << x << " y " << y;
      }
    }
    in.releaseBuffers();
    out.releaseBuffers();
  }
}

}  // namespace
