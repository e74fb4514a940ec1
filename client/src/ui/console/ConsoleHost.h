#pragma once
// What the console page needs of the application object, bound once by the
// program (to theApp) and by tests to their own state. UI thread. An empty
// function does nothing and answers false, 0 or "".
#include <cstdint>
#include <functional>
#include <string>

class AppConfig;
class RecordRowKeeper;

struct ConsoleHost {
  // The application's session flags (borrowed; null: the page's own copy).
  bool* mute = nullptr;
  bool* talk = nullptr;
  bool* recordAll = nullptr;
  bool* restart = nullptr;
  int* sessionExpiredShown = nullptr;
  int* playbackPage = nullptr;

  // Not empty while a cloud user is logged in.
  std::function<std::string()> sessionCode;
  // The logged-in local user's name and the password field of that user's row.
  std::function<std::string()> userName;
  std::function<std::string()> userPassword;
  // Rewrites [LoginDlg] rememberMe, autoLogin and autoLoginCloud; nonzero.
  std::function<int()> saveLoginFlags;
  // WM_CLOSE to the main window, posted.
  std::function<void()> closeMainWindow;
  std::function<void()> minimizeMainWindow;
  // The view shows playback page n (0-3).
  std::function<void(int page)> showPlayerPage;
  // The login dialog over the page; true on OK.
  std::function<bool()> loginDialog;
  std::function<void()> aboutBox;
  // The options sheet over the page's settings; true when it ended with OK,
  // *languageChanged set when its general page switched the language.
  // stopAllRecording stops every local recording of the device tree.
  std::function<bool(AppConfig& config, bool* languageChanged, const std::function<void()>& stopAllRecording)> optionsSheet;
  std::function<void()> logDialog;
  // Its file dialog opens in snapFolder, where the snapshots are.
  std::function<void(const std::string& snapFolder)> snapshotDialog;
  std::function<void()> networkDialog;
  // The e-mail settings dialog filled with and writing back the settings.
  std::function<void(AppConfig& config)> mailDialog;
  // Opens a folder in the desktop's file manager.
  std::function<void(const std::string& path)> openFolder;
  // The open-file dialog of the MP4 repair, opened at `folder` (the record
  // folder): the chosen path, "" when cancelled.
  std::function<std::string(const std::string& folder)> chooseMp4File;
  // Repairs a recording in place; the result is not used.
  std::function<void(const std::string& path)> repairMp4;
  // The same for the repair at start: any thread, no window; 0 when the file
  // then has its index. Empty: cut recordings are left to the operator.
  std::function<int(const std::string& path)> repairCutRecording;
  // The owner of the recordings' rows (borrowed; the application's, which
  // outlives the page). Null: the page keeps one of its own on its database.
  RecordRowKeeper* recordRows = nullptr;

  // The cloud calls; empty: the cloud libraries themselves.
  // CVumoSessionState.
  std::function<int()> sessionState;
  // Zelk_Stream_GetDeviceList into the zeroed buffer; the result code at its
  // offset 0.
  std::function<int32_t()> cloudDeviceListCode;
  // CVumoUnInitCMS, then CVumoLogOutV5.
  std::function<void()> uninitCloud;
};
