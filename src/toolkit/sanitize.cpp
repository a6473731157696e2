// Keeping script out of captured remote text. The body goes through an HTML5 parser
// (gumbo, the parsing rules browsers follow), so what is kept is exactly what a browser
// would see, and is written again from the tree: every text escaped, every attribute quoted.
#include "toolkit/sanitize.h"

#include <gumbo.h>

#include <array>
#include <memory>

#include "platform/text/strings.h"

namespace tv::toolkit {

namespace {

// Elements dropped with everything inside them: they run script, load active content,
// change the admin page around them, or are parsed differently with script enabled.
bool droppedWithContent(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_IFRAME: case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET: case GUMBO_TAG_OBJECT: case GUMBO_TAG_EMBED: case GUMBO_TAG_APPLET:
    case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_NOEMBED: case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_XMP:
    case GUMBO_TAG_PLAINTEXT: case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_BASE: case GUMBO_TAG_META:
    case GUMBO_TAG_LINK: case GUMBO_TAG_SVG: case GUMBO_TAG_MATH: case GUMBO_TAG_TITLE:
      return true;
    default:
      return false;
  }
}

bool isVoid(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_AREA: case GUMBO_TAG_BR: case GUMBO_TAG_COL: case GUMBO_TAG_HR: case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT: case GUMBO_TAG_PARAM: case GUMBO_TAG_SOURCE: case GUMBO_TAG_TRACK: case GUMBO_TAG_WBR:
    case GUMBO_TAG_KEYGEN: case GUMBO_TAG_BGSOUND:
      return true;
    default:
      return false;
  }
}

bool nameChar(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  if (first) return false;
  return (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.';
}

bool plainName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (!nameChar(name[i], i == 0)) return false;
  return true;
}

// The element's tag name as written, or "" when it cannot be written safely.
std::string tagName(const GumboElement& e) {
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  GumboStringPiece piece = e.original_tag;
  gumbo_tag_from_original_text(&piece);
  std::string name = text::LCase(std::string_view(piece.data, piece.length));
  return plainName(name) ? name : std::string();
}

// The address as a browser reads it: without the blanks and controls it skips, lower case.
std::string addressOf(std::string_view value) {
  std::string out;
  for (char c : value)
    if (static_cast<unsigned char>(c) > 0x20) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool keepAttribute(GumboTag tag, std::string_view name, std::string_view value) {
  if (!plainName(name)) return false;
  std::string lname = text::LCase(name);
  if (lname.starts_with("on") || lname == "srcdoc") return false;
  std::string address = addressOf(value);
  if (address.starts_with("javascript:") || address.starts_with("vbscript:")) return false;
  if (address.starts_with("data:"))
    return tag == GUMBO_TAG_IMG && lname == "src" && address.starts_with("data:image/");
  if (lname == "style")
    for (std::string_view bad : {"expression(", "javascript:", "vbscript:", "behavior", "binding"})
      if (address.find(bad) != std::string::npos) return false;
  return true;
}

void appendEscaped(std::string& out, std::string_view s, bool attribute) {
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) out += "&quot;"; else out += c;
        break;
      default:
        // U+00A0 as the entity most pages wrote it with.
        if (c == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0') {
          out += "&nbsp;";
          ++i;
        } else {
          out += c;
        }
    }
  }
}

void writeNode(std::string& out, const GumboNode* node);

void writeChildren(std::string& out, const GumboVector& children) {
  for (unsigned i = 0; i < children.length; ++i) writeNode(out, static_cast<const GumboNode*>(children.data[i]));
}

void writeElement(std::string& out, const GumboElement& e) {
  if (e.tag_namespace != GUMBO_NAMESPACE_HTML || droppedWithContent(e.tag)) return;
  // An element the parser made up (a table's body, a reopened formatting element) and one
  // whose name cannot be written keep only their content.
  std::string name = e.original_tag.length > 0 ? tagName(e) : std::string();
  if (name.empty()) {
    writeChildren(out, e.children);
    return;
  }
  out += '<';
  out += name;
  for (unsigned i = 0; i < e.attributes.length; ++i) {
    const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
    if (a->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
    if (!keepAttribute(e.tag, a->name, a->value)) continue;
    out += ' ';
    out += text::LCase(a->name);
    out += "=\"";
    appendEscaped(out, a->value, true);
    out += '"';
  }
  std::string_view original(e.original_tag.data, e.original_tag.length);
  if (isVoid(e.tag)) {
    out += original.ends_with("/>") ? " />" : ">";
    return;
  }
  out += '>';
  writeChildren(out, e.children);
  out += "</" + name + ">";
}

void writeNode(std::string& out, const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_ELEMENT:
      writeElement(out, node->v.element);
      break;
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
      appendEscaped(out, node->v.text.text, false);
      break;
    default:  // comments, CDATA of foreign content, templates
      break;
  }
}

struct OutputFree {
  void operator()(GumboOutput* o) const { gumbo_destroy_output(&kGumboDefaultOptions, o); }
};

}  // namespace

std::string SanitizeHtml(std::string_view html) {
  if (html.empty()) return "";
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_DIV;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  options.max_errors = 0;  // the parse errors are not read; keep none
  std::unique_ptr<GumboOutput, OutputFree> parsed(gumbo_parse_with_options(&options, html.data(), html.size()));
  if (!parsed || !parsed->root) return EscapeMarkup(html);
  std::string out;
  out.reserve(html.size());
  writeChildren(out, parsed->root->v.element.children);
  return out;
}

std::string EscapeMarkup(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string DropOpenTrailingTag(std::string_view s) {
  for (size_t i = s.find('<'); i != std::string_view::npos; i = s.find('<', i + 1)) {
    if (i + 1 >= s.size()) break;
    char c = s[i + 1];
    bool opens = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '/' || c == '!' || c == '?';
    if (opens && s.find('>', i) == std::string_view::npos) return std::string(s.substr(0, i));
  }
  return std::string(s);
}

}  // namespace tv::toolkit
