// The run page reader of the escaping tests.
#include "support/page_markup.h"

#include <cctype>
#include <charconv>
#include <cstdint>

namespace tv::test {

namespace {

// Lowercases byte by byte, so the result has the same length as the input and positions in the
// lowered copy index the original text.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Returns up to 120 characters starting 40 before at, clamped at the start; for example, at = 100
// gives text[60, 180).
std::string around(std::string_view text, size_t at) {
  const size_t from = at > 40 ? at - 40 : 0;
  return std::string(text.substr(from, 120));
}

// The attribute names of the tag whose name ends at `at`, read as a browser reads them
// (quoted values may hold ">"); `end` is set past the tag.
std::string attributeNames(std::string_view low, size_t at, size_t& end) {
  std::string names;
  size_t i = at;
  // A slash counts as a separator, so "<img/onerror=x>" yields the name "onerror", as a browser
  // reads it.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/'; };
  while (i < low.size() && low[i] != '>') {
    while (i < low.size() && space(low[i])) ++i;
    size_t n = i;
    while (n < low.size() && !space(low[n]) && low[n] != '>' && low[n] != '=') ++n;
    // Each name gets a leading space and the result ends with a space, so callers can search for "
    // onload " and match whole names only; "onloadx=1" gives " onloadx ", which does not match.
    names += " " + std::string(low.substr(i, n - i));
    i = n;
    while (i < low.size() && (low[i] == ' ' || low[i] == '\t' || low[i] == '\n' || low[i] == '\r')) ++i;
    if (i < low.size() && low[i] == '=') {
      ++i;
      while (i < low.size() && (low[i] == ' ' || low[i] == '\t' || low[i] == '\n' || low[i] == '\r')) ++i;
      if (i < low.size() && (low[i] == '\'' || low[i] == '"')) {
        // An unclosed quote swallows the rest of the text.
        const size_t close = low.find(low[i], i + 1);
        i = close == std::string_view::npos ? low.size() : close + 1;
      } else {
        while (i < low.size() && !space(low[i]) && low[i] != '>') ++i;
      }
    }
  }
  end = i;
  return names + " ";
}

// The tags of HTML text (no script blocks expected inside): "" or the problem.
std::string htmlProblem(std::string_view html, std::string_view where) {
  const std::string low = lower(html);
  // The tag name is the run of letters and digits after '<'; "< b" and "<!--" give an empty name
  // and are skipped.
  for (size_t i = low.find('<'); i != std::string::npos; i = low.find('<', i + 1)) {
    size_t n = i + 1;
    while (n < low.size() && std::isalnum(static_cast<unsigned char>(low[n]))) ++n;
    const std::string name = low.substr(i + 1, n - i - 1);
    if (name.empty()) continue;
    for (const char* bad : {"img", "svg", "iframe", "object", "embed"})
      if (name == bad) return std::string(where) + ": a <" + name + "> tag: " + around(html, i);
    size_t end = n;
    const std::string names = attributeNames(low, n, end);
    for (const char* handler : {" onerror ", " onload ", " onmouseover ", " onfocus "})
      if (names.find(handler) != std::string::npos)
        return std::string(where) + ": an event handler attribute: " + around(html, i);
    // end sits on the closing '>', so the next search starts after it and a '<' inside a quoted
    // value is never read as a tag; at the end of the text i steps back one, so that i + 1 does
    // not pass the size.
    i = end == low.size() ? end - 1 : end;
  }
  return "";
}

// One script block: the code outside the strings must not call alert, and the HTML each
// string carries must pass htmlProblem.
std::string scriptProblem(std::string_view body) {
  // Checked before any parsing, because an HTML comment inside a script block changes where the
  // block ends.
  if (body.find("<!--") != std::string_view::npos) return "a script block opens an HTML comment: " + std::string(body);
  std::string code;
  // Splits the body into code and quoted literals. Each literal is decoded, checked as HTML, and
  // replaced in the code by '' so that text inside a string can never match "alert(".
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c != '\'' && c != '"') {
      code += c;
      continue;
    }
    std::string value;
    size_t j = i + 1;
    for (; j < body.size() && body[j] != c; ++j) {
      if (body[j] == '\n' || body[j] == '\r') return "a string runs past a line end: " + around(body, i);
      if (body[j] != '\\' || j + 1 >= body.size()) {
        value += body[j];
        continue;
      }
      const char e = body[++j];
      uint32_t v = 0;
      if ((e == 'x' || e == 'u') && j + (e == 'x' ? 2 : 4) < body.size()) {
        const size_t digits = e == 'x' ? 2 : 4;
        std::from_chars(body.data() + j + 1, body.data() + j + 1 + digits, v, 16);
        j += digits;
        value += v < 0x80 ? std::string(1, static_cast<char>(v)) : std::string("\xEF\xBF\xBD");
      } else {
        // Other escapes keep the escaped character itself, except \n and \r; "\/" gives "/", so
        // "<\/img" still reads as a tag.
        value += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
      }
    }
    // The inner loop ran to the end of the body without meeting the closing quote.
    if (j >= body.size()) return "a string never ends: " + around(body, i);
    if (std::string p = htmlProblem(value, "the HTML of a script string"); !p.empty()) return p;
    code += "''";
    i = j;
  }
  if (code.find("alert(") != std::string::npos) return "script code calls alert: " + code;
  return "";
}

}  // namespace

std::string markupProblem(std::string_view page) {
  // Searches in the lowered copy but slices the original page, which works because lower keeps
  // every position.
  const std::string low = lower(page);
  std::string html;  // the page without its script blocks
  size_t pos = 0;
  for (;;) {
    size_t open = low.find("<script", pos);
    if (open == std::string::npos) break;
    html.append(page.substr(pos, open - pos));
    const size_t start = low.find('>', open);
    if (start == std::string::npos) return "a script tag never closes: " + around(page, open);
    const size_t close = low.find("</script", start);
    if (close == std::string::npos) return "a script block never ends: " + around(page, open);
    // The script body is the text between the '>' of the opening tag and "</script".
    if (std::string p = scriptProblem(page.substr(start + 1, close - start - 1)); !p.empty()) return p;
    const size_t after = low.find('>', close);
    // A closing tag without '>' ends the page there.
    pos = after == std::string::npos ? page.size() : after + 1;
  }
  html.append(page.substr(pos));
  // The HTML outside the scripts is checked last, so a script problem is reported first.
  return htmlProblem(html, "the page");
}

}  // namespace tv::test
