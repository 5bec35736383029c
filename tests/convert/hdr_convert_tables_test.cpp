// The look-ups the drivers put in place of stages, against the stages themselves run
// as frame operations: the per-code tables over every code, and the display threshold
// map over every half value, the neighbourhood of every threshold and random floats.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "convert/code_table.h"
#include "convert/convert.h"
#include "convert/display_code_map.h"
#include "convert/transfer_function.h"
#include "core/frame.h"

using namespace korvane;

namespace {

// One source curve with the gamma handed to the factory. The name serves to label a failed
// expectation and takes no part in the arithmetic.
struct TransferCase {
  const char* name;
  TransferKind kind;
  float gamma;
};

const TransferCase kSourceTransfers[] = {
    {"PQ", TF_PQ, 1.0f}, {"HG", TF_HG, 1.2f}, {"Null", TF_NULL, 1.0f}, {"Power", TF_POWER, 2.4f}};

}  // namespace

// Integer-to-float followed by the source transfer function, code by code, equals the
// two stages run on a frame that holds every code the storage can take.
TEST(CodeTable, EveryCodeOfEveryDepthAndRangeAsTheStages) {
  for (const int bits : {8, 10, 12, 16}) {
    // Depths 10 and 12 share the 16-bit storage, so a 10-bit frame can hold code 5000 although its
    // nominal top is 1023. The table must answer there as the stages do.
    const int size = bits == 8 ? 256 : 65536;  // every code the storage holds, above 2^bits too
    for (const ColorSpace space : {CS_RGB, CS_YUV}) {
      for (SampleRange range = SR_STANDARD; range <= SR_SDI; ++range) {
        // One row in 4:4:4, so that a sample's index is its code and the three planes have equal
        // length.
        Frame codes(size, 1, false, space, CP_2020, CF_444, range, bits, TF_PQ, 1.0f);
        for (int c = 0; c < 3; ++c) {
          for (int code = 0; code < size; ++code) {
            if (bits == 8) {
              codes.m_dataPlane[c][code] = static_cast<std::uint8_t>(code);
            } else {
              codes.m_ui16Plane[c][code] = static_cast<std::uint16_t>(code);
            }
          }
        }
        Frame coded(size, 1, true, space, CP_2020, CF_444, range, bits, TF_PQ, 1.0f);
        Frame linear(size, 1, true, space, CP_2020, CF_444, range, bits, TF_PQ, 1.0f);
        Frame looked(size, 1, true, space, CP_2020, CF_444, range, bits, TF_PQ, 1.0f);
        // The converter depends on the layout and not on the curve, so it runs once per layout and
        // the curves below share its output.
        std::unique_ptr<Convert> toFloat(createConverter(codes.m_descriptor, coded.m_descriptor));
        toFloat->convert(coded, codes);
        for (const TransferCase& t : kSourceTransfers) {
          // The transfer function does not depend on the code layout: one layout is enough
          // for the curves other than PQ.
          if (t.kind != TF_PQ && !(bits == 16 && space == CS_RGB && range == SR_FULL)) continue;
          std::unique_ptr<TransferFunction> tf(createTransferFunction(t.kind, true, 10000.0f, t.gamma, 0.0f, 10000.0f));
          tf->toLinear(linear, coded);
          CodeTable table;
          table.build(codes, *tf);
          // An assertion and not an expectation, because value() is asked below for every code
          // under size.
          ASSERT_EQ(table.size(), size);
          int mismatches = 0;
          for (int c = 0; c < 3; ++c) {
            for (int code = 0; code < size; ++code) {
              const float want = linear.m_floatPlane[c][code];
              const float got = table.value(c, code);
              // Bit patterns are compared because == would take -0 for +0 and would count two
              // identical NaNs as a mismatch.
              if (std::bit_cast<std::uint32_t>(want) != std::bit_cast<std::uint32_t>(got)) ++mismatches;
            }
          }
          EXPECT_EQ(mismatches, 0) << bits << " bits, space " << space << ", range " << range << ", " << t.name;
          // The two frames get different indices, so the 5 found after apply can only have been
          // carried over from codes.
          looked.m_frameIndex = -1;
          codes.m_frameIndex = 5;
          table.apply(looked, codes);
          EXPECT_EQ(std::memcmp(looked.m_floatData, linear.m_floatData, sizeof(float) * 3 * size), 0);
          EXPECT_EQ(looked.m_frameIndex, 5);
          EXPECT_EQ(looked.m_holdsFrame, 1);
        }
      }
    }
  }
}

namespace {

// One output set-up. singleStep leaves the normalisation stage out and is also passed to the
// output curve; maxBrightness keeps its default except for the APQ case.
struct DisplayCase {
  const char* name;
  TransferKind output;
  bool singleStep;
  float gamma;
  SampleRange range;
  float maxBrightness = 10000.0f;
};

// Runs normalisation (unless single step), output transfer and the 8-bit converter on
// `values` laid into each plane of a 960 x 540 preview, as the driver's stages do.
class DisplayChain {
 public:
  explicit DisplayChain(const DisplayCase& c)
      : m_preview(960, 540, true, CS_RGB, CP_2020, CF_444, SR_FULL, 16, TF_NULL, 1.0f),
        m_norm(960, 540, true, CS_RGB, CP_2020, CF_444, SR_FULL, 16, TF_NULL, 1.0f),
        m_coded(960, 540, true, CS_RGB, CP_2020, CF_444, SR_FULL, 16, TF_NULL, 1.0f),
        m_display(960, 540, false, CS_RGB, CP_2020, CF_444, c.range, 8, TF_NULL, 1.0f),
        m_mapped(960, 540, false, CS_RGB, CP_2020, CF_444, c.range, 8, TF_NULL, 1.0f) {
    // In single step the pointer stays null, which both the map's build and mismatches() take as a
    // chain without normalisation.
    if (!c.singleStep) m_normalize.reset(new TransferFunctionNormalize(10000.0f));
    m_output.reset(createTransferFunction(c.output, c.singleStep, 10000.0f, c.gamma, 0.0f, c.maxBrightness));
    m_convert.reset(createConverter(m_coded.m_descriptor, m_display.m_descriptor));
    // Built last, since it needs the finished stages and the first and last frames of the chain. A
    // constructor cannot return the result, so it is kept for ready().
    m_ready = m_map.build(m_normalize.get(), *m_output, m_preview, m_display);
  }

  bool ready() const { return m_ready; }
  const DisplayCodeMap& map() const { return m_map; }

  // Number of samples whose mapped code differs from the stages' code.
  int mismatches(const std::vector<float>& values) {
    // A plane holds 960 * 540 = 518400 samples and longer lists go through in pieces of that size.
    // The lists of the test below each fit in one piece.
    const std::size_t n = static_cast<std::size_t>(m_preview.m_planeSamples[0]);
    int bad = 0;
    for (std::size_t first = 0; first < values.size(); first += n) {
      const std::size_t count = std::min(n, values.size() - first);
      for (int c = 0; c < 3; ++c) {
        // Clearing first gives the samples past the end of the list a known 0.0: the 65536 half
        // values leave 452864 of them.
        std::fill(m_preview.m_floatPlane[c], m_preview.m_floatPlane[c] + n, 0.0f);
        std::memcpy(m_preview.m_floatPlane[c], values.data() + first, count * sizeof(float));
      }
      const Frame* linear = &m_preview;
      if (m_normalize) {
        m_normalize->fromLinear(m_norm, m_preview);
        linear = &m_norm;
      }
      m_output->fromLinear(m_coded, *linear);
      m_convert->convert(m_display, m_coded);
      m_map.apply(m_mapped, m_preview);
      // The index runs on from plane 0 through the other two, so one loop compares all three; each
      // differing byte adds 1.
      for (std::size_t i = 0; i < 3 * n; ++i) bad += m_display.m_data[i] != m_mapped.m_data[i];
    }
    return bad;
  }

 private:
  Frame m_preview, m_norm, m_coded, m_display, m_mapped;
  std::unique_ptr<TransferFunction> m_normalize, m_output;
  std::unique_ptr<Convert> m_convert;
  DisplayCodeMap m_map;
  bool m_ready = false;
};

float fromBits(std::uint32_t u) { return std::bit_cast<float>(u); }

}  // namespace

TEST(DisplayCodeMap, EveryHalfValueAndEveryThresholdAsTheStages) {
  const DisplayCase cases[] = {
      {"PQ single step", TF_PQ, true, 1.0f, SR_FULL},
      {"PQ after normalisation", TF_PQ, false, 1.0f, SR_FULL},
      {"PQ, standard codes", TF_PQ, true, 1.0f, SR_STANDARD},
      {"no transfer function", TF_NULL, true, 1.0f, SR_FULL},
      {"PH", TF_PH, false, 1.0f, SR_FULL},
      {"HG", TF_HG, false, 1.2f, SR_RESTRICTED},
      {"APQ", TF_APQ, false, 1.0f, SR_FULL, 4000.0f},
      {"Power", TF_POWER, true, 2.4f, SR_FULL},
  };
  std::vector<float> halves;
  for (std::uint32_t h = 0; h < 65536; ++h) {
    // Widened exactly: sign, exponent rebased from 15 to 127, mantissa moved up.
    const std::uint32_t sign = (h & 0x8000u) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1F;
    std::uint32_t mantissa = h & 0x3FF;
    float v;
    if (exponent == 0) {
      // A half with exponent 0 has no implied leading 1 and is worth mantissa * 2^-24. The sign is
      // put on afterwards, which also turns 0x8000 into -0.
      v = std::ldexp(static_cast<float>(mantissa), -24);
      if (sign) v = -v;
    } else if (exponent == 31) {
      // Infinity for mantissa 0 and NaN otherwise. The exponent becomes all ones as well: 0x7C00
      // gives 0x7F800000.
      v = fromBits(sign | 0x7F800000u | (mantissa << 13));
    } else {
      // Adding 112 is 127 - 15. For 0x3C00 the exponent 15 becomes 127 and the result is
      // 0x3F800000, which is 1.0.
      v = fromBits(sign | ((exponent + 112) << 23) | (mantissa << 13));
    }
    halves.push_back(v);
  }
  std::vector<float> random;
  std::uint32_t state = 99;
  for (int i = 0; i < 400000; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so each run draws the same patterns. They are taken
    // as floats unfiltered, negatives, infinities and NaN included.
    state = state * 1664525u + 1013904223u;
    random.push_back(fromBits(state));
  }
  for (const DisplayCase& c : cases) {
    DisplayChain chain(c);
    ASSERT_TRUE(chain.ready()) << c.name;
    std::vector<float> near;
    for (int k = 1; k < 256; ++k) {
      const float t = chain.map().threshold(0, k);
      // A NaN threshold has no neighbouring values to walk through, so that code adds nothing to
      // the list.
      if (std::isnan(t)) continue;
      const std::uint32_t bits = std::bit_cast<std::uint32_t>(t);
      for (std::uint32_t d = 0; d < 400; ++d) {
        // Bit patterns of positive floats rise with their values, so bits + d is the d-th float
        // above the threshold. The bound stops short of infinity, and the test on the next line
        // keeps the subtraction from wrapping below zero.
        if (bits + d < 0x7F800000u) near.push_back(fromBits(bits + d));
        if (bits >= d) near.push_back(fromBits(bits - d));
      }
    }
    // With no threshold at all the list would be empty and the comparison around the thresholds
    // would pass without testing anything.
    EXPECT_FALSE(near.empty()) << c.name;
    EXPECT_EQ(chain.mismatches(halves), 0) << c.name << ": half values";
    EXPECT_EQ(chain.mismatches(near), 0) << c.name << ": around the thresholds";
    EXPECT_EQ(chain.mismatches(random), 0) << c.name << ": random floats";
  }
}
