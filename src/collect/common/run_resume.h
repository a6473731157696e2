// Going on with an item's run that ended before its last line (the process was killed, the
// machine lost, the stop button pressed): the next run of the item takes the list that run
// had and starts at its first line not handled, as long as that run is recent enough.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tv::collect {

class ContentCollection;

// How old an unfinished run may be, in hours, for the next run to go on with it; 0 never.
inline constexpr int kDefaultResumeHours = 24;
void setResumeWindowHours(int hours);
int resumeWindowHours();

struct UnfinishedRun {
  int32_t runId = 0;
  int32_t lines = 0;     // the lines of its list
  int32_t nextLine = 0;  // the first line not handled (0-based)
  std::string startTime;
  std::string list;      // its list text, as the capture requests read it
};

// The item's last run when it ended before its last line, is younger than the window and its
// list is still kept with as many lines; nullopt otherwise (and when anything cannot be read).
std::optional<UnfinishedRun> unfinishedRun(ContentCollection& c);

// The page that lets the administrator choose between going on with the unfinished run and
// starting over (action "begin" again, with resume=1 or resume=0).
std::string resumeOffer(const ContentCollection& c, const UnfinishedRun& run);

}  // namespace tv::collect
