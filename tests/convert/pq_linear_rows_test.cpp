#include "convert/pq_linear_rows.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "convert/transfer_function.h"
#include "core/parallel.h"
#include "support/cpu_variant_test.h"

using namespace korvane;

namespace {

class PqLinearRows : public korvane::testing::CpuVariantTest {};

// Codes whose results differ bit for bit from toLinearValue (NaN equals NaN), the first
// one kept in `first`.
std::int64_t differences(const TransferFunctionPQ& pq, const std::vector<float>& codes, float& first) {
  std::vector<float> fast(codes.size());
  pqToLinearRun(pq, codes.data(), fast.data(), static_cast<std::int64_t>(codes.size()));
  std::int64_t count = 0;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const float exact = pq.toLinearValue(codes[i]);
    const bool same = std::isnan(exact) ? std::isnan(fast[i])
                                        : std::bit_cast<std::uint32_t>(exact) == std::bit_cast<std::uint32_t>(fast[i]);
    if (!same && count++ == 0) first = codes[i];
  }
  return count;
}

// Every float of [2^-24, 1], where the polynomials decide, gives toLinearValue's bits:
// 24 binades of 2^23 codes each, and 1 itself, spread over the team. The scale only
// multiplies the float found, as toLinearValue does (next test), so scale 1 covers all.
TEST_P(PqLinearRows, EveryCodeOfTheUnitIntervalAsTheFormula) {
  {
    const TransferFunctionPQ pq(1.0f);
    constexpr std::int64_t kBlock = std::int64_t{1} << 20;
    constexpr std::int64_t kBlocks = 24 * (std::int64_t{1} << 23) / kBlock;
    std::vector<std::int64_t> wrong(kBlocks, 0);
    std::vector<float> firstWrong(kBlocks, 0.0f);
    const std::uint32_t lowest = std::bit_cast<std::uint32_t>(0x1p-24f);
    parallelRows(kBlocks, [&](std::int64_t b) {
      std::vector<float> codes(kBlock);
      for (std::int64_t i = 0; i < kBlock; ++i) {
        codes[i] = std::bit_cast<float>(lowest + static_cast<std::uint32_t>(b * kBlock + i));
      }
      if (b == kBlocks - 1) codes.push_back(1.0f);
      wrong[b] = differences(pq, codes, firstWrong[b]);
    });
    for (std::int64_t b = 0; b < kBlocks; ++b) {
      EXPECT_EQ(wrong[b], 0) << "from code " << firstWrong[b];
    }
  }
}

// The codes the polynomials leave alone: zero and below 2^-24 (the curve's zero),
// negatives, NaN, infinities and codes above 1, alone and among ordinary codes; the
// run may be its own destination.
TEST_P(PqLinearRows, CodesOutsideTheUnitIntervalAsTheFormula) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> codes = {0.0f,    -0.0f,   1e-45f,  0x1p-126f,  0x1p-25f, std::nextafter(0x1p-24f, 0.0f),
                              7.0e-7f, 7.3e-7f, 7.4e-7f, -1e-30f,    -0.5f,    nan,
                              -nan,    inf,     -inf,    1.0000001f, 1.5f,     3e38f};
  // All of binades 2^-30 to 2^-25: their first power is below c1, the value zero.
  for (std::uint32_t b = std::bit_cast<std::uint32_t>(0x1p-30f); b < std::bit_cast<std::uint32_t>(0x1p-24f); b += 97) {
    codes.push_back(std::bit_cast<float>(b));
  }
  for (int i = 0; i < 1000; ++i) codes.push_back(static_cast<float>(i) / 999.0f);
  for (const float scale : {1.0f, 10000.0f, 203.0f}) {
    const TransferFunctionPQ pq(scale);
    float first = 0.0f;
    EXPECT_EQ(differences(pq, codes, first), 0) << "scale " << scale << ", code " << first;
    std::vector<float> inPlace = codes;
    pqToLinearRun(pq, inPlace.data(), inPlace.data(), static_cast<std::int64_t>(inPlace.size()));
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const float exact = pq.toLinearValue(codes[i]);
      if (std::isnan(exact)) {
        EXPECT_TRUE(std::isnan(inPlace[i])) << codes[i];
      } else {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(inPlace[i]), std::bit_cast<std::uint32_t>(exact)) << codes[i];
      }
    }
  }
}

}  // namespace

KORVANE_CPU_VARIANT_TESTS(PqLinearRows);
