// What the demo of every kind reads of its item, and which detail page it shows: the named
// demo address, or the first link of the list page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::collect {

class ContentCollection;

// The demo's columns that the cutting does not read from the object.
struct DemoItem {
  std::string remoteListUrl;
  std::string findListCode;
  std::string namedDemoUrl;
  int32_t paging = 0;  // the kind's column given to readDemoItem (IsNextPage, downpage)
};

// Reads "SELECT ItemID,AutoClass,Encoding,RemoteListUrl,RemoveCode,FindListCode,FindInfoCode,"
// + pagingColumn + ",RetuneClass,NamedDemourl,strReplace" of item c.ItemID (c.ItemID taken from
// the request when 0): AutoClass, Encoding, RemoveCode, FindInfoCode, RetuneClass and
// strReplace go into the object, as a run loads them; the rest into item. False after the
// alert "错误的系统参数！" when the item is not there.
bool readDemoItem(ContentCollection& c, std::string_view pagingColumn, DemoItem& item);

// The detail address the demo cuts: NamedDemourl without double quotes when it is longer
// than 9 characters, else the first link of the list page. Returns the message of the step
// that failed, or "" with url set.
std::string demoPageUrl(ContentCollection& c, const DemoItem& item, std::string& url);

}  // namespace tv::collect
