#include "convert/hdr_convert_tiff.h"

#include "convert/driver_parts.h"

namespace korvane {

HDRConvertTIFFDI::HDRConvertTIFFDI(SequenceSettings& settings)
    : HDRConvert(settings), m_startFrame(settings.m_inputFile.m_startFrame) {}

HDRConvertTIFFDI::~HDRConvertTIFFDI() { release(); }

void HDRConvertTIFFDI::printSourceInfo(const char* sourceName) { printSourceInfoOf(m_reader, sourceName); }

void HDRConvertTIFFDI::printSummary(SequenceSettings& settings) { printSummaryOf(settings); }

void HDRConvertTIFFDI::init(SequenceSettings& settings) {
  openFirstPicture(settings, m_reader, m_startFrame, *this);
  createStages(settings);
  delete m_statistics;
  m_statistics = new FrameStatistics(settings, settings.m_sourceFormat);
}

void HDRConvertTIFFDI::createStages(SequenceSettings& settings) {
  releaseStages();
  const Input& r = *m_reader;
  const int w = r.m_planeWidth[0];
  const int h = r.m_planeHeight[0];
  m_inputFrame = newReaderFrame(r, w, h, r.m_holdsFloat, r.m_space, r.m_primaries);
  settings.m_sourceFormat = m_inputFrame->m_descriptor;
  settings.m_sourceFormat.m_frameRate = r.m_rate;

  m_codedFrame = newReaderFrame(r, w, h, true, r.m_space, r.m_primaries);
  m_linearFrame = newReaderFrame(r, w, h, true, r.m_space, r.m_primaries);
  m_workingFrame = newReaderFrame(r, w, h, true, r.m_space, CP_709);
  if (r.m_space != CS_XYZ) m_xyzFrame = newReaderFrame(r, w, h, true, CS_XYZ, r.m_primaries);
  m_yupvpFrame = newReaderFrame(r, w, h, true, CS_YUPVP, r.m_primaries);
  m_previewFrame = newReaderFrame(r, kDisplayWidth, kDisplayHeight, true, r.m_space, r.m_primaries);
  m_previewNormFrame = newReaderFrame(r, kDisplayWidth, kDisplayHeight, true, r.m_space, r.m_primaries);
  m_previewCodedFrame = newReaderFrame(r, kDisplayWidth, kDisplayHeight, true, r.m_space, r.m_primaries);
  m_displayFrame = newDisplayFrame(r);

  m_inputConvert = createConverter(m_inputFrame->m_descriptor, m_codedFrame->m_descriptor);
  // Made for the coded frame, run on the linear frame of the same format.
  m_previewConvert = createConverter(m_codedFrame->m_descriptor, m_previewFrame->m_descriptor);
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
  // The tables stand for ConvFixedToFloat followed by the source transfer function.
  if (dynamic_cast<ConvFixedToFloat*>(m_inputConvert) != nullptr) m_codeTable.build(*m_inputFrame, *m_sourceTransfer);
  m_displayMap.build(m_normalize, *m_outputTransfer, *m_previewFrame, *m_displayFrame);
  if (m_codeTable.valid()) {
    m_fullPass.prepare(*m_reader,
                       {m_inputFrame, m_linearFrame, nullptr, m_xyzFrame, m_yupvpFrame, m_previewFrame, m_displayFrame},
                       {&m_codeTable, nullptr, m_xyzTransform, m_previewConvert, &m_displayMap});
  }
  // The one-pass conversion decodes the rows itself, each band while it converts it.
  m_reader->m_deferSamples = m_fullPass.valid() && m_reader->decodesRows();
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
    decodeIntoPlanes(*m_reader);
    if (!deliverPicture(*m_reader, *m_inputFrame, n)) {
      settings.m_numberOfFrames = n;
      return false;
    }
    if (m_shortcuts && m_codeTable.valid()) {
      m_codeTable.apply(*m_linearFrame, *m_inputFrame);
    } else {
      m_inputConvert->convert(*m_codedFrame, *m_inputFrame);
      m_sourceTransfer->toLinear(*m_linearFrame, *m_codedFrame);
    }
    if (m_xyzTransform != nullptr) m_xyzTransform->transform(*m_xyzFrame, *m_linearFrame);
    m_yupvpTransform->transform(*m_yupvpFrame, *getXYZFrame());
  }
  finishDisplay(m_fullPass, m_fused, *m_previewConvert, *m_linearFrame,
                {m_normalize, m_outputTransfer, m_displayConvert, m_previewFrame, m_previewNormFrame,
                 m_previewCodedFrame, m_displayFrame},
                m_shortcuts && m_displayMap.valid() ? &m_displayMap : nullptr);
  return true;
}

FrameStatistics* HDRConvertTIFFDI::convertFrame(SequenceSettings& settings, int n) {
  if (m_reader == nullptr || !convertPicture(settings, n)) return nullptr;
  fillStatistics(*m_statistics, m_fullPass, m_fused, *getXYZFrame(), *m_inputFrame);
  reportPicture(m_report, m_fused, *m_linearFrame, *getXYZFrame(), *m_statistics);
  return m_statistics;
}

bool HDRConvertTIFFDI::measureInto(QcReport* report) {
  if (m_linearFrame == nullptr || !reportFits(report, *m_linearFrame, *getXYZFrame())) return false;
  m_report = report;
  m_fullPass.measureInto(report);
  return true;
}

void HDRConvertTIFFDI::convertAll(SequenceSettings& settings) {
  if (m_reader == nullptr) return;
  for (int n = 0; n < settings.m_numberOfFrames; ++n) {
    if (!convertPicture(settings, n)) break;
    printProgress(n);
  }
}

void HDRConvertTIFFDI::releaseStages() {
  m_fullPass.reset();
  m_codeTable.reset();
  m_displayMap.reset();
  deleteFrame(m_inputFrame);
  deleteFrame(m_codedFrame);
  deleteFrame(m_linearFrame);
  deleteFrame(m_workingFrame);
  deleteFrame(m_xyzFrame);
  deleteFrame(m_yupvpFrame);
  deleteFrame(m_previewFrame);
  deleteFrame(m_previewNormFrame);
  deleteFrame(m_previewCodedFrame);
  deleteFrame(m_displayFrame);
  deleteStage(m_inputConvert);
  deleteStage(m_previewConvert);
  deleteStage(m_displayConvert);
  deleteStage(m_primariesTransform);
  deleteStage(m_xyzTransform);
  deleteStage(m_yupvpTransform);
  deleteStage(m_sourceTransfer);
  deleteStage(m_normalize);
  deleteStage(m_outputTransfer);
}

void HDRConvertTIFFDI::release() {
  releaseStages();
  deleteStage(m_reader);
  deleteStage(m_statistics);
  closeInput(m_settings.m_inputFile);
}

}  // namespace korvane
