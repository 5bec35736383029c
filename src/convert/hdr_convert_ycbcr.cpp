#include "convert/hdr_convert_ycbcr.h"

#include <cmath>
#include <cstdio>

#include "convert/driver_parts.h"
#include "core/fatal_error.h"

namespace korvane {

float hlgSystemGamma(float peak) {
  return static_cast<float>(1.2 + 0.42 * std::log10(static_cast<double>(peak) / 1000.0));
}

HDRConvertYCbCrDI::HDRConvertYCbCrDI(SequenceSettings& settings) : ConvertDriver(settings) {}

HDRConvertYCbCrDI::~HDRConvertYCbCrDI() { release(); }

StageFormat HDRConvertYCbCrDI::stageFormat() const {
  StageFormat f = readerFormat(*m_reader);
  if (f.space == CS_YUV) f.space = CS_RGB;
  f.chroma = CF_444;
  return f;
}

void HDRConvertYCbCrDI::createStages(SequenceSettings& settings) {
  releaseStages();
  Input& r = *m_reader;
  if (r.m_space != CS_YUV && r.m_chroma != CF_444) {
    std::fprintf(stderr, "Colour space %s in %s cannot be converted: only Y'CbCr may have subsampled chroma\n",
                 colorSpaceName(r.m_space), chromaFormatName(r.m_chroma));
    std::fflush(stderr);
    throw FatalError(1);
  }
  if (r.m_transferKind == TF_HG && !(r.m_gamma > 0.0f)) r.m_gamma = hlgSystemGamma(settings.m_normalizationScale);
  createInputFrame(settings);
  const int w = r.m_planeWidth[0];
  const int h = r.m_planeHeight[0];
  m_codedFrame = newReaderFrame(r, w, h, true, r.m_space, r.m_primaries);
  m_inputConvert = createConverter(m_inputFrame->m_descriptor, m_codedFrame->m_descriptor);
  const StageFormat f = stageFormat();
  if (r.m_space == CS_YUV) {
    if (r.m_chroma != CF_444) {
      m_upsampledFrame = newFormatFrame(f, w, h, true, CS_YUV, r.m_primaries);
      m_chromaUp = new ConvertChromaUp(*m_codedFrame, settings.m_chromaUpsampleFilter,
                                       ChromaSiting{r.m_chromaCositedHorizontally, r.m_chromaCositedVertically});
    }
    m_rgbFrame = newFormatFrame(f, w, h, true, CS_RGB, r.m_primaries);
    m_yuvToRgb = new ColorTransformGeneric(CS_YUV, r.m_primaries, CS_RGB, r.m_primaries);
  }
  m_linearFrame = newFormatFrame(f, w, h, true, f.space, r.m_primaries);
  createSharedStages(settings, *m_linearFrame);
}

bool HDRConvertYCbCrDI::convertPicture(SequenceSettings& settings, int n) {
  VideoFileSpec& file = settings.m_inputFile;
  m_inputFrame->m_frameIndex = n;
  if (m_reader->readOneFrame(file, n, file.m_headerSize, m_startFrame) != 1 || !m_reader->decodeIntoPlanes() ||
      !deliverPicture(*m_reader, *m_inputFrame, n)) {
    settings.m_numberOfFrames = n;
    return false;
  }
  m_inputConvert->convert(*m_codedFrame, *m_inputFrame);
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
  if (m_xyzTransform != nullptr) m_xyzTransform->transform(*m_xyzFrame, *m_linearFrame);
  m_yupvpTransform->transform(*m_yupvpFrame, *getXYZFrame());
  m_fused = false;
  finishPictureDisplay();
  return true;
}

void HDRConvertYCbCrDI::releaseStages() {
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
