// The invoke bridge line by line, against a class registered by this test: calls, kept
// objects, by-reference arguments, object results, and every failure as an error line; and
// the file classes over a bridge for a site, inside it only.
#include "app/invoke/invoke_bridge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/classes.h"
#include "archive/zip_maker.h"
#include "host/context.h"
#include "platform/automation/convert.h"
#include "platform/automation/registry.h"
#include "support/temp_folder.h"

namespace tv::app {
namespace {

// Probe is an automation class built only for these tests. Each of its members gives one bridge
// behaviour to check: argument counts and defaults, by-reference writes, object and matrix
// results, raised errors and non-UTF-8 text.
class Probe : public AutomationObject<Probe> {
 public:
  static constexpr std::string_view kClassName = "Probe";
  static const MemberTable<Probe>& members() {
    // The table is built once by the immediately called lambda and shared by every Probe through
    // the function-local static.
    static const MemberTable<Probe> t = [] {
      MemberTable<Probe> t;
      t.get("Greeting", [](Probe& self) { return Variant(self.greeting); });
      t.let("Greeting", [](Probe& self, const Variant& v) { self.greeting = toText(v); });
      // Add takes one or two arguments. When the second is left out or sent as {"missing":true},
      // argOr supplies 1, so [2] gives 3.
      t.method("Add", 1, 2, [](Probe&, Args& a) {
        return Variant(toLong(arg(a, 0)) + toLong(argOr(a, 1, Variant(int32_t{1}))));
      });
      // Swapping the arguments in place shows in the answer's byref array, which reports the
      // arguments as they stand after the call.
      t.method("Swap", 2, 2, [](Probe&, Args& a) {
        std::swap(a[0], a[1]);
        return Variant();
      });
      t.method("Echo", 1, 1, [](Probe&, Args& a) { return a[0]; });
      // Returns the VarType number of the argument as it arrived, which lets the argument-kinds
      // test see how each JSON form is converted.
      t.method("Kind", 1, 1, [](Probe&, Args& a) { return Variant(static_cast<int32_t>(a[0].type())); });
      // Each call makes a new Probe, so the bridge has to give the result a handle of its own.
      t.method("Child", 0, 0, [](Probe&, Args&) { return Variant(std::shared_ptr<Dispatch>(std::make_shared<Probe>())); });
      // Returns the object the call was made on, which lets a test check that the same object
      // keeps the handle it already has.
      t.method("Self", 0, 0, [](Probe& self, Args&) { return Variant(self.shared_from_this()); });
      // The first index of at picks the outer JSON array: at(0,0) and at(0,1) give [1,2], and
      // at(1,0) and at(1,1) give ["one","two"].
      t.method("Rows", 0, 0, [](Probe&, Args&) {
        auto m = SafeArray::matrix(2, 2);
        m->at(0, 0) = Variant(int32_t{1});
        m->at(1, 0) = Variant("one");
        m->at(0, 1) = Variant(int32_t{2});
        m->at(1, 1) = Variant("two");
        return Variant(m);
      });
      // The bridge answers this with the error's own number, source and description.
      t.method("Fail", 0, 0, [](Probe&, Args&) -> Variant { throw AutomationError(1001, "Probe", "It failed"); });
      // A standard exception becomes error 51, with what() in the description.
      t.method("Crash", 0, 0, [](Probe&, Args&) -> Variant { throw std::runtime_error("boom"); });
      // A thrown non-exception value also becomes error 51; its expected description text is
      // empty, so any description passes.
      t.method("Stop", 0, 0, [](Probe&, Args&) -> Variant { throw 42; });
      // The 0xff byte is not valid UTF-8; the answer carries U+FFFD (EF BF BD) in its place.
      t.method("Bytes", 0, 0, [](Probe&, Args&) { return Variant(std::string("a\xff" "b")); });
      return t;
    }();
    return t;
  }
  std::string greeting = "hello";
};

class InvokeBridgeTest : public ::testing::Test {
 protected:
  // Registered once for the whole suite. The cases also look it up as "tolvamer.invokeprobe", so
  // class and member names match without regard to case.
  static void SetUpTestSuite() {
    registerProgID("Tolvamer.InvokeProbe", [] { return std::make_shared<Probe>(); });
  }
  // handleLine returns no value for blank lines; "<no answer>" makes that visible in string
  // comparisons.
  std::string ask(std::string_view line) {
    auto reply = bridge.handleLine(line);
    return reply ? *reply : "<no answer>";
  }
  // gtest makes a new fixture for each test, so each test starts with a fresh bridge whose handle
  // numbering begins at 1.
  InvokeBridge bridge;
};

// Each answer is a single compact JSON object with result and byref. Let returns {"empty":true},
// and a date without a time comes back with "00:00:00" added.
TEST_F(InvokeBridgeTest, AnswersCalls) {
  struct Case {
    const char* name;
    const char* request;
    const char* answer;
  } cases[] = {
      {"method by default", R"({"progid":"Tolvamer.InvokeProbe","member":"Add","args":[2,3]})",
       R"({"result":5,"byref":[2,3]})"},
      {"optional argument left out", R"({"progid":"tolvamer.invokeprobe","member":"add","args":[2]})",
       R"({"result":3,"byref":[2]})"},
      {"optional argument missing", R"({"progid":"Tolvamer.InvokeProbe","member":"Add","args":[2,{"missing":true}]})",
       R"({"result":3,"byref":[2,{"missing":true}]})"},
      {"property get", R"({"progid":"Tolvamer.InvokeProbe","member":"Greeting","kind":"get"})",
       R"({"result":"hello","byref":[]})"},
      {"property let", R"({"progid":"Tolvamer.InvokeProbe","member":"Greeting","kind":"let","args":["hi"]})",
       R"({"result":{"empty":true},"byref":["hi"]})"},
      {"by reference written back", R"({"progid":"Tolvamer.InvokeProbe","member":"Swap","args":["a",{"date":"2024-01-31"}]})",
       R"({"result":{"empty":true},"byref":[{"date":"2024-01-31 00:00:00"},"a"]})"},
      {"matrix column first", R"({"progid":"Tolvamer.InvokeProbe","member":"Rows"})",
       R"({"result":[[1,2],["one","two"]],"byref":[]})"},
      {"creation only", R"({"progid":"Tolvamer.InvokeProbe"})", R"({"result":{"empty":true},"byref":[]})"},
      {"invalid UTF-8 replaced", R"({"progid":"Tolvamer.InvokeProbe","member":"Bytes"})",
       "{\"result\":\"a\xEF\xBF\xBD" "b\",\"byref\":[]}"},
      {"Chinese text", R"({"progid":"Tolvamer.InvokeProbe","member":"Echo","args":["采集"]})",
       R"({"result":"采集","byref":["采集"]})"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ask(c.request), c.answer);
  }
  // No request set keep, so the creations and calls above left no object behind in the bridge.
  EXPECT_EQ(bridge.handles().size(), 0u);  // nothing asked to be kept
}

// 3000000000 does not fit in 32 bits, so it arrives as a Double, while 5 arrives as a Long.
TEST_F(InvokeBridgeTest, ArgumentKindsArriveAsVariants) {
  struct Case {
    const char* json;
    VarType kind;
  } cases[] = {
      {R"("x")", VarType::String},   {"5", VarType::Long},          {"5.5", VarType::Double},
      {"3000000000", VarType::Double}, {"true", VarType::Boolean},  {"null", VarType::Null},
      {R"({"empty":true})", VarType::Empty}, {R"({"date":"2024-01-31 13:45:07"})", VarType::Date},
      {"[1,2]", VarType::Array},     {R"({"errorcode":5})", VarType::Error},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.json);
    std::string request = std::string(R"({"progid":"Tolvamer.InvokeProbe","member":"Kind","args":[)") + c.json + "]}";
    auto answer = Json::parse(ask(request));
    ASSERT_TRUE(answer.contains("result")) << answer.dump();
    EXPECT_EQ(answer["result"], static_cast<int>(c.kind));
  }
}

// Kept objects get handles 1, 2 and so on in order, and every answer to a call on a handle repeats
// that handle.
TEST_F(InvokeBridgeTest, KeptObjectsAreAddressedByHandle) {
  EXPECT_EQ(ask(R"({"progid":"Tolvamer.InvokeProbe","member":"Greeting","kind":"let","args":["hi"],"keep":true})"),
            R"({"result":{"empty":true},"byref":["hi"],"handle":1})");
  EXPECT_EQ(ask(R"({"handle":1,"member":"Greeting","kind":"get"})"), R"({"result":"hi","byref":[],"handle":1})");
  // A second object has its own state.
  EXPECT_EQ(ask(R"({"progid":"Tolvamer.InvokeProbe","keep":true})"), R"({"result":{"empty":true},"byref":[],"handle":2})");
  EXPECT_EQ(ask(R"({"handle":2,"member":"Greeting"})"), R"({"result":"hello","byref":[],"handle":2})");
  // Objects can be passed back as arguments.
  EXPECT_EQ(ask(R"({"handle":1,"member":"Echo","args":[{"handle":2}]})"),
            R"({"result":{"handle":2},"byref":[{"handle":2}],"handle":1})");
  EXPECT_EQ(bridge.handles().size(), 2u);
  // The release answer carries no handle field. Using the released handle afterwards gives error
  // 424.
  EXPECT_EQ(ask(R"({"handle":2,"release":true})"), R"({"result":{"empty":true},"byref":[]})");
  EXPECT_EQ(bridge.handles().size(), 1u);
  EXPECT_EQ(Json::parse(ask(R"({"handle":2,"member":"Greeting"})"))["error"]["number"], 424);
}

// Only the created Probe was asked to be kept (handle 1), yet the Child object returned by the
// call is kept too, under handle 2.
TEST_F(InvokeBridgeTest, ObjectResultsAreKeptUnderAHandle) {
  EXPECT_EQ(ask(R"({"progid":"Tolvamer.InvokeProbe","member":"Child","keep":true})"),
            R"({"result":{"handle":2},"byref":[],"handle":1})");
  EXPECT_EQ(ask(R"({"handle":2,"member":"Add","args":[40,2]})"), R"({"result":42,"byref":[40,2],"handle":2})");
  // The same object returned again keeps its handle.
  EXPECT_EQ(ask(R"({"handle":1,"member":"Self"})"), R"({"result":{"handle":1},"byref":[],"handle":1})");
}

// Every failure answers with exactly one JSON line whose only field is error, holding a number, a
// text source, and a description that contains the given text.
TEST_F(InvokeBridgeTest, FailuresAreErrorLines) {
  struct Case {
    const char* name;
    const char* request;
    int number;
    const char* inDescription;
  } cases[] = {
      {"bad JSON", R"({"progid": )", 5, "Invalid JSON"},
      {"not an object", "[1,2]", 5, "JSON object"},
      {"unknown class", R"({"progid":"Tolvamer.Nothing","member":"X"})", 429, "Tolvamer.Nothing"},
      {"unknown member", R"({"progid":"Tolvamer.InvokeProbe","member":"Explode"})", 438, "Explode"},
      {"too few arguments", R"({"progid":"Tolvamer.InvokeProbe","member":"Add"})", 450, "Add"},
      {"too many arguments", R"({"progid":"Tolvamer.InvokeProbe","member":"Echo","args":[1,2]})", 450, "Echo"},
      {"required argument missing", R"({"progid":"Tolvamer.InvokeProbe","member":"Add","args":[{"missing":true}]})", 449, "Add"},
      {"type mismatch inside the member", R"({"progid":"Tolvamer.InvokeProbe","member":"Add","args":["abc"]})", 13, "Type mismatch"},
      {"unknown handle", R"({"handle":7,"member":"Add","args":[1]})", 424, "7"},
      {"unknown handle argument", R"({"progid":"Tolvamer.InvokeProbe","member":"Echo","args":[{"handle":7}]})", 424, "7"},
      {"no progid or handle", R"({"member":"Add"})", 5, "progid"},
      {"both progid and handle", R"({"progid":"Tolvamer.InvokeProbe","handle":1})", 5, "progid"},
      {"unknown kind", R"({"progid":"Tolvamer.InvokeProbe","member":"Add","kind":"put"})", 5, "put"},
      {"args not an array", R"({"progid":"Tolvamer.InvokeProbe","member":"Add","args":5})", 5, "args"},
      {"member not a text", R"({"progid":"Tolvamer.InvokeProbe","member":5})", 5, "member"},
      {"progid not a text", R"({"progid":5})", 5, "progid"},
      {"keep not a Boolean", R"({"progid":"Tolvamer.InvokeProbe","keep":"yes"})", 5, "keep"},
      {"misspelt field", R"({"progid":"Tolvamer.InvokeProbe","member":"Add","arg":[1]})", 5, "arg"},
      {"arguments without member", R"({"progid":"Tolvamer.InvokeProbe","args":[1]})", 5, "member"},
      {"handle without member", R"({"handle":1})", 5, "member"},
      {"not a date", R"({"progid":"Tolvamer.InvokeProbe","member":"Echo","args":[{"date":"yesterday"}]})", 13, "yesterday"},
      {"member raises", R"({"progid":"Tolvamer.InvokeProbe","member":"Fail"})", 1001, "It failed"},
      {"member throws", R"({"progid":"Tolvamer.InvokeProbe","member":"Crash"})", 51, "boom"},
      {"member throws something else", R"({"progid":"Tolvamer.InvokeProbe","member":"Stop"})", 51, ""},
      {"invalid UTF-8 in the request", "{\"progid\":\"\xff\"}", 5, "Invalid JSON"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line = ask(c.request);
    // The answer must stay on one line so a host reading line by line receives it whole.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    Json answer = Json::parse(line);
    ASSERT_TRUE(answer.contains("error")) << line;
    // A failed call has no result or byref next to its error.
    EXPECT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer["error"]["number"], c.number);
    EXPECT_TRUE(answer["error"]["source"].is_string());
    EXPECT_NE(answer["error"]["description"].get<std::string>().find(c.inDescription), std::string::npos)
        << line;
  }
}

TEST_F(InvokeBridgeTest, RaisedErrorsKeepTheirSource) {
  Json answer = Json::parse(ask(R"({"progid":"Tolvamer.InvokeProbe","member":"Fail"})"));
  EXPECT_EQ(answer, Json::parse(R"({"error":{"number":1001,"source":"Probe","description":"It failed"}})"));
}

// A call that fails does not leave the created object in the bridge, even when keep was asked for.
TEST_F(InvokeBridgeTest, AFailedCallKeepsNoObject) {
  Json answer = Json::parse(ask(R"({"progid":"Tolvamer.InvokeProbe","member":"Fail","keep":true})"));
  EXPECT_TRUE(answer.contains("error"));
  EXPECT_EQ(bridge.handles().size(), 0u);
}

// An empty line, or one of only spaces, tabs and carriage returns, gets no answer at all.
TEST_F(InvokeBridgeTest, BlankLinesGetNoAnswer) {
  EXPECT_FALSE(bridge.handleLine("").has_value());
  EXPECT_FALSE(bridge.handleLine("  \t\r").has_value());
}

// 100000 nested brackets must come back as error 5, the code used for invalid JSON, rather than
// overflow the parser.
TEST_F(InvokeBridgeTest, DeeplyNestedRequestIsAnErrorLine) {
  std::string deep = R"({"progid":"Tolvamer.InvokeProbe","member":"Echo","args":[)" + std::string(100000, '[') +
                     std::string(100000, ']') + "]}";
  Json answer = Json::parse(ask(deep));
  ASSERT_TRUE(answer.contains("error"));
  EXPECT_EQ(answer["error"]["number"], 5);
}

// runInvokeLoop strips the CRLF, skips blank and whitespace-only lines, answers a bad line with an
// error and goes on, answers a last line without a line break, and returns 0. Five input lines
// give three output lines.
TEST_F(InvokeBridgeTest, LoopAnswersEveryLineInOrder) {
  std::istringstream in(
      "{\"progid\":\"Tolvamer.InvokeProbe\",\"member\":\"Add\",\"args\":[1,1]}\r\n"
      "\n"
      "not json\n"
      "   \n"
      "{\"progid\":\"Tolvamer.InvokeProbe\",\"member\":\"Add\",\"args\":[2,2]}");  // no final line break
  std::ostringstream out;
  EXPECT_EQ(runInvokeLoop(in, out), 0);
  std::istringstream lines(out.str());
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l);) got.push_back(l);
  ASSERT_EQ(got.size(), 3u) << out.str();
  EXPECT_EQ(got[0], R"({"result":2,"byref":[1,1]})");
  EXPECT_NE(got[1].find("\"error\""), std::string::npos);
  EXPECT_EQ(got[2], R"({"result":4,"byref":[2,2]})");
}

// A bridge for a site: the file classes map the paths they are given into the site's served
// folder and refuse everything outside it, also for an object kept from an earlier line after
// another object came and went in between.
class InvokeSiteTest : public ::testing::Test {
 protected:
  // Makes the file classes such as clsIniFile, clsFindFile and CGUnzipFiles available by progid.
  static void SetUpTestSuite() { registerAllClasses(); }
  void SetUp() override {
    // Thread state is reset before and after each test so nothing left by one test reaches the
    // next.
    host::resetThreadState();
    for (const char* f : {"conf", "docs", "in"}) std::filesystem::create_directories(site / f);
    site.write("conf/a.ini", "[s]\r\nk=inside\r\n");
    site.write("docs/a.txt", "x");
    ASSERT_TRUE(test::makeZip(site / "in/a.zip", {{"top.txt", "top"}}));
    outside.write("a.ini", "[s]\r\nk=outside\r\n");
    outside.write("b.txt", "y");
    ASSERT_TRUE(test::makeZip(outside / "b.zip", {{"top.txt", "outside"}}));
  }
  void TearDown() override { host::resetThreadState(); }

  // Creates progid and keeps it, sets one property, lets a VBProcess come and go (it empties
  // the shared page slots), then calls member with args on the kept object.
  Json keptCall(InvokeBridge& bridge, const std::string& progid, const std::string& let, const Json& letArgs,
                const std::string& member, const Json& args, const std::string& after = "") {
    // The created object is kept, and its property is set with a let in the same line.
    Json created = Json::parse(*bridge.handleLine(
        Json{{"progid", progid}, {"member", let}, {"kind", "let"}, {"args", letArgs}, {"keep", true}}.dump()));
    // If creation failed, the error answer is returned as it is, so the test shows the failure.
    if (!created.contains("handle")) return created;
    // A VBProcess is created without keep and so goes away at once, which checks that the kept
    // object still works afterwards.
    bridge.handleLine(R"({"progid":"Tolvamer.VBProcess"})");
    Json answer = Json::parse(*bridge.handleLine(Json{{"handle", created["handle"]}, {"member", member}, {"args", args}}.dump()));
    // When after is given, the test reads that property after the call, in place of the call's own
    // result.
    if (!after.empty())
      answer = Json::parse(*bridge.handleLine(Json{{"handle", created["handle"]}, {"member", after}, {"kind", "get"}}.dump()));
    // Releasing the handle means the next case through the same bridge starts from an empty set of
    // kept objects.
    bridge.handleLine(Json{{"handle", created["handle"]}, {"release", true}}.dump());
    return answer;
  }

  test::TempFolder site, outside;
};

TEST_F(InvokeSiteTest, IniFilesInsideTheSiteOnly) {
  // The first bridge serves the site folder; noSite has no site, so the file classes can find
  // nothing.
  InvokeBridge bridge(site.path());
  InvokeBridge noSite;
  struct Case {
    const char* name;
    InvokeBridge* bridge;
    std::string path, value;
  };
  // "unknown value" is what GetSetting answered for the file it could not read here, whether
  // outside the site, climbing out, or with no site at all.
  for (const Case& c : {Case{"site path", &bridge, "/conf/a.ini", "inside"},
                        Case{"name relative to the site root", &bridge, "conf/a.ini", "inside"},
                        Case{"physical path inside the site", &bridge, site / "conf/a.ini", "inside"},
                        Case{"physical path outside the site", &bridge, outside / "a.ini", "unknown value"},
                        Case{"climbing out", &bridge, "/../a.ini", "unknown value"},
                        Case{"a bridge without a site", &noSite, "/conf/a.ini", "unknown value"}}) {
    Json answer = keptCall(*c.bridge, "Tolvamer.clsIniFile", "INIFilePath", Json::array({c.path}), "GetSetting",
                           Json::array({"s", "k"}));
    EXPECT_EQ(answer["result"], c.value) << c.name << " " << answer.dump();
  }
}

TEST_F(InvokeSiteTest, FileSearchInsideTheSiteOnly) {
  InvokeBridge bridge(site.path());
  struct Case {
    const char* name;
    std::string root;
    int files;
  };
  for (const Case& c : {Case{"site path", "/docs", 1}, Case{"physical path inside the site", site / "docs", 1},
                        Case{"physical path outside the site", outside.path(), 0}, Case{"climbing out", "/..", 0}}) {
    Json answer = keptCall(bridge, "Tolvamer.clsFindFile", "sCurrentSearchFolder", Json::array({""}), "BeginSearch",
                           Json::array({c.root, "*.*", true}), "srNumFilesFound");
    EXPECT_EQ(answer["result"], c.files) << c.name << " " << answer.dump();
  }
}

TEST_F(InvokeSiteTest, UnzipInsideTheSiteOnly) {
  InvokeBridge bridge(site.path());
  struct Case {
    const char* name;
    std::string zip, dir;
    int code;  // -1: any code but 0
    std::string written;
  };
  // A zip outside the site answers 9, and a folder climbing out answers 3. Only the first case
  // writes a file, out1/top.txt inside the site.
  for (const Case& c : {Case{"site paths", "/in/a.zip", "/out1/", 0, site / "out1/top.txt"},
                        Case{"an archive outside the site", outside / "b.zip", "/out2/", 9, ""},
                        Case{"a folder climbing out", "/in/a.zip", "/../x/", 3, ""},
                        // Read as a site path below the root, which holds no such folder.
                        Case{"a physical folder outside the site", "/in/a.zip", outside / "x/", -1, ""}}) {
    Json answer = keptCall(bridge, "Tolvamer.CGUnzipFiles", "ExtractDir", Json::array({c.dir}), "Unzip",
                           Json::array({c.zip, ""}));
    if (c.code == -1) {
      EXPECT_NE(answer["result"], 0) << c.name << " " << answer.dump();
    } else {
      EXPECT_EQ(answer["result"], c.code) << c.name << " " << answer.dump();
    }
    if (!c.written.empty()) {
      EXPECT_TRUE(std::filesystem::exists(c.written)) << c.name;
    }
  }
  // The refused cases must have written nothing, neither inside the site nor in the outside
  // folder.
  EXPECT_FALSE(std::filesystem::exists(site / "out2"));
  EXPECT_FALSE(std::filesystem::exists(outside / "x"));
}

}  // namespace
}  // namespace tv::app
