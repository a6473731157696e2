// NewsCollection: creation defaults, the by-name member table and the ProgID registration.
#include "collect/news/news_collection.h"

#include "platform/automation/convert.h"
#include "platform/automation/registry.h"

namespace tv::news {

const collect::KindDefaults& NewsCollection::defaults() {
  static const collect::KindDefaults d{30, "Admin_ArticleGather.asp", "文章", "/article/", 1, true};
  return d;
}

NewsCollection::NewsCollection() : collect::CollectionBase(defaults()) {}
NewsCollection::~NewsCollection() = default;

const MemberTable<NewsCollection>& NewsCollection::members() {
  static const MemberTable<NewsCollection> table = [] {
    MemberTable<NewsCollection> t;
    t.method("ReloadNewsItem", 1, 1, [](NewsCollection& s, Args& a) { s.ReloadNewsItem(a[0]); return Variant(); });
    t.method("ReloadNewsConfig", 0, 0, [](NewsCollection& s, Args&) { s.ReloadNewsConfig(); return Variant(); });
    t.method("ReadNewsConfig", 0, 0, [](NewsCollection& s, Args&) { s.ReadNewsConfig(); return Variant(); });
    t.method("ReadNewsItem", 1, 1, [](NewsCollection& s, Args& a) { s.ReadNewsItem(a[0]); return Variant(); });
    t.method("ShowCollection", 0, 0, [](NewsCollection& s, Args&) { s.ShowCollection(); return Variant(); });
    t.method("GetClassID", 3, 3, [](NewsCollection& s, Args& a) {
      return Variant(s.GetClassID(toLong(a[0]), toTextOrEmpty(a[1]), toTextOrEmpty(a[2])));
    });
    t.method("ClassUpdateCount", 2, 2, [](NewsCollection& s, Args& a) {
      s.ClassUpdateCount(a[0], a[1]);
      return Variant();
    });
    t.method("SaveNewsData", 1, 1, [](NewsCollection& s, Args& a) { s.SaveNewsData(a[0]); return Variant(); });
    t.method("RemoveAllCache", 0, 0, [](NewsCollection& s, Args&) { s.RemoveAllCache(); return Variant(); });
    t.method("InnerHtml", 1, 1, [](NewsCollection& s, Args& a) { s.InnerHtml(toTextOrEmpty(a[0])); return Variant(); });
    t.let("PageListNum", [](NewsCollection& s, const Variant& v) { s.PageListNum = toInteger(v); });
    t.let("ScriptFileName", [](NewsCollection& s, const Variant& v) { s.ScriptFileName = toTextOrEmpty(v); });
    t.let("ModuleName", [](NewsCollection& s, const Variant& v) { s.ModuleName = toTextOrEmpty(v); });
    t.let("ChannelPath", [](NewsCollection& s, const Variant& v) { s.ChannelPath = toTextOrEmpty(v); });
    t.let("ConnString", [](NewsCollection& s, const Variant& v) { s.ConnString = toTextOrEmpty(v); });
    t.let("DBConnstr", [](NewsCollection& s, const Variant& v) { s.DBConnstr = toTextOrEmpty(v); });
    t.let("SqlDataBase", [](NewsCollection& s, const Variant& v) { s.SqlDataBase = toInteger(v); });
    return t;
  }();
  return table;
}

void registerNewsCollection() {
  registerProgID("Tolvamer.NewsCollection", [] { return std::make_shared<NewsCollection>(); });
}

}  // namespace tv::news
