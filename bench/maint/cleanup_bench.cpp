// cleanup_bench [SMALL] [LARGE]: the orphaned-upload cleanup on a synthetic channel of SMALL
// and LARGE files and as many article rows (default 10,000 and 100,000; half the files are
// referenced, the rows carry ~50 bytes of reference text each). Measures, best of three:
//   - the matching step on SMALL: the one-pass match against one caseless search per name, and
//     checks that both find the same files;
//   - the whole plan (query, scan, match; nothing removed) on SMALL and LARGE;
//   - `find` listing the LARGE tree (base and one level of subfolders).
#include <sys/resource.h>
#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "maint/name_matcher.h"
#include "maint/upload_cleanup.h"
#include "maint/upload_refs.h"
#include "platform/db/db.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace tv;

double wallSeconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double bestOf(int runs, const std::function<void()>& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) best = std::min(best, wallSeconds(f));
  return best;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A channel of n files in 100 date folders and n article rows; every second file is referenced.
struct Channel {
  test::TempFolder folder;
  std::string base, siteDb;
  std::shared_ptr<db::Connection> site;

  explicit Channel(size_t n) {
    base = folder / "article/UploadPic/";
    siteDb = "sqlite:" + folder / "site.db";
    site = db::connect(siteDb, true);
    db::runScript(*site, readFile(std::string(TV_SOURCE_DIR) + "/sql/sqlite/site.sql"));
    std::mt19937_64 rng(n);
    std::vector<std::string> names(n);
    char buf[64];
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(buf, sizeof buf, "%016llX%s", static_cast<unsigned long long>(rng()),
                    i % 3 == 0 ? ".jpg" : i % 3 == 1 ? ".png" : ".gif");
      names[i] = buf;
    }
    for (int d = 0; d < 100; ++d) {
      std::snprintf(buf, sizeof buf, "20%02d-%02d", 10 + d / 12, 1 + d % 12);
      fs::create_directories(base + buf);
    }
    site->BeginTrans();
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(buf, sizeof buf, "20%02zu-%02zu", 10 + (i % 100) / 12, 1 + (i % 100) % 12);
      const std::string folder = buf;
      std::ofstream(base + folder + "/" + names[i]) << "0123456789";
      // Rows mention the even files; the odd rows mention files that are gone.
      std::snprintf(buf, sizeof buf, "gone%016llX.jpg", static_cast<unsigned long long>(rng()));
      const std::string mentioned = i % 2 == 0 ? names[i] : std::string(buf);
      site->ExecuteParams("INSERT INTO QX_Article (ChannelID,title,UploadImage) VALUES (1,?,?)",
                          {Variant("t" + std::to_string(i)), Variant("UploadPic/" + folder + "/" + mentioned + "|thumb")});
    }
    site->CommitTrans();
  }

  maint::CleanupTarget target() const {
    maint::CleanupTarget t;
    t.baseSitePath = "/article/UploadPic/";
    t.basePhysical = base;
    t.siteRoot = folder.path();
    return t;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const size_t small = argc > 1 ? std::stoul(argv[1]) : 10000, large = argc > 2 ? std::stoul(argv[2]) : 100000;
  std::printf("preparing %zu and %zu files and rows...\n", small, large);
  Channel a(small), b(large);

  // The matching step on the small channel.
  auto refs = maint::ReadReferenceText(*a.site, 1, false, 1);
  auto scan = maint::ScanUploadFolder(a.folder.path(), a.base);
  std::vector<std::string> names;
  for (const auto& f : scan.files) names.push_back(f.name);
  std::vector<bool> fast, slow;
  const double tFast = bestOf(3, [&] { fast = maint::NameMatcher(names).FindIn(refs.text); });
  const double tSlow = bestOf(1, [&] { slow = maint::FindEachName(names, refs.text); });
  size_t referenced = 0;
  for (bool f : fast) referenced += f;
  std::printf("matching %zu names in %.2f MB of references: one pass %.4f s, per name %.3f s, %.0fx; %s (%zu referenced)\n",
              names.size(), refs.text.size() / 1e6, tFast, tSlow, tSlow / tFast,
              fast == slow ? "same answers" : "ANSWERS DIFFER", referenced);

  // The whole plan at both sizes.
  size_t candidatesA = 0, candidatesB = 0;
  const double planA = bestOf(3, [&] { candidatesA = maint::PlanCleanup(*a.site, a.target()).candidates.size(); });
  const double planB = bestOf(3, [&] { candidatesB = maint::PlanCleanup(*b.site, b.target()).candidates.size(); });
  auto refsB = maint::ReadReferenceText(*b.site, 1, false, 1);
  std::printf("plan (query, scan, match): %zu files %.3f s (%zu unreferenced), %zu files %.3f s (%zu unreferenced, "
              "%.2f MB of references); growth %.1fx for %.0fx the size\n",
              small, planA, candidatesA, large, planB, candidatesB, refsB.text.size() / 1e6, planB / planA,
              double(large) / double(small));
  // Its parts on the large channel.
  const double qB = bestOf(3, [&] { maint::ReadReferenceText(*b.site, 1, false, 1); });
  const double sB = bestOf(3, [&] { maint::ScanUploadFolder(b.folder.path(), b.base); });
  std::printf("  parts at %zu: query %.3f s, scan %.3f s, match %.3f s\n", large, qB, sB, planB - qB - sB);

  const std::string cmd = "find '" + b.base + "' -maxdepth 2 > /dev/null";
  const double tFind = bestOf(3, [&] {
    if (std::system(cmd.c_str()) != 0) std::printf("find failed\n");
  });
  std::printf("find listing the %zu-file tree: %.3f s; plan / find = %.2f\n", large, tFind, planB / tFind);
  return fast == slow ? 0 : 1;
}
