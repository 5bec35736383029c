#include "ui/preview_image.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "core/parallel.h"

using namespace korvane;

namespace {

constexpr OverlayColor k709{255, 255, 102};
constexpr OverlayColor kP3{153, 255, 153};
constexpr OverlayColor kRange{255, 255, 255};

// Display planes, masks and a record for a frame of width x height pixels.
struct PreviewFixture {
  PreviewFixture(int width, int height)
      : red(kPreviewWidth * kPreviewHeight), green(red.size()), blue(red.size()),
        mask709(std::size_t(width) * height), maskP3(mask709.size()), maskRange(mask709.size()),
        buffer(kPreviewBytes) {
    data.m_frameWidth = width;
    data.m_frameHeight = height;
    data.m_outside709Mask = mask709.data();
    data.m_outsideP3Mask = maskP3.data();
    data.m_rangeMask = maskRange.data();
    overlays = {k709, kP3, kRange, {false, 0, 0, 0, 0}};
  }
  std::array<std::uint8_t, 3> pixel(int c, int r) const {  // red, green, blue of preview pixel (c, r)
    const std::uint8_t* p = buffer.data() + (kPreviewHeight - 1 - r) * kPreviewRowBytes + 3 * c;
    return {p[2], p[1], p[0]};
  }
  void build() {
    const std::uint8_t* planes[3] = {red.data(), green.data(), blue.data()};
    buildPreview(buffer.data(), planes, data, overlays);
  }
  std::vector<std::uint8_t> red, green, blue, mask709, maskP3, maskRange, buffer;
  ChartData data;
  PreviewOverlays overlays;
};

using Rgb = std::array<std::uint8_t, 3>;

TEST(PreviewImage, StoresRowsBottomUpAsBlueGreenRed) {
  PreviewFixture f(960, 540);
  for (int i = 0; i < kPreviewWidth * kPreviewHeight; ++i) {
    f.red[i] = static_cast<std::uint8_t>(i % 251);
    f.green[i] = static_cast<std::uint8_t>(i / 960);
    f.blue[i] = 7;
  }
  f.build();
  // Preview row 0 is the last row of the bitmap; bytes are blue, green, red.
  const std::uint8_t* top = f.buffer.data() + 539 * 2880;
  EXPECT_EQ(top[0], 7);
  EXPECT_EQ(top[1], 0);
  EXPECT_EQ(top[2], 0);
  EXPECT_EQ(f.pixel(959, 539), (Rgb{(959 + 539 * 960) % 251, 539 % 256, 7}));
  EXPECT_EQ(f.buffer[0 * 2880 + 3 * 5 + 1], 539 % 256);  // bitmap row 0 = preview row 539
}

// A black pixel under each combination of overlays: each set mask halves toward its
// colour, P3 first, then BT.709, then the range.
TEST(PreviewImage, BlendsOverlaysInOrder) {
  struct Case {
    bool p3, b709, range;
    Rgb expected;
  };
  const Case cases[] = {
      {false, false, false, {0, 0, 0}},
      {false, true, false, {127, 127, 51}},
      {true, false, false, {76, 127, 76}},
      {true, true, false, {165, 191, 89}},
      {false, false, true, {127, 127, 127}},
      {true, true, true, {210, 223, 172}},
  };
  for (const Case& c : cases) {
    PreviewFixture f(960, 540);
    f.data.m_markOutsideP3 = f.data.m_markOutside709 = f.data.m_rangeOverlay = 1;
    f.maskP3[5 + 7 * 960] = c.p3;
    f.mask709[5 + 7 * 960] = c.b709;
    f.maskRange[5 + 7 * 960] = c.range;
    f.build();
    EXPECT_EQ(f.pixel(5, 7), c.expected) << c.p3 << c.b709 << c.range;
    EXPECT_EQ(f.pixel(6, 7), (Rgb{0, 0, 0}));
  }
}

TEST(PreviewImage, SwitchedOffOverlaysAndRunningAnalysisShowThePlainPicture) {
  PreviewFixture f(960, 540);
  std::fill(f.mask709.begin(), f.mask709.end(), 1);
  std::fill(f.maskP3.begin(), f.maskP3.end(), 1);
  std::fill(f.maskRange.begin(), f.maskRange.end(), 1);
  std::fill(f.red.begin(), f.red.end(), 40);
  f.overlays.selection = {true, 0, 0, 959, 539};
  f.build();  // masks set, switches clear: only the selection shows
  EXPECT_EQ(f.pixel(100, 100), (Rgb{0, 0, 0}));

  f.data.m_markOutside709 = f.data.m_markOutsideP3 = f.data.m_rangeOverlay = 1;
  f.data.m_analysisRunning = 1;
  f.build();
  EXPECT_EQ(f.pixel(100, 100), (Rgb{40, 0, 0}));
}

// Masks and the selection are looked up at frame pixel (c * sx, r * sy) where the steps
// are whole.
TEST(PreviewImage, LooksMasksAndSelectionUpInFramePixels) {
  PreviewFixture f(1920, 1080);
  f.data.m_markOutside709 = 1;
  f.mask709[2 * 10 + 2 * 20 * 1920] = 1;  // frame (20, 40) = preview (10, 20)
  f.mask709[21 + 40 * 1920] = 1;          // an odd column is never looked at
  std::fill(f.red.begin(), f.red.end(), 200);
  // Selection corners given right-to-left and bottom-up; both ends included.
  f.overlays.selection = {true, 201, 101, 100, 41};
  f.build();
  EXPECT_EQ(f.pixel(10, 20), (Rgb{227, 127, 51}));
  EXPECT_EQ(f.pixel(11, 20), (Rgb{200, 0, 0}));
  struct Probe {
    int c, r;
    bool inside;
  };
  // Frame x 100..201 and y 41..101: preview columns 50..100, rows 21..50.
  for (const Probe& p : {Probe{50, 21, true}, Probe{100, 50, true}, Probe{49, 30, false}, Probe{101, 30, false},
                         Probe{70, 20, false}, Probe{70, 51, false}}) {
    EXPECT_EQ(f.pixel(p.c, p.r)[0], p.inside ? 0 : 200) << p.c << "," << p.r;
  }
}

// A frame of another size is fitted whole: bars are black, a smaller frame is enlarged
// (each mask byte seen in every preview pixel that shows it), a wide one keeps each of
// its rows apart.
TEST(PreviewImage, FramesOfAnySizeAreFittedWhole) {
  {
    PreviewFixture f(640, 360);  // enlarged 1.5 times, no bar
    f.data.m_markOutside709 = 1;
    std::fill(f.red.begin(), f.red.end(), 200);
    f.mask709[639 + 359 * 640] = 1;  // the last frame pixel: the preview's last pixel
    f.mask709[1 + 0 * 640] = 1;      // frame column 1: preview column 2 only
    f.mask709[2 + 0 * 640] = 1;      // frame column 2: preview columns 3 and 4
    f.build();
    EXPECT_EQ(f.pixel(959, 539), (Rgb{227, 127, 51}));
    EXPECT_EQ(f.pixel(958, 539), (Rgb{200, 0, 0}));
    EXPECT_EQ(f.pixel(1, 0), (Rgb{200, 0, 0}));
    for (int c : {2, 3, 4}) EXPECT_EQ(f.pixel(c, 0), (Rgb{227, 127, 51})) << c;
    EXPECT_EQ(f.pixel(5, 0), (Rgb{200, 0, 0}));
  }
  {
    PreviewFixture f(4000, 400);  // 960 x 96 at row 222
    std::fill(f.red.begin(), f.red.end(), 200);
    f.data.m_markOutside709 = 1;
    f.mask709[0 + 4 * 4000] = 1;  // frame row 4: preview row 223 (1 * 400 / 96), never row 0 again
    f.overlays.selection = {true, 0, 395, 3999, 399};  // the last rows of the frame
    f.build();
    EXPECT_EQ(f.pixel(0, 221), (Rgb{0, 0, 0}));
    EXPECT_EQ(f.pixel(500, 318), (Rgb{0, 0, 0}));
    EXPECT_EQ(f.pixel(0, 222), (Rgb{200, 0, 0}));
    EXPECT_EQ(f.pixel(0, 223), (Rgb{227, 127, 51}));
    EXPECT_EQ(f.pixel(0, 317)[0], 0);    // frame row 395: selected
    EXPECT_EQ(f.pixel(0, 316)[0], 200);  // frame row 391
  }
}

// The selection's outline, a dark ring outside a light one, stands out on any picture:
// across each side, one of the two ring pixels differs from the content by half the
// scale in some component.
TEST(PreviewImage, SelectionOutlineShowsOnAnyContent) {
  const Rgb contents[] = {{0, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255}, {255, 255, 255}, {255, 0, 0}};
  const auto differs = [](Rgb a, Rgb b) {
    for (int k = 0; k < 3; ++k) {
      if (std::abs(a[k] - b[k]) >= 128) return true;
    }
    return false;
  };
  for (const Rgb& content : contents) {
    PreviewFixture f(960, 540);
    std::fill(f.red.begin(), f.red.end(), content[0]);
    std::fill(f.green.begin(), f.green.end(), content[1]);
    std::fill(f.blue.begin(), f.blue.end(), content[2]);
    f.overlays.selection = {true, 300, 200, 101, 101};
    f.build();
    struct Side {
      int c, r, dc, dr;  // the outermost pixel of the side and the step inward
    };
    for (const Side& s : {Side{101, 150, 1, 0}, Side{300, 150, -1, 0}, Side{200, 101, 0, 1}, Side{200, 200, 0, -1}}) {
      EXPECT_TRUE(differs(f.pixel(s.c, s.r), content) || differs(f.pixel(s.c + s.dc, s.r + s.dr), content))
          << int(content[0]) << "," << int(content[1]) << "," << int(content[2]) << " at " << s.c << "," << s.r;
      EXPECT_EQ(f.pixel(s.c - s.dc, s.r - s.dr), content);  // nothing drawn outside
    }
    // Inside the outline the picture keeps its tint of red 0.
    EXPECT_EQ(f.pixel(200, 150), (Rgb{0, content[1], content[2]}));
  }
}

TEST(PreviewImage, SameBufferWithOneThread) {
  PreviewFixture f(1920, 1080);
  for (std::size_t i = 0; i < f.red.size(); ++i) f.red[i] = static_cast<std::uint8_t>(i * 13);
  for (std::size_t i = 0; i < f.mask709.size(); ++i) f.mask709[i] = (i * 7) % 5 == 0;
  f.data.m_markOutside709 = 1;
  f.build();
  const std::vector<std::uint8_t> many = f.buffer;
  const int threads = threadCount();
  setThreadCount(1);
  f.build();
  setThreadCount(threads);
  EXPECT_EQ(f.buffer, many);
}

TEST(PreviewImage, BlitStretchesTheBitmapIntoTheTarget) {
  PreviewFixture f(960, 540);
  for (int r = 0; r < kPreviewHeight; ++r) {
    for (int c = 0; c < kPreviewWidth; ++c) {
      f.red[c + r * 960] = static_cast<std::uint8_t>(c < 480 ? 255 : 0);
      f.blue[c + r * 960] = static_cast<std::uint8_t>(r < 270 ? 255 : 0);
    }
  }
  f.build();
  struct Target {
    int x, y, w, h;
  };
  for (const Target t : {Target{0, 0, 960, 540}, Target{0, 0, 1280, 720}, Target{10, 20, 480, 270}}) {
    QImage out(1300, 800, QImage::Format_RGB32);
    out.fill(Qt::green);
    {
      QPainter painter(&out);
      blitPreview(painter, f.buffer.data(), QRect(t.x, t.y, t.w, t.h));
    }
    // Quadrants: top-left red + blue, top-right blue, bottom-left red, bottom-right black.
    EXPECT_EQ(out.pixel(t.x + 1, t.y + 1), qRgb(255, 0, 255));
    EXPECT_EQ(out.pixel(t.x + t.w - 2, t.y + 1), qRgb(0, 0, 255));
    EXPECT_EQ(out.pixel(t.x + 1, t.y + t.h - 2), qRgb(255, 0, 0));
    EXPECT_EQ(out.pixel(t.x + t.w - 2, t.y + t.h - 2), qRgb(0, 0, 0));
    EXPECT_EQ(out.pixel(t.x + t.w, t.y + t.h), qRgb(0, 255, 0));  // nothing outside the target
  }
}

}  // namespace
