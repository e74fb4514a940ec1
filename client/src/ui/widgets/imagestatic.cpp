/*
 * Paints a strip into a member image first and then copies that image to the screen, so the same
 * picture can be lent to other widgets. The lending runs through OnWindowMessage, which the
 * constructor hooks up by registering the widget as its own message handler. Captions are tied to
 * controls by guarded pointers and placed anew at each paint, so they follow controls that have
 * moved by then.
 */
#include "imagestatic.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "debugtrace.h"
#include "platform/qt/qtwinmsg.h"
#include "widgetmsg.h"

namespace {
constexpr int kCaptionHeight = 17;

QFont CaptionFont() {
  QFont font(vyrui::kSongFont);
  font.setPointSize(10);
  return font;
}
}  // namespace

ImageStatic::ImageStatic(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  platform::qt::SetWidgetHandler(this, this);
}

// Undoes the handler registration of the constructor.
ImageStatic::~ImageStatic() { platform::qt::ReleaseWindowFor(this); }

void ImageStatic::SetImage(const std::string& path) {
  if (!m_tile.LoadFile(path)) {
    CDT_TRACE(3)("ImageStatic: cannot load %s", path.c_str());
  } else {
    resize(m_tile.Image().size());
  }
  update();
}

int ImageStatic::CaptionWidth(const QString& text) { return QFontMetrics(CaptionFont()).horizontalAdvance(text) + 2; }

void ImageStatic::AddText(QWidget* control, const QString& text) {
  m_texts.push_back(TextItem{control, text});
  update();
}

void ImageStatic::SetText(QWidget* control, const QString& text) {
  for (TextItem& item : m_texts) {
    if (item.control == control) {
      item.text = text;
      update();
      return;
    }
  }
}

void ImageStatic::paintEvent(QPaintEvent*) {
  const int w = width(), h = height();
  if (w < 1 || h < 1) return;
  // A new buffer at each paint keeps its size equal to the widget's. The address lent out stays
  // the same, but its contents are replaced here.
  m_backBuffer = QImage(w, h, QImage::Format_RGB32);
  m_backBuffer.fill(QColor(255, 0, 255));
  QPainter dc(&m_backBuffer);
  const QImage& tile = m_tile.Image();
  // An empty or zero-width image would never advance x.
  if (!tile.isNull() && tile.width() > 0) {
    for (int x = 0; x < w; x += tile.width()) dc.drawImage(x, 0, tile);
  }
  dc.setFont(CaptionFont());
  dc.setPen(Qt::white);
  // Controls on the strip need no invalidation here: Qt paints children over
  // every repainted part of their parent.
  for (const TextItem& item : m_texts) {
    // The guarded pointer turns null once its control is destroyed, so the stale caption is passed
    // over.
    if (item.control.isNull() || item.text.isEmpty()) continue;
    // Both points are mapped to the top-level window, so the control need not be a child of the
    // strip.
    const QPoint left = item.control->mapTo(window(), QPoint(0, 0)) - mapTo(window(), QPoint(0, 0));
    const int boxWidth = std::max(item.control->width(), CaptionWidth(item.text));
    // A control at x 100, 40 wide, with a 60 wide caption gets a box at 100 + (40 - 60) / 2 = 90,
    // which overhangs it by 10 on both sides.
    const QRect box(left.x() + (item.control->width() - boxWidth) / 2, h - kCaptionHeight, boxWidth, kCaptionHeight);
    dc.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, item.text);
  }
  dc.end();
  QPainter screen(this);
  screen.drawImage(0, 0, m_backBuffer);
}

int64_t ImageStatic::OnWindowMessage(platform::WindowMessage& msg) {
  if (msg.message != vyrui::kMsgGetBkBitmap) return 0;
  auto* payload = dynamic_cast<RecordPayload<vyrui::BKBITMAPINFO>*>(msg.payload);
  // Before the first paint there is nothing to lend: the record stays untouched and the result is
  // 0.
  if (payload == nullptr || payload->record() == nullptr || m_backBuffer.isNull()) return 0;
  payload->record()->pImage = &m_backBuffer;
  return 1;
}
