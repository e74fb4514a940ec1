#pragma once
// The recording drives: which drive letters (platform/drives) recordings may
// use, and the current one. UI thread.
#include <string>

class DiskConfig {
 public:
  virtual ~DiskConfig() = default;

  // The default: every drive but A, B and CD-ROMs, each enabled; with more
  // than one, the system drive disabled; the first enabled one current. 0.
  int Reset();
  // Repairs a stored setting: an empty text or one of odd length becomes the
  // default; otherwise only usable drives (removable, fixed, remote, RAM) are
  // kept, and the default is built when the current drive is not enabled
  // among them. 0.
  int Validate();

  // From the current drive on, wrapping around the enabled-drive text, the
  // first enabled drive with at least minFreeMB megabytes free to this user
  // becomes current: 1; 0 (nothing changed) when none has that much. A drive
  // whose space cannot be read never qualifies.
  int FindNextDrive(int minFreeMB);
  // The same from the drive after the current one: the current drive never
  // counts as another drive with room. 1 when another became current, else 0.
  int FindAnotherDrive(int minFreeMB);
  // The letter of the index-th two-character entry; "" when out of range.
  std::string GetDriveAt(int index) const;
  // True when the letter followed by '1' stands in the enabled-drive text.
  bool IsDriveEnabled(const std::string& letter) const;
  // Sets the flag after the (upper-cased) letter: 0; -1 when it is absent.
  int SetDriveEnabled(const std::string& letter, bool enabled);
  // The label of the file system behind the index-th drive; "" when it has
  // none or the index is out of range.
  std::string GetVolumeLabel(int index) const;

  std::string GetCurrentDrive() const { return disk; }
  std::string GetConfigString() const { return disk; }

  std::string diskConfig;  // per drive its letter and "1" or "0" ("C0D1")
  std::string disk;        // the current drive, one upper-case letter or empty
};

// Megabytes (bytes >> 20, truncated to 32 bits) of a drive ("D" or "D:"):
// free to this user (what is judged), total, free with root's reserve. 0;
// -1 with all three 0 when its space cannot be read (the drive is gone).
int GetDiskSpaceMB(const std::string& drive, int* freeToCaller, int* total, int* totalFree);
