#pragma once
// A page of the options sheet: OnApply runs at OK, only when the page has
// been shown. UI thread.
#include <QShowEvent>
#include <QWidget>

class OptionPage : public QWidget {
 public:
  using QWidget::QWidget;
  virtual void OnApply() {}
  bool WasShown() const { return mShown; }

 protected:
  void showEvent(QShowEvent* e) override {
    mShown = true;
    QWidget::showEvent(e);
  }

 private:
  bool mShown = false;
};
