#pragma once
// A page of the options sheet: OnApply runs at OK, only when the page has
// been shown; a page that answers false keeps the sheet open. UI thread.
#include <QShowEvent>
#include <QWidget>

class OptionPage : public QWidget {
 public:
  using QWidget::QWidget;
  virtual bool OnApply() { return true; }
  bool WasShown() const { return mShown; }

 protected:
  void showEvent(QShowEvent* e) override {
    mShown = true;
    QWidget::showEvent(e);
  }

 private:
  bool mShown = false;
};
