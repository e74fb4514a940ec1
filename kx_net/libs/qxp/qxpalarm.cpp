// Recording, motion detection, video alarm, alarm input, alarm host and
// guard records.
#include <string>

#include "qxpfields.h"
#include "qxprecords.h"

namespace kxnet {

namespace {
constexpr const char* T = kQxpTerm;
// Turns the string into a plain pointer for the variadic Format calls. The pointer from a
// temporary lasts only to the end of the full statement, so it must not be stored.
const char* C(const CKxString& s) { return s; }

// "timestrategy=" (or another key) parsed into a schedule when present.
void ReadSchedule(const CKxString& reply, const char* key, QxpTimeStrategy& schedule) {
  // When the key is missing the schedule keeps what it held.
  CKxString value;
  if (QxpReadText(reply, key, T, value)) schedule.Parse(value);
}

using Rec = QxpDevrecordcfgRecord;
// One table drives both Parse and Format, so a field added here reaches both directions.
// recordstatus0 carries the read flag alone.
constexpr auto kRecordingFields = std::tuple{
    QxpZero("recordtime", &Rec::recordtime),
    QxpZero("diskreserve", &Rec::diskreserve),
    QxpZero("diskstrategy", &Rec::diskstrategy),
    QxpZero("rcrdchn", &Rec::rcrdchn),
    QxpZero("prerecorden", &Rec::prerecorden),
    QxpGap,
    QxpZero("filetime", &Rec::filetime),
    QxpZero("filestrategy", &Rec::filestrategy),
    QxpGap,
    QxpWeek("schedule", &Rec::schedule),
    QxpZero("recordstatus0", &Rec::recordstatus0, kQxpRead),
};

using VideoAlarm = QxpVideoAlarmRecord;
constexpr auto kVideoAlarmFields = std::tuple{
    QxpNum("enable", &VideoAlarm::enable),
    QxpNum("thresh", &VideoAlarm::thresh),
    QxpWeek("timestrategy", &VideoAlarm::timestrategy),
};

// Protocol 2.0 has one schedule for the inputs, 3.0 one for each.
using Inputs = QxpAlarmincfgRecord;
constexpr unsigned kV3 = kQxpReadV3 | kQxpWriteV3;
// The keys timestrategy and timestrategy0 share the member timestrategy0, so the single schedule
// of 2.0 is held as that of the first input. The ai fields carry kQxpAll because both protocols
// use them.
constexpr auto kInputFields = std::tuple{
    QxpNum("ai0en", &Inputs::ai0en, kQxpAll),
    QxpNum("ai1en", &Inputs::ai1en, kQxpAll),
    QxpNum("ai2en", &Inputs::ai2en, kQxpAll),
    QxpNum("ai3en", &Inputs::ai3en, kQxpAll),
    QxpWeek("timestrategy", &Inputs::timestrategy0),
    QxpWeek("timestrategy0", &Inputs::timestrategy0, kV3),
    QxpGapV3,
    QxpWeek("timestrategy1", &Inputs::timestrategy1, kV3),
    QxpGapV3,
    QxpWeek("timestrategy2", &Inputs::timestrategy2, kV3),
    QxpGapV3,
    QxpWeek("timestrategy3", &Inputs::timestrategy3, kV3),
};

using Guard = QxpGuarderRecord;
// Two key names lead to each member: guard_action fills enable, guard_time fills time and
// action_num fills preset. The second set carries only the 3.0 read flag.
constexpr auto kGuardFields = std::tuple{
    QxpZero("enable", &Guard::enable),
    QxpZero("time", &Guard::time),
    QxpZero("preset", &Guard::preset),
    QxpZero("guard_action", &Guard::enable, kQxpReadV3),
    QxpZero("guard_time", &Guard::time, kQxpReadV3),
    QxpZero("action_num", &Guard::preset, kQxpReadV3),
};
}  // namespace

QxpDevrecordcfgRecord& QxpDevrecordcfgRecord::Parse(const CKxString& reply) {
  QxpParseFields(*this, reply, kRecordingFields);
  // Disks are numbered from 0 without a count, so the first index that lacks its name, total or
  // free value ends the list. With diskname1 present but diskfree1 missing, only disk 0 is added.
  for (int i = 0;; ++i) {
    QxpDiskInfo disk;
    CKxString name;
    if (!QxpReadText(reply, QxpKey("diskname%d=", i), T, name) ||
        !QxpReadIntKeep(reply, QxpKey("disktotal%d=", i), T, disk.disktotal) ||
        !QxpReadIntKeep(reply, QxpKey("diskfree%d=", i), T, disk.diskfree))
      break;
    QxpCopyArray(disk.diskname, sizeof disk.diskname, name);
    disks.push_back(disk);
  }
  return *this;
}

CKxString QxpDevrecordcfgRecord::Format() const { return QxpFormatFields(*this, kRecordingFields, "  "); }

QxpMdmbcfgRecord& QxpMdmbcfgRecord::Parse(const CKxString& reply) {
  QxpReadIntZero(reply, "enable=", T, enable);
  QxpReadIntZero(reply, "thresh=", T, thresh);
  CKxString desc;
  QxpReadText(reply, "mbdesc=", T, desc);
  ReadSchedule(reply, "timestrategy=", timestrategy);
  // Rows end with a comma that stands after their first character; a comma
  // in the first place makes the rest one last row.
  const std::string& d = desc.str();
  const size_t gridCells = static_cast<size_t>(kRows * kColumns);
  std::string cells;
  bool anyRowEnded = false;
  // Rows are joined without their commas: "101,011," gives the cells 101011. After the last comma
  // pos equals the text length, which find and append both accept, so the final append adds
  // nothing.
  for (size_t pos = 0; cells.size() < gridCells;) {
    size_t comma = d.find(',', pos);
    if (comma != std::string::npos && comma > pos) {
      cells.append(d, pos, comma - pos);
      anyRowEnded = true;
      pos = comma + 1;
      continue;
    }
    cells.append(d, pos, std::string::npos);
    break;
  }
  // A text without a completed row, such as an empty one, leaves the grid as it was.
  if (!anyRowEnded) return *this;
  // Characters beyond the grid's 396 cells are ignored.
  signed char* grid = &mbdesc[0][0];
  // Cells fill the grid in sequence, whatever the length of the rows received. A short text leaves
  // the remaining cells at their former values.
  for (size_t i = 0; i < cells.size() && i < static_cast<size_t>(kRows * kColumns); ++i)
    grid[i] = static_cast<signed char>(cells[i] - '0');
  return *this;
}

CKxString QxpMdmbcfgRecord::Format() const {
  std::string grid;
  for (int r = 0; r < kRows; ++r) {
    // to_string promotes the signed char to int, so a cell of 1 prints as the digit 1. Parse reads
    // one character per cell, so only values 0 to 9 survive a round trip.
    for (int c = 0; c < kColumns; ++c) grid += std::to_string(mbdesc[r][c]);
    grid += ',';
  }
  CKxString s;
  s.Format("-enable %d -thresh %d -mbdesc %s -timestrategy %s;", enable, thresh, grid.c_str(),
           C(timestrategy.Format()));
  return s;
}

QxpVideoAlarmRecord& QxpVideoAlarmRecord::Parse(const CKxString& reply) {
  QxpParseFields(*this, reply, kVideoAlarmFields);
  return *this;
}

CKxString QxpVideoAlarmRecord::Format() const { return QxpFormatFields(*this, kVideoAlarmFields, " ", " "); }

QxpAlarmincfgRecord& QxpAlarmincfgRecord::Parse(const CKxString& reply) {
  QxpParseFields(*this, reply, kInputFields);
  return *this;
}

CKxString QxpAlarmincfgRecord::Format() const { return QxpFormatFields(*this, kInputFields, "  ", " "); }

QxpAlarmincfgRecord& QxpAlarmincfgRecord::ParseV3(const CKxString& reply) {
  QxpParseFields(*this, reply, kInputFields, kQxpReadV3);
  return *this;
}

CKxString QxpAlarmincfgRecord::FormatV3() const {
  return QxpFormatFields(*this, kInputFields, "  ", " ", kQxpWriteV3);
}

QxpAlarmhostRecord& QxpAlarmhostRecord::Parse(const CKxString& reply) {
  // Count and hosts are reset first, so hosts from an earlier reply do not outlive a shorter one.
  hostnum = 0;
  for (Host& h : hosts) h = Host();
  QxpReadIntZero(reply, "hostnum=", T, hostnum);
  // A count above the ten entries (or below 0) reads no host.
  if (hostnum >= 0 && hostnum <= kHosts) {
    // Indexes start at 0: hostnum 3 reads host-en-0 to host-en-2.
    for (int i = 0; i < hostnum; ++i) {
      QxpReadIntZero(reply, QxpKey("host-en-%d=", i), T, hosts[i].en);
      QxpReadText(reply, QxpKey("host-desc-%d=", i), T, hosts[i].desc);
    }
  }
  ReadSchedule(reply, "timestrategy=", timestrategy);
  return *this;
}

CKxString QxpAlarmhostRecord::Format() const {
  CKxString hostText;
  // The same bounds as in Parse keep the loop inside the hosts array, since hostnum may hold any
  // number the reply gave.
  if (hostnum >= 0 && hostnum <= kHosts) {
    for (int i = 0; i < hostnum; ++i) {
      CKxString one;
      one.Format(" -host-desc-%d %s -host-en-%d %d", i, C(hosts[i].desc), i, hosts[i].en);
      hostText += one;
    }
  }
  CKxString s;
  s.Format("-hostnum %d -timestrategy %s %s", hostnum, C(timestrategy.Format()), C(hostText));
  return s;
}

QxpGuarderRecord& QxpGuarderRecord::Parse(const CKxString& reply) {
  QxpParseFields(*this, reply, kGuardFields);
  return *this;
}

CKxString QxpGuarderRecord::Format() const { return QxpFormatFields(*this, kGuardFields, ""); }

// Reads the 3.0 key names into the same members that Parse fills, so Format works after either.
QxpGuarderRecord& QxpGuarderRecord::ParseV3(const CKxString& reply) {
  QxpParseFields(*this, reply, kGuardFields, kQxpReadV3);
  return *this;
}

}  // namespace kxnet
