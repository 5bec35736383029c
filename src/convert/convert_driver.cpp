#include "convert/convert_driver.h"

#include "convert/driver_parts.h"

namespace korvane {

// The start frame is copied here, so a later change to the settings does not reach init.
ConvertDriver::ConvertDriver(SequenceSettings& settings)
    : HDRConvert(settings), m_startFrame(settings.m_inputFile.m_startFrame) {}

void ConvertDriver::printSourceInfo(const char* sourceName) {
  printSourceInfoOf(m_reader, sourceName, m_sourcePrimaries.info);
}

void ConvertDriver::printSummary(SequenceSettings& settings) { printSummaryOf(settings); }

void ConvertDriver::init(SequenceSettings& settings) {
  openFirstPicture(settings, m_reader, m_startFrame, *this);
  m_sourcePrimaries = chooseSourcePrimaries(settings, *m_reader);
  // The transforms read the primaries back through the reader's format, so both assignments must
  // precede createStages. A stated value is written second and therefore wins over the file's.
  if (m_sourcePrimaries.fromFile) m_reader->m_primaries = m_sourcePrimaries.named;
  if (m_sourcePrimaries.stated != CP_UNKNOWN) m_reader->m_primaries = m_sourcePrimaries.stated;
  createStages(settings);
  delete m_statistics;
  // Built after the stages because createInputFrame rewrites settings.m_sourceFormat. Deleting the
  // old object first lets init run again without a leak.
  m_statistics = new FrameStatistics(settings, settings.m_sourceFormat);
  noteFileInfo();
}

void ConvertDriver::noteFileInfo() {
  // assign and append keep the string's room: nothing is allocated per picture.
  m_statistics->m_fileInfo.assign(m_reader->m_fileInfo).append(m_sourcePrimaries.info);
}

void ConvertDriver::convertAll(SequenceSettings& settings) {
  if (m_reader == nullptr) return;
  for (int n = 0; n < settings.m_numberOfFrames; ++n) {
    // The first picture that cannot be read ends the run, even when m_numberOfFrames asks for
    // more.
    if (!convertPicture(settings, n)) break;
    printProgress(n);
  }
}

// Returns null without a reader or when picture n cannot be read. The result stays owned by the
// driver and the next call fills the same object, so a caller must take what it needs before then.
FrameStatistics* ConvertDriver::convertFrame(SequenceSettings& settings, int n) {
  if (m_reader == nullptr || !convertPicture(settings, n)) return nullptr;
  // A reader may add to what the file says as it reads (a picture's own declarations).
  noteFileInfo();
  fillStatistics(*m_statistics, m_fullPass, m_fused, *getXYZFrame(), *m_inputFrame);
  reportPicture(m_report, m_fused, *linearSource(), *getXYZFrame(), *m_statistics);
  return m_statistics;
}

StageFormat ConvertDriver::stageFormat() const { return readerFormat(*m_reader); }

// Fails while there is no linear source, so it belongs after init. On failure an earlier report
// stays attached. The report is not owned here and must outlive the conversions that write to it.
bool ConvertDriver::measureInto(QcReport* report) {
  const Frame* linear = linearSource();
  if (linear == nullptr || !reportFits(report, *linear, *getXYZFrame())) return false;
  m_report = report;
  m_fullPass.measureInto(report);
  return true;
}

void ConvertDriver::createInputFrame(SequenceSettings& settings) {
  const Input& r = *m_reader;
  m_inputFrame = newReaderFrame(r, r.m_planeWidth[0], r.m_planeHeight[0], r.m_holdsFloat, r.m_space, r.m_primaries);
  settings.m_sourceFormat = m_inputFrame->m_descriptor;
  // Set after the descriptor is assigned, since that assignment replaces the whole format, rate
  // included.
  settings.m_sourceFormat.m_frameRate = r.m_rate;
}

void ConvertDriver::createSharedStages(SequenceSettings& settings) {
  const StageFormat r = stageFormat();
  const int w = m_reader->m_planeWidth[0];
  const int h = m_reader->m_planeHeight[0];
  m_workingFrame = newFormatFrame(r, w, h, true, r.space, CP_709);
  // An XYZ source gets no frame of its own here; getXYZFrame then hands out the linear source
  // instead.
  if (r.space != CS_XYZ) m_xyzFrame = newFormatFrame(r, w, h, true, CS_XYZ, r.primaries);
  m_yupvpFrame = newFormatFrame(r, w, h, true, CS_YUPVP, r.primaries);
  // Y of Y u'v' is Y of XYZ sample for sample: the Y u'v' frame's first plane is the XYZ
  // frame's second, which spares a full-size plane of writes per picture.
  if (m_xyzFrame != nullptr) m_yupvpFrame->m_floatPlane[0] = m_xyzFrame->m_floatPlane[1];
  m_previewFrame = newFormatFrame(r, kDisplayWidth, kDisplayHeight, true, r.space, r.primaries);
  m_previewNormFrame = newFormatFrame(r, kDisplayWidth, kDisplayHeight, true, r.space, r.primaries);
  m_previewCodedFrame = newFormatFrame(r, kDisplayWidth, kDisplayHeight, true, r.space, r.primaries);
  m_displayFrame = newDisplayFrame(r);

  // The preview shows the whole picture at any size, not a corner of it or nothing.
  m_previewConvert = new ConvertFit;
  m_displayConvert = createConverter(m_previewFrame->m_descriptor, m_displayFrame->m_descriptor);
  if (m_sourcePrimaries.fromFile) {
    // The file's own primaries: its matrix to XYZ, and on to BT.709 for the working copy.
    ColorMatrix toWorking;
    multiplyMatrices(kXyzToRgbMatrices[0], m_sourcePrimaries.toXyz, toWorking);
    m_primariesTransform = new ColorTransformGeneric(toWorking, false);
    m_xyzTransform = new ColorTransformGeneric(m_sourcePrimaries.toXyz, false);
  } else {
    if (r.primaries == CP_709) {
      // A BT.709 source already has the working primaries, so no matrix is needed.
      m_primariesTransform = new ColorTransformNull;
    } else {
      m_primariesTransform = new ColorTransformGeneric(CS_RGB, r.primaries, CS_RGB, CP_709);
    }
    if (r.space != CS_XYZ) m_xyzTransform = createColorTransform(r.space, r.primaries, CS_XYZ, r.primaries);
  }
  m_yupvpTransform = new ColorTransformXYZ2YUpVp;

  const TransferStages t = createTransferStages(settings);
  m_sourceTransfer = t.source;
  m_normalize = t.normalize;
  m_outputTransfer = t.output;
  m_singleStep = t.singleStep;
  // Needs both transfer functions and both frames in place. The result is not checked here: a
  // failed build leaves the map invalid, and finishPictureDisplay asks valid() for each picture.
  m_displayMap.build(m_normalize, *m_outputTransfer, *m_previewFrame, *m_displayFrame);
}

void ConvertDriver::prepareFullPass(Frame* linear, Frame* working, const CodeTable* table, const LinearRows* rows) {
  // Rows of the driver's own make fill the linear source frame, which is then the pass's input.
  Frame* const input = rows != nullptr ? linear : m_inputFrame;
  m_fullPass.prepare(
      *m_reader,
      {input, rows != nullptr ? nullptr : linear, working, m_xyzFrame, m_yupvpFrame, m_previewFrame, m_displayFrame},
      {table, m_primariesTransform, m_xyzTransform, m_previewConvert, &m_displayMap, rows});
  // The one-pass conversion decodes the rows itself, each band while it converts it.
  m_reader->m_deferSamples = rows == nullptr && m_fullPass.valid() && m_reader->decodesRows();
}

void ConvertDriver::finishPictureDisplay() {
  finishDisplay(m_fullPass, m_fused, *m_previewConvert, *linearSource(),
                {m_normalize, m_outputTransfer, m_displayConvert, m_previewFrame, m_previewNormFrame,
                 m_previewCodedFrame, m_displayFrame},
                m_shortcuts && m_displayMap.valid() ? &m_displayMap : nullptr);
}

void ConvertDriver::releaseSharedStages() {
  m_fullPass.reset();
  // The map keeps plain pointers to the normalising and output transfer functions, so it is
  // invalidated before they are deleted.
  m_displayMap.reset();
  deleteFrame(m_inputFrame);
  deleteFrame(m_workingFrame);
  // The Y u'v' frame borrows its first plane from this one, so neither may be used once this is
  // gone.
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

void ConvertDriver::releaseShared() {
  releaseSharedStages();
  deleteStage(m_reader);
  deleteStage(m_statistics);
  closeInput(m_settings.m_inputFile);
}

}  // namespace korvane
