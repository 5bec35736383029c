/*
 * Shared building blocks that take a picture from an opened file to the display frame, the
 * statistics and the quality report. openFirstPicture() creates the reader, whose format then
 * shapes the frames and the choice of source primaries. For each picture, the `fused` flag tells
 * the finishing functions whether the one-pass conversion has already done the full-size work; if
 * not, they work from the linear and XYZ frames. Frames and transfer stages are handed out as raw
 * pointers, which the caller must delete.
 */
#include "convert/driver_parts.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/fatal_error.h"

namespace korvane {

StageFormat readerFormat(const Input& r) {
  return {r.m_space, r.m_primaries, r.m_chroma, r.m_range, r.m_planeDepth[0], r.m_transferKind, r.m_gamma};
}

// Colour space and primaries come from the arguments, and `format.space` and `format.primaries`
// are ignored, so one format serves for RGB, XYZ and other frames alike.
Frame* newFormatFrame(const StageFormat& format, int width, int height, bool isFloat, ColorSpace space,
                      ColorPrimaries primaries) {
  Frame* f = new Frame(width, height, isFloat, space, primaries, format.chroma, format.range, format.depth,
                       format.transfer, format.gamma);
  f->clearSamples();
  return f;
}

Frame* newDisplayFrame(const StageFormat& format) {
  Frame* f = new Frame(kDisplayWidth, kDisplayHeight, false, CS_RGB, format.primaries, CF_444, format.range, 8,
                       format.transfer, format.gamma);
  f->clearSamples();
  return f;
}

TransferStages createTransferStages(const SequenceSettings& s) {
  TransferStages t;
  t.source =
      createTransferFunction(s.m_sourceFormat.m_transferFunction, true, s.m_normalizationScale,
                             s.m_sourceFormat.m_systemGamma, s.m_transferMinBrightness, s.m_transferMaxBrightness);
  const TransferKind k = s.m_outputFormat.m_transferFunction;
  // The flag also goes to the output function as its use-scale argument. The scale is thus handled
  // either there or in a normalisation stage, not in both: TF_PQ without m_useSingleTransferStep
  // gets the extra stage, TF_POWER does not.
  t.singleStep = k == TF_NULL || k == TF_POWER || (k == TF_PQ && s.m_useSingleTransferStep);
  try {
    if (!t.singleStep) t.normalize = new TransferFunctionNormalize(s.m_normalizationScale);
    t.output = createTransferFunction(k, t.singleStep, s.m_normalizationScale, s.m_outputFormat.m_systemGamma,
                                      s.m_transferMinBrightness, s.m_transferMaxBrightness);
  } catch (...) {
    // TransferStages has no destructor, so stages already built would leak when a later one
    // throws. `normalize` is still null if its own constructor threw, and deleting null does
    // nothing.
    delete t.source;
    delete t.normalize;
    throw;
  }
  return t;
}

void runDisplayBranch(const DisplayBranch& b, const DisplayCodeMap* map) {
  // With a map, previewNorm and previewCoded are not written and keep their earlier contents.
  if (map != nullptr) {
    map->apply(*b.display, *b.preview);
    return;
  }
  const Frame* linear = b.preview;
  if (b.normalize != nullptr) {
    b.normalize->fromLinear(*b.previewNorm, *b.preview);
    linear = b.previewNorm;
  }
  b.output->fromLinear(*b.previewCoded, *linear);
  b.displayConvert->convert(*b.display, *b.previewCoded);
}

void finishDisplay(const FullSizePass& pass, bool fused, const Convert& previewConvert, const Frame& linearSource,
                   const DisplayBranch& branch, const DisplayCodeMap* map) {
  // A fused pass can succeed without covering the display. FullSizePass::prepare() then has the
  // linear frame filled, because the preview is made from it here.
  if (fused && pass.coversDisplay()) return;
  previewConvert.convert(*branch.preview, linearSource);
  runDisplayBranch(branch, map);
}

void fillStatistics(FrameStatistics& stats, const FullSizePass& pass, bool fused, const Frame& xyzSource,
                    const Frame& input) {
  // The pass holds row results of its latest run only, so this must come before the next picture
  // is converted.
  if (fused) {
    pass.statistics(stats, input.m_frameIndex);
  } else {
    computeLuminanceStatistics(stats, xyzSource, input.m_planeHeight[0], input.m_planeWidth[0], input.m_frameIndex);
  }
}

bool reportFits(const QcReport* report, const Frame& linearSource, const Frame& xyzSource) {
  if (report == nullptr) return true;
  // All three planes are compared, so a frame with smaller chroma planes does not fit. Float
  // samples are required because reportPicture() hands the float planes to the report.
  const auto fits = [report](const Frame& f) {
    if (!f.m_holdsFloat || f.m_floatData == nullptr) return false;
    for (int c = 0; c < 3; ++c) {
      if (f.m_planeWidth[c] != report->width() || f.m_planeHeight[c] != report->height()) return false;
    }
    return true;
  };
  return fits(linearSource) && fits(xyzSource);
}

void reportPicture(QcReport* report, bool fused, const Frame& linearSource, const Frame& xyzSource,
                   const FrameStatistics& stats) {
  if (report == nullptr) return;
  // The pass has already measured each row through measureRow(), so only the totals are left to
  // close; addFrame() here would measure the picture again.
  if (fused) {
    report->endFrame(stats);
    return;
  }
  const QcPlanes planes{{linearSource.m_floatPlane[0], linearSource.m_floatPlane[1], linearSource.m_floatPlane[2]},
                        {xyzSource.m_floatPlane[0], xyzSource.m_floatPlane[1], xyzSource.m_floatPlane[2]}};
  report->addFrame(planes, stats);
}

namespace {

// The named set the chromaticities are, to the fourth decimal; CP_UNKNOWN for none.
ColorPrimaries namedPrimaries(const double (&xy)[8]) {
  struct Named {
    ColorPrimaries value;
    const Chromaticities* xy;
  };
  static constexpr Named kNamed[] = {{CP_709, &kBt709Chromaticities},   {CP_2020, &kBt2020Chromaticities},
                                     {CP_P3D65, &kP3D65Chromaticities}, {CP_P3D60, &kP3D60Chromaticities},
                                     {CP_AP0, &kAcesAp0Chromaticities}, {CP_AP1, &kAcesAp1Chromaticities}};
  for (const Named& n : kNamed) {
    bool same = true;
    // All eight values must match: 0.64004 passes for a table value of 0.64 (difference 0.00004),
    // 0.6401 does not (0.0001).
    for (int i = 0; i < 8; ++i) same = same && std::fabs(xy[i] - (*n.xy)[i]) <= 5e-5;
    if (same) return n.value;
  }
  return CP_UNKNOWN;
}

}  // namespace

SourcePrimaries chooseSourcePrimaries(const SequenceSettings& settings, const Input& reader) {
  SourcePrimaries p;
  const char* setting = colorPrimariesName(reader.m_primaries);
  char line[256];
  // Chromaticities count only for RGB sources; for any other colour space they are treated as if
  // the file had none.
  const bool stated = reader.m_hasChromaticities && reader.m_space == CS_RGB;
  if ((settings.m_givenKeys & kGivenSourceColorPrimaries) != 0) {
    std::snprintf(line, sizeof line, "Primaries: %s, from SourceColorPrimaries%s\n", setting,
                  stated ? " (the file's chromaticities are not used)" : "");
  } else if (!stated && reader.m_stated.primaries != -1) {
    // `fromFile` stays false here, so `toXyz` and `named` carry nothing and only `stated` is to be
    // used.
    p.stated = reader.m_stated.primaries;
    std::snprintf(line, sizeof line, "Primaries: %s, from the file\n", colorPrimariesName(p.stated));
  } else if (!stated || !normalisedPrimaryMatrix(reader.m_chromaticities, p.toXyz)) {
    std::snprintf(line, sizeof line, "Primaries: %s, the start-up value of SourceColorPrimaries (%s)\n", setting,
                  stated ? "the file's chromaticities form no primaries" : "the file states none");
  } else {
    const double* c = reader.m_chromaticities;
    // The condition above has already filled `toXyz` as it tested the chromaticities. The matrix
    // holds even when `named` ends up CP_UNKNOWN.
    p.fromFile = true;
    p.named = namedPrimaries(reader.m_chromaticities);
    std::snprintf(line, sizeof line,
                  "Primaries: %s, from the file's chromaticities (R %.4f %.4f, G %.4f %.4f, B %.4f %.4f, W %.4f %.4f)\n",
                  p.named == CP_UNKNOWN ? "not a named set" : colorPrimariesName(p.named), c[0], c[1], c[2], c[3], c[4],
                  c[5], c[6], c[7]);
  }
  p.info = line;
  return p;
}

int readIntoPlanes(Input& reader, VideoFileSpec& file, int n, int startFrame) {
  const bool defer = reader.m_deferSamples;
  // Switched off for this one read, then put back, so that later reads defer or decode as before.
  reader.m_deferSamples = false;
  const int result = reader.readOneFrame(file, n, file.m_headerSize, startFrame);
  reader.m_deferSamples = defer;
  return result;
}

bool deliverPicture(const Input& reader, Frame& input, int n) {
  // On failure the message takes the first picture's size from `input`, which was made for it.
  if (reader.deliverFrame(input)) return true;
  std::fprintf(stderr,
               "Picture %d (%dx%d) does not match the format of the first picture (%dx%d) and cannot be converted.\n",
               n, reader.m_planeWidth[0], reader.m_planeHeight[0], input.m_planeWidth[0], input.m_planeHeight[0]);
  std::fflush(stderr);
  return false;
}

void closeInput(VideoFileSpec& file) {
  if (file.m_fileHandle != -1) {
    ::close(file.m_fileHandle);
    // The -1 makes a second call harmless; closing the same number again could hit a descriptor
    // since reused for another file.
    file.m_fileHandle = -1;
  }
}

void printProgress(int n) {
  // The carriage return lets the next count overwrite this one. Without a newline the text could
  // stay in the buffer, hence the flush.
  std::printf("Processing Frame : %d\r", n);
  std::fflush(stdout);
}

void openFirstPicture(SequenceSettings& settings, Input*& reader, int startFrame, HDRConvert& driver) {
  VideoFileSpec& file = settings.m_inputFile;
  openInput(file);
  // A numbered type without a frame number is one picture; a video file counts its own.
  if (!file.m_isConcatenated && file.m_fileType != FT_VIDEO && file.m_nameSuffix[0] == '\0') {
    settings.m_numberOfFrames = 1;
  }
  delete reader;
  reader = createInput(file, settings.m_sourceFormat);
  // Any result other than 1 counts as failure, and the driver is released before the exception
  // leaves.
  if (reader->readOneFrame(file, 0, file.m_headerSize, startFrame) != 1) {
    std::fputs("Error reading input file. Process exiting.\n", stderr);
    std::fflush(stderr);
    driver.release();
    throw FatalError(1);
  }
}

void printSourceInfoOf(const Input* reader, const char* sourceName, const std::string& primariesInfo) {
  if (reader == nullptr) return;
  std::fputs(formatSourceInfo(*reader, sourceName, primariesInfo).c_str(), stdout);
  std::fflush(stdout);
}

void printSummaryOf(const SequenceSettings& settings) {
  // The elapsed time is taken at this call, so work done afterwards is not in the summary.
  std::fputs(formatSummary(settings.m_inputFile.m_name, settings.m_numberOfFrames, millisecondsSinceStart()).c_str(),
             stdout);
  std::fflush(stdout);
}

}  // namespace korvane
