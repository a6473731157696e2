// Value normalisation: dates, sizes, the first-letter index, random counters, and the checks
// every request value passes before it reaches SQL.
#include <chrono>
#include <cmath>
#include <random>

#include "platform/automation/convert.h"
#include "platform/automation/error.h"
#include "platform/text/charset.h"
#include "platform/text/strings.h"
#include "toolkit/date_text.h"
#include "toolkit/vbprocess.h"

namespace tv::toolkit {

namespace {

using text::Compare;

// Two-digit fields for the date layouts: 7 gives "07", 12 stays "12".
std::string pad2(int v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); }

std::string utf8Of(char32_t c) {
  std::string s;
  text::appendUtf8(s, c);
  return s;
}

// The character the host's Chr(255) gives in the GBK code page.
const std::string& ansi255() {
  // Built once, on the first call, and shared by ReadTime and CheckNostr, which both strip it.
  static const std::string s = utf8Of(text::charFromGbk(255));
  return s;
}

// Deletes every occurrence of each text in the order given, so an earlier removal can join pieces
// that a later text then matches.
std::string removeChars(std::string s, std::initializer_list<std::string_view> what) {
  for (auto w : what) s = text::Replace(s, w, "");
  return s;
}

// Currency keeps its value times this scale, so FormatSize multiplies a whole kilobyte count by
// it.
constexpr int64_t kCurrencyScale = 10000;

// The letter-index rows: a key and its code ranges, tried from top to bottom.
struct AlphaRow {
  const char* key;
  std::vector<std::pair<int, int>> ranges;
};

// ReadAlpha takes the first row, in this order, with a closed range holding the code; a code in no
// range falls through to "A-9".
const std::vector<AlphaRow>& alphaTable() {
  static const std::vector<AlphaRow> rows = {
      {"A-Z", {{45217, 45252}, {37083, 37083}}},
      {"B-Z", {{45253, 45760}, {39658, 39658}}},
      {"C-Z", {{45761, 46317}, {33405, 33405}}},
      {"D-Z", {{46318, 46930}, {36820, 38524}, {61884, 61884}}},
      {"E-Z", {{46931, 47009}, {61513, 61513}}},
      {"F-Z", {{47010, 47296}, {61320, 61320}, {63568, 63568}, {36281, 36281}}},
      {"G-Z", {{47297, 47613}, {35949, 35949}, {36089, 36089}, {36694, 36694}, {34808, 34808}}},
      {"H-Z", {{47614, 48118}, {59112, 59112}}},
      {"J-Z", {{48119, 48738}, {48740, 49061}, {62430, 62430}, {39048, 39048}}},
      {"K-Z", {{49062, 49323}}},
      {"L-Z", {{49324, 49895}, {58838, 58838}, {62418, 62418}, {48739, 48739}}},
      {"M-Z", {{49896, 50370}}},
      {"N-Z", {{50371, 50613}}},
      {"O-Z", {{50614, 50621}}},
      {"P-Z", {{50622, 50905}}},
      {"Q-Z", {{50906, 51386}, {62659, 63172}}},
      {"R-Z", {{51387, 51445}}},
      {"S-Z", {{51446, 52217}, {34009, 34009}}},
      {"T-Z", {{52218, 52697}}},
      {"W-Z", {{52698, 52979}}},
      {"X-Z", {{52980, 53688}}},
      {"Y-Z", {{53689, 54480}}},
      {"Z-Z", {{54481, 62383}, {38395, 38395}, {39783, 39783}}},
  };
  return rows;
}

// One generator per thread, seeded from the clock and the system's entropy once: re-seeding
// from the clock on every call would repeat values for calls within one clock tick.
double uniformRandom() {
  // The seed mixes the clock's tick count with two entropy draws, one moved into the upper 32
  // bits; the lambda runs once per thread.
  thread_local std::mt19937_64 gen([] {
    std::random_device rd;
    auto t = static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    return t ^ (static_cast<uint64_t>(rd()) << 32) ^ rd();
  }());
  return std::uniform_real_distribution<double>(0.0, 1.0)(gen);
}

}  // namespace

Variant VBProcess::FormatDate(const Variant& dateAndTime, const Variant& para) {
  try {
    // A para that is no number, or an input that is no date, returns the input; so does any para
    // outside 1 to 10, 2.5 included, since each test is exact.
    if (!isNumeric(para) || !isDate(dateAndTime)) return dateAndTime;
    double p = toDouble(para);
    DateParts d = dateParts(toDate(dateAndTime));
    std::string y = std::to_string(d.year), mo = pad2(d.month), da = pad2(d.day);
    if (p == 1) return Variant(y + "-" + mo + "-" + da + " " + pad2(d.hour) + ":" + pad2(d.minute) + ":" + pad2(d.second));
    if (p == 2) return Variant(y + "-" + mo + "-" + da);
    if (p == 3) return Variant(y + "/" + mo + "/" + da);
    if (p == 4) return Variant(y + "年" + mo + "月" + da + "日");
    if (p == 5) return Variant(mo + "-" + da);
    if (p == 6) return Variant(mo + "/" + da);
    if (p == 7) return Variant(mo + "月" + da + "日");
    if (p == 8) return Variant(y + "年" + mo + "月");
    if (p == 9) return Variant(y + "-" + mo);
    if (p == 10) return Variant(y + "/" + mo);
  } catch (const std::exception&) {
  }
  return dateAndTime;
}

Variant VBProcess::Formatime(const std::string& datime) {
  const std::optional<Date> d = ReadTime(datime);
  // Any text ReadTime cannot read becomes the present moment, so this never returns an empty
  // value.
  return Variant(d ? *d : now());
}

std::optional<Date> VBProcess::ReadTime(const std::string& datime) {
  try {
    std::string s = text::Trim(datime);
    // Cleaning runs in rounds with a trim after each, because a removal at an edge can expose
    // blanks.
    s = removeChars(s, {"&nbsp;", ansi255(), "\x7F"});
    s = text::Trim(s);
    s = removeChars(s, {"\r\n", "\t", "'", "\""});
    s = text::Trim(s);
    DateParts t = dateParts(now());
    if (!isDate(Variant(s))) {
      // The forms of sites written in English and of machine-written pages.
      const std::optional<DateText> read = ReadDateText(s);
      if (!read) return std::nullopt;
      // A read text with its own time is kept; a date alone takes the present hour, minute and
      // second.
      if (read->hasTime) return read->date;
      const DateParts day = dateParts(read->date);
      return makeDate(day.year, day.month, day.day, t.hour, t.minute, t.second);
    }
    // Text longer than ten characters (a bare yyyy-mm-dd) is read as is; a shorter date gets the
    // present time appended first.
    if (text::Len(s) > 10) return toDate(Variant(s));
    return toDate(Variant(s + " " + pad2(t.hour) + ":" + pad2(t.minute) + ":" + pad2(t.second)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Currency VBProcess::FormatSize(const std::string& strFileSize) {
  try {
    std::string unit = text::UCase(strFileSize);
    static constexpr std::pair<std::string_view, std::string_view> kWide[] = {
        {"Ｋ", "K"}, {"Ｂ", "B"}, {"Ｍ", "M"}, {"Ｇ", "G"}, {"Ｙ", "Y"}, {"Ｔ", "T"}, {"Ｅ", "E"}, {"Ｓ", "S"}};
    // Full-width unit letters become ASCII so both widths are recognised by the unit tests below.
    for (auto [wide, narrow] : kWide) unit = text::Replace(unit, wide, narrow);

    std::string number = text::Replace(unit, "&nbsp;", "", Compare::Text);
    // The number is what remains once unit words and blanks go; "BYTE" goes before "S", so "BYTES"
    // leaves nothing.
    number = removeChars(number, {"BYTE", "K", "M", "G", "B", "S", " ", "\r\n", "\xE3\x80\x80", "\t", "\v"});
    if (!isNumeric(Variant(number)) || number.empty()) return Currency{0};
    // n is scaled by kCurrencyScale: "1.5 MB" gives 15,000, and the M branch makes it 15,360,000,
    // that is 1,536 KB.
    int64_t n = toCurrency(Variant(number)).scaled;

    int64_t out = 0;
    // The unit tests run in this order on the whole text, so K wins over M; a product that
    // overflows 64 bits gives 0.
    if (unit.find('K') != std::string::npos) {
      out = n;
    } else if (unit.find('M') != std::string::npos) {
      if (__builtin_mul_overflow(n, int64_t{1024}, &out)) return Currency{0};
    } else if (unit.find('G') != std::string::npos) {
      if (__builtin_mul_overflow(n, int64_t{1024 * 1024}, &out)) return Currency{0};
    } else if (unit.find("BYTE") != std::string::npos) {
      // Bytes become whole kilobytes by integer division: "2048 Bytes" gives 2 KB, "1500 Bytes" 1
      // KB and anything under 1,024 bytes 0.
      int32_t bytes = toLong(Variant(Currency{n}));
      out = static_cast<int64_t>(bytes / 1024) * kCurrencyScale;
    } else {
      out = n;
    }
    return Currency{out};
  } catch (const std::exception&) {
    return Currency{0};
  }
}

std::string VBProcess::FormatFileSize(double size) {
  if (size < 1024) return formatNumber(size, "#,##0") + " Bytes";
  // Sizes from 2 GiB up are counted in 64 bits, so the gigabyte row is reachable.
  double rounded = std::nearbyint(size);
  // k is the whole kibibyte count of the rounded size, held at INT64_MAX for sizes too large for
  // 64 bits so the cast cannot overflow.
  int64_t k = rounded >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(rounded) / 1024;
  std::string shortForm;
  // 1,536 bytes has k 1 and gives "1.50KB (1,536 Bytes)"; from 10,000,000 KiB no row matches and
  // only " (n Bytes)" remains.
  if (k < 10) shortForm = formatNumber(size / 1024, "0.00") + "KB";
  else if (k < 100) shortForm = formatNumber(size / 1024, "0.0") + "KB";
  else if (k < 1000) shortForm = formatNumber(size / 1024, "0") + "KB";
  else if (k < 10000) shortForm = formatNumber(size / 1048576, "0.00") + "MB";
  else if (k < 100000) shortForm = formatNumber(size / 1048576, "0.0") + "MB";
  else if (k < 1000000) shortForm = formatNumber(size / 1048576, "0") + "MB";
  else if (k < 10000000) shortForm = formatNumber(size / 1048576 / 1024, "0.00") + "GB";
  return shortForm + " (" + formatNumber(size, "#,##0") + " Bytes)";
}

std::string VBProcess::ReadAlpha(const std::string& str) {
  try {
    std::string s = text::Trim(str);
    if (s.empty()) return "A-9";
    size_t i = 0;
    char32_t first = text::decodeUtf8(s, i);
    int g = text::gbkCode(first);
    // Single-byte GBK codes are lifted above 65535, away from two-byte codes: "A" (65) becomes
    // 65601, "0" (48) 65584.
    int c = (g >= 0 && g <= 255) ? 65536 + g : (g & 0xFFFF);
    // An ASCII letter indexes as itself in upper case; a digit as "0-9".
    if ((c >= 65601 && c <= 65626) || (c >= 65633 && c <= 65658)) return text::UCase(text::Left(s, 1));
    if (c >= 65584 && c <= 65593) return "0-9";
    for (const auto& row : alphaTable())
      for (auto [lo, hi] : row.ranges)
        if (c >= lo && c <= hi) return row.key;
    return "A-9";
  } catch (const std::exception&) {
    return "0-9";
  }
}

// The random value times 900, truncated, is 0 to 899, so hits run from 100 to 999.
int32_t VBProcess::GetRndHits() { return static_cast<int32_t>(uniformRandom() * 900) + 100; }

int32_t VBProcess::GetRndStar() {
  // a is 0 to 4 because the random value stays below 1; 0 and 1 become 3, so the result is 2, 3 or
  // 4.
  int32_t a = static_cast<int32_t>(uniformRandom() * 5);
  return a >= 2 && a <= 5 ? a : 3;
}

bool VBProcess::ChkBoolean(const Variant& values) {
  try {
    // Only numbers and the words true or false, in any letter case, are converted; other text and
    // failed conversions give false.
    if (values.isNull()) return false;
    std::string lower = text::LCase(toTextOrEmpty(values));
    if (isNumeric(values) || lower == "true" || lower == "false") return toBool(values);
  } catch (const std::exception&) {
  }
  return false;
}

Currency VBProcess::CheckNumeric(const Variant& checkId) {
  // Null, empty text and text that is no number give 0 before any conversion is tried.
  if (checkId.isNull() || toTextOrEmpty(checkId).empty() || !isNumeric(checkId)) return Currency{0};
  return toCurrency(checkId);  // beyond the currency range raises Overflow, as documented
}

int32_t VBProcess::ChkNumeric(const Variant& checkId) { return numberOf(checkId); }

int32_t VBProcess::numberOf(const Variant& checkId) {
  if (checkId.isNull() || toTextOrEmpty(checkId).empty() || !isNumeric(checkId)) return 0;
  // A request number outside the 32-bit range is no valid row number or count; it becomes 0
  // like every other unusable request value instead of failing the page.
  double d = toDouble(checkId);
  // Checking the double first keeps toLong from overflowing, and NaN fails both comparisons; a
  // conversion that still raises is caught as 0.
  if (!(d > -2147483649.0 && d < 2147483648.0)) return 0;
  try {
    int32_t v = toLong(checkId);
    return v >= 0 ? v : 0;
  } catch (const AutomationError&) {
    return 0;
  }
}

bool VBProcess::CheckNull(const Variant& str) {
  if (str.isNull()) return false;
  return !text::Trim(toTextOrEmpty(str)).empty();
}

std::string VBProcess::CheckStr(const Variant& str) {
  if (str.isNull()) return "";
  // NUL bytes are removed before apostrophes are doubled: "it's" becomes "it''s".
  std::string s = text::Replace(toTextOrEmpty(str), std::string_view("\0", 1), "");
  return text::Replace(s, "'", "''");
}

std::string VBProcess::CheckNostr(const Variant& str) {
  if (str.isNull()) return "";
  std::string s = text::Trim(toTextOrEmpty(str));
  if (s.empty()) return "";
  std::string kept;
  kept.reserve(s.size());
  // The removed characters are all single bytes below 0x80, so a byte-wise filter leaves every
  // multi-byte UTF-8 character whole.
  for (char c : s)
    if (c != '\0' && c != '\t' && c != '\n' && c != '\r' && c != '"' && c != '\'') kept += c;
  kept = text::Replace(kept, ansi255(), "");
  kept = text::Replace(kept, "%", "\xEF\xBC\x85");  // U+FF05, the full-width percent sign
  return text::Trim(kept);
}

// Each member is registered with its least and most argument counts; ReadAlpha answers Null with
// "A-9" before converting to text.
void addValueMembers(MemberTable<VBProcess>& t) {
  t.method("FormatDate", 2, 2, [](VBProcess& self, Args& a) { return self.FormatDate(arg(a, 0), arg(a, 1)); });
  t.method("Formatime", 1, 1, [](VBProcess& self, Args& a) { return self.Formatime(toTextOrEmpty(arg(a, 0))); });
  t.method("FormatSize", 1, 1, [](VBProcess& self, Args& a) { return Variant(self.FormatSize(toTextOrEmpty(arg(a, 0)))); });
  t.method("FormatFileSize", 1, 1, [](VBProcess& self, Args& a) { return Variant(self.FormatFileSize(toDouble(arg(a, 0)))); });
  t.method("ReadAlpha", 1, 1, [](VBProcess& self, Args& a) {
    if (arg(a, 0).isNull()) return Variant("A-9");
    return Variant(self.ReadAlpha(toTextOrEmpty(arg(a, 0))));
  });
  t.method("GetRndHits", 0, 0, [](VBProcess& self, Args&) { return Variant(self.GetRndHits()); });
  t.method("GetRndStar", 0, 0, [](VBProcess& self, Args&) { return Variant(self.GetRndStar()); });
  t.method("ChkBoolean", 1, 1, [](VBProcess& self, Args& a) { return Variant(self.ChkBoolean(arg(a, 0))); });
  t.method("CheckNumeric", 1, 1, [](VBProcess& self, Args& a) { return Variant(self.CheckNumeric(arg(a, 0))); });
  t.method("ChkNumeric", 1, 1, [](VBProcess& self, Args& a) { return Variant(self.ChkNumeric(arg(a, 0))); });
  t.method("CheckNull", 1, 1, [](VBProcess& self, Args& a) { return Variant(self.CheckNull(arg(a, 0))); });
  t.method("CheckStr", 1, 1, [](VBProcess& self, Args& a) { return Variant(self.CheckStr(arg(a, 0))); });
  t.method("CheckNostr", 1, 1, [](VBProcess& self, Args& a) { return Variant(self.CheckNostr(arg(a, 0))); });
}

}  // namespace tv::toolkit
