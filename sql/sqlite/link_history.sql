-- The collection items' link history in the site database, SQLite. Made with the site, and by serve and collect for a site made before it.

-- The links each item has finished (stored, kept as a duplicate, refused by a rule), by the
-- hash of the normalised absolute address; ListKey is the item's list address and link
-- markers at the time, so a changed list starts a fresh history.
CREATE TABLE IF NOT EXISTS QX_CollectLink (
  Kind TEXT NOT NULL DEFAULT '',
  ItemID INTEGER NOT NULL DEFAULT 0,
  LinkHash TEXT NOT NULL DEFAULT '',
  ListKey TEXT NOT NULL DEFAULT '',
  Link TEXT DEFAULT '',
  Outcome TEXT NOT NULL DEFAULT '',
  Title TEXT DEFAULT '',
  ChannelID INTEGER NOT NULL DEFAULT 0,
  AddTime DATETIME DEFAULT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS ix_QX_CollectLink_0 ON QX_CollectLink (Kind, ItemID, LinkHash);

-- What each list page answered last: its validators and the hash of its body, for the
-- conditional fetch of the next run. Confirmed once that run finished every line: only
-- then may a page that did not change mean there is nothing new.
CREATE TABLE IF NOT EXISTS QX_CollectListPage (
  Kind TEXT NOT NULL DEFAULT '',
  ItemID INTEGER NOT NULL DEFAULT 0,
  PageUrl TEXT NOT NULL DEFAULT '',
  ListKey TEXT NOT NULL DEFAULT '',
  ETag TEXT DEFAULT '',
  LastModified TEXT DEFAULT '',
  BodyHash TEXT DEFAULT '',
  Confirmed INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS ix_QX_CollectListPage_0 ON QX_CollectListPage (Kind, ItemID, PageUrl);
