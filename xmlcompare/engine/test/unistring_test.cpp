// Encoded strings: decoding with references per input kind, encoding per
// output kind with escaping and line endings, characters outside the basic
// plane, conversion errors that leave the string as it was, segments.

#include "xmlc/unistring.h"
#include "xmlc/message.h"
#include "xmlc/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class UniStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CUniString::settings() = CUniStringSettings{};
    CMessage::state() = CMessageState{};
    CMessage::state().sink = &sink;
  }
  void TearDown() override {
    CUniString::settings() = CUniStringSettings{};
    CMessage::state() = CMessageState{};
  }
  static std::string out(CUniString& s, int kind) {
    CUniString::settings().output_encoding = kind;
    const void* p = s.textout();
    const size_t n = s.textout_length();
    if (kind == 0 || kind == 4) {
      const char16_t* u = static_cast<const char16_t*>(p);
      std::string r;
      for (size_t i = 0; i < n; ++i) r += "<" + std::to_string(u[i]) + ">";
      return r;
    }
    return std::string(static_cast<const char*>(p), n);
  }
  struct Quiet : CMessageSink {
    std::string debug;
    int show_box(const std::string&, const std::string&, unsigned) override { return 0; }
    void debug_output(const std::string& t) override { debug += t; }
  } sink;
};

TEST_F(UniStringTest, DecodingReferencesAndUtf8) {
  const struct {
    const char* name;
    const char* in;
    int kind;
    std::u16string want;
  } cases[] = {
      {"decimal reference", "&#233;", 1, u"\u00e9"},
      {"hex reference", "x&#x20AC;y", 1, u"x\u20acy"},
      {"named references", "&lt;&gt;&amp;&apos;&quot;", 1, u"<>&'\""},
      {"eleven letters are no reference", "&abcdefghijk;", 1, u"&abcdefghijk;"},
      {"unknown name stays", "&nbsp;", 1, u"&nbsp;"},
      {"bad digits stay", "&#12a;&#x;", 1, u"&#12a;&#x;"},
      {"two-byte UTF-8", "\xC3\xA9", 1, u"\u00e9"},
      {"three-byte UTF-8", "\xE2\x82\xAC", 1, u"\u20ac"},
      {"four-byte UTF-8 becomes a pair",
       "a\xF0\x9F\x98\x80"
       "b",
       1, u"a\U0001F600b"},
      {"reference above the plane becomes a pair", "&#x1F600;", 1, u"\U0001F600"},
      {"long ASCII run", "abcdefghijklmnop&amp;qrstuvwxyz", 1, u"abcdefghijklmnop&qrstuvwxyz"},
      {"latin-1 bytes", "\xE9&#x20ac;", 2, u"\u00e9\u20ac"},
  };
  for (const auto& c : cases) {
    CUniString s(c.in, c.kind);
    EXPECT_EQ(s.str(), c.want) << c.name;
  }

  CUniString::settings().numeric_references = 0;
  CUniString::settings().named_references = 0;
  EXPECT_EQ(CUniString("&#233;&lt;", 1).str(), u"&#233;&lt;");
}

TEST_F(UniStringTest, BadInputRaisesAndStoresNothing) {
  CUniString s("kept", 1);
  const struct {
    const char* in;
    unsigned id;
  } cases[] = {
      {"&#x110000;", 61262},
      {"&#1114112;", 61262},
      {"\x80", 61263},
      {"\xC3", 61263},
      {"\xC0\xAF", 61263},          // overlong '/'
      {"\xED\xA0\x80", 61263},      // an encoded surrogate
      {"\xF4\x90\x80\x80", 61263},  // above 0x10FFFF
      {"\xF8\x88\x80\x80\x80", 61263},
      {"ok\xE2\x82", 61263},
  };
  for (const auto& c : cases) {
    try {
      s.assign(c.in, 1);
      ADD_FAILURE() << "no error for " << c.in;
    } catch (const CErrorConversion& e) {
      EXPECT_EQ(e.id(), c.id);
      EXPECT_EQ(e.report_text().rfind("String conversion error:\n", 0), 0u);
    }
    EXPECT_EQ(s.str(), u"kept");
    EXPECT_THROW(s.append(c.in, 1), CErrorConversion);
    EXPECT_EQ(s.str(), u"kept");
  }
  EXPECT_EQ(CUniString("&#x10FFFF;", 1).length(), 2u);
}

TEST_F(UniStringTest, EncodingPerKind) {
  CUniString euro(u"\u20ac", 0);
  EXPECT_EQ(out(euro, 3), "&#x20ac;");
  EXPECT_EQ(out(euro, 2), "&#x20ac;");
  EXPECT_EQ(out(euro, 1), "\xE2\x82\xAC");
  CUniString::settings().numeric_radix = 10;
  EXPECT_EQ(out(euro, 3), "&#8364;");
  CUniString::settings().numeric_radix = 16;

  CUniString smile(u"<\U0001F600>", 0);
  EXPECT_EQ(out(smile, 1), "&lt;\xF0\x9F\x98\x80&gt;");
  EXPECT_EQ(out(smile, 3), "&lt;&#x1f600;&gt;");
  EXPECT_EQ(out(smile, 2), "&lt;&#x1f600;&gt;");
  EXPECT_EQ(out(smile, 5), "&lt;&#x1f600;&gt;");
  EXPECT_EQ(out(smile, 0), "<38><108><116><59><55357><56832><38><103><116><59>");

  CUniString latin(u"\u00e9\u00ff\u0100", 0);
  EXPECT_EQ(out(latin, 2), "\xE9\xFF&#x100;");
  EXPECT_EQ(out(latin, 3), "&#xe9;&#xff;&#x100;");
  CUniString::settings().numeric_references = 0;
  EXPECT_EQ(out(latin, 3), std::string("\xE9\xFF\x00", 3));  // low bytes
  CUniString::settings().numeric_references = 1;

  // A byte-order mark is a character like any other.
  CUniString bom(u"\ufeffa", 0);
  EXPECT_EQ(out(bom, 1),
            "\xEF\xBB\xBF"
            "a");
}

TEST_F(UniStringTest, LineEndingModes) {
  CUniString s(u"a\nb\rc", 0);
  CUniString::settings().line_ending = 0;
  EXPECT_EQ(out(s, 0), "<97><13><10><98><13><99>");
  EXPECT_EQ(out(s, 1), "a\r\nb\rc");
  // Text that already holds CR LF keeps one CR, in every output kind.
  CUniString crlf(u"a\r\nb\r", 0);
  EXPECT_EQ(out(crlf, 0), "<97><13><10><98><13>");
  EXPECT_EQ(out(crlf, 1), "a\r\nb\r");
  EXPECT_EQ(out(crlf, 2), "a\r\nb\r");
  CUniString::settings().line_ending = 1;
  EXPECT_EQ(out(s, 1), "a\nbc");
  CUniString::settings().line_ending = 2;
  EXPECT_EQ(out(s, 3), "a\nb\rc");
}

TEST_F(UniStringTest, RoundTripsThroughEachKind) {
  const std::string utf8 = "<a t=\"1\">caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 &amp; x</a>\n";
  CUniString s(utf8.c_str(), 1);
  CUniString::settings().line_ending = 2;  // line feeds as they are
  const std::string back = out(s, 1);
  CUniString again(back.c_str(), 1);
  EXPECT_EQ(again.str(), s.str());
  for (int kind : {2, 3}) {
    const std::string text = out(s, kind);
    CUniString r(text.c_str(), kind);
    EXPECT_EQ(r.str(), s.str()) << kind;
  }
  CUniString::settings().output_encoding = 0;
  const char16_t* units = static_cast<const char16_t*>(s.textout());
  CUniString w(units, 0);
  EXPECT_EQ(w.length(), s.textout_length());
}

TEST_F(UniStringTest, AnsiCodePageThroughIconv) {
  CUniString::settings().ansi_codepage = "ISO-8859-15";
  CUniString s("\xA4 &#x263a;", 6);  // 0xA4 is the euro sign in Latin-9
  EXPECT_EQ(s.str(), u"\u20ac \u263a");
  EXPECT_EQ(out(s, 6), "\xA4 &#x263a;");
  EXPECT_EQ(CUniString::settings().numeric_references, 1);

  s.append("x", 6);  // appending in the code page is not offered
  EXPECT_NE(sink.debug.find("CUniString::append(): MBCS support is not yet implemented."),
            std::string::npos);
  EXPECT_THROW(s.assign("x", 5), CErrorFatal);
  CUniString::settings().output_encoding = 7;
  EXPECT_THROW(s.textout(), CErrorFatal);
}

TEST_F(UniStringTest, PairAcrossTheConverterBlockIsWrittenOnce) {
  for (size_t before : {4094u, 4095u, 4096u}) {
    const std::string in = std::string(before, 'a') + "\xF0\x9F\x98\x80" + "z";
    CUniString s(in.c_str(), 1);
    EXPECT_EQ(out(s, 1), in) << before;
    EXPECT_EQ(out(s, 3), std::string(before, 'a') + "&#x1f600;z") << before;
  }
}

TEST_F(UniStringTest, EachStringConvertsItsOwnText) {
  CUniString a("first", 1), b("second", 1);
  EXPECT_EQ(out(a, 1), "first");
  EXPECT_EQ(out(b, 1), "second");
  EXPECT_EQ(out(a, 1), "first");
}

TEST_F(UniStringTest, NamesWhitespaceAndUtf8References) {
  int kind = -1;
  EXPECT_TRUE(CUniString::name_to_encoding("utf-8", kind));
  EXPECT_EQ(kind, 1);
  EXPECT_TRUE(CUniString::name_to_encoding("Windows-1252", kind));
  EXPECT_EQ(kind, 5);
  EXPECT_FALSE(CUniString::name_to_encoding("EBCDIC", kind));
  const char* name = nullptr;
  EXPECT_FALSE(CUniString::encoding_to_name(5, name));
  EXPECT_TRUE(CUniString::encoding_to_name(3, name));
  EXPECT_STREQ(name, "US-ASCII");

  CUniString ws(u"a b\tc\n", 0);
  ws.substitute_whitespace(true);
  EXPECT_EQ(ws.str(), u"a\u00b7b\u00bbc\u00ac");
  CUniString ws2(u"a b\tc\n", 0);
  ws2.substitute_whitespace(false);
  EXPECT_EQ(ws2.str(), u"a b c ");

  std::string dest;
  const std::string src = "&#233;&#x1F600;&zz;&lt;";
  EXPECT_EQ(CUniString::decode_references_to_utf8(dest, src.c_str(), src.size()), 11u);
  EXPECT_EQ(dest, "\xC3\xA9\xF0\x9F\x98\x80&zz;<");
}

TEST_F(UniStringTest, Segments) {
  CUniSegString a;
  a.assign(u"0123456789", 0);
  CUniSegString b;
  b.assign(u"xyz", 0);
  b.segments().remove_all();
  b.segments().append({3, 0});
  b.segments().append({128, 4});
  a.append(b);
  ASSERT_EQ(a.segments().count(), 3);  // one default left, then the two moved
  EXPECT_EQ(a.segments().at(1), (CStringSegment{3, 10}));
  EXPECT_EQ(a.segments().at(2), (CStringSegment{128, 14}));
  EXPECT_EQ(a.segment_at(3), nullptr);
  EXPECT_EQ(a.segments().capacity(), 32);

  CStringSegmentArray arr;
  for (int i = 0; i < 33; ++i) arr.append({i, i});
  EXPECT_EQ(arr.capacity(), 64);
  arr.insert_at({99, 99}, 1);
  EXPECT_EQ(arr.find({99, 99}), 1);
  arr.remove_at(1);
  EXPECT_EQ(arr.find({99, 99}), -1);
  EXPECT_EQ(arr.at(1), (CStringSegment{1, 1}));

  CUniSegString lines;
  lines.assign(u"ab\ncd", 0);
  int pos = 0;
  EXPECT_EQ(lines.find_eol(pos), 1);
  EXPECT_EQ(pos, 2);
  pos = 3;
  EXPECT_EQ(lines.find_eol(pos), -1);
  pos = 9;
  EXPECT_EQ(lines.find_eol(pos), 0);
  EXPECT_EQ(pos, 5);
}

// The short way for ASCII text gives exactly what the long way gives, or
// declines; every output form and setting that touches ASCII is crossed.
TEST_F(UniStringTest, AsciiTextoutMatchesTheLongWay) {
  const char* texts[] = {"",
                         "plain text 812",
                         "a &amp; b &lt;x&gt; &quot;q&quot; &apos;",
                         "& alone, &unknown; and &#38; &#x26; &#60;",
                         "quotes \" and ' and <>",
                         "line\nfeed &#10; tab\t",
                         "cr\r\nlf",
                         "&#13;",
                         "&#xe9; non-ASCII by reference",
                         "caf\xc3\xa9",
                         "nul &#0; ref"};
  int checked = 0;
  for (int kind : {XMLC_ENC_UTF8, XMLC_ENC_ISO_8859_1, XMLC_ENC_US_ASCII, XMLC_ENC_WINDOWS_1252})
    for (int named : {0, 1})
      for (int ending : {0, 1, 2})
        for (const char* t : texts) {
          CUniStringSettings& st = CUniString::settings();
          st = CUniStringSettings{};
          st.output_encoding = kind;
          st.named_references = named;
          st.line_ending = ending;
          std::string fast;
          if (!CUniString::ascii_textout(t, fast)) continue;
          CUniString s;
          s.assign(t, XMLC_ENC_UTF8);
          EXPECT_EQ(fast, out(s, kind))
              << t << " kind " << kind << " named " << named << " ending " << ending;
          ++checked;
        }
  EXPECT_GT(checked, 0);
  std::string fast;
  for (const char* declined : {"caf\xc3\xa9", "&#xe9;", "cr\r\nlf", "&#13;"}) {
    CUniString::settings().output_encoding = XMLC_ENC_UTF8;
    EXPECT_FALSE(CUniString::ascii_textout(declined, fast)) << declined;
  }
  CUniString::settings().output_encoding = XMLC_ENC_UTF16;
  EXPECT_FALSE(CUniString::ascii_textout("plain", fast));
  CUniString::settings().output_encoding = XMLC_ENC_UTF8;
  EXPECT_THROW(CUniString::ascii_textout("&#x110000;", fast), CErrorConversion);
}

}  // namespace
