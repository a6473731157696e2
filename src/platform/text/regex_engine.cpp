// PCRE2 compile and match with the settings collection rules are written for. Patterns are cached per
// thread (a bounded LRU); the JIT gets a stack that grows to a few MB and the interpreter
// takes over when even that is not enough.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "platform/text/regex_engine.h"

#include <pcre2.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "platform/text/regexp.h"
#include "platform/text/utf8_scan.h"

namespace tv::text::detail {
namespace {

// Each thread keeps a JIT stack of a few MB. A match that needs more (a lazy alternation
// such as "((.|\n)+?)" takes about 32 bytes per character of a long line) gets a large stack
// for that match alone, so the memory goes back afterwards; only past that does the much
// slower interpreter try, within a bounded heap.
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 4 * 1024 * 1024;
constexpr size_t kLargeJitStackMax = 256 * 1024 * 1024;  // reserved address space, touched as used
constexpr uint32_t kHeapLimitKiB = 256 * 1024;

// "." stops only at LF, "$" only at the very end; the ECMAScript escapes \uXXXX, unset
// back-references matching empty, and "[]" as the empty class. No UCP: \s, \w, \d stay ASCII.
constexpr uint32_t kCompileOptions = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX |
                                     PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS |
                                     PCRE2_NEVER_BACKSLASH_C;

struct CompiledPattern {
  pcre2_code* code = nullptr;
  pcre2_match_data* matchData = nullptr;
  uint32_t groups = 0;
  ~CompiledPattern() {
    pcre2_match_data_free(matchData);
    pcre2_code_free(code);
  }
};

class ThreadEngine {
 public:
  ThreadEngine() {
    compileContext_ = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(compileContext_, PCRE2_NEWLINE_LF);
    matchContext_ = pcre2_match_context_create(nullptr);
    pcre2_set_heap_limit(matchContext_, kHeapLimitKiB);
    if (!compileContext_ || !matchContext_) throw std::bad_alloc();
    jitStack_ = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    if (jitStack_) pcre2_jit_stack_assign(matchContext_, nullptr, jitStack_);
  }
  ~ThreadEngine() {
    scratch_.reset();
    lru_.clear();
    index_.clear();
    pcre2_jit_stack_free(jitStack_);
    pcre2_match_context_free(matchContext_);
    pcre2_compile_context_free(compileContext_);
  }
  ThreadEngine(const ThreadEngine&) = delete;
  ThreadEngine& operator=(const ThreadEngine&) = delete;

  std::shared_ptr<CompiledPattern> compiled(std::string_view pattern, bool ignoreCase) {
    std::string key(pattern);
    key.push_back(ignoreCase ? 'i' : 'c');
    if (auto it = index_.find(key); it != index_.end()) {
      lru_.splice(lru_.begin(), lru_, it->second);
      return it->second->second;
    }
    auto entry = compile(pattern, ignoreCase);
    lru_.emplace_front(key, entry);
    index_[key] = lru_.begin();
    if (lru_.size() > kPatternCacheCapacity) {
      index_.erase(lru_.back().first);
      lru_.pop_back();
    }
    return entry;
  }

  struct Result {
    int rc;
    const PCRE2_SIZE* ovector;  // valid until the next match on this thread
  };

  // pcre2_match from start, escalating as described at kJitStackMax.
  Result match(const CompiledPattern& p, std::string_view subject, size_t start) {
    scratch_.reset();
    const auto* s = reinterpret_cast<PCRE2_SPTR>(subject.data());
    const size_t n = subject.size();
    int rc = pcre2_match(p.code, s, n, start, PCRE2_NO_UTF_CHECK, p.matchData, matchContext_);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      if (pcre2_jit_stack* large = pcre2_jit_stack_create(kJitStackStart, kLargeJitStackMax, nullptr)) {
        pcre2_jit_stack_assign(matchContext_, nullptr, large);
        rc = pcre2_match(p.code, s, n, start, PCRE2_NO_UTF_CHECK, p.matchData, matchContext_);
        pcre2_jit_stack_assign(matchContext_, nullptr, jitStack_);
        pcre2_jit_stack_free(large);
      }
    }
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      // The interpreter keeps its backtracking frames in the match data: use a block of its
      // own so that they are freed with it.
      scratch_.reset(pcre2_match_data_create_from_pattern(p.code, nullptr));
      if (!scratch_) return {PCRE2_ERROR_NOMEMORY, nullptr};
      rc = pcre2_match(p.code, s, n, start, PCRE2_NO_UTF_CHECK | PCRE2_NO_JIT, scratch_.get(), matchContext_);
      return {rc, pcre2_get_ovector_pointer(scratch_.get())};
    }
    return {rc, pcre2_get_ovector_pointer(p.matchData)};
  }

  // Frees what a fallback match left behind.
  void releaseScratch() { scratch_.reset(); }

  size_t size() const { return lru_.size(); }

 private:
  std::shared_ptr<CompiledPattern> compile(std::string_view pattern, bool ignoreCase) {
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    const uint32_t options = kCompileOptions | (ignoreCase ? PCRE2_CASELESS : 0);
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                     &error, &errorOffset, compileContext_);
    if (!code) {
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(error, message, sizeof message);
      throw RegexError("invalid regular expression at offset " + std::to_string(errorOffset) + ": " +
                       reinterpret_cast<const char*>(message));
    }
    auto p = std::make_shared<CompiledPattern>();
    p->code = code;
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // without JIT the interpreter serves
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &p->groups);
    p->matchData = pcre2_match_data_create_from_pattern(code, nullptr);
    if (!p->matchData) throw RegexError("out of memory for regular expression");
    return p;
  }

  using Entry = std::pair<std::string, std::shared_ptr<CompiledPattern>>;
  std::list<Entry> lru_;
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  pcre2_compile_context* compileContext_ = nullptr;
  pcre2_match_context* matchContext_ = nullptr;
  pcre2_jit_stack* jitStack_ = nullptr;
  struct MatchDataFree {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
  };
  std::unique_ptr<pcre2_match_data, MatchDataFree> scratch_;
};

thread_local ThreadEngine tEngine;

// The subject as PCRE2 may see it: valid UTF-8, checked once. Invalid bytes become U+FFFD
// (one character each, as the string helpers count them) and offsets map back.
class PreparedSubject {
 public:
  explicit PreparedSubject(std::string_view original) : text_(original) {
    if (isValidUtf8(original)) return;
    sanitized_ = sanitizeUtf8(original, &badOffsets_);
    text_ = sanitized_;
  }
  std::string_view text() const { return text_; }
  // Each replacement grew one byte into three.
  size_t originalOffset(size_t offset) const {
    const auto before = std::lower_bound(badOffsets_.begin(), badOffsets_.end(), offset) - badOffsets_.begin();
    return offset - 2 * static_cast<size_t>(before);
  }

 private:
  std::string_view text_;
  std::string sanitized_;
  std::vector<size_t> badOffsets_;
};

// Characters in a range of valid UTF-8: the bytes that are not continuation bytes, counted
// eight at a time (a continuation byte has its top bit set and the next one clear).
long charsBetween(std::string_view s, size_t from, size_t to) {
  long n = 0;
  size_t i = from;
  for (; i + 8 <= to; i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, sizeof w);
    n += 8 - std::popcount(w & ~(w << 1) & 0x8080808080808080ull);
  }
  for (; i < to; ++i) n += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
  return n;
}

}  // namespace

void scanMatches(std::string_view pattern, bool ignoreCase, bool global, std::string_view subject,
                 const std::function<bool(const RawMatch&)>& visit, bool countChars) {
  const auto compiled = tEngine.compiled(pattern, ignoreCase);
  const PreparedSubject prepared(subject);
  const std::string_view text = prepared.text();
  RawMatch m;
  m.groups.resize(compiled->groups);
  size_t start = 0;
  size_t counted = 0;  // byte offset up to which characters are counted in charPos
  long charPos = 0;
  while (start <= text.size()) {
    const auto result = tEngine.match(*compiled, text, start);
    if (result.rc < 0) break;  // no match, or a limit was hit
    const PCRE2_SIZE* ov = result.ovector;
    const size_t b = ov[0], e = ov[1];
    if (e < b || b < counted) break;  // only reachable through \K tricks; stop rather than loop
    if (countChars) {
      charPos += charsBetween(text, counted, b);
      m.firstIndex = charPos;
      m.length = charsBetween(text, b, e);
    }
    counted = b;
    m.begin = prepared.originalOffset(b);
    m.end = prepared.originalOffset(e);
    for (uint32_t g = 1; g <= compiled->groups; ++g) {
      const size_t gb = ov[2 * g], ge = ov[2 * g + 1];
      m.groups[g - 1] = gb == PCRE2_UNSET ? std::pair{kUnset, kUnset}
                                          : std::pair{prepared.originalOffset(gb), prepared.originalOffset(ge)};
    }
    if (!visit(m) || !global) break;
    if (e > b) {
      start = e;
    } else {  // an empty match moves on by one character, as ECMAScript does
      if (e >= text.size()) break;
      start = e + sequenceLength(text, e);
    }
  }
  tEngine.releaseScratch();
}

size_t cachedPatternCount() { return tEngine.size(); }

}  // namespace tv::text::detail
