// The administrators' sign-in page and the web host's own short pages.
#include "platform/web/signin_page.h"

#include "platform/pagehost/pagehost.h"
#include "platform/text/strings.h"

namespace tv::web {

// Every value the two pages write into text or attributes goes through this function; the only
// text written raw is fixed markup.
std::string escapeHtml(std::string_view text) {
  // The page host's encoding, and the apostrophe too: these values also go into attributes
  // written with either quote.
  return text::Replace(page::htmlEncode(text), "'", "&#39;");
}

namespace {
// One stylesheet is inlined into both pages, so they load no separate style file.
constexpr std::string_view kStyle = R"(<style>
body{margin:0;font:14px/1.5 system-ui,-apple-system,"Segoe UI","Microsoft YaHei",sans-serif;background:#eef2f7;color:#1f2d3d}
.box{max-width:340px;margin:12vh auto 0;background:#fff;border:1px solid #c9d6e6;border-radius:8px;padding:28px 32px;box-shadow:0 4px 18px rgba(30,60,110,.08)}
h1{font-size:20px;margin:0 0 18px;color:#1d4f91}
label{display:block;margin:12px 0 4px;font-weight:600}
input[type=text],input[type=password]{width:100%;box-sizing:border-box;padding:8px 10px;border:1px solid #b8c6d8;border-radius:4px;font-size:15px}
button{margin-top:20px;width:100%;padding:9px;border:0;border-radius:4px;background:#1d64c8;color:#fff;font-size:15px;cursor:pointer}
button:hover{background:#1754aa}
.msg{background:#fdecea;border:1px solid #f5c2bd;color:#a12a1d;padding:8px 10px;border-radius:4px}
</style>)";
}  // namespace

// The name field is refilled after a failed attempt, but the password field is always sent empty.
// The form posts to the same path as kSignInPath.
std::string signInPage(std::string_view message, std::string_view returnPath, std::string_view name) {
  std::string out = "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                    "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
                    "<title>管理员登录 - tolvamer</title>";
  out += kStyle;
  out += "</head><body><div class=\"box\"><h1>tolvamer 管理员登录</h1>";
  // With an empty message, the whole paragraph is left out, not just its text.
  if (!message.empty()) out += "<p class=\"msg\" id=\"message\">" + escapeHtml(message) + "</p>";
  out += "<form method=\"post\" action=\"/admin/login\">";
  // The return path travels in a hidden field so the POST handler can redirect after sign-in.
  // Because it is escaped, a quote in it cannot end the attribute early.
  out += "<input type=\"hidden\" name=\"return\" value=\"" + escapeHtml(returnPath) + "\">";
  out += "<label for=\"name\">用户名</label><input type=\"text\" id=\"name\" name=\"name\" autocomplete=\"username\" "
         "required autofocus value=\"" + escapeHtml(name) + "\">";
  out += "<label for=\"password\">密码</label><input type=\"password\" id=\"password\" name=\"password\" "
         "autocomplete=\"current-password\" required>";
  out += "<button type=\"submit\">登录</button></form></div></body></html>\n";
  return out;
}

// The heading appears twice, as the title and as the h1, and both copies are escaped the same way
// as the text.
std::string messagePage(std::string_view heading, std::string_view text) {
  std::string out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + escapeHtml(heading) + "</title>";
  out += kStyle;
  out += "</head><body><div class=\"box\"><h1>" + escapeHtml(heading) + "</h1><p>" + escapeHtml(text) +
         "</p></div></body></html>\n";
  return out;
}

}  // namespace tv::web
