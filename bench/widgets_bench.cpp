// The image strip repainted at full-screen width with a tile, a caption and
// a button that borrows its background; the shape of a 64 x 64 icon.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cstdlib>

#include "iconwnd.h"
#include "imagebutton.h"
#include "imagestatic.h"

namespace {

void BM_ImageStatic_Repaint1920(benchmark::State& state) {
  QTemporaryDir dir;
  QImage tile(64, 60, QImage::Format_ARGB32);
  tile.fill(QColor(40, 40, 60));
  const QString tile_path = dir.filePath("tile.png");
  tile.save(tile_path);
  QImage face(40, 40, QImage::Format_ARGB32);
  face.fill(QColor(0, 0, 0, 0));
  const QString face_path = dir.filePath("face.png");
  face.save(face_path);

  ImageStatic strip;
  strip.SetImage(tile_path.toStdString());
  strip.resize(1920, 60);
  ImageButton button(&strip);
  button.SetImages(face_path.toStdString(), "", "");
  button.move(900, 4);
  button.SetBkSource(&strip);
  strip.AddText(&button, "Record");
  strip.show();
  QImage target(strip.size(), QImage::Format_RGB32);
  for (auto _ : state) {
    strip.render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_ImageStatic_Repaint1920)->Unit(benchmark::kMillisecond);

void BM_IconWnd_Region64(benchmark::State& state) {
  // A ring: the key colour inside and outside, so rows have two spans.
  QImage icon(64, 64, QImage::Format_ARGB32);
  icon.fill(QColor(255, 0, 255));
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const int dx = x - 32, dy = y - 32, r2 = dx * dx + dy * dy;
      if (r2 < 30 * 30 && r2 > 18 * 18) icon.setPixelColor(x, y, QColor(20, 160, 20));
    }
  }
  for (auto _ : state) {
    QRegion shape = CIconWnd::RegionOf(icon, 0xFFFF00FF);
    benchmark::DoNotOptimize(shape.rectCount());
  }
}
BENCHMARK(BM_IconWnd_Region64)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
