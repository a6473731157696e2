// Connection strings and the translation of page SQL for each engine.
#include <gtest/gtest.h>

#include "platform/db/db.h"

namespace tv::db {
namespace {

// One SQL text and its expected translation for each engine.
struct TranslateCase {
  const char* name;
  const char* sql;
  const char* sqlite;
  const char* postgres;
};

class TranslateTest : public testing::TestWithParam<TranslateCase> {};

// Both engines are checked against the same input.
TEST_P(TranslateTest, Translates) {
  const auto& c = GetParam();
  EXPECT_EQ(translateSql(c.sql, Engine::SQLite), c.sqlite);
  EXPECT_EQ(translateSql(c.sql, Engine::PostgreSQL), c.postgres);
}

// Brackets become double quotes, and the name is lowercased for PostgreSQL only, while unbracketed
// names stay as written; TOP n is removed and LIMIT n is appended at the end, after any ORDER BY,
// and a trailing semicolon is dropped; text inside quotes, including '' escapes, and words that
// only start with top are untouched; the lambda names each case after its name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranslateTest,
    testing::Values(
        TranslateCase{"brackets", "Select * from [QX_Config] ", "Select * from \"QX_Config\" ",
                      "Select * from \"qx_config\" "},
        TranslateCase{"top_moves_to_limit",
                      "SELECT TOP 1 ItemID,FindListCode FROM QX_NewsItem WHERE ChannelID=1 ORDER BY ItemID DESC",
                      "SELECT ItemID,FindListCode FROM QX_NewsItem WHERE ChannelID=1 ORDER BY ItemID DESC LIMIT 1",
                      "SELECT ItemID,FindListCode FROM QX_NewsItem WHERE ChannelID=1 ORDER BY ItemID DESC LIMIT 1"},
        TranslateCase{"top_lower_case_with_trailing_semicolon", "select top 5 a from t;", "select a from t LIMIT 5",
                      "select a from t LIMIT 5"},
        TranslateCase{"literal_untouched", "SELECT * FROM QX_Article WHERE title='[x] TOP 3 it''s'",
                      "SELECT * FROM QX_Article WHERE title='[x] TOP 3 it''s'",
                      "SELECT * FROM QX_Article WHERE title='[x] TOP 3 it''s'"},
        TranslateCase{"top_as_column_name_kept", "SELECT topic FROM t", "SELECT topic FROM t", "SELECT topic FROM t"},
        TranslateCase{"update_brackets", "UPDATE [QX_Classify] SET ShowCount=ShowCount+1 WHERE ChannelID = 1",
                      "UPDATE \"QX_Classify\" SET ShowCount=ShowCount+1 WHERE ChannelID = 1",
                      "UPDATE \"qx_classify\" SET ShowCount=ShowCount+1 WHERE ChannelID = 1"}),
    [](const testing::TestParamInfo<TranslateCase>& info) { return std::string(info.param.name); });

// A connection string and the engine it should select.
struct EngineCase {
  const char* name;
  const char* connectionString;
  Engine engine;
};

class EngineOfTest : public testing::TestWithParam<EngineCase> {};

TEST_P(EngineOfTest, TellsTheEngine) { EXPECT_EQ(engineOf(GetParam().connectionString), GetParam().engine); }

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineOfTest,
    testing::Values(EngineCase{"file_path", "/srv/site/data/site.db", Engine::SQLite},
                    EngineCase{"sqlite_prefix", "sqlite:/srv/site.db", Engine::SQLite},
                    EngineCase{"ado_data_source", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/srv/site.db;", Engine::SQLite},
                    EngineCase{"postgres_url", "postgresql://u@127.0.0.1/site", Engine::PostgreSQL},
                    EngineCase{"postgres_short_url", "postgres://127.0.0.1/site", Engine::PostgreSQL},
                    EngineCase{"libpq_keywords", "host=127.0.0.1 dbname=site", Engine::PostgreSQL}),
    [](const testing::TestParamInfo<EngineCase>& info) { return std::string(info.param.name); });

// A string of only spaces names no engine and throws.
TEST(EngineOf, EmptyStringIsAnError) { EXPECT_THROW(engineOf("  "), DbError); }

}  // namespace
}  // namespace tv::db
