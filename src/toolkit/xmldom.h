// The XML DOM document that CreateXML2DOM and CreateXMLDOM hand to host pages, on pugixml:
// load a text or a file, read it back, save it, and reach the root element.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/automation/dispatch.h"

namespace pugi {
class xml_document;
}

namespace tv::toolkit {

// One element of a document; keeps its document alive.
class XmlNode : public AutomationObject<XmlNode> {
 public:
  static constexpr std::string_view kClassName = "IXMLDOMElement";
  static const MemberTable<XmlNode>& members();

  XmlNode(std::shared_ptr<pugi::xml_document> doc, const void* node);

  // The element's tag name.
  std::string nodeName() const;
  // The text of the element and all its descendants, joined in document order.
  std::string text() const;
  // The element and its content as XML text.
  std::string xml() const;

 private:
  std::shared_ptr<pugi::xml_document> doc_;
  const void* node_;  // pugi::xml_node_struct of doc_
};

// By name: loadXML(text), load(path), save(path), xml, documentElement, parseError.reason
// as parseErrorReason. Paths are site paths or physical paths inside the site root.
class XmlDocument : public AutomationObject<XmlDocument> {
 public:
  static constexpr std::string_view kClassName = "DOMDocument";
  static const MemberTable<XmlDocument>& members();

  XmlDocument();

  // Parses text (already Unicode, so a declared encoding is not applied). On failure the
  // document is empty and parseErrorReason says why. True when the text was well-formed.
  bool loadXML(std::string_view text);
  // Parses a file, decoding it in the charset its declaration names (UTF-8 by default).
  // False (and an empty document) when it cannot be read or is not well-formed.
  bool load(const std::string& path);
  // Writes the document in the charset its declaration names, replacing an existing file
  // only once the new one is complete. False when the path is refused, the charset unknown
  // or the file cannot be written.
  bool save(const std::string& path) const;
  // The document as XML text ("" when empty).
  std::string xml() const;
  // The root element, or nullptr when the document has none.
  std::shared_ptr<XmlNode> documentElement() const;
  // Why the last load failed ("" after a successful one).
  const std::string& parseErrorReason() const { return parseError_; }

 private:
  bool parse(std::string_view utf8);
  std::shared_ptr<pugi::xml_document> doc_;
  std::string parseError_;
};

}  // namespace tv::toolkit
