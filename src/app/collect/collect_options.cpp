// Parsing the collect command line.
#include "app/collect/collect_options.h"

#include <charconv>
#include <stdexcept>

#include "app/kinds.h"
#include "app/site/site_folder.h"
#include "platform/text/strings.h"

namespace tv::app {

namespace {

// Parses the whole string as a base-ten int32_t greater than zero. from_chars takes no leading '+'
// or blanks, so "+5" and " 5" fail, as do "12x" (p stops at 'x'), "0", "-3" and anything beyond
// int32_t (out of range). An empty value is tested on its own, and every failure names the option.
int32_t positiveNumber(const std::string& option, const std::string& value) {
  int32_t v = 0;
  auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (value.empty() || ec != std::errc() || p != value.data() + value.size() || v <= 0)
    throw std::invalid_argument(option + " needs a positive whole number, not '" + value + "'");
  return v;
}

// More items at once than this would only queue on the per-host limit and the database.
constexpr int kMostJobs = 32;

}  // namespace

// Exact, case-sensitive match on commandName over contentKinds(); the first kind that matches
// wins.
const CollectKind* collectKindOf(std::string_view name) {
  for (const CollectKind* k : contentKinds())
    if (k->commandName == name) return k;
  return nullptr;
}

// Unlike collectKindOf, the ProgID comparison ignores letter case, so any casing of a kind's
// ProgID finds it.
const CollectKind* collectKindOfProgID(std::string_view progid) {
  for (const CollectKind* k : contentKinds())
    if (text::EqualsNoCase(k->progId, progid)) return k;
  return nullptr;
}

CollectOptions parseCollectOptions(const CommandArgs& args) {
  CollectOptions o;
  // The default is the "news" kind, which a later --kind replaces.
  o.kind = collectKindOf("news");
  bool folderGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // "--name=value" and "--name value" both work.
    std::string name = a, value;
    bool inlineValue = false;
    // Only arguments that begin with "--" are split at the first '=': "--item=7" gives name
    // "--item" and value "7". "-j=4" stays whole and is refused as an unknown option, and a folder
    // argument containing '=' is kept as it is.
    if (a.rfind("--", 0) == 0) {
      if (size_t eq = a.find('='); eq != std::string::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        inlineValue = true;
      }
    }
    // Takes the inline value, or else consumes the next argument by advancing i so the loop skips
    // it. "--item --all" therefore takes "--all" as the value, which positiveNumber then refuses.
    // "--item=" yields an empty value, which is refused the same way.
    auto takeValue = [&]() -> std::string {
      if (inlineValue) return value;
      if (i + 1 >= args.size()) throw std::invalid_argument(name + " needs a value");
      return args[++i];
    };
    if (name == "--help" || name == "-h") {
      o.help = true;
    } else if (name == "--quiet" || name == "-q") {
      o.quiet = true;
    } else if (name == "--json") {
      o.json = true;
    } else if (name == "--history") {
      o.history = true;
    } else if (name == "--restart") {
      o.restart = true;
    } else if (name == "--forget-history") {
      o.forgetHistory = true;
    } else if (name == "--jobs" || name == "-j") {
      // The upper bound is checked after parsing, so "--jobs 40" fails here with its own message.
      o.jobs = positiveNumber("--jobs", takeValue());
      if (o.jobs > kMostJobs) throw std::invalid_argument("--jobs allows at most " + std::to_string(kMostJobs));
    } else if (name == "--all") {
      o.all = true;
    } else if (name == "--item") {
      o.item = positiveNumber("--item", takeValue());
    } else if (name == "--channel") {
      o.channel = positiveNumber("--channel", takeValue());
    } else if (name == "--kind") {
      std::string k = takeValue();
      // An unknown name leaves kind null, and the throw follows at once.
      o.kind = collectKindOf(k);
      o.kindNamed = true;
      if (!o.kind) throw std::invalid_argument("--kind must be news, soft or flash, not '" + k + "'");
    } else if (name == "--admin") {
      o.admin = takeValue();
      // Refuses an empty name, one longer than 64 bytes (size counts UTF-8 bytes, not characters)
      // and any that holds a blank, tab, line break, quote or one of < > &.
      if (o.admin.empty() || o.admin.size() > 64 || o.admin.find_first_of(" '\"<>&\r\n\t") != std::string::npos)
        throw std::invalid_argument("--admin needs a plain name (no blanks, quotes or markup, at most 64 bytes)");
    } else if (!a.empty() && a[0] == '-') {
      // Any leftover dash argument is refused, including a lone "-".
      throw std::invalid_argument("unknown option '" + a + "'");
    } else if (!folderGiven) {
      o.folder = a;
      folderGiven = true;
    } else {
      throw std::invalid_argument("only one site folder may be named ('" + a + "' is a second one)");
    }
  }
  // The folder goes through siteFolderArg before any mode check, whether or not one was named, so
  // even a --help result carries it.
  o.folder = siteFolderArg(o.folder);
  // --help skips every combination check: "--help --all --item 3" is accepted.
  if (o.help) return o;
  // --forget-history needs --item and excludes --history and --all. It returns before the check
  // below, so --all never reaches it.
  if (o.forgetHistory) {
    if (o.history || o.all || !o.item)
      throw std::invalid_argument("--forget-history clears the link history of one item: name it with --item N");
    return o;
  }
  // --history works with or without --item, but not with --all.
  if (o.history) {
    if (o.all) throw std::invalid_argument("--history lists the runs of every item or of --item N; --all does not apply");
    return o;
  }
  // Exactly one of --all and --item must be given. Both set gives true == true and the "not both"
  // message; neither gives false == false and the "name the item" message.
  if (o.all == o.item.has_value())
    throw std::invalid_argument(o.all ? "name either --item N or --all, not both" : "name the item to run: --item N, or --all");
  return o;
}

std::string collectUsage() {
  return "usage: tolvamer collect [DIR] --item N [--kind news|soft|flash] [--channel C] [options]\n"
         "       tolvamer collect [DIR] --all [--kind news|soft|flash] [--channel C] [--jobs N] [options]\n"
         "       tolvamer collect [DIR] --history [--item N] [--kind news|soft|flash] [--json]\n"
         "       tolvamer collect [DIR] --item N --forget-history [--kind news|soft|flash]\n"
         "Runs collection items without a browser, request by request as the admin page does,\n"
         "pausing between articles as the collection settings ask.\n"
         "  DIR            the site folder (default: ./tolvamer-site)\n"
         "  --item N       run item N\n"
         "  --all          run every open item: of every kind (news, soft, flash) in its\n"
         "                 default channel, or of --kind K only, or of --channel C only\n"
         "  --jobs N       run up to N items at once (default 1, at most 32); requests to one\n"
         "                 remote host still keep to the [fetch] max_per_host limit\n"
         "  --history      list the recent runs (of item N with --item) and their outcome\n"
         "  --restart      start over even when the item's last run ended unfinished (by default\n"
         "                 a run killed or stopped within the last 24 hours goes on from its\n"
         "                 first unhandled line, with the list it had)\n"
         "  --forget-history  clear item N's link history, so its next run fetches every link\n"
         "                 again (the repeat rule still keeps out titles that are stored)\n"
         "  --json         print the run summary (or the history) as JSON, without progress\n"
         "  --kind K       news, soft or flash (default: news; with --all every kind)\n"
         "  --channel C    the channel (default: the item's own; with --all each kind's default channel)\n"
         "  --admin NAME   the name written into the rows' username column (default: admin)\n"
         "  --quiet        print nothing but errors\n"
         "  --help         show this text\n"
         "Exit status: 0 done; 1 a run failed (its list stage, or the item is unknown);\n"
         "2 bad arguments or configuration; 3 the item is being collected by another run.\n";
}

}  // namespace tv::app
