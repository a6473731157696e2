// NewsCollection: creation, the by-name member table and the ProgID registration.
#include "collect/news/news_collection.h"

#include "collect/common/member_table.h"
#include "collect/news/news_kind.h"
#include "platform/automation/convert.h"
#include "platform/automation/registry.h"

namespace tv::news {

// The base class receives the article kind's description, so the shared code reads tables, cache
// names and rule counts from newsKind().
NewsCollection::NewsCollection() : collect::ContentCollection(newsKind()) {}
NewsCollection::~NewsCollection() = default;

const MemberTable<NewsCollection>& NewsCollection::members() {
  // The table is built once, on the first call, and every later call returns the same object; the
  // shared collection members go in before the article's own.
  static const MemberTable<NewsCollection> table = [] {
    MemberTable<NewsCollection> t;
    collect::addCollectionMembers(t);
    // The two numbers match the arguments each lambda reads: ReloadNewsItem and ReadNewsItem read
    // a[0], the config members read none.
    t.method("ReloadNewsItem", 1, 1, [](NewsCollection& s, Args& a) { s.ReloadNewsItem(a[0]); return Variant(); });
    t.method("ReloadNewsConfig", 0, 0, [](NewsCollection& s, Args&) { s.ReloadNewsConfig(); return Variant(); });
    t.method("ReadNewsConfig", 0, 0, [](NewsCollection& s, Args&) { s.ReadNewsConfig(); return Variant(); });
    t.method("ReadNewsItem", 1, 1, [](NewsCollection& s, Args& a) { s.ReadNewsItem(a[0]); return Variant(); });
    // The channel goes through toLong and both names through toTextOrEmpty, so a missing name
    // arrives as an empty string; this is one of the members that returns a value.
    t.method("GetClassID", 3, 3, [](NewsCollection& s, Args& a) {
      return Variant(s.GetClassID(toLong(a[0]), toTextOrEmpty(a[1]), toTextOrEmpty(a[2])));
    });
    t.method("ClassUpdateCount", 2, 2, [](NewsCollection& s, Args& a) {
      s.ClassUpdateCount(a[0], a[1]);
      return Variant();
    });
    t.method("SaveNewsData", 1, 1, [](NewsCollection& s, Args& a) { s.SaveNewsData(a[0]); return Variant(); });
    return t;
  }();
  return table;
}

void registerNewsCollection() {
  // Each creation through the ProgID gets a new shared NewsCollection.
  registerProgID(newsKind().progId, [] { return std::make_shared<NewsCollection>(); });
}

}  // namespace tv::news
