#include "convert/hdr_convert_tiff.h"

#include "convert/driver_parts.h"

namespace korvane {

HDRConvertTIFFDI::HDRConvertTIFFDI(SequenceSettings& settings) : ConvertDriver(settings) {}

HDRConvertTIFFDI::~HDRConvertTIFFDI() { release(); }

void HDRConvertTIFFDI::createStages(SequenceSettings& settings) {
  releaseStages();
  createInputFrame(settings);
  const Input& r = *m_reader;
  if (r.m_holdsFloat) {
    // Floating-point samples are linear light: the input frame is the linear source, as
    // for OpenEXR input, and there are no codes to turn into light.
    createSharedStages(settings);
    prepareFullPass(nullptr, nullptr, nullptr);
    return;
  }
  m_codedFrame = newReaderFrame(r, r.m_planeWidth[0], r.m_planeHeight[0], true, r.m_space, r.m_primaries);
  m_linearFrame = newReaderFrame(r, r.m_planeWidth[0], r.m_planeHeight[0], true, r.m_space, r.m_primaries);
  m_inputConvert = createConverter(m_inputFrame->m_descriptor, m_codedFrame->m_descriptor);
  // The preview converter is made for the coded frame and run on the linear frame of the same format.
  createSharedStages(settings);
  // The tables stand for ConvFixedToFloat followed by the source transfer function.
  if (dynamic_cast<ConvFixedToFloat*>(m_inputConvert) != nullptr) m_codeTable.build(*m_inputFrame, *m_sourceTransfer);
  if (m_codeTable.valid()) prepareFullPass(m_linearFrame, nullptr, &m_codeTable);
}

bool HDRConvertTIFFDI::convertPicture(SequenceSettings& settings, int n) {
  VideoFileSpec& file = settings.m_inputFile;
  m_inputFrame->m_frameIndex = n;
  if (m_reader->readOneFrame(file, n, file.m_headerSize, m_startFrame) != 1) {
    settings.m_numberOfFrames = n;
    return false;
  }
  m_fused = m_shortcuts && m_fullPass.run(*m_reader, n);
  if (!m_fused) {
    if (!m_reader->decodeIntoPlanes() || !deliverPicture(*m_reader, *m_inputFrame, n)) {
      settings.m_numberOfFrames = n;
      return false;
    }
    // Floating-point input is linear light already; codes become light here.
    if (m_linearFrame != nullptr && m_shortcuts && m_codeTable.valid()) {
      m_codeTable.apply(*m_linearFrame, *m_inputFrame);
    } else if (m_linearFrame != nullptr) {
      m_inputConvert->convert(*m_codedFrame, *m_inputFrame);
      m_sourceTransfer->toLinear(*m_linearFrame, *m_codedFrame);
    }
    if (m_xyzTransform != nullptr) m_xyzTransform->transform(*m_xyzFrame, *linearSource());
    m_yupvpTransform->transform(*m_yupvpFrame, *getXYZFrame());
  }
  finishPictureDisplay();
  return true;
}

void HDRConvertTIFFDI::releaseStages() {
  m_codeTable.reset();
  releaseSharedStages();
  deleteFrame(m_codedFrame);
  deleteFrame(m_linearFrame);
  deleteStage(m_inputConvert);
}

void HDRConvertTIFFDI::release() {
  releaseStages();
  releaseShared();
}

}  // namespace korvane
