#pragma once
// The sequences opened last, kept in the user's settings (QSettings, organisation
// "Korvane", application "korvane", key "recentSequences"): the picked frame files,
// newest first, at most kRecentCount, each once.

#include <QString>
#include <QStringList>

namespace korvane {

inline constexpr int kRecentCount = 8;

QStringList recentSequences();
// Puts `file` first (removing an earlier entry of it) and keeps kRecentCount.
void rememberSequence(const QString& file);
void forgetSequence(const QString& file);

}  // namespace korvane
