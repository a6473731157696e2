// A throw-away software site for the software collection tests: the kind-neutral test site
// (temporary databases on either engine, in-memory host, loopback remote site) on the
// software host page, with software items and settings and one request through
// SoftCollection.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "collect/common/content_site.h"
#include "collect/soft/soft_collection.h"

namespace tv::test {

using SoftFields = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kSoftAdminHost = "admin.example";
inline constexpr std::string_view kSoftListUrl = "http://admin.example/admin/admin_SoftGather.asp?ChannelID=2";

class SoftSite : public ContentSite {
 public:
  explicit SoftSite(db::Engine engine = db::Engine::SQLite) : ContentSite(engine, "/admin/admin_SoftGather.asp") {}

  // Adds an item of channel 2; columns not named keep the table's defaults.
  int32_t addItem(const std::map<std::string, Variant>& columns) {
    std::string names, marks;
    std::vector<Variant> values;
    for (const auto& [name, value] : columns) {
      names += (names.empty() ? "" : ",") + name;
      marks += (marks.empty() ? "?" : ",?");
      values.push_back(value);
    }
    if (columns.find("ChannelID") == columns.end()) {
      names += (names.empty() ? "" : ",") + std::string("ChannelID");
      marks += (marks.empty() ? "?" : ",?");
      values.push_back(Variant(int32_t{2}));
    }
    collection->ExecuteParams("INSERT INTO QX_SoftItem (" + names + ") VALUES (" + marks + ")", values);
    return toLong(collection->Execute("SELECT MAX(ItemID) FROM QX_SoftItem")->Field(0));
  }

  // Sets columns of the settings row and forgets every cached copy.
  void setSoftConfig(const std::map<std::string, Variant>& columns) {
    std::string sets;
    std::vector<Variant> values;
    for (const auto& [name, value] : columns) {
      sets += (sets.empty() ? "" : ",") + name + "=?";
      values.push_back(value);
    }
    collection->ExecuteParams("UPDATE QX_SoftConfig SET " + sets + " WHERE id=1", values);
    clearCache();
  }

  Variant itemColumn(int32_t itemId, const std::string& column) {
    return collection->Execute("SELECT " + column + " FROM QX_SoftItem WHERE ItemID=" + std::to_string(itemId))->Field(0);
  }
  Variant configColumn(const std::string& column) {
    return collection->Execute("SELECT " + column + " FROM QX_SoftConfig WHERE id=1")->Field(0);
  }

  // One request on a new object set up as the host page does (ZipSwitch as given,
  // ReadSoftConfig), then page(object).
  std::string softRequest(const std::string& query, const std::function<void(soft::SoftCollection&)>& page,
                          bool zipSwitch = true) {
    host.newRequest();
    host.setQuery(query);
    host.run([&] {
      soft::SoftCollection sc;
      sc.ConnString = collectionDb;
      sc.DBConnstr = siteDb;
      sc.ZipSwitch = zipSwitch;
      sc.ReadSoftConfig();
      sc.ChannelID = sc.requestChannel();
      page(sc);
    });
    return host.output();
  }

  // One request of the host page: ReadSoftConfig, then ShowCollection; form fields plain text.
  std::string show(const std::string& query, const SoftFields& form = {}, bool zipSwitch = true,
                   std::string_view referer = kSoftListUrl) {
    host.newRequest();
    host.setQuery(query);
    for (const auto& [k, v] : form) host.setFormValue(k, v);
    host.setServerVariable("HTTP_HOST", std::string(kSoftAdminHost));
    host.setServerVariable("HTTP_REFERER", std::string(referer));
    host.run([&] {
      soft::SoftCollection sc;
      sc.ConnString = collectionDb;
      sc.DBConnstr = siteDb;
      sc.ZipSwitch = zipSwitch;
      sc.ReadSoftConfig();
      sc.ShowCollection();
    });
    return host.output();
  }
};

class SoftSiteTest : public ::testing::TestWithParam<db::Engine> {
 protected:
  void SetUp() override {
    if (!site.skipReason.empty()) GTEST_SKIP() << site.skipReason;
  }
  SoftSite site{GetParam()};
  FixtureServer& remote = site.remote;
};

// A rule string of count positions: the given ones set, every other "0".
inline std::string softRule(const std::map<int, std::string>& set, int count) { return infoCode(set, count); }

}  // namespace tv::test
