#pragma once
// The HDR10 verdicts of the opened sequence, from the light-level timeline's scan, and
// the one line beside the strip that shows them. A sequence that declares no HDR10
// metadata has no line. One that does shows that its verdicts are being measured while
// the scan runs, then each check with its outcome (a coloured word: fail in bold red,
// pass in green, unknown in grey) and its measured / declared figures, or why it was not
// judged (the scan stopped or ended early: verdicts need every frame). The line's
// tooltip gives each verdict as korvane-convert prints it.

#include <QString>
#include <vector>

#include "analysis/qc_declared.h"

namespace korvane {

struct TimelineVerdicts {
  enum class State { None, Measuring, Judged, Stopped, EndedEarly };
  State state = State::None;
  int frames = 0;         // of the sequence
  int framesMeasured = 0;  // when the scan ended early
  std::vector<QcVerdict> verdicts;  // when Judged
};

// The line's rich text and its tooltip (plain lines); both empty for State::None.
QString verdictLineText(const TimelineVerdicts& v);
QString verdictLineToolTip(const TimelineVerdicts& v);

}  // namespace korvane
