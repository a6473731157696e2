-- The collection items' link history in the site database, PostgreSQL. Made with the site, and by serve and collect for a site made before it.

-- The links each item has finished (stored, kept as a duplicate, refused by a rule), by the
-- hash of the normalised absolute address; ListKey is the item's list address and link
-- markers at the time, so a changed list starts a fresh history.
CREATE TABLE IF NOT EXISTS QX_CollectLink (
  Kind text NOT NULL DEFAULT '',
  ItemID integer NOT NULL DEFAULT 0,
  LinkHash text NOT NULL DEFAULT '',
  ListKey text NOT NULL DEFAULT '',
  Link text DEFAULT '',
  Outcome text NOT NULL DEFAULT '',
  Title text DEFAULT '',
  ChannelID integer NOT NULL DEFAULT 0,
  AddTime timestamp(0) DEFAULT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS ix_QX_CollectLink_0 ON QX_CollectLink (Kind, ItemID, LinkHash);

-- What each list page answered last: its validators and the hash of its body, for the
-- conditional fetch of the next run. Confirmed once that run finished every line: only
-- then may a page that did not change mean there is nothing new.
CREATE TABLE IF NOT EXISTS QX_CollectListPage (
  Kind text NOT NULL DEFAULT '',
  ItemID integer NOT NULL DEFAULT 0,
  PageUrl text NOT NULL DEFAULT '',
  ListKey text NOT NULL DEFAULT '',
  ETag text DEFAULT '',
  LastModified text DEFAULT '',
  BodyHash text DEFAULT '',
  Confirmed integer NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS ix_QX_CollectListPage_0 ON QX_CollectListPage (Kind, ItemID, PageUrl);
