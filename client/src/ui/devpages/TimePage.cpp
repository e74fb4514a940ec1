/*
 * Shows a camera's time zone and its Internet time server settings. InitPage turns the zone table
 * into list entries, QueryConfig sends one list command for each of the two settings, and
 * OnCmdReply tells the answers apart by their command word and passes them to ShowZone or ShowNtp.
 * Table order, list order and the device's zone number are the same thing, so a number can be used
 * directly as a list position.
 */
#include "TimePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "PageKit.h"
#include "QivTextProtocol.h"

using devpage::Named;

// Keep the order and the count: a moved row would show the wrong zone for a device's number. Rows
// with equal offsets are separate entries, such as 15 to 18, all GMT+01:00. Offsets are seconds
// east of GMT, negative to the west: GMT-03:30 is -(3 * 3600 + 30 * 60) = -12600.
const TimePage::Zone TimePage::kZones[kZoneCount] = {
    {"GMT-12:00", "安尼威吐克", -43200},
    {"GMT-11:00", "美国的中西部", -39600},
    {"GMT-10:00", "夏威夷", -36000},
    {"GMT-09:00", "阿拉斯加", -32400},
    {"GMT-08:00", "太平洋标准时间(美国&加拿大)", -28800},
    {"GMT-07:00", "亚利桑那州", -25200},
    {"GMT-06:00", "中元标准时间", -21600},
    {"GMT-05:00", "波哥大", -18000},
    {"GMT-05:00", "东方标准时间", -18000},
    {"GMT-04:00", "大西洋标准时间", -14400},
    {"GMT-03:30", "纽芬兰", -12600},
    {"GMT-03:00", "巴西利亚", -10800},
    {"GMT-02:00", "中部-阿根廷", -7200},
    {"GMT-01:00", "亚速尔群岛", -3600},
    {"GMT", "伦敦", 0},
    {"GMT+01:00", "阿姆斯特丹", 3600},
    {"GMT+01:00", "布拉格", 3600},
    {"GMT+01:00", "巴黎", 3600},
    {"GMT+01:00", "华沙", 3600},
    {"GMT+02:00", "雅典", 7200},
    {"GMT+02:00", "耶路撒冷", 7200},
    {"GMT+03:00", "莫斯科", 10800},
    {"GMT+03:30", "德黑兰", 12600},
    {"GMT+04:00", "阿布达比", 14400},
    {"GMT+04:30", "喀布尔", 16200},
    {"GMT+05:00", "伊斯兰马巴德", 18000},
    {"GMT+05:30", "新德里", 19800},
    {"GMT+06:00", "亚斯塔蒂", 21600},
    {"GMT+07:00", "曼谷", 25200},
    {"GMT+08:00", "北京", 28800},
    {"GMT+09:00", "东京", 32400},
    {"GMT+09:30", "达尔文", 34200},
    {"GMT+10:00", "关岛", 36000},
    {"GMT+11:00", "所罗门群岛", 39600},
    {"GMT+12:00", "斐济", 43200},
};

namespace {
constexpr char kTimeWord[] = "timecfg";
constexpr char kNtpWord[] = "ntpcfg";
}  // namespace

TimePage::TimePage() : DevicePageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  grid->addWidget(devpage::Label(3014, "时区"), 0, 0);
  mZone = devpage::Combo(1111);
  grid->addWidget(mZone, 0, 1, 1, 2);
  auto* syncPc = Named(new QPushButton(QStringLiteral("与PC时间同步")), 1112);
  grid->addWidget(syncPc, 1, 1);
  mNtp = Named(new QCheckBox(QStringLiteral("与Internet时间服务器同步")), 1113);
  grid->addWidget(mNtp, 2, 0, 1, 3);
  grid->addWidget(devpage::Label(3015, "服务器"), 3, 0);
  mHost = devpage::Edit(1101, false);
  grid->addWidget(mHost, 3, 1, 1, 2);
  grid->addWidget(devpage::Label(3016, "端口"), 4, 0);
  mPort = devpage::Edit(1102, false);
  grid->addWidget(mPort, 4, 1);
  grid->addWidget(devpage::Label(3017, "更新间隔"), 5, 0);
  mInterval = devpage::Edit(1103, false);
  grid->addWidget(mInterval, 5, 1);
  grid->addWidget(devpage::Label(3018, "分钟"), 5, 2);
  grid->addWidget(Named(new QPushButton(QStringLiteral("保存")), 1110), 6, 0);
  grid->setColumnStretch(3, 1);
  grid->setRowStretch(7, 1);
}

int TimePage::InitPage() {
  TranslatePage();
  for (int i = 0; i < kZoneCount; ++i) {
    const Zone& z = kZones[i];
    // The table's place name goes in with its row number as the entry, so the language entries
    // have to follow the table's order too.
    const QString place = devpage::EntryText(kTemplateId, 1111, i, z.place);
    // Row 29 reads "(GMT+08:00)" followed by its place, with 28800 as item data. The two-argument
    // arg() fills both places in one pass, so a "%1" inside a place name would stay as it is.
    mZone->addItem(QStringLiteral("(%1)%2").arg(QString::fromUtf8(z.zone), place), z.offsetSeconds);
  }
  // Adding the first item selected it; undo that so no zone shows before the device answers.
  mZone->setCurrentIndex(-1);
  return 0;
}

void TimePage::QueryConfig() {
  // The answers may come in either order, as each one fills separate controls.
  SendCmd("ntpcfg -act list");
  SendCmd("timecfg -act list");
}

void TimePage::OnCmdReply(CStringEx command, CStringEx reply) {
  // Two words, each filling its own controls.
  QivProtocol time, ntp;
  // Each attempt parses into its own object, so a failed match for the first word leaves nothing
  // behind in the second. A reply that matches neither changes nothing.
  if (devpage::ListReply(command, reply, kTimeWord, &time))
    ShowZone(time);
  else if (devpage::ListReply(command, reply, kNtpWord, &ntp))
    ShowNtp(ntp);
}

void TimePage::ShowZone(const QivProtocol& p) {
  // A zone the table does not have leaves the list as it was.
  const int zone = p.GetInt("timezone", -1);
  if (zone >= 0 && zone < kZoneCount) mZone->setCurrentIndex(zone);
}

void TimePage::ShowNtp(const QivProtocol& p) {
  // Only 1 ticks the box. The -1 fallbacks below are shown as they are, so a number the reply
  // lacks appears as -1.
  mNtp->setChecked(p.GetInt("ntpen", -1) == 1);
  mHost->setText(devpage::FromDevice(p.GetString("ntphost", "").c_str()));
  mPort->setText(QString::number(p.GetInt("ntpport", -1)));
  mInterval->setText(QString::number(p.GetInt("interval", -1)));
}
