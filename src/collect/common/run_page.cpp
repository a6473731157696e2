// Reading the pages of a collection run the way a browser follows them.
#include "collect/common/run_page.h"

#include <cctype>
#include <charconv>

#include "collect/common/run_protocol.h"
#include "platform/pagehost/form_data.h"
#include "platform/text/strings.h"

namespace tv::collect {

namespace {

// These markers are matched byte for byte. They must stay identical to what firstCaptureScript,
// nextLineScript and closingRefresh write.
constexpr std::string_view kFirstCapture = "function reFresh(){window.location.href='";
constexpr std::string_view kFirstDelay = "setTimeout('reFresh()',";
constexpr std::string_view kNextCapture = "function buildRefresh(){window.location.href='";
constexpr std::string_view kNextDelay = "setTimeout('buildRefresh()',";
constexpr std::string_view kClosing = "<meta http-equiv=\"refresh\" content=\"1;url='";
constexpr std::string_view kErrorHead = "<th>错误提示信息!</th>";

// The text between `open` (its last occurrence) and the next apostrophe.
std::optional<std::pair<size_t, std::string>> lastQuoted(std::string_view page, std::string_view open) {
  // rfind takes the opener's last occurrence. Its position is returned too, because nextStepOf
  // ranks candidates by it and searches the delay from there. With no closing apostrophe there is
  // no result.
  size_t at = page.rfind(open);
  if (at == std::string_view::npos) return std::nullopt;
  size_t start = at + open.size();
  size_t end = page.find('\'', start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::make_pair(at, std::string(page.substr(start, end - start)));
}

// For "setTimeout('buildRefresh()',1000);" the text up to ')' is "1000", giving 1000. A missing
// marker, a missing ')' or a non-number each give 0.
int delayAfter(std::string_view page, size_t from, std::string_view marker) {
  size_t at = page.find(marker, from);
  if (at == std::string_view::npos) return 0;
  size_t start = at + marker.size();
  size_t end = page.find(')', start);
  if (end == std::string_view::npos) return 0;
  auto ms = wholeNumber(text::Trim(page.substr(start, end - start)));
  return ms ? *ms : 0;
}

// The case folding covers ASCII only: tolower on unsigned char leaves bytes above 127 unchanged,
// so multibyte text must match exactly.
size_t findNoCase(std::string_view hay, std::string_view needle, size_t from) {
  for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() &&
           std::tolower(static_cast<unsigned char>(hay[i + k])) == std::tolower(static_cast<unsigned char>(needle[k])))
      ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// Removes <tag ...>...</tag> blocks whose content is not for reading.
std::string dropBlocks(std::string_view html, std::string_view tag) {
  // An opening tag with no closing tag drops everything from that tag to the end of the input.
  std::string out;
  const std::string open = "<" + std::string(tag), close = "</" + std::string(tag) + ">";
  size_t pos = 0;
  for (;;) {
    size_t at = findNoCase(html, open, pos);
    if (at == std::string_view::npos) break;
    out.append(html.substr(pos, at - pos));
    size_t end = findNoCase(html, close, at);
    if (end == std::string_view::npos) return out;
    pos = end + close.size();
  }
  out.append(html.substr(pos));
  return out;
}

// A leading '/' is skipped, so closing tags break lines too. The name is the run of letters and
// digits that follows, lower-cased: "BR/" gives "br" and breaks, "/td" gives "td" and does not.
bool breaksLine(std::string_view tag) {
  std::string name;
  for (char c : tag) {
    if (c == '/' && name.empty()) continue;
    if (!std::isalnum(static_cast<unsigned char>(c))) break;
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  static constexpr std::string_view kBreaking[] = {"br", "p", "div", "tr", "li", "table", "th", "h1", "h2", "h3"};
  for (auto b : kBreaking)
    if (name == b) return true;
  return false;
}

void appendEntity(std::string& out, std::string_view entity) {
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
  for (const auto& [name, value] : kNamed)
    if (entity == name) {
      out += value;
      return;
    }
  // A numeric entity must parse completely as decimal, or as hex after 'x'. The code point must
  // lie between 1 and 0x10FFFF and must not be a surrogate. "#x41" gives "A".
  if (entity.size() > 1 && entity[0] == '#') {
    uint32_t cp = 0;
    std::string_view digits = entity.substr(1);
    int base = 10;
    if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
      digits.remove_prefix(1);
      base = 16;
    }
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, base);
    if (ec == std::errc() && p == digits.data() + digits.size() && cp > 0 && cp <= 0x10FFFF &&
        (cp < 0xD800 || cp > 0xDFFF)) {
      text::appendUtf8(out, cp);
      return;
    }
  }
  // An entity not understood, such as "#0", is written back as it stood, "&#0;".
  out += "&";
  out += entity;
  out += ";";
}

}  // namespace

std::optional<NextStep> nextStepOf(std::string_view page, std::string_view scriptFileName, int32_t itemId) {
  // The script a page writes last is the one the browser follows.
  struct Found {
    size_t at;
    std::string url;
    int delay;
  };
  std::optional<Found> best;
  // The candidate whose opener sits latest in the page wins. The closing meta refresh has no timer
  // marker and gets a fixed 1000 ms.
  auto consider = [&](std::string_view open, std::string_view delayMarker, int fixedDelay) {
    auto q = lastQuoted(page, open);
    if (!q) return;
    int delay = delayMarker.empty() ? fixedDelay : delayAfter(page, q->first, delayMarker);
    if (!best || q->first > best->at) best = Found{q->first, q->second, delay};
  };
  consider(kFirstCapture, kFirstDelay, 0);
  consider(kNextCapture, kNextDelay, 0);
  consider(kClosing, "", 1000);
  if (!best) return std::nullopt;

  std::string_view url = best->url;
  size_t mark = url.find('?');
  // A URL without a query leads nowhere. An empty path (a query only) is taken as the same script,
  // and any other path must equal scriptFileName, letter case ignored.
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view target = url.substr(0, mark);
  if (!target.empty() && !text::EqualsNoCase(target, scriptFileName)) return std::nullopt;
  auto fields = page::FormData::parse(url.substr(mark + 1));

  NextStep step;
  step.delayMs = best->delay;
  step.action = text::LCase(text::Trim(fields.get("action")));
  auto channel = wholeNumber(fields.get("ChannelID"));
  // ChannelID must be a whole number. D, when present, must pass validTimer, and page, when
  // present, must be a whole number. Any failure rejects the whole step.
  if (!channel) return std::nullopt;
  std::string d = fields.get("D");
  if (!d.empty() && !validTimer(d)) return std::nullopt;
  if (fields.has("page")) {
    auto p = wholeNumber(fields.get("page"));
    if (!p) return std::nullopt;
    step.page = *p;
  }
  // The query is rebuilt from the checked values, so no other keys are carried along. For savenew,
  // the ItemID must also be this item's: ItemID=8 on item 7 gives nullopt.
  if (step.action == "savenew") {
    if (wholeNumber(fields.get("ItemID")) != itemId) return std::nullopt;
    step.query = "action=savenew&ChannelID=" + std::to_string(*channel);
    // page stays -1 when absent and is then left out of the query.
    if (step.page >= 0) step.query += "&page=" + std::to_string(step.page);
    step.query += "&ItemID=" + std::to_string(itemId);
    if (!d.empty()) step.query += "&D=" + d;
  } else if (step.action == "yes") {
    step.query = "action=yes&ChannelID=" + std::to_string(*channel);
    if (step.page >= 0) step.query += "&page=" + std::to_string(step.page);
    if (!d.empty()) step.query += "&D=" + d;
  } else {
    return std::nullopt;
  }
  return step;
}

std::optional<ProgressLine> progressOf(std::string_view page) {
  // The labels are searched in plain text so that the font and bold tags around the numbers are
  // gone. For progressBlock's output, the two numbers it wrote come back as lines and page.
  const std::string plain = htmlToText(page);
  constexpr std::string_view kTotal = "总共需要采集", kCurrent = "正在采集第";
  size_t at = plain.find(kTotal);
  if (at == std::string::npos) return std::nullopt;
  // Leading spaces are skipped and the digit run that follows is read. No digits there means no
  // number.
  auto numberAfter = [&](size_t from) -> std::optional<int32_t> {
    size_t start = plain.find_first_not_of(' ', from);
    if (start == std::string::npos) return std::nullopt;
    size_t end = plain.find_first_not_of("0123456789", start);
    return wholeNumber(std::string_view(plain).substr(start, (end == std::string::npos ? plain.size() : end) - start));
  };
  auto lines = numberAfter(at + kTotal.size());
  size_t cur = plain.find(kCurrent, at);
  // The current-line label is searched only after the total label.
  if (!lines || cur == std::string::npos) return std::nullopt;
  auto current = numberAfter(cur + kCurrent.size());
  if (!current) return std::nullopt;
  return ProgressLine{*lines, *current};
}

namespace {

// The text of an error table on the page, "" when it shows none.
std::string errorTableText(std::string_view page) {
  size_t err = page.find(kErrorHead);
  if (err == std::string_view::npos) return "";
  // The first cell after the heading is taken, from its '>' to "</td>". Any missing piece gives
  // "".
  size_t cell = page.find("<td", err);
  size_t open = cell == std::string_view::npos ? cell : page.find('>', cell);
  size_t close = open == std::string_view::npos ? open : page.find("</td>", open);
  if (close == std::string_view::npos) return "";
  return htmlToText(page.substr(open + 1, close - open - 1));
}

}  // namespace

std::string pageMessage(std::string_view page) {
  // The last alert on the page wins, and 7 is the length of the opener alert(". In its text, \n
  // becomes a newline and any other escaped character is kept as it is, so \" gives a quote. The
  // text ends at the next unescaped quote or at the page end.
  size_t at = page.rfind("alert(\"");
  if (at != std::string_view::npos) {
    std::string msg;
    for (size_t i = at + 7; i < page.size() && page[i] != '"'; ++i) {
      if (page[i] == '\\' && i + 1 < page.size()) {
        char next = page[++i];
        msg += next == 'n' ? '\n' : next;
      } else {
        msg += page[i];
      }
    }
    return htmlToText(msg);
  }
  // Without an alert, an error table's text is used, and failing that the whole page's text.
  if (std::string error = errorTableText(page); !error.empty()) return error;
  return htmlToText(page);
}

std::string htmlToText(std::string_view html) {
  // Script and style blocks are removed first, so their contents never reach the text.
  std::string clean = dropBlocks(dropBlocks(html, "script"), "style");
  std::string flat;
  for (size_t i = 0; i < clean.size(); ++i) {
    char c = clean[i];
    if (c == '<') {
      size_t end = clean.find('>', i);
      // A '<' that is never closed ends the text there.
      if (end == std::string::npos) break;
      if (breaksLine(std::string_view(clean).substr(i + 1, end - i - 1))) flat += '\n';
      i = end;
    } else if (c == '&') {
      size_t end = clean.find(';', i);
      // An '&' with no ';' within 10 bytes stays a literal '&', and scanning goes on from the next
      // byte.
      if (end == std::string::npos || end - i > 10) {
        flat += c;
        continue;
      }
      appendEntity(flat, std::string_view(clean).substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '\r' || c == '\t') {
      flat += ' ';
    } else {
      flat += c;
    }
  }
  // One space between words, no blank lines.
  std::string out;
  // In each line, leading and repeated spaces are dropped and trailing ones trimmed. Lines left
  // empty are skipped, so no blank lines remain.
  for (const auto& raw : text::Split(flat, "\n")) {
    std::string line;
    for (char c : raw) {
      if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
      line += c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.empty()) continue;
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace tv::collect
