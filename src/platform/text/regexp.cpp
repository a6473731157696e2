// RegExp: Execute, Replace and Test over the PCRE2 matching loop, with ECMAScript's
// replacement patterns ($1..$99, $&, $`, $', $$).
#include "platform/text/regexp.h"

#include "platform/text/regex_engine.h"

namespace tv::text {
namespace {

using detail::RawMatch;

// One piece of a replacement text: literal text, or a part of the match.
struct Piece {
  // Group with group 0 stands for "$&"; Before and After stand for "$`" and "$'".
  enum Kind { Literal, Group, Before, After } kind = Literal;
  std::string text;
  size_t group = 0;  // 0 is the whole match
};

// Reads "$" references as ECMAScript does: "$nn" is taken when group nn exists, else "$n";
// a "$" that starts no reference stays literal.
std::vector<Piece> parseReplacement(std::string_view r, size_t groupCount) {
  std::vector<Piece> pieces;
  // Consecutive literal text joins into one piece, so "a$$b" becomes the single literal "a$b".
  auto literal = [&](std::string_view t) {
    if (pieces.empty() || pieces.back().kind != Piece::Literal) pieces.push_back({Piece::Literal, {}, 0});
    pieces.back().text.append(t);
  };
  auto digit = [&](size_t i) { return i < r.size() && r[i] >= '0' && r[i] <= '9'; };
  for (size_t i = 0; i < r.size(); ++i) {
    // A "$" that ends the replacement has nothing to introduce and is copied as is.
    if (r[i] != '$' || i + 1 >= r.size()) {
      literal(r.substr(i, 1));
      continue;
    }
    const char c = r[i + 1];
    if (c == '$') {
      literal("$");
      ++i;
    } else if (c == '&') {
      pieces.push_back({Piece::Group, {}, 0});
      ++i;
    } else if (c == '`') {
      pieces.push_back({Piece::Before, {}, 0});
      ++i;
    } else if (c == '\'') {
      pieces.push_back({Piece::After, {}, 0});
      ++i;
    } else if (digit(i + 1)) {
      const size_t one = static_cast<size_t>(c - '0');
      // With 3 groups, "$12" gives two = 12, which is too large, so it falls back to group 1 and
      // the "2" is copied on the next pass; "$03" takes group 3.
      const size_t two = digit(i + 2) ? one * 10 + static_cast<size_t>(r[i + 2] - '0') : 0;
      if (two >= 1 && two <= groupCount) {
        pieces.push_back({Piece::Group, {}, two});
        i += 2;
      } else if (one >= 1 && one <= groupCount) {
        pieces.push_back({Piece::Group, {}, one});
        i += 1;
      } else {
        // "$0" or a group number past the count keeps the "$", and the digits that follow are
        // copied as ordinary characters.
        literal("$");
      }
    } else {
      literal("$");
    }
  }
  return pieces;
}

std::string_view groupText(std::string_view subject, const RawMatch& m, size_t group) {
  // Group 0 is the whole match; a group that took no part gives an empty view.
  if (group == 0) return subject.substr(m.begin, m.end - m.begin);
  const auto [b, e] = m.groups[group - 1];
  return b == detail::kUnset ? std::string_view() : subject.substr(b, e - b);
}

}  // namespace

std::vector<Match> RegExp::Execute(std::string_view subject) const {
  std::vector<Match> matches;
  // Character counting stays on here, because FirstIndex and Length need it.
  detail::scanMatches(Pattern, IgnoreCase, Global, subject, [&](const RawMatch& m) {
    Match& out = matches.emplace_back();
    out.Value.assign(groupText(subject, m, 0));
    out.FirstIndex = m.firstIndex;
    out.Length = m.length;
    out.byteOffset = m.begin;
    out.byteLength = m.end - m.begin;
    out.SubMatches.reserve(m.groups.size());
    for (size_t g = 1; g <= m.groups.size(); ++g) out.SubMatches.emplace_back(groupText(subject, m, g));
    return true;
  });
  return matches;
}

std::vector<ByteRange> RegExp::ExecuteRanges(std::string_view subject) const {
  std::vector<ByteRange> ranges;
  detail::scanMatches(
      Pattern, IgnoreCase, Global, subject,
      [&](const RawMatch& m) {
        ranges.push_back({m.begin, m.end - m.begin});
        return true;
      },
      false);
  return ranges;
}

std::string RegExp::Replace(std::string_view subject, std::string_view replacement) const {
  std::string out;
  std::vector<Piece> pieces;
  bool matched = false;
  size_t copied = 0;
  detail::scanMatches(
      Pattern, IgnoreCase, Global, subject,
      [&](const RawMatch& m) {
        // The group count first comes with a match, so the replacement is parsed on the first
        // match only; with no match it is never parsed.
        if (!matched) {
          pieces = parseReplacement(replacement, m.groups.size());
          out.reserve(subject.size());
          matched = true;
        }
        // Copies the text between the previous match's end and this match's start unchanged.
        out.append(subject.substr(copied, m.begin - copied));
        for (const Piece& p : pieces) {
          switch (p.kind) {
            case Piece::Literal: out.append(p.text); break;
            case Piece::Group: out.append(groupText(subject, m, p.group)); break;
            // "$`" and "$'" use the whole subject on each side of this match, not just the text
            // since the previous match.
            case Piece::Before: out.append(subject.substr(0, m.begin)); break;
            case Piece::After: out.append(subject.substr(m.end)); break;
          }
        }
        copied = m.end;
        return true;
      },
      false);
  // With no match the subject is returned as a copy, and out was never filled.
  if (!matched) return std::string(subject);
  out.append(subject.substr(copied));
  return out;
}

bool RegExp::Test(std::string_view subject) const {
  bool found = false;
  detail::scanMatches(
      Pattern, IgnoreCase, false, subject,
      [&](const RawMatch&) {
        found = true;
        return false;
      },
      false);
  return found;
}

}  // namespace tv::text
