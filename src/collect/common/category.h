// Category resolution shared by the three kinds: the leaf class named by cut parent/child
// names, the class counters of a class and its ancestors, and the item list's name lookups.
// All queries go to the site database through the toolkit's query routine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/automation/variant.h"

namespace tv::db {
class Connection;
}
namespace tv::toolkit {
class VBProcess;
}

namespace tv::collect {

// The leaf, non-link class of channel chanid that parent name `superior` and child name
// `inferior` designate; 0 when none. With classFolder (the software and media kinds) the
// parent query also reads ClassDir and a found parent sets *classFolder to ClassDir + "/";
// the child-only query sets it to the first "/"-segment of HtmlFileDir + "/".
int32_t GetClassID(toolkit::VBProcess& tk, int32_t chanid, std::string superior, std::string inferior,
                   std::string* classFolder = nullptr);
// Raises ShowCount and sets isUpdate on class sortid of channel channelId and on every
// ancestor in its Parentstr. Does nothing when the class is not found.
void ClassUpdateCount(toolkit::VBProcess& tk, int32_t channelId, int32_t sortid);
// The same update run directly on conn, for a caller that keeps it inside a transaction:
// a failing statement throws db::DbError instead of ending the page.
void ClassUpdateCountOn(db::Connection& conn, int32_t channelId, int32_t sortid);
// True when classId is a leaf, non-link class of the channel (the fixed-class check). With
// classFolder (the kinds that store files) the query also reads rootid, depth and
// HtmlFileDir, and a found class sets *classFolder to the first "/"-segment of HtmlFileDir + "/".
bool IsLeafClass(toolkit::VBProcess& tk, int32_t channelId, int32_t classId, std::string* classFolder = nullptr);
// The class name, or "没有分类". lowerCaseSql writes the statement as the software kind does.
std::string GetClassName(toolkit::VBProcess& tk, int32_t classId, bool lowerCaseSql = false);
// The special-topic name, or "没有指定专题".
std::string GetSpecialName(toolkit::VBProcess& tk, int32_t specialId, bool lowerCaseSql = false);

// The category option list (LoadSelectClass) as a form shows it: the option of class
// `selected` marked selected, the other class markers removed, and the options no item may
// take (a top class with children, a link class) disabled, so they cannot be chosen at all
// instead of being refused after the form is posted. `selected` is -1 for a new item; 0 is
// an item stored without a class (one that takes its classes automatically): nothing is
// disabled for it, so that saving its form unchanged keeps it without one.
std::string classSelectOptions(std::string_view options, int32_t selected);

}  // namespace tv::collect
