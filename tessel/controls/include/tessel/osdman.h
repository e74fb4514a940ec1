#pragma once
// On-screen text over a video window: COsdMan owns up to five overlay slots
// (only slot 0 ever gets a window), each a COsdWnd showing one line of green
// text on a dark fill over the top-left quarter of the video window. The
// owner attaches the manager, sets a slot's text, shows it and calls
// UpdatePos when the video window moves or is resized. An overlay window is a
// child of the video window, which frees it; the manager only watches it.
// UI thread.
#include <QPointer>
#include <QString>
#include <array>

#include "tessel/basewnd.h"
#include "tessel/osdwnd.h"

class TESSEL_API COsdMan {
 public:
  COsdMan();
  virtual ~COsdMan();
  // Copies share the overlay windows.
  COsdMan(const COsdMan&) = default;
  COsdMan& operator=(const COsdMan&) = default;

  void Attach(CWnd* pVideoWnd, int nLines);
  // Forgets the video window; the overlay windows stay.
  void Detach();
  // Traces "set OSD %d:%s", makes slot nIndex's window when it can (hidden)
  // and sets its text. A slot without a window ignores the text.
  void SetText(int nIndex, const QString& strText, void* pReserved = nullptr);
  // Traces "show osd:%d", places the overlays, makes the slot's window when
  // it can and shows it, whatever nReserved says.
  void Show(int nIndex, int nReserved);
  // Places each existing overlay over the video window (slot 0: its top-left
  // quarter). Nothing while detached.
  void UpdatePos();

 protected:
  // TRUE when the slot has a window object; only slot 0 gets one, and only
  // while a video window is attached.
  BOOL CreateOsdWnd(int nIndex);

  QPointer<CWnd> m_pVideoWnd;  // cleared when the video window goes while attached
  int m_nLines = 0;
  std::array<QPointer<COsdWnd>, 5> m_pOsdWnd;  // cleared when the video window frees them
};
