// Asking for a remote page only when it changed since an earlier answer, for the list stage
// of a run that read the same list before.
#pragma once

#include <string>

namespace tv::toolkit {

// The validators of a page's answer, sent back to ask whether it changed.
struct Validators {
  std::string etag;          // sent as If-None-Match
  std::string lastModified;  // sent as If-Modified-Since
  bool notModified = false;  // the server answered 304: the page is as it was
};

// The page at url decoded as GetRemoteData decodes it, asked for with the validators in v
// (those that are set); v is replaced by the answer's validators. A 304 answer sets
// v.notModified, keeps the validators sent and gives "". "" on any failure.
std::string GetRemoteDataIfChanged(const std::string& url, const std::string& cset, Validators& v);

}  // namespace tv::toolkit
