-- The program's database, made empty on first start. Keys never come back
-- once deleted (AUTOINCREMENT): device ids name settings sections and panes.
CREATE TABLE GroupTable (
  groupId INTEGER PRIMARY KEY AUTOINCREMENT,
  parentGroupId INTEGER NOT NULL DEFAULT 0,
  groupName TEXT NOT NULL DEFAULT ''
);
CREATE TABLE DeviceTable (
  deviceId INTEGER PRIMARY KEY AUTOINCREMENT,
  groupId INTEGER NOT NULL DEFAULT 0,
  deviceName TEXT NOT NULL DEFAULT '',
  deviceType TEXT NOT NULL DEFAULT '',
  subDeviceCount INTEGER NOT NULL DEFAULT 0,
  deviceAddress TEXT NOT NULL DEFAULT '',
  devicePort INTEGER NOT NULL DEFAULT 0,
  deviceUser TEXT NOT NULL DEFAULT '',
  devicePassword TEXT NOT NULL DEFAULT ''
);
CREATE TABLE RecordTable (
  autoId INTEGER PRIMARY KEY AUTOINCREMENT,
  channel INTEGER NOT NULL DEFAULT 0,
  filePath TEXT NOT NULL DEFAULT '',
  recordType TEXT NOT NULL DEFAULT '',
  startDate INTEGER NOT NULL DEFAULT 0,
  startTime INTEGER NOT NULL DEFAULT 0,
  stopDate INTEGER NOT NULL DEFAULT 0,
  stopTime INTEGER NOT NULL DEFAULT 0,
  provisional INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX RecordTable_startDate_channel ON RecordTable (startDate, channel);
CREATE INDEX RecordTable_filePath ON RecordTable (filePath);
CREATE TABLE SnapTable (
  snapId INTEGER PRIMARY KEY AUTOINCREMENT,
  deviceId TEXT NOT NULL DEFAULT '',
  filePath TEXT NOT NULL DEFAULT '',
  snapDate INTEGER NOT NULL DEFAULT 0,
  snapTime INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE UserTable (
  autoId INTEGER PRIMARY KEY AUTOINCREMENT,
  user TEXT NOT NULL DEFAULT '',
  password TEXT NOT NULL DEFAULT '',
  auth TEXT NOT NULL DEFAULT ''
);
CREATE TABLE LogTable (
  autoId INTEGER PRIMARY KEY AUTOINCREMENT,
  user TEXT NOT NULL DEFAULT '',
  type TEXT NOT NULL DEFAULT '',
  log TEXT NOT NULL DEFAULT '',
  logDate INTEGER NOT NULL DEFAULT 0,
  logTime INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX LogTable_logDate ON LogTable (logDate, logTime);
