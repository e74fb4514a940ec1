/*
 * Serves Qt's own events first, when an application object exists, then the platform layer's
 * waiting messages.
 */
#include "PumpMessages.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "platform/qt/qtwinmsg.h"

void PumpNonInputMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  platform::qt::PumpNow();
}
