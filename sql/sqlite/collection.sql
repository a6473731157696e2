-- The collection database: items and settings of the three kinds, SQLite. Columns stay in this order: rows are read by position.

CREATE TABLE QX_NewsItem (
  ItemID INTEGER PRIMARY KEY AUTOINCREMENT,
  ItemName TEXT DEFAULT '',
  SiteUrl TEXT DEFAULT 'http://',
  ChannelID INTEGER NOT NULL DEFAULT 1,
  ClassID INTEGER NOT NULL DEFAULT 0,
  SpecialID INTEGER NOT NULL DEFAULT 0,
  StopItem INTEGER NOT NULL DEFAULT 0,
  Encoding TEXT DEFAULT 'GB2312',
  IsDown INTEGER NOT NULL DEFAULT 0,
  AutoClass INTEGER NOT NULL DEFAULT 0,
  PathForm INTEGER NOT NULL DEFAULT 1,
  IsNowTime INTEGER NOT NULL DEFAULT 0,
  AllHits INTEGER NOT NULL DEFAULT 0,
  star INTEGER NOT NULL DEFAULT 3,
  RemoveCode TEXT DEFAULT '1|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0',
  lastime DATETIME DEFAULT (datetime('now','localtime')),
  RemoteListUrl TEXT DEFAULT '',
  PaginalList TEXT DEFAULT '',
  IsPagination INTEGER NOT NULL DEFAULT 0,
  startid INTEGER NOT NULL DEFAULT 1,
  lastid INTEGER NOT NULL DEFAULT 2,
  FindListCode TEXT DEFAULT '0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0',
  FindInfoCode TEXT DEFAULT '0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0',
  RetuneClass TEXT DEFAULT NULL,
  IsNextPage INTEGER NOT NULL DEFAULT 0,
  NamedDemourl TEXT DEFAULT NULL,
  strReplace TEXT DEFAULT NULL
);
CREATE INDEX ix_QX_NewsItem_0 ON QX_NewsItem (ChannelID);

CREATE TABLE QX_NewsConfig (
  id INTEGER PRIMARY KEY,
  stopGather INTEGER NOT NULL DEFAULT 0,
  RepeatDeal INTEGER NOT NULL DEFAULT 0,
  MaxPicSize INTEGER NOT NULL DEFAULT 300,
  AllowPicExt TEXT DEFAULT 'gif|jpg|jpeg|png|bmp',
  setInterval INTEGER NOT NULL DEFAULT 1000
);

CREATE TABLE QX_SoftItem (
  ItemID INTEGER PRIMARY KEY AUTOINCREMENT,
  ItemName TEXT DEFAULT '',
  SiteUrl TEXT DEFAULT 'http://',
  ChannelID INTEGER NOT NULL DEFAULT 2,
  ClassID INTEGER NOT NULL DEFAULT 0,
  SpecialID INTEGER NOT NULL DEFAULT 0,
  StopItem INTEGER NOT NULL DEFAULT 0,
  Encoding TEXT DEFAULT 'GB2312',
  IsDown INTEGER NOT NULL DEFAULT 0,
  downid INTEGER NOT NULL DEFAULT 0,
  MaxAddress INTEGER NOT NULL DEFAULT 0,
  AutoClass INTEGER NOT NULL DEFAULT 0,
  PathForm INTEGER NOT NULL DEFAULT 1,
  SaveFilePath TEXT DEFAULT '/soft/UploadFile/',
  AutoRename INTEGER NOT NULL DEFAULT 0,
  IsNowTime INTEGER NOT NULL DEFAULT 0,
  AllHits INTEGER NOT NULL DEFAULT 0,
  star INTEGER NOT NULL DEFAULT 3,
  RemoveCode TEXT DEFAULT '1|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0',
  lastime DATETIME DEFAULT (datetime('now','localtime')),
  RemoteListUrl TEXT DEFAULT '',
  PaginalList TEXT DEFAULT '',
  IsPagination INTEGER NOT NULL DEFAULT 0,
  startid INTEGER NOT NULL DEFAULT 1,
  lastid INTEGER NOT NULL DEFAULT 2,
  FindListCode TEXT DEFAULT '0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0',
  FindInfoCode TEXT DEFAULT '0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0',
  downpage INTEGER NOT NULL DEFAULT 0,
  RetuneClass TEXT DEFAULT NULL,
  RemoveFile TEXT DEFAULT NULL,
  strLeachName TEXT DEFAULT NULL,
  NamedDemourl TEXT DEFAULT NULL,
  strReplace TEXT DEFAULT NULL
);
CREATE INDEX ix_QX_SoftItem_0 ON QX_SoftItem (ChannelID);

CREATE TABLE QX_SoftConfig (
  id INTEGER PRIMARY KEY,
  UseDownload INTEGER NOT NULL DEFAULT 0,
  RepeatDeal INTEGER NOT NULL DEFAULT 0,
  isProgress INTEGER NOT NULL DEFAULT 3,
  TrueAddress INTEGER NOT NULL DEFAULT 0,
  setInterval INTEGER NOT NULL DEFAULT 1000,
  MaxDownSize INTEGER NOT NULL DEFAULT 0,
  AllowDownExt TEXT DEFAULT 'zip|rar|exe|7z|gz',
  FilePrefix TEXT DEFAULT '0',
  FileSuffix TEXT DEFAULT '0',
  isZipFile INTEGER NOT NULL DEFAULT 0,
  ZipMode INTEGER NOT NULL DEFAULT 1,
  ZipTimeout INTEGER NOT NULL DEFAULT 0,
  MaxZipsize INTEGER NOT NULL DEFAULT 0,
  AllowFileExt TEXT DEFAULT 'zip|rar',
  WinRarPath TEXT DEFAULT 'rar/',
  DownFilePath TEXT DEFAULT 'DownFile/',
  ReadmePath TEXT DEFAULT 'readme/',
  ReadmeFile TEXT DEFAULT 'readme.txt',
  RarNoteFile TEXT DEFAULT ''
);

CREATE TABLE QX_FlashItem (
  ItemID INTEGER PRIMARY KEY AUTOINCREMENT,
  ItemName TEXT DEFAULT '',
  SiteUrl TEXT DEFAULT 'http://',
  ChannelID INTEGER NOT NULL DEFAULT 5,
  ClassID INTEGER NOT NULL DEFAULT 0,
  SpecialID INTEGER NOT NULL DEFAULT 0,
  StopItem INTEGER NOT NULL DEFAULT 0,
  Encoding TEXT DEFAULT 'GB2312',
  IsDown INTEGER NOT NULL DEFAULT 0,
  showmode INTEGER NOT NULL DEFAULT 1,
  AutoClass INTEGER NOT NULL DEFAULT 0,
  PathForm INTEGER NOT NULL DEFAULT 1,
  SaveFilePath TEXT DEFAULT 'UploadFile/',
  AutoRename INTEGER NOT NULL DEFAULT 0,
  IsNowTime INTEGER NOT NULL DEFAULT 0,
  AllHits INTEGER NOT NULL DEFAULT 0,
  star INTEGER NOT NULL DEFAULT 3,
  RemoveCode TEXT DEFAULT '1|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0',
  lastime DATETIME DEFAULT (datetime('now','localtime')),
  RemoteListUrl TEXT DEFAULT '',
  PaginalList TEXT DEFAULT '',
  IsPagination INTEGER NOT NULL DEFAULT 0,
  startid INTEGER NOT NULL DEFAULT 1,
  lastid INTEGER NOT NULL DEFAULT 2,
  FindListCode TEXT DEFAULT '0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0',
  FindInfoCode TEXT DEFAULT '0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0',
  downpage INTEGER NOT NULL DEFAULT 0,
  RetuneClass TEXT DEFAULT NULL,
  NamedDemourl TEXT DEFAULT NULL,
  strReplace TEXT DEFAULT NULL
);
CREATE INDEX ix_QX_FlashItem_0 ON QX_FlashItem (ChannelID);

CREATE TABLE QX_FlashConfig (
  id INTEGER PRIMARY KEY,
  UseDownload INTEGER NOT NULL DEFAULT 0,
  RepeatDeal INTEGER NOT NULL DEFAULT 0,
  isProgress INTEGER NOT NULL DEFAULT 3,
  setInterval INTEGER NOT NULL DEFAULT 1000,
  MaxDownSize INTEGER NOT NULL DEFAULT 0,
  AllowDownExt TEXT DEFAULT 'swf|flv|mp3|mp4|wmv|rm',
  FilePrefix TEXT DEFAULT '0',
  FileSuffix TEXT DEFAULT '0'
);

-- Each settings table holds its one row, id 1, with the column defaults.
INSERT INTO QX_NewsConfig (id) VALUES (1);
INSERT INTO QX_SoftConfig (id) VALUES (1);
INSERT INTO QX_FlashConfig (id) VALUES (1);
