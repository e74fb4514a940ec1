#pragma once
// What a playback page needs of the application and of the view that shows
// it, bound by the program (theApp and CChildView) and by tests to their own
// state. UI thread. An empty function does nothing and answers "" or null.
#include <functional>
#include <string>

class CDBMan;
class CIniConfig;
class PlaybackDevice;

struct PlayerPageHost {
  // The application's playback source (borrowed; null: the page's own copy).
  int* playbackSource = nullptr;
  // The database the local pages read their day's records from and write
  // snapshot rows to (borrowed).
  CDBMan* db = nullptr;
  // vyr.ini (borrowed; null: the page keeps its settings in memory only).
  CIniConfig* ini = nullptr;

  // Back to the live view (CChildView::PreClose).
  std::function<void()> preClose;
  // The view shows playback page n (0-3), made on first use.
  std::function<void(int page)> showPlayerPage;
  // The snapshot folder.
  std::function<std::string()> snapDir;
  // A free snapshot file name in folder for the pane number, made now.
  std::function<std::string(const std::string& folder, const std::string& extension, int pane)> snapshotPath;
  // Opens a folder in the desktop's file manager.
  std::function<void(const std::string& folder)> openFolder;
  // The open-file dialog for one existing ".mp4" file: its path, "" when
  // cancelled.
  std::function<std::string()> chooseMp4File;
  // A new record search, owned by the caller; empty: the library's own.
  std::function<PlaybackDevice*()> createSearch;
};
