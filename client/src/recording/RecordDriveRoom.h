#pragma once
// RecordDriveRoom: the disk check's judgement of a record drive: whether its
// record folder is there (a mount of its own once seen stays required), and
// whether a drive or folder has room enough to record on: above the reserve,
// a headroom of a twentieth of it (at most 200 MB; at least 10 MB unless
// cameras are held) and what the cameras allocate ahead: twice what the held
// ones will (once for their restart, once for the room the check asks of
// recording cameras), else what the recording ones do. A removal stops there,
// so one pass frees no more than is needed; a disk-full hold ends there.
#include <atomic>
#include <string>

#include "AppConfig.h"

class RecordDriveRoom {
 public:
  static constexpr int kSpareDriveMB = 10;
  static constexpr int kMaxHeadroomMB = 200;

  // What the held cameras will allocate ahead once they go on, and what the
  // recording ones do, noted by the disk check (MB). Any thread.
  std::atomic<int> heldCamerasMB{0};
  std::atomic<int> recordingAheadMB{0};

  // The drive (a letter, or a path on it) has room again: its record folder
  // (its own file system when it has one) under config. Any thread.
  bool DriveHasRoomAgain(const std::string& drive, const AppConfig& config) const;
  bool FolderHasRoomAgain(const std::string& folder, int reserveMB) const;
  // The free room of a folder's file system, what this user could have on
  // it, and the level above which it has room again, judged against what
  // the drive can hold: never above it. False when it cannot be read.
  struct Room {
    uint64_t freeBytes = 0;
    uint64_t userBytes = 0;
    int64_t levelMB = 0;
  };
  bool ReadRoom(const std::string& folder, int reserveMB, Room* room) const;
  // The record folder on a drive (a letter, or a path on it); "" for none.
  static std::string FolderOnDrive(const std::string& drive, const AppConfig& config);
  // The record folder is where it was: its drive is there and, once seen as
  // a mount of its own, it still is one. UI thread.
  bool RecordFolderThere(const std::string& folder, const std::string& drive);
  // Another record folder: what was seen of the old one is forgotten.
  void NewPlace() { mFolderWasMount = false; }

 private:
  bool mFolderWasMount = false;  // UI thread; the record folder was seen as a mount of its own
};
