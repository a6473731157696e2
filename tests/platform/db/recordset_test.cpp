// Recordset on both engines: reading, moving, GetRows, adding and changing rows.
#include "platform/db/db.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "platform/automation/convert.h"

namespace tv::db::test {
namespace {

// Each test gets a fresh items table on the engine chosen by the test parameter; the identity,
// real and datetime column types come from fixture helpers so that one CREATE text fits both
// engines.
class RecordsetTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    conn->Execute("CREATE TABLE items (id " + identity() + ", Title varchar(100), hits integer, price " + real() +
                  ", stamp " + datetime() + ", note text)");
  }
  // Row i gets Title rowi, hits i*10, price 1.5 and a stamp on day i of March 2024, so row 3 is
  // row3, 30, 2024-03-03 08:30:00; ids follow insert order, which later tests rely on, for example
  // id 2 holding hits 20.
  void addRows(int n) {
    for (int i = 1; i <= n; ++i)
      conn->Execute("INSERT INTO items (Title, hits, price, stamp) VALUES ('row" + std::to_string(i) + "', " +
                    std::to_string(i * 10) + ", 1.5, '2024-03-0" + std::to_string(i) + " 08:30:00')");
  }
  // A keyset cursor with optimistic locking gives a recordset that SetField, AddNew and Update
  // accept; opening throws DbError when the query joins tables or leaves out the key column.
  std::shared_ptr<Recordset> openForChange(const std::string& sql) {
    auto rs = std::make_shared<Recordset>();
    rs->Open(sql, conn, adOpenKeyset, adLockOptimistic);
    return rs;
  }
};

// A query with no rows still yields an open recordset that is at both ends at once, and reading a
// field or rows from it throws instead of returning empty values.
TEST_P(RecordsetTest, EmptyResultHasBothEofAndBof) {
  auto rs = conn->Execute("SELECT * FROM items");
  EXPECT_TRUE(rs->IsOpen());
  EXPECT_TRUE(rs->Eof());
  EXPECT_TRUE(rs->Bof());
  EXPECT_THROW(rs->Field("Title"), DbError);
  EXPECT_THROW(rs->GetRows(1), DbError);
}

// A statement that returns no rows hands back a recordset that is not open.
TEST_P(RecordsetTest, StatementWithoutRowsGivesClosedRecordset) {
  EXPECT_FALSE(conn->Execute("INSERT INTO items (Title) VALUES ('x')")->IsOpen());
}

// Names match in any letter case and positions count from 0, so Field(1) is Title and Field(6) is
// past the last of six; integer reads as int32, real as double, datetime as Date and the unset
// note as null.
TEST_P(RecordsetTest, FieldsByNameAnyCaseAndByPositionWithTheirKinds) {
  addRows(1);
  auto rs = conn->Execute("SELECT id, Title, hits, price, stamp, note FROM items");
  ASSERT_FALSE(rs->Eof());
  EXPECT_EQ(rs->FieldCount(), 6);
  EXPECT_EQ(rs->Field("TITLE"), Variant("row1"));
  EXPECT_EQ(rs->Field("title"), rs->Field(1));
  EXPECT_EQ(rs->Field("hits"), Variant(int32_t{10}));
  EXPECT_EQ(rs->Field("price"), Variant(1.5));
  EXPECT_EQ(rs->Field("stamp"), Variant(makeDate(2024, 3, 1, 8, 30, 0)));
  EXPECT_TRUE(rs->Field("note").isNull());
  EXPECT_THROW(rs->Field("nosuch"), DbError);
  EXPECT_THROW(rs->Field(6), DbError);
}

// With hits 10 to 50 in id order, Move(2) from the first row lands on the third (30); moving past
// the end stops at EOF without BOF, and MoveNext there does not throw.
TEST_P(RecordsetTest, MoveSkipsWholePagesAndStopsAtEof) {
  addRows(5);
  auto rs = conn->Execute("SELECT hits FROM items ORDER BY id");
  rs->Move(2);
  EXPECT_EQ(rs->Field(0), Variant(int32_t{30}));
  rs->MoveNext();
  EXPECT_EQ(rs->Field(0), Variant(int32_t{40}));
  rs->Move(10);
  EXPECT_TRUE(rs->Eof());
  EXPECT_FALSE(rs->Bof());
  rs->MoveNext();  // stays at EOF
  EXPECT_TRUE(rs->Eof());
}

// GetRows returns a two-dimensional array indexed [column, row]: ubound(1) is 1 for the two
// columns and ubound(2) is 0 for the one row read; GetRows(-1) then takes every remaining row,
// rows 2 and 3, so at(0, 1) is row3 and the cursor ends at EOF.
TEST_P(RecordsetTest, GetRowsIsColumnFirst) {
  addRows(3);
  auto rs = conn->Execute("SELECT Title, hits FROM items ORDER BY id");
  auto first = rs->GetRows(1);
  ASSERT_EQ(first->dims(), 2);
  EXPECT_EQ(first->ubound(1), 1);
  EXPECT_EQ(first->ubound(2), 0);
  EXPECT_EQ(first->at(0, 0), Variant("row1"));
  EXPECT_EQ(first->at(1, 0), Variant(int32_t{10}));
  auto rest = rs->GetRows(-1);
  EXPECT_EQ(rest->ubound(2), 1);
  EXPECT_EQ(rest->at(0, 1), Variant("row3"));
  EXPECT_TRUE(rs->Eof());
}

// TOP and square brackets are translated before the statement runs; with descending id only row3
// comes back, so one MoveNext reaches EOF.
TEST_P(RecordsetTest, TopAndBracketsRunOnTheEngine) {
  addRows(3);
  auto rs = conn->Execute("SELECT TOP 1 [Title] FROM [items] ORDER BY id DESC");
  EXPECT_EQ(rs->Field(0), Variant("row3"));
  rs->MoveNext();
  EXPECT_TRUE(rs->Eof());
}

TEST_P(RecordsetTest, AddNewStoresTheRowAndShowsItsIdentity) {
  addRows(2);
  // The condition id is null matches no row, giving an empty but changeable recordset to add to.
  auto rs = openForChange("SELECT * FROM [items] WHERE (id is null)");
  ASSERT_TRUE(rs->Eof());
  rs->AddNew();
  // A value that would break or change a statement built from text is stored as it is.
  const std::string title = "it's'); DROP TABLE items; --";
  rs->SetField("title", Variant(title));
  rs->SetField("hits", Variant(int32_t{7}));
  rs->SetField("stamp", Variant(makeDate(2025, 1, 2, 3, 4, 5)));
  // After Update the recordset shows the identity the engine chose, 3 after the two rows from
  // addRows, and the note column left unset reads as null.
  rs->Update();
  EXPECT_EQ(rs->Field("id"), Variant(int32_t{3}));
  EXPECT_TRUE(rs->Field("note").isNull());
  rs->Close();

  // A separate query reads the row back, so the stored title must come back unchanged, apostrophes
  // and semicolons included.
  auto check = conn->Execute("SELECT Title, hits, stamp FROM items WHERE id=3");
  EXPECT_EQ(check->Field(0), Variant(title));
  EXPECT_EQ(check->Field(1), Variant(int32_t{7}));
  EXPECT_EQ(check->Field(2), Variant(makeDate(2025, 1, 2, 3, 4, 5)));
}

TEST_P(RecordsetTest, ChangingAFieldUpdatesOnlyThatRow) {
  addRows(2);
  auto rs = openForChange("SELECT id, hits FROM items WHERE id=2");
  // Without AddNew, SetField changes the current row, the one with id 2; Update writes only that
  // row, so row 1 keeps hits 10.
  rs->SetField("hits", Variant(int32_t{99}));
  rs->Update();
  EXPECT_EQ(rs->Field("hits"), Variant(int32_t{99}));
  auto check = conn->Execute("SELECT hits FROM items ORDER BY id");
  EXPECT_EQ(check->GetRows(-1)->at(0, 0), Variant(int32_t{10}));
  EXPECT_EQ(conn->Execute("SELECT hits FROM items WHERE id=2")->Field(0), Variant(int32_t{99}));
}

// A value bound to a placeholder is never statement text: a title holding apostrophes and
// SQL finds exactly its own row, which can then be changed.
TEST_P(RecordsetTest, BoundValuesSelectTheRowsThatCanThenBeChanged) {
  addRows(2);
  const std::string title = "row1' OR '1'='1";
  conn->ExecuteParams("INSERT INTO items (Title, hits) VALUES (?, 7)", {Variant(title)});
  auto rs = std::make_shared<Recordset>();
  // The bound value is compared as data, so the condition matches only the row inserted with that
  // exact title and not every row.
  rs->Open("SELECT * FROM items WHERE Title=?", {Variant(title)}, conn, adOpenKeyset, adLockOptimistic);
  ASSERT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rs->Field("hits"), Variant(int32_t{7}));
  rs->SetField("hits", Variant(int32_t{8}));
  rs->Update();
  // The sum shows that only one row changed: 10 + 20 + 8 = 38.
  EXPECT_EQ(toLong(conn->Execute("SELECT SUM(hits) FROM items")->Field(0)), 38);
  // Reopening the same object with a new bound value replaces its rows; no row has Title row3
  // because addRows(2) stops at row2.
  rs->Open("SELECT * FROM items WHERE Title=?", {Variant(std::string("row3"))}, conn);
  EXPECT_TRUE(rs->Eof());
}

TEST_P(RecordsetTest, SettingNullStoresNull) {
  addRows(1);
  auto rs = openForChange("SELECT * FROM items");
  // Variant::null written through SetField is stored as SQL NULL.
  rs->SetField("Title", Variant::null());
  rs->Update();
  EXPECT_TRUE(conn->Execute("SELECT Title FROM items")->Field(0).isNull());
}

TEST_P(RecordsetTest, ReadOnlyAndMultiTableRecordsetsRefuseChanges) {
  addRows(1);
  auto rs = std::make_shared<Recordset>();
  // A read-only lock makes SetField and AddNew throw DbError even though a row is current.
  rs->Open("SELECT * FROM items", conn, adOpenKeyset, adLockReadOnly);
  EXPECT_THROW(rs->SetField("hits", Variant(int32_t{1})), DbError);
  EXPECT_THROW(rs->AddNew(), DbError);
  EXPECT_THROW(openForChange("SELECT a.id FROM items a, items b"), DbError);
  EXPECT_THROW(openForChange("SELECT Title FROM items"), DbError);  // key column not selected
}

TEST_P(RecordsetTest, FailingStatementRaisesTheEngineMessage) {
  try {
    conn->Execute("SELECT nosuchcolumn FROM items");
    FAIL() << "no error";
  } catch (const DbError& e) {
    // The DbError text carries the engine's message, which names the unknown column.
    EXPECT_NE(std::string(e.what()).find("nosuchcolumn"), std::string::npos) << e.what();
  }
  // A string holding two statements is refused with DbError.
  EXPECT_THROW(conn->Execute("SELECT 1; DELETE FROM items"), DbError);
}

TEST_P(RecordsetTest, RollbackDropsAndCommitKeeps) {
  // The rolled-back insert is gone and the committed one stays, so the table ends with exactly one
  // row (ubound(2) 0).
  conn->BeginTrans();
  conn->Execute("INSERT INTO items (Title) VALUES ('dropped')");
  conn->RollbackTrans();
  conn->BeginTrans();
  conn->ExecuteParams("INSERT INTO items (Title, hits) VALUES (?, ?)", {Variant("kept"), Variant(int32_t{1})});
  conn->CommitTrans();
  auto rows = conn->Execute("SELECT Title FROM items")->GetRows(-1);
  ASSERT_EQ(rows->ubound(2), 0);
  EXPECT_EQ(rows->at(0, 0), Variant("kept"));
}

TEST_P(RecordsetTest, ByNameMembersReadAndMove) {
  addRows(2);
  // The same recordset is used through the Dispatch interface by member name: get reads a property
  // and call invokes a method with Variant arguments; Fields takes a name in any case and Item
  // takes a position.
  std::shared_ptr<Dispatch> rs = conn->Execute("SELECT Title FROM items ORDER BY id");
  EXPECT_EQ(rs->get("EOF"), Variant(false));
  EXPECT_EQ(rs->call("Fields", {Variant("title")}), Variant("row1"));
  rs->call("MoveNext");
  EXPECT_EQ(rs->call("Item", {Variant(int32_t{0})}), Variant("row2"));
  rs->call("MoveNext");
  EXPECT_EQ(rs->get("EOF"), Variant(true));
}

// Every TEST_P above runs once against SQLite and once against PostgreSQL, and engineName names
// each instance.
INSTANTIATE_TEST_SUITE_P(Engines, RecordsetTest, testing::Values(Engine::SQLite, Engine::PostgreSQL), engineName);

}  // namespace
}  // namespace tv::db::test
