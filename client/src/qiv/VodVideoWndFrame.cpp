/*
 * Picks the pane class from the page number the host reports, asked afresh each time a pane is
 * made.
 */
#include "VodVideoWndFrame.h"

#include "NvrVodVideoWnd.h"
#include "VumoCloudVideoWnd.h"
#include "livehost.h"

VideoWnd* VodVideoWndFrame::CreateVideoWnd(QWidget* parent) {
  switch (LivePlaybackPage()) {
    case 1:
      return new NvrVodVideoWnd(parent);
    case 2:
    case 3:
      return new VumoCloudVideoWnd(parent);
    default:
      return new VodVideoWnd(parent);
  }
}
