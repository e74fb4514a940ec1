#pragma once
// CCtrlMessageBar: a one-line message in a coloured strip along the top edge
// of a host window, with an optional icon, the text (cut with an ellipsis,
// the full text then as tooltip) and a close glyph. The strip is a child of
// the host raised over its other children; while it shows, the host's top
// contents margin grows by its height so layouts keep their area below it.
// With resize host, the host itself grows and shrinks by that height.
// The host carries the property "CtrlMessageBarInstance" (a guarded pointer
// to the bar) and, while attached, answers the registered message
// "CtrlMessageBar_GetMessageBarHeight" with the height. UI thread.
#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "tessel/wintypes.h"

class CCtrlMessageBar : public QObject {
  Q_OBJECT

 public:
  // Hit codes of the strip.
  static constexpr int kHitStrip = 256;
  static constexpr int kHitClose = 257;
  static constexpr UINT kToolId = 123;
  static constexpr COLORREF kDefaultColor = 0xFF000000;  // the tooltip palette
  static constexpr char kInstanceProperty[] = "CtrlMessageBarInstance";
  // A non-zero answer ends the handling of a click on the strip.
  using ClickHandler = std::function<int(CCtrlMessageBar* bar, QWidget* host, int hit, QPoint screen)>;

  CCtrlMessageBar();
  ~CCtrlMessageBar() override;

  // The id of "CtrlMessageBar_GetMessageBarHeight", registered on first use.
  static uint32_t HeightMessage();

  // False for a null host. Hooks the bar into the host (unless it is hooked
  // already) and points the host's property at the bar.
  static bool Attach(QWidget* host, CCtrlMessageBar* bar);
  // Hides the bar and unhooks it; the property stays. The previous host.
  QWidget* Detach();

  void SetHost(QWidget* host) { m_host = host; }
  QWidget* GetHost() const { return m_host; }

  virtual void SetText(const QString& text, int image = -1, bool show = true);
  virtual QString GetText() const { return m_text; }
  virtual void ShowBar(bool show);
  virtual bool IsBarVisible() const { return m_bVisible; }
  // All margins are 0.
  virtual void GetMargins(QRect& rect) const { rect = QRect(); }

  // Icons cut from a strip of cx-wide images; pixels of the mask colour are
  // see-through.
  void SetImageList(const QImage& strip, int cx, QRgb mask);
  void SetCloseButton(bool on) { m_bCloseButton = on; Recalc(); }
  void SetResizeHost(bool on) { m_bResizeHost = on; }
  void SetClickHandler(ClickHandler handler) { m_onClick = std::move(handler); }
  void SetColors(COLORREF background, COLORREF text);

  // The height now: 0 hidden, without text or without a host.
  int GetHeight() const { return m_nHeight; }
  bool IsTruncated() const { return m_bTruncated; }
  // The strip (null before a host is set).
  QWidget* Strip() const { return m_strip; }
  // The hit code of a point in the strip's coordinates (0: none).
  int HitTest(QPoint point) const;
  // The close glyph in the strip's coordinates.
  QRect CloseRect() const;

  // Called by the strip.
  void PaintStrip(QPainter& dc);
  void OnStripMouse(Qt::MouseButton button, QPoint point);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  int ComputeHeight() const;
  void Recalc();
  void EnsureStrip();
  QColor Background() const;
  QColor Foreground() const;

  bool m_bVisible = false;
  QString m_text;
  int m_nHeight = 0;
  std::vector<QPixmap> m_imageList;
  int m_nImage = -1;
  bool m_bCloseButton = true;
  bool m_bResizeHost = false;
  ClickHandler m_onClick;
  bool m_bTruncated = false;
  COLORREF m_clrBk = kDefaultColor;
  COLORREF m_clrText = kDefaultColor;
  QPointer<QWidget> m_host;
  QPointer<QWidget> m_strip;
  int m_nBaseMargin = 0;  // the host's own top margin
  bool m_bHooked = false;
};
