#pragma once
// CWzdToolTipCtrl: registers a dialog's controls as tooltip tools by control
// id (the objectName). UI thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class CWzdToolTipCtrl : public QObject {
 public:
  // owner: the dialog whose controls get tips.
  explicit CWzdToolTipCtrl(QWidget* owner) : QObject(owner), m_pOwner(owner) {}

  // The owner's direct child with that control id shows text as its tip;
  // nothing when there is no such child.
  void AddWindowTool(unsigned id, const QString& text);

 private:
  QPointer<QWidget> m_pOwner;
};
