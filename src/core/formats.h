#pragma once
// Picture-format vocabulary: the colour enumerations, their fixed name tables and
// the FrameDescriptor record that travels between settings, file descriptions and
// frames. Enumerations are plain 32-bit integers; -1 means "not set".

#include <cstdint>

namespace korvane {

using ColorSpace = std::int32_t;
using ColorPrimaries = std::int32_t;
using ChromaFormat = std::int32_t;
using SampleType = std::int32_t;
using SampleRange = std::int32_t;
using TransferKind = std::int32_t;
using FileType = std::int32_t;

// ColorSpace
inline constexpr ColorSpace CS_UNKNOWN = -1;
inline constexpr ColorSpace CS_YUV = 0;
inline constexpr ColorSpace CS_RGB = 1;
inline constexpr ColorSpace CS_XYZ = 2;
inline constexpr ColorSpace CS_YDZDX = 3;
inline constexpr ColorSpace CS_YCBCR_CL = 4;
inline constexpr ColorSpace CS_YFBFRV1 = 5;
inline constexpr ColorSpace CS_YFBFRV2 = 6;
inline constexpr ColorSpace CS_YFBFRV3 = 7;
inline constexpr ColorSpace CS_YFBFRV4 = 8;
inline constexpr ColorSpace CS_YUPVP = 9;  // only the frame made by ColorTransformXYZ2YUpVp

// ColorPrimaries
inline constexpr ColorPrimaries CP_UNKNOWN = -1;
inline constexpr ColorPrimaries CP_709 = 0;
inline constexpr ColorPrimaries CP_2020 = 1;
inline constexpr ColorPrimaries CP_P3D60 = 2;
inline constexpr ColorPrimaries CP_P3D65 = 3;
inline constexpr ColorPrimaries CP_XYZ = 4;
inline constexpr ColorPrimaries CP_NONE = 5;
inline constexpr ColorPrimaries CP_AP0 = 6;  // ACES2065-1
inline constexpr ColorPrimaries CP_AP1 = 7;  // ACEScg, ACEScct

// ChromaFormat
inline constexpr ChromaFormat CF_UNKNOWN = -1;
inline constexpr ChromaFormat CF_400 = 0;
inline constexpr ChromaFormat CF_420 = 1;
inline constexpr ChromaFormat CF_422 = 2;
inline constexpr ChromaFormat CF_444 = 3;

// SampleRange
inline constexpr SampleRange SR_UNKNOWN = -1;
inline constexpr SampleRange SR_STANDARD = 0;
inline constexpr SampleRange SR_FULL = 1;
inline constexpr SampleRange SR_RESTRICTED = 2;
inline constexpr SampleRange SR_SDI_SCALED = 3;
inline constexpr SampleRange SR_SDI = 4;

// SampleType (codes of the OpenEXR pixel types)
inline constexpr SampleType ST_UINT = 0;
inline constexpr SampleType ST_HALF = 1;
inline constexpr SampleType ST_SINGLE = 2;

// TransferKind
inline constexpr TransferKind TF_NULL = 0;
inline constexpr TransferKind TF_PQ = 1;
inline constexpr TransferKind TF_PH = 2;
inline constexpr TransferKind TF_HG = 3;
inline constexpr TransferKind TF_APQ = 4;
inline constexpr TransferKind TF_POWER = 6;
inline constexpr TransferKind TF_NORMALIZE = 8;

// FileType (from the file name's extension)
inline constexpr FileType FT_YUV = 0;
inline constexpr FileType FT_RGB = 1;
inline constexpr FileType FT_TIFF = 3;
inline constexpr FileType FT_EXR = 5;
inline constexpr FileType FT_DPX = 6;
inline constexpr FileType FT_VIDEO = 7;  // a video file (container or raw stream), read through FFmpeg

// Name tables: fixed 20-character slots, "Unknown" first; the name of value v is slot v + 1
// (SampleType is indexed by the value itself).
inline constexpr int kNameSlot = 20;
extern const char kColorSpaceNames[10][kNameSlot];
extern const char kColorPrimariesNames[9][kNameSlot];
extern const char kChromaFormatNames[5][kNameSlot];
extern const char kSampleRangeNames[6][kNameSlot];
extern const char kSampleTypeNames[3][kNameSlot];

// Look-ups of the tables above. Values outside a table give "Unknown" rather than
// reading past it (value 9, YUpVp, has no slot and is never printed).
const char* colorSpaceName(ColorSpace v);
const char* colorPrimariesName(ColorPrimaries v);
const char* chromaFormatName(ChromaFormat v);
const char* sampleRangeName(SampleRange v);
const char* sampleTypeName(SampleType v);

struct FrameDescriptor {
  bool m_floatSamples = false;
  ChromaFormat m_chromaFormat = -1;
  ColorSpace m_colorSpace = -1;
  ColorPrimaries m_colorPrimaries = -1;
  std::int32_t m_pixelFormat = -1;
  SampleRange m_sampleRange = 0;
  TransferKind m_transferFunction = 0;
  float m_systemGamma = 0.0f;  // no meaningful default: whoever fills a descriptor sets it
  float m_frameRate = 1.0f;
  std::int32_t m_width[4] = {8, 8, 8, 0};
  std::int32_t m_height[4] = {8, 8, 8, 0};
  std::int32_t m_componentSamples[4] = {64, 64, 64, 0};
  std::int64_t m_totalSamples = 192;
  SampleType m_sampleType[4] = {ST_HALF, ST_HALF, ST_HALF, ST_HALF};
  std::int32_t m_bitDepth[4] = {8, 8, 8, 0};
  std::int32_t m_storageBits = 8;
  std::int32_t m_bytesPerSample = 1;
};

// Storage width from the larger of the first two bit depths, chroma sizes from the
// chroma format (factors in sixteenths, shifted right by 4), sample counts in 64 bits.
void deriveComponentSizes(FrameDescriptor& d);

// Chroma size factors in sixteenths for a chroma format 0..3; false for any other value.
bool chromaFactors(ChromaFormat cf, int& widthFactor, int& heightFactor);

}  // namespace korvane
