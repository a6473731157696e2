// Application and Session stores kept in Redis.
#include "platform/pagehost/redis_store.h"

#include <hiredis/hiredis.h>

#include <bit>
#include <charconv>
#include <random>
#include <thread>

#include "platform/text/strings.h"

namespace tv::page {

namespace {

// Keys are lowercased before every lookup or write, in both the Application and the Session store,
// so "Count" and "COUNT" reach the same Redis field.
std::string fold(std::string_view key) { return text::LCase(key); }

// ---- value encoding: one format byte, then tag byte + payload per value (little endian) ----

constexpr unsigned char kFormat = 1;
// Depth grows by one per level of array nesting. The same limit is checked when encoding and when
// decoding, so anything accepted on write can be read back, and damaged data cannot recurse
// without end.
constexpr int kMaxDepth = 32;  // arrays of arrays nested deeper than this are refused

// Writes the low byte first whatever the host's byte order. Converting to unsigned first keeps the
// shifts defined for negative values: an int16_t of -2 becomes 0xFFFE and is written as FE FF.
template <typename T>
void put(std::string& out, T v) {
  using U = std::make_unsigned_t<T>;
  U u = static_cast<U>(v);
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
}

// Appends one tag byte, the numeric value of the VarType, then that kind's payload. decodeFrom
// casts the tag straight back, so renumbering VarType would change how existing stored data is
// read.
void encodeInto(std::string& out, const Variant& v, int depth) {
  if (depth > kMaxDepth) throw RedisError("the value is nested too deeply to be stored");
  out.push_back(static_cast<char>(v.type()));
  switch (v.type()) {
    case VarType::Empty:
    case VarType::Null:
      break;
    case VarType::Boolean: out.push_back(v.asBool() ? 1 : 0); break;
    // Integer takes 2 bytes, Long 4 and Currency its scaled 64-bit integer, so each round-trips
    // without loss.
    case VarType::Integer: put<int16_t>(out, v.asInteger()); break;
    case VarType::Long: put<int32_t>(out, v.asLong()); break;
    case VarType::Currency: put<int64_t>(out, v.asCurrency().scaled); break;
    // Doubles and date serials are stored as their raw IEEE bits, so values such as NaN and -0.0
    // come back bit for bit.
    case VarType::Double: put<uint64_t>(out, std::bit_cast<uint64_t>(v.asDouble())); break;
    case VarType::Date: put<uint64_t>(out, std::bit_cast<uint64_t>(v.asDate().serial)); break;
    case VarType::Error: put<int32_t>(out, v.asError().scode); break;
    case VarType::String:
      // Redis keeps values up to 512 MB; a longer text must fail, not be cut.
      if (v.asString().size() > (uint32_t{1} << 29)) throw RedisError("the text is too long to be stored");
      // The check above keeps the size at or below 2^29 (536870912 bytes), so this cast to 32 bits
      // never loses digits.
      put<uint32_t>(out, static_cast<uint32_t>(v.asString().size()));
      out += v.asString();
      break;
    case VarType::Array: {
      const auto& a = v.asArray();
      if (!a) throw RedisError("an unset array cannot be stored");
      // Layout is rank byte, then a (lower, count) pair per dimension, then every element in the
      // array's own flat order, each encoded recursively one level deeper.
      out.push_back(static_cast<char>(a->bounds.size()));
      for (const auto& b : a->bounds) {
        put<int32_t>(out, b.lower);
        put<int32_t>(out, b.count);
      }
      for (const auto& e : a->elements) encodeInto(out, e, depth + 1);
      break;
    }
    case VarType::Object:
      throw RedisError("an object cannot be kept in the shared store; store its values instead");
  }
}

// A read cursor over a view it does not own, so the caller's buffer must outlive it. Every read
// first checks the remaining length, so truncated data throws RedisError instead of reading past
// the end.
class Reader {
 public:
  explicit Reader(std::string_view d) : d_(d) {}
  template <typename T>
  T get() {
    need(sizeof(T));
    using U = std::make_unsigned_t<T>;
    U u = 0;
    // Rebuilds the little-endian value written by put, low byte first.
    for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<U>(static_cast<unsigned char>(d_[pos_ + i])) << (8 * i);
    pos_ += sizeof(T);
    return static_cast<T>(u);
  }
  // Returns a view into the same buffer, not a copy.
  std::string_view bytes(size_t n) {
    need(n);
    auto s = d_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  size_t left() const { return d_.size() - pos_; }

 private:
  void need(size_t n) const {
    if (left() < n) throw RedisError("a stored value is damaged (it ends too early)");
  }
  std::string_view d_;
  size_t pos_ = 0;
};

// Mirrors encodeInto tag by tag. Object is never written, so its tag, like any unknown tag, is
// reported as damage.
Variant decodeFrom(Reader& r, int depth) {
  if (depth > kMaxDepth) throw RedisError("a stored value is damaged (nested too deeply)");
  auto tag = r.get<uint8_t>();
  switch (static_cast<VarType>(tag)) {
    case VarType::Empty: return Variant();
    case VarType::Null: return Variant::null();
    case VarType::Boolean: return Variant(r.get<uint8_t>() != 0);
    case VarType::Integer: return Variant(r.get<int16_t>());
    case VarType::Long: return Variant(r.get<int32_t>());
    case VarType::Currency: return Variant(Currency{r.get<int64_t>()});
    case VarType::Double: return Variant(std::bit_cast<double>(r.get<uint64_t>()));
    case VarType::Date: return Variant(Date{std::bit_cast<double>(r.get<uint64_t>())});
    case VarType::Error: return Variant(ErrorCode{r.get<int32_t>()});
    case VarType::String: {
      auto n = r.get<uint32_t>();
      return Variant(std::string(r.bytes(n)));
    }
    case VarType::Array: {
      auto a = std::make_shared<SafeArray>();
      auto dims = r.get<uint8_t>();
      // A ranked array starts the product at 1; rank 0 means no elements. Counts 3 and 4 give
      // total 12.
      size_t total = dims ? 1 : 0;
      for (int i = 0; i < dims; ++i) {
        SafeArray::Bound b;
        b.lower = r.get<int32_t>();
        b.count = r.get<int32_t>();
        // Every element takes at least one byte, which also bounds the allocation below.
        if (b.count < 0 || (b.count > 0 && total > r.left() / static_cast<size_t>(b.count)))
          throw RedisError("a stored value is damaged (bad array bounds)");
        // Runs only after the check above, which keeps total times count at or below the bytes
        // left. This means the product cannot overflow: with 10 bytes left and count 4, a running
        // total of 3 is refused because 3 > 10/4 = 2.
        total *= static_cast<size_t>(b.count);
        a->bounds.push_back(b);
      }
      // total is already bounded by the remaining input, so this reservation is at most one slot
      // per unread byte.
      a->elements.reserve(total);
      for (size_t i = 0; i < total; ++i) a->elements.push_back(decodeFrom(r, depth + 1));
      return Variant(std::move(a));
    }
    case VarType::Object:
    default:
      throw RedisError("a stored value is damaged (unknown kind " + std::to_string(tag) + ")");
  }
}

// Builds 32 hex characters from four 32-bit draws, low nibble first. Used as a lock owner token,
// so each RedisApplication gets its own.
std::string randomToken() {
  std::random_device rd;
  static constexpr char hex[] = "0123456789abcdef";
  std::string t;
  for (int i = 0; i < 4; ++i) {
    uint32_t x = rd();
    for (int j = 0; j < 8; ++j, x >>= 4) t.push_back(hex[x & 15]);
  }
  return t;
}

// ---- the scripts that keep each change atomic across processes ----

// KEYS: lock, values, names, order, counter. ARGV: token, folded key, key as given, value.
// Refuses (0) while another owner holds the lock.
constexpr std::string_view kSetScript = R"(
local owner = redis.call('GET', KEYS[1])
if owner and owner ~= ARGV[1] then return 0 end
if redis.call('HEXISTS', KEYS[2], ARGV[2]) == 0 then
  redis.call('HSET', KEYS[3], ARGV[2], ARGV[3])
  redis.call('ZADD', KEYS[4], redis.call('INCR', KEYS[5]), ARGV[2])
end
redis.call('HSET', KEYS[2], ARGV[2], ARGV[4])
return 1)";

// KEYS: lock, values, names, order. ARGV: token, folded key.
constexpr std::string_view kRemoveScript = R"(
local owner = redis.call('GET', KEYS[1])
if owner and owner ~= ARGV[1] then return 0 end
redis.call('HDEL', KEYS[2], ARGV[2])
redis.call('HDEL', KEYS[3], ARGV[2])
redis.call('ZREM', KEYS[4], ARGV[2])
return 1)";

// KEYS: order, names. The keys as stored, in insertion order.
constexpr std::string_view kKeysScript = R"(
local ks = redis.call('ZRANGE', KEYS[1], 0, -1)
local out = {}
for i, k in ipairs(ks) do out[i] = redis.call('HGET', KEYS[2], k) or k end
return out)";

// KEYS: lock. ARGV: token, expiry in milliseconds. Takes a free lock (1), refuses a held one
// (0). A lock already ours counts as taken, so a Lock retried after a lost reply does not
// wait for its own expiry.
constexpr std::string_view kLockScript = R"(
if redis.call('SET', KEYS[1], ARGV[1], 'NX', 'PX', ARGV[2]) then return 1 end
if redis.call('GET', KEYS[1]) == ARGV[1] then
  redis.call('PEXPIRE', KEYS[1], ARGV[2])
  return 1
end
return 0)";

// KEYS: lock. ARGV: token. Only the owner may release.
constexpr std::string_view kUnlockScript = R"(
if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end
return 0)";

// KEYS: session. ARGV: field, value. A lapsed or ended session is not brought back.
constexpr std::string_view kSessionSetScript = R"(
if redis.call('EXISTS', KEYS[1]) == 0 then return 0 end
redis.call('HSET', KEYS[1], ARGV[1], ARGV[2])
return 1)";

// KEYS: session. ARGV: idle milliseconds.
constexpr std::string_view kSessionCreateScript = R"(
redis.call('DEL', KEYS[1])
redis.call('HSET', KEYS[1], 'live', '1')
redis.call('PEXPIRE', KEYS[1], ARGV[1])
return 1)";

// Pause between retries in Lock and changeWhenFree. The waiting has no limit of its own and ends
// only when the holder unlocks or the lock expires.
constexpr auto kLockPoll = std::chrono::milliseconds(10);

}  // namespace

// The leading format byte is what decodeVariant checks before reading anything else.
std::string encodeVariant(const Variant& value) {
  std::string out(1, static_cast<char>(kFormat));
  encodeInto(out, value, 0);
  return out;
}

// Requires the whole input to be consumed, so trailing bytes count as damage as much as missing
// ones.
Variant decodeVariant(std::string_view data) {
  if (data.empty() || static_cast<unsigned char>(data[0]) != kFormat)
    throw RedisError("a stored value is damaged or written by another version");
  Reader r(data.substr(1));
  Variant v = decodeFrom(r, 0);
  if (r.left()) throw RedisError("a stored value is damaged (extra bytes)");
  return v;
}

RedisAddress parseRedisUrl(std::string_view url) {
  constexpr std::string_view scheme = "redis://";
  if (url.substr(0, scheme.size()) != scheme)
    throw std::invalid_argument("must look like \"redis://127.0.0.1:6379/0\"");
  std::string_view rest = url.substr(scheme.size());
  RedisAddress a;
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) {
    std::string_view auth = rest.substr(0, at);
    if (size_t colon = auth.find(':'); colon != std::string_view::npos) auth = auth.substr(colon + 1);
    a.password = std::string(auth);
    rest = rest.substr(at + 1);
  }
  std::string_view hostPort = rest, db;
  if (size_t slash = rest.find('/'); slash != std::string_view::npos) {
    hostPort = rest.substr(0, slash);
    db = rest.substr(slash + 1);
  }
  // from_chars rejects signs and spaces. Together with the end-pointer check, "63 79" or "6379x"
  // is refused, not partly read.
  auto number = [](std::string_view s, int lo, int hi, const char* what) {
    int v = -1;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size() || v < lo || v > hi)
      throw std::invalid_argument(std::string(what) + " must be a number from " + std::to_string(lo) + " to " +
                                  std::to_string(hi));
    return v;
  };
  // A host ending in ']' is a bracketed IPv6 address with no port, so its inner colons are not
  // read as a port separator; "[::1]:6379" still parses port 6379.
  if (size_t colon = hostPort.rfind(':'); colon != std::string_view::npos && hostPort.back() != ']') {
    a.port = number(hostPort.substr(colon + 1), 1, 65535, "the port");
    hostPort = hostPort.substr(0, colon);
  }
  if (hostPort.size() > 2 && hostPort.front() == '[' && hostPort.back() == ']')
    hostPort = hostPort.substr(1, hostPort.size() - 2);
  if (hostPort.empty() || hostPort.find_first_of(" /?#@") != std::string_view::npos)
    throw std::invalid_argument("must name a host, as in \"redis://127.0.0.1:6379/0\"");
  a.host = std::string(hostPort);
  if (!db.empty()) a.database = number(db, 0, 1000000, "the database");
  return a;
}

// ---- RedisClient ----

RedisClient::RedisClient(RedisAddress address, std::string prefix)
    : address_(std::move(address)), prefix_(std::move(prefix)) {}

// Frees the pooled idle connections.
RedisClient::~RedisClient() {
  for (auto* c : idle_) redisFree(c);
}

// Used as the prefix of every error message this client throws.
std::string RedisClient::where() const { return "Redis at " + address_.host + ":" + std::to_string(address_.port); }

// Takes a pooled connection under the mutex but connects outside it, so a slow connect does not
// block other threads returning connections. A new connection gets a 2 s connect timeout, a 10 s
// command timeout, then AUTH and SELECT as needed.
redisContext* RedisClient::acquire() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      redisContext* c = idle_.back();
      idle_.pop_back();
      return c;
    }
  }
  timeval connectTimeout{2, 0};
  redisContext* c = redisConnectWithTimeout(address_.host.c_str(), address_.port, connectTimeout);
  // hiredis returns null here only when it cannot allocate a context.
  if (!c || c->err) {
    std::string why = c ? c->errstr : "out of memory";
    if (c) redisFree(c);
    throw RedisError(where() + " cannot be reached: " + why);
  }
  // Every command of ours is short; a server that stops answering must not hang a page.
  timeval commandTimeout{10, 0};
  redisSetTimeout(c, commandTimeout);
  // Copies the arguments so the strings outlive the call. Any failure frees the context before
  // throwing, so a half-prepared connection never enters the pool.
  auto setup = [&](std::vector<std::string> args) {
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (auto& s : args) {
      argv.push_back(s.data());
      lens.push_back(s.size());
    }
    auto* r = static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), lens.data()));
    bool ok = r && r->type != REDIS_REPLY_ERROR;
    // Prefers the server's error text; otherwise uses the connection's own error.
    std::string why = r && r->type == REDIS_REPLY_ERROR ? std::string(r->str, r->len) : (c->err ? c->errstr : "");
    if (r) freeReplyObject(r);
    if (!ok) {
      redisFree(c);
      throw RedisError(where() + " refused " + args[0] + ": " + why);
    }
  };
  // Database 0 is Redis's default, so SELECT is skipped for it.
  if (!address_.password.empty()) setup({"AUTH", address_.password});
  if (address_.database != 0) setup({"SELECT", std::to_string(address_.database)});
  return c;
}

// At most 16 connections are kept idle; more may be in use at once, and the extra ones are closed
// as they come back.
void RedisClient::release(redisContext* c) {
  std::lock_guard lock(mutex_);
  if (idle_.size() < 16) {
    idle_.push_back(c);
    return;
  }
  redisFree(c);
}

// Arguments are passed with explicit lengths, so encoded values containing NUL bytes go through
// whole.
RedisClient::Reply RedisClient::command(const std::vector<std::string_view>& args) {
  std::vector<const char*> argv;
  std::vector<size_t> lens;
  for (auto s : args) {
    argv.push_back(s.data());
    lens.push_back(s.size());
  }
  // A null reply means the connection broke. It is freed, never pooled, and the command is sent
  // once more on a fresh connection. A second break throws.
  for (int attempt = 0;; ++attempt) {
    redisContext* c = acquire();
    auto* r = static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), lens.data()));
    if (!r) {
      // The connection broke (a restarted server leaves idle connections dead): one retry
      // on a fresh connection, then give up.
      std::string why = c->errstr;
      redisFree(c);
      if (attempt == 0) continue;
      throw RedisError(where() + " did not answer: " + why);
    }
    Reply out;
    // Nil replies and other reply types leave nil true and the fields at their defaults.
    auto take = [](const redisReply* e, Reply& o) {
      switch (e->type) {
        case REDIS_REPLY_STRING:
        case REDIS_REPLY_STATUS:
          o.nil = false;
          o.text.assign(e->str, e->len);
          break;
        case REDIS_REPLY_INTEGER:
          o.nil = false;
          o.integer = e->integer;
          break;
        default:
          break;
      }
    };
    std::string error;
    // An error reply leaves the connection usable, so it is still returned to the pool before the
    // throw below.
    if (r->type == REDIS_REPLY_ERROR) {
      error.assign(r->str, r->len);
    } else if (r->type == REDIS_REPLY_ARRAY) {
      out.nil = false;
      for (size_t i = 0; i < r->elements; ++i) {
        const redisReply* e = r->element[i];
        out.items.push_back(e->type == REDIS_REPLY_STRING || e->type == REDIS_REPLY_STATUS ? std::string(e->str, e->len)
                                                                                              : std::string());
      }
    } else {
      take(r, out);
    }
    // Freed and released before throwing, so an error reply leaks neither the reply nor the
    // connection.
    freeReplyObject(r);
    release(c);
    if (!error.empty()) throw RedisError(where() + " answered with an error: " + error);
    return out;
  }
}

void RedisClient::ping() { command({"PING"}); }

// ---- RedisApplication ----

namespace {
// Five keys under the client prefix. The lock is a string holding the owner token. values maps
// folded key to encoded value. names maps folded key to its first spelling. order is a sorted set
// scored by the counter, so ZRANGE lists keys in insertion order.
struct AppKeys {
  std::string lock, values, names, order, counter;
  explicit AppKeys(const std::string& p)
      : lock(p + "app:lock"), values(p + "app:values"), names(p + "app:names"), order(p + "app:order"),
        counter(p + "app:counter") {}
};
}  // namespace

// A fresh token per object, so two requests in one process never share lock ownership.
RedisApplication::RedisApplication(std::shared_ptr<RedisClient> client, int lockMillis)
    : client_(std::move(client)), lockMillis_(lockMillis), token_(randomToken()) {}

// Destructors must not throw, so a failed unlock is dropped here.
RedisApplication::~RedisApplication() {
  try {
    UnLock();
  } catch (const std::exception&) {
    // Redis has gone; the lock's expiry frees it.
  }
}

// holding_ makes a repeated Lock return at once. Otherwise the script is polled every kLockPoll
// until it answers 1, and each success sets or renews the expiry to lockMillis_.
void RedisApplication::Lock() {
  if (holding_) return;
  AppKeys k(client_->prefix());
  std::string ms = std::to_string(lockMillis_);
  while (client_->command({"EVAL", kLockScript, "1", k.lock, token_, ms}).integer == 0)
    std::this_thread::sleep_for(kLockPoll);
  holding_ = true;
}

// holding_ is cleared before the command, so if the unlock throws, the destructor does not try
// again and the lock's expiry frees it.
void RedisApplication::UnLock() {
  if (!holding_) return;
  holding_ = false;
  AppKeys k(client_->prefix());
  client_->command({"EVAL", kUnlockScript, "1", k.lock, token_});
}

// Reads no lock state; a missing field returns an Empty Variant.
Variant RedisApplication::Get(std::string_view key) const {
  AppKeys k(client_->prefix());
  auto r = client_->command({"HGET", k.values, fold(key)});
  return r.nil ? Variant() : decodeVariant(r.text);
}

// The change scripts answer 0 only when another token holds the lock, so with no lock set the
// first attempt succeeds.
void RedisApplication::changeWhenFree(const std::vector<std::string_view>& args) {
  while (client_->command(args).integer == 0) std::this_thread::sleep_for(kLockPoll);
}

// A new key gets the next counter value and its spelling recorded. An existing key keeps both:
// Set("Count") then Set("COUNT") leaves one field "count", listed as "Count" in its first place.
void RedisApplication::Set(std::string_view key, Variant value) {
  std::string data = encodeVariant(value);  // refuses objects before anything changes
  AppKeys k(client_->prefix());
  std::string folded = fold(key);
  changeWhenFree({"EVAL", kSetScript, "5", k.lock, k.values, k.names, k.order, k.counter, token_, folded, key, data});
}

// One script run, so order and spellings come from a single moment. A key missing from names is
// listed in its folded form.
std::vector<std::string> RedisApplication::Keys() const {
  AppKeys k(client_->prefix());
  return client_->command({"EVAL", kKeysScript, "2", k.order, k.names}).items;
}

// Deletes from all three structures; an absent key changes nothing. The counter is never lowered,
// so a key added again goes to the end.
void RedisApplication::Remove(std::string_view key) {
  AppKeys k(client_->prefix());
  std::string folded = fold(key);
  changeWhenFree({"EVAL", kRemoveScript, "4", k.lock, k.values, k.names, k.order, token_, folded});
}

// ---- sessions ----

RedisSession::RedisSession(std::shared_ptr<RedisClient> client, std::string id)
    : client_(std::move(client)), id_(std::move(id)), key_(client_->prefix() + "session:" + id_) {}

// Field names get "v:" so no user key can collide with the "live" marker that create writes.
Variant RedisSession::Get(std::string_view key) const {
  // Reading does not restart the idle expiry; only RedisSessions::find does.
  auto r = client_->command({"HGET", key_, "v:" + fold(key)});
  return r.nil ? Variant() : decodeVariant(r.text);
}

// A plain HSET on a lapsed session would recreate its hash with no expiry. The script refuses
// instead, and the refusal (0) is ignored, so such a Set does nothing.
void RedisSession::Set(std::string_view key, Variant value) {
  std::string data = encodeVariant(value);
  client_->command({"EVAL", kSessionSetScript, "1", key_, "v:" + fold(key), data});
}

// Removing the last value leaves the "live" field, so the session itself lives on.
void RedisSession::Remove(std::string_view key) { client_->command({"HDEL", key_, "v:" + fold(key)}); }

RedisSessions::RedisSessions(std::shared_ptr<RedisClient> client, std::chrono::seconds idle)
    : client_(std::move(client)), idle_(idle) {}

// DEL then HSET and PEXPIRE run as one script, so an existing id starts over empty. An idle time
// of 1200 s is sent as "1200000".
std::shared_ptr<RedisSession> RedisSessions::create(const std::string& id) {
  auto s = std::make_shared<RedisSession>(client_, id);
  std::string ms = std::to_string(std::chrono::milliseconds(idle_).count());
  client_->command({"EVAL", kSessionCreateScript, "1", client_->prefix() + "session:" + id, ms});
  return s;
}

// An empty id returns null without a round trip. PEXPIRE both tests that the session exists and
// restarts its idle time in one command.
std::shared_ptr<RedisSession> RedisSessions::find(std::string_view id) {
  if (id.empty()) return nullptr;
  std::string key = client_->prefix() + "session:" + std::string(id);
  std::string ms = std::to_string(std::chrono::milliseconds(idle_).count());
  // PEXPIRE answers 0 when the key is gone: unknown, lapsed or ended.
  if (client_->command({"PEXPIRE", key, ms}).integer == 0) return nullptr;
  return std::make_shared<RedisSession>(client_, std::string(id));
}

// RedisSession objects still held afterwards read Empty, and their Set calls are refused by the
// script.
void RedisSessions::destroy(std::string_view id) {
  if (id.empty()) return;
  client_->command({"DEL", client_->prefix() + "session:" + std::string(id)});
}

}  // namespace tv::page
