#pragma once
// The conversion driver of TIFF input: integer codes, transfer-coded. Per picture: read
// and deliver into m_inputFrame; codes to linear light through the per-code tables
// (the integer-to-float converter and the source transfer function in one look-up);
// XYZ (unless the source already is XYZ); Y u'v'; the 960 x 540 display branch;
// statistics of Y. With the use-scale flag the source transfer function maps the top
// code to m_normalizationScale, so PQ input gives Y in cd/m2. Floating-point TIFF is
// linear light taken as stored, as OpenEXR input is: m_inputFrame is the linear source,
// and m_codedFrame, m_linearFrame and m_inputConvert do not exist. m_workingFrame is
// never filled: it keeps the cleared picture.

#include "convert/convert_driver.h"

namespace korvane {

class HDRConvertTIFFDI final : public ConvertDriver {
 public:
  explicit HDRConvertTIFFDI(SequenceSettings& settings);
  // Releases whatever the owner has not released.
  ~HDRConvertTIFFDI() override;

  Frame* getWorkingFrame() override { return m_workingFrame; }
  void release() override;

  // The pass also leaves m_inputFrame and m_codedFrame unwritten.
  const CodeTable& codeTable() const { return m_codeTable; }

  Frame* m_codedFrame = nullptr;
  Frame* m_linearFrame = nullptr;
  Convert* m_inputConvert = nullptr;

 private:
  void createStages(SequenceSettings& settings) override;
  void releaseStages();
  bool convertPicture(SequenceSettings& settings, int n) override;
  Frame* linearSource() const override { return m_linearFrame != nullptr ? m_linearFrame : m_inputFrame; }

  CodeTable m_codeTable;
};

}  // namespace korvane
