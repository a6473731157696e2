// Which files of the site folder may be downloaded, and as what type. The configuration,
// the databases, the account file, the runs' .dat list files, dotfiles and anything outside
// the site root are never served.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/web/config.h"

namespace tv::web {

// The Content-Type of a file name (text types carry charset=utf-8, except .shtml pages,
// which keep whatever charset their meta tag names);
// "application/octet-stream" for an unknown extension.
std::string mimeTypeOf(std::string_view fileName);

// True for a file name that must never be served (by its name or extension).
bool isPrivateFile(std::string_view fileName);

struct StaticTarget {
  enum Kind { File, Forbidden, NotFound, AddSlash } kind = NotFound;
  std::string physical;  // for File: the file to send
  // For File: it lies in one of the configuration's untrustedFolders (through symbolic
  // links too), so it goes out sandboxed (untrustedFileHeaders).
  bool untrusted = false;
};

// Resolves a decoded URL path to a file below the site root: a folder gives its
// index.html, a folder without a trailing "/" asks for one (AddSlash).
StaticTarget resolveStatic(const SiteConfig& config, std::string_view urlPath);

// The headers of a file from an untrusted folder, each line ended by CR LF: the site's
// security headers with a policy that sandboxes the file (no script, no plugin, an origin
// of its own even when opened directly) and "X-Content-Type-Options: nosniff"; a file that
// a browser would show as a page (HTML, SVG, XML) is sent as an attachment to save.
std::string untrustedFileHeaders(std::string_view fileName);
// The same as name/value pairs, without the site's security headers that stay as they are:
// the sandboxing policy, nosniff and, for an active document, the attachment disposition.
// Sent by the caller, they take the place of the site's headers of the same names.
std::vector<std::pair<std::string, std::string>> untrustedFileHeaderList(std::string_view fileName);

// What a Range header asks of a file of size bytes. Only one range of bytes is served: a
// header that is not "bytes=" with a single valid range (several ranges, another unit, a
// malformed one) is ignored and the whole file goes out, as HTTP allows. A range starting
// at or past the end (or a suffix of zero bytes) cannot be satisfied. An end past the
// file is cut to its last byte; a suffix longer than the file is the whole file.
//   byteRangeOf("bytes=100-", 1000)  ->  {Part, 100, 999}
//   byteRangeOf("bytes=-100", 1000)  ->  {Part, 900, 999}
//   byteRangeOf("bytes=1000-", 1000) ->  {Unsatisfiable}
struct ByteRange {
  enum Kind { Whole, Part, Unsatisfiable } kind = Whole;
  std::uint64_t first = 0, last = 0;  // for Part: the first and last byte, both included
};
ByteRange byteRangeOf(std::string_view rangeHeader, std::uint64_t size);

// True for a file name whose type a browser shows as a document able to run script
// (HTML, XHTML, SVG, XML).
bool isActiveDocument(std::string_view fileName);

}  // namespace tv::web
