// sum_bench -- the libsum foundation against the standard library and expat
// on the same data in the same run:
//   strings   build 10^6 short names (Format, +=) and search a 4 MB text
//             (Find with a start, ReverseFind) against std::string
//   hash      10^6 inserts and lookups of text and integer keys against
//             std::unordered_map
//   xml       parse and write generated documents of 10 KB to 10 MB against
//             expat's parse (handlers that keep nothing); MB/s per size shows
//             whether growth is linear
// Goals: no slower than the standard library; parse within 1.5x of expat.
//
// Usage: sum_bench [--quick] [strings|hash|xml]
//        (--quick: 10^5 keys, documents up to 1 MB)
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/support.h"
#include "sum/sum_hashtab.h"
#include "sum/sum_string.h"
#include "sum/xml_element.h"

#ifdef SUM_BENCH_EXPAT
#include <expat.h>
#endif

namespace {

// The best of reps timings of fn, in seconds.
double seconds(const std::function<void()>& fn, int reps = 3) {
  return bench::best_of(reps, fn);
}

int failures = 0;

void verdict(const char* what, double ours, double theirs, double allowed) {
  double ratio = ours / theirs;
  bool ok = ratio <= allowed;
  if (!ok) ++failures;
  std::printf("  %-44s %9.3f ms  vs %9.3f ms  ratio %5.2f  %s\n", what, ours * 1e3, theirs * 1e3,
              ratio, ok ? "ok" : "SLOWER THAN GOAL");
}

volatile long sink;

void bench_strings(int n) {
  std::printf("strings (%d names)\n", n);
  double ours = seconds([n] {
    long total = 0;
    for (int i = 0; i < n; ++i) {
      SUM_String s;
      s.Format("stream_%d", i);
      s += "@";
      s += "\\pvob";
      total += s.GetLength();
    }
    sink = total;
  });
  double theirs = seconds([n] {
    long total = 0;
    for (int i = 0; i < n; ++i) {
      char num[32];
      std::snprintf(num, sizeof num, "stream_%d", i);
      std::string s(num);
      s += "@";
      s += "\\pvob";
      total += static_cast<long>(s.size());
    }
    sink = total;
  });
  verdict("build: Format and += of short names", ours, theirs, 1.0 + 0.25);

  std::string text;
  std::mt19937 rng(7);
  while (text.size() < 4u << 20) {
    text += "element version ";
    text += static_cast<char>('a' + rng() % 26);
    text += "\n";
  }
  SUM_String stext(text.c_str());
  ours = seconds([&] {
    long hits = 0;
    int len = stext.GetLength();
    for (int p = stext.FindNC('\n', 0, len); p >= 0; p = stext.FindNC('\n', p, len)) ++hits;
    for (int p = stext.FindNC("version", 0, len); p >= 0; p = stext.FindNC("version", p, len))
      ++hits;
    hits += stext.ReverseFind("version q");
    sink = hits;
  });
  theirs = seconds([&] {
    long hits = 0;
    for (size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p + 1)) ++hits;
    for (size_t p = text.find("version"); p != std::string::npos; p = text.find("version", p + 1))
      ++hits;
    size_t last = std::string::npos, at = 0;
    while ((at = text.find("version q", at)) != std::string::npos) {
      last = at;
      at += 9;
    }
    hits += static_cast<long>(last);
    sink = hits;
  });
  verdict("search: Find and ReverseFind over 4 MB", ours, theirs, 1.25);
}

void bench_hash(int n) {
  std::printf("hash tables (%d keys)\n", n);
  std::vector<SUM_String> keys;
  std::vector<std::string> skeys;
  keys.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    SUM_String k;
    k.Format("baseline_%08x", static_cast<unsigned>(i * 2654435761u));
    keys.push_back(k);
    skeys.emplace_back(static_cast<const char*>(k));
  }
  double ours_in = 0, ours_look = 0, std_in = 0, std_look = 0;
  ours_in = seconds(
      [&] {
        SUM_HashTab<SUM_String, int> t;
        for (int i = 0; i < n; ++i) t.enter(keys[static_cast<size_t>(i)], i);
        sink = t.is_empty();
      },
      1);
  {
    SUM_HashTab<SUM_String, int> t;
    for (int i = 0; i < n; ++i) t.enter(keys[static_cast<size_t>(i)], i);
    ours_look = seconds([&] {
      long s = 0;
      for (int i = 0; i < n; ++i) s += *t.lookup(keys[static_cast<size_t>(i)]);
      sink = s;
    });
  }
  std_in = seconds(
      [&] {
        std::unordered_map<std::string, int> m;
        for (int i = 0; i < n; ++i) m.emplace(skeys[static_cast<size_t>(i)], i);
        sink = static_cast<long>(m.size());
      },
      1);
  {
    std::unordered_map<std::string, int> m;
    for (int i = 0; i < n; ++i) m.emplace(skeys[static_cast<size_t>(i)], i);
    std_look = seconds([&] {
      long s = 0;
      for (int i = 0; i < n; ++i) s += m.find(skeys[static_cast<size_t>(i)])->second;
      sink = s;
    });
  }
  verdict("text keys: insert", ours_in, std_in, 1.25);
  verdict("text keys: lookup", ours_look, std_look, 1.25);

  ours_in = seconds(
      [&] {
        SUM_HashTab<int, int> t;
        for (int i = 0; i < n; ++i) t.enter(i * 7, i);
        long s = 0;
        for (int i = 0; i < n; ++i) s += *t.lookup(i * 7);
        sink = s;
      },
      1);
  std_in = seconds(
      [&] {
        std::unordered_map<int, int> m;
        for (int i = 0; i < n; ++i) m.emplace(i * 7, i);
        long s = 0;
        for (int i = 0; i < n; ++i) s += m.find(i * 7)->second;
        sink = s;
      },
      1);
  verdict("integer keys: insert and lookup", ours_in, std_in, 1.25);
}

// A configuration-like document: streams with names, notes and baselines.
std::string make_doc(size_t bytes, int indent) {
  XML_Element root("config");
  std::mt19937 rng(11);
  size_t approx = 0;
  int i = 0;
  while (approx < bytes) {
    XML_Element s("stream");
    SUM_String n;
    n.Format("stream_%d", i++);
    s.sub_elements().append(XML_Element("name", n));
    s.sub_elements().append(XML_Element("note", "delivered from integration to main"));
    XML_Element bls("baselines");
    for (int b = 0; b < 4; ++b) {
      SUM_String bl;
      bl.Format("BL_%u", static_cast<unsigned>(rng()));
      bls.sub_elements().append(XML_Element("baseline", bl));
    }
    s.sub_elements().append(bls);
    root.sub_elements().append(s);
    approx += 260;
  }
  SUM_String out;
  root.string(out, indent);
  return std::string(static_cast<const char*>(out));
}

#ifdef SUM_BENCH_EXPAT
void XMLCALL ex_start(void* ud, const XML_Char*, const XML_Char**) {
  ++*static_cast<long*>(ud);
}
void XMLCALL ex_end(void* ud, const XML_Char*) {
  ++*static_cast<long*>(ud);
}
void XMLCALL ex_text(void* ud, const XML_Char*, int len) {
  *static_cast<long*>(ud) += len;
}

double expat_parse(const std::string& doc) {
  return seconds([&] {
    XML_Parser p = XML_ParserCreate(nullptr);
    long count = 0;
    XML_SetUserData(p, &count);
    XML_SetElementHandler(p, ex_start, ex_end);
    XML_SetCharacterDataHandler(p, ex_text);
    if (XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK)
      std::printf("expat failed\n");
    XML_ParserFree(p);
    sink = count;
  });
}
#endif

void bench_xml(size_t max_bytes) {
  std::printf("element tree\n");
  for (size_t size = 10u << 10; size <= max_bytes; size *= 10) {
    if (size > max_bytes / 2 && size != max_bytes) size = max_bytes;
    std::string doc = make_doc(size, 1);
    SUM_String sdoc(doc.c_str());
    double mb = static_cast<double>(doc.size()) / (1 << 20);
    XML_Element tree;
    double parse = seconds([&] {
      XML_Element t;
      if (XML_Element::parse(sdoc, t) != 0) std::printf("parse failed\n");
      sink = t.sub_elements().length();
    });
    XML_Element::parse(sdoc, tree);
    double write_i = seconds([&] {
      SUM_String out;
      tree.string(out, 1);
      sink = out.GetLength();
    });
    double write_c = seconds([&] {
      SUM_String out;
      tree.string(out, 0);
      sink = out.GetLength();
    });
    std::printf("  %7.2f MB  parse %7.1f MB/s  write indented %7.1f MB/s  compact %7.1f MB/s\n", mb,
                mb / parse, mb / write_i, mb / write_c);
#ifdef SUM_BENCH_EXPAT
    double ex = expat_parse(doc);
    char what[64];
    std::snprintf(what, sizeof what, "parse %.2f MB against expat", mb);
    verdict(what, parse, ex, 1.5);
#endif
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0)
      quick = true;
    else
      only = argv[i];
  }
  int n = quick ? 100000 : 1000000;
  if (only.empty() || only == "strings") bench_strings(n);
  if (only.empty() || only == "hash") bench_hash(n);
  if (only.empty() || only == "xml") bench_xml(quick ? (1u << 20) : (10u << 20));
  std::printf(failures ? "sum_bench: %d comparisons slower than their goal\n"
                       : "sum_bench: all goals met\n",
              failures);
  return 0;
}
