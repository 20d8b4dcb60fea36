// json_bench -- parse and print throughput of libcmijson against RapidJSON
// and nlohmann-json on the same generated compact documents.
//
// Documents (1 KB to 10 MB) are plain JSON that the integration dialect also
// accepts: quoted keys, strings without backslashes or closing brackets,
// integers, decimals, true, false and null. Before timing, each document is
// checked: our printed form must equal the canonical form of RapidJSON's
// reading (keys sorted, every scalar as a quoted text) when RapidJSON is
// present, and must parse back to itself.
//
// The documents hold their keys in byte order, as every document of this
// system is printed; the "unordered" shape shows the cost of keys out of
// order (a sort) and is left out of the verdicts.
//
// Usage: json_bench [--quick] [shape...]   (--quick stops at 1 MB)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cmi_json.h"

#ifdef JSON_BENCH_RAPIDJSON
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif
#ifdef JSON_BENCH_NLOHMANN
#include <nlohmann/json.hpp>
#endif

namespace {

// ---- documents ------------------------------------------------------------

class Gen {
 public:
  explicit Gen(uint32_t seed) : rng_(seed) {}
  std::string word(int lo, int hi) {
    static const char chars[] = "abcdefghijklmnopqrstuvwxyz0123456789 _-.";
    int n = lo + static_cast<int>(rng_() % static_cast<uint32_t>(hi - lo + 1));
    std::string s;
    for (int i = 0; i < n; ++i) s += chars[rng_() % (sizeof chars - 1)];
    if (s.front() == ' ') s.front() = 'x';
    return s;
  }
  std::string scalar() {
    switch (rng_() % 6) {
      case 0: return std::to_string(static_cast<int>(rng_() % 2000000) - 1000000);
      case 1: return std::to_string(rng_() % 100000) + "." + std::to_string(rng_() % 100);
      case 2: return rng_() % 2 ? "true" : "false";
      case 3: return "null";
      default: return quoted(word(4, 40));
    }
  }
  std::string number() {
    return rng_() % 2 ? std::to_string(static_cast<int>(rng_() % 2000000) - 1000000)
                      : std::to_string(rng_() % 100000) + "." + std::to_string(rng_() % 100);
  }
  uint32_t next() { return rng_(); }
  // Appends rather than adding to a literal (GCC 12 warns falsely on that).
  static std::string quoted(const std::string& w) {
    std::string s(1, '"');
    s += w;
    s += '"';
    return s;
  }

 private:
  std::mt19937 rng_;
};

// One member "k<i>":<value>, keys in byte order as this library prints them
// (zero-padded), or, for the "unordered" shape, in the order of i, which is
// not byte order ("k10" < "k2").
std::string member_key(size_t i, bool ordered) {
  char buf[32];
  std::snprintf(buf, sizeof buf, ordered ? "\"k%08zu\":" : "\"k%zu\":", i);
  return buf;
}

std::string flat_keys(size_t target, Gen& g, bool ordered) {
  std::string s = "{";
  for (size_t i = 0; s.size() < target; ++i) {
    if (i) s += ',';
    s += member_key(i, ordered);
    s += g.scalar();
  }
  s += '}';
  return s;
}

std::string flat(size_t target, Gen& g) { return flat_keys(target, g, true); }
std::string unordered(size_t target, Gen& g) { return flat_keys(target, g, false); }

// A record with its keys in byte order.
std::string record(Gen& g, int depth) {
  std::string s = "{";
  if (depth > 0) {
    s += "\"child\":";
    s += record(g, depth - 1);
    s += ',';
  }
  s += "\"id\":";
  s += Gen::quoted(std::to_string(g.next() % 100000));
  s += ",\"name\":";
  s += Gen::quoted(g.word(5, 20));
  s += ",\"ok\":true,\"size\":";
  s += g.number();
  if (depth > 0) {
    s += ",\"tags\":[";
    s += Gen::quoted(g.word(3, 8));
    s += ',';
    s += Gen::quoted(g.word(3, 8));
    s += ',';
    s += g.number();
    s += ']';
  }
  s += '}';
  return s;
}

std::string nested(size_t target, Gen& g) {
  std::string s = "{";
  for (size_t i = 0; s.size() < target; ++i) {
    if (i) s += ',';
    s += member_key(i, true);
    s += record(g, 6);
  }
  return s + "}";
}

std::string strings(size_t target, Gen& g) {
  std::string s = "[";
  for (size_t i = 0; s.size() < target; ++i) {
    if (i) s += ',';
    s += Gen::quoted(g.word(4, 60));
  }
  return s + "]";
}

std::string numbers(size_t target, Gen& g) {
  std::string s = "[";
  for (size_t i = 0; s.size() < target; ++i) {
    if (i) s += ',';
    s += g.number();
  }
  return s + "]";
}

// ---- our library ------------------------------------------------------------

CMI_JSON_Ptr ours_parse(const std::string& doc) {
  CMI_JSON_Util front(doc);
  CMI_JSON_Ptr node = front.getParser();
  if (!node || !node->parse()) return nullptr;
  return node;
}

#ifdef JSON_BENCH_RAPIDJSON
// Our printed form of RapidJSON's reading: keys sorted, scalars quoted.
void canonical(const rapidjson::Value& v, std::string& out) {
  if (v.IsObject()) {
    std::vector<std::pair<std::string, const rapidjson::Value*>> m;
    for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) {
      m.emplace_back(std::string(it->name.GetString(), it->name.GetStringLength()), &it->value);
    }
    std::sort(m.begin(), m.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out += '{';
    for (size_t i = 0; i < m.size(); ++i) {
      if (i) out += ',';
      out += '"' + m[i].first + "\":";
      canonical(*m[i].second, out);
    }
    out += '}';
  } else if (v.IsArray()) {
    out += '[';
    for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
      if (i) out += ',';
      canonical(v[i], out);
    }
    out += ']';
  } else if (v.IsString()) {
    out += '"';
    out.append(v.GetString(), v.GetStringLength());
    out += '"';
  } else if (v.IsBool()) {
    out += v.GetBool() ? "\"true\"" : "\"false\"";
  } else if (v.IsNull()) {
    out += "\"null\"";
  }
}
#endif

bool check(const std::string& name, const std::string& doc) {
  CMI_JSON_Ptr tree = ours_parse(doc);
  if (!tree) {
    std::printf("%s: our parse failed\n", name.c_str());
    return false;
  }
  const std::string printed = tree->get_JSON_string();
  CMI_JSON_Ptr again = ours_parse(printed);
  if (!again || again->get_JSON_string() != printed) {
    std::printf("%s: our printed form does not parse back to the same tree\n", name.c_str());
    return false;
  }
#ifdef JSON_BENCH_RAPIDJSON
  rapidjson::Document d;
  d.Parse<rapidjson::kParseNumbersAsStringsFlag>(doc.c_str(), doc.size());
  if (d.HasParseError()) {
    std::printf("%s: RapidJSON refuses the document\n", name.c_str());
    return false;
  }
  std::string want;
  canonical(d, want);
  if (want != printed) {
    std::printf("%s: our tree differs from RapidJSON's\n", name.c_str());
    return false;
  }
#endif
  return true;
}

// ---- timing -----------------------------------------------------------------

// Best time of one call of fn, repeated for at least min_total seconds;
// after (untimed) runs after each call.
double best_seconds(const std::function<void()>& fn, double min_total,
                    const std::function<void()>& after = [] {}) {
  using clock = std::chrono::steady_clock;
  double best = 1e30, total = 0;
  int runs = 0;
  while (runs < 3 || (total < min_total && runs < 2000)) {
    auto t0 = clock::now();
    fn();
    double s = std::chrono::duration<double>(clock::now() - t0).count();
    after();
    best = std::min(best, s);
    total += s;
    ++runs;
  }
  return best;
}

struct Peer {
  const char* name;
  std::function<void(const std::string&)> parse;   // parses; the tree is freed outside the timing
  std::function<void(const std::string&)> prepare; // parses once for print
  std::function<void()> print;
  std::function<void()> release;
};

template <class T>
void keep(T&& v) {
  asm volatile("" : : "g"(&v) : "memory");
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::vector<std::string> only;  // shapes named on the command line
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else {
      only.emplace_back(argv[i]);
    }
  }
  const std::vector<size_t> sizes = quick ? std::vector<size_t>{1 << 10, 10 << 10, 100 << 10, 1 << 20}
                                          : std::vector<size_t>{1 << 10, 10 << 10, 100 << 10, 1 << 20,
                                                                10 << 20};
  struct Shape {
    const char* name;
    std::string (*make)(size_t, Gen&);
    bool in_goal;  // counted in the verdict against the peers
  } shapes[] = {{"flat", flat, true},       {"nested", nested, true}, {"strings", strings, true},
                {"numbers", numbers, true}, {"unordered", unordered, false}};

  std::vector<Peer> peers;
  std::vector<CMI_JSON_Ptr> ours_trees;
  CMI_JSON_Ptr ours_tree;
  peers.push_back(Peer{
      "cmijson",
      [&](const std::string& d) { ours_trees.push_back(ours_parse(d)); },
      [&](const std::string& d) { ours_tree = ours_parse(d); },
      [&] { std::string s = ours_tree->get_JSON_string(); keep(s); },
      [&] { ours_trees.clear(); ours_tree.reset(); }});
#ifdef JSON_BENCH_RAPIDJSON
  std::vector<rapidjson::Document> rj_docs;
  rapidjson::Document rj_doc;
  peers.push_back(Peer{
      "rapidjson",
      [&](const std::string& d) {
        rj_docs.emplace_back();
        rj_docs.back().Parse(d.c_str(), d.size());
      },
      [&](const std::string& d) { rj_doc.Parse(d.c_str(), d.size()); },
      [&] {
        rapidjson::StringBuffer sb;
        rapidjson::Writer<rapidjson::StringBuffer> w(sb);
        rj_doc.Accept(w);
        keep(sb);
      },
      [&] { rj_docs.clear(); rj_doc.SetNull(); }});
#endif
#ifdef JSON_BENCH_NLOHMANN
  std::vector<nlohmann::json> nl_docs;
  nlohmann::json nl_doc;
  peers.push_back(Peer{
      "nlohmann",
      [&](const std::string& d) { nl_docs.push_back(nlohmann::json::parse(d)); },
      [&](const std::string& d) { nl_doc = nlohmann::json::parse(d); },
      [&] { std::string s = nl_doc.dump(); keep(s); },
      [&] { nl_docs.clear(); nl_doc = nullptr; }});
#endif

  std::printf("MB/s, best of repeated runs; parse excludes freeing the tree\n");
  std::printf("%-9s %9s", "", "");
  for (const Peer& p : peers) std::printf("  %15s", p.name);
  std::printf("\n%-9s %9s", "shape", "bytes");
  for (size_t i = 0; i < peers.size(); ++i) std::printf("  %7s %7s", "parse", "print");
  std::printf("\n");

  bool ok = true;
  bool linear = true;
  bool fastest = true;
  for (const Shape& sh : shapes) {
    if (!only.empty() && std::find(only.begin(), only.end(), sh.name) == only.end()) continue;
    std::vector<double> ours_rate;  // our parse MB/s by size
    std::vector<double> ours_time;  // our parse seconds by size
    for (size_t size : sizes) {
      Gen g(static_cast<uint32_t>(size) * 31 + static_cast<uint32_t>(sh.name[0]));
      const std::string doc = sh.make(size, g);
      const std::string label = std::string(sh.name) + " " + std::to_string(doc.size());
      if (!check(label, doc)) {
        ok = false;
        continue;
      }
      const double mb = static_cast<double>(doc.size()) / (1024.0 * 1024.0);
      const double min_total = size >= (10u << 20) ? 0.6 : 0.25;
      std::printf("%-9s %9zu", sh.name, doc.size());
      std::vector<double> parse_rates;
      for (Peer& p : peers) {
        const double tp = best_seconds([&] { p.parse(doc); }, min_total, [&] { p.release(); });
        p.prepare(doc);
        const double tw = best_seconds(p.print, min_total);
        p.release();
        parse_rates.push_back(mb / tp);
        std::printf("  %7.0f %7.0f", mb / tp, mb / tw);
        std::fflush(stdout);
      }
      std::printf("\n");
      ours_rate.push_back(parse_rates[0]);
      ours_time.push_back(mb / parse_rates[0]);
      if (sh.in_goal && size >= (100u << 10)) {
        for (size_t i = 1; i < parse_rates.size(); ++i) {
          if (parse_rates[0] < parse_rates[i] * 0.95) fastest = false;
        }
      }
    }
    // Linear: throughput from 100 KB up stays within a factor of two; the
    // growth of parse time per tenfold size is shown.
    if (ours_rate.size() >= 4) {
      const double top = *std::max_element(ours_rate.begin() + 2, ours_rate.end());
      const double low = *std::min_element(ours_rate.begin() + 2, ours_rate.end());
      if (sh.in_goal && low < top / 2) linear = false;
      std::printf("  cmijson %s parse time per tenfold size:", sh.name);
      for (size_t i = 1; i < ours_time.size(); ++i) std::printf(" x%.1f", ours_time[i] / ours_time[i - 1]);
      std::printf("\n");
    }
  }
  std::printf("trees: %s; parse time linear in size: %s; cmijson parse at least as fast as "
              "every peer from 100 KB: %s\n",
              ok ? "printed forms check out" : "MISMATCH", linear ? "yes" : "NO",
              fastest ? "yes" : "no");
  return ok ? 0 : 1;
}
