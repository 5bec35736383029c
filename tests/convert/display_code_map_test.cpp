// codeRow against the per-sample chain, for every lane width the processor has, with
// step 1 and 2, over every half-float value, the neighbourhood of every threshold,
// random patterns and the special classes that go direct; also with a table so small
// that buckets hold several thresholds, and a chain that is not monotonic.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "convert/display_code_map.h"
#include "convert/driver_parts.h"
#include "core/settings.h"
#include "support/cpu_variant_test.h"

namespace korvane {
namespace {

float fromBits(std::uint32_t u) { return std::bit_cast<float>(u); }

struct Chain {
  std::string name;
  TransferKind kind;
  float gamma;
};

class CodeMapFixture {
 public:
  explicit CodeMapFixture(const Chain& c) {
    SequenceSettings s;
    writeStartupValues(s);
    s.m_outputFormat.m_transferFunction = c.kind;
    s.m_outputFormat.m_systemGamma = c.gamma;
    const TransferStages t = createTransferStages(s);
    m_source.reset(t.source);
    m_normalize.reset(t.normalize);
    m_output.reset(t.output);
  }
  bool build(DisplayCodeMap& map, int tableLimit = DisplayCodeMap::kTableLimit) const {
    return map.build(m_normalize.get(), *m_output, m_preview, m_display, tableLimit);
  }

 private:
  std::unique_ptr<TransferFunction> m_source, m_normalize, m_output;
  Frame m_preview{64, 4, true, CS_RGB, CP_2020, CF_444, SR_FULL, 16, TF_NULL, 1.0f};
  Frame m_display{64, 4, false, CS_RGB, CP_2020, CF_444, SR_FULL, 8, TF_NULL, 1.0f};
};

// Every half value widened, ±300 patterns around each threshold, random patterns, and
// zeros, denormals, the largest floats, infinities and NaNs of both signs.
std::vector<float> samples(const DisplayCodeMap& map) {
  std::vector<float> v;
  for (std::uint32_t h = 0; h < 65536; ++h) {
    const std::uint32_t sign = (h & 0x8000u) << 16, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    if (exponent == 0) {
      v.push_back(std::copysign(std::ldexp(static_cast<float>(mantissa), -24), sign ? -1.0f : 1.0f));
    } else if (exponent == 31) {
      v.push_back(fromBits(sign | 0x7F800000u | (mantissa << 13)));
    } else {
      v.push_back(fromBits(sign | ((exponent + 112) << 23) | (mantissa << 13)));
    }
  }
  for (int k = 1; k < 256; ++k) {
    const float t = map.threshold(0, k);
    if (std::isnan(t)) continue;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(t);
    for (std::uint32_t d = 0; d <= 300; ++d) {
      v.push_back(fromBits(bits + d));
      if (bits >= d) v.push_back(fromBits(bits - d));
    }
  }
  std::uint32_t state = 7;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1664525u + 1013904223u;
    v.push_back(fromBits(state));
  }
  for (std::uint32_t u : {0x00000000u, 0x80000000u, 0x00000001u, 0x007FFFFFu, 0x80000001u, 0x807FFFFFu, 0x00800000u,
                          0x7F7FFFFFu, 0xFF7FFFFFu, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00000u, 0x7F800001u,
                          0xFFFFFFFFu, 0x7FFFFFFFu}) {
    // Inside whole vector blocks as well as alone.
    for (int i = 0; i < 19; ++i) v.push_back(fromBits(u));
  }
  return v;
}

// Samples whose codeRow code differs from chainCode, for one lane width and step; the
// row starts off the vector alignment and ends in a partial block.
std::int64_t mismatches(const DisplayCodeMap& map, int lanes, int step, const std::vector<float>& values,
                        int plane) {
  std::vector<float> src(values.size() * static_cast<std::size_t>(step) + 3, -1.0f);
  for (std::size_t i = 0; i < values.size(); ++i) src[3 + i * static_cast<std::size_t>(step)] = values[i];
  std::vector<std::uint8_t> dst(values.size());
  map.codeRow(lanes, plane, src.data() + 3, step, dst.data(), static_cast<std::int64_t>(values.size()));
  std::int64_t bad = 0;
  for (std::size_t i = 0; i < values.size(); ++i) bad += dst[i] != map.chainCode(plane, values[i]);
  return bad;
}

// One sample a step, and the widest lanes of the processor variant in use.
std::vector<int> laneWidths() {
  std::vector<int> widths{1};
  if (DisplayCodeMap::widestLanes() > 1) widths.push_back(DisplayCodeMap::widestLanes());
  return widths;
}

class DisplayCodeRows : public korvane::testing::CpuVariantTest {};

const Chain kChains[] = {
    {"start-up PQ in one step", TF_PQ, 1.0f},
    {"HG after normalisation", TF_HG, 1.2f},
    {"power 2.4", TF_POWER, 2.4f},
};

TEST_P(DisplayCodeRows, CodeRowAsTheChainForEveryLaneWidthAndStep) {
  for (const Chain& c : kChains) {
    const CodeMapFixture fixture(c);
    DisplayCodeMap map;
    ASSERT_TRUE(fixture.build(map)) << c.name;
    const DisplayCodeMap::TableShape shape = map.tableShape(0);
    EXPECT_LE(shape.buckets, DisplayCodeMap::kTableLimit) << c.name;
    const std::vector<float> values = samples(map);
    for (int lanes : laneWidths()) {
      for (int step : {1, 2}) {
        for (int plane = 0; plane < 3; ++plane) {
          EXPECT_EQ(mismatches(map, lanes, step, values, plane), 0)
              << c.name << ", " << lanes << " lanes, step " << step << ", plane " << plane;
        }
      }
    }
    // Short rows: every tail length after whole blocks.
    for (int lanes : laneWidths()) {
      for (std::size_t n = 1; n <= 40; ++n) {
        const std::vector<float> row(values.end() - static_cast<std::ptrdiff_t>(n) - 100, values.end() - 100);
        EXPECT_EQ(mismatches(map, lanes, 1, row, 0), 0) << c.name << ", " << lanes << " lanes, " << n << " samples";
      }
    }
  }
}

TEST_P(DisplayCodeRows, CrowdedBucketsWalkTheThresholds) {
  for (const Chain& c : kChains) {
    const CodeMapFixture fixture(c);
    DisplayCodeMap map;
    ASSERT_TRUE(fixture.build(map, 64)) << c.name;
    EXPECT_GT(map.tableShape(0).crowded, 0) << c.name;
    const std::vector<float> values = samples(map);
    for (int lanes : laneWidths()) {
      EXPECT_EQ(mismatches(map, lanes, 1, values, 0), 0) << c.name << ", " << lanes << " lanes";
    }
    DisplayCodeMap wide;
    ASSERT_TRUE(fixture.build(wide));
    for (int k = 1; k < 256; ++k) {
      const float a = map.threshold(0, k), b = wide.threshold(0, k);
      EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << c.name << ", code " << k;
    }
  }
}

// Falls back from 0.5 to 0.25 on the way up: no threshold table can hold it.
class Dip final : public TransferFunction {
 public:
  void toLinearComponent(Frame&, const Frame&, int) const override {}
  void toLinear(Frame&, const Frame&) const override {}
  void fromLinearComponent(Frame&, const Frame&, int) const override {}
  void fromLinear(Frame&, const Frame&) const override {}
  float toLinearValue(float v) const override { return v; }
  float fromLinearValue(float v) const override { return v > 0.5f && v < 0.75f ? 0.25f : v; }
};

KORVANE_CPU_VARIANT_TESTS(DisplayCodeRows);

TEST(DisplayCodeMap, AChainThatFallsLeavesTheMapInvalid) {
  const Dip dip;
  Frame preview(64, 4, true, CS_RGB, CP_2020, CF_444, SR_FULL, 16, TF_NULL, 1.0f);
  Frame display(64, 4, false, CS_RGB, CP_2020, CF_444, SR_FULL, 8, TF_NULL, 1.0f);
  DisplayCodeMap map;
  EXPECT_FALSE(map.build(nullptr, dip, preview, display));
  EXPECT_FALSE(map.valid());
}

}  // namespace
}  // namespace korvane
