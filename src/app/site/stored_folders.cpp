// The folders of remote files, from the kinds' descriptions and the collection database.
#include "app/site/stored_folders.h"

#include <algorithm>

#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"

namespace tv::app {

namespace {

// "/a/b/" from a site folder: separators as "/", one leading and one trailing "/"; "" for
// an empty value or one with a ".." segment.
std::string urlFolder(std::string path) {
  path = text::Replace(text::Trim(path), "\\", "/");
  if (path.empty()) return "";
  for (const auto& segment : text::Split(path, "/"))
    if (segment == "..") return "";
  if (path.front() != '/') path.insert(path.begin(), '/');
  if (path.back() != '/') path += '/';
  return path;
}

// A value as the kind maps it: a site path as it stands, a relative one inside base.
std::string place(const std::string& value, const std::string& base) {
  const std::string v = text::Replace(text::Trim(value), "\\", "/");
  if (v.empty()) return "";
  return urlFolder(v.front() == '/' ? v : base + v);
}

}  // namespace

std::vector<std::string> storedFolders(const web::SiteConfig& config,
                                       const std::vector<const collect::ContentKind*>& kinds) {
  std::vector<std::string> out;
  auto add = [&](const std::string& folder) {
    if (folder.empty() || folder == "/" || std::find(out.begin(), out.end(), folder) != out.end()) return;
    out.push_back(folder);
  };

  db::Connection collection;
  bool open = false;
  try {
    collection.Open(config.collectionDb);
    open = true;
  } catch (const std::exception&) {
    // No collection database yet: the kinds' own folders still count.
  }

  for (const collect::ContentKind* kind : kinds) {
    // Where the kind's host pages put things: their channel folder and their own folder.
    std::vector<std::pair<std::string, std::string>> places;
    for (const web::HostPage& page : config.pages) {
      if (!text::EqualsNoCase(page.progid, kind->progId)) continue;
      std::string channel = kind->channelPath;
      for (const auto& [name, value] : page.properties)
        if (text::EqualsNoCase(name, "ChannelPath")) channel = toTextOrEmpty(value);
      places.emplace_back(urlFolder(channel), page.path.substr(0, page.path.rfind('/') + 1));
    }
    if (places.empty())
      places.emplace_back(urlFolder(kind->channelPath),
                          kind->hostPagePath.substr(0, kind->hostPagePath.rfind('/') + 1));

    for (const auto& [channel, pageFolder] : places) {
      for (const std::string& f : kind->storedFolders) add(place(f, channel));
      for (const std::string& f : kind->pageFolders) add(place(f, pageFolder));
    }
    if (!open) continue;
    for (const collect::FolderSetting& s : kind->folderSettings) {
      try {
        auto rs = collection.Execute("SELECT DISTINCT " + s.column + " FROM " + s.table);
        for (; !rs->Eof(); rs->MoveNext()) {
          const std::string value = toTextOrEmpty(rs->Field(s.column));
          for (const auto& [channel, pageFolder] : places) add(place(value, s.inChannel ? channel : pageFolder));
        }
        rs->Close();
      } catch (const std::exception&) {
        // A table of an older site: nothing more to add from it.
      }
    }
  }
  return out;
}

}  // namespace tv::app
