// tolvamer clean-uploads DIR --channel C --module M [--upload-dir UploadPic/|UploadFile/]
// [--channel-path P] [--dry-run]: removes the channel's uploaded files that no content row
// mentions (for cron), printing each file and the count.
#include <iostream>
#include <string>

#include "app/command_line.h"
#include "app/commands.h"
#include "maint/upload_cleanup.h"
#include "maint/upload_refs.h"
#include "platform/db/db.h"
#include "platform/pagehost/site_path.h"
#include "platform/text/strings.h"
#include "platform/web/config.h"

namespace tv::app {

namespace {

constexpr std::string_view kUsage =
    "usage: tolvamer clean-uploads DIR --channel C --module M [--upload-dir UploadPic/|UploadFile/]\n"
    "                              [--channel-path P] [--dry-run]\n";

constexpr std::string_view kHelp =
    "Removes the files of a channel's upload folder (and of its immediate subfolders) whose\n"
    "name no content row of the channel mentions.\n"
    "  DIR                 the site folder (holds tolvamer.toml)\n"
    "  --channel C         the channel number\n"
    "  --module M          its content module: 1 articles, 2 software, 3 shop, 5 media;\n"
    "                      any other number: the advertisements (no channel condition)\n"
    "  --upload-dir D      UploadPic/ (default) or UploadFile/\n"
    "  --channel-path P    the channel's site folder (default by module: /article/, /soft/,\n"
    "                      /shop/, /flash/; / for the advertisements)\n"
    "  --dry-run           list what would be removed and remove nothing\n"
    "Exit status: 0 done, 1 the references or the folder could not be read or a file could\n"
    "not be removed, 2 wrong arguments.\n";

// A whole number in [min, max], or false.
bool parseNumber(const std::string& s, long long min, long long max, long long& value) {
  // Eleven characters allow a sign and ten digits, enough for any 32-bit bound used below; longer
  // text is refused before std::stoll runs.
  if (s.empty() || s.size() > 11) return false;
  size_t used = 0;
  // std::stoll throws for text without a leading number and for values outside long long; both
  // cases return false.
  try {
    value = std::stoll(s, &used);
  } catch (const std::exception&) {
    return false;
  }
  // used must reach the end of the text, so "12x" is refused even though std::stoll reads 12 from
  // it.
  return used == s.size() && value >= min && value <= max;
}

// Status 2 is the exit status the help text gives for wrong arguments.
int usageError(const std::string& message) {
  std::cerr << argumentFault("clean-uploads", message);
  return 2;
}

}  // namespace

int runCleanUploads(const CommandArgs& args) {
  std::string dir, channelText, moduleText, uploadDir = "UploadPic/", channelPath;
  bool dryRun = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the argument after the option by advancing i, so the loop resumes past it; returns
    // false when the option is the last argument.
    auto value = [&](std::string& target) {
      if (i + 1 >= args.size()) return false;
      target = args[++i];
      return true;
    };
    // --help answers wherever it appears, unless an earlier argument has already failed.
    if (a == "--help" || a == "-h") {
      std::cout << kUsage << kHelp;
      return 0;
    }
    if (a == "--dry-run") {
      dryRun = true;
    } else if (a == "--channel") {
      if (!value(channelText)) return usageError("--channel needs a number");
    } else if (a == "--module") {
      if (!value(moduleText)) return usageError("--module needs a number");
    } else if (a == "--upload-dir") {
      if (!value(uploadDir)) return usageError("--upload-dir needs UploadPic/ or UploadFile/");
    } else if (a == "--channel-path") {
      if (!value(channelPath)) return usageError("--channel-path needs a site folder");
    } else if (!a.empty() && a[0] == '-') {
      return usageError("unknown option " + a);
    } else if (dir.empty()) {
      dir = a;
    } else {
      return usageError("one site folder only");
    }
  }
  long long channel = 0, module = 0;
  if (dir.empty()) return usageError("the site folder is missing");
  // A missing --channel leaves channelText empty, which parseNumber refuses, so both --channel and
  // --module are required.
  if (!parseNumber(channelText, 1, INT32_MAX, channel)) return usageError("--channel needs a positive number");
  // The upper bound INT16_MAX keeps the int16_t casts below in range.
  if (!parseNumber(moduleText, 0, INT16_MAX, module)) return usageError("--module needs a number from 0 to 32767");
  // The slash is added before matching, so "uploadpic" becomes "uploadpic/" and then the exact
  // spelling "UploadPic/"; an empty value skips this step and fails the match.
  if (!uploadDir.empty() && uploadDir.back() != '/') uploadDir += '/';
  if (text::EqualsNoCase(uploadDir, "UploadPic/"))
    uploadDir = "UploadPic/";
  else if (text::EqualsNoCase(uploadDir, "UploadFile/"))
    uploadDir = "UploadFile/";
  else
    return usageError("--upload-dir is UploadPic/ or UploadFile/");
  // The default depends on the module, as the help text lists; a given or default path passes
  // through the same check.
  if (channelPath.empty()) channelPath = maint::DefaultChannelPath(static_cast<int16_t>(module));
  if (!maint::ValidChannelPath(channelPath))
    return usageError("--channel-path must start and end with / and must not climb with ..");

  web::SiteConfig config;
  std::shared_ptr<db::Connection> site;
  try {
    // A configuration that cannot be loaded and a failed database connection both end here with
    // status 1, before any folder is scanned.
    config = web::loadConfig(dir);
    site = db::connect(config.siteDb);
  } catch (const std::exception& e) {
    std::cerr << "tolvamer clean-uploads: " << e.what() << "\nNothing was removed.\n";
    return 1;
  }

  maint::CleanupTarget target;
  target.moduleId = static_cast<int16_t>(module);
  target.channel = static_cast<int32_t>(channel);
  // The trailing slash is dropped for the folder-kind test; baseSitePath joins channel path and
  // folder, e.g. "/article/" + "UploadPic/" gives "/article/UploadPic/".
  target.uploadFile = maint::IsUploadFileDir(uploadDir.substr(0, uploadDir.size() - 1));
  target.baseSitePath = channelPath + uploadDir;
  target.basePhysical = page::mapSitePath(config.siteRoot, "/", target.baseSitePath);
  target.siteRoot = config.siteRoot;
  maint::CleanupPlan plan = maint::PlanCleanup(*site, target);
  // The database is closed as soon as the plan exists; the removal below works from the plan
  // alone.
  site->Close();
  // The link check comes first, so a linked folder is refused even when the references were read.
  if (plan.baseLinked) {
    std::cerr << "tolvamer clean-uploads: " << target.baseSitePath
              << " is a symbolic link or lies behind one; it is not followed, nothing was removed.\n";
    return 1;
  }
  if (!plan.ok) {
    std::cerr << "tolvamer clean-uploads: the references could not be read, nothing was removed.\n"
              << "  statement: " << plan.failedSql
              << "\n  database: " << plan.engineMessage << "\n";
    return 1;
  }
  // A missing upload folder is not an error: it prints zero files and exits 0.
  if (!plan.baseExists) {
    std::cout << target.baseSitePath << " does not exist; nothing to remove.\n0 files\n";
    return 0;
  }
  // Unreadable subfolders are reported and skipped; they still make the exit status 1 in both the
  // dry run and the real run.
  for (const auto& u : plan.unreadable)
    std::cerr << "tolvamer clean-uploads: cannot read " << target.baseSitePath << u << "/, skipped\n";
  // totalBytes covers all candidates, so both outputs report the size found, not the size actually
  // removed.
  const std::string bytes = std::to_string(plan.totalBytes) + " bytes";
  if (dryRun) {
    for (const auto& f : plan.candidates)
      std::cout << "would remove " << maint::SitePathOf(target.baseSitePath, f) << "\n";
    std::cout << plan.candidates.size() << " files (" << bytes << ") would be removed; " << plan.scanned
              << " files looked at\n";
    return plan.unreadable.empty() ? 0 : 1;
  }
  maint::UploadRemoval removal = maint::RemoveUploadFiles(target.siteRoot, target.basePhysical, plan.candidates);
  // gone runs parallel to candidates, so index i names the same file in both.
  for (size_t i = 0; i < plan.candidates.size(); ++i)
    if (removal.gone[i]) std::cout << "removed " << maint::SitePathOf(target.baseSitePath, plan.candidates[i]) << "\n";
  for (const auto& f : removal.failed) std::cerr << "tolvamer clean-uploads: not removed: " << f << "\n";
  std::cout << removal.removed << " of " << plan.candidates.size() << " unreferenced files removed (" << bytes
            << " found); " << plan.scanned << " files looked at\n";
  return removal.failed.empty() && plan.unreadable.empty() ? 0 : 1;
}

}  // namespace tv::app
