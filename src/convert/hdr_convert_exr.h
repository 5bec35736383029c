#pragma once
// The conversion driver of OpenEXR input: linear float samples, taken as stored.
// Per picture: read and deliver into m_inputFrame; BT.709 working copy; XYZ (unless the
// source already is XYZ); Y u'v'; the 960 x 540 display branch; statistics of Y.

#include <cstdint>

#include "convert/color_transform.h"
#include "convert/convert.h"
#include "convert/display_code_map.h"
#include "convert/full_size_pass.h"
#include "convert/hdr_convert.h"
#include "convert/transfer_function.h"
#include "input/input.h"

namespace korvane {

class HDRConvertEXRDI final : public HDRConvert {
 public:
  explicit HDRConvertEXRDI(SequenceSettings& settings);
  // Releases whatever the owner has not released.
  ~HDRConvertEXRDI() override;

  void printSourceInfo(const char* sourceName) override;
  void printSummary(SequenceSettings& settings) override;
  void init(SequenceSettings& settings) override;
  void convertAll(SequenceSettings& settings) override;
  FrameStatistics* convertFrame(SequenceSettings& settings, int n) override;
  // The one-pass conversion leaves the working frame to this getter: the first call
  // brings it up to the last converted picture and makes every later convertFrame write it.
  Frame* getWorkingFrame() override;
  Frame* getDisplayFrame() override { return m_displayFrame; }
  Frame* getXYZFrame() override { return m_xyzFrame != nullptr ? m_xyzFrame : m_inputFrame; }
  Frame* getYUpVpFrame() override { return m_yupvpFrame; }
  Frame* getLinearFrame() override {
    m_fullPass.keepLinearFrame();
    return m_inputFrame;
  }
  bool measureInto(QcReport* report) override;
  void release() override;

  // The full-size stages run as one pass over the rows, and the display branch through
  // the threshold map, wherever init found them to give the stages' samples; false runs
  // the stages themselves (for comparisons). The pass leaves m_inputFrame unwritten
  // unless it is the XYZ source frame, and the display branch's intermediate frames
  // unwritten: no product is made from them.
  void useShortcuts(bool use) { m_shortcuts = use; }
  bool displayShortcutReady() const { return m_displayMap.valid(); }
  bool fullSizePassReady() const { return m_fullPass.valid(); }

  bool m_singleStep = false;
  std::int32_t m_startFrame = 0;
  Input* m_reader = nullptr;

  Frame* m_inputFrame = nullptr;
  Frame* m_workingFrame = nullptr;
  Frame* m_xyzFrame = nullptr;  // none when the source is XYZ
  Frame* m_yupvpFrame = nullptr;
  Frame* m_previewFrame = nullptr;
  Frame* m_previewNormFrame = nullptr;
  Frame* m_previewCodedFrame = nullptr;
  Frame* m_displayFrame = nullptr;

  Convert* m_previewConvert = nullptr;
  Convert* m_displayConvert = nullptr;
  ColorTransform* m_primariesTransform = nullptr;
  ColorTransform* m_xyzTransform = nullptr;  // none when the source is XYZ
  ColorTransform* m_yupvpTransform = nullptr;
  TransferFunction* m_sourceTransfer = nullptr;  // created, never applied: OpenEXR samples are linear
  TransferFunction* m_normalize = nullptr;       // only without a single transfer step
  TransferFunction* m_outputTransfer = nullptr;

  FrameStatistics* m_statistics = nullptr;

 private:
  void createStages(SequenceSettings& settings);
  void releaseStages();
  // Every step of convertFrame but the statistics; false when picture n cannot be read.
  bool convertPicture(SequenceSettings& settings, int n);

  FullSizePass m_fullPass;
  QcReport* m_report = nullptr;
  bool m_fused = false;  // the last picture went through m_fullPass
  // The working frame lags behind picture m_workingIndex, whose linear planes the reader
  // holds while m_readerHoldsWorking.
  bool m_workingBehind = false;
  bool m_readerHoldsWorking = false;
  int m_workingIndex = 0;
  // Brings the working frame up to picture m_workingIndex, reading it again when the
  // reader has taken another picture since; true when it is up to date.
  bool catchUpWorkingFrame(SequenceSettings& settings);
  DisplayCodeMap m_displayMap;
  bool m_shortcuts = true;
};

}  // namespace korvane
