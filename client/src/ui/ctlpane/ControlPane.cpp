/*
 * Fills the pane with one tab control and hands camera selection, language changes and resizing on
 * to the pages inside it. Create must succeed before the other calls do anything useful: until
 * mCreated is set, AttachCamera, Retranslate and SaveState return at once and PreferredHeight
 * gives 0. The kPages table ties a page's id, caption and icon together by position, so its order
 * and that of the array in Create have to match.
 */
#include "ControlPane.h"

#include <QPainter>

#include <algorithm>

#include "ImagePane.h"
#include "LangMan.h"
#include "PtzPane.h"
#include "PtzPan.h"
#include "PtzPattern.h"
#include "PtzPreset.h"
#include "PtzTrack.h"
#include "livehost.h"
#include "platform/profile.h"
#include "platform/resdir.h"

namespace {

// Create builds the page with controlId, and Retranslate finds its tab item again by the same id.
struct PageSpec {
  int controlId;
  int caption;  // language string
};

// In item order; the image index is the position.
constexpr PageSpec kPages[6] = {{3011, 4010}, {3012, 4011}, {3013, 209}, {3014, 210}, {3015, 211}, {3016, 212}};

std::string Red(const char* name) { return platform::ResourcePath(std::string("red/") + name); }

// A strip of icons of one size on magenta, cut into a list.
void LoadImageList(const char* file, int size, CImageListEx* list) {
  // A file that is missing or unreadable gives a null image, and the list stays as it was.
  QImage strip(QString::fromStdString(Red(file)));
  if (strip.isNull()) return;
  // The loop below reads a scan line as 32-bit QRgb values, which is right only in a 32-bit
  // format.
  strip = strip.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < strip.height(); ++y) {
    // The mask leaves out the alpha byte, so magenta matches whatever its alpha; 0 is fully
    // transparent.
    auto* line = reinterpret_cast<QRgb*>(strip.scanLine(y));
    for (int x = 0; x < strip.width(); ++x)
      if ((line[x] & 0xFFFFFF) == 0xFF00FF) line[x] = 0;
  }
  // Only whole icons are cut: a strip 100 pixels wide at size 24 gives four, at 0, 24, 48 and 72,
  // and the last 4 pixels are dropped.
  for (int x = 0; x + size <= strip.width(); x += size) list->Add(QPixmap::fromImage(strip.copy(x, 0, size, size)));
}

CStringEx Caption(int stringId) { return CStringEx(LiveString(stringId).c_str()); }

}  // namespace

ControlPane::ControlPane(ctlpane::CameraGetter camera, QWidget* parent)
    : QWidget(parent), mCamera(std::move(camera)) {}

ControlPane::~ControlPane() {
  // Saved first, while the tab control and its pages still exist.
  SaveState();
  // The pages are the pane's: the tab control only borrows them, and copes
  // with their going first.
  delete mPtz;
  delete mImage;
  delete mPreset;
  delete mTrack;
  delete mPattern;
  delete mPan;
  delete mTabs;
  mTabs = nullptr;
}

// mCreated is set only at the end of Create, so a control that was half built never overwrites the
// stored arrangement.
void ControlPane::SaveState() {
  if (mCreated && mTabs) mTabs->SaveState();
}

bool ControlPane::Create() {
  if (mCreated) return true;
  auto tabs = std::make_unique<OutlookTabCtrlExCustom>();
  if (!tabs->Create(OutlookTabCtrlBase::kWsVisible | OutlookTabCtrlBase::kWsBorder, QRect(5, 5, 235, 435), this,
                    kTabCtrlId))
    return false;
  // Up to here a failure frees the control by itself; from here the destructor deletes it.
  mTabs = tabs.release();
  // The pages get the getter rather than a camera, since the selection changes during their life.
  mPtz = new PtzPane(kPages[0].controlId, mCamera, mTabs);
  mImage = new ImagePane(kPages[1].controlId, mCamera, mTabs);
  mPreset = new PtzPreset(kPages[2].controlId, mCamera, mTabs);
  mTrack = new PtzTrack(kPages[3].controlId, mCamera, mTabs);
  mPattern = new PtzPattern(kPages[4].controlId, mCamera, mTabs);
  mPan = new PtzPan(kPages[5].controlId, mCamera, mTabs);
  // Same order as kPages: index i below picks the page, its caption and its icons.
  QWidget* pages[6] = {mPtz, mImage, mPreset, mTrack, mPattern, mPan};
  for (int i = 0; i < 6; ++i)
    if (!mTabs->AddItem(-1, pages[i], Caption(kPages[i].caption), i, i)) return false;

  // Missing icons leave the items without them.
  CImageListEx tab(24, 24), button(16, 16), tabOff(24, 24), buttonOff(16, 16);
  LoadImageList("ctl_tabs.png", 24, &tab);
  LoadImageList("ctl_buttons.png", 16, &button);
  LoadImageList("ctl_tabs_off.png", 24, &tabOff);
  LoadImageList("ctl_buttons_off.png", 16, &buttonOff);
  mTabs->SetImageLists(&tab, &button, &tabOff, &buttonOff);
  mTabs->ShowCaption(true);
  mTabs->SetSplitterDraggable(true);
  mTabs->ShowMenuButton(false);
  // Loaded after the items were added, as the arrangement is one of existing pages.
  if (!mTabs->LoadState()) {
    // First start, or a stored arrangement that does not fit: the default
    // one, with Track, Pattern and Auto Pan as buttons.
    platform::AppProfile().RemoveSection(OutlookTabCtrlBase::kStateSection);
    for (int i = 0; i < 3; ++i) mTabs->ShowNextButton();
  }
  // The rectangle given to Create above was provisional; the control fills the pane from here on.
  mTabs->setGeometry(rect());
  mTabs->Update();
  mCreated = true;
  return true;
}

// The PTZ page has to come first: for an NVR channel it selects the channel that the image page
// then reads.
void ControlPane::AttachCamera() {
  if (!mCreated) return;
  mPtz->AttachCamera();
  mImage->AttachCamera();
  mPreset->AttachCamera();
  mTrack->AttachCamera();
}

void ControlPane::Retranslate() {
  if (!mCreated) return;
  CLangMan& lang = LiveLang();
  mPtz->Retranslate();
  // These four have their texts translated from here, by the section named after their template
  // id; the PTZ and image pages do it themselves.
  for (auto [page, section] : {std::pair<QWidget*, int>{mPreset, PtzPreset::kTemplateId},
                               {mTrack, PtzTrack::kTemplateId},
                               {mPattern, PtzPattern::kTemplateId},
                               {mPan, PtzPan::kTemplateId}})
    lang.TranslateWindow(page, std::to_string(section));
  mImage->Retranslate();
  // A page without an item is skipped.
  for (const PageSpec& p : kPages)
    if (OutlookTabCtrlBase::TabItem* item = mTabs->FindItemByPageId(p.controlId)) item->caption = Caption(p.caption);
  mTabs->update();
}

// What surrounds the page area keeps its height, and the tallest page replaces the area itself.
// With a pane of 435, a page area of 300 and a content of 350, the result is 435 - 300 + 350 =
// 485.
int ControlPane::PreferredHeight() const {
  if (!mCreated) return 0;
  constexpr int kPageBottomMargin = 6;
  int content = 0;
  // QRect's bottom is the last row inside, hence the + 1: a lowest child at y 100 with height 22
  // has bottom 121, which makes 128 with the margin.
  for (const QWidget* page : {static_cast<const QWidget*>(mPtz), static_cast<const QWidget*>(mImage),
                              static_cast<const QWidget*>(mPreset), static_cast<const QWidget*>(mTrack),
                              static_cast<const QWidget*>(mPattern), static_cast<const QWidget*>(mPan)})
    content = std::max(content, page->childrenRect().bottom() + 1 + kPageBottomMargin);
  return height() - mTabs->GetPageArea().height() + content;
}

void ControlPane::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // A resize can arrive before Create has made the control.
  if (mTabs) {
    mTabs->setGeometry(rect());
    mTabs->Update();
  }
}

void ControlPane::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  // Seen only where the tab control does not cover the pane.
  dc.fillRect(rect(), QColor(0xFF, 0x00, 0xFF));
}
