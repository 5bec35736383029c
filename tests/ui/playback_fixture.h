#pragma once
// A real main window over a sequence written at test time, for the playback, analysis,
// go-to and full-screen tests. Frames are 1000 x 600 (fitted 900 x 540 in the preview), each
// with its own grey level so that the frames differ.

#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "ui/view_dlg.h"

namespace korvane::testing {

inline constexpr int kFixtureWidth = 1000;
inline constexpr int kFixtureHeight = 600;

enum class FixtureSequence {
  Three,         // frames 0, 1, 2
  Long,          // 24 frames
  BrokenSecond,  // 3 files, the second one unreadable
  Hundreds,      // 600 frames: links to the frames of Three in turn, and frame 377 brighter
};

// The pattern of a sequence, written once per test executable.
std::string fixturePattern(FixtureSequence which);

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override { open(FixtureSequence::Three); }
  void TearDown() override { window.reset(); }

  // Creates, initialises and shows a window over `which` (replacing one already open).
  void open(FixtureSequence which);
  // The same over the keys given ("Key=Value" each), as with -p on the command line.
  void openWith(const std::vector<std::string>& keys);

  template <class T = QWidget>
  T* at(int id) const {
    T* w = window->control<T>(id);
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  QString text(int id) const;
  bool enabled(int id) const { return at(id)->isEnabled(); }
  void click(int id);
  // The frame number of the information text, -1 when there is none.
  int frameShown() const;
  // Waits until no worker runs and the window has applied what it handed over.
  bool workerFinished(int ms = 10000);

  SequenceSettings settings{};
  std::unique_ptr<ViewDlg> window;
};

}  // namespace korvane::testing
