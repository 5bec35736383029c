#pragma once
// The record the main window owns and the chart views read: plane pointers, class and
// level counts, luminance extremes, frame size, analysis maps, masks, chart mode, region
// of interest and flags. Plain data, no toolkit types. Every writer of something a chart
// shows bumps m_generation, so an idle chart tick can skip its redraw.

#include <cstdint>

namespace korvane {

inline constexpr int kMapSize = 5000;  // analysis maps are kMapSize x kMapSize cells
inline constexpr std::int64_t kMapCells = static_cast<std::int64_t>(kMapSize) * kMapSize;
// An analysis map holds one bit per cell: cell (column, row), numbered column + row *
// kMapSize, is bit cell % 8 of byte cell / 8. A row fills kMapRowBytes whole bytes, and
// a map of 3.1 MB stays in the last-level cache while a frame marks it at random.
inline constexpr int kMapRowBytes = kMapSize / 8;
inline constexpr std::int64_t kMapBytes = kMapCells / 8;
static_assert(kMapSize % 8 == 0, "a map row is whole bytes");
inline constexpr int kLevelCount = 10000;
inline constexpr int kClassCount = 12;

inline bool mapCellMarked(const std::uint8_t* map, std::int64_t cell) { return (map[cell >> 3] >> (cell & 7)) & 1; }

struct ChartData {
  float* m_xyzPlane[3] = {};
  float* m_yupvpPlane[3] = {};
  std::int32_t m_lumaBins[kClassCount] = {};
  std::int32_t m_uBins[kClassCount] = {};
  std::int32_t m_vBins[kClassCount] = {};
  std::int32_t m_nitCount[kLevelCount] = {};
  float m_maxLuminance = 0.0f;
  float m_minLuminance = 10000.0f;
  std::int32_t m_frameWidth = 0;
  std::int32_t m_frameHeight = 0;
  std::uint8_t* m_xyMap = nullptr;  // kMapBytes, one bit per cell (above)
  std::uint8_t* m_upvpMap = nullptr;
  std::uint8_t* m_outside709Mask = nullptr;
  std::uint8_t* m_outsideP3Mask = nullptr;
  std::uint8_t* m_rangeMask = nullptr;
  std::int32_t m_chartMode = 0;
  std::int32_t* m_roiStart = nullptr;  // x, y: first column and row
  std::int32_t* m_roiEnd = nullptr;    // x, y: just past the region
  std::uint8_t m_analysisRunning = 0;
  std::uint8_t m_analysisDone = 0;
  std::int32_t m_markOutside709 = 0;
  std::int32_t m_markOutsideP3 = 0;
  std::int32_t m_show709 = 1;
  std::int32_t m_show2020 = 1;
  std::int32_t m_showP3 = 1;
  std::int32_t m_rangeOverlay = 0;
  std::int32_t m_rangeMin = 100;
  std::int32_t m_rangeMax = 10000;

  // Bumped by every writer of a field above that a chart shows (new frame, counts, ROI,
  // flags, range, analysis state). Not part of the record's meaning.
  std::uint64_t m_generation = 0;
};

}  // namespace korvane
