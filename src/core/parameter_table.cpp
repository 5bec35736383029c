/*
 * Defines the four constant tables that tie each configuration key to its default, its limits, its
 * description and the settings field it reaches. The accessors are lambdas without captures, so
 * they convert to plain function pointers and the tables hold no state: the record passed in
 * decides whose field is reached, and one row serves any number of records. Rows are data only,
 * and storing through an accessor compares nothing with the limits. A walk over a table has to
 * stop at the row with the empty key, because calling its null accessor is undefined behaviour.
 */
#include "core/parameter_table.h"

namespace korvane {

namespace {
using S = SequenceSettings;
}

// Values are matched to members by position: key, accessor, default, minimum, maximum,
// description, with the default ahead of the limits. The size 8 is seven keys plus the terminator
// and must agree with the header; a row added without raising both does not compile. The gamma
// rows give 1.0, whereas a fresh FrameDescriptor holds 0.0 there. Limits apply to one key at a
// time, so the order of the minimum and maximum brightness is not expressed here.
const ParameterEntry<float> ParameterTable::kFloat[8] = {
    {"SourceRate", [](S& s) { return &s.m_sourceFormat.m_frameRate; }, 24.0f, 0.01f, 120.0f,
     "Input Source Frame Rate"},
    {"SourceSystemGamma", [](S& s) { return &s.m_sourceFormat.m_systemGamma; }, 1.0f, 0.0f, 10.0f,
     "Overall System gamma for Hybrid Gamma TF"},
    {"OutputRate", [](S& s) { return &s.m_outputFormat.m_frameRate; }, 24.0f, 0.01f, 120.0f,
     "Image Output Frame Rate"},
    {"OutputSystemGamma", [](S& s) { return &s.m_outputFormat.m_systemGamma; }, 1.0f, 0.0f, 10.0f,
     "Overall System gamma for Hybrid Gamma TF"},
    {"NormalizationScale", [](S& s) { return &s.m_normalizationScale; }, 10000.0f, 0.01f, 1000000.0f,
     "Normalization Scale for Linear Data"},
    {"TransferMinBrightness", [](S& s) { return &s.m_transferMinBrightness; }, 0.0f, 0.0f, 1000000.0f,
     "Transfer Function Minimum Brightness"},
    {"TransferMaxBrightness", [](S& s) { return &s.m_transferMaxBrightness; }, 10000.0f, 0.0f, 1000000.0f,
     "Transfer Function Maximum Brightness"},
    {"", nullptr, 0.0f, 0.0f, 0.0f, "Float Termination entry"},
};

// Both functions of a row must name the same field, or a value read back would not be the one set.
// ChromaDownsamplePhase converts both ways: true is stored as 1, and any non-zero value reads as
// true, so a field holding 2 reads as true and becomes 1 when set from that.
const BoolParameterEntry ParameterTable::kBool[5] = {
    {"USeSingleTransferStep", [](S& s, bool v) { s.m_useSingleTransferStep = v; },
     [](const S& s) { return s.m_useSingleTransferStep; }, false, false, true,
     "Use a single transfer step"},
    {"TransformPrecision", [](S& s, bool v) { s.m_transformPrecision = v; },
     [](const S& s) { return s.m_transformPrecision; }, true, false, true,
     "Color transform precision"},
    {"SetOutputSinglePrec", [](S& s, bool v) { s.m_outputSinglePrecision = v; },
     [](const S& s) { return s.m_outputSinglePrecision; }, false, false, true,
     "OpenEXR Output data precision"},
    {"ChromaDownsamplePhase", [](S& s, bool v) { s.m_chromaDownsamplePhase = v ? 1 : 0; },
     [](const S& s) { return s.m_chromaDownsamplePhase != 0; }, false, false, true,
     "Chroma Downsampling Phase"},
    {"", nullptr, nullptr, false, false, false, "Boolean Termination entry"},
};

// The largest 32-bit signed value, used where a key has no tighter upper limit. A start frame of
// 2147483647 is within its limits, so adding even 1 to it needs 64-bit arithmetic.
constexpr std::int32_t kIntMax = 2147483647;

// The enumerations are aliases of std::int32_t, which lets their fields share this table with
// sizes and counts. Their limits are the codes of formats.h, so they must follow a change there:
// source primaries run to 7 (CP_AP1), output primaries stop at 5 (CP_NONE). The "not set" value -1
// lies below each of these minimums. Size keys reach plane 0 alone; the other planes follow from
// the chroma format, 88 x 72 for the default 176 x 144 at 4:2:0.
const ParameterEntry<std::int32_t> ParameterTable::kInteger[30] = {
    {"SourceWidth", [](S& s) { return &s.m_sourceFormat.m_width[0]; }, 176, 0, 4096, "Input source width"},
    {"SourceHeight", [](S& s) { return &s.m_sourceFormat.m_height[0]; }, 144, 0, 4096, "Input source height"},
    {"SourceChromaFormat", [](S& s) { return &s.m_sourceFormat.m_chromaFormat; }, 1, 0, 3, "Source Chroma Format"},
    {"SourceFourCCCode", [](S& s) { return &s.m_sourceFormat.m_pixelFormat; }, 0, 0, 7, "Source Pixel Format"},
    {"SourceBitDepthCmp0", [](S& s) { return &s.m_sourceFormat.m_bitDepth[0]; }, 8, 8, 16, "Source Bitdepth Cmp0"},
    {"SourceBitDepthCmp1", [](S& s) { return &s.m_sourceFormat.m_bitDepth[1]; }, 8, 8, 16, "Source Bitdepth Cmp1"},
    {"SourceBitDepthCmp2", [](S& s) { return &s.m_sourceFormat.m_bitDepth[2]; }, 8, 8, 16, "Source Bitdepth Cmp2"},
    {"SourceColorSpace", [](S& s) { return &s.m_sourceFormat.m_colorSpace; }, 0, 0, 2, "Source Color Space"},
    {"SourceColorPrimaries", [](S& s) { return &s.m_sourceFormat.m_colorPrimaries; }, 0, 0, 7,
     "Source Color Primaries"},
    {"SourceTransferFunction", [](S& s) { return &s.m_sourceFormat.m_transferFunction; }, 0, 0, 6,
     "Source Transfer Function"},
    {"SourceSampleRange", [](S& s) { return &s.m_sourceFormat.m_sampleRange; }, 0, 0, 4, "Source Sample Range"},
    {"CropOffsetLeft", [](S& s) { return &s.m_cropOffsetLeft; }, 0, -65536, 65536, "Crop Offset Left position"},
    {"CropOffsetTop", [](S& s) { return &s.m_cropOffsetTop; }, 0, -65536, 65536, "Crop Offset Top position"},
    {"CropOffsetRight", [](S& s) { return &s.m_cropOffsetRight; }, 0, -65536, 65536, "Crop Offset Right position"},
    {"CropOffsetBottom", [](S& s) { return &s.m_cropOffsetBottom; }, 0, -65536, 65536,
     "Crop Offset Bottom position"},
    {"OutputChromaFormat", [](S& s) { return &s.m_outputFormat.m_chromaFormat; }, 1, 0, 3, "Output Chroma Format"},
    {"OutputFourCCCode", [](S& s) { return &s.m_outputFormat.m_pixelFormat; }, 0, 0, 7, "Output Pixel Format"},
    {"OutputBitDepthCmp0", [](S& s) { return &s.m_outputFormat.m_bitDepth[0]; }, 8, 8, 16, "Output Bitdepth Cmp0"},
    {"OutputBitDepthCmp1", [](S& s) { return &s.m_outputFormat.m_bitDepth[1]; }, 8, 8, 16, "Output Bitdepth Cmp1"},
    {"OutputBitDepthCmp2", [](S& s) { return &s.m_outputFormat.m_bitDepth[2]; }, 8, 8, 16, "Output Bitdepth Cmp2"},
    {"OutputColorSpace", [](S& s) { return &s.m_outputFormat.m_colorSpace; }, 0, 0, 2, "Output Color Space"},
    {"OutputColorPrimaries", [](S& s) { return &s.m_outputFormat.m_colorPrimaries; }, 0, 0, 5,
     "Output Color Primaries"},
    {"OutputTransferFunction", [](S& s) { return &s.m_outputFormat.m_transferFunction; }, 1, 0, 6,
     "Output Transfer Function"},
    {"OutputSampleRange", [](S& s) { return &s.m_outputFormat.m_sampleRange; }, 0, 0, 4, "Output Sample Range"},
    {"NumberOfFrames", [](S& s) { return &s.m_numberOfFrames; }, 1, 1, kIntMax, "Number of Frames to process"},
    {"StartFrame", [](S& s) { return &s.m_inputFile.m_startFrame; }, 0, 0, kIntMax, "Source Start Frame"},
    {"FrameSkip", [](S& s) { return &s.m_frameSkip; }, 0, 0, kIntMax, "Source Frame Skipping"},
    {"ChromaDownsampleFilter", [](S& s) { return &s.m_chromaDownsampleFilter; }, 2, 0, 3,
     "Chroma Downsampling Filter"},
    {"ChromaUpsampleFilter", [](S& s) { return &s.m_chromaUpsampleFilter; }, 0, 0, 1, "Chroma Upsampling Filter"},
    {"", nullptr, 0, 0, 0, "Integer Termination entry"},
};

// The accessor returns a pointer to the first character, which loses the array's length: whoever
// writes through it must keep to kNameLength, 254 characters and the closing zero. Two keys have a
// null default, so the pointer needs a test before it is read as text.
const TextParameterEntry ParameterTable::kText[4] = {
    {"SourceFile", [](S& s) { return &s.m_inputFile.m_name[0]; }, nullptr, "Source file name"},
    {"SourceLayer", [](S& s) { return &s.m_inputFile.m_layer[0]; }, nullptr,
     "OpenEXR layer, part or view to read (rgba for rgba.R, rgba.G, rgba.B; none: the first with R, G and B)"},
    {"OutputFile", [](S& s) { return &s.m_outputFile.m_name[0]; }, "output_conv.yuv", "Output file name"},
    {"", nullptr, nullptr, "String Termination entry"},
};

}  // namespace korvane
