// The admin dispatcher every kind's ShowCollection runs: it prepares the request (banner,
// connections, channel, administrator, action) and hands over to the page for the action.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "collect/common/content_collection.h"
#include "host/messages.h"

namespace tv::collect {

enum class AdminAction {
  Copy, Del, Config, Save, Edit, Add, Step2, Step3, Step4, Demo, Begin, SaveNew, Remove, Forget, List
};

// The operation for an action value: letter case and surrounding blanks ignored; anything
// not in the table (an empty value and "yes" included) shows the item list.
AdminAction adminActionOf(std::string_view action);

// The action values, lower case, whose page only shows something: the item list ("" and
// "yes"), the item form, the settings form and the demo. Every other action may change data;
// the web host is handed this list to tell the two apart.
const std::vector<std::string>& pageViewActions();

// ShowCollection's first steps: the waiting banner, the connections, ChannelID (0 becomes
// the kind's channel), AdminName (quote-doubled) and the lower-cased action.
void prepareAdminRequest(ContentCollection& c);

// The frame of the cache-clearing page: a table in the admin pages' style around the list of
// cleared entries, and a way back to the item list under it.
void writeCachePageHead(ContentCollection& c);
void writeCachePageFoot(ContentCollection& c);

// Runs the page for c.action on a collection class that has the admin operations by name
// (ShowItemList, DeleteItems, CloneItem, ShowItemForm, SaveStep1..3, ShowConfigForm,
// SaveConfig, BeginCollection, CollectNextPage, RemoveAllCache, ForgetLinks); ContentCollection
// has them.
template <class Kind>
void dispatchAdmin(Kind& k) {
  switch (adminActionOf(k.action)) {
    case AdminAction::Copy: k.CloneItem(); break;
    case AdminAction::Del: k.DeleteItems(); break;
    case AdminAction::Config: k.ShowConfigForm(); break;
    case AdminAction::Save: k.SaveConfig(); break;
    case AdminAction::Edit:
      k.ItemID = k.requestNumber("ItemID");
      if (k.ItemID != 0) {
        k.ShowItemForm(true);
      } else {
        host::AlertBack("请选择正确的项目ID!");
      }
      break;
    case AdminAction::Add: k.ShowItemForm(false); break;
    case AdminAction::Step2: k.SaveStep1(); break;
    case AdminAction::Step3: k.SaveStep2(); break;
    case AdminAction::Step4:
    case AdminAction::Demo: k.SaveStep3(); break;
    case AdminAction::Begin: k.BeginCollection(); break;
    case AdminAction::SaveNew: k.CollectNextPage(); break;
    case AdminAction::Remove:
      writeCachePageHead(k);
      k.RemoveAllCache();
      writeCachePageFoot(k);
      break;
    case AdminAction::Forget: k.ForgetLinks(); break;
    case AdminAction::List: k.ShowItemList(); break;
  }
}

}  // namespace tv::collect
