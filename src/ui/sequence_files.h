#pragma once
// From one picked frame file to the sequence it belongs to. The digits just before the
// extension are the frame number: clip.000123.exr gives the pattern clip.%06d.exr, start
// frame 123 and as many frames as consecutive files are present from there; a name with
// no digits there is a single picture. The settings of the sequence are those of the run
// with the input replaced, derived as at start-up.

#include <QString>
#include <string>

#include "core/settings.h"

namespace korvane {

struct SequenceChoice {
  std::string pattern;  // the input name: a frame-number pattern, or the file itself
  int startFrame = 0;
};

SequenceChoice sequenceFromFile(const std::string& path);

// `out` = `base` with the input of `choice` (SourceFile, StartFrame), derived, and the
// frame count of the files present. Throws FatalError(1) after printing a message on
// stderr when the keys are refused or the pattern does not name the picked file (a name
// whose folders hold a frame-number pattern of their own).
void settingsForSequence(const SequenceSettings& base, const SequenceChoice& choice, const std::string& picked,
                         SequenceSettings& out);

// The main window's caption naming the sequence: "Lumarel - HDR/WCG - clip.%06d.exr".
QString sequenceCaption(const SequenceSettings& settings);

}  // namespace korvane
