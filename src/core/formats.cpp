/*
 * Holds the name tables of the format enumerations with their guarded look-ups, and derives a
 * frame's storage and component sizes from its luma size, bit depths and chroma format.
 */
#include "core/formats.h"

namespace korvane {

const char kColorSpaceNames[10][kNameSlot] = {"Unknown",  "YUV",     "RGB",     "XYZ",     "YDZDX",
                                              "YCbCr_CL", "YFBFRV1", "YFBFRV2", "YFBFRV3", "YFBFRV4"};
const char kColorPrimariesNames[9][kNameSlot] = {"Unknown", "BT.709", "BT.2020",  "P3D60",   "P3D65",
                                                 "XYZ",     "NONE",   "ACES AP0", "ACES AP1"};
const char kChromaFormatNames[5][kNameSlot] = {"Unknown", "4:0:0", "4:2:0", "4:2:2", "4:4:4"};
const char kSampleRangeNames[6][kNameSlot] = {"Unknown",    "STANDARD", "FULL", "RESTRICTED",
                                              "SDI Scaled", "SDI"};
const char kSampleTypeNames[3][kNameSlot] = {"UINT", "HALF", "SINGLE"};

namespace {
template <int N>
const char* slotName(const char (&table)[N][kNameSlot], int v) {
  // The shift by one puts -1 at slot 0, "Unknown". CS_YUPVP, 9, becomes slot 10, past the colour
  // space table, and also reads "Unknown".
  const int slot = v + 1;
  return (slot >= 0 && slot < N) ? table[slot] : table[0];
}
}  // namespace

const char* colorSpaceName(ColorSpace v) { return slotName(kColorSpaceNames, v); }
const char* colorPrimariesName(ColorPrimaries v) { return slotName(kColorPrimariesNames, v); }
const char* chromaFormatName(ChromaFormat v) { return slotName(kChromaFormatNames, v); }
const char* sampleRangeName(SampleRange v) { return slotName(kSampleRangeNames, v); }
const char* sampleTypeName(SampleType v) {
  return (v >= 0 && v < 3) ? kSampleTypeNames[v] : "Unknown";
}

bool chromaFactors(ChromaFormat cf, int& widthFactor, int& heightFactor) {
  static constexpr int kWidth[4] = {0, 8, 8, 16};
  static constexpr int kHeight[4] = {0, 8, 16, 16};
  // The outputs stay untouched on failure; deriveComponentSizes relies on this for its defaults of
  // 16.
  if (cf < 0 || cf > 3) return false;
  widthFactor = kWidth[cf];
  heightFactor = kHeight[cf];
  return true;
}

void deriveComponentSizes(FrameDescriptor& d) {
  // Taken before the 4:0:0 branch resets the chroma depths to 8, so the depths passed in decide
  // the storage width.
  const int b = d.m_bitDepth[0] > d.m_bitDepth[1] ? d.m_bitDepth[0] : d.m_bitDepth[1];
  d.m_storageBits = b > 8 ? 16 : 8;
  d.m_bytesPerSample = d.m_storageBits / 8;

  if (d.m_chromaFormat == CF_400) {
    d.m_bitDepth[1] = d.m_bitDepth[2] = 8;
    d.m_width[1] = d.m_width[2] = 0;
    d.m_height[1] = d.m_height[2] = 0;
  } else {
    int wf = 16, hf = 16;  // an unknown format keeps full-size chroma
    chromaFactors(d.m_chromaFormat, wf, hf);
    // For 1920 x 1080 in 4:2:0 the chroma is 960 x 540. The shift rounds down, so an odd width of
    // 1921 also gives 960.
    d.m_width[1] = d.m_width[2] = (wf * d.m_width[0]) >> 4;
    d.m_height[1] = d.m_height[2] = (hf * d.m_height[0]) >> 4;
  }
  d.m_componentSamples[0] = d.m_width[0] * d.m_height[0];
  d.m_componentSamples[1] = d.m_componentSamples[2] = d.m_width[1] * d.m_height[1];
  // The second component is counted twice because both chroma planes have the same size: 2073600 +
  // 2 * 518400 = 3110400 samples.
  d.m_totalSamples = static_cast<std::int64_t>(d.m_componentSamples[0]) +
                     2 * static_cast<std::int64_t>(d.m_componentSamples[1]);
}

}  // namespace korvane
