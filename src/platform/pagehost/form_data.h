// Query strings and url-encoded form bodies: parsing, and lookup by key without letter case.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tv::page {

// Percent-encodes for a query string: letters and digits kept, a space as "+", every
// other byte as %XX (upper-case hex).
std::string urlEncode(std::string_view text);

// Decodes %XX and "+" (as a space). Malformed escapes are kept as they stand.
std::string urlDecode(std::string_view text);

// The fields of a query string or an application/x-www-form-urlencoded body, in order.
class FormData {
 public:
  FormData() = default;
  // Parses "a=1&b=2"; a field without "=" has an empty value.
  static FormData parse(std::string_view encoded);

  // The value of key (letter case ignored); a key given more than once gives its values
  // joined by ", ". "" when absent.
  std::string get(std::string_view key) const;
  // True when the key is present, even with an empty value.
  bool has(std::string_view key) const;
  // Adds one field.
  void add(std::string key, std::string value);
  // Replaces every field of key by one value.
  void set(std::string_view key, std::string value);
  // The fields in order.
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace tv::page
