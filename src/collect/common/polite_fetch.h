// What a run owes the remote sites it reads: a line whose link the host's robots.txt
// disallows is left alone, and the pause before the next line follows the host's pace.
#pragma once

#include <cstdint>
#include <string>

#include "collect/common/capture_result.h"

namespace tv::collect {

class ContentCollection;

// The detail link of a list line: the line, or its part before "|" for kinds whose lines
// carry a thumbnail too.
std::string detailLinkOf(const ContentCollection& c, const std::string& line);
// The name of the run of c's item (from the request's item number): an item runs once at a
// time, so what a run keeps is kept under its item.
std::string runName(ContentCollection& c);

// When the site obeys robots.txt and the host's refuses the line's link: true, with r
// skipped by rule (or failed when robots.txt could not be read) and its message shown on
// the page. False otherwise, r untouched.
bool refusedByRobots(ContentCollection& c, const std::string& line, CaptureResult& r);
// The item's run starts or ends: what a run of it read of robots.txt is forgotten.
void forgetRobotsOfRun(ContentCollection& c);

// The pause before the line after this one: the item's setInterval, raised by the host's
// Crawl-delay and by how it has been answering.
int32_t pauseAfterLine(ContentCollection& c, const std::string& line);

}  // namespace tv::collect
