#pragma once
// The conversion driver of TIFF input: integer codes, transfer-coded. Per picture: read
// and deliver into m_inputFrame; codes to linear light through the per-code tables
// (the integer-to-float converter and the source transfer function in one look-up);
// XYZ (unless the source already is XYZ); Y u'v'; the 960 x 540 display branch;
// statistics of Y. With the use-scale flag the source transfer function maps the top
// code to m_normalizationScale, so PQ input gives Y in cd/m2. m_workingFrame is never
// filled: it keeps the cleared picture.

#include <cstdint>

#include "convert/code_table.h"
#include "convert/color_transform.h"
#include "convert/convert.h"
#include "convert/display_code_map.h"
#include "convert/full_size_pass.h"
#include "convert/hdr_convert.h"
#include "convert/transfer_function.h"
#include "input/input.h"

namespace korvane {

class HDRConvertTIFFDI final : public HDRConvert {
 public:
  explicit HDRConvertTIFFDI(SequenceSettings& settings);
  // Releases whatever the owner has not released.
  ~HDRConvertTIFFDI() override;

  void printSourceInfo(const char* sourceName) override;
  void printSummary(SequenceSettings& settings) override;
  void init(SequenceSettings& settings) override;
  void convertAll(SequenceSettings& settings) override;
  FrameStatistics* convertFrame(SequenceSettings& settings, int n) override;
  Frame* getWorkingFrame() override { return m_workingFrame; }
  Frame* getDisplayFrame() override { return m_displayFrame; }
  Frame* getXYZFrame() override { return m_xyzFrame != nullptr ? m_xyzFrame : m_linearFrame; }
  Frame* getYUpVpFrame() override { return m_yupvpFrame; }
  Frame* getLinearFrame() override {
    m_fullPass.keepLinearFrame();
    return m_linearFrame;
  }
  bool measureInto(QcReport* report) override;
  void release() override;

  // The one pass over the rows with the per-code tables, and the display threshold map,
  // replace stages only where they give the same samples; false runs the stages
  // themselves (for comparisons). The pass leaves m_inputFrame, m_codedFrame and the
  // display branch's intermediate frames unwritten: no product is made from them.
  void useShortcuts(bool use) { m_shortcuts = use; }
  bool displayShortcutReady() const { return m_displayMap.valid(); }
  bool fullSizePassReady() const { return m_fullPass.valid(); }
  const CodeTable& codeTable() const { return m_codeTable; }

  bool m_singleStep = false;
  std::int32_t m_startFrame = 0;
  Input* m_reader = nullptr;

  Frame* m_inputFrame = nullptr;
  Frame* m_codedFrame = nullptr;
  Frame* m_linearFrame = nullptr;
  Frame* m_workingFrame = nullptr;
  Frame* m_xyzFrame = nullptr;  // none when the source is XYZ
  Frame* m_yupvpFrame = nullptr;
  Frame* m_previewFrame = nullptr;
  Frame* m_previewNormFrame = nullptr;
  Frame* m_previewCodedFrame = nullptr;
  Frame* m_displayFrame = nullptr;

  Convert* m_inputConvert = nullptr;
  Convert* m_previewConvert = nullptr;
  Convert* m_displayConvert = nullptr;
  ColorTransform* m_primariesTransform = nullptr;
  ColorTransform* m_xyzTransform = nullptr;  // none when the source is XYZ
  ColorTransform* m_yupvpTransform = nullptr;
  TransferFunction* m_sourceTransfer = nullptr;
  TransferFunction* m_normalize = nullptr;  // only without a single transfer step
  TransferFunction* m_outputTransfer = nullptr;

  FrameStatistics* m_statistics = nullptr;

 private:
  void createStages(SequenceSettings& settings);
  void releaseStages();
  // Every step of convertFrame but the statistics; false when picture n cannot be read.
  bool convertPicture(SequenceSettings& settings, int n);

  CodeTable m_codeTable;
  FullSizePass m_fullPass;
  QcReport* m_report = nullptr;
  bool m_fused = false;  // the last picture went through m_fullPass
  DisplayCodeMap m_displayMap;
  bool m_shortcuts = true;
};

}  // namespace korvane
