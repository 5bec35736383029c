#pragma once
// The conversion driver of integer Y'CbCr (and R'G'B') input: raw .yuv / .rgb files and
// decoded video. Per picture: read and deliver into m_inputFrame; codes to floating
// point by the sample range (m_codedFrame: luma in [0, 1], chroma in [-0.5, 0.5]);
// for Y'CbCr, chroma upsampled to 4:4:4 (ConvertChromaUp, ChromaUpsampleFilter, sited
// as the reader says, BT.2020 / BT.2100 co-siting otherwise) and R'G'B' by the matrix
// of the source primaries (BT.709, BT.2020 non-constant luminance, P3), limited to
// [0, 1], or for BT.2020 constant luminance (YCbCr_CL; BT.2020 primaries and a source
// transfer function whose directions undo each other only, else FatalError 1) by its
// own equations through that function (ColorTransformConstantLuminance); the source transfer function to linear light
// (m_linearFrame, R, G, B 4:4:4 in the source primaries); then XYZ, Y u'v', the display
// branch and the statistics as for every other input. An HLG source whose
// SourceSystemGamma is not given takes the BT.2100 value for the nominal peak,
// 1.2 + 0.42 log10(Lw / 1000), Lw the normalisation scale. Colour spaces other than
// Y'CbCr of either kind need 4:4:4 (FatalError 1); their codes go to linear light
// through per-code tables (unless shortcuts are off), which leave m_codedFrame unwritten.
// Unless shortcuts are off, the one-pass conversion takes over where it can: R'G'B'
// codes through its tables, Y'CbCr by a matrix from m_codedFrame (YCbCrLinearRows),
// which leaves the upsampled and R'G'B' frames unwritten; m_linearFrame is written only
// where the pass itself reads it later or getLinearFrame() has been asked for.
// m_workingFrame is never filled: it keeps the cleared picture.

#include "convert/chroma_upsample.h"
#include "convert/convert_driver.h"
#include "convert/ycbcr_rows.h"

namespace korvane {

class HDRConvertYCbCrDI final : public ConvertDriver {
 public:
  explicit HDRConvertYCbCrDI(SequenceSettings& settings);
  ~HDRConvertYCbCrDI() override;

  Frame* getWorkingFrame() override { return m_workingFrame; }
  void release() override;
  const CodeTable& codeTable() const { return m_codeTable; }

  Frame* m_codedFrame = nullptr;      // the reader's chroma format, floating point
  Frame* m_upsampledFrame = nullptr;  // Y'CbCr 4:4:4; none for 4:4:4 input
  Frame* m_rgbFrame = nullptr;        // R'G'B'; none for input that is not Y'CbCr
  Frame* m_linearFrame = nullptr;
  Convert* m_inputConvert = nullptr;
  ConvertChromaUp* m_chromaUp = nullptr;
  ColorTransform* m_yuvToRgb = nullptr;

 private:
  void createStages(SequenceSettings& settings) override;
  void releaseStages();
  bool convertPicture(SequenceSettings& settings, int n) override;
  Frame* linearSource() const override { return m_linearFrame; }
  StageFormat stageFormat() const override;
  // XYZ, Y u'v' and the display branch from m_linearFrame; true.
  bool finishLinear();

  CodeTable m_codeTable;        // R'G'B' input only
  YCbCrLinearRows m_ycbcrRows;  // the matrix Y'CbCr's linear rows for the one-pass conversion
};

// The BT.2100 system gamma of HLG for a display of nominal peak `peak` cd/m2.
float hlgSystemGamma(float peak);

}  // namespace korvane
