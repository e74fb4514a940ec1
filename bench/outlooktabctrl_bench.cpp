// One full paint of the stacked-tab navigation control with six pages
// (three tabs, three buttons, icons, a hot tab), offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>

#include <cstdlib>
#include <memory>
#include <vector>

#include "outlooktabctrlex.h"

namespace {

// Builds the control once, with its pages, icons and hover state, so that the timed loop holds
// nothing but repeated renders into one reused image. main creates the QApplication first, since
// no widget can exist without it.
void BM_OutlookTabCtrl_FullPaint(benchmark::State& state) {
  QWidget host;
  host.resize(260, 600);
  OutlookTabCtrlEx ctrl;
  ctrl.Create(OutlookTabCtrlBase::kWsVisible | OutlookTabCtrlBase::kWsBorder, QRect(0, 0, 240, 580), &host, 1100);
  CImageListEx tabs(16, 16), buttons(24, 24);
  QPixmap tabIcon(16, 16), buttonIcon(24, 24);
  tabIcon.fill(Qt::darkBlue);
  buttonIcon.fill(Qt::darkGreen);
  std::vector<std::unique_ptr<QWidget>> pages;
  const char* captions[] = {"PTZ", "Image", "Preset", "Track", "Pattern", "Auto Pan"};
  for (int i = 0; i < 6; ++i) {
    tabs.Add(tabIcon);
    buttons.Add(buttonIcon);
    pages.push_back(std::make_unique<QWidget>());
    pages.back()->setObjectName(QString::number(250 + i));
  }
  ctrl.SetImageLists(&tabs, &buttons, nullptr, nullptr);
  for (int i = 0; i < 6; ++i) ctrl.AddItem(-1, pages[i].get(), captions[i], i, i);
  ctrl.SetTabCount(3);
  ctrl.Update();
  host.show();
  const QPointF hot(ctrl.GetItem(1)->rect.center() + QPoint(1, 1));
  QMouseEvent move(QEvent::MouseMove, hot, ctrl.mapToGlobal(hot), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  // sendEvent delivers the move before it returns, so the control has handled it ahead of the
  // first timed render although no event loop runs.
  QApplication::sendEvent(&ctrl, &move);
  QImage target(ctrl.size(), QImage::Format_RGB32);
  for (auto _ : state) {
    ctrl.render(&target);
    // constBits reads the pixels without detaching; bits() could deep-copy a shared image inside
    // the timing.
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_OutlookTabCtrl_FullPaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must precede QApplication, whose constructor loads the platform plugin; the final 0 keeps a
  // value already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
