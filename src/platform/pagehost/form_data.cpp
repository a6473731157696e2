// Query strings and url-encoded form bodies.
#include "platform/pagehost/form_data.h"

#include <algorithm>

#include "platform/text/strings.h"

namespace tv::page {

namespace {
// Returns -1 for any non-hex character, so urlDecode can keep that escape as it stands.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string urlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // Reading bytes as unsigned keeps c >> 4 in 0..15 for bytes above 0x7F. For example, é in UTF-8
  // (C3 A9) becomes %C3%A9.
  for (unsigned char c : text) {
    bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (plain) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      // A literal "+" also lands here as %2B, so decoding never turns it into a space.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string urlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      // For "%zz" only the "%" is copied here; the two letters are copied by the next iterations,
      // so the text is unchanged.
      if (hi < 0 || lo < 0) {
        out += c;
      } else {
        // For "%41", hi is 4 and lo is 1, giving 65, the letter A.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
      }
    } else {
      out += c;
    }
  }
  return out;
}

FormData FormData::parse(std::string_view encoded) {
  FormData out;
  size_t i = 0;
  while (i < encoded.size()) {
    size_t amp = encoded.find('&', i);
    if (amp == std::string_view::npos) amp = encoded.size();
    std::string_view field = encoded.substr(i, amp - i);
    // Empty fields from "a=1&&b=2" or a trailing "&" are skipped.
    if (!field.empty()) {
      // Only the first "=" splits the field: "a=b=c" gives key "a" and value "b=c".
      size_t eq = field.find('=');
      if (eq == std::string_view::npos)
        out.add(urlDecode(field), "");
      else
        out.add(urlDecode(field.substr(0, eq)), urlDecode(field.substr(eq + 1)));
    }
    i = amp + 1;
  }
  return out;
}

std::string FormData::get(std::string_view key) const {
  std::string out;
  bool first = true;
  // Fields (x,1) and (X,2) give get("x") = "1, 2".
  for (const auto& [k, v] : fields_) {
    if (!text::EqualsNoCase(k, key)) continue;
    if (!first) out += ", ";
    out += v;
    first = false;
  }
  return out;
}

bool FormData::has(std::string_view key) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const auto& f) { return text::EqualsNoCase(f.first, key); });
}

void FormData::add(std::string key, std::string value) { fields_.emplace_back(std::move(key), std::move(value)); }

void FormData::set(std::string_view key, std::string value) {
  // Every case-insensitive match is removed and one field is appended, so the key moves to the end
  // with the spelling given here.
  std::erase_if(fields_, [&](const auto& f) { return text::EqualsNoCase(f.first, key); });
  fields_.emplace_back(std::string(key), std::move(value));
}

}  // namespace tv::page
