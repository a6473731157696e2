// NewsCollection (Tolvamer.NewsCollection): article collection — its settings and item model,
// the admin pages, the run with its list stage and captures, and the demo.
// The members live in one source file per concern:
//   news_collection.cpp  creation, the by-name member table, registration
//   news_model.cpp       settings and item loading through the cache
//   news_category.cpp    class and topic lookups, class counters
//   news_capture.cpp     cutting and cleaning one article (shared by the save and the demo)
//   news_save.cpp        SaveNewsData
//   news_run.cpp         BeginCollection, CollectNextPage
//   news_demo.cpp        the demo display
//   news_admin.cpp, news_wizard.cpp, news_settings.cpp   the admin pages
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "collect/common/collection_base.h"
#include "platform/automation/dispatch.h"

namespace tv::news {

class NewsCollection : public AutomationObject<NewsCollection>, public collect::CollectionBase {
 public:
  static constexpr std::string_view kClassName = "NewsCollection";
  static const MemberTable<NewsCollection>& members();
  // The article kind's creation defaults (host page, module name, channel path, channel 1).
  static const collect::KindDefaults& defaults();

  NewsCollection();
  ~NewsCollection() override;

  // ---- settings loaded by ReadNewsConfig (all 0 / empty before) ---------------------------
  int16_t stopGather = 0;   // 0 allowed, 1 switched off, 9 test mode
  int16_t RepeatDeal = 0;   // 0 skip, 1 update, 2+ add
  int32_t MaxPicSize = 0;   // KB, 0 = no limit
  std::string AllowPicExt;  // "gif|jpg|..."
  int32_t setInterval = 0;  // milliseconds between two capture requests

  // ---- item fields loaded by ReadNewsItem (0 / empty for an item without a row) -----------
  int32_t ClassID = 0;
  int32_t SpecialID = 0;
  int16_t StopItem = 0;
  std::string Encoding;
  int16_t IsDown = 0;
  int16_t AutoClass = 0;
  int16_t PathForm = 0;
  int16_t IsNowTime = 0;
  int32_t AllHits = 0;
  int16_t star = 0;
  std::string RemoveCode;
  std::string RemoteListUrl;
  std::string PaginalList;
  int16_t IsPagination = 0;
  int32_t startid = 0;
  int32_t lastid = 0;
  std::string FindListCode;
  std::string FindInfoCode;
  int16_t IsNextPage = 0;
  std::string RetuneClass;
  std::string strReplace;

  // ---- public members (by name too) --------------------------------------------------------
  // Reads the item row into the cache entry the toolkit has selected ("NewsItem" + number).
  void ReloadNewsItem(const Variant& itemId);
  // Reads the settings row into the cache entry the toolkit has selected ("NewsConfig").
  void ReloadNewsConfig();
  // Loads the settings through the cache (and the site configuration through the toolkit).
  void ReadNewsConfig();
  // Loads one item through the cache; a random star rating when the item asks for one.
  void ReadNewsItem(const Variant& itemId);
  // The admin dispatcher: reads channel, administrator and action and writes that page.
  void ShowCollection();
  // The leaf class that the parent/child names designate in a channel; 0 when none.
  int32_t GetClassID(int32_t chanid, const std::string& superior, const std::string& inferior);
  // Raises ShowCount and sets isUpdate on class sortid and all its ancestors.
  void ClassUpdateCount(const Variant& channelId, const Variant& sortid);
  // Captures one article page and files it (one capture request of a run).
  void SaveNewsData(const Variant& url);
  // Clears every Application cache entry and reports each key.
  void RemoveAllCache();

  // ---- page operations dispatched by ShowCollection (not in the by-name interface) ---------
  void ShowItemList();                // default page (admin)
  void DeleteItems();                 // "del" (admin)
  void CloneItem();                   // "copy" (admin)
  void ShowStepMenu(int32_t itemId);  // wizard step links (admin)
  void ShowItemForm(bool editMode);   // "add" / "edit" (admin)
  void SaveStep1();                   // "step2" (admin)
  void SaveStep2();                   // "step3" (admin)
  void SaveStep3();                   // "step4" and "demo" (admin; calls ShowDemo)
  void ShowConfigForm();              // "config" (admin)
  void SaveConfig();                  // "save" (admin)
  void BeginCollection();             // "begin": the list stage of a run
  void CollectNextPage();             // "savenew": one capture request of a run
  // The demo display of the current ChannelID/ItemID: cuts and cleans one article and shows
  // it, writing nothing. Called by SaveStep3 after its optional save.
  void ShowDemo();
  // Class and special-topic names for the item list ("没有分类" / "没有指定专题" when none).
  std::string GetClassName(int32_t classId);
  std::string GetSpecialName(int32_t specialId);
};

// Registers Tolvamer.NewsCollection.
void registerNewsCollection();

}  // namespace tv::news
