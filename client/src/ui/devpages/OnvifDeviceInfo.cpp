/*
 * Shows what an ONVIF camera says about itself in four labelled fields. Showing or hiding the page
 * sends GetDeviceInformation through the base class, and the answer comes back later in
 * OnOnvifResult, which copies its strings into the fields. A failed answer leaves the fields as
 * they were.
 */
#include "OnvifDeviceInfo.h"

#include <QGridLayout>
#include <QLabel>
#include <QHideEvent>
#include <QLineEdit>
#include <QShowEvent>

#include "KeyValueEx.h"
#include "PageKit.h"
#include "debugtrace.h"
#include "soapStub.h"

using devpage::Named;

OnvifDeviceInfo::OnvifDeviceInfo() : OnvifPageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  const struct {
    int label;
    const char* text;
    int edit;
    // The address of the member, so that the loop below can store the editor it makes there.
    QLineEdit** field;
  } rows[] = {{3047, "Type", 1102, &mModel},
              {3051, "Serial", 1103, &mSerial},
              {3052, "Firmware", 1104, &mFirmware},
              {3053, "Hardware", 1105, &mHardware}};
  int r = 0;
  for (const auto& row : rows) {
    grid->addWidget(devpage::Label(row.label, row.text), r, 0);
    *row.field = devpage::Edit(row.edit, true);
    grid->addWidget(*row.field, r++, 1);
  }
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(r, 1);
}

void OnvifDeviceInfo::Ask() {
  KeyValueEx bag;
  Submit("GetDeviceInformation", bag);
}

void OnvifDeviceInfo::showEvent(QShowEvent* e) {
  OnvifPageBase::showEvent(e);
  // Spontaneous events come from the window system, such as a restore after minimising, and send
  // no request.
  if (!e->spontaneous()) Ask();
}

void OnvifDeviceInfo::hideEvent(QHideEvent* e) {
  OnvifPageBase::hideEvent(e);
  if (!e->spontaneous()) Ask();
}

void OnvifDeviceInfo::OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) {
  // A refusal the session takes over must end here, before the login tip is shown.
  if (SessionTakesRefusal(bag, result)) return;
  ShowIfLoginRefused(result, bag);
  if (command != "GetDeviceInformation" || result != 0 || !response) return;
  auto* r = static_cast<_tds__GetDeviceInformationResponse*>(response);
  CDT_TRACE(5)("FirmwareVersion=[%s],Model=[%s]", r->FirmwareVersion.c_str(), r->Model.c_str());
  mModel->setText(devpage::FromDevice(r->Model));
  mFirmware->setText(devpage::FromDevice(r->FirmwareVersion));
  mSerial->setText(devpage::FromDevice(r->SerialNumber));
  mHardware->setText(devpage::FromDevice(r->HardwareId));
}
