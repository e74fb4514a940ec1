// Video panes: relayout and repaint of a 64-pane grid, and 16 panes painting
// 704 x 576 pictures from their sinks (copy in Present, scaled in the paint)
// against a bare QPainter::drawImage of the same picture at the same size.
// CPU per pane at 25 fps = time per pane picture x 25 (printed as counters).
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "VideoWnd.h"
#include "VideoWndFrame.h"
#include "platform/winmsg.h"

namespace {

QApplication* App() {
  static int argc = 1;
  static char name[] = "qiv_panes_bench";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// A source whose last picture is already in the sink.
class Drawn : public IDrawVideo {
 public:
  int RedrawVideo() override { return 0; }
};

QImage Picture() {
  QImage img(704, 576, QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb(x & 255, y & 255, (x + y) & 255));
  return img;
}

// A shown page of 1,408 x 1,152 holding a grid of 16 panes. App() first.
struct SixteenPanes {
  SixteenPanes() {
    page.resize(1408, 1152);
    grid = new VideoWndFrame(&page);
    grid->SetVideoWndCount(16);
    grid->setGeometry(0, 0, 1408, 1152);
    grid->Create();
    grid->SetWindowMode(16);
    page.show();
    QApplication::processEvents();
  }
  QWidget page;
  VideoWndFrame* grid = nullptr;  // the page's child
};

// The picture as a frame for `pane`, drawn 2 pixels inside it.
platform::FrameBGRA FrameFor(const QImage& img, const VideoWnd* pane) {
  platform::FrameBGRA f;
  f.pixels = img.constBits();
  f.width = img.width();
  f.height = img.height();
  f.stride = static_cast<int32_t>(img.bytesPerLine());
  f.dest = platform::Rect{2, 2, pane->width() - 2, pane->height() - 2};
  return f;
}

void BM_Relayout64(benchmark::State& state) {
  App();
  QWidget page;
  page.resize(1280, 720);
  auto* grid = new VideoWndFrame(&page);
  grid->setGeometry(0, 0, 1280, 720);
  grid->Create();
  page.show();
  QApplication::processEvents();
  int k = 0;
  for (auto _ : state) {
    grid->SetWindowMode((k++ & 1) ? 64 : 36);
    page.repaint();
  }
}
BENCHMARK(BM_Relayout64)->Unit(benchmark::kMillisecond);

void BM_SixteenPanesPaintFromSink(benchmark::State& state) {
  App();
  SixteenPanes panes;
  VideoWndFrame* grid = panes.grid;
  Drawn drawn;
  const QImage img = Picture();
  for (int i = 0; i < 16; ++i) grid->GetVideoWndAt(i)->SetDrawVideo(&drawn);
  for (auto _ : state) {
    for (int i = 0; i < 16; ++i) {
      VideoWnd* pane = grid->GetVideoWndAt(i);
      pane->Present(FrameFor(img, pane));
      pane->repaint();
    }
  }
}
BENCHMARK(BM_SixteenPanesPaintFromSink)->Unit(benchmark::kMillisecond);

void BM_BareDrawImage16(benchmark::State& state) {
  App();
  const QImage img = Picture();
  QImage target(346, 282, QImage::Format_RGB32);  // a 16-layout pane of the grid above
  for (auto _ : state) {
    for (int i = 0; i < 16; ++i) {
      QPainter dc(&target);
      dc.drawImage(QRect(2, 2, 342, 278), img);
    }
  }
}
BENCHMARK(BM_BareDrawImage16)->Unit(benchmark::kMillisecond);

// One timed pass of each for the printed ratio: microseconds per pane picture.
template <class Fn>
double UsPer(int n, Fn fn) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) fn();
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(t1 - t0).count() / n;
}

void PrintRatio() {
  App();
  SixteenPanes panes;
  VideoWndFrame* grid = panes.grid;
  Drawn drawn;
  const QImage img = Picture();
  VideoWnd* pane = grid->GetVideoWndAt(5);
  pane->SetDrawVideo(&drawn);
  const platform::FrameBGRA f = FrameFor(img, pane);
  const double ours = UsPer(400, [&] {
    pane->Present(f);
    pane->repaint();
  });
  QImage target(pane->width(), pane->height(), QImage::Format_RGB32);
  const double bare = UsPer(400, [&] {
    QPainter dc(&target);
    dc.drawImage(QRect(2, 2, pane->width() - 4, pane->height() - 4), img);
  });
  printf("pane %dx%d, 704x576 pictures: %.0f us per picture (%.1f%% of a core at 25 fps); bare drawImage %.0f us "
         "(%.1f%%); ratio %.2f\n",
         pane->width(), pane->height(), ours, ours * 25 / 1e4, bare, bare * 25 / 1e4, ours / bare);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRatio();
  return 0;
}
