// Charset conversion on iconv with the forgiving rules pages need: undecodable bytes become
// U+FFFD, unencodable characters "?", and only a known charset name is accepted.
#include "platform/text/charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/text/charset_convert.h"
#include "platform/text/strings.h"
#include "platform/text/utf8_scan.h"

namespace tv::text {
namespace {

constexpr const char* kUtf8 = "UTF-8";
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

struct CharsetName {
  std::string_view name;
  const char* iconv;
};

// GB2312 pages are read as GBK (CP936) and BIG5 as CP950, since servers label GBK text as
// GB2312 and Big5 text with the Windows extensions as BIG5.
constexpr CharsetName kCharsets[] = {
    {"gb2312", "CP936"},       {"gbk", "CP936"},         {"cp936", "CP936"},
    {"x-gbk", "CP936"},        {"euc-cn", "CP936"},      {"csgb2312", "CP936"},
    {"gb18030", "GB18030"},    {"big5", "CP950"},        {"cp950", "CP950"},
    {"csbig5", "CP950"},       {"big5-hkscs", "BIG5-HKSCS"},
    {"utf-8", kUtf8},          {"utf8", kUtf8},
    {"iso-8859-1", "ISO-8859-1"}, {"latin1", "ISO-8859-1"}, {"windows-1252", "CP1252"},
    {"shift_jis", "CP932"},    {"euc-jp", "EUC-JP"},     {"euc-kr", "CP949"},
    {"windows-1251", "CP1251"}, {"koi8-r", "KOI8-R"},
};

// iconv descriptors are not thread-safe and costly to open, so each thread keeps its own.
class IconvCache {
 public:
  ~IconvCache() {
    for (auto& e : entries_) iconv_close(e.cd);
  }
  // An open descriptor in its initial state, or nullptr when iconv cannot convert.
  iconv_t get(const char* from, const char* to) {
    for (auto& e : entries_)
      if (e.from == from && e.to == to) return reset(e.cd);
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    entries_.push_back({from, to, cd});
    return cd;
  }

 private:
  static iconv_t reset(iconv_t cd) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
  }
  struct Entry {
    std::string from, to;
    iconv_t cd;
  };
  std::vector<Entry> entries_;
};

thread_local IconvCache tIconv;

enum class Direction { Decode, Encode, Strict };

// Runs iconv over the whole input. Decode replaces each bad byte with U+FFFD, Encode each
// character the target lacks (or each bad input byte) with "?", Strict gives up.
std::optional<std::string> convert(std::string_view in, const char* from, const char* to, Direction dir) {
  iconv_t cd = tIconv.get(from, to);
  if (!cd) return std::nullopt;
  std::string out;
  out.resize(in.size() * 2 + 16);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  size_t used = 0;
  auto replaceAndSkip = [&](size_t skip) {
    out.resize(used);
    out.append(dir == Direction::Decode ? kReplacementChar : std::string_view("?"));
    used = out.size();
    out.resize(used + srcLeft * 2 + 16);
    src += skip;
    srcLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  };
  while (srcLeft > 0) {
    char* dst = out.data() + used;
    size_t dstLeft = out.size() - used;
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    const int err = errno;
    used = out.size() - dstLeft;
    if (rc != static_cast<size_t>(-1)) break;
    if (err == E2BIG) {
      out.resize(out.size() * 2);
    } else if (dir == Direction::Strict) {
      return std::nullopt;
    } else if (err == EILSEQ) {
      // A character the target lacks is skipped whole; an undecodable byte alone, so the
      // bytes after it get their own chance.
      const size_t at = in.size() - srcLeft;
      const size_t len = dir == Direction::Encode ? detail::sequenceLength(in, at) : 0;
      replaceAndSkip(len == 0 ? 1 : len);
    } else if (err == EINVAL) {  // a sequence cut short by the end of the input
      replaceAndSkip(srcLeft);
    } else {
      return std::nullopt;
    }
  }
  // Stateful targets may owe a closing shift sequence.
  while (true) {
    char* dst = out.data() + used;
    size_t dstLeft = out.size() - used;
    const size_t rc = iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    const int err = errno;
    used = out.size() - dstLeft;
    if (rc != static_cast<size_t>(-1)) break;
    if (err != E2BIG) return std::nullopt;
    out.resize(out.size() * 2);
  }
  out.resize(used);
  return out;
}

}  // namespace

namespace detail {

const char* iconvName(std::string_view name) {
  const std::string key = LCase(Trim(name));
  if (key.empty()) return nullptr;  // iconv would take "" as the locale's charset
  for (const auto& c : kCharsets)
    if (c.name == key) return c.iconv;
  return nullptr;
}

std::optional<std::string> convertStrict(std::string_view in, const char* from, const char* to) {
  return convert(in, from, to, Direction::Strict);
}

}  // namespace detail

bool isKnownCharset(std::string_view name) { return detail::iconvName(name) != nullptr; }

std::optional<std::string> decode(std::string_view bytes, std::string_view charset) {
  const char* from = detail::iconvName(charset);
  if (!from) return std::nullopt;
  if (std::strcmp(from, kUtf8) == 0) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);  // a byte-order mark is no text
    return detail::isValidUtf8(bytes) ? std::string(bytes) : detail::sanitizeUtf8(bytes);
  }
  return convert(bytes, from, kUtf8, Direction::Decode);
}

std::optional<std::string> encode(std::string_view utf8, std::string_view charset) {
  const char* to = detail::iconvName(charset);
  if (!to) return std::nullopt;
  if (std::strcmp(to, kUtf8) == 0) {
    if (detail::isValidUtf8(utf8)) return std::string(utf8);
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
      const size_t len = detail::sequenceLength(utf8, i);
      if (len == 0) {
        out += '?';
        ++i;
      } else {
        out.append(utf8.substr(i, len));
        i += len;
      }
    }
    return out;
  }
  return convert(utf8, kUtf8, to, Direction::Encode);
}

}  // namespace tv::text
