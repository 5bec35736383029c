#include "convert/hdr_convert_exr.h"

#include "convert/driver_parts.h"

namespace korvane {

HDRConvertEXRDI::HDRConvertEXRDI(SequenceSettings& settings)
    : HDRConvert(settings), m_startFrame(settings.m_inputFile.m_startFrame) {}

HDRConvertEXRDI::~HDRConvertEXRDI() { release(); }

void HDRConvertEXRDI::printSourceInfo(const char* sourceName) { printSourceInfoOf(m_reader, sourceName); }

void HDRConvertEXRDI::printSummary(SequenceSettings& settings) { printSummaryOf(settings); }

void HDRConvertEXRDI::init(SequenceSettings& settings) {
  openFirstPicture(settings, m_reader, m_startFrame, *this);
  createStages(settings);
  delete m_statistics;
  m_statistics = new FrameStatistics(settings, settings.m_sourceFormat);
}

void HDRConvertEXRDI::createStages(SequenceSettings& settings) {
  releaseStages();
  m_workingBehind = false;
  const Input& r = *m_reader;
  const int w = r.m_planeWidth[0];
  const int h = r.m_planeHeight[0];
  m_inputFrame = newReaderFrame(r, w, h, r.m_holdsFloat, r.m_space, r.m_primaries);
  settings.m_sourceFormat = m_inputFrame->m_descriptor;
  settings.m_sourceFormat.m_frameRate = r.m_rate;

  m_workingFrame = newReaderFrame(r, w, h, r.m_holdsFloat, r.m_space, CP_709);
  if (r.m_space != CS_XYZ) m_xyzFrame = newReaderFrame(r, w, h, true, CS_XYZ, r.m_primaries);
  m_yupvpFrame = newReaderFrame(r, w, h, true, CS_YUPVP, r.m_primaries);
  m_previewFrame = newReaderFrame(r, kDisplayWidth, kDisplayHeight, r.m_holdsFloat, r.m_space, r.m_primaries);
  m_previewNormFrame = newReaderFrame(r, kDisplayWidth, kDisplayHeight, r.m_holdsFloat, r.m_space, r.m_primaries);
  m_previewCodedFrame = newReaderFrame(r, kDisplayWidth, kDisplayHeight, r.m_holdsFloat, r.m_space, r.m_primaries);
  m_displayFrame = newDisplayFrame(r);

  m_previewConvert = createConverter(m_inputFrame->m_descriptor, m_previewFrame->m_descriptor);
  m_displayConvert = createConverter(m_previewFrame->m_descriptor, m_displayFrame->m_descriptor);
  if (r.m_primaries == CP_709) {
    m_primariesTransform = new ColorTransformNull;
  } else {
    m_primariesTransform = new ColorTransformGeneric(CS_RGB, r.m_primaries, CS_RGB, CP_709);
  }
  if (r.m_space != CS_XYZ) m_xyzTransform = createColorTransform(r.m_space, r.m_primaries, CS_XYZ, r.m_primaries);
  m_yupvpTransform = new ColorTransformXYZ2YUpVp;

  const TransferStages t = createTransferStages(settings);
  m_sourceTransfer = t.source;
  m_normalize = t.normalize;
  m_outputTransfer = t.output;
  m_singleStep = t.singleStep;
  m_displayMap.build(m_normalize, *m_outputTransfer, *m_previewFrame, *m_displayFrame);
  m_fullPass.prepare(*m_reader,
                     {m_inputFrame, nullptr, m_workingFrame, m_xyzFrame, m_yupvpFrame, m_previewFrame, m_displayFrame},
                     {nullptr, m_primariesTransform, m_xyzTransform, m_previewConvert, &m_displayMap});
  // The one-pass conversion decodes the rows itself, each band while it converts it.
  m_reader->m_deferSamples = m_fullPass.valid() && m_reader->decodesRows();
}

Frame* HDRConvertEXRDI::getWorkingFrame() {
  if (m_workingFrame == nullptr) return nullptr;
  if (catchUpWorkingFrame(m_settings)) m_fullPass.keepWorkingFrame();
  return m_workingFrame;
}

bool HDRConvertEXRDI::catchUpWorkingFrame(SequenceSettings& settings) {
  if (!m_workingBehind) return true;
  if (!m_readerHoldsWorking) {
    VideoFileSpec& file = settings.m_inputFile;
    if (readIntoPlanes(*m_reader, file, m_workingIndex, m_startFrame) != 1) return false;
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
    m_readerHoldsWorking = !m_reader->m_samplesDeferred;
    m_workingIndex = n;
  }
  if (!m_fused) {
    decodeIntoPlanes(*m_reader);
    if (!deliverPicture(*m_reader, *m_inputFrame, n)) return refuse();
    m_workingBehind = false;
    m_primariesTransform->transform(*m_workingFrame, *m_inputFrame);
    if (m_xyzTransform != nullptr) m_xyzTransform->transform(*m_xyzFrame, *m_inputFrame);
    m_yupvpTransform->transform(*m_yupvpFrame, *getXYZFrame());
  }
  finishDisplay(m_fullPass, m_fused, *m_previewConvert, *m_inputFrame,
                {m_normalize, m_outputTransfer, m_displayConvert, m_previewFrame, m_previewNormFrame,
                 m_previewCodedFrame, m_displayFrame},
                m_shortcuts && m_displayMap.valid() ? &m_displayMap : nullptr);
  return true;
}

FrameStatistics* HDRConvertEXRDI::convertFrame(SequenceSettings& settings, int n) {
  if (m_reader == nullptr || !convertPicture(settings, n)) return nullptr;
  fillStatistics(*m_statistics, m_fullPass, m_fused, *getXYZFrame(), *m_inputFrame);
  reportPicture(m_report, m_fused, *m_inputFrame, *getXYZFrame(), *m_statistics);
  return m_statistics;
}

bool HDRConvertEXRDI::measureInto(QcReport* report) {
  if (m_inputFrame == nullptr || !reportFits(report, *m_inputFrame, *getXYZFrame())) return false;
  m_report = report;
  m_fullPass.measureInto(report);
  return true;
}

void HDRConvertEXRDI::convertAll(SequenceSettings& settings) {
  if (m_reader == nullptr) return;
  for (int n = 0; n < settings.m_numberOfFrames; ++n) {
    if (!convertPicture(settings, n)) break;
    printProgress(n);
  }
}

void HDRConvertEXRDI::releaseStages() {
  m_fullPass.reset();
  m_displayMap.reset();
  deleteFrame(m_inputFrame);
  deleteFrame(m_workingFrame);
  deleteFrame(m_xyzFrame);
  deleteFrame(m_yupvpFrame);
  deleteFrame(m_previewFrame);
  deleteFrame(m_previewNormFrame);
  deleteFrame(m_previewCodedFrame);
  deleteFrame(m_displayFrame);
  deleteStage(m_previewConvert);
  deleteStage(m_displayConvert);
  deleteStage(m_primariesTransform);
  deleteStage(m_xyzTransform);
  deleteStage(m_yupvpTransform);
  deleteStage(m_sourceTransfer);
  deleteStage(m_normalize);
  deleteStage(m_outputTransfer);
}

void HDRConvertEXRDI::release() {
  releaseStages();
  deleteStage(m_reader);
  deleteStage(m_statistics);
  closeInput(m_settings.m_inputFile);
}

}  // namespace korvane
