#pragma once
// A dialog's wait for a password check on the work pool (PasswordTask): the
// window goes on being served meanwhile (its timers, paints and Cancel), with
// its OK button disabled and a wait cursor as the busy sign. UI thread.
class PasswordTask;
class QEventLoop;
class QWidget;

class PasswordWait {
 public:
  // The window is borrowed and must outlive the waits.
  explicit PasswordWait(QWidget* window) : mWindow(window) {}

  // Serves the event loop until task is ready, ok (the window's OK button)
  // disabled meanwhile; false when Abandon came first (the dialog ended: the
  // answer is then dropped). At once when the task is ready.
  bool Run(PasswordTask& task, QWidget* ok);
  bool Running() const { return mLoop != nullptr; }
  // Ends a running wait with false; the dialog calls it when it ends.
  void Abandon();

 private:
  QWidget* mWindow;
  QEventLoop* mLoop = nullptr;  // the running wait's loop
  bool mAbandoned = false;
};
