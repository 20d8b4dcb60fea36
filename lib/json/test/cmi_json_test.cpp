// Behaviour of libcmijson: the dialect table is the contract that the
// integration layer and the provider plug-ins rely on.
#include <algorithm>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cmijson/cmi_json.h"
#include "cmi_json_trace.h"

namespace {

constexpr int32_t FORMAT_ERROR = 300003;

// Parses a document the way the plug-ins do: through the front.
struct Parsed {
  int32_t status = 0;  // 0 or the node's last error
  CMI_JSON_Ptr node;   // null when the front refused the text
  const char* stop = nullptr;
};

Parsed parse_doc(const std::string& text) {
  Parsed r;
  CMI_JSON_Util front(text);
  r.node = front.getParser();
  if (!r.node) {
    r.status = front.get_last_error();
    return r;
  }
  r.stop = r.node->parse();
  r.status = r.stop ? 0 : r.node->get_last_error();
  return r;
}

// One row of the dialect: a document, the status of its parse and, when it
// parses, its printed (document) form.
struct DialectCase {
  const char* input;
  int32_t status;
  const char* printed;
  const char* why;
};

const DialectCase kDialect[] = {
    // Objects.
    {R"({"a":"x","b":"y"})", 0, R"({"a":"x","b":"y"})", "plain pairs"},
    {R"({"b":1,"a":true})", 0, R"({"a":"true","b":"1"})", "keys sorted, scalars printed quoted"},
    {R"({"a":"x","a":"y"})", 0, R"({"a":"x"})", "the first value of a key stays"},
    {R"({"a":""})", 0, "{}", "a pair with an empty string value is dropped"},
    {R"({"":"x"})", 0, "{}", "a pair with an empty key is dropped"},
    {R"({":"x"})", 0, "{}", "a key of one quote is empty"},
    {R"({"a:"x"})", 0, R"({"a":"x"})", "a key's lone opening quote goes"},
    {R"({a":"x"})", 0, R"({"a":"x"})", "and so does a lone closing one"},
    {"{}", 0, "{}", "empty object"},
    {"{ }", 0, "{}", "spaces skipped before a key"},
    {R"({"a":"x",})", 0, R"({"a":"x"})", "trailing comma accepted"},
    {R"({a:"1"})", 0, R"({"a":"1"})", "unquoted key"},
    {R"({"a" :"x"})", 0, R"({"a":"x"})", "a space before the colon is not part of the key"},
    {"{\n\"a\":\"x\"}", 0, R"({"a":"x"})", "a line feed before a key is skipped"},
    {R"({a b :"x"})", 0, R"({"a b":"x"})", "a blank inside an unquoted key stays"},
    {R"({"a\ ":"x"})", 0, R"({"a\ ":"x"})", "a protected trailing blank stays in the key"},
    {R"({a\  :"x"})", 0, R"({"a\ ":"x"})", "only the protected one of trailing blanks stays"},
    {R"({a\\ :"x"})", 0, R"({"a\\":"x"})", "a blank after a protected backslash goes"},
    {R"({"a":-5})", 0, R"({"a":"-5"})", "negative number"},
    {R"({"a":-x})", FORMAT_ERROR, nullptr, "minus not followed by a digit"},
    {R"({"a":1.5e3,"b":12ab})", 0, R"({"a":"1.5e3","b":"12ab"})",
     "numbers are not checked further"},
    {R"({"a":12 })", 0, R"({"a":"12"})", "a space after a number is not part of it"},
    {R"({"a":12\ })", 0, R"({"a":"12\ "})", "a protected space after a number stays"},
    {R"({"a":12"})", FORMAT_ERROR, nullptr, "a quote inside a number"},
    {R"({"a":maybe})", FORMAT_ERROR, nullptr, "a word other than true, false, null"},
    {R"({"a":NULL,"b":False})", 0, R"({"a":"NULL","b":"False"})",
     "words in any case, kept as written"},
    {R"({"a":true })", 0, R"({"a":"true"})", "a space after a word is not part of it"},
    {R"({"a":tr ue})", FORMAT_ERROR, nullptr, "a space inside a word makes it another word"},
    {R"({"a":"x}y"})", FORMAT_ERROR, nullptr, "an unprotected brace inside a string value"},
    {R"({"a":"x\}y"})", 0, R"({"a":"x\}y"})", "a protected brace stays protected in the text"},
    {R"({"a":"x\"y"})", 0, R"({"a":"x\"y"})", "a protected quote stays protected"},
    {R"({"a":"x\"})", FORMAT_ERROR, nullptr, "a value ending in a backslash swallows its quote"},
    {R"({"a":"\\}"})", FORMAT_ERROR, nullptr, "a protected backslash leaves the brace bare"},
    {R"({"a":"1, 2: [3] {4"})", 0, R"({"a":"1, 2: [3] {4"})",
     "unprotected , : [ ] { in a string value"},
    {R"({"a}":"x"})", FORMAT_ERROR, nullptr, "an unprotected brace inside a key"},
    {R"({:""s"a":1})", FORMAT_ERROR, nullptr, "a key cannot begin with its colon"},
    {R"({"a":"x",:"y"})", FORMAT_ERROR, nullptr, "nor a later key"},
    {R"({"a":"b)", 0, "{}", "a truncated string value is dropped"},
    {R"({"a":})", FORMAT_ERROR, nullptr, "a brace where a value is awaited"},
    {"{\"a\":\t\"x\"}", 0, R"({"a":"x"})", "a tab before a value is ignored"},
    {R"({"a":"x" , "b":"y"})", 0, R"({"a":"x","b":"y"})", "spaces after a string value"},
    {R"({"o":{"p":"q"},"r":["s"]})", 0, R"({"o":{"p":"q"},"r":["s"]})", "nested object and array"},
    {R"({"a":{},"b":[]})", 0, R"({"a":{},"b":[]})", "empty nested containers"},
    {R"({"a":[1,]})", 0, R"({"a":["1"]})", "trailing comma in a nested array"},
    {R"({"":{"x":"y"}})", 0, R"({"":{"x":"y"}})", "a nested container is kept under an empty key"},
    {R"({"a":[{"b":"c"},{"d":"e"}]})", 0, R"({"a":[{"b":"c"},{"d":"e"}]})", "objects in an array"},
    {R"({"a":"x")", 0, R"({"a":"x"})", "an object may end with the text"},
    {R"({"a":"x","b":"y)", 0, R"({"a":"x"})", "an open value at the end is dropped"},
    {R"({"a":{"b":"c")", 0, R"({"a":{"b":"c"}})", "a nested object may end with the text"},
    {R"({"a":[)", FORMAT_ERROR, nullptr, "an array cut after its bracket"},
    {R"({"a":["x")", FORMAT_ERROR, nullptr, "an array cut before its closing bracket"},
    {R"({"a":"x"} and more)", 0, R"({"a":"x"})", "text after the closing brace is not read"},
    {"", FORMAT_ERROR, nullptr, "the empty text"},
    {" {}", FORMAT_ERROR, nullptr, "the front refuses a leading space"},
    {"x", FORMAT_ERROR, nullptr, "the front refuses anything but { and ["},
    // Arrays.
    {"[]", 0, "[]", "empty array"},
    {R"(["a","b"])", 0, R"(["a","b"])", "two strings"},
    {"[1, 2 ,3]", 0, R"(["1","2","3"])", "a space after a number is not part of it"},
    {"[ \" a \" ]", 0, R"([" a "])", "blanks inside a string stay"},
    {R"(["a",])", 0, R"(["a"])", "trailing comma"},
    {R"(["",""])", 0, "[]", "empty strings are dropped"},
    {R"(["a]b"])", FORMAT_ERROR, nullptr, "an unprotected bracket inside a string"},
    {R"(["a\]b"])", 0, R"(["a\]b"])", "a protected bracket stays protected"},
    {R"(["a}b{"])", 0, R"(["a}b{"])", "braces need no protection in array strings"},
    {"[true,FALSE,null]", 0, R"(["true","FALSE","null"])", "words as written"},
    {"[tRuE,falsE,NuLl]", 0, R"(["tRuE","falsE","NuLl"])", "words in any mix of cases"},
    {"[nul]", FORMAT_ERROR, nullptr, "a word one letter short"},
    {"[falsey]", FORMAT_ERROR, nullptr, "a word one letter long"},
    {"[fals1]", FORMAT_ERROR, nullptr, "a word wrong in its last letter"},
    {"[trUE,tru e]", FORMAT_ERROR, nullptr, "a blank inside a word"},
    {"[yes]", 0, "[]", "letters that start no value are ignored"},
    {"[nope]", FORMAT_ERROR, nullptr, "a word other than true, false, null"},
    {"[-1,-x]", FORMAT_ERROR, nullptr, "minus not followed by a digit"},
    {R"([1"])", FORMAT_ERROR, nullptr, "a quote inside a number"},
    {R"([{"k":"v"},{"k":"w"}])", 0, R"([{"k":"v"},{"k":"w"}])", "objects in an array"},
    {"[[1],[2]]", 0, R"([["1"],["2"]])", "arrays in an array"},
    {"[", FORMAT_ERROR, nullptr, "nothing after the bracket"},
    {R"(["a")", FORMAT_ERROR, nullptr, "the text ends before the closing bracket"},
    {R"(["a"] tail)", 0, R"(["a"])", "text after the closing bracket is not read"},
};

TEST(CmiJsonDialect, TableOfAcceptedRejectedAndPrinted) {
  for (const DialectCase& c : kDialect) {
    SCOPED_TRACE(std::string(c.why) + ": " + c.input);
    Parsed r = parse_doc(c.input);
    EXPECT_EQ(r.status, c.status);
    if (c.status != 0) {
      EXPECT_EQ(r.stop, nullptr);
      continue;
    }
    ASSERT_NE(r.stop, nullptr);
    EXPECT_EQ(r.node->get_JSON_string(), c.printed);
    EXPECT_TRUE(r.node->get_last_error_string().empty());
  }
}

TEST(CmiJsonDialect, PrintedFormParsesBackToTheSameTree) {
  for (const DialectCase& c : kDialect) {
    if (c.status != 0) continue;
    SCOPED_TRACE(c.input);
    Parsed again = parse_doc(c.printed);
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(again.node->get_JSON_string(), c.printed);
  }
}

// Trackers answer with indented documents: whitespace between tokens, CRLF
// line ends included, reads as the compact form does, with tracing on or off.
TEST(CmiJsonDialect, PrettyPrintedDocumentsReadAsTheirCompactForms) {
  struct Pretty {
    const char* pretty;
    const char* compact;
  };
  const Pretty cases[] = {
      {"{\n  \"id\": 42,\n  \"ok\": true\n}", R"({"id":42,"ok":true})"},
      {"{\r\n\t\"a\" : \"x\" ,\r\n\t\"b\" :\t-7\r\n}\r\n", R"({"a":"x","b":-7})"},
      {"{\n  \"task\": {\n    \"state\": \"open\",\n    \"n\": 1.5\n  },\n"
       "  \"tags\": [\n    \"x\" ,\n    null ,\n    3\n  ]\n}",
       R"({"task":{"state":"open","n":1.5},"tags":["x",null,3]})"},
      {"[\n  {\n    \"k\" : \"v\"\n  } ,\n  [ 1 , 2 ]\r\n]", R"([{"k":"v"},[1,2]])"},
      {"[\r\n  FALSE\t,\r\n  12\r\n]", "[FALSE,12]"},
      {"{ \"a\" : { } , \"b\" : [ ] , \"c\" : \" spaced \" }", R"({"a":{},"b":[],"c":" spaced "})"},
  };
  auto discard = [](void*, const char*) {};
  for (const Pretty& c : cases) {
    SCOPED_TRACE(c.pretty);
    Parsed want = parse_doc(c.compact);
    ASSERT_EQ(want.status, 0);
    for (int level : {0, 5}) {
      if (level) {
        cmijson_trace_set_sink(discard, nullptr);
        CMI_JSON_Base::setup_trace(level);
      }
      Parsed got = parse_doc(c.pretty);
      CMI_JSON_Base::setup_trace(0);
      cmijson_trace_clear_subsys();
      cmijson_trace_set_sink(nullptr, nullptr);
      ASSERT_EQ(got.status, 0) << "trace level " << level;
      EXPECT_EQ(got.node->get_JSON_string(), want.node->get_JSON_string())
          << "trace level " << level;
    }
  }
  // Keys are found under their plain names.
  Parsed doc = parse_doc("{\r\n  \"id\" : 42 ,\r\n  \"state\" :\"open\"\r\n}");
  auto* obj = dynamic_cast<CMI_JSON_Object*>(doc.node.get());
  ASSERT_NE(obj, nullptr);
  ASSERT_NE(obj->get_value("id"), nullptr);
  EXPECT_EQ(obj->get_value("id")->toString(), "42");
  ASSERT_NE(obj->get_value("state"), nullptr);
  EXPECT_EQ(obj->get_value("state")->toString(), "open");
}

TEST(CmiJsonDialect, ParseStopsAtTheClosingCharacter) {
  CMI_JSON_Object obj(R"({"o":{"p":"q"},"r":["s"]} rest)");
  const char* stop = obj.parse();
  ASSERT_NE(stop, nullptr);
  EXPECT_STREQ(stop, "} rest");

  // The array of a front reads the text after the bracket.
  Parsed arr = parse_doc("[1]");
  ASSERT_EQ(arr.node->get_type(), JSON_ARRAY);
  EXPECT_STREQ(arr.stop, "]");

  Parsed open = parse_doc(R"({"a":"x")");
  ASSERT_NE(open.stop, nullptr);
  EXPECT_EQ(*open.stop, '\0');
}

TEST(CmiJsonDialect, ObjectParsedDirectlyNeedsNoBrace) {
  // The integration layer constructs the object itself; the opening brace
  // is skipped like a space.
  CMI_JSON_Object obj(R"("a":"x"})");
  ASSERT_NE(obj.parse(), nullptr);
  EXPECT_EQ(obj.get_JSON_string(), R"({"a":"x"})");
}

TEST(CmiJsonDialect, ChildrenAreValuesNestedObjectsAndArrays) {
  CMI_JSON_Object obj(R"({"o":{"p":"q"},"r":["s","t"],"v":-5})");
  ASSERT_NE(obj.parse(), nullptr);
  EXPECT_EQ(obj.get_value("o")->get_type(), JSON_OBJECT);
  EXPECT_EQ(obj.get_value("r")->get_type(), JSON_ARRAY);
  EXPECT_EQ(obj.get_value("v")->get_type(), JSON_VALUE);
  EXPECT_EQ(obj.get_value("v")->toString(), "-5");
  EXPECT_EQ(obj.get_value("missing"), nullptr);
  EXPECT_EQ(obj.toString(), "{o:{p:q},r:[s,t],v:-5}");
  auto r = std::static_pointer_cast<CMI_JSON_Array>(obj.get_value("r"));
  EXPECT_EQ(r->num_values(), 2);
  EXPECT_EQ(r->toString(), "[s,t]");
}

TEST(CmiJsonDialect, FailedParseKeepsWhatCameBefore) {
  CMI_JSON_Object obj(R"({"a":"x","b":-q})");
  EXPECT_EQ(obj.parse(), nullptr);
  EXPECT_EQ(obj.get_last_error(), FORMAT_ERROR);
  EXPECT_EQ(obj.get_JSON_string(), R"({"a":"x"})");

  // A failed nested object is not added to an object ...
  CMI_JSON_Object outer(R"({"a":"x","n":{"k":"v}"}})");
  EXPECT_EQ(outer.parse(), nullptr);
  EXPECT_EQ(outer.get_value("n"), nullptr);

  // ... but stays appended in an array.
  Parsed arr = parse_doc(R"([{"k":"v}"}])");
  EXPECT_EQ(arr.status, FORMAT_ERROR);
  EXPECT_EQ(std::static_pointer_cast<CMI_JSON_Array>(arr.node)->num_values(), 1);
}

TEST(CmiJsonDialect, FlatObjectsInAnyKeyOrder) {
  std::string doc = "{";
  for (int i = 999; i >= 0; --i) {
    doc += "\"k" + std::to_string(i) + "\":\"" + std::to_string(i) + "\"";
    if (i) doc += ",";
  }
  doc += "}";
  CMI_JSON_Object obj(doc);
  ASSERT_NE(obj.parse(), nullptr);
  EXPECT_EQ(obj.size(), 1000u);
  std::string prev;
  for (const auto& [k, v] : obj) {
    EXPECT_LT(prev, k);
    prev = k;
    EXPECT_EQ(std::string("k").append(v->toString()), k);
  }
}

std::string nested(const char* open, const char* close, int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  s += "\"x\"";
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

// Large objects out of order: keys sharing long prefixes, bytes above 0x7f
// and repeated keys come out in byte order, each with its first value. The
// rows vary how many values each byte of a key takes (two, digits, nearly
// every byte), which decides how the sort groups bytes into passes.
TEST(CmiJsonDialect, LargeUnorderedObjectsMatchAnOrderedMap) {
  std::string wide;
  for (int c = 0x21; c < 0xff; ++c) {
    if (!std::strchr("\":\\{}[],", c)) wide += static_cast<char>(c);
  }
  struct Row {
    std::string alphabet;
    const char* prefix;  // put before half of the keys
    int max_len;
  } rows[] = {
      {"ab\xc3\xa9z9", "commonprefix", 10}, {"0123456789", "k", 7}, {"ab", "", 12}, {wide, "x", 9}};
  std::mt19937 rng(11);
  for (const Row& row : rows) {
    for (int round = 0; round < 4; ++round) {
      std::map<std::string, std::string> want;
      std::string doc = "{";
      for (int i = 0; i < 3000; ++i) {
        std::string key = rng() % 2 ? row.prefix : "";
        const int len = 1 + static_cast<int>(rng() % static_cast<unsigned>(row.max_len));
        for (int c = 0; c < len; ++c) key += row.alphabet[rng() % row.alphabet.size()];
        const std::string value = std::to_string(i);
        want.emplace(key, value);  // the first value of a key stays
        doc += (i ? ",\"" : "\"") + key + "\":\"" + value + "\"";
      }
      doc += "}";
      CMI_JSON_Object obj(doc);
      ASSERT_NE(obj.parse(), nullptr);
      std::vector<std::pair<std::string, std::string>> got;
      for (const auto& [k, v] : obj) got.emplace_back(k, v->toString());
      const std::vector<std::pair<std::string, std::string>> ordered(want.begin(), want.end());
      EXPECT_EQ(got, ordered) << "alphabet of " << row.alphabet.size() << ", round " << round;
    }
  }
}

TEST(CmiJsonLimits, NestingDeeperThan512IsRefused) {
  struct Row {
    const char* open;
    const char* close;
  } rows[] = {{"{\"a\":", "}"}, {"[", "]"}, {"[{\"a\":", "}]"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.open);
    const int per = std::strlen(row.open) > 4 && row.open[0] == '[' ? 2 : 1;
    EXPECT_EQ(parse_doc(nested(row.open, row.close, 512 / per)).status, 0);
    EXPECT_EQ(parse_doc(nested(row.open, row.close, 512 / per + 1)).status, FORMAT_ERROR);
    EXPECT_EQ(parse_doc(nested(row.open, row.close, 200000)).status, FORMAT_ERROR);
  }
}

TEST(CmiJsonObject, PairsKeepTheFirstValueAndShareChildren) {
  auto x = std::make_shared<CMI_JSON_Value>("x");
  auto y = std::make_shared<CMI_JSON_Value>("y");
  CMI_JSON_Object obj;
  obj.add_pair("b", x);
  obj.add_pair("b", y);
  obj.add_pair("a", nullptr);
  EXPECT_EQ(obj.get_value("b"), x);
  // A null child prints nothing after its colon and has no value.
  EXPECT_EQ(obj.get_JSON_string(), R"({"a":,"b":"x"})");
  EXPECT_EQ(obj.get_value("a"), nullptr);
  EXPECT_NE(obj.find("a"), obj.end());

  CMI_JSON_Object copy(obj);
  EXPECT_EQ(copy.get_value("b"), x);
  CMI_JSON_Object other;
  other.add_pair("b", y);
  other.add_pair("c", y);
  copy.append(other);
  EXPECT_EQ(copy.get_value("b"), x);
  EXPECT_EQ(copy.get_value("c"), y);

  copy.remove_pair("c");
  copy.clear_map();
  EXPECT_EQ(copy.size(), 0u);
  EXPECT_EQ(y.use_count(), 3);  // here and twice in `other`: dropping frees nothing shared
  EXPECT_EQ(obj.get_JSON_string(), R"({"a":,"b":"x"})");

  CMI_JSON_Object assigned;
  assigned = obj;
  assigned = assigned;
  EXPECT_EQ(assigned.get_value("b"), x);
}

// Pairs added to a large sorted object are merged in: the first value of a
// key stays, whether it was in the sorted part or added since.
TEST(CmiJsonObject, EditsOfALargeObjectKeepOrderAndFirstValues) {
  CMI_JSON_Object obj;
  auto val = [](const std::string& v) { return std::make_shared<CMI_JSON_Value>(v); };
  for (int i = 0; i < 100; i += 2) obj.add_pair("k" + std::to_string(1000 + i), val("old"));
  ASSERT_EQ(obj.size(), 50u);  // sorted now
  // One pair at a time: a new key, then a key present already.
  obj.add_pair("k1001", val("one"));
  EXPECT_EQ(obj.size(), 51u);
  obj.add_pair("k1004", val("dup"));
  EXPECT_EQ(obj.size(), 51u);
  EXPECT_EQ(obj.get_value("k1004")->toString(), "old");
  obj.remove_pair("k1001");
  for (int round = 0; round < 3; ++round) {
    // Added after the sort: a new key, a key already present, and one key
    // twice; out of order on purpose.
    obj.add_pair("k1099", val("new"));
    obj.add_pair("k1000", val("dup"));
    obj.add_pair("k1051", val("first"));
    obj.add_pair("k1051", val("second"));
    obj.add_pair("k0999", val("low"));
    obj.remove_pair("k1002");
    obj.add_pair("k1002", val("again"));
  }
  std::vector<std::string> keys;
  for (const auto& kv : obj) keys.push_back(kv.first);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
  EXPECT_EQ(obj.size(), 53u);
  EXPECT_EQ(obj.get_value("k1000")->toString(), "old");
  EXPECT_EQ(obj.get_value("k1051")->toString(), "first");
  EXPECT_EQ(obj.get_value("k1099")->toString(), "new");
  EXPECT_EQ(obj.get_value("k1002")->toString(), "again");
  EXPECT_EQ(obj.get_value("k0999")->toString(), "low");
}

// A removed pair keeps its place until the key comes back or another call
// needs the pairs: every reader sees it gone.
TEST(CmiJsonObject, ARemovedPairIsGoneForEveryReader) {
  auto val = [](const std::string& v) { return std::make_shared<CMI_JSON_Value>(v); };
  auto abc = [&] {
    CMI_JSON_Object o;
    for (const char* k : {"a", "b", "c"}) o.add_pair(k, val(k));
    return o;
  };
  CMI_JSON_Object ac;
  ac.add_pair("a", val("a"));
  ac.add_pair("c", val("c"));
  auto keys = [](const CMI_JSON_Object& o) {
    std::string k;
    for (const auto& kv : o) k += kv.first;
    return k;
  };
  struct Case {
    const char* label;
    std::function<std::string(CMI_JSON_Object&)> read;
    std::string want;
  } cases[] = {
      {"size", [](CMI_JSON_Object& o) { return std::to_string(o.size()); }, "2"},
      {"lookup", [](CMI_JSON_Object& o) { return std::string(o.get_value("b") ? "b" : "-"); }, "-"},
      {"walk", keys, "ac"},
      {"print", [](CMI_JSON_Object& o) { return o.get_JSON_string(); }, ac.get_JSON_string()},
      {"copy", [&](CMI_JSON_Object& o) { return keys(CMI_JSON_Object(o)); }, "ac"},
      {"append",
       [&](CMI_JSON_Object& o) {
         CMI_JSON_Object x;
         x.append(o);
         return keys(x);
       },
       "ac"},
      {"removed again",
       [&](CMI_JSON_Object& o) {
         o.remove_pair("b");
         return keys(o);
       },
       "ac"},
      {"another key added",
       [&](CMI_JSON_Object& o) {
         o.add_pair("d", val("d"));
         return keys(o);
       },
       "acd"},
      {"another key removed",
       [&](CMI_JSON_Object& o) {
         o.remove_pair("c");
         return keys(o);
       },
       "a"},
      {"added back",
       [&](CMI_JSON_Object& o) {
         o.add_pair("b", val("new"));
         return keys(o) + o.get_value("b")->toString();
       },
       "abcnew"},
  };
  for (const Case& c : cases) {
    CMI_JSON_Object o = abc();
    o.remove_pair("b");
    EXPECT_EQ(c.read(o), c.want) << c.label;
  }
}

TEST(CmiJsonObject, KeysOrderByUnsignedBytesPrefixFirst) {
  CMI_JSON_Object obj;
  for (const char* k : {"b", "\xc3\xa9", "ab", "a", "B"})
    obj.add_pair(k, std::make_shared<CMI_JSON_Value>("1"));
  std::vector<std::string> keys;
  for (const auto& kv : obj) keys.push_back(kv.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "ab", "b", "\xc3\xa9"}));
}

// Asks every container of the tree for its pairs or elements.
void read_as_pairs(const CMI_JSON_Ptr& n) {
  if (!n) return;
  if (n->get_type() == JSON_OBJECT) {
    for (const auto& kv : *std::static_pointer_cast<CMI_JSON_Object>(n)) read_as_pairs(kv.second);
  } else if (n->get_type() == JSON_ARRAY) {
    for (const auto& e : *std::static_pointer_cast<CMI_JSON_Array>(n)) read_as_pairs(e);
  }
}

// a is a parsed tree no one iterated (its objects hold what the parse
// found), b the same document after read_as_pairs: they read alike through
// lookups, sizes, the printers and copies. Only b is iterated.
void expect_alike(const CMI_JSON_Ptr& a, const CMI_JSON_Ptr& b, const std::string& where) {
  ASSERT_TRUE(a && b) << where;
  ASSERT_EQ(a->get_type(), b->get_type()) << where;
  EXPECT_EQ(a->get_JSON_string(), b->get_JSON_string()) << where;
  EXPECT_EQ(a->toString(), b->toString()) << where;
  EXPECT_EQ(a->get_masked_JSON_string(), b->get_masked_JSON_string()) << where;
  if (b->get_type() == JSON_OBJECT) {
    auto ao = std::static_pointer_cast<CMI_JSON_Object>(a);
    auto bo = std::static_pointer_cast<CMI_JSON_Object>(b);
    EXPECT_EQ(ao->size(), bo->size()) << where;
    for (const auto& [k, v] : *bo) {
      expect_alike(ao->get_value(k), v, where + "/" + k);
      EXPECT_EQ(ao->get_value(k), ao->get_value(k)) << where << "/" << k;  // one node each
      EXPECT_EQ(ao->get_value(k + '\x01'), nullptr) << where << "/" << k;
      if (!k.empty() && bo->find(k.substr(1)) == bo->end()) {
        EXPECT_EQ(ao->get_value(k.substr(1)), nullptr) << where << "/" << k;
      }
    }
    EXPECT_EQ(ao->get_value("\xff"), nullptr) << where;
    EXPECT_EQ(ao->get_value("") == nullptr, bo->get_value("") == nullptr) << where;
  } else if (b->get_type() == JSON_ARRAY) {
    auto aa = std::static_pointer_cast<CMI_JSON_Array>(a);
    auto ba = std::static_pointer_cast<CMI_JSON_Array>(b);
    ASSERT_EQ(aa->num_values(), ba->num_values()) << where;
    auto ai = aa->begin();
    for (const auto& e : *ba) expect_alike(*ai++, e, where + "[]");
  }
}

// A parsed object keeps what its parse found until someone asks for its
// pairs; every reader sees the same tree either way, and the nodes it hands
// out count as the pairs' would.
TEST(CmiJsonObject, ParsedObjectsReadAlikeBeforeAndAfterTheirPairsAreAskedFor) {
  std::string big = "{";  // out of key order, repeated keys, past the small sort
  for (int i = 0; i < 700; ++i) {
    big += (i ? ",\"k" : "\"k") + std::to_string((i * 37) % 500) + "\":";
    big += i % 3 ? "\"v" + std::to_string(i) + "\"" : "{\"i\":" + std::to_string(i) + "}";
  }
  big += "}";
  const std::string docs[] = {
      R"({"z":{"a_key_longer_than_any_inline_string":"1","b\:c":"2","b":{"x":["1",{"q":"r"}]}},)"
      R"("a":"x","a":"dup","":{"e":"f"},"password":{"k":"secret","l":["m"]},"e":{},"f":[]})",
      R"([{"b":"2","a":"1"},[{"c":{"d":"e"}}],"s",{}])",
      R"({"cut":{"b":"2","a":"1"},"open":{"x":"y")",
      "{\"list\":[" + big + "," + big + "],\"one\":" + big + "}",
      big,
  };
  for (const std::string& text : docs) {
    Parsed a = parse_doc(text), b = parse_doc(text);
    ASSERT_EQ(a.status, 0) << text;
    read_as_pairs(b.node);
    expect_alike(a.node, b.node, text.substr(0, 40));
    // Copies and appends of the parsed lists of the tree.
    if (a.node->get_type() == JSON_OBJECT) {
      auto ao = std::static_pointer_cast<CMI_JSON_Object>(a.node);
      CMI_JSON_Object copy(*ao), appended;
      appended.append(*ao);
      EXPECT_EQ(copy.get_JSON_string(), b.node->get_JSON_string());
      EXPECT_EQ(appended.get_JSON_string(), b.node->get_JSON_string());
      // Parsed again from its own text: the pairs are there already.
      const std::string before = ao->get_JSON_string();
      ASSERT_NE(ao->parse(), nullptr);
      EXPECT_EQ(ao->get_JSON_string(), before);
    }
    // Nodes handed out outlive the root, asked for their pairs afterwards.
    std::vector<CMI_JSON_Ptr> kept;
    if (a.node->get_type() == JSON_OBJECT) {
      auto bo = std::static_pointer_cast<CMI_JSON_Object>(b.node);
      for (const auto& kv : *bo)
        kept.push_back(std::static_pointer_cast<CMI_JSON_Object>(a.node)->get_value(kv.first));
    }
    a = Parsed();
    for (const CMI_JSON_Ptr& k : kept) {
      const std::string printed = k->get_JSON_string();
      read_as_pairs(k);
      EXPECT_EQ(k->get_JSON_string(), printed);
    }
  }
}

// A container with no children reads as empty however it got there (never
// given any, cleared, its last key removed, nested in a document that goes
// first), and takes children afterwards.
TEST(CmiJsonObject, ContainersWithoutChildrenReadAsEmptyAndTakeChildren) {
  auto root =
      std::make_shared<CMI_JSON_Object>(R"({"c":{"a":"1"},"e":{},"r":{"a":"1"},"t":{"a":"1"}})");
  ASSERT_NE(root->parse(), nullptr);
  auto nested = [&](const char* k) {
    return std::static_pointer_cast<CMI_JSON_Object>(root->get_value(k));
  };
  std::vector<std::shared_ptr<CMI_JSON_Object>> empties;
  empties.push_back(std::make_shared<CMI_JSON_Object>());
  empties.push_back(std::make_shared<CMI_JSON_Object>(std::string()));
  empties.push_back(nested("e"));
  empties.push_back(nested("c"));
  empties.back()->clear_map();
  empties.push_back(nested("r"));
  empties.back()->remove_pair("a");
  empties.push_back(nested("t"));
  for (const auto& kv : *empties.back()) (void)kv;  // its pairs asked for
  empties.back()->clear_map();
  empties.push_back(std::make_shared<CMI_JSON_Object>(*empties.front()));
  root.reset();  // the nested ones keep their document
  for (size_t i = 0; i < empties.size(); ++i) {
    CMI_JSON_Object& o = *empties[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(o.size(), 0u);
    EXPECT_TRUE(o.begin() == o.end());
    EXPECT_TRUE(o.find("a") == o.end());
    EXPECT_EQ(o.get_value("a"), nullptr);
    EXPECT_EQ(o.get_JSON_string(), "{}");
    o.remove_pair("a");
    o.clear_map();
    CMI_JSON_Object copy(o);
    copy.append(o);
    EXPECT_EQ(copy.get_JSON_string(), "{}");
    o.add_pair("b", std::make_shared<CMI_JSON_Value>("2"));
    o.add_pair("a", std::make_shared<CMI_JSON_Value>("1"));
    EXPECT_EQ(o.get_JSON_string(), R"({"a":"1","b":"2"})");
    EXPECT_EQ(o.size(), 2u);
  }

  auto doc = std::make_shared<CMI_JSON_Array>(R"([],["x"],["y"]])");
  ASSERT_NE(doc->parse(), nullptr);
  std::vector<std::shared_ptr<CMI_JSON_Array>> lists;
  for (const CMI_JSON_Ptr& e : *doc) lists.push_back(std::static_pointer_cast<CMI_JSON_Array>(e));
  ASSERT_EQ(lists.size(), 3u);
  lists[1]->clear_values();
  for (const CMI_JSON_Ptr& e : *lists[2]) (void)e;  // its elements asked for
  lists[2]->clear_values();
  lists.push_back(std::make_shared<CMI_JSON_Array>());
  lists.push_back(std::make_shared<CMI_JSON_Array>(*lists[0]));
  doc.reset();
  for (size_t i = 0; i < lists.size(); ++i) {
    CMI_JSON_Array& a = *lists[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(a.num_values(), 0);
    EXPECT_TRUE(a.begin() == a.end());
    std::vector<std::string> strings;
    a.get_string_list(strings);
    EXPECT_TRUE(strings.empty());
    EXPECT_EQ(a.get_JSON_string(), "[]");
    a.clear_values();
    a.add_entry(std::make_shared<CMI_JSON_Value>("1"));
    a.add_entry(nullptr);
    EXPECT_EQ(a.num_values(), 2);
    EXPECT_EQ(CMI_JSON_Array(a).num_values(), 2);
  }
}

TEST(CmiJsonArray, EntriesPrintersAndStringList) {
  CMI_JSON_Array arr;
  arr.add_entry(std::make_shared<CMI_JSON_Value>("x"));
  arr.add_entry(std::make_shared<CMI_JSON_Value>("y"));
  EXPECT_EQ(arr.get_JSON_string(), R"(["x","y"])");
  EXPECT_EQ(arr.toString(), "[x,y]");
  std::vector<std::string> list{"w"};
  arr.get_string_list(list);
  EXPECT_EQ(list, (std::vector<std::string>{"w", "x", "y"}));

  CMI_JSON_Object obj;
  obj.add_pair("b", std::make_shared<CMI_JSON_Value>("2"));
  obj.add_pair("a", std::make_shared<CMI_JSON_Array>(arr));
  EXPECT_EQ(obj.get_JSON_string(), R"({"a":["x","y"],"b":"2"})");
  EXPECT_EQ(obj.toString(), "{a:[x,y],b:2}");

  arr.clear_values();
  EXPECT_EQ(arr.num_values(), 0);
  EXPECT_EQ(arr.get_JSON_string(), "[]");
}

TEST(CmiJsonValue, ScalarsAndTheAbstractNode) {
  CMI_JSON_Value twelve("12");
  EXPECT_EQ(twelve.get_JSON_string(), "\"12\"");
  EXPECT_EQ(twelve.toString(), "12");
  EXPECT_EQ(CMI_JSON_Value("a\"b").get_JSON_string(), "\"a\"b\"");
  // A value has no node text to read.
  EXPECT_EQ(twelve.parse(), nullptr);
  EXPECT_EQ(twelve.get_last_error(), FORMAT_ERROR);
  EXPECT_TRUE(twelve.get_last_error_string().empty());

  EXPECT_STREQ(CMI_JSON_Object().get_type_string(), "JSON Object");
  EXPECT_STREQ(CMI_JSON_Array().get_type_string(), "JSON Array");
  EXPECT_STREQ(twelve.get_type_string(), "JSON Value");
  EXPECT_STREQ(CMI_JSON_Util("{}").get_type_string(), "Unknown type");
  EXPECT_EQ(CMI_JSON_Util("{}").parse(), nullptr);
}

TEST(CmiJsonValue, TextsOfEveryLengthSurviveCopiesAndAssignments) {
  // Short texts lie in the node, longer ones in a block of their own, parsed
  // ones in their document: each kind copied and assigned over every other.
  const std::vector<std::string> texts = {
      "", "x", "1234567", "12345678", "123456789", "a\"b\\c:{}", std::string(300, 'y')};
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      CMI_JSON_Value from_ref(a);
      std::string moved = a;
      CMI_JSON_Value from_temp(std::move(moved));
      CMI_JSON_Value from_chars(a.c_str());
      CMI_JSON_Value copy(from_ref);
      EXPECT_EQ(from_temp.toString(), a);
      EXPECT_EQ(from_chars.get_JSON_string(), "\"" + a + "\"");
      EXPECT_EQ(copy.toString(), a);
      copy = CMI_JSON_Value(b);
      EXPECT_EQ(copy.toString(), b) << a << " <- " << b;
      copy = from_ref;
      EXPECT_EQ(copy.get_JSON_string(), "\"" + a + "\"");
    }
  }
  // A parsed value given a short text, then a long one, then a short one,
  // outlives its document with the last.
  for (const std::string& last : texts) {
    CMI_JSON_Ptr v;
    {
      CMI_JSON_Object doc(R"({"k":"parsed text","o":{"p":"q"}})");
      ASSERT_NE(doc.parse(), nullptr);
      auto o = std::static_pointer_cast<CMI_JSON_Object>(doc.get_value("o"));
      v = o->get_value("p");
      auto& value = *std::static_pointer_cast<CMI_JSON_Value>(v);
      value = CMI_JSON_Value("short");
      value = CMI_JSON_Value(std::string(100, 'z'));
      value = CMI_JSON_Value(last);
      EXPECT_EQ(o->get_JSON_string(), R"({"p":")" + last + R"("})");
    }
    EXPECT_EQ(v->toString(), last);
  }
}

TEST(CmiJsonValue, CompareNoCase) {
  struct Row {
    const char* a;
    const char* b;
    int want;
  } rows[] = {
      {"ab", "AB", 0}, {"abc", "ab", -1}, {"ab", "abc", 1},  {"b", "A", 1},
      {"a", "b", -1},  {"", "", 0},       {"\xe9", "a", -1}, {"[", "a", -1},  // '[' is not folded
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.a) + " vs " + r.b);
    EXPECT_EQ(CMI_JSON_Base::compare_no_case(r.a, r.b), r.want);
  }
}

TEST(CmiJsonEscape, ProtectsTheSyntaxCharacters) {
  EXPECT_EQ(CMI_JSON_Object::escape_string("a b:{c}"), R"(a\ b\:\{c\})");
  EXPECT_EQ(CMI_JSON_Object::escape_string(R"(["x",y])"), R"(\[\"x\"\,y\])");
  EXPECT_EQ(CMI_JSON_Object::escape_string(R"(a\b)"), R"(a\b)");
  EXPECT_EQ(CMI_JSON_Object::remove_escape(R"(a\ b\:\{c\})"), "a b:{c}");
  EXPECT_EQ(CMI_JSON_Object::remove_escape(R"(ab\)"), R"(ab\)");
  EXPECT_EQ(CMI_JSON_Object::remove_escape(R"(a\nb)"), R"(a\nb)");
}

TEST(CmiJsonEscape, RemoveEscapeUndoesEscapeForEveryText) {
  std::mt19937 rng(42);
  const std::string alphabet = "ab\\{}[]:, \"\t\n\x01\xff";
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    const int n = static_cast<int>(rng() % 12);
    for (int j = 0; j < n; ++j) s += alphabet[rng() % alphabet.size()];
    ASSERT_EQ(CMI_JSON_Object::remove_escape(CMI_JSON_Object::escape_string(s)), s) << s;
  }
}

TEST(CmiJsonEscape, ReadsTheCurrentSyntaxCharacters) {
  char saved[sizeof CMI_JSON_Base::JSON_SYNTAX_CHARS];
  std::memcpy(saved, CMI_JSON_Base::JSON_SYNTAX_CHARS, sizeof saved);
  std::strcpy(CMI_JSON_Base::JSON_SYNTAX_CHARS, "#");
  EXPECT_EQ(CMI_JSON_Object::escape_string("a#b c"), R"(a\#b c)");
  EXPECT_EQ(CMI_JSON_Object::remove_escape(R"(a\#b\ c)"), R"(a#b\ c)");
  std::memcpy(CMI_JSON_Base::JSON_SYNTAX_CHARS, saved, sizeof saved);
  EXPECT_EQ(CMI_JSON_Object::escape_string("a b"), R"(a\ b)");
}

// True when the parser reads the escaped text as one token: every backslash
// pairs with the character after it and no syntax character is left bare.
// escape_string does not protect the backslash itself, so a text with an odd
// run of backslashes before a syntax character (or at its end) is not.
bool reads_back(const std::string& escaped) {
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\\') {
      if (++i == escaped.size()) return false;
    } else if (std::strchr("{}[]:, \"", escaped[i])) {
      return false;
    }
  }
  return true;
}

TEST(CmiJsonEscape, EscapedTextsRoundTripThroughADocument) {
  // A document built from escaped keys and values prints and parses back to
  // the same texts, for every non-empty text that reads back as one token.
  std::mt19937 rng(7);
  const std::string alphabet = "ab\\{}[]:, \"\t\n";
  auto text = [&](const std::string& prefix) {
    for (;;) {
      std::string t = prefix;
      const int n = 1 + static_cast<int>(rng() % 10);
      for (int j = 0; j < n; ++j) t += alphabet[rng() % alphabet.size()];
      if (reads_back(CMI_JSON_Object::escape_string(t))) return t;
    }
  };
  for (int round = 0; round < 200; ++round) {
    CMI_JSON_Object built;
    std::vector<std::pair<std::string, std::string>> want;
    for (int i = 0; i < 5; ++i) {
      std::string k = text(std::string("k").append(std::to_string(i))), v = text("");
      built.add_pair(CMI_JSON_Object::escape_string(k),
                     std::make_shared<CMI_JSON_Value>(CMI_JSON_Object::escape_string(v)));
      want.emplace_back(k, v);
    }
    const std::string doc = built.get_JSON_string();
    CMI_JSON_Object back(doc);
    ASSERT_NE(back.parse(), nullptr) << doc;
    EXPECT_EQ(back.get_JSON_string(), doc);
    for (const auto& [k, v] : want) {
      auto child = back.get_value(CMI_JSON_Object::escape_string(k));
      ASSERT_NE(child, nullptr) << doc;
      EXPECT_EQ(CMI_JSON_Object::remove_escape(child->toString()), v);
    }
  }
}

// Keys, strings and scalars of every length up to a few 16-byte blocks, at
// every offset in the text, end exactly at their closing character.
TEST(CmiJsonDialect, TokensEndAtTheirStopWhereverTheyLie) {
  for (size_t shift = 0; shift < 16; ++shift) {
    for (size_t len = 1; len < 40; ++len) {
      const std::string word(len, 'x'), digits(len, '7');
      const std::string text = std::string(shift, ' ') + "{\"" + word + "\":\"" + word +
                               "\",\"n\":[\"" + word + "\",-" + digits + "]}";
      CMI_JSON_Object obj(text);
      ASSERT_NE(obj.parse(), nullptr) << text;
      ASSERT_NE(obj.get_value(word), nullptr) << text;
      EXPECT_EQ(obj.get_value(word)->toString(), word);
      auto list = std::dynamic_pointer_cast<CMI_JSON_Array>(obj.get_value("n"));
      ASSERT_NE(list, nullptr) << text;
      std::vector<std::string> items;
      list->get_string_list(items);
      EXPECT_EQ(items, (std::vector<std::string>{word, "-" + digits}));
    }
  }
}

// The parser runs well-formed stretches a token at a time when tracing is
// off and character by character when it is on; both must read every text
// alike, malformed ones included.
TEST(CmiJsonDialect, TokenAndCharacterReadingsAgree) {
  struct Reading {
    int32_t status;
    std::string printed;
    size_t rest;  // length of the text from the stop position
    bool operator==(const Reading&) const = default;
  };
  auto read = [](const std::string& text) {
    Reading r{};
    CMI_JSON_Ptr node;
    if (!text.empty() && text[0] == '[') {
      CMI_JSON_Util front(text);
      node = front.getParser();
    } else {
      node = std::make_shared<CMI_JSON_Object>(text);
    }
    const char* stop = node->parse();
    r.status = stop ? 0 : node->get_last_error();
    r.printed = node->get_JSON_string();
    r.rest = stop ? std::strlen(stop) : 0;
    return r;
  };
  auto discard = [](void*, const char*) {};
  std::mt19937 rng(2024);
  const std::vector<std::string> pieces = {
      "{", "}", "[", "]", "\"", ":", ",", " ", "\\", "-", "1", "23", "a", "k", "true", "FALSE",
      "nul", "null", "x}", "\"k\":", "\"v\"", "\t", "\n", "{\"a\":", "[1,", "\"s\"]", "\r\n", "  ",
      "\\ ", " :", "1 ", "true\t", " ,\n", "\n}", "\t]",
      // escapes inside strings and keys, minus signs before and after digits
      "\"a\\\"b\"", "\"\\\\\"", "\"k\\:\":", "\\\"", "-12", "-1]", "-t", "\"-\""};
  for (int i = 0; i < 4000; ++i) {
    std::string text = rng() % 2 ? "{" : "[";
    const int n = static_cast<int>(rng() % 14);
    for (int j = 0; j < n; ++j) text += pieces[rng() % pieces.size()];
    const Reading fast = read(text);
    cmijson_trace_set_sink(discard, nullptr);
    CMI_JSON_Base::setup_trace(5);
    const Reading slow = read(text);
    CMI_JSON_Base::setup_trace(0);
    cmijson_trace_clear_subsys();
    cmijson_trace_set_sink(nullptr, nullptr);
    ASSERT_TRUE(fast == slow) << text << "\n fast: " << fast.status << " " << fast.printed << " "
                              << fast.rest << "\n slow: " << slow.status << " " << slow.printed
                              << " " << slow.rest;
  }
}

// A document given to a front or to an object with its brace is kept without
// the blanks every parse skips. Each text reads as its original: the same
// status, tree, stop and nested parses, the original taken from an object
// whose text starts with a blank (kept as given) or an array given the text
// after its bracket.
struct Reading {
  int32_t status;
  std::string printed;
  std::string readable;
  size_t rest;                      // length of the text from the stop position
  std::vector<std::string> nested;  // each nested container parsed again, printed
  bool operator==(const Reading&) const = default;
};

Reading read_node(const CMI_JSON_Ptr& node) {
  Reading r{};
  const char* stop = node->parse();
  r.status = stop ? 0 : node->get_last_error();
  r.printed = node->get_JSON_string();
  r.readable = node->toString();
  r.rest = stop ? std::strlen(stop) : 0;
  std::vector<CMI_JSON_Ptr> kids;
  if (auto* o = dynamic_cast<CMI_JSON_Object*>(node.get())) {
    for (const auto& kv : *o) kids.push_back(o->get_value(kv.first));
  } else if (auto* a = dynamic_cast<CMI_JSON_Array*>(node.get())) {
    for (const auto& e : *a) kids.push_back(e);
  }
  for (const CMI_JSON_Ptr& k : kids) {
    if (!k || k->get_type() == JSON_VALUE) continue;
    // It stops at the same closer (what follows it is the rest of the kept
    // document).
    const char* again = k->parse();
    r.nested.push_back(std::string(1, again ? *again : '-') + " " + k->get_JSON_string());
  }
  return r;
}

Reading read_kept(const std::string& text) {
  CMI_JSON_Util front(text);
  CMI_JSON_Ptr node = front.getParser();
  if (!node) return Reading{-1, "", "", 0, {}};
  return read_node(node);
}

Reading read_as_given(const std::string& text) {
  if (text[0] == '[') return read_node(std::make_shared<CMI_JSON_Array>(text.substr(1)));
  return read_node(std::make_shared<CMI_JSON_Object>(" " + text));
}

// Texts below 8 KB are kept as given: a NUL and filler after the text make
// it long enough, and end it for every parse.
std::string padded(const std::string& text) {
  return text + std::string(1, '\0') + std::string(8 << 10, 'x');
}

void expect_read_alike(const std::string& text) {
  const Reading kept = read_kept(padded(text));
  const Reading given = read_as_given(padded(text));
  auto show = [](const Reading& r) {
    std::string s = std::to_string(r.status) + " " + r.printed.substr(0, 200) + " " +
                    r.readable.substr(0, 200) + " " + std::to_string(r.rest);
    for (const std::string& n : r.nested) s += " | " + n.substr(0, 100);
    return s;
  };
  EXPECT_TRUE(kept == given) << text.substr(0, 300) << "\n kept:  " << show(kept)
                             << "\n given: " << show(given);
}

TEST(CmiJsonDialect, DocumentsKeptWithoutBlanksReadAsGiven) {
  const char* cases[] = {
      "{\n  \"id\": 42,\n  \"ok\": true,\n  \"tags\": [\n    \"x\",\n    null\n  ]\n}",
      "{\r\n\t\"a\" : \"x y\" ,\r\n\t\"b\" :\t-7 \r\n} rest after",
      "[\n  { \"k\" : \" v \" } ,\n  [ 1 , 2 ] ,\n  [ ] ,\n  { }\n]\n",
      "{ \"n\": 1 2 , \"w\": tr ue , \"f\": FALSE\t}",  // blanks inside scalars stay
      "{ \"a b\" : \"c  d\", \"e\" : \"}\" }",          // a closer inside a string
      "{ \"esc\" : \"q\\\" \\\\ \" , \"k\\:\" : 1 }",   // escapes, in strings and keys
      "{ key : 1 , \"x\": 2 }",                         // an unquoted key
      "{ \"a\": 1 \\  , \"b\": 2 }",                    // an escaped blank after a scalar
      "{ \"a\": \"x\" junk , \"b\": 2 }",               // ignored characters after a value
      "{ \"a\" \"b\": 1 }",                             // a key of two quoted parts
      "{ \"a:b\" : \"x\" }",                            // a key ends at its first colon
      "{ \"a\": { \"b\": [ 1, , 2 ] } , \"c\" : { { \"d\": 3 } }",
      "{ \"a\": 1, }",  // a trailing comma
      "[ 1 , ]",
      "{ \"a\": }",         // broken: no value
      "{ \"a\": [ 1, 2 }",  // broken: wrong closer
      "{ \"a\": \"open",    // broken: the text ends
      "[ 1, 2",
      "{ \"a\": - 1 }",
      "{ \"password\" : \"s e\" , \"p\": { \"password\": 1 } }",
      "{ \"x\" :\n\n  \"y\"\n\n}",
      // Tokens longer than one 16-byte step, their stops past it.
      "{ \"a key of more than sixteen\" : \"a value of more than } sixteen\" , \"b\": 1 }",
      "{ \"a key of sixteen bytes: then\" : 1 }",
      "[ 12345678901234567890 1 , \"a string with \\\" past sixteen\" ,   \"b\" ]",
      // A scalar, then a line break: blanks to the closer, or more of the scalar.
      "{\n  \"a\": 1  \t\n    }",
      "{\n  \"a\": 1\n    2 ,\n  \"b\": tr\n ue\n}",
      "[\n  1\n  \"x\"\n]",
      "[\n  1\n\n  ,\n  -2\r\n  :\n]",
      "{\n  \"a\": 1\n  ",
      "[ 123456789012345\n ]",  // the break at the 16th byte and past it
      "[ 1234567890123456\n ]",
  };
  for (const char* c : cases) expect_read_alike(c);

  // Indents of every length, mixed with tabs and CRs, up to the text's end.
  for (size_t w : {1, 7, 8, 9, 16, 17, 40}) {
    const std::string in(w, ' ');
    expect_read_alike("{\n" + in + "\"a\": [\n" + in + in + "1,\n" + in + "\t\r\n" + in + "2\n" +
                      in + "],\n" + in + "\"b\": \"x\"\n}");
    expect_read_alike("[\n" + in + "1,\n" + in);
    expect_read_alike("[\n" + in + "[\n" + in);
    expect_read_alike("{\"a\":\n" + in + "{\n" + in + "\r");
  }

  // A NUL inside the text ends it; the rest is kept as it stands.
  expect_read_alike(std::string("{ \"a\": 1 ,\0 \"b\": 2 }", 21));

  // Nesting at the depth limit and past it.
  for (int d : {511, 512, 513}) {
    std::string t;
    for (int i = 0; i < d; ++i) t += "[ ";
    t += "1";
    for (int i = 0; i < d; ++i) t += " ]";
    expect_read_alike(t);
  }

  // A long indented document (past the first 1 KB, where the choice is made)
  // and one whose blanks start late.
  std::string big = "{\n", late = "{";
  for (int i = 0; i < 400; ++i) {
    const std::string k = "\"k" + std::to_string(1000 + i) + "\"";
    big += "  " + k + ": {\n    \"v\": [ " + std::to_string(i) + " , \"s " + std::to_string(i) +
           "\" ]\n  },\n";
    late += k + (i < 300 ? ":1," : " :  [ 1 ,  2 ] ,\n   ");
  }
  big += "  \"z\": null\n}";
  late += "\"z\":0}";
  expect_read_alike(big);
  expect_read_alike(late);
  // The same, unpadded: the last tokens and blanks lie within 16 bytes of
  // the text's end.
  for (const char* tail : {"\"z\": \"near the end\"\n}", "\"z\": 123\n}     ",
                           "\"z\": [ 1 ,\n   2 ]", "\"z\":  \"open"}) {
    const std::string t = big.substr(0, big.size() - 12) + tail;
    EXPECT_TRUE(read_kept(t) == read_as_given(t)) << tail;
  }

  // The kept text is the compact form: a parse traced afterwards shows it.
  {
    CMI_JSON_Util front(padded("{\n  \"a\": 1 ,\n  \"b\": [ \"x y\" , 2 ]\n} tail"));
    std::vector<std::string> lines;
    cmijson_trace_set_sink(
        [](void* ctx, const char* line) {
          static_cast<std::vector<std::string>*>(ctx)->emplace_back(line);
        },
        &lines);
    CMI_JSON_Base::setup_trace(2);
    CMI_JSON_Ptr node = front.getParser();
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->parse(), nullptr);
    CMI_JSON_Base::setup_trace(0);
    cmijson_trace_clear_subsys();
    cmijson_trace_set_sink(nullptr, nullptr);
    bool found = false;
    for (const std::string& l : lines) {
      found = found || l == "JSON Object::parse::Parsing {\"a\":1,\"b\":[\"x y\",2]}";
    }
    EXPECT_TRUE(found) << ::testing::PrintToString(lines);
  }
}

// Random texts of blanks, tokens and broken pieces read alike kept and as
// given.
TEST(CmiJsonDialect, RandomTextsKeptWithoutBlanksReadAsGiven) {
  std::mt19937 rng(91);
  const std::vector<std::string> pieces = {
      "{",       "}",   "[",        "]",       "\"",     ":",      ",",      " ",        "\\",
      "-",       "1",   "23",       "a",       "k",      "true",   "FALSE",  "null",     "\"k\":",
      "\"v\"",   "\t",  "\n",       "{\"a\":", "[1,",    "\"s\"]", "\r\n",   "  ",       "\\ ",
      " :",      "1 ",  "true\t",   " ,\n",    "\n}",    "\t]",    "\n    ", "\"k\" : ", ": ",
      "\"a b\"", "-12", "\"\\\"\"", "\"x}\"",  "\"y]\"", "{ }",    "[ ]",    "\"a:b\" "};
  for (int i = 0; i < 6000; ++i) {
    std::string text = rng() % 2 ? "{" : "[";
    const int n = static_cast<int>(rng() % 24);
    for (int j = 0; j < n; ++j) text += pieces[rng() % pieces.size()];
    expect_read_alike(text);
    if (HasFailure()) return;
  }
}

// Parsed nodes share their document and their memory with the tree they came
// from; whatever holds a node keeps what it needs alive.
TEST(CmiJsonOwnership, ChildrenOutliveTheirParseAndTree) {
  CMI_JSON_Ptr value, nested, list;
  {
    CMI_JSON_Object doc(R"({"a":"alpha","n":{"b":"beta","c":["x","y"]},"z":[1,2,3]})");
    ASSERT_NE(doc.parse(), nullptr);
    value = doc.get_value("a");
    nested = doc.get_value("n");
    list = doc.get_value("z");
  }
  EXPECT_EQ(value->toString(), "alpha");
  EXPECT_EQ(nested->get_JSON_string(), R"({"b":"beta","c":["x","y"]})");
  EXPECT_EQ(list->toString(), "[1,2,3]");

  // Copies of parsed nodes keep their texts after every parsed node is gone.
  CMI_JSON_Value copy(*std::static_pointer_cast<CMI_JSON_Value>(value));
  CMI_JSON_Array list_copy(*std::static_pointer_cast<CMI_JSON_Array>(list));
  value.reset();
  list.reset();

  // A parsed object grows after its parse like any other, and can be parsed
  // again from its own text (its pairs are there already).
  auto obj = std::static_pointer_cast<CMI_JSON_Object>(nested);
  for (int i = 0; i < 100; ++i)
    obj->add_pair(std::string("k").append(std::to_string(i)),
                  std::make_shared<CMI_JSON_Value>("v"));
  EXPECT_NE(obj->parse(), nullptr);
  EXPECT_EQ(obj->size(), 102u);
  nested.reset();
  EXPECT_EQ(obj->get_value("b")->toString(), "beta");
  obj.reset();
  EXPECT_EQ(copy.toString(), "alpha");
  list_copy.clear_values();
  ASSERT_NE(list_copy.parse(), nullptr);  // reads its own copy of "1,2,3]..."
  EXPECT_EQ(list_copy.toString(), "[1,2,3]");
}

// One front's text is held by every root it hands out, their documents and
// copies: roots parsed, copied and released on several threads at once, after
// the front has gone, each read the whole text.
TEST(CmiJsonOwnership, OneTextSharedByRootsOnManyThreads) {
  std::string text = "{";
  for (int i = 0; i < 300; ++i)
    text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":{\"v\":\"x\"}";
  text += "}";
  std::vector<CMI_JSON_Ptr> roots;
  std::string want;
  {
    CMI_JSON_Util front(text);
    for (int i = 0; i < 8; ++i) roots.push_back(front.getParser());
    CMI_JSON_Ptr first = front.getParser();
    ASSERT_NE(first->parse(), nullptr);
    want = first->get_JSON_string();
  }
  std::vector<std::thread> threads;
  for (CMI_JSON_Ptr& root : roots) {
    threads.emplace_back([&root, &want] {
      for (int round = 0; round < 3; ++round) {
        ASSERT_NE(root->parse(), nullptr);  // parsed, then again: the first values stay
        auto o = std::static_pointer_cast<CMI_JSON_Object>(root);
        CMI_JSON_Object copy(*o);
        CMI_JSON_Ptr nested = o->get_value("k7");
        EXPECT_EQ(copy.get_JSON_string(), want);
        EXPECT_EQ(nested->get_JSON_string(), R"({"v":"x"})");
      }
      root.reset();
    });
  }
  for (auto& t : threads) t.join();
}

TEST(CmiJsonOwnership, ChildrenReleasedOnOtherThreads) {
  std::string text = "[";
  for (int i = 0; i < 2000; ++i)
    text += (i ? ",{\"k\":\"" : "{\"k\":\"") + std::to_string(i) + "\"}";
  text += "]";
  Parsed r = parse_doc(text);
  ASSERT_EQ(r.status, 0);
  auto arr = std::static_pointer_cast<CMI_JSON_Array>(r.node);
  std::vector<std::vector<CMI_JSON_Ptr>> shares(4);
  int i = 0;
  for (const auto& e : *arr) shares[i++ % 4].push_back(e);
  r.node.reset();
  arr.reset();
  std::vector<std::thread> threads;
  for (auto& share : shares) {
    threads.emplace_back([&share] {
      for (auto& e : share) {
        EXPECT_EQ(e->get_type(), JSON_OBJECT);
        e.reset();
      }
    });
  }
  for (auto& t : threads) t.join();
}

// Edits through the interface of a parsed tree's nested nodes: every node
// handed out stays valid after the root is dropped, and whatever the edits
// added is given back with the document (the leak checker sees the rest).
TEST(CmiJsonOwnership, EditedTreesKeepHandedOutNodesAndFreeTheirEdits) {
  const std::string long_key = "a_key_longer_than_any_inline_string";
  auto doc = std::make_shared<CMI_JSON_Object>(
      R"({"n":{")" + long_key + R"(":"long","b":"beta","m":{"x":"1"}},"v":"vee","z":["p","q"]})");
  ASSERT_NE(doc->parse(), nullptr);
  auto other = std::make_shared<CMI_JSON_Object>(R"({"o":{"w":"other"}})");
  ASSERT_NE(other->parse(), nullptr);

  // Every node of a document shares its count: these see both documents go.
  std::weak_ptr<CMI_JSON_Base> doc_alive = doc->get_value("v");
  std::weak_ptr<CMI_JSON_Base> other_alive = other->get_value("o");
  auto n = std::static_pointer_cast<CMI_JSON_Object>(doc->get_value("n"));
  auto z = std::static_pointer_cast<CMI_JSON_Array>(doc->get_value("z"));
  CMI_JSON_Ptr m = n->get_value("m");
  n->remove_pair("b");                                        // remove
  n->add_pair("b", std::make_shared<CMI_JSON_Value>("new"));  // replace
  n->add_pair(long_key + "2", std::make_shared<CMI_JSON_Value>("grown"));
  n->add_pair("same", doc->get_value("v"));     // a node of the same document
  n->add_pair("cross", other->get_value("o"));  // a node of another document
  z->add_entry(n->get_value("m"));
  *std::static_pointer_cast<CMI_JSON_Value>(n->get_value(long_key)) = CMI_JSON_Value("assigned");
  *std::static_pointer_cast<CMI_JSON_Object>(m) =
      *std::static_pointer_cast<CMI_JSON_Object>(other->get_value("o"));
  for (int i = 0; i < 50; ++i) z->add_entry(std::make_shared<CMI_JSON_Value>(std::to_string(i)));

  std::vector<CMI_JSON_Ptr> kept;
  for (const auto& kv : *doc) kept.push_back(kv.second);  // the root's children count
  doc.reset();
  other.reset();
  const std::string want_n =
      R"({")" + long_key + R"(":"assigned",")" + long_key +
      R"(2":"grown","b":"new","cross":{"w":"other"},"m":{"w":"other"},"same":"vee"})";
  EXPECT_EQ(n->get_JSON_string(), want_n);
  EXPECT_EQ(m->get_JSON_string(), R"({"w":"other"})");
  EXPECT_EQ(z->num_values(), 53);
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[1]->toString(), "vee");
  n.reset();
  z.reset();
  kept.clear();
  EXPECT_EQ(m->get_JSON_string(), R"({"w":"other"})");
  EXPECT_FALSE(doc_alive.expired());
  m.reset();
  EXPECT_TRUE(doc_alive.expired());
  EXPECT_TRUE(other_alive.expired());
}

// Pointers taken from nested nodes by get_value, copies and append count on
// their own: they outlive every parsed node of the document.
TEST(CmiJsonOwnership, CopiesOfNestedNodesOutliveTheirDocument) {
  CMI_JSON_Object copy;
  CMI_JSON_Array list_copy;
  CMI_JSON_Object appended;
  CMI_JSON_Ptr deep;
  {
    CMI_JSON_Object doc(R"({"a":{"b":{"c":"deep"},"d":["e",{"f":"g"}]}})");
    ASSERT_NE(doc.parse(), nullptr);
    auto a = std::static_pointer_cast<CMI_JSON_Object>(doc.get_value("a"));
    copy = *a;
    list_copy = *std::static_pointer_cast<CMI_JSON_Array>(a->get_value("d"));
    appended.append(*a);
    deep = std::static_pointer_cast<CMI_JSON_Object>(a->get_value("b"))->get_value("c");
  }
  EXPECT_EQ(copy.get_JSON_string(), R"({"b":{"c":"deep"},"d":["e",{"f":"g"}]})");
  EXPECT_EQ(list_copy.get_JSON_string(), R"(["e",{"f":"g"}])");
  EXPECT_EQ(appended.get_JSON_string(), copy.get_JSON_string());
  EXPECT_EQ(deep->toString(), "deep");
  // Iterating over a copy hands out counted pointers too.
  CMI_JSON_Ptr b;
  for (const auto& kv : copy) {
    if (kv.first == "b") b = kv.second;
  }
  copy.clear_map();
  appended.clear_map();
  list_copy.clear_values();
  deep.reset();
  EXPECT_EQ(b->get_JSON_string(), R"({"c":"deep"})");
}

TEST(CmiJsonOwnership, LargeDocumentsParseAlikeWhileMemoryIsReused) {
  // Big enough for cached blocks, arena chunks and whole-list hand-over.
  std::string text = "{\"list\":[";
  for (int i = 0; i < 60000; ++i) text.append(i ? "," : "").append(std::to_string(i * 7));
  text += "],\"objs\":[";
  for (int i = 0; i < 5000; ++i)
    text += std::string(i ? "," : "") + "{\"k\":\"v" + std::to_string(i) + "\"}";
  text += "]}";
  std::string first;
  for (int round = 0; round < 3; ++round) {
    CMI_JSON_Object doc(text);
    ASSERT_NE(doc.parse(), nullptr);
    const std::string printed = doc.get_JSON_string();
    if (round == 0) first = printed;
    EXPECT_EQ(printed, first);
  }
  EXPECT_EQ(first.size(), text.size() + 2 * 60000);  // every number gains its quotes
}

// A freed block serves the request it fits most closely: a smaller request
// of the same parse must not take the block a larger one would find again.
TEST(CmiJsonOwnership, CachedBlocksGoToTheRequestsTheyFitClosest) {
  using cmijson_detail::cached_allocate;
  using cmijson_detail::cached_deallocate;
  const size_t small = size_t(100) << 10, large = size_t(140) << 10;
  void* a = cached_allocate(small);
  void* b = cached_allocate(large);
  cached_deallocate(a, small);
  cached_deallocate(b, large);
  void* x = cached_allocate(small - 1000);
  void* y = cached_allocate(large);
  EXPECT_EQ(x, a);
  EXPECT_EQ(y, b);
  cached_deallocate(x, small - 1000);
  cached_deallocate(y, large);
}

// An indented document's compact copy is written into whatever block it
// gets: one estimated too small from its first kilobyte grows, one cut back
// is taken again whole, one larger than asked is used up to its end.
TEST(CmiJsonOwnership, IndentedTextsReadAlikeWhateverBlockTheirCopyGets) {
  auto doc = [](size_t deep, size_t shallow, const std::string& in) {
    std::string t = "{\n";
    for (size_t i = 0; i < deep + shallow; ++i) {
      const std::string pad = i < deep ? std::string(60, ' ') : in;
      t += pad + "\"k" + std::to_string(10000 + i) + "\": [\n" + pad + pad + "\"v\",\n" + pad +
           pad + std::to_string(i) + "\n" + pad + "],\n";
    }
    return t + in + "\"z\": null\n}";
  };
  // Far fewer blanks past the first kilobyte than in it; the same blanks
  // throughout.
  for (const std::string& text : {doc(12, 3000, " "), doc(0, 3000, "   ")}) {
    for (int round = 0; round < 3; ++round) {
      expect_read_alike(text);
      // Left in the cache larger than the next copy asks: a block of twice
      // the text's size.
      const size_t spare = 2 * text.size();
      cmijson_detail::cached_deallocate(cmijson_detail::cached_allocate(spare), spare);
    }
  }
}

TEST(CmiJsonOwnership, ContainersOfEverySizeReadAlikeOnOneThreadsWorkingStack) {
  // Children wait on one working stack in blocks of growing size: members
  // of the outer containers and of their nested lists start and end at every
  // place of a block, across block borders, and a failed parse leaves the
  // stack fit for the next one.
  std::mt19937 rng(5);
  // The document and its printed form; the member `broken` holds a lone
  // minus, which no reading accepts.
  auto doc_of = [&](int members, int max_len, bool object, std::string* printed, int broken = -1) {
    std::string text(1, object ? '{' : '[');
    *printed = text;
    for (int m = 0; m < members; ++m) {
      const std::string sep = m ? "," : "";
      char key[16];
      std::snprintf(key, sizeof key, "\"k%05d\":", m);
      text += sep + (object ? key : "");
      *printed += sep + (object ? key : "");
      const int len = std::max(m == broken ? 1 : 0,
                               static_cast<int>(rng() % static_cast<unsigned>(max_len + 1)));
      const bool nested_object = rng() % 3 == 0;
      text += nested_object ? '{' : '[';
      *printed += nested_object ? '{' : '[';
      for (int i = 0; i < len; ++i) {
        const std::string v = m == broken && i == len / 2 ? "-x" : std::to_string(i * 13 % 1000);
        char inner[16];
        std::snprintf(inner, sizeof inner, "\"i%05d\":", i);
        text += std::string(i ? "," : "") + (nested_object ? inner : "") + v;
        *printed += std::string(i ? "," : "") + (nested_object ? inner : "") + '"' + v + '"';
      }
      text += nested_object ? '}' : ']';
      *printed += nested_object ? '}' : ']';
    }
    text += object ? '}' : ']';
    *printed += object ? '}' : ']';
    return text;
  };
  // Many small lists, a few long ones, one container longer than the
  // stack's growing blocks (past 32,512 entries).
  struct Row {
    int members, max_len;
  } rows[] = {{40, 1100}, {70, 1100}, {100, 1100}, {130, 1100}, {40000, 5}, {41000, 3}, {3, 40000}};
  for (int round = 0; round < static_cast<int>(std::size(rows)); ++round) {
    const Row& row = rows[round];
    const bool object = round % 2 == 0;
    std::string want;
    const std::string text = doc_of(row.members, row.max_len, object, &want);
    CMI_JSON_Util front(text);
    CMI_JSON_Ptr node = front.getParser();
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->parse(), nullptr) << "round " << round;
    EXPECT_EQ(node->get_JSON_string(), want) << "round " << round;
    // A document broken in one of its last members is refused, and the next
    // parse reads as before.
    std::string ignored;
    const std::string broken = doc_of(row.members, row.max_len, object, &ignored, row.members - 2);
    CMI_JSON_Util bad(broken);
    CMI_JSON_Ptr refused = bad.getParser();
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->parse(), nullptr) << "round " << round;
  }
}

// ---- trace ----------------------------------------------------------------

struct TraceCapture {
  std::vector<std::string> lines;
  static void sink(void* ctx, const char* line) {
    static_cast<TraceCapture*>(ctx)->lines.emplace_back(line);
  }
  explicit TraceCapture(int level) {
    cmijson_trace_set_sink(&TraceCapture::sink, this);
    CMI_JSON_Base::setup_trace(level);
  }
  ~TraceCapture() {
    CMI_JSON_Base::setup_trace(0);
    cmijson_trace_clear_subsys();
    cmijson_trace_set_sink(nullptr, nullptr);
  }
  bool any_contains(const std::string& s) const {
    for (const auto& l : lines) {
      if (l.find(s) != std::string::npos) return true;
    }
    return false;
  }
};

void exercise(const std::string& doc) {
  CMI_JSON_Util front(doc);
  CMI_JSON_Ptr node = front.getParser();
  if (!node) return;
  node->parse();
  node->get_JSON_string();
  node->toString();
  node->dump(true, 0);
  node->dump(false, 0);
  if (node->get_type() == JSON_OBJECT) {
    auto obj = std::static_pointer_cast<CMI_JSON_Object>(node);
    for (const auto& kv : *obj) obj->get_value(kv.first);
  }
}

TEST(CmiJsonTrace, OffPrintsNothing) {
  TraceCapture cap(0);
  exercise(R"({"a":"x","b":[1,{"c":true}]})");
  exercise("[1,2]");
  exercise("bad");
  EXPECT_TRUE(cap.lines.empty());
}

TEST(CmiJsonTrace, LinesNameTheNodeAndTheOperation) {
  TraceCapture cap(5);
  CMI_JSON_Object obj(R"({"a":"x"})");
  ASSERT_NE(obj.parse(), nullptr);
  EXPECT_TRUE(cap.any_contains("JSON Object::parse::Parsing {\"a\":\"x\"}"));
  EXPECT_TRUE(cap.any_contains("JSON Object::parse::Looking at {"));
  EXPECT_TRUE(cap.any_contains("JSON Object::parse::Adding key = a, value = x"));
  cap.lines.clear();
  obj.get_JSON_string();
  EXPECT_TRUE(cap.any_contains("JSON Object::get_JSON_string::On exit String = {\"a\":\"x\"}"));

  // Lines are cut at the trace buffer, never overrun.
  cap.lines.clear();
  CMI_JSON_Object big("{\"a\":\"" + std::string(10000, 'z') + "\"}");
  ASSERT_NE(big.parse(), nullptr);
  for (const auto& l : cap.lines) EXPECT_LT(l.size(), 2048u + 64u);
}

TEST(CmiJsonTrace, PasswordValuesNeverReachATraceLine) {
  const std::vector<std::string> secrets = {"Hunter2xq", "Swordfish9", "Zebra77k", "Qwerty55",
                                            "Tango31"};
  const std::vector<std::string> docs = {
      R"({"user":"bob","password":"Hunter2xq","z":"visible1"})",
      R"({"ctx":{"dbPassword":["Swordfish9","Zebra77k"]},"z":"visible2"})",
      R"({"PASSWORD":{"inner":"Qwerty55"},"z":"visible3"})",
      R"([{"password":12345},{"user_password":"Tango31"},"visible4"])",
      R"({"password":"Hunter2xq)",             // ends inside the secret
      R"({"password":"Hunter2xq}","z":"v"})",  // fails inside the secret
      R"({"password":Swordfish9})",            // a bad word
  };
  TraceCapture cap(5);
  for (const auto& doc : docs) exercise(doc);

  // Built in memory, added to a secret container after the fact.
  CMI_JSON_Object built;
  auto inner = std::make_shared<CMI_JSON_Array>();
  built.add_pair("password_list", inner);
  inner->add_entry(std::make_shared<CMI_JSON_Value>("Zebra77k"));
  built.get_JSON_string();
  built.toString();
  built.dump(true, 0);
  built.dump(false, 0);
  inner->get_JSON_string();

  ASSERT_FALSE(cap.lines.empty());
  EXPECT_TRUE(cap.any_contains("visible1"));
  EXPECT_TRUE(cap.any_contains("visible4"));
  EXPECT_TRUE(cap.any_contains("****"));
  for (const auto& s : secrets) {
    EXPECT_FALSE(cap.any_contains(s)) << s;
  }
  // The character-by-character lines spell the document with secrets masked.
  std::string spelled;
  for (const auto& l : cap.lines) {
    const std::string tag = "JSON Object::parse::Looking at ";
    if (l.compare(0, tag.size(), tag) == 0) spelled += l.substr(tag.size());
  }
  EXPECT_NE(spelled.find("bob"), std::string::npos);
  for (const auto& s : secrets) EXPECT_EQ(spelled.find(s), std::string::npos) << s;
  EXPECT_EQ(spelled.find("12345"), std::string::npos);
}

// A tree parsed while tracing is off keeps its scalars without nodes until
// they are needed; traced afterwards at any level, it writes the lines the
// same tree writes once every node exists (masking included).
TEST(CmiJsonTrace, TreesParsedUntracedTraceAsTheirNodesWould) {
  const std::string docs[] = {
      R"({"user":"bob","password":"Hunter2xq","n":{"dbPassword":["Swordfish9",7],"z":"v"},)"
      R"("list":["a",{"b":"c"},["d"]]})",
      R"([{"password":12345},"visible",[true,null],{"k":{"user_password":"Tango31"}}])",
  };
  auto reads = [](const CMI_JSON_Ptr& node) {
    TraceCapture cap(0);
    std::vector<std::string> got;
    for (int level = 2; level <= 5; ++level) {
      CMI_JSON_Base::setup_trace(level);
      cap.lines.clear();
      cap.lines.push_back(node->get_JSON_string());
      cap.lines.push_back(node->toString());
      cap.lines.push_back(node->get_masked_JSON_string());
      node->dump(true, 0);
      node->dump(false, 0);
      std::function<void(const CMI_JSON_Ptr&)> walk = [&](const CMI_JSON_Ptr& n) {
        if (n->get_type() == JSON_OBJECT) {
          auto o = std::static_pointer_cast<CMI_JSON_Object>(n);
          for (const char* k : {"user", "password", "n", "list", "k", "z", "dbPassword", "b"}) {
            if (CMI_JSON_Ptr c = o->get_value(k)) walk(c);
          }
        } else if (n->get_type() == JSON_ARRAY) {
          std::static_pointer_cast<CMI_JSON_Array>(n)->get_string_list(cap.lines);
        }
        cap.lines.push_back(n->get_masked_JSON_string());
        cap.lines.push_back(n->toString());
      };
      walk(node);
      got.insert(got.end(), cap.lines.begin(), cap.lines.end());
    }
    return got;
  };
  for (const std::string& text : docs) {
    Parsed a = parse_doc(text), b = parse_doc(text);
    ASSERT_EQ(a.status, 0) << text;
    read_as_pairs(b.node);
    const std::vector<std::string> want = reads(b.node);
    EXPECT_EQ(reads(a.node), want) << text;
    EXPECT_TRUE(std::any_of(want.begin(), want.end(), [](const std::string& l) {
      return l.find("****") != std::string::npos;
    }));
  }
}

// A nested list of strings and scalars reads alike traced, where its own
// parse runs with every line, or not (a shorter path then): the same
// elements, empty ones dropped, secret ones masked, the same failures and
// stops; and traced, it writes its own lines.
TEST(CmiJsonTrace, NestedListsOfScalarsReadAlikeTracedOrNot) {
  const std::string docs[] = {
      R"({"a":["x","",1,-2,true,NULL,"y"],"b":[]})",
      R"({"a":["",""],"b":["z",],"c":[,,"v"]})",
      R"({"a":[1 , 2 ,"w" ],"b":["x" junk,"y"]})",
      R"({"a":["x\]y","z"],"b":[12ab,1.5e3]})",
      R"({"password":["s1","s2"],"p":{"myPassword":[3,"s3"]},"q":["open"]})",
      R"([["x",""],[1,[2]],[],"v"])",
      R"({"a":[tru],"b":"x"})",
      R"({"a":[-],"b":"x"})",
      R"({"a":["x]y"],"b":"x"})",
      R"({"a":[1"],"b":"x"})",
      R"({"a":["x")",
      R"({"a":[)",
  };
  // Status, print and stop, and every element of every list as a trace
  // line would show it.
  auto reading = [](const std::string& text) {
    Parsed r = parse_doc(text);
    std::string got = std::to_string(r.status) + " " + (r.stop ? r.stop : "(none)");
    if (!r.node) return got;
    got += " " + r.node->get_JSON_string() + " " + r.node->get_masked_JSON_string();
    std::function<void(const CMI_JSON_Ptr&)> walk = [&](const CMI_JSON_Ptr& n) {
      if (!n) return;
      if (n->get_type() == JSON_OBJECT) {
        for (const auto& kv : *std::static_pointer_cast<CMI_JSON_Object>(n)) walk(kv.second);
      } else if (n->get_type() == JSON_ARRAY) {
        for (const auto& e : *std::static_pointer_cast<CMI_JSON_Array>(n)) {
          if (e) got += " <" + e->get_masked_JSON_string() + ">";
          walk(e);
        }
      }
    };
    walk(r.node);
    return got;
  };
  for (const std::string& text : docs) {
    const std::string untraced = reading(text);
    TraceCapture cap(2);
    EXPECT_EQ(reading(text), untraced) << text;
  }
  TraceCapture cap(2);
  ASSERT_EQ(parse_doc(R"({"a":["x","y"]})").status, 0);
  EXPECT_TRUE(cap.any_contains("Adding value = y"));
}

TEST(CmiJsonVersion, PrintsTheVersionLine) {
  testing::internal::CaptureStdout();
  libcmijson_print_verid();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_GT(out.size(), 34u);
  EXPECT_EQ(out.substr(0, 34), "libcmijson" + std::string(23, ' ') + " ");
  EXPECT_EQ(out.back(), '\n');
}

}  // namespace
