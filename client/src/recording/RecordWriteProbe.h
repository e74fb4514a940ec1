#pragma once
// The disk check's write probe: whether recording could write in the folder
// a held cause is about, judged by writing there.
#include <string>

// Writes (and removes) a small file in faultFolder when it lies below the
// record folder place, else in place, each at the deepest part that exists;
// with roomMB, asks for that many megabytes too (a quota's hold). 0, or the
// errno of what failed (ENOENT without a place or a folder to write in,
// ENOTDIR when a file is in the way). Any thread; blocks on the disk.
int ProbeRecordFolder(const std::string& place, const std::string& faultFolder, int roomMB);
