// The plan of an orphaned-upload cleanup: references, scan and the one-pass name match.
#include "maint/upload_cleanup.h"

#include "maint/name_matcher.h"
#include "maint/upload_refs.h"

namespace tv::maint {

// Ids 1, 2, 3 and 5 map to their channel folders; 4 and any other id get "/", the site root.
std::string DefaultChannelPath(int16_t moduleId) {
  switch (moduleId) {
    case 1: return "/article/";
    case 2: return "/soft/";
    case 3: return "/shop/";
    case 5: return "/flash/";
    default: return "/";
  }
}

// Each segment between slashes is checked. For example, "/a/b/" gives parts "a" and "b", "/a//b/"
// fails on the empty part, and "/" alone has no parts and passes.
bool ValidChannelPath(std::string_view path) {
  if (path.empty() || path.size() > 200 || path.front() != '/' || path.back() != '/') return false;
  size_t start = 1;
  while (start < path.size()) {
    // Because the path ends in '/', find never returns npos here, so end - start stays in range.
    const size_t end = path.find('/', start);
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (unsigned char c : part)
      if (c < 0x20 || c == 0x7f || c == '\\') return false;
    start = end + 1;
  }
  return true;
}

std::string ReferenceFailureText(std::string_view sql) {
  return "读取引用文件的查询出错，没有删除任何文件。出错的查询：" + std::string(sql);
}

std::string LinkedBaseText(std::string_view baseSitePath) {
  return "上传目录 " + std::string(baseSitePath) + " 是符号链接（或位于符号链接之后），不会跟随，没有删除任何文件。";
}

std::string SitePathOf(std::string_view baseSitePath, const UploadFile& file) {
  std::string out(baseSitePath);
  if (!file.folder.empty()) out += file.folder + "/";
  return out + file.name;
}

// Matching uses bare names, so a file is kept when a reference mentions its name under any folder.
// referenced has one entry per file, in files' order.
std::vector<UploadFile> UnreferencedFiles(const std::vector<UploadFile>& files, std::string_view referenceText) {
  std::vector<std::string_view> names;
  names.reserve(files.size());
  for (const auto& f : files) names.push_back(f.name);
  const std::vector<bool> referenced = NameMatcher(names).FindIn(referenceText);
  std::vector<UploadFile> out;
  for (size_t i = 0; i < files.size(); ++i)
    if (!referenced[i]) out.push_back(files[i]);
  return out;
}

CleanupPlan PlanCleanup(db::Connection& site, const CleanupTarget& target) {
  CleanupPlan plan;
  plan.target = target;
  // References are read before the scan. A failure returns a plan with ok false, before any file
  // is listed.
  ReferenceText refs = ReadReferenceText(site, target.moduleId, target.uploadFile, target.channel);
  if (!refs.ok) {
    // Going on would take every file for unreferenced.
    plan.error = ReferenceFailureText(refs.failedSql);
    plan.failedSql = refs.failedSql;
    plan.engineMessage = refs.error;
    return plan;
  }
  UploadScan scan = ScanUploadFolder(target.siteRoot, target.basePhysical);
  if (scan.linked) {
    // Following it would list (and delete) files outside the upload folder, maybe outside the site.
    plan.baseLinked = true;
    plan.error = LinkedBaseText(target.baseSitePath);
    return plan;
  }
  plan.ok = true;
  plan.baseExists = scan.exists;
  plan.scanned = scan.files.size();
  plan.unreadable = std::move(scan.unreadable);
  plan.candidates = UnreferencedFiles(scan.files, refs.text);
  // Sizes are filled in only for the candidates, after the match.
  SizeUploadFiles(target.siteRoot, target.basePhysical, plan.candidates);
  for (const auto& f : plan.candidates) plan.totalBytes += f.size;
  return plan;
}

}  // namespace tv::maint
