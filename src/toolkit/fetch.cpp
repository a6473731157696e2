// Remote fetch: a remote page as text, decoded in the charset its server declares or the
// collection item names, the same asked only when it changed, and the quick "does this URL
// answer" check.
#include "toolkit/conditional_fetch.h"

#include "platform/automation/convert.h"
#include "platform/http/http.h"
#include "platform/text/charset.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::toolkit {

namespace {

// The charset a Content-Type declares: everything after its last "CHARSET=" (letter case
// ignored), spaces trimmed; empty when it declares none.
std::string declaredCharset(const std::string& contentType) {
  std::string upper = text::UCase(contentType);
  size_t at = upper.rfind("CHARSET=");
  if (at == std::string::npos) return "";
  return text::Trim(std::string_view(upper).substr(at + 8));
}

// The body as text: in the charset the answer declares, else in cset (GB2312 when cset is
// shorter than two characters); "" when it cannot be decoded.
std::string pageText(const http::Response& r, const std::string& cset) {
  std::string charset = text::Len(cset) < 2 ? "GB2312" : cset;
  std::string declared = declaredCharset(r.header("Content-Type"));
  if (!declared.empty()) charset = declared;
  auto decoded = text::decode(r.body, text::Trim(charset));
  return decoded ? *decoded : "";
}

}  // namespace

std::string VBProcess::GetRemoteData(const std::string& url, const std::string& cset, long timeoutMs) {
  try {
    http::Response r = http::send({"GET", url, {{"Referer", url}}, timeoutMs});
    if (!r.completed || r.status > 300) return "";
    return pageText(r, cset);
  } catch (const std::exception&) {
    return "";
  }
}

std::string GetRemoteDataIfChanged(const std::string& url, const std::string& cset, Validators& v) {
  const Validators sent = v;
  v = Validators{};
  try {
    http::Headers headers{{"Referer", url}};
    if (!sent.etag.empty()) headers.emplace_back("If-None-Match", sent.etag);
    if (!sent.lastModified.empty()) headers.emplace_back("If-Modified-Since", sent.lastModified);
    http::Response r = http::send({"GET", url, headers, 0});
    if (r.completed && r.status == 304 && (!sent.etag.empty() || !sent.lastModified.empty())) {
      // Unchanged: the earlier validators stay good (a 304 need not repeat them).
      v = sent;
      if (!r.header("ETag").empty()) v.etag = r.header("ETag");
      v.notModified = true;
      return "";
    }
    if (!r.completed || r.status > 300) return "";
    v.etag = r.header("ETag");
    v.lastModified = r.header("Last-Modified");
    return pageText(r, cset);
  } catch (const std::exception&) {
    return "";
  }
}

bool VBProcess::CheckHTTP(const std::string& url) {
  try {
    http::Response r = http::send({"HEAD", url, {}});
    return r.completed && r.status < 300;
  } catch (const std::exception&) {
    return false;
  }
}

void addFetchMembers(MemberTable<VBProcess>& t) {
  t.method("GetRemoteData", 1, 2, [](VBProcess& self, Args& a) {
    return Variant(self.GetRemoteData(toText(arg(a, 0)), toTextOrEmpty(argOr(a, 1, "GB2312"))));
  });
  t.method("CheckHTTP", 1, 1, [](VBProcess& self, Args& a) { return Variant(self.CheckHTTP(toText(arg(a, 0)))); });
}

}  // namespace tv::toolkit
