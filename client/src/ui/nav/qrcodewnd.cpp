/*
 * Paints a text as a QR symbol centred in a widget. SetText() schedules a repaint, and
 * paintEvent() builds the whole picture in an off-screen image before copying it to the screen.
 * DrawQRCode() encodes the text, sets one pixel per module in a small image and scales that onto
 * the target square.
 */
#include "qrcodewnd.h"

#include <QImage>
#include <QPainter>

#include <cstring>
#include <memory>

#include "qrencoder.h"
#include "syscolor.h"

namespace {
constexpr int kQuietZone = 4;  // modules of light margin round the symbol
}  // namespace

CQRCodeWnd::CQRCodeWnd(QWidget* parent) : QWidget(parent) {
  // Qt then does not clear the background first, so paintEvent() has to cover every pixel of the
  // widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CQRCodeWnd::~CQRCodeWnd() = default;

void CQRCodeWnd::SetText(const CStringEx& text) {
  if (std::strcmp(text.c_str(), m_strText.c_str()) == 0) return;
  m_strText = text;
  update();
}

int CQRCodeWnd::DrawQRCode(const char* text, const QRect& target, QPainter& dc) {
  // The encoder holds about 200 KB of tables; keep it off the stack.
  auto encoder = std::make_unique<CQREncoder>();
  if (!encoder->Encode(text)) return -1;
  const int size = encoder->GetSymbolSize();
  const int cells = size + 2 * kQuietZone;
  QImage symbol(cells, cells, QImage::Format_RGB32);
  symbol.fill(Qt::white);
  const QRgb black = qRgb(0, 0, 0);
  for (int x = 0; x < size; ++x) {
    for (int y = 0; y < size; ++y) {
      if (encoder->GetModule(x, y)) symbol.setPixel(kQuietZone + x, kQuietZone + y, black);
    }
  }
  const int side = std::min(target.width(), target.height());
  if (side <= 0) return 0;
  const QRect square(target.left() + (target.width() - side) / 2,
                     target.top() + (target.height() - side) / 2, side, side);
  // Whole pixels per module where they fit: even modules read best.
  const int module = side / cells;
  const int drawn = module > 0 ? module * cells : side;
  const QRect area(square.left() + (side - drawn) / 2, square.top() + (side - drawn) / 2, drawn, drawn);
  dc.save();
  dc.fillRect(square, Qt::white);
  dc.setRenderHint(QPainter::SmoothPixmapTransform, false);
  dc.drawImage(area, symbol);
  dc.restore();
  return 0;
}

void CQRCodeWnd::paintEvent(QPaintEvent*) {
  const QSize client = size();
  if (client.isEmpty()) return;
  QImage image(client, QImage::Format_RGB32);
  image.fill(vyrui::GetSysColor(palette(), vyrui::COLOR_BTNFACE));
  if (!m_strText.IsEmpty()) {
    QPainter memory(&image);
    // The result is not needed: a text that cannot be encoded leaves the plain face colour.
    DrawQRCode(m_strText.c_str(), QRect(QPoint(0, 0), client), memory);
  }
  QPainter screen(this);
  screen.drawImage(0, 0, image);
}
