/*
 * Adds a close glyph in the corner of a tab widget; a left press on it runs a callback that
 * removes the current tab and optionally deletes its page.
 */
#include "mfctabctrlex.h"

#include <QMouseEvent>
#include <QPainter>
#include <functional>

namespace {

constexpr int kCloseSize = 16;

// The close glyph of the tab row; a press on it closes the active tab.
class CloseArea : public QWidget {
 public:
  CloseArea(QWidget* parent, std::function<void()> on_press) : QWidget(parent), on_press_(std::move(on_press)) {
    setFixedSize(kCloseSize, kCloseSize);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter dc(this);
    dc.setPen(QPen(palette().color(QPalette::WindowText), 1.5));
    // With a size of 16 the strokes join 4 and 11 on both axes, leaving an even margin of four
    // pixels.
    dc.drawLine(4, 4, kCloseSize - 5, kCloseSize - 5);
    dc.drawLine(kCloseSize - 5, 4, 4, kCloseSize - 5);
  }
  void mousePressEvent(QMouseEvent* e) override {
    QWidget::mousePressEvent(e);
    // The callback comes last, after the base class has handled the event.
    if (e->button() == Qt::LeftButton) on_press_();
  }

 private:
  std::function<void()> on_press_;
};

}  // namespace

CMFCTabCtrlEx::CMFCTabCtrlEx(QWidget* parent)
    : QTabWidget(parent), m_pCloseArea(new CloseArea(this, [this] { OnCloseClicked(); })) {
  setCornerWidget(m_pCloseArea, Qt::TopRightCorner);
}

QRect CMFCTabCtrlEx::GetTabCloseButton() const {
  return QRect(m_pCloseArea->mapTo(this, QPoint(0, 0)), m_pCloseArea->size());
}

void CMFCTabCtrlEx::OnCloseClicked() {
  const int active = currentIndex();
  // currentIndex() is -1 when there are no tabs.
  if (active < 0) return;
  // The page is fetched before removal because the index then no longer refers to it; removeTab()
  // itself does not delete the page.
  QWidget* page = widget(active);
  removeTab(active);
  if (m_bAutoDestroy) delete page;
}
