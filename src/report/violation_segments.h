#pragma once
// Where a report's frames break a limit, as segments a colourist can jump to: runs of
// frames whose numbers follow one another and that all break the same limit. A frame
// breaks the level when any of its pixels lies above it (above_level > 0) and a gamut
// when its share outside that gamut exceeds `gamutShare`. A frame no report holds ends
// a run. Timecodes are HH:MM:SS:FF of the frame number at the frame rate rounded to
// whole frames per second (non-drop), from frame 0 at 00:00:00:00.

#include <cstdint>
#include <string>
#include <vector>

#include "report/report_record.h"

namespace korvane {

enum class ViolationKind { AboveLevel, OutsideBt709, OutsideP3 };

struct ViolationSegment {
  ViolationKind kind;
  std::int32_t first;
  std::int32_t last;
  double peak;  // the largest max_rgb (level), or share outside (gamut), of the run
};

// Segments of every kind, by kind and then by first frame.
std::vector<ViolationSegment> violationSegments(const std::vector<QcFrame>& frames, double gamutShare);

// "HH:MM:SS:FF"; a rate below 1 counts as 1 frame per second.
std::string timecode(std::int64_t frame, double rate);

}  // namespace korvane
