// The shipped schemas and demo data load on both engines and read as the pages read them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine_fixture.h"
#include "platform/automation/convert.h"
#include "platform/text/strings.h"

namespace tv::db::test {
namespace {

// Builds the path to a script in the source tree's sql folder, in the subfolder for the engine; a
// file that cannot be opened is not reported here and yields empty text.
std::string readSql(Engine engine, const std::string& name) {
  std::string path = std::string(TV_SOURCE_DIR) + "/sql/" + (engine == Engine::SQLite ? "sqlite/" : "postgresql/") + name;
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SqlSchemaTest : public EngineTest {};

// The expected column count of one table and the names of its first and last columns.
struct TableShape {
  const char* table;
  int columns;
  const char* first;
  const char* last;
};

TEST_P(SqlSchemaTest, CollectionTablesHaveTheirColumnsInOrderAndSettingsRows) {
  runScript(*conn, readSql(GetParam(), "collection.sql"));
  // Each table must have exactly this many columns, with the end names compared ignoring letter
  // case; each settings table must also hold a row with id 1.
  for (auto shape : {TableShape{"QX_NewsItem", 27, "ItemID", "strReplace"}, TableShape{"QX_NewsConfig", 6, "id", "setInterval"},
                     TableShape{"QX_SoftItem", 33, "ItemID", "strReplace"}, TableShape{"QX_SoftConfig", 20, "id", "RarNoteFile"},
                     TableShape{"QX_FlashItem", 30, "ItemID", "strReplace"}, TableShape{"QX_FlashConfig", 9, "id", "FileSuffix"}}) {
    auto rs = conn->Execute(std::string("SELECT * FROM [") + shape.table + "]");
    ASSERT_EQ(rs->FieldCount(), shape.columns) << shape.table;
    EXPECT_TRUE(text::EqualsNoCase(rs->FieldName(0), shape.first)) << shape.table;
    EXPECT_TRUE(text::EqualsNoCase(rs->FieldName(shape.columns - 1), shape.last)) << shape.table;
  }
  for (const char* settings : {"QX_NewsConfig", "QX_SoftConfig", "QX_FlashConfig"}) {
    auto rs = conn->Execute(std::string("SELECT * FROM ") + settings + " WHERE id=1");
    EXPECT_FALSE(rs->Eof()) << settings;
  }
}

TEST_P(SqlSchemaTest, NewItemGetsTheSpecifiedDefaults) {
  runScript(*conn, readSql(GetParam(), "collection.sql"));
  auto rs = std::make_shared<Recordset>();
  // An empty changeable recordset where only ItemName is set, so every other column takes its
  // schema default.
  rs->Open("SELECT * FROM QX_NewsItem WHERE (ItemID is null)", conn, adOpenKeyset, adLockOptimistic);
  rs->AddNew();
  rs->SetField("ItemName", Variant("demo"));
  rs->Update();
  // The first row gets id 1; columns 21 and 22, read by position, hold lists joined with $$$ that
  // split into 15 and 39 parts.
  EXPECT_EQ(rs->Field("ItemID"), Variant(int32_t{1}));
  EXPECT_EQ(text::Split(toText(rs->Field(21)), "$$$").size(), 15u);
  EXPECT_EQ(text::Split(toText(rs->Field(22)), "$$$").size(), 39u);
  EXPECT_EQ(rs->Field("Encoding"), Variant("GB2312"));
  // lastime gets a date default, while RetuneClass gets none and reads as null.
  EXPECT_EQ(rs->Field("lastime").type(), VarType::Date);
  EXPECT_TRUE(rs->Field("RetuneClass").isNull());
}

TEST_P(SqlSchemaTest, ConfigurationRowReadsAtPositions1_30_39) {
  runScript(*conn, readSql(GetParam(), "site.sql"));
  runScript(*conn, readSql(GetParam(), "demo.sql"));
  // GetRows(1) reads the single configuration row as [column, 0]; ubound(1) of at least 39 shows
  // the row reaches column 39, and columns 1, 30 and 39 are then read by position.
  auto rows = conn->Execute("Select * from [QX_Config] ")->GetRows(1);
  ASSERT_GE(rows->ubound(1), 39);
  EXPECT_EQ(rows->at(1, 0), Variant("Tolvamer 演示站"));
  EXPECT_EQ(rows->at(30, 0), Variant("Scripting.FileSystemObject"));
  EXPECT_EQ(rows->at(39, 0), Variant("1|1|200|150"));
}

TEST_P(SqlSchemaTest, DemoTreeAndCountersWorkWithThePageStatements) {
  runScript(*conn, readSql(GetParam(), "site.sql"));
  runScript(*conn, readSql(GetParam(), "demo.sql"));
  // This channel-1 tree query returns five demo rows (ubound(2) 4).
  auto options = conn->Execute("select ClassID,ClassName,depth,TurnLink,child from QX_Classify where ChannelID = 1 order by rootid,orders");
  EXPECT_EQ(options->GetRows(-1)->ubound(2), 4);
  // The counter update touches ClassIDs 0, 1 and 2 in channel 1; afterwards two rows show
  // ShowCount 1, and the second in ClassID order is 2.
  conn->Execute("UPDATE [QX_Classify] SET ShowCount=ShowCount+1,isUpdate=1 WHERE ChannelID = 1 And ClassID in (0,1,2)");
  auto counted = conn->Execute("SELECT ClassID FROM [QX_Classify] WHERE ShowCount=1 ORDER BY ClassID")->GetRows(-1);
  ASSERT_EQ(counted->ubound(2), 1);
  EXPECT_EQ(counted->at(0, 1), Variant(int32_t{2}));
  // Rows added after the demo rows get fresh numbers.
  auto rs = std::make_shared<Recordset>();
  // The new special gets id 5, so numbering continues after the demo rows instead of restarting.
  rs->Open("SELECT * FROM QX_Special WHERE (SpecialID is null)", conn, adOpenKeyset, adLockOptimistic);
  rs->AddNew();
  rs->SetField("SpecialName", Variant("new"));
  rs->Update();
  EXPECT_EQ(rs->Field("SpecialID"), Variant(int32_t{5}));
}

TEST_P(SqlSchemaTest, TitlesCompareWithoutLetterCaseCategoryNamesExactly) {
  runScript(*conn, readSql(GetParam(), "site.sql"));
  runScript(*conn, readSql(GetParam(), "demo.sql"));
  // title and SoftName match regardless of letter case on both engines, while the demo ClassName
  // MTV matches only as written.
  conn->Execute("INSERT INTO QX_Article (ChannelID, title) VALUES (1, 'Hello World')");
  EXPECT_FALSE(conn->Execute("SELECT * FROM QX_Article WHERE title='hello world'")->Eof());
  conn->Execute("INSERT INTO QX_SoftList (ChannelID, SoftName) VALUES (2, 'WinZip')");
  EXPECT_FALSE(conn->Execute("SELECT * FROM QX_SoftList WHERE ChannelID=2 And softname='winzip'")->Eof());
  EXPECT_FALSE(conn->Execute("SELECT ClassID FROM [QX_Classify] WHERE ChannelID=5 And ClassName='MTV'")->Eof());
  EXPECT_TRUE(conn->Execute("SELECT ClassID FROM [QX_Classify] WHERE ChannelID=5 And ClassName='mtv'")->Eof());
}

INSTANTIATE_TEST_SUITE_P(Engines, SqlSchemaTest, testing::Values(Engine::SQLite, Engine::PostgreSQL), engineName);

}  // namespace
}  // namespace tv::db::test
