// runScript: statements split at ";" line ends, applied all or nothing.
#include "platform/db/db.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace tv::db {
namespace {

TEST(RunScript, RunsEveryStatementSkippingComments) {
  tv::test::TempFolder folder;
  auto c = connect(folder / "s.db", true);
  // The text mixes a comment line ending in CR LF, a statement spread over two lines, a semicolon
  // inside a literal that is not at a line end and so does not split, and a last statement with no
  // semicolon; all three statements run.
  runScript(*c,
            "-- two tables\r\n"
            "CREATE TABLE a (x integer,\n  y text);\n"
            "INSERT INTO a VALUES (1, 'semi;colon inside');\n"
            "INSERT INTO a VALUES (2, 'b')");
  EXPECT_EQ(c->Execute("SELECT count(*) FROM a")->Field(0), Variant(int32_t{2}));
  EXPECT_EQ(c->Execute("SELECT y FROM a WHERE x=1")->Field(0), Variant("semi;colon inside"));
}

TEST(RunScript, AFailingStatementLeavesNothingBehind) {
  tv::test::TempFolder folder;
  auto c = connect(folder / "s.db", true);
  try {
    // CREATE TABLE succeeds before the INSERT into a missing table fails, and the error names that
    // table.
    runScript(*c, "CREATE TABLE a (x integer);\nINSERT INTO nosuch VALUES (1);\n");
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("nosuch"), std::string::npos);
  }
  // Table a is gone afterwards, so the failure also undid the earlier statement.
  EXPECT_THROW(c->Execute("SELECT * FROM a"), DbError);
}

}  // namespace
}  // namespace tv::db
