/*
 * Edits the cell motion detector of an ONVIF camera. Loading is a chain in which each answer sends
 * the next request: GetProfiles yields the analytics token, GetRules the active cells and
 * GetAnalyticsModules the sensitivity. The token stays in mAnalyticsToken, which the later
 * requests and Save name. There is no separate on/off value: a sensitivity of 0 means off, and the
 * check box only follows or sets it. Edits stay in the page until Save sends them.
 */
#include "OnvifMotionAlarm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>

#include "KeyValueEx.h"
#include "MotionAreaWnd.h"
#include "OnvifMan.h"
#include "PageKit.h"
#include "debugtrace.h"
#include "soapStub.h"

using devpage::Button;
using devpage::Named;

OnvifMotionAlarm::OnvifMotionAlarm() : OnvifPageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  mEnabled = Named(new QCheckBox(QStringLiteral("Motion Detect")), 1121);
  grid->addWidget(mEnabled, 0, 0, 1, 2);
  grid->addWidget(devpage::Label(1220, "Sensitivity"), 1, 0);
  mSensitivity = devpage::Edit(1123, false);
  mSensitivity->setValidator(new QIntValidator(0, 999999, mSensitivity));
  grid->addWidget(mSensitivity, 1, 1);
  grid->addWidget(devpage::Label(3049, "1-100"), 1, 2);
  QPushButton* save = Button(1067, "Save");
  grid->addWidget(save, 1, 3);
  grid->addWidget(devpage::Label(3050, "Drag mouse to select"), 2, 0, 1, 2);
  QPushButton* clear = Button(1011, "Clear All");
  grid->addWidget(clear, 2, 3);
  mGrid = Named(new MotionAreaWnd(this), 1144);
  mGrid->setObjectName(QStringLiteral("1144"));
  mGrid->setMinimumSize(440, 360);
  grid->addWidget(mGrid, 3, 0, 1, 5);
  grid->setColumnStretch(4, 1);
  // clicked comes only from the user, so the setChecked in ShowEnabled does not lead back here and
  // replace the camera's sensitivity with 50.
  connect(mEnabled, &QCheckBox::clicked, this, [this](bool on) { SetEnabled(on); });
  connect(save, &QPushButton::clicked, this, [this] { Save(); });
  connect(clear, &QPushButton::clicked, this, [this] { ClearAll(); });
}

// Cancels while this class's OnOnvifResult is still the one in force; the base destructor cancels
// again.
OnvifMotionAlarm::~OnvifMotionAlarm() { CancelRequests(); }

int OnvifMotionAlarm::InitPage() {
  TranslatePage();
  mGrid->show();
  AskCamera();
  return 0;
}

void OnvifMotionAlarm::AskCamera() {
  KeyValueEx bag;
  Submit("GetProfiles", bag);
}

void OnvifMotionAlarm::closeEvent(QCloseEvent* e) {
  CancelRequests();
  OnvifPageBase::closeEvent(e);
}

int OnvifMotionAlarm::Sensitivity() const { return mSensitivity->text().toInt(); }

void OnvifMotionAlarm::ShowEnabled(bool on) {
  mEnabled->setChecked(on);
  mSensitivity->setEnabled(on);
  mGrid->setEnabled(on);
}

void OnvifMotionAlarm::SetEnabled(bool on) {
  mSensitivity->setText(QString::number(on ? 50 : 0));
  ShowEnabled(on);
}

// Both stores must be emptied: Save runs RectsToCells before it encodes, so a rectangle left
// behind could mark cells again.
void OnvifMotionAlarm::ClearAll() {
  mGrid->mCells.fill(0);
  mGrid->mRects.clear();
  update();
  mGrid->update();
}

void OnvifMotionAlarm::OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) {
  if (SessionTakesRefusal(bag, result)) return;
  ShowIfLoginRefused(result, bag);
  if (command == "GetProfiles") {
    auto* r = static_cast<_trt__GetProfilesResponse*>(response);
    if (result != 0 || !r || r->Profiles.empty() || !r->Profiles[0] || !r->Profiles[0]->VideoAnalyticsConfiguration)
      return;
    mAnalyticsToken = r->Profiles[0]->VideoAnalyticsConfiguration->token;
    KeyValueEx next;
    next.SetString("VideoAnalyticsConfiguration", mAnalyticsToken);
    Submit("GetRules", next);
  } else if (command == "GetRules") {
    // A failed GetRules is only traced. The chain goes on, so the sensitivity can still be shown.
    if (result != 0) {
      TraceFault(3, result, bag);
    } else if (response) {
      for (const tt__Config* rule : static_cast<_tan__GetRulesResponse*>(response)->Rule) {
        if (!rule || rule->Type != "tt:CellMotionDetector" || !rule->Parameters) continue;
        for (const _tt__ItemList_SimpleItem& item : rule->Parameters->SimpleItem) {
          if (item.Name != "ActiveCells") continue;
          uint8_t cells[kMotionCells];
          ActiveCellsToCells(item.Value, cells);
          std::copy(cells, cells + kMotionCells, mGrid->mCells.begin());
        }
      }
    }
    KeyValueEx next;
    next.SetString("VideoAnalyticsConfiguration", mAnalyticsToken);
    Submit("GetAnalyticsModules", next);
  } else if (command == "GetAnalyticsModules") {
    if (result != 0 || !response) return;
    for (const tt__Config* module : static_cast<_tan__GetAnalyticsModulesResponse*>(response)->AnalyticsModule) {
      if (!module || module->Type != "tt:CellMotionEngine" || !module->Parameters) continue;
      for (const _tt__ItemList_SimpleItem& item : module->Parameters->SimpleItem) {
        if (item.Name != "Sensitivity") continue;
        // atoi gives 0 for text without a number, which shows as off. "60" gives 60 and enables
        // the editor and the grid.
        const int sensitivity = std::atoi(item.Value.c_str());
        mSensitivity->setText(QString::number(sensitivity));
        ShowEnabled(sensitivity != 0);
      }
    }
    mGrid->update();
  }
}

void OnvifMotionAlarm::Save() {
  bool ok = false;
  const int sensitivity = mSensitivity->text().toInt(&ok);
  // An empty editor fails toInt, so ok is false and nothing is sent.
  if (!ok || !OnvifMan::Node()) return;
  // The rectangles go into the cells first, since only the cells are encoded.
  mGrid->RectsToCells();
  const std::string cells = CellsToActiveCells(mGrid->mCells.data());
  if (cells.empty()) return;
  KeyValueEx bag;
  bag.SetString("VideoAnalyticsConfiguration", mAnalyticsToken);
  bag.SetString("Value", cells);
  Submit("ModifyRules", bag);
  // Submit cleared the bag, so the token has to be set again.
  bag.SetString("VideoAnalyticsConfiguration", mAnalyticsToken);
  bag.SetString("Value", std::to_string(sensitivity));
  Submit("ModifyAnalyticsModules", bag);
}
