// The verdicts on declared HDR10 metadata, from a report measured here.
#include "analysis/qc_declared.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/command_line.h"

using namespace korvane;

namespace {

// Four pixels: D65 white at 800 cd/m2, BT.2020 green (outside P3), black, and D65 at 100.
struct Picture {
  // One index across all six vectors is one pixel. The largest components are 800, 600, 0 and 100,
  // so the frame's average light level is 1500 / 4 = 375.
  std::vector<float> r{800, 0, 0, 100}, g{800, 600, 0, 100}, b{800, 0, 0, 100};
  // The second pixel has x = 105.9 / 529.6, about 0.20, and y about 0.77, above the 0.69 of the
  // declared green primary; black sums to 0.
  std::vector<float> x{760.4f, 105.9f, 0, 95.05f}, y{800, 406.8f, 0, 100}, z{871.2f, 16.9f, 0, 108.9f};
};

TEST(QcDeclared, VerdictsCompareTheMeasuredWithTheDeclared) {
  static SequenceSettings settings;
  writeStartupValues(settings);
  deriveSettings(settings);
  FrameStatistics stats(settings, settings.m_sourceFormat);
  const Picture p;
  Hdr10Metadata d;
  d.m_hasMastering = true;
  // x, y pairs for red, green and blue, then the white point.
  const double p3[8] = {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};
  for (int i = 0; i < 8; ++i) d.m_masteringPrimaries[i] = p3[i];
  d.m_masteringMaxLuminance = 1000;
  d.m_hasLightLevel = true;
  d.m_maxCLL = 800;
  d.m_maxFALL = 0;  // unknown

  QcReport report(4, 1, 1000.0f, 1);
  QcGamutCount gamut({{0.68f, 0.32f}, {0.265f, 0.69f}, {0.15f, 0.06f}});
  // Registered before addFrame, whose pass over the pixels fills the counts read below.
  report.countGamut(&gamut);
  report.addFrame({{p.r.data(), p.g.data(), p.b.data()}, {p.x.data(), p.y.data(), p.z.data()}}, stats);
  EXPECT_EQ(gamut.coloured(), 3);  // black has no chromaticity
  EXPECT_EQ(gamut.outside(), 1);

  const std::vector<QcVerdict> v = judgeDeclaration(d, report.summary(), &gamut);
  // Fatal on a mismatch, because the loop below indexes expected by the size of v.
  ASSERT_EQ(v.size(), 5u);
  const struct {
    const char* check;
    QcOutcome outcome;
    double measured, declared;
  } expected[] = {
      {"max_cll", QcOutcome::Pass, 800, 800},
      {"max_fall", QcOutcome::Unknown, 375, NAN},
      {"peak_vs_mastering", QcOutcome::Pass, 800, 1000},
      {"outside_mastering", QcOutcome::Fail, 1.0 / 3, 0.0001},
      {"max_fall_above_max_cll", QcOutcome::Unknown, 0, 800},
  };
  for (std::size_t i = 0; i < v.size(); ++i) {
    SCOPED_TRACE(expected[i].check);
    EXPECT_STREQ(v[i].check, expected[i].check);
    EXPECT_EQ(v[i].outcome, expected[i].outcome);
    EXPECT_DOUBLE_EQ(v[i].measured, expected[i].measured);
    // NaN never equals itself, so an absent declared value needs its own check.
    if (std::isnan(expected[i].declared)) {
      EXPECT_TRUE(std::isnan(v[i].declared));
    } else {
      EXPECT_DOUBLE_EQ(v[i].declared, expected[i].declared);
    }
  }
  // The single Fail, 1 of 3 coloured pixels outside against a limit of 0.0001, is enough despite
  // the passes and unknowns.
  EXPECT_TRUE(anyVerdictFails(v));
  const std::string json = declaredJson(d, v, 800, 3);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(json.rfind("{\"source\": \"\"", 0), 0u) << json;
  EXPECT_EQ(json.substr(json.size() - 2), "]}");
  const std::string csv = declaredCsv(d, v, 800, 3);
  EXPECT_EQ(csv.rfind("# declared_source,", 0), 0u) << csv;
  EXPECT_NE(csv.find("# verdict,outside_mastering,fail,"), std::string::npos) << csv;
  EXPECT_EQ(csv.back(), '\n');
}

}  // namespace
