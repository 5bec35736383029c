#include "convert/hdr_convert_ycbcr.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "convert/constant_luminance.h"
#include "convert/driver_parts.h"
#include "core/fatal_error.h"

namespace korvane {

// The gamma grows with the logarithm of the peak, which must be positive: 1000 gives 1.2, 2000
// about 1.326 and 10000 gives 1.62.
float hlgSystemGamma(float peak) {
  return static_cast<float>(1.2 + 0.42 * std::log10(static_cast<double>(peak) / 1000.0));
}

namespace {

// The gamma appears only for TF_POWER, where 2.2 reads "power 2.20"; a kind without a name here is
// shown by its number.
std::string transferName(TransferKind k, float gamma) {
  char text[32];
  switch (k) {
    case TF_NULL:
      return "linear";
    case TF_PQ:
      return "PQ";
    case TF_HG:
      return "HLG";
    case TF_POWER:
      std::snprintf(text, sizeof text, "power %.2f", static_cast<double>(gamma));
      return text;
    default:
      std::snprintf(text, sizeof text, "kind %d", k);
      return text;
  }
}

// The colour description of the pictures: each source key given from outside holds;
// where it is not, what the file states, else the key's start-up value. The file's own
// colour space (the layout of its samples) always holds; the primaries are chosen with
// those of every other input (chooseSourcePrimaries). Lines saying which came from
// where go to the reader's file information, and the frame count is the file's unless
// NumberOfFrames is given.
void adoptFileDescription(SequenceSettings& settings, Input& r) {
  // In the stated description -1 means that the file says nothing about that item.
  const Input::StatedColour& st = r.m_stated;
  // Count and last index change together: 24 frames give a last frame of 23.
  if (r.m_frameCount > 0 && (settings.m_givenKeys & kGivenNumberOfFrames) == 0) {
    settings.m_numberOfFrames = r.m_frameCount;
    settings.m_lastFrame = r.m_frameCount - 1;
  }
  const bool states = st.space != -1 || st.primaries != -1 || st.transfer != -1 || st.range != -1;
  if (!states) return;
  const auto from = [&](bool stated, std::uint32_t bit) {
    if ((settings.m_givenKeys & bit) != 0) return "given";
    return stated ? "from the file" : "not stated, the start-up value";
  };
  std::string lines;
  // Overwrites the field only when the file states a value and the key was not given, and returns
  // the origin text for the information line. A given key therefore reads "given" even when the
  // file states something too.
  const auto take = [&](auto& field, auto stated, std::uint32_t bit) {
    const bool use = stated != -1 && (settings.m_givenKeys & bit) == 0;
    if (use) field = stated;
    return from(stated != -1, bit);
  };
  if (st.space != -1) r.m_space = st.space;
  // The kind is saved before take() can overwrite it, because the file's gamma is adopted only
  // along with a changed transfer kind.
  const TransferKind before = r.m_transferKind;
  const char* transfer = take(r.m_transferKind, st.transfer, kGivenSourceTransferFunction);
  if (r.m_transferKind != before && st.gamma > 0.0f && (settings.m_givenKeys & kGivenSourceSystemGamma) == 0) {
    r.m_gamma = st.gamma;
  }
  const char* range = take(r.m_range, st.range, kGivenSourceSampleRange);
  lines += std::string("Colour space: ") + colorSpaceName(r.m_space) + ", from the file\n";
  lines += "Transfer: " + transferName(r.m_transferKind, r.m_gamma) + ", " + transfer + "\n";
  lines += std::string("Range: ") + sampleRangeName(r.m_range) + ", " + range + "\n";
  r.m_fileInfo += lines;
}

}  // namespace

HDRConvertYCbCrDI::HDRConvertYCbCrDI(SequenceSettings& settings) : ConvertDriver(settings) {}

// The call belongs here: once the base class destructor runs, this class's release() can no longer
// be reached through virtual dispatch.
HDRConvertYCbCrDI::~HDRConvertYCbCrDI() { release(); }

namespace {

// Y'CbCr of either kind: non-constant luminance (a matrix) or BT.2020 constant luminance.
bool lumaChroma(ColorSpace space) { return space == CS_YUV || space == CS_YCBCR_CL; }

}  // namespace

StageFormat HDRConvertYCbCrDI::stageFormat() const {
  StageFormat f = readerFormat(*m_reader);
  if (lumaChroma(f.space)) f.space = CS_RGB;
  f.chroma = CF_444;
  return f;
}

void HDRConvertYCbCrDI::createStages(SequenceSettings& settings) {
  releaseStages();
  Input& r = *m_reader;
  adoptFileDescription(settings, r);
  if (!lumaChroma(r.m_space) && r.m_chroma != CF_444) {
    std::fprintf(stderr, "Colour space %s in %s cannot be converted: only Y'CbCr may have subsampled chroma\n",
                 colorSpaceName(r.m_space), chromaFormatName(r.m_chroma));
    std::fflush(stderr);
    throw FatalError(1);
  }
  if (r.m_transferKind == TF_HG && (settings.m_givenKeys & kGivenSourceSystemGamma) == 0) {
    r.m_gamma = hlgSystemGamma(settings.m_normalizationScale);
    char line[96];
    std::snprintf(line, sizeof line, "HLG system gamma: %.3f, BT.2100 for a %g cd/m2 peak\n",
                  static_cast<double>(r.m_gamma), static_cast<double>(settings.m_normalizationScale));
    r.m_fileInfo += line;
  }
  createInputFrame(settings);
  // Constant-luminance codes are laid out as Y'CbCr's (chroma about the middle code),
  // and the code converter scales them as such: luma to [0, 1], chroma to [-0.5, 0.5].
  // The source format keeps the constant-luminance name.
  if (r.m_space == CS_YCBCR_CL) m_inputFrame->m_space = CS_YUV;
  const int w = r.m_planeWidth[0];
  const int h = r.m_planeHeight[0];
  if (r.m_space == CS_YCBCR_CL && r.m_primaries != CP_2020) {
    std::fprintf(stderr,
                 "Constant-luminance Y'CbCr with %s primaries cannot be converted: its equations are BT.2020's\n",
                 colorPrimariesName(r.m_primaries));
    std::fflush(stderr);
    throw FatalError(1);
  }
  m_codedFrame = newReaderFrame(r, w, h, true, lumaChroma(r.m_space) ? CS_YUV : r.m_space, r.m_primaries);
  m_inputConvert = createConverter(m_inputFrame->m_descriptor, m_codedFrame->m_descriptor);
  const StageFormat f = stageFormat();
  if (lumaChroma(r.m_space)) {
    if (r.m_chroma != CF_444) {
      m_upsampledFrame = newFormatFrame(f, w, h, true, CS_YUV, r.m_primaries);
      m_chromaUp = new ConvertChromaUp(*m_codedFrame, settings.m_chromaUpsampleFilter,
                                       ChromaSiting{r.m_chromaCositedHorizontally, r.m_chromaCositedVertically});
    }
    m_rgbFrame = newFormatFrame(f, w, h, true, CS_RGB, r.m_primaries);
  }
  m_linearFrame = newFormatFrame(f, w, h, true, f.space, r.m_primaries);
  createSharedStages(settings);
  // Constant luminance decodes through the source curve, which exists from here on.
  if (r.m_space == CS_YUV) m_yuvToRgb = new ColorTransformGeneric(CS_YUV, r.m_primaries, CS_RGB, r.m_primaries);
  if (r.m_space == CS_YCBCR_CL) {
    if (!ColorTransformConstantLuminance::curveFits(*m_sourceTransfer)) {
      std::fprintf(stderr,
                   "Constant-luminance Y'CbCr with transfer %s cannot be converted: the curve and its inverse "
                   "differ\n",
                   transferName(r.m_transferKind, r.m_gamma).c_str());
      std::fflush(stderr);
      throw FatalError(1);
    }
    m_yuvToRgb = new ColorTransformConstantLuminance(*m_sourceTransfer);
  }
  if (const auto* matrix = dynamic_cast<const ColorTransformGeneric*>(m_yuvToRgb)) {
    m_ycbcrRows.prepare(*m_codedFrame, m_chromaUp, *matrix, *m_sourceTransfer);
    prepareFullPass(m_linearFrame, nullptr, nullptr, &m_ycbcrRows);
  }
  // R'G'B' codes go to linear light through per-code tables, as TIFF input does: the
  // integer-to-float converter and the source transfer function in one look-up.
  if (m_yuvToRgb == nullptr && dynamic_cast<ConvFixedToFloat*>(m_inputConvert) != nullptr) {
    m_codeTable.build(*m_inputFrame, *m_sourceTransfer);
    if (m_codeTable.valid()) prepareFullPass(m_linearFrame, nullptr, &m_codeTable);
  }
}

bool HDRConvertYCbCrDI::convertPicture(SequenceSettings& settings, int n) {
  VideoFileSpec& file = settings.m_inputFile;
  m_inputFrame->m_frameIndex = n;
  if (m_reader->readOneFrame(file, n, file.m_headerSize, m_startFrame) != 1) {
    settings.m_numberOfFrames = n;
    return false;
  }
  // R'G'B' codes: the pass looks them up in the reader's planes, or decodes the rows it
  // left in the file.
  m_fused = m_shortcuts && m_codeTable.valid() && m_fullPass.run(*m_reader, n);
  if (m_fused) {
    finishPictureDisplay();
    return true;
  }
  if (!m_reader->decodeIntoPlanes() || !deliverPicture(*m_reader, *m_inputFrame, n)) {
    settings.m_numberOfFrames = n;
    return false;
  }
  if (m_shortcuts && m_codeTable.valid()) {
    m_codeTable.apply(*m_linearFrame, *m_inputFrame);
    return finishLinear();
  }
  m_inputConvert->convert(*m_codedFrame, *m_inputFrame);
  // Y'CbCr by a matrix: the pass takes its linear rows from the coded frame.
  if (m_shortcuts && m_yuvToRgb != nullptr && m_fullPass.valid()) {
    m_ycbcrRows.fitTeam();
    m_fused = m_fullPass.run(*m_reader, n);
    if (m_fused) {
      finishPictureDisplay();
      return true;
    }
  }
  const Frame* coded = m_codedFrame;
  if (m_chromaUp != nullptr) {
    m_chromaUp->convert(*m_upsampledFrame, *coded);
    coded = m_upsampledFrame;
  }
  if (m_yuvToRgb != nullptr) {
    m_yuvToRgb->transform(*m_rgbFrame, *coded);
    coded = m_rgbFrame;
  }
  m_sourceTransfer->toLinear(*m_linearFrame, *coded);
  return finishLinear();
}

// Needs m_linearFrame filled for this picture. XYZ is made before Y u'v', which is computed from
// it, and m_fused is cleared before the display step because this driver runs no full-size pass.
bool HDRConvertYCbCrDI::finishLinear() {
  if (m_xyzTransform != nullptr) m_xyzTransform->transform(*m_xyzFrame, *m_linearFrame);
  m_yupvpTransform->transform(*m_yupvpFrame, *getXYZFrame());
  m_fused = false;
  finishPictureDisplay();
  return true;
}

// Also called at the start of createStages(), so the stages can be built anew without release().
void HDRConvertYCbCrDI::releaseStages() {
  m_codeTable.reset();
  releaseSharedStages();
  deleteFrame(m_codedFrame);
  deleteFrame(m_upsampledFrame);
  deleteFrame(m_rgbFrame);
  deleteFrame(m_linearFrame);
  deleteStage(m_inputConvert);
  deleteStage(m_chromaUp);
  deleteStage(m_yuvToRgb);
}

void HDRConvertYCbCrDI::release() {
  releaseStages();
  releaseShared();
}

}  // namespace korvane
