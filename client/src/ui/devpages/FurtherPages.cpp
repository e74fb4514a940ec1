/*
 * Builds the page objects that a camera's configuration sheet holds. Placed makes a page meant for
 * the tree, with a label and perhaps the number of the library page it gives way to; Member makes
 * one without either. MakeFurtherPages calls them in a fixed order, and the caller owns the result
 * through the unique pointers. The pages still need Create before they have a parent or a window
 * handle.
 */
#include "FurtherPages.h"

#include <string>

#include "AlarmLogPage.h"
#include "CableNetPage.h"
#include "EMailPage.h"
#include "EmptyDevicePage.h"
#include "LangMan.h"
#include "NetPortPage.h"
#include "PageKit.h"
#include "SerialPortPage.h"
#include "SystemLogPage.h"
#include "SystemMaintainPage.h"
#include "SystemStatusPage.h"
#include "SystemUpgradePage.h"
#include "TimePage.h"
#include "UserManPage.h"
#include "livehost.h"

namespace {
// The sheet's template id names its language section.
constexpr char kSheetSection[] = "315";
// The library's labels of the subjects it shares with these pages.
constexpr int kStrTime = 125, kStrNetwork = 127;
// The library's pages of those subjects.
constexpr int kOutsideTime = 0, kOutsideNetwork = 1;

// An empty entry counts as missing: the e-mail page looks up key "327" in section 315 and shows
// "E-mail" when that gives nothing.
QString SheetText(unsigned templateId, const char* fallback) {
  const std::string text = LiveLang().GetSectionString(kSheetSection, std::to_string(templateId));
  return text.empty() ? QString::fromUtf8(fallback) : QString::fromStdString(text);
}

template <class Page>
FurtherPage Placed(QString label, int outsidePage = -1) {
  return FurtherPage{std::make_unique<Page>(), true, outsidePage, std::move(label)};
}

template <class Page>
FurtherPage Member() {
  return FurtherPage{std::make_unique<Page>(), false, -1, QString()};
}
}  // namespace

std::vector<FurtherPage> MakeFurtherPages() {
  std::vector<FurtherPage> pages;
  // Moving a line here moves the page in the sheet's tree.
  pages.push_back(Placed<TimePage>(devpage::Text(kStrTime), kOutsideTime));
  pages.push_back(Placed<CableNetPage>(devpage::Text(kStrNetwork), kOutsideNetwork));
  // No outside number from here on: the library has no page of these subjects, so these are placed
  // regardless.
  pages.push_back(Placed<NetPortPage>(SheetText(NetPortPage::kTemplateId, "Ports")));
  pages.push_back(Placed<SerialPortPage>(SheetText(SerialPortPage::kTemplateId, "Serial Port")));
  pages.push_back(Placed<SystemMaintainPage>(SheetText(SystemMaintainPage::kTemplateId, "Maintenance")));
  pages.push_back(Placed<SystemStatusPage>(SheetText(SystemStatusPage::kTemplateId, "Status")));
  pages.push_back(Placed<EMailPage>(SheetText(EMailPage::kTemplateId, "E-mail")));
  pages.push_back(Member<SystemUpgradePage>());
  pages.push_back(Member<UserManPage>());
  pages.push_back(Member<SystemLogPage>());
  pages.push_back(Member<AlarmLogPage>());
  pages.push_back(Member<MotionDetectPage>());
  pages.push_back(Member<VideoLostPage>());
  pages.push_back(Member<AlarmVideoMaskPage>());
  pages.push_back(Member<AlarmActionPage>());
  pages.push_back(Member<VideoChannelPage>());
  pages.push_back(Member<OsdPage>());
  pages.push_back(Member<ImagePage>());
  pages.push_back(Member<MaskPage>());
  pages.push_back(Member<ROIPage>());
  pages.push_back(Member<AudioPage>());
  pages.push_back(Member<IRPage>());
  pages.push_back(Member<VideoExtendPage>());
  return pages;
}
