/*
 * Converts linear float pictures, through the one-pass conversion where it accepts them and
 * through the separate stages otherwise. After a pass that skipped the working frame, the driver
 * notes which picture that frame lags behind. getWorkingFrame() then fills it from the reader's
 * planes, or from the file read again.
 */
#include "convert/hdr_convert_exr.h"

#include "convert/driver_parts.h"

namespace korvane {

HDRConvertEXRDI::HDRConvertEXRDI(SequenceSettings& settings) : ConvertDriver(settings) {}

HDRConvertEXRDI::~HDRConvertEXRDI() { release(); }

void HDRConvertEXRDI::createStages(SequenceSettings& settings) {
  // Stages of an earlier call go first, and with them any lag, which referred to a picture of the
  // old frames.
  releaseSharedStages();
  m_workingBehind = false;
  createInputFrame(settings);
  createSharedStages(settings);
  prepareFullPass(nullptr, m_workingFrame, nullptr);
}

Frame* HDRConvertEXRDI::getWorkingFrame() {
  if (m_workingFrame == nullptr) return nullptr;
  // If the catch-up fails, the frame is returned as it stands and the pass is not asked to write
  // it, so the next call tries again.
  if (catchUpWorkingFrame(m_settings)) m_fullPass.keepWorkingFrame();
  return m_workingFrame;
}

bool HDRConvertEXRDI::catchUpWorkingFrame(SequenceSettings& settings) {
  if (!m_workingBehind) return true;
  if (!m_readerHoldsWorking) {
    VideoFileSpec& file = settings.m_inputFile;
    if (readIntoPlanes(*m_reader, file, m_workingIndex, m_startFrame) != 1) return false;
    // writeWorkingFrame() receives bare pointers without sizes, so the planes just read again must
    // match the working frame in sample count and width.
    for (int c = 0; c < 3; ++c) {
      if (m_reader->m_floatData == nullptr || m_reader->m_planeSamples[c] != m_workingFrame->m_planeSamples[c] ||
          m_reader->m_planeWidth[c] != m_workingFrame->m_planeWidth[c]) {
        return false;
      }
    }
    m_readerHoldsWorking = true;
  }
  const float* const source[3] = {m_reader->m_floatPlane[0], m_reader->m_floatPlane[1], m_reader->m_floatPlane[2]};
  m_fullPass.writeWorkingFrame(source, m_workingIndex);
  m_workingBehind = false;
  return true;
}

bool HDRConvertEXRDI::convertPicture(SequenceSettings& settings, int n) {
  VideoFileSpec& file = settings.m_inputFile;
  m_inputFrame->m_frameIndex = n;
  // From here the reader's planes may no longer hold the picture a lagging working frame
  // needs (an unreadable picture can overwrite part of them): the getter then reads its
  // file again.
  m_readerHoldsWorking = false;
  const auto refuse = [&] {
    settings.m_numberOfFrames = n;
    return false;
  };
  if (m_reader->readOneFrame(file, n, file.m_headerSize, m_startFrame) != 1) return refuse();
  m_fused = m_shortcuts && m_fullPass.run(*m_reader, n);
  if (m_fused && !m_fullPass.writesWorkingFrame()) {
    m_workingBehind = true;
    // A deferring reader decoded into the pass's own rows, so its planes do not hold this picture
    // and a catch-up must read the file again.
    m_readerHoldsWorking = !m_reader->m_samplesDeferred;
    m_workingIndex = n;
  }
  if (!m_fused) {
    // Decoding comes first because a deferring reader's planes are still unfilled when
    // deliverPicture() copies from them.
    if (!m_reader->decodeIntoPlanes() || !deliverPicture(*m_reader, *m_inputFrame, n)) return refuse();
    m_workingBehind = false;
    m_primariesTransform->transform(*m_workingFrame, *m_inputFrame);
    if (m_xyzTransform != nullptr) m_xyzTransform->transform(*m_xyzFrame, *m_inputFrame);
    m_yupvpTransform->transform(*m_yupvpFrame, *getXYZFrame());
  }
  finishPictureDisplay();
  return true;
}

void HDRConvertEXRDI::release() { releaseShared(); }

}  // namespace korvane
