// The article setup wizard through ShowCollection on each engine: the step-1 checks in their
// order, the three saves (each dropping the item's cached copy), the test fetches against a
// loopback site with their failure messages, the encoded form values and the closing page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collect/news/admin_site.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A step-1 form that passes every check.
Fields validStep1(int32_t itemId = 0) {
  // Drives the article setup wizard through showCollection on each engine and checks what each
  // step stores, shows and reports. validStep1 builds a step-1 form that passes every check, with
  // padded values that let tests check trimming. setField overrides one field of such a form.
  // loadedListUrl reads an item through the cache, so a read after a save shows whether the save
  // dropped the cached copy. A post's action names the step to show next, so step3 saves step 2
  // and step4 saves step 3. The test-fetch tests serve list and article pages from site.remote and
  // compare the messages for each point where the chain can break.
  return {{"action", "step2"},         {"ChannelID", "1"},     {"ItemID", std::to_string(itemId)},
          {"change", "yes"},           {"ItemName", " 新项目 "}, {"SiteUrl", " http://127.0.0.1/ "},
          {"ClassID", "4"},            {"SpecialID", "1"},     {"StopItem", "0"},
          {"Encoding", "UTF-8"},       {"IsDown", "1"},        {"AutoClass", "0"},
          {"PathForm", "3"},           {"IsNowTime", "0"},     {"AllHits", "12"},
          {"star", "4"},               {"RemoveCode0", "1"},   {"RemoveCode2", "1"},
          {"RemoveCode14", "1"},       {"RemoteListUrl", " http://127.0.0.1/list.html "},
          {"IsPagination", "0"},       {"PaginalList", ""},    {"startid", "1"},
          {"lastid", "2"},             {"ClassList", "甲|乙$$$丙|丁"}, {"ReplaceList", " a|b "}};
}

// Replaces the value of the first field with this key, so an override keeps a single entry instead
// of adding a second one with the same key.
void setField(Fields& f, const std::string& key, const std::string& value) {
  for (auto& [k, v] : f)
    if (k == key) {
      v = value;
      return;
    }
  // A key not yet in the form, such as ShowCode, is appended at the end.
  f.emplace_back(key, value);
}

// Loads item id through the cache the way a run does and returns its RemoteListUrl, so a
// later read shows whether a save dropped the cached copy.
std::string loadedListUrl(NewsSite& s, int32_t id, const std::function<std::string(news::NewsCollection&)>& field) {
  std::string got;
  s.request("ChannelID=1", [&](news::NewsCollection& nc) {
    // Reads the item the way a run does, so the first call leaves it cached.
    nc.ReadNewsItem(Variant(id));
    // Returns whatever the callback picks; CacheDropTest also passes readers for FindListCode and
    // FindInfoCode.
    got = field(nc);
  });
  return got;
}

class WizardTest : public NewsSiteTest {};

// ---- step 1 ------------------------------------------------------------------------------

class Step1CheckTest : public WizardTest {};

// Every check from `fixedChecks` on fails, so the message shows which check comes first.
// The breakers are applied from the last to the first, so where two break one field the
// earlier check's value stays.
TEST_P(Step1CheckTest, FirstFailingCheckIsReported) {
  const struct {
    const char* name;
    int fixedChecks;  // how many of the checks below are made to pass; the rest fail
    const char* message;
  } rows[] = {
      {"item_name", 0, "请填写项目名称！"},
      {"site_url", 1, "请填写目标站点URL！"},
      {"site_url_without_http", 2, "目标站点URL输入错误，请在URL前面加上“http://”！"},
      {"encoding", 3, "请选择目标站点的文件编码！"},
      {"class", 4, "该一级分类已经有下属分类，不能采集；请重新选择分类！"},
      {"list_url", 5, "请填写远程列表URL！"},
      {"paged_list_url", 6, "请填写远程分页列表URL！"},
  };
  // Index i breaks check i, in the same order as the rows above.
  const std::vector<std::pair<std::string, std::string>> broken = {
      {"ItemName", " "}, {"SiteUrl", ""}, {"SiteUrl", "www.example.com"}, {"Encoding", "gb"},
      {"ClassID", "0"}, {"RemoteListUrl", " "}, {"IsPagination", "1"}};
  for (const auto& c : rows) {
    SCOPED_TRACE(c.name);
    Fields f = validStep1();
    for (int i = static_cast<int>(broken.size()) - 1; i >= c.fixedChecks; --i)
      setField(f, broken[static_cast<size_t>(i)].first, broken[static_cast<size_t>(i)].second);
    // The query is empty; the action comes from the form's own action field.
    const std::string out = showCollection(site, "", f);
    EXPECT_THAT(out, HasSubstr(std::string("alert(\"") + c.message + "\");"));
    EXPECT_THAT(out, Not(HasSubstr("采集项目第二步")));
    // A rejected step 1 creates no item.
    EXPECT_EQ(itemCount(site), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, Step1CheckTest, bothEngines(), engineName);

class Step1PassTest : public WizardTest {};

TEST_P(Step1PassTest, Accepted) {
  const struct {
    const char* name;
    const char* key;
    const char* value;
  } rows[] = {
      {"http_in_capitals", "SiteUrl", "HTTP://127.0.0.1/"},
      {"gbk", "Encoding", "gbk"},
      {"auto_class_without_class", "AutoClass", "1"},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(c.name);
    // Clears the items between rows so that each accepted row leaves exactly one.
    site.collection->Execute("DELETE FROM QX_NewsItem");
    Fields f = validStep1();
    setField(f, c.key, c.value);
    // Auto class is paired with ClassID 0, which on its own fails the class check, so this row
    // shows that auto class lets step 1 pass without a class.
    if (std::string(c.key) == "AutoClass") setField(f, "ClassID", "0");
    EXPECT_THAT(showCollection(site, "", f), HasSubstr("采集项目第二步"));
    EXPECT_EQ(itemCount(site), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, Step1PassTest, bothEngines(), engineName);

TEST_P(WizardTest, NewItemIsStoredAndShownInStep2) {
  const std::string out = showCollection(site, "", validStep1());
  ASSERT_EQ(itemCount(site), 1);
  // With one item stored, the first row's ItemID is the new item's id.
  const int32_t id = toLong(site.collection->Execute("SELECT ItemID FROM QX_NewsItem")->Field(0));
  EXPECT_THAT(out, HasSubstr("采集项目第二步"));
  EXPECT_THAT(out, HasSubstr("<input type=\"hidden\" name=\"ItemID\" value=\"" + std::to_string(id) + "\">"));
  EXPECT_THAT(out, HasSubstr("<input type=\"hidden\" name=\"action\" value=\"step3\">"));
  EXPECT_THAT(out, Not(HasSubstr("设置第一步")));  // no step menu for a new item
  EXPECT_EQ(toText(itemColumn(site, id, "ItemName")), "新项目");
  EXPECT_EQ(toText(itemColumn(site, id, "SiteUrl")), "http://127.0.0.1/");
  EXPECT_EQ(toText(itemColumn(site, id, "RemoteListUrl")), "http://127.0.0.1/list.html");
  // 24 flags, with positions 0, 2 and 14 set from RemoveCode0, RemoveCode2 and RemoveCode14 in
  // validStep1.
  EXPECT_EQ(toText(itemColumn(site, id, "RemoveCode")), "1|0|1|0|0|0|0|0|0|0|0|0|0|0|1|0|0|0|0|0|0|0|0|0");
  // A new item starts with 15 list-code parts, all 0.
  EXPECT_EQ(toText(itemColumn(site, id, "FindListCode")), "0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0");
  EXPECT_EQ(text::Split(toText(itemColumn(site, id, "FindInfoCode")), "$$$").size(), 39u);
  // ClassList is stored as RetuneClass unchanged, while ReplaceList is stored trimmed as
  // strReplace.
  EXPECT_EQ(toText(itemColumn(site, id, "RetuneClass")), "甲|乙$$$丙|丁");
  EXPECT_EQ(toText(itemColumn(site, id, "strReplace")), "a|b");
  EXPECT_EQ(toLong(itemColumn(site, id, "star")), 4);
  EXPECT_EQ(toLong(itemColumn(site, id, "AllHits")), 12);
  EXPECT_EQ(toLong(itemColumn(site, id, "PathForm")), 3);
  EXPECT_EQ(toLong(itemColumn(site, id, "SpecialID")), 1);
  // Paging mode starts at 0 for a new item.
  EXPECT_EQ(toLong(itemColumn(site, id, "IsNextPage")), 0);
}

// ---- every save drops the cached copy ------------------------------------------------------

struct SaveCase {
  // Each row posts form, reads the item back through field, and compares the result with expected.
  const char* name;
  Fields form;
  std::function<std::string(news::NewsCollection&)> field;
  const char* expected;
};

class CacheDropTest : public WizardTest {};

TEST_P(CacheDropTest, NextLoadSeesTheSave) {
  // In the step2 row the empty FindListCode5 is stored empty, and the unposted slots become 0,
  // giving 12 parts. In the step3 row the unposted FindInfoCode1 is stored empty, so the first ten
  // characters are "<h2>$$$$$$", followed by IsNextPage 2.
  const SaveCase rows[] = {
      {"step1", validStep1(), [](news::NewsCollection& nc) { return nc.RemoteListUrl; },
        "http://127.0.0.1/list.html"},
      {"step2",
        {{"action", "step3"}, {"ChannelID", "1"}, {"change", "yes"}, {"FindListCode0", "<ul>"},
         {"FindListCode1", "</ul>"}, {"FindListCode2", "href=\""}, {"FindListCode3", "\""}, {"FindListCode4", "0"},
         {"FindListCode5", ""}},
        [](news::NewsCollection& nc) { return nc.FindListCode; },
        "<ul>$$$</ul>$$$href=\"$$$\"$$$0$$$$$$0$$$0$$$0$$$0$$$0$$$0"},
      {"step3",
        {{"action", "step4"}, {"ChannelID", "1"}, {"change", "yes"}, {"FindInfoCode0", "<h2>"}, {"IsNextPage", "2"}},
        [](news::NewsCollection& nc) { return nc.FindInfoCode.substr(0, 10) + std::to_string(nc.IsNextPage); },
        "<h2>$$$$$$2"},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(c.name);
    // A fresh item per row with an old list URL, so the step1 row has something to change.
    ItemSpec spec;
    spec.remoteListUrl = "http://127.0.0.1/old.html";
    const int32_t id = site.addItem(spec);
    const std::string before = loadedListUrl(site, id, c.field);  // now cached
    // If the value already matched before the save, the row would prove nothing about the cache.
    ASSERT_NE(before, c.expected);
    Fields f = c.form;
    // Points the posted form at this row's item.
    setField(f, "ItemID", std::to_string(id));
    showCollection(site, "", f);
    // Matches only if the save dropped the cached copy that the first read left behind.
    EXPECT_EQ(loadedListUrl(site, id, c.field), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, CacheDropTest, bothEngines(), engineName);

TEST_P(WizardTest, Step2StoresMarkersAsTyped) {
  const int32_t id = site.addItem(ItemSpec{});
  // The first marker has leading spaces and a CRLF line break, and the checks below show that both
  // are stored unchanged.
  showCollection(site, "", {{"action", "step3"}, {"ChannelID", "1"}, {"ItemID", std::to_string(id)}, {"change", "yes"},
                            {"FindListCode0", "  <div\r\nclass=\"a\">"}, {"FindListCode1", "</div>"},
                            {"FindListCode2", "<a href='"}, {"FindListCode3", "'"}, {"FindListCode4", "1"},
                            {"FindListCode5", "x"}});
  const auto parts = text::Split(toText(itemColumn(site, id, "FindListCode")), "$$$");
  // Six posted markers and six default slots.
  ASSERT_EQ(parts.size(), 12u);
  EXPECT_EQ(parts[0], "  <div\r\nclass=\"a\">");
  EXPECT_EQ(parts[2], "<a href='");
  EXPECT_EQ(parts[4], "1");
  // Unposted slots are stored as 0.
  EXPECT_EQ(parts[11], "0");
}

TEST_P(WizardTest, Step3StoresRulesPagingModeAndDemoUrl) {
  const int32_t id = site.addItem(ItemSpec{});
  Fields f{{"action", "step4"}, {"ChannelID", "1"}, {"ItemID", std::to_string(id)}, {"change", "yes"},
           {"IsNextPage", "abc"}, {"NamedDemourl", " http://127.0.0.1/it's.html "}};
  // Posts all 26 rule fields, m0 to m25.
  for (int i = 0; i < 26; ++i) f.emplace_back("FindInfoCode" + std::to_string(i), "m" + std::to_string(i));
  const std::string out = showCollection(site, "", f);
  const auto parts = text::Split(toText(itemColumn(site, id, "FindInfoCode")), "$$$");
  // Step 3 writes 36 parts: the 26 posted ones, then 0 for the rest.
  ASSERT_EQ(parts.size(), 36u);
  EXPECT_EQ(parts[25], "m25");
  EXPECT_EQ(parts[26], "0");
  EXPECT_EQ(toLong(itemColumn(site, id, "IsNextPage")), 0);
  EXPECT_EQ(toText(itemColumn(site, id, "NamedDemourl")), "http://127.0.0.1/its.html");
  // The closing page links to the demo of this item and back to the start of its setup.
  EXPECT_THAT(out, HasSubstr("<li>恭喜您！采集项目设置全部完成。</li><li>如果要查看项目设置是否正确，请点击<a href='?action=demo&ChannelID=1&ItemID=" +
                             std::to_string(id) + "' class=showmenu>项目演示</a> </li>"));
  EXPECT_THAT(out, HasSubstr("value=\"全部设置完成\" onclick=\"location.href='?ChannelID=1'\""));
  EXPECT_THAT(out, HasSubstr("onclick=\"location.href='?action=begin&ChannelID=1&ItemID=" + std::to_string(id) + "'\""));
}

class MissingItemTest : public WizardTest {};

TEST_P(MissingItemTest, AlertsAndStoresNothing) {
  const struct {
    const char* name;
    const char* action;
    const char* message;
  } rows[] = {
      {"edit", "edit", "错误的系统参数!"},
      {"step3", "step3", "错误的系统参数！"},
      {"step4", "step4", "错误的系统参数！"},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(c.name);
    // A fresh item per row, so the unchanged check compares against this row's own stored value.
    const int32_t id = site.addItem(ItemSpec{});
    // The item exists, but in channel 1; asked for in channel 3 it is not there.
    const std::string before = toText(itemColumn(site, id, "FindListCode"));
    const std::string out = showCollection(site, "", {{"action", c.action}, {"ChannelID", "3"},
                                                      {"ItemID", std::to_string(id)}, {"change", "yes"},
                                                      {"FindListCode0", "x"}, {"FindInfoCode0", "x"}});
    // The edit message ends in an ASCII exclamation mark, while the step3 and step4 messages use
    // the full-width one.
    EXPECT_THAT(out, HasSubstr(std::string("alert(\"") + c.message + "\");"));
    // The posted FindListCode0 was not written.
    EXPECT_EQ(toText(itemColumn(site, id, "FindListCode")), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, MissingItemTest, bothEngines(), engineName);

// ---- forms show the stored values encoded -------------------------------------------------

TEST_P(WizardTest, EditFormShowsTheItemEncodedAndSelected) {
  ItemSpec spec;
  // A quote and a script tag check that the name is encoded inside the value attribute.
  spec.name = "a\"><script>x</script>";
  spec.classId = 4;
  // A star of 0 selects the option with value 0.
  spec.star = 0;
  // Auto class shows the RetuneClassID row without display:none.
  spec.autoClass = 1;
  spec.retuneClass = "长名称|本站$$$ab";
  spec.strReplace = "<b>|$$$c";
  // Flags 1 and 14 are set, so only those boxes are checked and RemoveCode0 is not.
  spec.removeCode = "0|1|0|0|0|0|0|0|0|0|0|0|0|0|1|0|0|0|0|0|0|0|0|0";
  const int32_t id = site.addItem(spec);
  const std::string out = showCollection(site, "action=edit&ChannelID=1&ItemID=" + std::to_string(id));
  EXPECT_THAT(out, HasSubstr("value=\"a&quot;&gt;&lt;script&gt;x&lt;/script&gt;\""));
  EXPECT_THAT(out, Not(HasSubstr("<script>x</script>")));
  EXPECT_THAT(out, HasSubstr("<option value=\"4\" selected>国际新闻</option>"));
  // The other classes carry no marker; a top class with children and a link class cannot be chosen.
  EXPECT_THAT(out, Not(HasSubstr("{ClassID=")));
  EXPECT_THAT(out, HasSubstr("<option disabled>国内新闻</option>"));
  EXPECT_THAT(out, HasSubstr("<option value=\"2\">　├ 时政要闻</option>"));
  EXPECT_THAT(out, HasSubstr("<option value=\"0\" disabled>合作网站</option>"));
  EXPECT_THAT(out, HasSubstr("<option value=\"0\" selected>自动星级</option>"));
  EXPECT_THAT(out, HasSubstr("<tr id=\"RetuneClassID\">"));
  EXPECT_THAT(out, HasSubstr("<option value=\"长名称|本站\">长名称|本站</option>"));
  EXPECT_THAT(out, Not(HasSubstr("<option value=\"ab\">")));  // 3 characters or fewer
  EXPECT_THAT(out, HasSubstr("<option value=\"&lt;b&gt;|\">"));
  EXPECT_THAT(out, HasSubstr("name=\"RemoveCode0\" value=\"1\">"));
  EXPECT_THAT(out, HasSubstr("name=\"RemoveCode1\" value=\"1\" checked>"));
  EXPECT_THAT(out, HasSubstr("name=\"RemoveCode14\" value=\"1\" checked>"));
  EXPECT_THAT(out, HasSubstr("onSubmit=\"return CheckForm();\""));
  EXPECT_THAT(out, HasSubstr("include/Tolvamer.js"));
}

TEST_P(WizardTest, AddFormHasTheDefaults) {
  const std::string out = showCollection(site, "action=add&ChannelID=1");
  // A new item starts with the URL prefix, GB2312, three stars and the first two remove-code boxes
  // checked.
  EXPECT_THAT(out, HasSubstr("name=\"SiteUrl\" id=\"SiteUrl\" size=\"30\" value=\"http://\""));
  EXPECT_THAT(out, HasSubstr("name=\"Encoding\" id=\"Encoding\" size=\"15\" value=\"GB2312\""));
  EXPECT_THAT(out, HasSubstr("<option value=\"3\" selected>★★★</option>"));
  EXPECT_THAT(out, HasSubstr("<option value=\"1\" selected>2005-8</option>"));
  EXPECT_THAT(out, HasSubstr("name=\"RemoveCode0\" value=\"1\" checked> SCRIPT"));
  EXPECT_THAT(out, HasSubstr("name=\"RemoveCode1\" value=\"1\" checked> IFARME"));
  EXPECT_THAT(out, HasSubstr("<tr id=\"RetuneClassID\" style=\"display:none\">"));
  EXPECT_THAT(out, HasSubstr("<tr id=\"Pageinate1\" style=\"display:none\">"));
  EXPECT_THAT(out, HasSubstr("<option value=\"0\" selected>不指定专题</option><option value=\"1\">奥运专题</option>"));
  // A new item posts ItemID 0.
  EXPECT_THAT(out, HasSubstr("<input type=\"hidden\" name=\"ItemID\" value=\"0\">"));
  // No class is preselected on the add form.
  EXPECT_THAT(out, Not(HasSubstr(" selected>国际新闻")));
  EXPECT_THAT(out, Not(HasSubstr("{ClassID=")));
  EXPECT_THAT(out, HasSubstr("<option disabled>国内新闻</option>"));
}

// Reopening step 3: the optional groups that hold a value are open with their rows shown;
// the others stay closed.
TEST_P(WizardTest, Step3OpensTheGroupsThatHoldValues) {
  ItemSpec spec;
  // Fills slots 0 to 3, 8, 9 and 19 of the rule list and leaves the others at their default.
  spec.findInfoCode = infoCode({{0, "<h1>"}, {1, "</h1>"}, {2, "<div id=\"body\">"}, {3, "</div>"},
                                {8, "0"}, {9, "佚名"}, {19, "广告"}});
  const int32_t id = site.addItem(spec);
  const std::string out = showCollection(site, "action=step3&ChannelID=1&ItemID=" + std::to_string(id));
  const struct {
    const char* radio;
    int firstRow;
    bool open;
  } groups[] = {{"selClass", 4, false}, {"selfont8", 8, true}, {"selfont10", 10, false},
                {"selfont12", 12, false}, {"selfont18", 18, true}, {"selfont22", 22, false}};
  for (const auto& g : groups) {
    SCOPED_TRACE(g.radio);
    const std::string r = std::string("name=\"") + g.radio + "\" value=\"";
    // An open group checks its value-1 radio, and a closed group checks its value-0 radio.
    EXPECT_THAT(out, HasSubstr(r + (g.open ? "1\" checked" : "0\" checked")));
    const std::string rowTag = "<tr id=\"InfoCode" + std::to_string(g.firstRow) + "\"";
    // A closed group's first row is hidden with display:none.
    EXPECT_THAT(out, HasSubstr(rowTag + (g.open ? ">" : " style=\"display:none\">")));
  }
}

TEST_P(WizardTest, Step2And3ShowStoredMarkersEncoded) {
  ItemSpec spec;
  // Both quote characters are dropped from the shown URL, as the step 3 check below expects.
  spec.namedDemoUrl = "http://127.0.0.1/'d\".html";
  const int32_t id = site.addItem(spec);
  const std::string step2 = showCollection(site, "action=step2&ChannelID=1&ItemID=" + std::to_string(id));
  // The item's stored list start marker is shown encoded inside the textarea.
  EXPECT_THAT(step2, HasSubstr(">&lt;ul id=&quot;list&quot;&gt;</textarea>"));
  const std::string step3 = showCollection(site, "action=step3&ChannelID=1&ItemID=" + std::to_string(id));
  EXPECT_THAT(step3, HasSubstr("name=\"FindInfoCode2\" id=\"FindInfoCode2\" rows=\"5\" cols=\"80\">&lt;div id=&quot;body&quot;&gt;</textarea>"));
  EXPECT_THAT(step3, HasSubstr("name=\"NamedDemourl\" id=\"NamedDemourl\" size=\"80\" value=\"http://127.0.0.1/d.html\""));
  EXPECT_THAT(step3, HasSubstr("项 目 编 辑 -- 文章信息设置"));
}

// ---- test fetches ------------------------------------------------------------------------

TEST_P(WizardTest, Step2WithSourceShowsTheListPage) {
  // The link contains angle brackets so the source view can be checked for encoding.
  serveList(site.remote, "/list.html", {"/a<1>.html"});
  Fields f = validStep1();
  setField(f, "RemoteListUrl", site.remote.url("/list.html"));
  setField(f, "Encoding", "GB2312");
  // ShowCode asks step 2 to fetch the list page and show its source.
  setField(f, "ShowCode", "1");
  const std::string out = showCollection(site, "", f);
  EXPECT_THAT(out, HasSubstr("项 目 编 辑 -- 采集目标网站源代码"));
  EXPECT_THAT(out, HasSubstr("&lt;a href=&quot;/a&lt;1&gt;.html&quot;&gt;文章&lt;/a&gt;"));
  EXPECT_THAT(out, HasSubstr("采集的目标地址 → <a href=\"" + site.remote.url("/list.html")));
  EXPECT_THAT(out, HasSubstr("view-source:" + site.remote.url("/list.html")));
  EXPECT_THAT(out, HasSubstr("admin_Size(-20,'content')"));
}

TEST_P(WizardTest, Step2WithSourceOfAMissingPageReturnsToStep1AndKeepsTheSave) {
  Fields f = validStep1();
  setField(f, "RemoteListUrl", site.remote.url("/missing.html"));
  setField(f, "ShowCode", "1");
  const std::string out = showCollection(site, "", f);
  // The item is saved even though the fetch failed.
  ASSERT_EQ(itemCount(site), 1);
  const int32_t id = toLong(site.collection->Execute("SELECT ItemID FROM QX_NewsItem")->Field(0));
  // The alert sends the browser back to editing the new item.
  EXPECT_THAT(out, HasSubstr("alert('获取远程信息出错！请确定你的远程列表URL输入无误。');location.replace('?action=edit&ChannelID=1&ItemID=" +
                             std::to_string(id) + "');"));
  EXPECT_THAT(out, Not(HasSubstr("获取列表开始代码")));
}

TEST_P(WizardTest, WithoutShowCodeNothingIsFetched) {
  serveList(site.remote, "/list.html", {"/a1.html"});
  ItemSpec spec;
  spec.remoteListUrl = site.remote.url("/list.html");
  const int32_t id = site.addItem(spec);
  showCollection(site, "action=step3&ChannelID=1&ItemID=" + std::to_string(id));
  Fields f = validStep1(id);
  setField(f, "RemoteListUrl", site.remote.url("/list.html"));
  showCollection(site, "", f);
  // Neither showing step 3 nor saving step 1 without ShowCode made any request to the remote site.
  EXPECT_TRUE(site.remote.requests().empty());
}

class TestChainTest : public WizardTest {};

TEST_P(TestChainTest, Step3TestReportsTheStepThatFailed) {
  // The broken list links only to /gone.html, which is never served; only /a1.html is served as an
  // article.
  serveList(site.remote, "/list.html", {"/a1.html", "/a2.html"});
  serveList(site.remote, "/list-broken.html", {"/gone.html"});
  serveArticle(site.remote, "/a1.html", "第一篇", "正文一");
  const struct {
    const char* name;
    const char* listPath;
    const char* findListCode;
    const char* expected;
  } rows[] = {
      {"list_page_missing", "/nothing.html", "<ul id=\"list\">$$$</ul>$$$<a href=\"$$$\">",
        "alert(\"获取远程信息出错！请确定你的远程列表URL输入无误。\");"},
      {"wrong_list_markers", "/list.html", "<ol>$$$</ol>$$$<a href=\"$$$\">",
        "alert(\"获取远程列表出错！请确定你的远程列表开始和结束代码输入无误。\");"},
      {"wrong_link_markers", "/list.html", "<ul id=\"list\">$$$</ul>$$$<img src=\"$$$\">",
        "alert(\"获取远程连接出错！请确定你的连接开始和结束代码输入无误。\");"},
      {"article_missing", "/list-broken.html", "<ul id=\"list\">$$$</ul>$$$<a href=\"$$$\">",
        "alert(\"获取远程信息出错！请确定你的远程连接代码输入无误。\");"},
      {"first_article_shown", "/list.html", "<ul id=\"list\">$$$</ul>$$$<a href=\"$$$\">",
        "&lt;h1&gt;第一篇&lt;/h1&gt;"},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(c.name);
    ItemSpec spec;
    spec.remoteListUrl = site.remote.url(c.listPath);
    spec.findListCode = c.findListCode;
    spec.encoding = "UTF-8";  // the article is UTF-8; the list's links are ASCII either way
    const int32_t id = site.addItem(spec);
    const std::string out = showCollection(site, "", {{"action", "step3"}, {"ChannelID", "1"},
                                                      {"ItemID", std::to_string(id)}, {"ShowCode", "1"}});
    EXPECT_THAT(out, HasSubstr(c.expected));
    // Every failure sends the browser back to step 2 of the item.
    if (std::string_view(c.expected).starts_with("alert")) {
      EXPECT_THAT(out, HasSubstr("location.replace(\"?action=step2&ChannelID=1&ItemID=" + std::to_string(id) + "\");"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, TestChainTest, bothEngines(), engineName);

// The marker test under a saved step: with or without the source view, and when the list
// gives no first article it says so and why instead of staying silent.
class MarkerTestAfterSaveTest : public WizardTest {};

TEST_P(MarkerTestAfterSaveTest, EverySaveSaysWhatTheMarkersFind) {
  serveList(site.remote, "/list.html", {"/a1.html", "/a2.html"});
  serveList(site.remote, "/list-broken.html", {"/gone.html"});
  serveArticle(site.remote, "/a1.html", "第一篇", "正文一");
  const std::string goodList = "<ul id=\"list\">$$$</ul>$$$<a href=\"$$$\">";
  const struct {
    const char* name;
    const char* action;  // step3 saves step 2, step4 saves step 3
    bool showCode;
    const char* listPath;
    std::string findListCode;
    std::vector<std::string> expected;
    // The last row overrides this with a marker typed across a CRLF.
    std::string contentStart = "<div id=\"body\">";
  } rows[] = {
      {"step2_with_source", "step3", true, "/list.html", goodList,
       {"&lt;h1&gt;第一篇&lt;/h1&gt;", "<b>代码测试：</b>在远程列表页中找到 2 个连接："}},
      {"step3_list_finds_nothing", "step4", false, "/list.html", "<ol>$$$</ol>$$$<a href=\"$$$\">",
       {"恭喜您！采集项目设置全部完成。",
        "tv-hint-bad\" id=\"markerhint\"><b>代码测试：</b>没有找到可以测试的第一篇：获取远程列表出错！请确定你的远程列表开始和结束代码输入无误。"}},
      {"step3_list_unreachable", "step4", false, "/nothing.html", goodList,
       {"没有找到可以测试的第一篇：获取远程信息出错！请确定你的远程列表URL输入无误。"}},
      {"step3_first_article_gone", "step4", false, "/list-broken.html", goodList,
       {"/gone.html</a>）没有取回，无法测试：获取远程信息出错！请确定你的远程连接代码输入无误。"}},
      {"step3_with_source", "step4", true, "/list.html", goodList,
       {"第一篇", "tv-hint-ok\" id=\"markerhint\"><b>代码测试：</b>各项开始代码和结束代码在第一篇"}},
      // A run takes the line break out of the marker as out of the page; so does the test.
      {"step3_marker_typed_over_two_lines", "step4", false, "/list.html", goodList,
       {"tv-hint-ok\" id=\"markerhint\"><b>代码测试：</b>各项开始代码和结束代码在第一篇"}, "</h1>\r\n<div id=\"body\">"},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(c.name);
    ItemSpec spec;
    spec.remoteListUrl = site.remote.url(c.listPath);
    spec.findListCode = c.findListCode;
    spec.encoding = "UTF-8";
    const int32_t id = site.addItem(spec);
    Fields f{{"action", c.action}, {"ChannelID", "1"}, {"ItemID", std::to_string(id)}, {"change", "yes"}};
    if (c.showCode) f.emplace_back("ShowCode", "1");
    // A step 2 save posts six list-code fields, with 0 for any the marker string lacks; a step 3
    // save posts 26 rule fields whose first four are the title and content markers.
    if (std::string_view(c.action) == "step3") {
      const auto list = text::Split(c.findListCode, "$$$");
      for (int i = 0; i < 6; ++i)
        f.emplace_back("FindListCode" + std::to_string(i), i < static_cast<int>(list.size()) ? list[i] : "0");
    } else {
      const std::vector<std::string> info = {"<h1>", "</h1>", c.contentStart, "</div>"};
      for (int i = 0; i < 26; ++i) f.emplace_back("FindInfoCode" + std::to_string(i), i < 4 ? info[i] : "0");
    }
    const std::string out = showCollection(site, "", f);
    for (const auto& e : c.expected) EXPECT_THAT(out, HasSubstr(e));
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, MarkerTestAfterSaveTest, bothEngines(), engineName);

// Instantiates the tests declared directly on WizardTest.
INSTANTIATE_TEST_SUITE_P(Engines, WizardTest, bothEngines(), engineName);

}  // namespace
}  // namespace tv::test
