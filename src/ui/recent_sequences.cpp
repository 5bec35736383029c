/*
 * Keeps the list in QSettings with no copy in memory: a read removes repeats and trims what is
 * stored, and a change reads the list, edits it and writes it back whole.
 */
#include "ui/recent_sequences.h"

#include <QSettings>

namespace korvane {

namespace {

constexpr const char* kKey = "recentSequences";

QSettings store() { return QSettings(QStringLiteral("Korvane"), QStringLiteral("korvane")); }

}  // namespace

QStringList recentSequences() {
  QStringList list = store().value(QLatin1String(kKey)).toStringList();
  list.removeDuplicates();
  while (list.size() > kRecentCount) list.removeLast();
  return list;
}

void rememberSequence(const QString& file) {
  QStringList list = recentSequences();
  list.removeAll(file);
  // With eight other files stored, prepending makes nine and the oldest is dropped.
  list.prepend(file);
  while (list.size() > kRecentCount) list.removeLast();
  store().setValue(QLatin1String(kKey), list);
}

void forgetSequence(const QString& file) {
  QStringList list = recentSequences();
  list.removeAll(file);
  store().setValue(QLatin1String(kKey), list);
}

}  // namespace korvane
