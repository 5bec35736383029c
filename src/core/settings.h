#pragma once
// The run parameters: one SequenceSettings record for the whole run, its start-up
// values and its derivation (file types, name patterns, sizes). Errors that cannot be
// satisfied print their message on stderr and throw FatalError(1).

#include <cstdint>

#include "core/formats.h"

namespace korvane {

inline constexpr int kNameLength = 255;  // text fields hold at most 254 characters

struct VideoFileSpec {
  char m_name[kNameLength];
  char m_namePrefix[kNameLength];
  char m_nameSuffix[kNameLength];
  std::int32_t m_fileHandle;
  FileType m_fileType;
  FrameDescriptor m_format;
  bool m_isConcatenated;
  std::int32_t m_headerSize;
  bool m_leadingZeros;
  std::int32_t m_digitCount;
  std::int32_t m_startFrame;
  // The layer of a picture file to read ("rgba" for the channels rgba.R, rgba.G,
  // rgba.B); empty: the reader's own choice.
  char m_layer[kNameLength];
};

struct SequenceSettings {
  VideoFileSpec m_inputFile;
  VideoFileSpec m_outputFile;
  FrameDescriptor m_sourceFormat;
  FrameDescriptor m_outputFormat;
  std::int32_t m_frameSkip;
  std::int32_t m_numberOfFrames;
  std::int32_t m_firstFrame;
  std::int32_t m_lastFrame;
  float m_normalizationScale;
  float m_transferMinBrightness;
  float m_transferMaxBrightness;
  bool m_transformPrecision;
  bool m_useSingleTransferStep;
  std::int32_t m_chromaDownsampleFilter;
  std::int32_t m_chromaDownsamplePhase;
  std::int32_t m_chromaUpsampleFilter;
  bool m_outputSinglePrecision;
  std::int32_t m_cropOffsetLeft;
  std::int32_t m_cropOffsetTop;
  std::int32_t m_cropOffsetRight;
  std::int32_t m_cropOffsetBottom;
  // The keys below that were given from outside (applyKey), so that what a file says of
  // itself fills only the others. Zero after the start-up values.
  std::uint32_t m_givenKeys;
};

inline constexpr std::uint32_t kGivenNumberOfFrames = 1u << 0;
inline constexpr std::uint32_t kGivenSourceColorSpace = 1u << 1;
inline constexpr std::uint32_t kGivenSourceColorPrimaries = 1u << 2;
inline constexpr std::uint32_t kGivenSourceTransferFunction = 1u << 3;
inline constexpr std::uint32_t kGivenSourceSampleRange = 1u << 4;
inline constexpr std::uint32_t kGivenSourceSystemGamma = 1u << 5;

// The start-up input name (the sample sequence).
inline constexpr const char* kStartupSourceName =
    "sequences/S02_Market3Clip4000r2_1920x1080p_50_hf_709_ct2020_444/"
    "Market3Clip4000r2_1920x1080p_50_hf_709_ct2020_444_%05d.exr";

// Zero-fills the record, writes the start-up values, then deriveSettings().
void applyStartupValues(SequenceSettings& s);
// Only the start-up values, without derivation (the command line applies its keys in between).
void writeStartupValues(SequenceSettings& s);
void deriveSettings(SequenceSettings& s);
void deriveFileType(VideoFileSpec& spec);
// True for the extensions of video files (.mov .mp4 .mkv .mxf .ts .hevc .ivf ...), case ignored.
bool isVideoFileName(const char* name);
void parseNamePattern(VideoFileSpec& spec);
bool resolutionFromName(const SequenceSettings& s, int& width, int& height, float& frameRate);
// Opens a concatenated (raw) input; -1 when the input is a numbered sequence.
int openInput(VideoFileSpec& spec);

// Copies text into a name field; false (and nothing written) when it has more than 254 characters.
bool setName(char (&field)[kNameLength], const char* text);

}  // namespace korvane
