#include "ui/output_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

using namespace korvane;

namespace {

TEST(OutputCapture, RecordsBothStreamsAndPassesThemOn) {
  OutputCapture outer;
  std::string inner;
  {
    OutputCapture capture;
    std::printf("Opening file frame_00000.exr\n");
    std::fprintf(stderr, "Error reading input file. Process exiting.\n");
    (void)!::write(2, "raw\n", 4);
    inner = capture.finish();
    EXPECT_EQ(capture.finish(), inner);
  }
  EXPECT_EQ(inner, "Opening file frame_00000.exr\nError reading input file. Process exiting.\nraw\n");
  // What the inner capture recorded went on to the streams, where the outer one sees it.
  EXPECT_EQ(outer.finish(), inner);
}

}  // namespace
