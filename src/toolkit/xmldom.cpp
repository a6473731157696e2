// The XML DOM document and element objects on pugixml.
#include "toolkit/xmldom.h"

#include <pugixml.hpp>
#include <sstream>

#include "platform/automation/convert.h"
#include "platform/fs/fs.h"
#include "platform/text/charset.h"
#include "platform/text/regexp.h"
#include "platform/text/strings.h"
#include "toolkit/sitepath.h"

namespace tv::toolkit {

namespace {

// Declarations, processing instructions, comments and doctype are kept as nodes, so xml and save
// write them back and save can read the declared encoding.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_pi | pugi::parse_comments | pugi::parse_doctype;
// No declaration is added on output; a declaration node kept from parsing is printed like any
// other node.
constexpr unsigned kFormatOptions = pugi::format_raw | pugi::format_no_declaration;

// The handle is rebuilt from the node pointer an XmlNode stores; it stays valid while that node's
// shared document lives.
pugi::xml_node nodeOf(const void* p) {
  return pugi::xml_node(static_cast<pugi::xml_node_struct*>(const_cast<void*>(p)));
}

std::string serialise(const pugi::xml_node& node) {
  std::ostringstream out;
  node.print(out, "", kFormatOptions, pugi::encoding_utf8);
  return out.str();
}

// Text and CDATA are joined in document order, descending into child elements; comments and
// processing instructions add nothing.
void collectText(const pugi::xml_node& node, std::string& out) {
  for (auto child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) out += child.value();
    else if (child.type() == pugi::node_element) collectText(child, out);
  }
}

// No name, as when a document declares no encoding, counts as UTF-8.
bool isUtf8Name(std::string_view charset) {
  std::string c = text::LCase(text::Trim(charset));
  return c.empty() || c == "utf-8" || c == "utf8";
}

// The encoding a file's declaration names, "" when it names none.
std::string declaredEncoding(std::string_view head) {
  // Only a declaration at the start, after blanks, within the first 512 bytes is read; the first
  // quoted encoding value is returned.
  text::RegExp re(R"(^\s*<\?xml[^>]*?encoding\s*=\s*["']([^"']+)["'])", true, false);
  auto m = re.Execute(head.substr(0, 512));
  return m.empty() ? std::string() : m.front().SubMatches.at(0);
}

}  // namespace

// The node shares ownership of its document, so it stays usable after its XmlDocument parses other
// content.
XmlNode::XmlNode(std::shared_ptr<pugi::xml_document> doc, const void* node) : doc_(std::move(doc)), node_(node) {}

std::string XmlNode::nodeName() const { return nodeOf(node_).name(); }

std::string XmlNode::text() const {
  std::string out;
  collectText(nodeOf(node_), out);
  return out;
}

std::string XmlNode::xml() const { return serialise(nodeOf(node_)); }

const MemberTable<XmlNode>& XmlNode::members() {
  static const MemberTable<XmlNode> table = [] {
    MemberTable<XmlNode> t;
    t.get("nodeName", [](XmlNode& n) { return Variant(n.nodeName()); });
    t.get("tagName", [](XmlNode& n) { return Variant(n.nodeName()); });
    t.get("text", [](XmlNode& n) { return Variant(n.text()); });
    t.get("xml", [](XmlNode& n) { return Variant(n.xml()); });
    return t;
  }();
  return table;
}

XmlDocument::XmlDocument() : doc_(std::make_shared<pugi::xml_document>()) {}

bool XmlDocument::parse(std::string_view utf8) {
  // A fresh document, so element objects handed out before keep the content they point to.
  auto doc = std::make_shared<pugi::xml_document>();
  pugi::xml_parse_result r = doc->load_buffer(utf8.data(), utf8.size(), kParseOptions, pugi::encoding_utf8);
  // A well-formed text with no root element counts as a parse failure.
  if (r && !doc->document_element()) {
    r.status = pugi::status_no_document_element;
  }
  if (!r) {
    // On failure the reason and byte offset are kept for parseErrorReason and the document becomes
    // empty, so documentElement then gives nothing.
    parseError_ = std::string(r.description()) + " (offset " + std::to_string(r.offset) + ")";
    doc_ = std::make_shared<pugi::xml_document>();
    return false;
  }
  parseError_.clear();
  doc_ = std::move(doc);
  return true;
}

bool XmlDocument::loadXML(std::string_view text) { return parse(text); }

bool XmlDocument::load(const std::string& path) {
  std::string physical = resolveSitePath(path);
  auto bytes = physical.empty() ? std::nullopt : fs::readFile(physical);
  if (!bytes) {
    parseError_ = "The system cannot locate the object specified.";
    doc_ = std::make_shared<pugi::xml_document>();
    return false;
  }
  std::string_view raw = *bytes;
  // A UTF-8 byte order mark is stripped and the rest parsed as UTF-8 whatever its declaration
  // says.
  if (raw.size() >= 3 && raw.substr(0, 3) == "\xEF\xBB\xBF") return parse(raw.substr(3));
  std::string charset = declaredEncoding(raw);
  if (isUtf8Name(charset)) return parse(raw);
  // Other declared encodings are decoded to UTF-8 first; parse always reads UTF-8, and the
  // declaration node keeps the original name for save.
  auto decoded = text::decode(raw, charset);
  if (!decoded) {
    parseError_ = "Switch from current encoding to specified encoding not supported.";
    doc_ = std::make_shared<pugi::xml_document>();
    return false;
  }
  return parse(*decoded);
}

std::string XmlDocument::xml() const {
  std::ostringstream out;
  doc_->save(out, "", kFormatOptions, pugi::encoding_utf8);
  return out.str();
}

bool XmlDocument::save(const std::string& path) const {
  std::string physical = resolveSitePath(path);
  // An unmapped path or one ending in "/" names no file, so nothing is written.
  if (physical.empty() || physical.back() == '/') return false;
  std::string bytes = xml();
  std::string charset;
  for (auto node : doc_->children())
    if (node.type() == pugi::node_declaration) charset = node.attribute("encoding").value();
  if (!isUtf8Name(charset)) {
    auto encoded = text::encode(bytes, charset);
    // Text the named encoding cannot hold fails the save before anything is written, leaving any
    // existing file as it was.
    if (!encoded) return false;
    bytes = std::move(*encoded);
  }
  return fs::writeFileAtomic(physical, bytes, true);
}

std::shared_ptr<XmlNode> XmlDocument::documentElement() const {
  pugi::xml_node root = doc_->document_element();
  if (!root) return nullptr;
  return std::make_shared<XmlNode>(doc_, root.internal_object());
}

const MemberTable<XmlDocument>& XmlDocument::members() {
  static const MemberTable<XmlDocument> table = [] {
    MemberTable<XmlDocument> t;
    t.method("loadXML", 1, 1, [](XmlDocument& d, Args& a) { return Variant(d.loadXML(toText(a[0]))); });
    t.method("load", 1, 1, [](XmlDocument& d, Args& a) { return Variant(d.load(toText(a[0]))); });
    t.method("save", 1, 1, [](XmlDocument& d, Args& a) {
      // The host's DOM raised when it could not write; pages rely on seeing that error.
      if (!d.save(toText(a[0]))) throw AutomationError(75, "msxml", "Path/File access error");
      return Variant();
    });
    t.get("xml", [](XmlDocument& d) { return Variant(d.xml()); });
    t.get("documentElement", [](XmlDocument& d) {
      auto root = d.documentElement();
      // A document without a root gives an empty object reference rather than an error.
      return root ? Variant(std::shared_ptr<Dispatch>(root)) : Variant(std::shared_ptr<Dispatch>());
    });
    t.get("parseErrorReason", [](XmlDocument& d) { return Variant(d.parseErrorReason()); });
    return t;
  }();
  return table;
}

}  // namespace tv::toolkit
