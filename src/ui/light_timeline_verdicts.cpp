/*
 * Renders a TimelineVerdicts as rich text for the line and as plain text for its tooltip. Both
 * functions branch on the state first: the states without verdicts return early, and Judged goes
 * on to walk the list. In the line, a verdict's name is looked up in kLabels, its outcome becomes
 * coloured markup and its two figures share one format; the tooltip takes the wording of
 * verdictText() instead.
 */
#include "ui/light_timeline_verdicts.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace korvane {

namespace {

// What the line calls a check: short, so that the five fit the width of the box. A
// share is shown in per cent. A check of another name is shown by that name.
struct CheckLabel {
  const char* check;
  const char* label;
  bool share;
};
constexpr CheckLabel kLabels[] = {
    {"max_cll", "MaxCLL", false},
    {"max_fall", "MaxFALL", false},
    {"peak_vs_mastering", "Mastering peak", false},
    {"outside_mastering", "Mastering gamut", true},
    {"max_fall_above_max_cll", "FALL vs CLL", false},
};

// Six significant digits, as korvane-convert prints its verdicts (three for a share in
// per cent); a dash for none.
QString figure(double v, bool share) {
  // NaN and both infinities leave here, so no "nan" or "inf" reaches the line.
  if (!std::isfinite(v)) return QStringLiteral("\u2013");
  char text[32];
  if (share) {
    // A share of 0.01234 becomes 1.234 and prints as 1.23%.
    std::snprintf(text, sizeof text, "%.3g%%", v * 100.0);
  } else {
    std::snprintf(text, sizeof text, "%.6g", v);
  }
  return QString::fromLatin1(text);
}

QString outcomeMark(QcOutcome o) {
  switch (o) {
    case QcOutcome::Fail:
      return QStringLiteral("<b><font color=\"#d01818\">fail</font></b>");
    case QcOutcome::Pass:
      return QStringLiteral("<font color=\"#108a10\">pass</font>");
    case QcOutcome::Unknown:
      break;
  }
  // Unknown leaves the switch by its break and, like a value outside the enumeration, ends here.
  return QStringLiteral("<font color=\"#808080\">unknown</font>");
}

}  // namespace

QString verdictLineText(const TimelineVerdicts& v) {
  const QString head = QStringLiteral("HDR10: ");
  switch (v.state) {
    case TimelineVerdicts::State::None:
      return {};
    case TimelineVerdicts::State::Measuring:
      return head + QStringLiteral("being measured over the %1 frames of the sequence\u2026").arg(v.frames);
    case TimelineVerdicts::State::Stopped:
      return head + QStringLiteral("not judged, the scan of the sequence was stopped");
    case TimelineVerdicts::State::EndedEarly:
      return head + QStringLiteral("not judged, the scan ended after %1 of %2 frames").arg(v.framesMeasured).arg(v.frames);
    case TimelineVerdicts::State::Judged:
      break;
  }
  QString line = head;
  for (std::size_t i = 0; i < v.verdicts.size(); ++i) {
    const QcVerdict& c = v.verdicts[i];
    // The fallback is set first: the label is the check's own name and share is false, so an
    // unlisted check prints plain numbers. A match in the loop replaces it.
    CheckLabel named{c.check, c.check, false};
    for (const CheckLabel& l : kLabels) {
      if (std::strcmp(l.check, c.check) == 0) named = l;
    }
    if (i > 0) line += QStringLiteral(" \u00b7 ");
    // A passed max_cll with 1000 measured and 1200 declared reads "MaxCLL pass 1000/1200".
    line += QString::fromLatin1(named.label) + QLatin1Char(' ') + outcomeMark(c.outcome) + QLatin1Char(' ') +
            figure(c.measured, named.share) + QLatin1Char('/') + figure(c.declared, named.share);
  }
  return line;
}

QString verdictLineToolTip(const TimelineVerdicts& v) {
  if (v.state != TimelineVerdicts::State::Judged) {
    return v.state == TimelineVerdicts::State::None
               ? QString()
               : QStringLiteral("The declared HDR10 metadata is judged once every frame is measured");
  }
  QString tip = QStringLiteral("The declared HDR10 metadata against the whole sequence (measured, declared):");
  for (const QcVerdict& c : v.verdicts) tip += QLatin1Char('\n') + QString::fromStdString(verdictText(c));
  return tip;
}

}  // namespace korvane
