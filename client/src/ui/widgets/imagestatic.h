#pragma once
// ImageStatic: a background strip that fills with magenta, tiles one image
// from the left and writes short white captions in its lowest 17 pixels
// under chosen controls. It keeps its last painted picture and lends it to
// the image buttons on it (the background request). UI thread.
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "gdiplusbitmap.h"
#include "platform/winmsg.h"

class ImageStatic : public QWidget, public platform::IWindowHandler {
 public:
  struct TextItem {
    QPointer<QWidget> control;
    QString text;
  };

  explicit ImageStatic(QWidget* parent = nullptr);
  ~ImageStatic() override;

  // Loads the tile image and sizes the control to it. A file that does not
  // load leaves the control's size and paints only the fill.
  void SetImage(const std::string& path);
  void AddText(QWidget* control, const QString& text);
  // Replaces the text of the first item of that control; nothing when none.
  void SetText(QWidget* control, const QString& text);
  // How wide a caption is drawn; one wider than its control spreads evenly
  // to both sides of it.
  static int CaptionWidth(const QString& text);

  // The last painted picture (null before the first paint).
  const QImage& BackBuffer() const { return m_backBuffer; }

  int64_t OnWindowMessage(platform::WindowMessage& msg) override;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  CGdiPlusBitmap m_tile;
  QImage m_backBuffer;
  std::vector<TextItem> m_texts;
};
