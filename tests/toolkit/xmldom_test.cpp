// The XML DOM document object: parsing, reading back, the root element, saving and loading
// in the declared charset, and failures that leave files alone.
#include "toolkit/xmldom.h"

#include <gtest/gtest.h>

#include "platform/automation/convert.h"
#include "platform/fs/fs.h"
#include "platform/text/charset.h"
#include "temp_site.h"

namespace tv::toolkit {
namespace {

class XmlDom : public testing::Test {
 protected:
  test::TempSite site;
  std::shared_ptr<XmlDocument> doc = std::make_shared<XmlDocument>();
};

TEST_F(XmlDom, RootElementGivesNameTextAndMarkup) {
  ASSERT_TRUE(doc->loadXML("<?xml version=\"1.0\"?><channel id=\"1\"><title>新闻</title><item>a<b>b</b></item></channel>"));
  auto root = doc->documentElement();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->nodeName(), "channel");
  EXPECT_EQ(root->text(), "新闻ab");
  EXPECT_EQ(root->xml(), "<channel id=\"1\"><title>新闻</title><item>a<b>b</b></item></channel>");
  EXPECT_EQ(doc->xml(), "<?xml version=\"1.0\"?><channel id=\"1\"><title>新闻</title><item>a<b>b</b></item></channel>");
}

TEST_F(XmlDom, MalformedTextEmptiesTheDocumentAndSaysWhy) {
  ASSERT_TRUE(doc->loadXML("<a/>"));
  EXPECT_FALSE(doc->loadXML("<a><b></a>"));
  EXPECT_EQ(doc->xml(), "");
  EXPECT_EQ(doc->documentElement(), nullptr);
  EXPECT_FALSE(doc->parseErrorReason().empty());
  EXPECT_FALSE(doc->loadXML(""));
  EXPECT_FALSE(doc->loadXML("just text"));
}

TEST_F(XmlDom, ElementOutlivesALaterLoad) {
  ASSERT_TRUE(doc->loadXML("<first>1</first>"));
  auto root = doc->documentElement();
  ASSERT_TRUE(doc->loadXML("<second>2</second>"));
  EXPECT_EQ(root->nodeName(), "first");
  EXPECT_EQ(doc->documentElement()->nodeName(), "second");
}

TEST_F(XmlDom, SavesAndLoadsInTheDeclaredCharset) {
  const std::string text = "<?xml version=\"1.0\" encoding=\"gb2312\"?><t>中文</t>";
  ASSERT_TRUE(doc->loadXML(text));
  ASSERT_TRUE(doc->save("/gb.xml"));
  auto bytes = fs::readFile(site.physical("gb.xml"));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, *text::encode(text, "GB2312"));

  auto again = std::make_shared<XmlDocument>();
  ASSERT_TRUE(again->load("/gb.xml"));
  EXPECT_EQ(again->documentElement()->text(), "中文");
}

TEST_F(XmlDom, LoadsUtf8WithByteOrderMark) {
  site.folder.write("bom.xml", "\xEF\xBB\xBF<t>é</t>");
  ASSERT_TRUE(doc->load(site.physical("bom.xml")));
  EXPECT_EQ(doc->documentElement()->text(), "é");
}

TEST_F(XmlDom, SaveAndLoadStayInsideTheSite) {
  ASSERT_TRUE(doc->loadXML("<a/>"));
  EXPECT_FALSE(doc->save("../../../../tmp/tv-escape.xml"));
  EXPECT_FALSE(doc->save("/missing/a.xml"));
  EXPECT_FALSE(doc->load("../../../../etc/hostname"));
  EXPECT_FALSE(doc->load("/missing.xml"));
}

TEST_F(XmlDom, UnknownDeclaredCharsetIsNotWrittenMislabelled) {
  ASSERT_TRUE(doc->loadXML("<?xml version=\"1.0\" encoding=\"x-nonsense\"?><a/>"));
  EXPECT_FALSE(doc->save("/a.xml"));
  EXPECT_FALSE(fs::exists(site.physical("a.xml")));
}

TEST_F(XmlDom, ByNameMembers) {
  std::shared_ptr<Dispatch> d = doc;
  EXPECT_TRUE(toBool(d->call("LOADXML", {Variant("<r><x>1</x></r>")})));
  Variant root = d->get("documentElement");
  ASSERT_TRUE(root.isObject());
  EXPECT_EQ(toText(root.asObject()->get("nodeName")), "r");
  EXPECT_EQ(toText(root.asObject()->get("text")), "1");
  EXPECT_EQ(toText(root.asObject()->get("xml")), "<r><x>1</x></r>");
  d->call("save", {Variant("/r.xml")});
  EXPECT_EQ(fs::readFile(site.physical("r.xml")), "<r><x>1</x></r>");
  EXPECT_THROW(d->call("save", {Variant("/missing/r.xml")}), AutomationError);
  EXPECT_TRUE(toBool(d->call("load", {Variant("/r.xml")})));
  EXPECT_FALSE(toBool(d->call("loadXML", {Variant("<")})));
  Variant none = d->get("documentElement");
  EXPECT_TRUE(none.isObject() && !none.asObject());
}

}  // namespace
}  // namespace tv::toolkit
