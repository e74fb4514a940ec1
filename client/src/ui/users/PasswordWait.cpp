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
  // Another quit (the application's) does not end the wait: the check does.
  while (!task.Ready() && !mAbandoned) loop.exec();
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
