#pragma once
// The conversion driver: turns the pictures of the input sequence, one at a time, into
// the XYZ and Y u'v' planes (full size), the 960 x 540 8-bit display picture and the
// frame statistics. All frames and stages are created once in init(); convertFrame()
// overwrites them in place, so the planes handed out stay at fixed addresses until
// release().

#include <string>

#include "analysis/frame_statistics.h"
#include "analysis/qc_report.h"
#include "core/frame.h"
#include "core/hdr10_metadata.h"
#include "core/settings.h"

namespace korvane {

class Input;

class HDRConvert {
 public:
  explicit HDRConvert(SequenceSettings& settings) : m_settings(settings) {}
  virtual ~HDRConvert() = default;
  HDRConvert(const HDRConvert&) = delete;
  HDRConvert& operator=(const HDRConvert&) = delete;

  // The source description block on stdout, from the format the reader found.
  virtual void printSourceInfo(const char* sourceName) = 0;
  // Timing lines on stdout: the time since the process started over m_numberOfFrames.
  virtual void printSummary(SequenceSettings& settings) = 0;
  // Opens the input, reads picture 0 (an unreadable first picture ends the run with
  // FatalError 1) and creates every frame and stage.
  virtual void init(SequenceSettings& settings) = 0;
  // Converts pictures 0, 1, ... while n < m_numberOfFrames (no statistics), printing
  // "Processing Frame : %d\r" after each; an unreadable picture lowers the count to n
  // and ends the loop.
  virtual void convertAll(SequenceSettings& settings) = 0;
  // Null when picture n cannot be read (m_numberOfFrames is then lowered to n).
  virtual FrameStatistics* convertFrame(SequenceSettings& settings, int n) = 0;
  virtual Frame* getWorkingFrame() = 0;
  virtual Frame* getDisplayFrame() = 0;
  virtual Frame* getXYZFrame() = 0;
  virtual Frame* getYUpVpFrame() = 0;
  // The linear source frame, the picture in its own primaries and in the unit of the
  // linear source: m_inputFrame of OpenEXR and floating-point TIFF input, m_linearFrame
  // of integer TIFF input. The one-pass conversion writes it only where the driver
  // itself reads it later; asking for it makes every later convertFrame write it.
  virtual Frame* getLinearFrame() = 0;
  // Every later convertFrame also measures its picture into `report` (null: no longer)
  // and appends it there: inside the one-pass conversion where that runs, else from the
  // linear source and XYZ frames. False, changing nothing, when the report is not made
  // for this driver's pictures (their size, three full-size float planes).
  virtual bool measureInto(QcReport* report) = 0;
  // The HDR10 metadata the input declares (with the changes noted so far); null before
  // init, after release and for input whose files carry no such metadata.
  virtual const Hdr10Metadata* declaredMetadata() const = 0;
  // Frees every frame, stage and the reader; closes an open input. Safe to call twice.
  virtual void release() = 0;

 protected:
  SequenceSettings& m_settings;
};

// HDRConvertTIFFDI for TIFF and DPX input, HDRConvertEXRDI for OpenEXR, HDRConvertYCbCrDI
// for raw Y'CbCr / R'G'B' files and video, null for any other type.
HDRConvert* createHDRConvert(SequenceSettings& settings);

// The texts of the console operations, so that they can be checked without a clock.
// formatSourceInfo: the block of printSourceInfo for the reader's format, with the
// reader's m_fileInfo and then `primariesInfo` before the closing rule.
std::string formatSourceInfo(const Input& reader, const char* sourceName, const std::string& primariesInfo = {});
// formatSummary: the lines of printSummary for `frames` pictures in `elapsedMs`
// milliseconds (3 frames in 1500 ms: "... in   1.500 seconds", "Conversion Speed: 2.00fps").
std::string formatSummary(const char* name, int frames, double elapsedMs);
// Milliseconds since the process started (taken when the library was initialised).
double millisecondsSinceStart();

}  // namespace korvane
