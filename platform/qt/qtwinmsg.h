#pragma once
// The Qt binding of the message-window layer (platform/winmsg): widgets get
// message-window handles, and the UI thread's window messages (posts, sends
// from other threads, window timers, socket notices) are served inside Qt's
// event loop. Everything here runs on the UI thread (the thread of the
// QApplication) unless a line says otherwise.
#include "platform/winmsg.h"

class QWidget;

namespace platform::qt {

// Serves the calling thread's window messages from Qt's event loop: the wake
// hook of platform/winmsg posts an event that runs PumpWindowMessages(0), and a
// timer follows NextWindowTimerMs. Call once after the QApplication exists;
// later calls do nothing. A WM_QUIT taken by the pump quits the application.
void InstallMessagePump();

// Handles what is ready for the calling thread now, as the pump does; returns
// the number of messages handled (-1 when a WM_QUIT was taken).
int PumpNow();

// The handle bound to the widget, made on the first call with the widget's
// objectName as title; its client rectangle follows the widget's size (Qt
// reports the resizes of a hidden widget when it is shown) and it is
// destroyed with the widget. 0 for a null widget.
WindowHandle WindowFor(QWidget* widget);
// The handle bound to the widget; 0 when it has none.
WindowHandle FindWindowFor(const QWidget* widget);
// The widget a handle is bound to; nullptr for an unknown, destroyed or
// unbound handle.
QWidget* WidgetFor(WindowHandle hwnd);
// Binds the widget (making its handle when needed) and sets the handler that
// receives its messages (borrowed: keep it alive until the handle goes or the
// handler is replaced). False for a null widget.
bool SetWidgetHandler(QWidget* widget, IWindowHandler* handler);
// Destroys the widget's handle now: for a handler that is part of the widget
// and goes before the QWidget base does. Later calls of WindowFor bind anew.
void ReleaseWindowFor(QWidget* widget);

}  // namespace platform::qt
