/*
 * Checks CBaseWnd through two small subclasses: Probe opens up protected members and logs colour
 * changes, and Panel paints a known pattern into its cache for other controls to borrow. The
 * fixture gives each test its own ScopedEnv, into which tests write the profile, image and
 * resource files that the code then reads. Painting is triggered with grab() and judged by single
 * pixels. The resource handle is set on the class, not on one control, so a test that sets it must
 * clear it again.
 */
#include "tessel/basewnd.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <memory>
#include <vector>

#include "platform/profile.h"
#include "platform/qt/qtwinmsg.h"
#include "support/tessel_env.h"
#include "tessel/resmodule.h"
#include "tessel/tesselapp.h"

namespace {

using tesseltest::App;
using tesseltest::ScopedEnv;
using tesseltest::Solid;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// A control that fills itself with one colour and logs its colour changes.
class Probe : public CBaseWnd {
 public:
  // With draws false, Draw leaves the bitmap alone, so a grab shows only what CBaseWnd put there:
  // black, or a borrowed background.
  explicit Probe(std::vector<Probe*>* log = nullptr, QRgb fill = qRgb(0, 0, 0), bool draws = false)
      : log_(log), fill_(fill), draws_(draws) {
    m_strClassName = "Probe";
  }
  void OnBaseColorChanged() override {
    // Logged before the base class reacts, so the log keeps the order in which the controls were
    // told.
    if (log_) log_->push_back(this);
    CBaseWnd::OnBaseColorChanged();
  }
  using CBaseWnd::LoadImageA;
  using CBaseWnd::m_bHover;
  using CBaseWnd::m_bPressed;
  using CBaseWnd::m_hMsgReceiver;
  using CBaseWnd::m_pBmpCache;
  using CBaseWnd::HasCapture;
  // Makes class registration fail on demand, which is how a test gets Create to fail with a valid
  // parent.
  BOOL refuse_class = FALSE;

 protected:
  void Draw(CDC* dc) override {
    if (draws_) dc->fillRect(QRect(0, 0, width(), height()), QColor(fill_));
  }
  BOOL RegisterClassA() override { return refuse_class ? FALSE : CBaseWnd::RegisterClassA(); }

 private:
  std::vector<Probe*>* log_;
  QRgb fill_;
  bool draws_;
};

// A background panel: a two-colour pattern (x < 50 red, else green; row 0 blue) kept in its cache.
class Panel : public CBaseWnd {
 public:
  // Set in the constructor, so the cache style is in force before the first paint.
  Panel() { ModifyBaseWndStyle(0, BWS_BMPCACHE); }
  using CBaseWnd::m_pBmpCache;

 protected:
  void Draw(CDC* dc) override {
    dc->fillRect(QRect(0, 0, 50, height()), Qt::red);
    dc->fillRect(QRect(50, 0, width() - 50, height()), Qt::green);
    // Painted last so that it covers row 0 of both halves. In a panel 100 wide, (49, 5) is red,
    // (50, 5) is green and (49, 0) is blue.
    dc->fillRect(QRect(0, 0, width(), 1), Qt::blue);
  }
};

class BaseWndTest : public ::testing::Test {
 protected:
  void SetUp() override { App(); }
  ScopedEnv env_;
};

// A colour change must reach every living control, with or without a window, in the order of
// construction. The control b never gets a window and gone is destroyed first, so the expected log
// is a, b, c.
TEST_F(BaseWndTest, SetSystemColorReachesLiveControlsInConstructionOrder) {
  std::vector<Probe*> log;
  // Declared before the controls, so it is destroyed after them. They detach from it as they go;
  // the other way round, the page would delete children it does not own. The tests below keep this
  // order too.
  QWidget page;
  auto a = std::make_unique<Probe>(&log);
  auto gone = std::make_unique<Probe>(&log);
  auto b = std::make_unique<Probe>(&log);  // never created as a window
  auto c = std::make_unique<Probe>(&log);
  ASSERT_TRUE(a->Create(&page, CRect(0, 0, 10, 10), 1, kChild));
  ASSERT_TRUE(c->Create(&page, CRect(0, 0, 10, 10), 3, kChild));
  // Kept only to compare addresses in the list; it is not dereferenced after the reset.
  Probe* gone_ptr = gone.get();
  gone.reset();
  EXPECT_EQ(std::count(CBaseWnd::m_spBaseWndList.begin(), CBaseWnd::m_spBaseWndList.end(), gone_ptr), 0);

  CBaseWnd::SetSystemColor(SYSCLR_BASE, RGB(10, 20, 30));
  EXPECT_EQ(log, (std::vector<Probe*>{a.get(), b.get(), c.get()}));
  EXPECT_EQ(CBaseWnd::GetSystemColor(SYSCLR_BASE), RGB(10, 20, 30));
  // A COLORREF holds red in its low byte: 10, 20, 30 are 0x0A, 0x14, 0x1E, which gives 0x1E140A.
  EXPECT_EQ(platform::AppProfile().GetInt("Setting\\SystemColor", "clrBase", -1), 0x1E140A);

  log.clear();
  CBaseWnd::SetSystemColor(1, RGB(1, 1, 1));  // other indexes do nothing
  CBaseWnd::BroadcastMessage(WM_DRAWBK, 0, 0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(CBaseWnd::GetSystemColor(SYSCLR_BASE), RGB(10, 20, 30));
}

// The base colour comes from the profile when the stored text is wholly a number that fits, and
// otherwise from the default. Blanks around the number are accepted, but trailing letters are not,
// and 99999999999 is beyond 32 bits. Rewriting the file between cases also shows that a changed
// profile is noticed without a restart.
TEST_F(BaseWndTest, SystemColourTableAndProfileValues) {
  const COLORREF def = CColor::Hls2Rgb(217, 105, 200);
  EXPECT_EQ(CBaseWnd::GetSystemColor(SYSCLR_BASE), def);  // no profile yet
  EXPECT_EQ(CBaseWnd::GetSystemColor(1), 0u);
  EXPECT_EQ(CBaseWnd::GetSystemColor(4), 0u);
  EXPECT_EQ(CBaseWnd::GetSystemColor(-1), 0u);
  EXPECT_EQ(CBaseWnd::GetSystemColor(SYSCLR_TRANSPARENT), 0xFF00FFu);
  // Low byte first, this is red 0x91, green 0xB6, blue 0x7F.
  EXPECT_EQ(CBaseWnd::GetSystemColor(SYSCLR_FIXED), 0x7FB691u);
  struct Case {
    const char* stored;
    COLORREF expected;
  } cases[] = {
      {"12345", 12345}, {" 255 ", 255}, {"blue", def}, {"12abc", def}, {"", def}, {"99999999999", def},
  };
  for (const Case& c : cases) {
    env_.WriteFile("profile.ini", std::string("[Setting\\SystemColor]\nclrBase=") + c.stored + "\n");
    EXPECT_EQ(CBaseWnd::GetSystemColor(SYSCLR_BASE), c.expected) << c.stored;
  }
  env_.WriteFile("profile.ini", "[Setting\\SystemColor]\nother=1\n");
  EXPECT_EQ(CBaseWnd::GetSystemColor(SYSCLR_BASE), def);
}

// Covers what Create sets up: receiver, id, geometry and handle lookup, and the cases where it
// must refuse. A receiver set beforehand survives, and a missing parent leaves the receiver at 0.
TEST_F(BaseWndTest, CreateMakesTheParentTheReceiverUnlessOneWasSet) {
  QWidget page;
  Probe plain;
  ASSERT_TRUE(plain.Create(&page, CRect(5, 6, 25, 16), 1129, kChild));
  EXPECT_EQ(plain.m_hMsgReceiver, platform::qt::FindWindowFor(&page));
  EXPECT_NE(plain.m_hMsgReceiver, 0u);
  EXPECT_EQ(plain.objectName(), "1129");
  EXPECT_EQ(plain.GetDlgCtrlID(), 1129u);
  // CRect takes right and bottom edges while QRect takes a size: 25 - 5 is 20 wide and 16 - 6 is
  // 10 high.
  EXPECT_EQ(plain.geometry(), QRect(5, 6, 20, 10));
  EXPECT_EQ(platform::qt::WidgetFor(plain.GetSafeHwnd()), &plain);

  tesseltest::Receiver other;
  Probe preset;
  preset.SetMsgReceiver(other.hwnd());
  ASSERT_TRUE(preset.Create(&page, CRect(0, 0, 5, 5), 2, kChild));
  EXPECT_EQ(preset.m_hMsgReceiver, other.hwnd());

  Probe refused;
  refused.refuse_class = TRUE;
  EXPECT_FALSE(refused.Create(&page, CRect(0, 0, 5, 5), 3, kChild));
  EXPECT_EQ(refused.GetSafeHwnd(), 0u);
  EXPECT_EQ(refused.m_hMsgReceiver, platform::qt::FindWindowFor(&page)) << "also when creation failed";

  Probe orphan;
  EXPECT_FALSE(orphan.Create(nullptr, CRect(0, 0, 5, 5), 4, kChild));
  EXPECT_EQ(orphan.m_hMsgReceiver, 0u);
  EXPECT_FALSE(plain.Create(&page, CRect(0, 0, 5, 5), 5, kChild)) << "a window is made once";

  Probe hidden;
  ASSERT_TRUE(hidden.Create(&page, CRect(0, 0, 5, 5), 6, WS_CHILD | WS_DISABLED));
  // isHidden looks at the widget's own state. The page is never shown, so isVisible would be false
  // for any child here and prove nothing.
  EXPECT_TRUE(hidden.isHidden());
  EXPECT_FALSE(hidden.isEnabled());
}

TEST_F(BaseWndTest, ImagesLoadFromTheResourceModulesOrFailWithATrace) {
  // Made before the first failing load so that its trace has somewhere to arrive.
  tesseltest::TraceReceiver viewer("DT ");
  ASSERT_TRUE(viewer.ok());
  // The same id exists in both modules with different sizes, so the size of the loaded image tells
  // which module supplied it: 4 by 3 from mod, 2 by 2 from priv.
  env_.WriteBmp("res/mod/7.bmp", Solid(4, 3, qRgb(1, 2, 3)));
  env_.WriteBmp("res/priv/7.bmp", Solid(2, 2, qRgb(9, 9, 9)));
  const std::string file = env_.WriteBmp("skin/a.bmp", Solid(5, 5, qRgb(4, 5, 6)));
  HINSTANCE mod = tessel::LoadResourceModule("mod");
  HINSTANCE priv = tessel::LoadResourceModule(env_.ResDir() + "/priv");
  ASSERT_NE(mod, 0u);
  ASSERT_NE(priv, 0u);
  EXPECT_EQ(tessel::LoadResourceModule("nope"), 0u);
  // Refused because of the climb out of the resource folder, although the path leads back to a
  // module that loads under its plain name.
  EXPECT_EQ(tessel::LoadResourceModule("../res/mod"), 0u);
  CBaseWnd::SetResourceHandle(mod);

  Probe p;
  QImage img = p.LoadImageA(7u);
  EXPECT_EQ(img.size(), QSize(4, 3));
  EXPECT_EQ(img.format(), QImage::Format_RGB32);
  EXPECT_EQ(img.pixel(0, 0), qRgb(1, 2, 3));
  // From here the control's own module is asked before the shared one.
  p.SetPrivateResourceHandle(priv);
  EXPECT_EQ(p.LoadImageA(7u).size(), QSize(2, 2));
  EXPECT_EQ(p.LoadImageA(file.c_str()).size(), QSize(5, 5));

  EXPECT_TRUE(p.LoadImageA(0).isNull());
  std::string line = viewer.WaitForLine("Fail LoadImage:0");
  EXPECT_NE(line.find("$$@@4096$$@@Fail LoadImage:0"), std::string::npos) << line;
  EXPECT_TRUE(p.LoadImageA(8u).isNull());
  EXPECT_NE(viewer.WaitForLine("Fail LoadImage:8"), "");
  const std::string missing = env_.root() + "/skin/none.bmp";
  EXPECT_TRUE(p.LoadImageA(missing.c_str()).isNull());
  line = viewer.WaitForLine("Fail LoadImage:" + missing);
  EXPECT_NE(line.find("$$@@256$$@@"), std::string::npos) << line;
  // A file that is not a bitmap fails the same way.
  const std::string junk = env_.WriteFile("skin/junk.bmp", "BM junk");
  EXPECT_TRUE(p.LoadImageA(junk.c_str()).isNull());

  // The shared handle is cleared before its module is freed, so no later test starts with a handle
  // to a freed module.
  CBaseWnd::SetResourceHandle(0);
  tessel::FreeResourceModule(mod);
  tessel::FreeResourceModule(priv);
  EXPECT_FALSE(tessel::FreeResourceModule(mod));
}

// Only the second viewer is listening here, so the trace must reach it. A stacking order across
// windows with different parents is just an easy way to cause a failure that traces.
TEST_F(BaseWndTest, TraceFallsBackToTheSecondViewer) {
  tesseltest::TraceReceiver helper("DebugHelper ");
  ASSERT_TRUE(helper.ok());
  QWidget page;
  QWidget a(&page), b(&page), stranger;
  QWidget* windows[] = {&a, &stranger};
  EXPECT_FALSE(CBaseWnd::SetZOrder(windows, 2));
  EXPECT_NE(helper.WaitForLine("CBaseWnd::SetZOrder fail"), "");
}

// Qt keeps siblings back to front, the reverse of the array given to SetZOrder, so a, b, c must
// end as c, b, a among the children.
TEST_F(BaseWndTest, SetZOrderStacksSiblingsFrontToBack) {
  QWidget page;
  auto* a = new QWidget(&page);
  auto* b = new QWidget(&page);
  auto* c = new QWidget(&page);
  QWidget* one[] = {a};
  EXPECT_TRUE(CBaseWnd::SetZOrder(one, 1));
  QWidget* order[] = {a, b, c};  // a in front, then b, then c
  EXPECT_TRUE(CBaseWnd::SetZOrder(order, 3));
  QObjectList kids = page.children();  // back to front
  EXPECT_LT(kids.indexOf(c), kids.indexOf(b));
  EXPECT_LT(kids.indexOf(b), kids.indexOf(a));
  // A missing entry breaks the chain: neither neighbour is placed against it.
  QWidget* gap[] = {c, nullptr, a};
  EXPECT_TRUE(CBaseWnd::SetZOrder(gap, 3));
  EXPECT_EQ(page.children(), kids);
}

TEST_F(BaseWndTest, PaintsOnlyWhatDrawDrawsWithoutBackgroundBits) {
  QWidget page;
  page.resize(100, 40);
  Probe p(nullptr, qRgb(0, 0, 200), true);
  ASSERT_TRUE(p.Create(&page, CRect(10, 10, 30, 20), 1, kChild));
  QImage shot = p.grab().toImage();
  EXPECT_EQ(shot.size(), QSize(20, 10));
  EXPECT_EQ(shot.pixel(0, 0), qRgb(0, 0, 200));
  // The rectangle is 20 by 10, so this is its last pixel and the fill reached the far corner.
  EXPECT_EQ(shot.pixel(19, 9), qRgb(0, 0, 200));
  Probe empty;
  ASSERT_TRUE(empty.Create(&page, CRect(0, 0, 8, 8), 2, kChild));
  EXPECT_EQ(empty.grab().toImage().pixel(4, 4), qRgb(0, 0, 0)) << "a fresh bitmap";
}

// A control with BWS_DRAWBK copies the part of the panel's cached image that lies beneath it. The
// red and green border at x 50 of the panel shows whether the offset is right, both for a direct
// child and for one nested in a plain widget.
TEST_F(BaseWndTest, BorrowsTheBackgroundFromTheCachedImageBeneath) {
  QWidget page;
  page.resize(200, 100);
  Panel panel;
  ASSERT_TRUE(panel.Create(&page, CRect(10, 10, 110, 60), 1, kChild));
  QWidget holder(&panel);  // not a skinned window: the control is a grandchild of the panel
  holder.setGeometry(40, 20, 30, 20);
  Probe direct;
  direct.ModifyBaseWndStyle(0, BWS_DRAWBK);
  ASSERT_TRUE(direct.Create(&panel, CRect(45, 0, 55, 10), 2, kChild));
  Probe nested;
  nested.ModifyBaseWndStyle(0, BWS_DRAWBK);
  // The parent of nested is the plain holder, so the window to borrow from is named explicitly.
  nested.SetBkWnd(panel.GetSafeHwnd());
  ASSERT_TRUE(nested.Create(&holder, CRect(5, 2, 15, 12), 3, kChild));

  // The panel has not painted yet: the controls keep their fresh bitmaps.
  EXPECT_EQ(direct.grab().toImage().pixel(0, 5), qRgb(0, 0, 0));

  // Painting the panel once fills its cache; only then is there anything to borrow.
  panel.grab();
  ASSERT_TRUE(panel.m_pBmpCache);
  QImage d = direct.grab().toImage();
  EXPECT_EQ(d.pixel(0, 0), qRgb(0, 0, 255));  // the panel's row 0
  // The control starts at x 45 of the panel, so its pixels 4 and 5 fall on 49 and 50, either side
  // of the border.
  EXPECT_EQ(d.pixel(4, 5), qRgb(255, 0, 0));  // x 49 of the panel
  EXPECT_EQ(d.pixel(5, 5), qRgb(0, 255, 0));  // x 50
  // nested sits at panel (45, 22)..(55, 32).
  QImage n = nested.grab().toImage();
  // The holder's (40, 20) plus the control's (5, 2) gives (45, 22), so the border again falls
  // between pixels 4 and 5. Row 0 is row 22 of the panel, well below the blue line.
  EXPECT_EQ(n.pixel(4, 0), qRgb(255, 0, 0));
  EXPECT_EQ(n.pixel(5, 0), qRgb(0, 255, 0));
  EXPECT_EQ(n.pixel(5, 9), qRgb(0, 255, 0));
}

TEST_F(BaseWndTest, TheCacheIsRemadeOnlyWhenTheSizeChanges) {
  QWidget page;
  Panel panel;
  ASSERT_TRUE(panel.Create(&page, CRect(0, 0, 60, 20), 1, kChild));
  EXPECT_FALSE(panel.m_pBmpCache);
  panel.grab();
  QImage* first = panel.m_pBmpCache.get();
  ASSERT_NE(first, nullptr);
  panel.grab();
  // The same address after a second paint means the image was reused.
  EXPECT_EQ(panel.m_pBmpCache.get(), first);
  panel.resize(70, 20);
  panel.grab();
  // Checked by size, because a new image could happen to land at the old address.
  EXPECT_EQ(panel.m_pBmpCache->size(), QSize(70, 20));
  Panel empty;
  ASSERT_TRUE(empty.Create(&page, CRect(0, 0, 0, 20), 2, kChild));
  empty.grab();
  EXPECT_FALSE(empty.m_pBmpCache) << "an empty window paints nothing";
}

// Hover follows the pointer and ends with a leave event. A press sets the flag and takes the
// capture; a release, or disabling the control in mid-press, must undo both.
TEST_F(BaseWndTest, HoverPressAndReleaseFlags) {
  QWidget page;
  page.resize(100, 100);
  Probe p;
  p.ModifyBaseWndStyle(0, BWS_TRACKHOVER);
  ASSERT_TRUE(p.Create(&page, CRect(0, 0, 50, 50), 1, kChild));
  page.show();
  QTest::mouseMove(&p, QPoint(10, 10));
  EXPECT_TRUE(p.m_bHover);
  // Sent by hand, so the test does not depend on where the real pointer is.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&p, &leave);
  EXPECT_FALSE(p.m_bHover);
  QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(p.m_bPressed);
  EXPECT_TRUE(p.HasCapture());
  QTest::mouseRelease(&p, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(p.m_bPressed);
  EXPECT_FALSE(p.HasCapture());
  QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(5, 5));
  p.setEnabled(false);  // cancels the press
  EXPECT_FALSE(p.m_bPressed);
  EXPECT_FALSE(p.HasCapture());
}

TEST_F(BaseWndTest, RegionsLeaveOutTheTransparentColour) {
  QImage plain = Solid(6, 4, qRgb(1, 2, 3));
  // An empty rectangle stands for the whole image. The colour reads the same with red and blue
  // swapped, so the byte order of COLORREF and QRgb plays no part here.
  EXPECT_EQ(CBaseWnd::Bmp2Rgn(plain, CRect(), 0xFF00FF), QRegion(0, 0, 6, 4));
  QImage magenta = Solid(6, 4, qRgb(255, 0, 255));
  EXPECT_TRUE(CBaseWnd::Bmp2Rgn(magenta, CRect(), 0xFF00FF).isEmpty());
  QImage corner = plain;
  corner.setPixel(0, 0, qRgb(255, 0, 255));
  corner.setPixel(5, 3, qRgb(255, 0, 255));
  QRegion r = CBaseWnd::Bmp2Rgn(corner, CRect(), 0xFF00FF);
  EXPECT_FALSE(r.contains(QPoint(0, 0)));
  EXPECT_FALSE(r.contains(QPoint(5, 3)));
  EXPECT_TRUE(r.contains(QPoint(1, 0)));
  // A sub-rectangle is reported in its own coordinates.
  QRegion sub = CBaseWnd::Bmp2Rgn(corner, CRect(4, 2, 6, 4), 0xFF00FF);
  EXPECT_EQ(sub.boundingRect(), QRect(0, 0, 2, 2));
  // Pixel (5, 3) of the image less the corner (4, 2) is (1, 1). The other three pixels remain, so
  // the bounds are still 2 by 2.
  EXPECT_FALSE(sub.contains(QPoint(1, 1)));
}

TEST_F(BaseWndTest, SkinFolders) {
  // The program name is cut at its last separator, of either kind, and that kind also closes the
  // result. Without a usable separator the whole name is kept and /skin/ is added to it.
  struct Case {
    const char* program;
    const char* skin;
  } cases[] = {
      {"C:\\app\\bin\\main.exe", "C:\\app\\bin\\skin\\"},
      {"main.exe", "main.exe/skin/"},
      {"/usr/lib/vyr/bin/Vyr", "/usr/lib/vyr/bin/skin/"},
      {"\\main.exe", "\\main.exe/skin/"},  // the first character is not searched
  };
  for (const Case& c : cases) EXPECT_EQ(CTesselApp::SkinPathBesideProgram(c.program), c.skin) << c.program;
  EXPECT_EQ(TesselApp().GetSkinPath(), env_.ResDir() + "/skin/");
}

}  // namespace
