#pragma once
// The cloud platform page of a camera (template 328): whether the camera
// uses the cloud, its status and its cloud id, shown as text and as a QR code
// for the mobile app ("vumolocfg"). UI thread.
#include <string>

#include "DevicePageBase.h"

class CQRCodeWnd;
class QCheckBox;
class QLabel;
class QLineEdit;

class VuMoPage : public DevicePageBase {
 public:
  static constexpr unsigned kTemplateId = 328;
  // The settings ([Vumo] of vyr.ini) naming the cloud platform's two product
  // identifiers, with their defaults.
  static constexpr char kSettingsSection[] = "Vumo";
  static constexpr char kProductKey1[] = "CloudProductId1";
  static constexpr char kProductKey2[] = "CloudProductId2";
  static constexpr char kProductDefault1[] = "a1QwPlmNtRz";
  static constexpr char kProductDefault2[] = "a1KdVbnYxUe";
  static constexpr char kAppImage[] = "icon/hexlume.png";
  static constexpr char kCloudAppImage[] = "icon/hexlume_cloud.png";

  VuMoPage();

  void QueryConfig() override;
  void OnCmdReply(CStringEx command, CStringEx reply) override;
  int InitPage() override;
  // Check box 1128: switches the cloud use on or off.
  void OnEnableClicked();

  CQRCodeWnd* QrCode() const { return mQrCode; }
  const std::string& AppImage() const { return mAppImage; }

 private:
  void SetPicture(const std::string& path);

  QCheckBox* mEnable;
  QLineEdit* mStatus;
  QLineEdit* mCloudId;
  CQRCodeWnd* mQrCode = nullptr;
  QLabel* mPicture;
  std::string mAppImage;
};
