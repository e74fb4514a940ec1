#include "PasswordWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QWidget>

#include <memory>

#include "PasswordTask.h"
#include "platform/qt/qtpost.h"

bool PasswordWait::Run(PasswordTask& task, QWidget* ok) {
  if (task.Ready()) return true;
  QEventLoop loop;
  // Read on this thread only: the loop may be gone when the answer's post runs.
  auto waiting = std::make_shared<QEventLoop*>(&loop);
  task.OnReady([waiting] {
    platform::qt::PostToUi(QCoreApplication::instance(), [waiting] {
      if (*waiting) (*waiting)->quit();
    });
  });
  mLoop = &loop;
  mAbandoned = false;
  ok->setEnabled(false);
  mWindow->setCursor(Qt::WaitCursor);
  // Another quit does not end the wait: the check does. Once the application
  // is ending no loop runs any more (exec answers -1) and nothing is left to
  // serve: the rest of the check is waited for.
  while (!task.Ready() && !mAbandoned) {
    if (loop.exec() < 0) task.Wait();
  }
  *waiting = nullptr;
  mLoop = nullptr;
  mWindow->unsetCursor();
  ok->setEnabled(true);
  return !mAbandoned;
}

void PasswordWait::Abandon() {
  if (!mLoop) return;
  mAbandoned = true;
  mLoop->quit();
}
