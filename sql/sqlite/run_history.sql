-- The runs' records in the collection database, SQLite. Made with the site, and by serve and collect for a site made before it.

CREATE TABLE IF NOT EXISTS QX_CollectRun (
  RunID INTEGER PRIMARY KEY AUTOINCREMENT,
  Kind TEXT NOT NULL DEFAULT '',
  ItemID INTEGER NOT NULL DEFAULT 0,
  ItemName TEXT DEFAULT '',
  StartedBy TEXT DEFAULT '',
  Via TEXT DEFAULT '',
  StartTime DATETIME DEFAULT NULL,
  EndTime DATETIME DEFAULT NULL,
  LastTime DATETIME DEFAULT NULL,
  Lines INTEGER NOT NULL DEFAULT 0,
  Handled INTEGER NOT NULL DEFAULT 0,
  Stored INTEGER NOT NULL DEFAULT 0,
  Skipped INTEGER NOT NULL DEFAULT 0,
  Failed INTEGER NOT NULL DEFAULT 0,
  Outcome TEXT NOT NULL DEFAULT 'running',
  Messages TEXT DEFAULT '',
  Known INTEGER NOT NULL DEFAULT 0,
  NotModified INTEGER NOT NULL DEFAULT 0,
  ResumedFrom INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS ix_QX_CollectRun_0 ON QX_CollectRun (Kind, ItemID, Outcome);
