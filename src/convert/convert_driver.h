#pragma once
// What both conversion drivers share: the reader, the frames and stages from the linear
// source picture on (BT.709 working copy, XYZ, Y u'v', the 960 x 540 display branch),
// the one-pass conversion, the statistics and the report, and the loops of convertAll
// and convertFrame around each driver's own convertPicture().

#include <cstdint>

#include "convert/code_table.h"
#include "convert/color_transform.h"
#include "convert/convert.h"
#include "convert/display_code_map.h"
#include "convert/driver_parts.h"
#include "convert/full_size_pass.h"
#include "convert/hdr_convert.h"
#include "convert/transfer_function.h"
#include "input/input.h"

namespace korvane {

class ConvertDriver : public HDRConvert {
 public:
  void printSourceInfo(const char* sourceName) override;
  void printSummary(SequenceSettings& settings) override;
  void init(SequenceSettings& settings) override;
  void convertAll(SequenceSettings& settings) override;
  FrameStatistics* convertFrame(SequenceSettings& settings, int n) override;
  Frame* getDisplayFrame() override { return m_displayFrame; }
  Frame* getXYZFrame() override { return m_xyzFrame != nullptr ? m_xyzFrame : linearSource(); }
  Frame* getYUpVpFrame() override { return m_yupvpFrame; }
  Frame* getLinearFrame() override {
    m_fullPass.keepLinearFrame();
    return linearSource();
  }
  bool measureInto(QcReport* report) override;
  const Hdr10Metadata* declaredMetadata() const override {
    return m_reader != nullptr && !m_reader->m_hdr10.m_source.empty() ? &m_reader->m_hdr10 : nullptr;
  }

  // The full-size stages run as one pass over the rows, and the display branch through
  // the threshold map, wherever init found them to give the stages' samples; false runs
  // the stages themselves (for comparisons). The display branch's intermediate frames
  // are not written by the shortcuts: no product is made from them.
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
  TransferFunction* m_sourceTransfer = nullptr;
  TransferFunction* m_normalize = nullptr;  // only without a single transfer step
  TransferFunction* m_outputTransfer = nullptr;

  FrameStatistics* m_statistics = nullptr;
  // Chosen from picture 0 in init.
  SourcePrimaries m_sourcePrimaries;

 protected:
  explicit ConvertDriver(SequenceSettings& settings);

  // Every frame and stage of the driver, from the reader's format (init, after picture 0).
  virtual void createStages(SequenceSettings& settings) = 0;
  // Every step of convertFrame but the statistics; false when picture n cannot be read.
  virtual bool convertPicture(SequenceSettings& settings, int n) = 0;
  // The picture in its own primaries and in the unit of the linear source.
  virtual Frame* linearSource() const = 0;

  // The format of the frames from the linear source on: the reader's.
  virtual StageFormat stageFormat() const;

  // The statistics' m_fileInfo: the reader's lines for the picture just read and the primaries line.
  void noteFileInfo();
  // m_inputFrame in the reader's format, with the source format of the settings taken from it.
  void createInputFrame(SequenceSettings& settings);
  // The frames and stages after the linear source, in the reader's format; the preview
  // converter fits the whole linear source into the preview (ConvertFit).
  void createSharedStages(SequenceSettings& settings);
  // The one-pass conversion over these frames and stages (`table` and `linear` for
  // integer input, `working` where the pass may write it); a reader that can decode
  // its rows on request then leaves them to the pass. With `rows`, the driver's own
  // make the linear source frame `linear` (no table; the reader's samples are not read).
  void prepareFullPass(Frame* linear, Frame* working, const CodeTable* table, const LinearRows* rows = nullptr);
  // The display branch after the full-size work, from the linear source frame.
  void finishPictureDisplay();
  void releaseSharedStages();
  // The shared stages, the reader and the statistics; closes an open input.
  void releaseShared();

  FullSizePass m_fullPass;
  QcReport* m_report = nullptr;
  bool m_fused = false;  // the last picture went through m_fullPass
  DisplayCodeMap m_displayMap;
  bool m_shortcuts = true;
};

}  // namespace korvane
