// The category option list (indentation, link categories, top categories with children, the
// empty channel, the cache and its removal) and CreateXMLDocument.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/fs/fs.h"
#include "temp_site.h"
#include "toolkit/vbprocess.h"

namespace tv::toolkit {
namespace {

// Each test gets a site whose database has the schema but no rows, and a VBProcess pointed at it;
// db_ is the fixture's own connection, used to insert rows.
class Category : public testing::Test {
 protected:
  Category() {
    std::string path = site.physical("site.db");
    db_ = db::connect(path, true);
    std::ifstream in(std::string(TV_SOURCE_DIR) + "/sql/sqlite/site.sql");
    std::stringstream schema;
    schema << in.rdbuf();
    db::runScript(*db_, schema.str());
    vb.Connectstr = "Data Source=" + path;
  }
  ~Category() override { db_->Close(); }

  // Values are bound to placeholders in the order of the column list, so names need no quoting.
  void addClass(int id, int channel, const std::string& name, int depth, int rootid, int orders, int child,
                int turnLink) {
    db_->ExecuteParams(
        "INSERT INTO QX_Classify (ClassID,ChannelID,ClassName,depth,rootid,orders,child,TurnLink) VALUES "
        "(?,?,?,?,?,?,?,?)",
        {Variant(id), Variant(channel), Variant(name), Variant(depth), Variant(rootid), Variant(orders),
         Variant(child), Variant(turnLink)});
  }

  test::TempSite site;
  std::shared_ptr<db::Connection> db_;
  VBProcess vb;
};

// Order is by rootid 1 to 4, then by orders within a root, and channel 8 is left out. Each depth
// level adds one U+3000 before U+251C. The top category with children (10) gets no value, link
// categories (TurnLink 1: 42 and 43) get value 0, and every other option gets its own ClassID.
// Each line ends in CR LF.
TEST_F(Category, OptionListIndentsByDepthAndMarksEveryCategory) {
  // Inserted out of tree order: the list follows rootid, then orders.
  addClass(20, 7, "体育", 0, 3, 0, 0, 0);
  addClass(13, 7, "朝阳", 3, 1, 3, 0, 0);
  addClass(11, 7, "国内", 1, 1, 1, 1, 0);
  addClass(10, 7, "新闻", 0, 1, 0, 1, 0);
  addClass(12, 7, "北京", 2, 1, 2, 1, 0);
  addClass(42, 7, "友情链接", 0, 2, 0, 0, 1);
  addClass(43, 7, "合作站点", 0, 4, 0, 3, 1);
  addClass(99, 8, "别的频道", 0, 1, 0, 0, 0);

  EXPECT_EQ(vb.LoadSelectClass(Variant(int32_t{7})),
            "<option {ClassID=10}>新闻</option>\r\n"
            "<option value=\"11\" {ClassID=11}>\u3000\u251C 国内</option>\r\n"
            "<option value=\"12\" {ClassID=12}>\u3000\u3000\u251C 北京</option>\r\n"
            "<option value=\"13\" {ClassID=13}>\u3000\u3000\u3000\u251C 朝阳</option>\r\n"
            "<option value=\"0\" {ClassID=42}>友情链接</option>\r\n"
            "<option value=\"20\" {ClassID=20}>体育</option>\r\n"
            "<option value=\"0\" {ClassID=43}>合作站点</option>\r\n");
}

// Channel 3 has no categories, so the result is the notice alone, with no line ending.
TEST_F(Category, EmptyChannelGivesTheSingleNoticeOption) {
  addClass(1, 1, "国内新闻", 0, 1, 0, 0, 0);
  EXPECT_EQ(vb.LoadSelectClass(Variant(int32_t{3})), "<option>没有添加分类</option>");
}

// The text "5" and the number 5 share the entry myquorin_selectclass5, so the second call misses
// the new category. DelCahe with the differently cased name removes that entry, and the list is
// then rebuilt.
TEST_F(Category, ListIsCachedPerChannelUntilDelCahe) {
  addClass(1, 5, "动画", 0, 1, 0, 0, 0);
  std::string first = vb.LoadSelectClass(Variant("5"));
  addClass(2, 5, "游戏", 0, 2, 0, 0, 0);
  EXPECT_EQ(vb.LoadSelectClass(Variant(int32_t{5})), first);  // served from the cache
  EXPECT_TRUE(site.host.application().Get("myquorin_selectclass5").isArray());

  vb.DelCahe(Variant("SelectClass5"));
  EXPECT_TRUE(site.host.application().Get("myquorin_selectclass5").isEmpty());
  std::string again = vb.LoadSelectClass(Variant(int32_t{5}));
  EXPECT_NE(again, first);
  EXPECT_NE(again.find("{ClassID=2}>游戏"), std::string::npos);
}

// Called by name with a channel text that is no number. Channel 6's category is absent, so the
// text was neither read as 6 nor carried into the SQL.
TEST_F(Category, ChannelThatIsNoNumberCannotReachTheQuery) {
  addClass(1, 0, "零频道", 0, 1, 0, 0, 0);
  addClass(2, 6, "六频道", 0, 1, 0, 0, 0);
  std::string list = toText(vb.call("LoadSelectClass", {Variant("6 or 1=1")}));
  EXPECT_EQ(list.find("六频道"), std::string::npos);
}

// The /data/feed.xml target resolves under the site's folder. Malformed text returns false and
// writes nothing, whether or not the data folder exists. A physical path is accepted too, and a
// refused replace keeps the earlier content.
TEST_F(Category, CreateXMLDocumentWritesWellFormedTextOnly) {
  EXPECT_FALSE(vb.CreateXMLDocument("<root><a></root>", "/data/feed.xml"));
  EXPECT_FALSE(fs::exists(site.physical("admin/feed.xml")));
  fs::createDirectory(site.physical("data"));
  EXPECT_FALSE(vb.CreateXMLDocument("<root><a></root>", "/data/feed.xml"));
  EXPECT_TRUE(fs::list(site.physical("data")).empty());

  EXPECT_TRUE(vb.CreateXMLDocument("<root><a>1</a></root>", "/data/feed.xml"));
  EXPECT_EQ(fs::readFile(site.physical("data/feed.xml")), "<root><a>1</a></root>");

  // A malformed text leaves the file it would replace as it was.
  EXPECT_FALSE(vb.CreateXMLDocument("not xml", site.physical("data/feed.xml")));
  EXPECT_EQ(fs::readFile(site.physical("data/feed.xml")), "<root><a>1</a></root>");
}

// A missing folder, or a path climbing out of the site, raises AutomationError; malformed text
// only returns false.
TEST_F(Category, CreateXMLDocumentRaisesWhenTheFileCannotBeWritten) {
  EXPECT_THROW(vb.CreateXMLDocument("<root/>", "/nothere/feed.xml"), AutomationError);
  EXPECT_THROW(vb.CreateXMLDocument("<root/>", "../../../../tmp/feed.xml"), AutomationError);
}

// Each call by name gives a separate document object; loadXML followed by xml gives back the same
// text.
TEST_F(Category, XmlDocumentsByName) {
  Variant doc = vb.call("CreateXMLDOM");
  ASSERT_TRUE(doc.isObject());
  EXPECT_TRUE(toBool(doc.asObject()->call("loadXML", {Variant("<r><n>a</n><n>b</n></r>")})));
  EXPECT_EQ(toText(doc.asObject()->get("xml")), "<r><n>a</n><n>b</n></r>");
  Variant doc2 = vb.call("CreateXML2DOM");
  ASSERT_TRUE(doc2.isObject());
  EXPECT_NE(doc.asObject(), doc2.asObject());
}

}  // namespace
}  // namespace tv::toolkit
