// NewsCollection (Tolvamer.NewsCollection): article collection. The shared collection class
// (collect/common) gives it the admin dispatcher, the item list, the run stages, the loaders
// and the save tail; what is its own lives in one source file per concern:
//   news_kind.cpp        the article kind's description
//   news_collection.cpp  creation, the by-name member table, registration
//   news_model.cpp       ReadNewsConfig / ReadNewsItem and their reloads
//   news_category.cpp    class resolution and counters by name
//   news_capture.cpp     cutting and cleaning one article (shared by the save and the demo)
//   news_save.cpp        SaveNewsData: the report and the article row
//   news_demo.cpp        the demo display
//   news_wizard.cpp, news_settings.cpp   the setup wizard and the settings page
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "collect/common/content_collection.h"
#include "platform/automation/dispatch.h"

namespace tv::db {
class Recordset;
}

namespace tv::news {

struct Article;
struct ArticleImages;

class NewsCollection : public AutomationObject<NewsCollection>, public collect::ContentCollection {
 public:
  static constexpr std::string_view kClassName = "NewsCollection";
  static const MemberTable<NewsCollection>& members();

  NewsCollection();
  ~NewsCollection() override;

  // ---- settings loaded by ReadNewsConfig besides RepeatDeal and setInterval (0 / empty before)
  int16_t stopGather = 0;   // 0 allowed, 1 switched off, 9 test mode
  int32_t MaxPicSize = 0;   // KB, 0 = no limit
  std::string AllowPicExt;  // "gif|jpg|..."

  // ---- the article item's own field, loaded by ReadNewsItem besides the shared ones --------
  int16_t IsNextPage = 0;   // article paging: 0 none, 1 inside the content, 2 anywhere

  // ---- public members (by name too) --------------------------------------------------------
  // Reads the item row into the cache entry the toolkit has selected ("NewsItem" + number).
  void ReloadNewsItem(const Variant& itemId);
  // Reads the settings row into the cache entry the toolkit has selected ("NewsConfig").
  void ReloadNewsConfig();
  // Loads the settings through the cache (and the site configuration through the toolkit).
  void ReadNewsConfig();
  // Loads one item through the cache; a random star rating when the item asks for one.
  void ReadNewsItem(const Variant& itemId);
  // The leaf class that the parent/child names designate in a channel; 0 when none.
  int32_t GetClassID(int32_t chanid, const std::string& superior, const std::string& inferior);
  // Raises ShowCount and sets isUpdate on class sortid and all its ancestors.
  void ClassUpdateCount(const Variant& channelId, const Variant& sortid);
  // Captures one article page and files it (one capture request of a run).
  void SaveNewsData(const Variant& url);

  // ---- the kind's own parts of the shared class -------------------------------------------
  void readItem(int32_t itemId) override { ReadNewsItem(Variant(itemId)); }
  bool runSwitchedOff() const override { return stopGather == 1; }
  void captureLine(const std::string& line, collect::CaptureResult& result) override { captureArticle(line, result); }
  void ShowItemForm(bool editMode) override;  // "add" / "edit"
  void SaveStep1() override;                  // "step2"
  void SaveStep2() override;                  // "step3"
  void SaveStep3() override;                  // "step4" and "demo" (calls ShowDemo)
  void ShowConfigForm() override;             // "config"
  void SaveConfig() override;                 // "save"
  // The demo display of the current ChannelID/ItemID: cuts and cleans one article and shows
  // it, writing nothing. Called by SaveStep3 after its optional save.
  void ShowDemo();

 private:
  // SaveNewsData: one article, its outcome in result.
  void captureArticle(const std::string& url, collect::CaptureResult& result);
  // Its parts: the report block, and the article row of the save tail.
  void writeCaptureReport(const Article& a);
  void writeArticleRow(db::Recordset& rs, const Article& a, int32_t hits, const ArticleImages& img);
};

// Registers Tolvamer.NewsCollection.
void registerNewsCollection();

}  // namespace tv::news
