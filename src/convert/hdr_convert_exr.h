#pragma once
// The conversion driver of OpenEXR input: linear float samples, taken as stored.
// Per picture: read and deliver into m_inputFrame; BT.709 working copy; XYZ (unless the
// source already is XYZ); Y u'v'; the 960 x 540 display branch; statistics of Y. The
// source transfer function is created but never applied: the samples are linear.

#include "convert/convert_driver.h"

namespace korvane {

class HDRConvertEXRDI final : public ConvertDriver {
 public:
  explicit HDRConvertEXRDI(SequenceSettings& settings);
  // Releases whatever the owner has not released.
  ~HDRConvertEXRDI() override;

  // The one-pass conversion leaves the working frame to this getter: the first call
  // brings it up to the last converted picture and makes every later convertFrame write it.
  Frame* getWorkingFrame() override;
  void release() override;

 private:
  void createStages(SequenceSettings& settings) override;
  bool convertPicture(SequenceSettings& settings, int n) override;
  // The pass leaves m_inputFrame unwritten unless something reads it after the pass.
  Frame* linearSource() const override { return m_inputFrame; }

  // The working frame lags behind picture m_workingIndex, whose linear planes the reader
  // holds while m_readerHoldsWorking.
  bool m_workingBehind = false;
  bool m_readerHoldsWorking = false;
  int m_workingIndex = 0;
  // Brings the working frame up to picture m_workingIndex, reading it again when the
  // reader has taken another picture since; true when it is up to date.
  bool catchUpWorkingFrame(SequenceSettings& settings);
};

}  // namespace korvane
