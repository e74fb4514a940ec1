/*
 * Runs a playback page: a grid of panes, a time line, a calendar and a control strip, tied
 * together by one handler for timers, commands and messages. Choosing a day resets the time line
 * and fills it from the local database or from searches on other threads, whose results come back
 * as posted messages. Buttons and lists act on the panes ActOnPanes picks, and a timer polls the
 * selected player for the slider and the text. DestroyWindow stores the settings and ends the
 * searches before the time line and the grid are deleted.
 */
#include "PlayerPageEx.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCursor>
#include <QDate>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

#include "DBMan.h"
#include "IniConfig.h"
#include "LangMan.h"
#include "LiveMessages.h"
#include "TimeLineCtrl.h"
#include "VodVideoWnd.h"
#include "VodVideoWndFrame.h"
#include "WindowPlacement.h"
#include "debugtrace.h"
#include "imagebutton.h"
#include "livehost.h"
#include "platform/resdir.h"
#include "platform/qt/qtwinmsg.h"
#include "playbackdevice.h"
#include "staticbk.h"
#include "tessel/basewnd.h"
#include "tessel/resmodule.h"
#include "tessel/sliderctrlex.h"
#include "tessel/staticex.h"
#include "widgetmsg.h"
#include "wzdtooltipctrl.h"

// What a search's callback needs to name its page and itself: the page's
// window (a handle, checked by the message layer) and the search's id
// (never reused), so a result for a page or search already gone is dropped.
struct PlayerPageSearchTicket {
  platform::WindowHandle hwnd;
  uint32_t searchId;
};

namespace {

// Numerator and denominator, from slowest to fastest. FillCombos counts on 1X being at index 5.
constexpr int kSpeeds[11][2] = {{1, 32}, {1, 16}, {1, 8}, {1, 4}, {1, 2}, {1, 1},
                                {2, 1},  {4, 1},  {8, 1}, {16, 1}, {32, 1}};

// Language ids.
constexpr int kStrIconTips = 176;  // 176-179
constexpr int kStrClose = 152, kStrPush = 1070, kStrPop = 1069;
// In the order of the source numbers 0 to 3, because the list's index is used directly as the
// source.
constexpr int kStrSources[4] = {204, 205, 226, 249};
// Runs parallel to kLayoutCounts: the same index gives the text and the number of panes.
constexpr int kStrLayouts[4] = {148, 149, 150, 151};
constexpr int kLayoutCounts[4] = {1, 4, 9, 16};
constexpr int kStrApply[2] = {153, 154};
constexpr int kStrLayoutTip = 4006, kStrSpeedTip = 173, kStrApplyTip = 142;
constexpr int kStrOpen = 175, kStrPlay = 145, kStrPause = 146, kStrStop = 168, kStrSnap = 4005;
constexpr int kStrMute = 157, kStrUnmute = 158;

// Legend icons: the record kinds of 3037-3040 (time line numbering).
constexpr int kIconKinds[4] = {0, 2, 3, 1};

// Control strip buttons from x 500, 52 x 21, 4 pixels apart.
constexpr int kButtonX = 500, kButtonY = 4, kButtonW = 52, kButtonH = 21, kButtonGap = 4;
constexpr uint32_t kBaseColour = RGB(18, 149, 205);

// A function-local static exists before its first use whatever the start-up order. While it is
// empty, OnContextMenu shows the real menu.
std::function<int(QMenu*)>& MenuHook() {
  static std::function<int(QMenu*)> hook;
  return hook;
}

// The search callback, on the search's thread: only posts.
extern "C" void PlayerPageOnSearchResults(void* user, PlaybackDevice*) {
  const auto* ticket = static_cast<const PlayerPageSearchTicket*>(user);
  if (ticket == nullptr) return;
  // The page's handle also travels as the first parameter, so that OnSearchDone can check that the
  // result is meant for its window.
  platform::PostMessage(ticket->hwnd, PlayerPageEx::kMsgSearchDone, ticket->hwnd, ticket->searchId);
}

QString Text(int id) { return QString::fromStdString(LiveString(id)); }

std::string PlaybackImage(const std::string& name) { return platform::ResourcePath("playback/" + name); }

// The three tiles of a strip, from the resource folder whatever the current one.
void SetTiles(CStaticEx* strip, const char* left, const char* middle, const char* right) {
  strip->SetImage(PlaybackImage(left).c_str(), PlaybackImage(middle).c_str(), PlaybackImage(right).c_str());
}

// Local midnight. The C fields count years from 1900 and months from 0, so March 2024 is stored as
// 124 and 2; a daylight flag of -1 lets mktime work out summer time for that date.
time_t DayStart(const QDate& day) {
  std::tm tm{};
  tm.tm_year = day.year() - 1900;
  tm.tm_mon = day.month() - 1;
  tm.tm_mday = day.day();
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// The last second of the local day. It is computed from the calendar fields and not as the start
// plus 86399, because a day on which the clocks change is shorter or longer than that.
time_t DayEnd(const QDate& day) {
  std::tm tm{};
  tm.tm_year = day.year() - 1900;
  tm.tm_mon = day.month() - 1;
  tm.tm_mday = day.day();
  tm.tm_hour = 23;
  tm.tm_min = 59;
  tm.tm_sec = 59;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// key=value lines; 0 when the key is missing.
int ProgressValue(const std::string& text, const std::string& key) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    // The equals sign is part of the comparison, so a key that is only the beginning of a longer
    // one does not match. The number is read up to the first character that is no digit:
    // totalSecond=3600 gives 3600.
    if (line.compare(0, key.size() + 1, key + "=") == 0) return std::atoi(line.c_str() + key.size() + 1);
    at = end + 1;
  }
  return 0;
}

// The resource module of the skinned controls, loaded once per folder: a
// missing folder is looked for again by the next page.
HINSTANCE PlayerResourceModule() {
  static std::mutex mu;
  static std::map<std::string, HINSTANCE> loaded;
  // Held across the load as well, so two callers cannot both miss the entry and load the same
  // folder twice.
  std::lock_guard<std::mutex> lock(mu);
  const std::string folder = platform::ResourcePath(PlayerPageEx::kPlayerRes);
  auto it = loaded.find(folder);
  if (it != loaded.end()) return it->second;
  const HINSTANCE module = tessel::LoadResourceModule(folder);
  if (module != 0) loaded[folder] = module;
  return module;
}

// The progress text: the skin's text static draws one large line; both
// lines of the position and the clock fit the bar's 25 pixels only smaller.
class ProgressStatic : public CStaticEx {
 protected:
  void Draw(CDC* pDC) override {
    QString text = GetWindowText();
    // The text joins its two lines with a carriage return and a line feed; only the line feed is
    // wanted as the break when drawing.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.isEmpty()) return;
    QFont font = pDC->font();
    font.setPixelSize(11);
    font.setBold(true);
    // The font and the pen are changed only between save and restore, so later drawing on the same
    // device context keeps its own.
    pDC->save();
    pDC->setFont(font);
    const COLORREF colour = GetSystemColor(SYSCLR_BASE);
    pDC->setPen(QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)));
    pDC->drawText(QRect(0, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    pDC->restore();
  }
};

}  // namespace

// Builds 22 items: the 11 speeds, then the same 11 again with a minus sign. The data holds the
// numerator in the upper 16 bits and the denominator in the lower: 1/4X is 1 * 65536 + 4 = 65540.
// The sign is in the text only, so both halves carry equal data.
std::vector<PlayerPageEx::SpeedItem> PlayerPageEx::SpeedItems() {
  std::vector<SpeedItem> items;
  for (const char* sign : {"", "-"}) {
    for (const auto& s : kSpeeds) {
      char text[32];
      if (s[0] == 1 && s[1] == 1) std::snprintf(text, sizeof text, "%s1X", sign);
      else if (s[1] == 1) std::snprintf(text, sizeof text, "%s%dX", sign, s[0]);
      else std::snprintf(text, sizeof text, "%s%d/%dX", sign, s[0], s[1]);
      items.push_back({text, static_cast<uint32_t>(s[0] * 65536) | static_cast<uint32_t>(s[1])});
    }
  }
  return items;
}

// Undoes the packing of SpeedItems: 65540 gives 1 / 4 = 0.25. Only the low 8 bits of each half are
// read, which is enough for the largest value, 32. A zero denominator, as from an item without
// data, means normal speed.
double PlayerPageEx::SpeedOf(uint32_t data) {
  const uint32_t den = data & 0xFF;
  if (den == 0) return 1.0;
  return static_cast<double>((data >> 16) & 0xFF) / den;
}

std::string PlayerPageEx::ProgressText(int p, int t, int64_t base) {
  // With no length known there is nothing to show, and an empty text also clears the display.
  if (t == 0) return "";
  const time_t clock = static_cast<time_t>(base + p);
  std::tm tm{};
  localtime_r(&clock, &tm);
  char when[64];
  std::snprintf(when, sizeof when, "%04d.%02d.%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  char text[160];
  // The length decides the form for both times: 75 of 600 seconds reads 01:15 / 10:00, while 75 of
  // 4000 reads 00:01:15 / 01:06:40. The second line is the local clock time of the position, base
  // plus p.
  if (t < 3600) {
    std::snprintf(text, sizeof text, "%02d:%02d / %02d:%02d\r\n(%s)", p / 60, p % 60, t / 60, t % 60, when);
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d / %02d:%02d:%02d\r\n(%s)", p / 3600, p / 60 % 60, p % 60,
                  t / 3600, t / 60 % 60, t % 60, when);
  }
  return text;
}

void PlayerPageEx::SetMenuHook(std::function<int(QMenu*)> hook) { MenuHook() = std::move(hook); }

// The source is read once, here. OnSourceChanged goes to the host and leaves this page's mSource
// alone.
PlayerPageEx::PlayerPageEx(QWidget* parent) : QWidget(parent), mSource(LivePlaybackPage()) {
  setFocusPolicy(Qt::ClickFocus);
}

PlayerPageEx::~PlayerPageEx() {
  // Comes before the window is released, because stopping the timers still needs the handle.
  DestroyWindow();
  platform::qt::ReleaseWindowFor(this);
}

bool PlayerPageEx::Create(unsigned dialogId, QWidget* parent) {
  setObjectName(QString::number(dialogId));
  setParent(parent);
  setAutoFillBackground(true);
  // The handler and the handle must be in place before OnInitDialog, which starts timers on that
  // handle.
  platform::qt::SetWidgetHandler(this, this);
  mHwnd = platform::qt::WindowFor(this);
  return OnInitDialog();
}

// Builds the page in an order that matters: the time line takes a pointer to the grid, so the grid
// comes first, and mCreated is set last because Layout does nothing before it. A skin that fails
// to load still gives a working page without bar and strip, and the answer stays true.
bool PlayerPageEx::OnInitDialog() {
  // What the template holds: the calendar, the placeholder and the icons.
  mCalendar = new QCalendarWidget(this);
  mCalendar->setObjectName(QString::number(kCalendar));
  mCalendar->setGridVisible(true);
  // A user's pick is the day selection; a selection made by the page is not.
  connect(mCalendar, &QCalendarWidget::clicked, this, [this](QDate d) { SelectDay(d); });
  connect(mCalendar, &QCalendarWidget::activated, this, [this](QDate d) { SelectDay(d); });
  mPlaceholder = new QWidget(this);
  mPlaceholder->setObjectName(QString::number(kPlaceholder));
  mPlaceholder->setGeometry(200, 300, 600, 200);
  mTips = new CWzdToolTipCtrl(this);
  for (int i = 0; i < 4; ++i) {
    auto* icon = new QLabel(this);
    icon->setObjectName(QString::number(kFirstIcon + i));
    QPixmap swatch(21, 20);
    // Filled with the time line's own colour for that record kind, so the legend and the rows
    // agree.
    swatch.fill(RecordKindColor(kIconKinds[i]));
    icon->setPixmap(swatch);
    icon->resize(21, 20);
    mIcons.push_back(icon);
    mTips->AddWindowTool(kFirstIcon + i, Text(kStrIconTips + i));
  }

  CreateGrid();
  CreateTimeLine();
  // One millisecond only defers the first search to the event loop, by which time the page is
  // complete.
  platform::SetTimer(mHwnd, kTimerFirstSearch, 1);
  if (LoadSkin()) {
    CreateControls();
    FillCombos();
  }
  platform::SetTimer(mHwnd, kTimerProgress, kProgressMs);
  // Without the skin there is no slider, so this pointer and those of the strip, bar and text are
  // tested before use.
  if (mSlider) {
    mSlider->SetRange(0, kSliderMax);
    mSlider->SetPos(0);
  }
  PersistWindowPlacement(this, false, kPlacement, false);
  mCreated = true;
  Layout();
  return true;
}

void PlayerPageEx::CreateGrid() {
  mGrid = new VodVideoWndFrame(this);
  mGrid->SetVideoWndCount(kMaxPanes);
  mGrid->Create(kGrid);
  mGrid->show();
  mGrid->LoadState(kGridSection);
  // The page always starts with its default count of panes shown.
  mGrid->SetWindowMode(mSource == 2 || mSource == 3 ? 1 : 4);
  // A pane is selected from the start, so commands that act on the selected pane have a target.
  mGrid->SelectVideoWnd(mGrid->GetVideoWndAt(0));
  for (int i = 0; i < mGrid->GetVideoWndCount(); ++i)
    if (auto* pane = dynamic_cast<VodVideoWnd*>(mGrid->GetVideoWndAt(i))) pane->SetVodConfigCB(this);
}

void PlayerPageEx::CreateTimeLine() {
  mTimeLine = new FileTimeLineCtrl(this, kTimeLine);
  mTimeLine->setGeometry(mPlaceholder->geometry());
  mTimeLine->show();
  // This timer belongs to the time line's own window and not to the page, so DestroyWindow has to
  // stop it with that window's handle.
  platform::SetTimer(platform::qt::WindowFor(mTimeLine), TimeLineCtrl::kTimerPlayPosition, kProgressMs);
  mTimeLine->mHeader = mTimeLine->CreateHeaderRow();
  const time_t today = DayStart(QDate::currentDate());
  mTimeLine->SetTimeLimits(today, today + 86400);
  mTimeLine->SetZoomSpan(TimeLineCtrl::kTwoHoursMs);
  mTimeLine->mPaneGrid = mGrid;
  // The placeholder served only to give the time line its first rectangle; Layout sets the final
  // one.
  delete mPlaceholder;
  mPlaceholder = nullptr;
  mTimeLine->mNameWidth = 120;
  mTimeLine->raise();
  mTimeLine->CreateChannelRows();
}

// On false the bar, the strip and their controls are not created, and the lookups by id answer
// null.
bool PlayerPageEx::LoadSkin() {
  const HINSTANCE module = PlayerResourceModule();
  if (module == 0) {
    CDT_TRACE(3)("%s", "load wmploc.dll fail!");
    return false;
  }
  CBaseWnd::SetResourceHandle(module);
  if (CBaseWnd::GetSystemColor(SYSCLR_BASE) != kBaseColour) CBaseWnd::SetSystemColor(SYSCLR_BASE, kBaseColour);
  return true;
}

// One stem names three pictures: Ctrl_Play loads Ctrl_Play.bmp, Ctrl_PlayUp.bmp and
// Ctrl_PlayDown.bmp. The object name is the control id, which Button uses to find it again. The
// rectangle is set a second time after the pictures, so that it holds even if loading them resizes
// the button.
ImageButton* PlayerPageEx::MakeButton(QWidget* parent, int id, const std::string& image, int tip, QRect rect) {
  auto* button = new ImageButton(parent);
  button->setObjectName(QString::number(id));
  button->setGeometry(rect);
  button->SetImages(PlaybackImage(image + ".bmp"), PlaybackImage(image + "Up.bmp"), PlaybackImage(image + "Down.bmp"));
  button->setGeometry(rect);
  button->setToolTip(Text(tip));
  button->show();
  return button;
}

// The object name carries the id by which Combo finds the list. A tip of 0 leaves the list without
// a tooltip.
QComboBox* PlayerPageEx::MakeCombo(QWidget* parent, int id, int tip) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::number(id));
  if (tip != 0) combo->setToolTip(Text(tip));
  // The strip paints its combos black: their texts in white.
  QPalette pal = combo->palette();
  for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) pal.setColor(role, Qt::white);
  combo->setPalette(pal);
  // A user's choice is the control's selection change; the page's own
  // selections are not.
  connect(combo, &QComboBox::activated, combo, [combo] { vyrui::SendCommandToParent(combo, vyrui::CBN_SELCHANGE); });
  combo->show();
  return combo;
}

// The rectangles given here are only starting values; Layout places the controls. The nesting
// matters more: the slider sits in the track, the track and the text in the bar, and the lists and
// play buttons in the strip. Bar, strip and slider name the page as receiver, since it handles
// their messages.
void PlayerPageEx::CreateControls() {
  const DWORD style = WS_CHILD | WS_VISIBLE;
  // The bar and the track keep their pictures: the text and the slider on
  // them draw over those instead of black.
  mBar = new StaticBK();
  mBar->ModifyBaseWndStyle(0, SES_HTILE3 | BWS_BMPCACHE);
  mBar->Create(this, CRect(0, 0, 800, 25), kProgressBar, style);
  SetTiles(mBar, "Slide_Left.bmp", "Slide_Center.bmp", "Slide_Right.bmp");
  mBar->SetMsgReceiver(mHwnd);
  mStrip = new StaticBK();
  mStrip->ModifyBaseWndStyle(0, SES_HTILE3);
  mStrip->Create(this, CRect(0, 25, 800, 55), kStrip, style);
  SetTiles(mStrip, "Back_Bottom.bmp", "Back_Bottom.bmp", "Back_Bottom.bmp");
  mStrip->SetMsgReceiver(mHwnd);

  // These two sit on the bar and not on the strip, because the bar stays visible when the page is
  // collapsed and they are needed to open or close it then.
  mCloseButton = MakeButton(mBar, kCloseButton, "Sys_Close", kStrClose, QRect(0, 4, 17, 17));
  mCollapseButton = MakeButton(mBar, kCollapseButton, "push", kStrPush, QRect(0, 4, 17, 17));
  const std::pair<int, std::pair<const char*, int>> buttons[] = {
      {kOpenButton, {"Ctrl_Open", kStrOpen}}, {kPlayButton, {"Ctrl_Play", kStrPlay}},
      {kPauseButton, {"Ctrl_Pause", kStrPause}}, {kStopButton, {"Ctrl_Stop", kStrStop}},
      {kSnapButton, {"Ctrl_Snap", kStrSnap}},   {kMuteButton, {"Ctrl_AudioClose", kStrMute}}};
  int x = kButtonX;
  // The table's order is the order on screen: each step is 52 + 4 pixels, so the buttons start at
  // 500, 556, 612 and so on.
  for (const auto& [id, look] : buttons) {
    mStripButtons.push_back(MakeButton(mStrip, id, look.first, look.second, QRect(x, kButtonY, kButtonW, kButtonH)));
    x += kButtonW + kButtonGap;
  }
  MakeCombo(mStrip, kLayoutCombo, kStrLayoutTip);
  MakeCombo(mStrip, kSourceCombo, 0);
  MakeCombo(mStrip, kApplyCombo, kStrApplyTip);
  MakeCombo(mStrip, kSpeedCombo, kStrSpeedTip);

  mTrack = new StaticBK();
  mTrack->ModifyBaseWndStyle(0, SES_HTILE3 | BWS_BMPCACHE);
  mTrack->Create(mBar, CRect(130, 4, 400, 17), kTrack, style);
  SetTiles(mTrack, "Slide_Mide.bmp", "Slide_Mide.bmp", "Slide_Mide.bmp");
  mText = new ProgressStatic();
  mText->ModifyBaseWndStyle(0, SES_TEXT | BWS_DRAWBK);
  mText->SetDrawTextFlags(0);
  mText->Create(mBar, CRect(400, 0, 600, 25), kProgressText, style);
  mSlider = new CSliderCtrlEx();
  mSlider->ModifyBaseWndStyle(0, BWS_DRAWBK);
  mSlider->Create(mTrack, CRect(0, 0, 270, 13), kSlider, style);
  mSlider->SetImage(3882, 3884, 3883, 3882, 3881);
  mSlider->SetMargin(CRect(3, 0, 3, 0), CRect(5, 0, 5, 0));
  mSlider->SetMsgReceiver(mHwnd);
}

// Puts the stored settings into the lists. Setting an index from code does not raise the activated
// signal, so the change handlers do not run while the lists are filled.
void PlayerPageEx::FillCombos() {
  mMute = IniInt("mute", 0) != 0;
  SetMuteLook();

  QComboBox* layout = Combo(kLayoutCombo);
  // Must match the pane count chosen in CreateGrid: with sources 2 and 3 only the single-pane
  // layout is offered.
  const int layouts = (mSource == 2 || mSource == 3) ? 1 : 4;
  for (int i = 0; i < layouts; ++i) layout->addItem(Text(kStrLayouts[i]), kLayoutCounts[i]);
  layout->setCurrentIndex(layout->findData(mGrid->GetWindowMode()));

  QComboBox* source = Combo(kSourceCombo);
  for (int id : kStrSources) source->addItem(Text(id));
  const int current = SourceRef();
  // A source outside 1 to 3 is shown as the first entry, the local recordings.
  source->setCurrentIndex(current >= 1 && current <= 3 ? current : 0);

  QComboBox* apply = Combo(kApplyCombo);
  for (int id : kStrApply) apply->addItem(Text(id));
  // Without a stored value the commands apply to all channels.
  apply->setCurrentIndex(IniInt("applyAllChannels", 1) != 0 ? 1 : 0);

  QComboBox* speed = Combo(kSpeedCombo);
  for (const SpeedItem& item : SpeedItems()) speed->addItem(QString::fromStdString(item.text), item.data);
  // The first item of a data value is the forward one.
  speed->setCurrentIndex(speed->findData(static_cast<uint32_t>(IniInt("speed", kDefaultSpeed))));
  // A stored value that matches no item gives index -1, which would leave the list blank.
  if (speed->currentIndex() < 0) speed->setCurrentIndex(5);  // "1X"
}

namespace {

// The width at which the list's widest item shows whole: the style's frame
// and arrow around the text field, which keeps a pixel either side of it.
int WidthForItems(QComboBox* combo) {
  QStyleOptionComboBox opt;
  opt.initFrom(combo);
  // The 200 pixels are only a trial width. What the style takes for frame and arrow is the
  // difference to the edit field: a field of 170 means 30 extra, so a widest text of 60 gives 60 +
  // 2 + 30 = 92.
  opt.rect = QRect(0, 0, 200, 26);
  opt.editable = combo->isEditable();
  opt.frame = combo->hasFrame();
  const int field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo).width();
  const QFontMetrics metrics = combo->fontMetrics();
  int widest = 0;
  for (int i = 0; i < combo->count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
  return widest + 2 + (opt.rect.width() - field);
}

}  // namespace

// Places everything from the bottom up: the calendar in the lower left corner, the time line to
// its right, the strip above the time line, the bar above the strip, and the grid in whatever
// height is left. When collapsed, only the grid and the bar with its two buttons stay visible.
void PlayerPageEx::Layout() {
  // Resize events also arrive while the page is being built and after it was torn down, when the
  // children do not exist.
  if (!mCreated || mDestroyed) return;
  const QRect page = rect();
  // The collapsed bar moves down by the calendar's height less its own, to
  // the page's bottom edge: the calendar is that tall at least.
  const QSize calSize(mCalendar->sizeHint().width(),
                      std::max(mCalendar->sizeHint().height(), kCollapseShift + kBarHeight));
  // In Qt the bottom of a rectangle is its last pixel row, top + height - 1, hence the + 1 here
  // and in the lines below. In a page 900 high a calendar of 250 starts at 650.
  const QRect cal(page.left(), page.bottom() + 1 - calSize.height(), calSize.width(), calSize.height());
  mCalendar->setGeometry(cal);
  const QRect line(QPoint(cal.right() + 1 + 27, cal.top() + 55), QPoint(page.right() - 2, page.bottom() - 2));
  mTimeLine->setGeometry(line);
  for (int i = 0; i < static_cast<int>(mIcons.size()); ++i)
    mIcons[i]->setGeometry(line.left() - 2 - 21, line.top() + 38 + i * 30, 21, 20);
  const QRect strip(line.left() - 25, line.top() - 30, line.right() + 1 - (line.left() - 25), 30);
  QRect bar(strip.left(), strip.top() - kBarHeight, strip.width(), kBarHeight);
  // Collapsed, the bar also widens to the left page edge, as the calendar beside it is hidden.
  if (mCollapsed) bar = QRect(0, bar.top() + kCollapseShift, strip.right() + 1, kBarHeight);
  if (mStrip) {
    mStrip->setGeometry(strip);
    // A list narrower than its longest item would cut it ("4 Wir"): it grows
    // to fit, and the lists and buttons right of it move along, keeping
    // their gaps.
    struct Place {
      int id, x, width;
    };
    // Must stay sorted from left to right, because the shift collected below applies to the lists
    // that follow.
    static constexpr Place kPlaces[] = {{kSourceCombo, 4, 73}, {kLayoutCombo, 82, 58}, {kSpeedCombo, 144, 64},
                                        {kApplyCombo, 212, 120}};
    int shift = 0;
    for (const Place& place : kPlaces) {
      QComboBox* combo = Combo(place.id);
      // A source list that needs 90 pixels instead of 73 adds 17 to the shift, so the layout list
      // moves from 82 to 99. A list is not made narrower than its table width.
      const int width = std::max(place.width, WidthForItems(combo));
      combo->setGeometry(place.x + shift, 2, width, 30 - 4);
      shift += width - place.width;
    }
    const QComboBox* lastList = Combo(kPlaces[std::size(kPlaces) - 1].id);
    // The last list normally ends at 332, so the lists can grow by 164 pixels together before the
    // buttons leave x 500.
    int x = std::max(kButtonX, lastList->geometry().right() + 1 + kButtonGap);
    for (ImageButton* b : mStripButtons) {
      b->move(x, kButtonY);
      x += kButtonW + kButtonGap;
    }
    mBar->setGeometry(bar);
    // Keeps 415 pixels at the right for the text and the two buttons: a bar of 1000 puts the
    // track's end at 585, making it 455 wide. The lower bound of 131 keeps the track at least 1
    // pixel wide on a narrow page.
    const int trackRight = std::max(131, bar.width() - 415);
    mTrack->setGeometry(130, 4, trackRight - 130, 13);
    mSlider->setGeometry(0, 0, mTrack->width(), 13);
    mText->setGeometry(trackRight + 8, 0, 200, 25);
    mCloseButton->move(bar.width() - 4 - mCloseButton->width(), 4);
    mCollapseButton->move(mCloseButton->x() - 4 - mCollapseButton->width(), 4);
  }
  // Without a skin the bar's height is still left free above the strip's place. On a very low page
  // the height is held at 0 instead of going negative.
  const int gridBottom = (mStrip ? bar.top() : strip.top() - kBarHeight) - 1;
  mGrid->setGeometry(0, page.top(), page.width(), std::max(0, gridBottom - page.top()));
  const bool shown = !mCollapsed;
  for (QWidget* w : std::initializer_list<QWidget*>{mCalendar, mTimeLine}) w->setVisible(shown);
  for (QLabel* icon : mIcons) icon->setVisible(shown);
  if (mStrip) {
    for (QWidget* w : std::initializer_list<QWidget*>{mSlider, mTrack, mText, mStrip}) w->setVisible(shown);
    for (ImageButton* b : mStripButtons) b->setVisible(shown);
  }
}

void PlayerPageEx::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Layout();
}

void PlayerPageEx::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The page hides the one that had the focus: without it here, no key of
  // the operator's would reach the page.
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr || !isAncestorOf(focus)) setFocus(Qt::OtherFocusReason);
  // The source may have been changed while this page was hidden, so the list is set again each
  // time it is shown.
  if (QComboBox* source = Combo(kSourceCombo)) {
    const int current = SourceRef();
    source->setCurrentIndex(current >= 1 && current <= 3 ? current : 0);
  }
}

void PlayerPageEx::keyPressEvent(QKeyEvent* e) {
  // Escape counts only without a modifier key; accepting the event keeps it from travelling on to
  // the parent.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    OnClose();
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

// Null when the skin did not load, so callers outside the skinned part must test the result. Only
// direct children of the strip are searched.
QComboBox* PlayerPageEx::Combo(int id) const {
  return mStrip ? mStrip->findChild<QComboBox*>(QString::number(id), Qt::FindDirectChildrenOnly) : nullptr;
}

ImageButton* PlayerPageEx::Button(int id) const {
  // The strip is searched first and then the bar, since the close and collapse buttons live on the
  // bar.
  for (QWidget* parent : std::initializer_list<QWidget*>{mStrip, mBar}) {
    if (!parent) continue;
    if (auto* b = parent->findChild<ImageButton*>(QString::number(id), Qt::FindDirectChildrenOnly)) return b;
  }
  return nullptr;
}

std::string PlayerPageEx::ProgressTextShown() const { return mText ? mText->GetWindowText().toStdString() : ""; }

std::vector<PlaybackDevice*> PlayerPageEx::Searches() const {
  std::vector<PlaybackDevice*> out;
  for (const Search& s : mSearches) out.push_back(s.device);
  return out;
}

int PlayerPageEx::IniInt(const char* key, int def) const { return mHost.ini ? mHost.ini->GetInt(kSection, key, def) : def; }

void PlayerPageEx::IniWrite(const char* key, int value) {
  if (mHost.ini) mHost.ini->WriteInt(kSection, key, value);
}

// Index 1 is the all-channels entry. Without the list the answer is false, and commands then reach
// the selected pane only.
bool PlayerPageEx::ApplyToAll() const {
  QComboBox* apply = Combo(kApplyCombo);
  return apply && apply->currentIndex() == 1;
}

// A backward item gives the same positive speed as its forward twin, because the data holds no
// sign.
double PlayerPageEx::GetPlaySpeed() {
  QComboBox* speed = Combo(kSpeedCombo);
  if (!speed || speed->currentIndex() < 0) return 1.0;
  return SpeedOf(speed->currentData().toUInt());
}

// The panes a command works on. With apply-to-all and a layout of 4 these are panes 0 to 3, so
// hidden panes are left out. In a single-pane layout the selected pane is used instead of pane 0,
// as the one shown may be another. With nothing selected the list is empty and the command does
// nothing.
std::vector<VideoWnd*> PlayerPageEx::ActOnPanes() const {
  std::vector<VideoWnd*> panes;
  if (!mGrid) return panes;
  const int n = mGrid->GetWindowMode();
  if (ApplyToAll() && n > 1) {
    for (int i = 0; i < n && i < mGrid->GetVideoWndCount(); ++i) panes.push_back(mGrid->GetVideoWndAt(i));
  } else if (VideoWnd* selected = mGrid->GetSelectedVideoWnd()) {
    panes.push_back(selected);
  }
  return panes;
}

// Unlike ActOnPanes, apply-to-all here takes every channel row, whatever number of panes is shown.
std::vector<TimeLineRow_Channel*> PlayerPageEx::ActOnRows() const {
  std::vector<TimeLineRow_Channel*> rows;
  if (!mTimeLine) return rows;
  if (ApplyToAll()) {
    for (int i = 0; i < FileTimeLineCtrl::kChannels; ++i)
      if (TimeLineRow_Channel* row = mTimeLine->ChannelRow(i)) rows.push_back(row);
  } else if (TimeLineRow_Channel* row = mTimeLine->ChannelRow(mTimeLine->GetSelectedRowIndex())) {
    rows.push_back(row);
  }
  return rows;
}

namespace {

LocalFilePlayer* PlayerOf(VideoWnd* pane) {
  // The cast gives null for a null pane as well as for a pane of another class, so callers need
  // only test the result.
  auto* vod = dynamic_cast<VodVideoWnd*>(pane);
  return vod ? vod->GetPlayer() : nullptr;
}

}  // namespace

LocalFilePlayer* PlayerPageEx::SelectedPlayer() const {
  return mGrid ? PlayerOf(mGrid->GetSelectedVideoWnd()) : nullptr;
}

int64_t PlayerPageEx::OnWindowMessage(platform::WindowMessage& msg) {
  // Messages already posted can still arrive after DestroyWindow, when the time line and the grid
  // are gone.
  if (mDestroyed) return 0;
  switch (msg.message) {
    case platform::WM_TIMER:
      OnTimer(static_cast<unsigned>(msg.wparam));
      return 0;
    case WM_COMMAND: {
      // The low 16 bits are the control id. The notification code above them is not looked at, so
      // a list's change and a button's click take the same path.
      const int id = static_cast<int>(msg.wparam & 0xFFFF);
      OnCommand(id);
      return 0;
    }
    case WM_NOTIFY: {
      auto* notify = dynamic_cast<NotifyPayload*>(msg.payload);
      // The record is read as a slider notification only when the payload type, the control id and
      // the sending window all agree.
      if (notify && notify->hdr() && msg.wparam == static_cast<uint64_t>(kSlider) && mSlider &&
          notify->hdr()->hwndFrom == mSlider->GetSafeHwnd()) {
        OnSliderNotify(notify->hdr()->code, notify->As<NMSLIDEREX>()->nPos);
      }
      return 0;
    }
    case kMsgRowPlayFailed:
      ReloadLocal();
      return 0;
    case kMsgSearchDone:
      OnSearchDone(msg.wparam, msg.lparam);
      return 0;
    case kMsgPaneSelChanged:
      OnPaneSelChanged();
      return 0;
    case TimeLineCtrl::kMsgDblClick:
      OnRowDblClick();
      return 0;
    case TimeLineCtrl::kMsgContextMenu:
      OnContextMenu();
      return 0;
    case TimeLineCtrl::kMsgSelChanged:
      OnRowSelChanged();
      return 0;
    default:
      return 0;
  }
}

void PlayerPageEx::OnTimer(unsigned id) {
  if (id == kTimerFirstSearch) OnFirstSearch();
  else if (id == kTimerProgress) UpdateProgress();
}

void PlayerPageEx::OnFirstSearch() {
  // The timer would repeat, so it is stopped first and the first search runs once.
  platform::KillTimer(mHwnd, kTimerFirstSearch);
  const QDate today = QDate::currentDate();
  mCalendar->setSelectedDate(today);
  mTimeLine->SetViewTime(DayStart(today));
  // Sources 1 to 3 search on devices and cannot open a local file, so the open button is disabled;
  // other values list the local database.
  if (mSource >= 1 && mSource <= 3) {
    StartSearches(today);
    if (ImageButton* open = Button(kOpenButton)) open->setEnabled(false);
  } else {
    ReloadLocal();
  }
}

// Moves the page to another day. Playback stops first, then the time line gets its new limits.
// With a searched source the rows are emptied and the running searches detached before new ones
// start, because results are added to the rows and a late one would mix the old day into the new.
void PlayerPageEx::SelectDay(const QDate& day) {
  if (!day.isValid() || !mTimeLine) return;
  for (int i = 0; i < FileTimeLineCtrl::kChannels; ++i)
    if (TimeLineRow_Channel* row = mTimeLine->ChannelRow(i)) row->StopPlayback();
  const time_t begin = DayStart(day);
  mTimeLine->SetTimeLimits(begin, begin + 86400);
  mTimeLine->SetViewTime(begin);
  if (mSource >= 1 && mSource <= 3) {
    for (TimeLineRowBase* row : mTimeLine->mRows) row->Clear();
    DetachSearches();
    StartSearches(day);
  } else {
    ReloadLocal();
  }
}

// Does nothing without a database from the host, which leaves the rows as they are.
void PlayerPageEx::ReloadLocal() {
  if (mTimeLine && mHost.db) mTimeLine->ReloadLocalRecords(*mHost.db);
}

// Starts one search for each channel, with its times set to the whole local day; source 3 also
// sets the cloud flag. A channel for which no device can be made is skipped and the others still
// run.
void PlayerPageEx::StartSearches(const QDate& day) {
  for (const PlaybackChannelInfo& channel : mChannels) {
    PlaybackDevice* device =
        mHost.createSearch ? mHost.createSearch() : PlaybackDeviceFactory::CreatePlaybackDevice();
    if (device == nullptr) continue;
    PlaybackChannelInfo info = channel;
    info.beginTime = DayStart(day);
    info.endTime = DayEnd(day);
    if (mSource == 3) info.cloud = 1;
    device->SetChannelInfo(info);
    auto* ticket = new PlayerPageSearchTicket{mHwnd, mNextSearchId++};
    // Entered in the list before Start, so that the search is already known when its result
    // message comes in.
    mSearches.push_back({ticket->searchId, device, true, ticket});
    device->SetCallback(ticket, &PlayerPageOnSearchResults);
    device->Start();
  }
}

// Takes running searches off the page without deleting them. Their devices and tickets stay in the
// list until DeleteSearches, since a callback that has already begun may still read its ticket.
void PlayerPageEx::DetachSearches() {
  for (Search& s : mSearches) {
    if (!s.current) continue;
    s.device->SetCallback(nullptr, nullptr);
    s.device->Stop();
    s.current = false;
  }
}

void PlayerPageEx::DeleteSearches() {
  for (Search& s : mSearches) {
    // The order matters: the callback is removed and the search stopped before the device is
    // deleted, and the ticket goes last because the device held a pointer to it.
    s.device->SetCallback(nullptr, nullptr);
    s.device->Stop();
    delete s.device;
    delete s.ticket;
  }
  mSearches.clear();
}

void PlayerPageEx::OnSearchDone(uint64_t wparam, int64_t lparam) {
  // Drops results once the page is closing, and results without a handle or id or for another
  // window.
  if (mClosing || wparam == 0 || lparam == 0 || wparam != mHwnd) return;
  // Only a search of the day shown: a detached one's late result is dropped.
  for (Search& s : mSearches) {
    if (s.id != static_cast<uint32_t>(lparam)) continue;
    if (!s.current) return;
    const PlaybackChannelInfo* info = s.device->GetChannelInfo();
    std::vector<PlaybackRecordClip>* clips = s.device->GetRecordList();
    if (!info || !clips) return;
    std::vector<FileTimeLineCtrl::RemoteRecord> records;
    for (const PlaybackRecordClip& clip : *clips) {
      records.push_back({static_cast<time_t>(clip.beginTime), static_cast<time_t>(clip.endTime), clip.text.c_str(),
                         clip.oldProtocol});
    }
    mTimeLine->AddRemoteRecords(info->paneIndex, records);
    return;
  }
}

void PlayerPageEx::UpdateProgress() {
  LocalFilePlayer* player = SelectedPlayer();
  // Without an open recording the slider goes back to 0. The text is cleared and repainted only if
  // it is not empty yet, so an idle page does not redraw on each tick.
  if (!player || player->GetPlayStatus() == 0) {
    if (mSlider) mSlider->SetPos(0);
    if (mText && !mText->GetWindowText().isEmpty()) {
      mText->SetWindowText(QString());
      mText->update();
    }
    return;
  }
  const std::string info = player->GetVodProgressInfo().c_str();
  int p = ProgressValue(info, "curSecond");
  const int t = ProgressValue(info, "totalSecond");
  const int64_t base = player->GetBeginTime();
  if (mDragging) {
    // During a drag the time shown follows the slider and not the player: half way through 3600
    // seconds shows 1800. The 64-bit product cannot overflow for long recordings.
    if (mSlider) p = static_cast<int>(static_cast<int64_t>(t) * mSlider->GetPos() / kSliderMax);
  } else if (mSlider) {
    // The reverse step, from seconds to slider position. A length of 0 is caught because it would
    // divide by zero.
    mSlider->SetPos(t == 0 ? 0 : static_cast<int>(static_cast<int64_t>(kSliderMax) * p / t));
  }
  if (mText) {
    mText->SetWindowText(QString::fromStdString(ProgressText(p, t, base)));
    mText->update();
  }
}

// Tracking seeks on each move and the end of tracking calls EndSeek. The target second comes from
// the selected player's length and is given to all panes acted on, so recordings of different
// length go to the same second and not to the same fraction.
void PlayerPageEx::OnSliderNotify(unsigned code, int pos) {
  LocalFilePlayer* selected = SelectedPlayer();
  if (!selected) return;
  if (code == TB_THUMBTRACK) {
    const int t = ProgressValue(selected->GetVodProgressInfo().c_str(), "totalSecond");
    const double target = static_cast<double>(pos) / kSliderMax * t;
    for (VideoWnd* pane : ActOnPanes())
      if (LocalFilePlayer* player = PlayerOf(pane)) player->Seek(target, false);
    // Set before the update, so that it shows the dragged position instead of moving the slider
    // back to the player's.
    mDragging = true;
    UpdateProgress();
  } else if (code == TB_ENDTRACK) {
    if (mSlider) mSlider->SetPos(pos);
    mDragging = false;
    const bool all = ApplyToAll();
    for (VideoWnd* pane : ActOnPanes()) {
      if (all) CDT_TRACE(3)("i = %d", mGrid->GetVideoWndIndex(pane));
      if (LocalFilePlayer* player = PlayerOf(pane)) player->EndSeek();
    }
    // The time of the new place at once, paused or not.
    UpdateProgress();
  }
}

// The apply-to list has no case here: its choice needs no action of its own and is read by
// ApplyToAll when a command runs.
void PlayerPageEx::OnCommand(int id) {
  switch (id) {
    case kPlayButton: OnPlayPause(true); break;
    case kPauseButton: OnPlayPause(false); break;
    case kStopButton: OnStop(); break;
    case kCloseButton: OnClose(); break;
    case kOpenButton: OnOpenFile(); break;
    case kSnapButton: OnSnapshot(); break;
    case kMuteButton: OnMute(); break;
    case kCollapseButton: OnCollapse(); break;
    case kLayoutCombo: OnLayoutChanged(); break;
    case kSourceCombo: OnSourceChanged(); break;
    case kSpeedCombo: OnSpeedChanged(); break;
    case kOpenFolder: OnOpenFolder(); break;
    default: break;
  }
}

void PlayerPageEx::OnPlayPause(bool play) {
  for (VideoWnd* pane : ActOnPanes()) {
    // A closed player only resumes what it has open: nothing.
    if (play && PlayAgain(dynamic_cast<VodVideoWnd*>(pane))) continue;
    LocalFilePlayer* player = PlayerOf(pane);
    if (!player) continue;
    if (play) player->Play();
    else player->Pause();
  }
}

// Starts a pane again whose recording was closed. True means that playing has been restarted and
// the caller must not call Play as well. A time line row bound to the pane replays its recording;
// a pane without such a row reopens what it had, where 0 is success. A pane without a player, or
// with a recording still open, answers false.
bool PlayerPageEx::PlayAgain(VodVideoWnd* pane) {
  if (!pane || !pane->GetPlayer() || pane->HasOpenRecord()) return false;
  for (int i = 0; i < FileTimeLineCtrl::kChannels; ++i) {
    TimeLineRow_Channel* row = mTimeLine->ChannelRow(i);
    if (row && row->BoundPane() == pane) {
      row->Replay();
      return true;
    }
  }
  return pane->Reopen() == 0;
}

namespace {

// A playback pane closes its player; another kind of pane only loses its picture. A null pane is
// ignored.
void StopPane(VideoWnd* pane) {
  if (auto* vod = dynamic_cast<VodVideoWnd*>(pane)) {
    vod->ClosePlayer();
    return;
  }
  if (pane) {
    pane->update();
    pane->SetDrawVideo(nullptr);
  }
}

}  // namespace

void PlayerPageEx::OnStop() {
  for (VideoWnd* pane : ActOnPanes()) StopPane(pane);
}

// Stops every pane of the grid, not just the shown or selected ones. From mClosing on, search
// results are ignored, and the host is told last.
void PlayerPageEx::OnClose() {
  for (int i = 0; i < mGrid->GetVideoWndCount(); ++i) StopPane(mGrid->GetVideoWndAt(i));
  mClosing = true;
  if (mHost.preClose) mHost.preClose();
}

void PlayerPageEx::OnOpenFile() {
  const std::string path = mHost.chooseMp4File ? mHost.chooseMp4File() : std::string();
  if (path.empty()) return;
  VideoWnd* pane = mGrid->GetSelectedVideoWnd();
  if (!pane) {
    // With no pane selected the first visible one is taken, so the file opens where the user can
    // see it.
    mGrid->SelectVideoWnd(mGrid->GetVideoWndAt(mGrid->GetFirstVisibleItem()));
    pane = mGrid->GetSelectedVideoWnd();
  }
  auto* vod = dynamic_cast<VodVideoWnd*>(pane);
  if (!vod) return;
  for (int i = 0; i < FileTimeLineCtrl::kChannels; ++i) {
    TimeLineRow_Channel* row = mTimeLine->ChannelRow(i);
    // A row still bound to this pane would make PlayAgain replay the row's recording instead of
    // the file opened here.
    if (row && row->BoundPane() == vod) row->UnbindPane();
  }
  vod->Open(CStringEx(path.c_str()), 0, static_cast<int64_t>(std::time(nullptr)));
}

void PlayerPageEx::OnSnapshot() {
  const std::string folder = mHost.snapDir ? mHost.snapDir() : std::string();
  for (VideoWnd* pane : ActOnPanes()) {
    const std::string path =
        mHost.snapshotPath ? mHost.snapshotPath(folder, ".jpg", pane->GetCtrlId() + 1) : std::string();
    if (LocalFilePlayer* player = PlayerOf(pane)) player->Snap(CStringEx(path.c_str()));
    SnapRow row;
    row.channel = -1;
    const int index = mGrid->GetVideoWndIndex(pane);
    // Counted from 1: the first pane is stored as 1, and 0 means that the pane was not found in
    // the grid.
    row.subChannel = index >= 0 ? index + 1 : 0;
    row.filePath = path;
    row.time = static_cast<int64_t>(std::time(nullptr));
    if (mHost.db) mHost.db->AddSnap(row);
  }
}

void PlayerPageEx::SetMuteLook() {
  for (ImageButton* b : mStripButtons) {
    if (b->objectName() != QString::number(kMuteButton)) continue;
    const std::string image = mMute ? "Ctrl_AudioOpen" : "Ctrl_AudioClose";
    // The geometry is put back after the pictures are exchanged, as in MakeButton. The tooltip
    // names what a click will do, so a muted page offers to unmute.
    const QRect keep = b->geometry();
    b->SetImages(PlaybackImage(image + ".bmp"), PlaybackImage(image + "Up.bmp"), PlaybackImage(image + "Down.bmp"));
    b->setGeometry(keep);
    b->setToolTip(Text(mMute ? kStrUnmute : kStrMute));
  }
}

void PlayerPageEx::OnMute() {
  mMute = !mMute;
  IniWrite("mute", mMute ? 1 : 0);
  SetMuteLook();
  // Only the selected player needs switching, since OnPaneSelChanged keeps the others silent.
  if (LocalFilePlayer* player = SelectedPlayer()) {
    if (mMute) player->DisablePlayAudio();
    else player->EnablePlayAudio();
  }
}

void PlayerPageEx::OnCollapse() {
  mCollapsed = !mCollapsed;
  if (mCollapseButton) {
    const std::string image = mCollapsed ? "pop" : "push";
    const QRect keep = mCollapseButton->geometry();
    mCollapseButton->SetImages(PlaybackImage(image + ".bmp"), PlaybackImage(image + "Up.bmp"),
                               PlaybackImage(image + "Down.bmp"));
    mCollapseButton->setGeometry(keep);
    mCollapseButton->setToolTip(Text(mCollapsed ? kStrPop : kStrPush));
  }
  // Layout does the moving and hiding from the new flag; the code above changes only the button's
  // look.
  Layout();
}

void PlayerPageEx::OnLayoutChanged() {
  QComboBox* layout = Combo(kLayoutCombo);
  if (!layout || layout->currentIndex() < 0) return;
  const int n = layout->currentData().toInt();
  // Going from 9 panes to 4 with pane 6 selected would leave the selection on a hidden pane, so
  // the first pane and its row are selected before the layout changes.
  if (mGrid->GetSelectedIndex() >= n) {
    mGrid->SelectVideoWnd(mGrid->GetVideoWndAt(0));
    mTimeLine->SelectRow(mTimeLine->ChannelRow(0));
  }
  mGrid->SetWindowMode(n);
}

void PlayerPageEx::OnSourceChanged() {
  QComboBox* source = Combo(kSourceCombo);
  if (!source || source->currentIndex() < 0 || source->currentIndex() > 3) return;
  // Stored before the host is called, because a page being shown sets its source list from this
  // value.
  SourceRef() = source->currentIndex();
  if (mHost.showPlayerPage) mHost.showPlayerPage(source->currentIndex());
}

void PlayerPageEx::OnSpeedChanged() {
  QComboBox* speed = Combo(kSpeedCombo);
  if (!speed || speed->currentIndex() < 0) return;
  // The players have no backward play: a backward item plays its speed
  // forward.
  const double value = SpeedOf(speed->currentData().toUInt());
  for (VideoWnd* pane : ActOnPanes())
    if (LocalFilePlayer* player = PlayerOf(pane)) player->SetSpeed(value);
}

// The counterpart of OnPaneSelChanged: choosing a row selects and scrolls to the pane bound to it.
// A row without a pane changes nothing.
void PlayerPageEx::OnRowSelChanged() {
  TimeLineRow_Channel* row = mTimeLine->ChannelRow(mTimeLine->GetSelectedRowIndex());
  VodVideoWnd* pane = row ? row->BoundPane() : nullptr;
  if (!pane) return;
  mGrid->SelectVideoWnd(pane);
  mGrid->ScrollToVideoWnd(mGrid->GetVideoWndIndex(pane));
}

void PlayerPageEx::OnRowDblClick() {
  if (!ApplyToAll()) return;
  const int selected = mTimeLine->GetSelectedRowIndex();
  for (int i = 0; i < FileTimeLineCtrl::kChannels; ++i) {
    // The double click came from the selected row itself, so only the other rows are started here.
    if (i == selected) continue;
    if (TimeLineRow_Channel* row = mTimeLine->ChannelRow(i)) row->OnDblClick();
  }
}

void PlayerPageEx::OnContextMenu() {
  QMenu menu(this);
  QAction* open = menu.addAction(QString::fromStdString(LiveLang().GetSectionString("1063", "33904")));
  if (open->text().isEmpty()) open->setText(QStringLiteral("Open Folder"));
  open->setData(kOpenFolder);
  // Stays 0 when the menu is dismissed without a choice, and nothing is opened then.
  int chosen = 0;
  if (MenuHook()) {
    chosen = MenuHook()(&menu);
  } else if (QAction* a = menu.exec(QCursor::pos())) {
    chosen = a->data().toInt();
  }
  if (chosen == kOpenFolder) OnOpenFolder();
}

void PlayerPageEx::OnOpenFolder() {
  TimeLineRow_Channel* row = mTimeLine->ChannelRow(mTimeLine->GetSelectedRowIndex());
  if (!row) return;
  RecordSegment record;
  // The record is looked up at the time under the mouse in the selected row; a result other than 0
  // means that there is none.
  if (row->FindRecordAt(mTimeLine->GetHoverTime(), &record) != 0) return;
  std::error_code ec;
  // The error code form reports a bad path as false instead of throwing, and a record without a
  // file on this computer ends here too.
  if (record.path.empty() || !std::filesystem::is_regular_file(record.path, ec)) return;
  // The path goes as one argument; no shell ever reads it.
  const std::string folder = std::filesystem::path(record.path).parent_path().string();
  if (mHost.openFolder) mHost.openFolder(folder);
}

void PlayerPageEx::OnPaneSelChanged() {
  VideoWnd* selected = mGrid->GetSelectedVideoWnd();
  if (!selected) return;
  const int channel = selected->GetValue(1);
  if (channel != -1) {
    // Channels count from 1 and rows from 0, so channel 3 selects row 2; -1 marks a pane without a
    // channel.
    if (TimeLineRow_Channel* row = mTimeLine->ChannelRow(channel - 1)) {
      mTimeLine->SelectRow(row);
      mTimeLine->EnsureRowVisible(channel - 1);
    }
  }
  // Only the selected pane is heard: every other pane's sound goes off, not
  // only the act-on set's (which with "Only Apply To Current Channel" is the
  // newly selected pane alone and would leave the previous one playing).
  for (int i = 0; i < mGrid->GetVideoWndCount(); ++i) {
    VideoWnd* pane = mGrid->GetVideoWndAt(i);
    if (LocalFilePlayer* player = PlayerOf(pane); player && pane != selected) player->DisablePlayAudio();
  }
  if (LocalFilePlayer* player = PlayerOf(selected)) {
    if (mMute) player->DisablePlayAudio();
    else player->EnablePlayAudio();
  }
}

// Tears the page down once, though it may be called before the destructor calls it again. The flag
// is set first, so that messages and resizes arriving from here on are ignored.
void PlayerPageEx::DestroyWindow() {
  if (mDestroyed) return;
  mDestroyed = true;
  hide();
  // A page that was not fully built has no timers to stop and no settings to store.
  if (!mCreated) return;
  platform::KillTimer(mHwnd, kTimerProgress);
  platform::KillTimer(mHwnd, kTimerFirstSearch);
  if (mGrid) mGrid->SaveState(kGridSection);
  PersistWindowPlacement(this, true, kPlacement, false);
  // Written only when the list exists: without the skin ApplyToAll answers false, which would
  // overwrite the stored choice.
  if (Combo(kApplyCombo)) IniWrite("applyAllChannels", ApplyToAll() ? 1 : 0);
  if (QComboBox* speed = Combo(kSpeedCombo); speed && speed->currentIndex() >= 0)
    IniWrite("speed", static_cast<int>(speed->currentData().toUInt()));
  // The searches end while the time line still exists, because their results are written into it.
  DeleteSearches();
  // The rows name the panes: the time line goes before the grid.
  if (mTimeLine) platform::KillTimer(platform::qt::WindowFor(mTimeLine), TimeLineCtrl::kTimerPlayPosition);
  delete mTimeLine;
  mTimeLine = nullptr;
  delete mGrid;
  mGrid = nullptr;
}
