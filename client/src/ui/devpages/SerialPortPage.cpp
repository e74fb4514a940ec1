/*
 * Shows the serial port settings a device reports for "ptzcfg" in six drop-down lists. The
 * constructor lays out empty lists, InitPage fills them, and OnCmdReply picks the entries that
 * match the reply to QueryConfig. InitPage has to run before a reply arrives, since an empty list
 * has nothing to choose, and only once, since it appends its entries.
 */
#include "SerialPortPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "PageKit.h"
#include "QivTextProtocol.h"

using devpage::Named;

namespace {
constexpr char kCmdWord[] = "ptzcfg";
constexpr int kBauds[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr const char* kParities[] = {"无", "奇校验", "偶校验", "空格"};
constexpr int kLastAddress = 255;

// Chooses the first entry that begins with the value; no such entry, or no
// value, leaves the list as it was.
void ChoosePrefix(QComboBox* combo, const QString& value) {
  if (value.isEmpty()) return;
  // The order of the entries matters: address "1" also begins "10" and "100", but the ascending
  // list puts "1" first.
  const int at = combo->findText(value, Qt::MatchStartsWith);
  if (at >= 0) combo->setCurrentIndex(at);
}

// "n", "o" and "e" (any case) are none, odd and even; anything else is the
// last entry.
int ParityIndex(const QString& value) {
  const QString v = value.toLower();
  if (v == QLatin1String("n")) return 0;
  if (v == QLatin1String("o")) return 1;
  if (v == QLatin1String("e")) return 2;
  return 3;
}
}  // namespace

SerialPortPage::SerialPortPage() : DevicePageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  mBaud = devpage::Combo(1120);
  mData = devpage::Combo(1121);
  mStop = devpage::Combo(1122);
  mParity = devpage::Combo(1123);
  mProtocol = devpage::Combo(1124);
  mAddress = devpage::Combo(1125);
  struct Row {
    int labelId;
    const char* label;
    QComboBox* combo;
  };
  const Row rows[] = {{3014, "波特率", mBaud},   {3015, "数据位", mData}, {3016, "停止位", mStop},
                      {3017, "校验", mParity},   {3018, "协议", mProtocol}, {3019, "地址", mAddress}};
  int row = 0;
  for (const Row& r : rows) {
    grid->addWidget(devpage::Label(r.labelId, r.label), row, 0);
    grid->addWidget(r.combo, row++, 1);
  }
  // The button takes row 6, after six settings, and leaves row at 7 for the stretch below.
  grid->addWidget(Named(new QPushButton(QStringLiteral("保存")), 1110), row++, 0);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(row, 1);
}

int SerialPortPage::InitPage() {
  TranslatePage();
  for (int baud : kBauds) mBaud->addItem(QString::number(baud));
  for (int bits = 5; bits <= 8; ++bits) mData->addItem(QString::number(bits));
  mStop->addItems({QStringLiteral("1"), QStringLiteral("2")});
  int entry = 0;
  // Looks up keys "1123.0" to "1123.3". The order of kParities must match the indexes ParityIndex
  // returns.
  for (const char* parity : kParities) mParity->addItem(devpage::EntryText(kTemplateId, 1123, entry++, parity));
  mProtocol->addItem(devpage::EntryText(kTemplateId, 1124, 0, "PELCO_D"));
  for (int address = 1; address <= kLastAddress; ++address) mAddress->addItem(QString::number(address));
  // A drop-down list selects its first entry by itself when filled; this keeps all six blank until
  // the device has answered.
  for (QComboBox* combo : {mBaud, mData, mStop, mParity, mProtocol, mAddress}) combo->setCurrentIndex(-1);
  return 0;
}

void SerialPortPage::QueryConfig() { SendCmd("ptzcfg -act list"); }

void SerialPortPage::OnCmdReply(CStringEx command, CStringEx reply) {
  QivProtocol p;
  if (!devpage::ListReply(command, reply, kCmdWord, &p)) return;
  // A missing key gives an empty text, which ChoosePrefix ignores.
  const auto text = [&p](const char* key) { return devpage::FromDevice(p.GetString(key, "").c_str()); };
  ChoosePrefix(mBaud, text("baud"));
  ChoosePrefix(mData, text("data"));
  ChoosePrefix(mStop, text("stop"));
  ChoosePrefix(mAddress, text("addr"));
  // Unlike the lists above, parity is set on each list reply: a missing value falls through to
  // entry 3.
  mParity->setCurrentIndex(ParityIndex(text("parity")));
  // The list has a single entry, chosen whatever protocol the reply names.
  mProtocol->setCurrentIndex(0);
}
