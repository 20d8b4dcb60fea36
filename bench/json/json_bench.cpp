// json_bench -- parse and print throughput of libcmijson against RapidJSON
// and nlohmann-json on the same generated documents.
//
// Documents (1 KB to 10 MB) are plain JSON: quoted keys, strings without
// closing brackets, integers, decimals, true, false and null; the "escapes"
// shape adds the escapes \" \\ \n \t \r \b \f inside strings and the
// "pretty" shape lays the nested document out on indented lines. Before
// timing, each document is checked: our printed form must equal the
// canonical form of RapidJSON's reading (keys sorted, every scalar as a
// quoted text) when RapidJSON is present, and must parse back to itself. A
// document that fails the check is still timed, its rows marked unchecked,
// and the run fails.
//
// The documents hold their keys in byte order, as every document of this
// system is printed, except the "unordered" shape (keys out of order, which
// costs us a sort); every shape counts in the verdict.
//
// Parse is timed with the freeing of the tree (each library's tree is
// destroyed inside the timing). Print does the same work on every side: the
// peers' trees are first given our form (keys sorted, every scalar a
// string, outside the timing) and each printer produces a std::string, which
// must equal ours. Rounds alternate the libraries; the table shows the
// median MB/s of the rounds and the CSV rows ($BENCH_RESULTS) every round.
// Tree memory is measured in a fresh process per library
// (json_bench_memory --memory SHAPE BYTES LIB, which counts every heap
// allocation): heap bytes held by the parsed tree, and the peak growth of
// the heap during the parse.
//
// The "interface" workload builds, searches and edits an object through each
// library's calls.
//
// Usage: json_bench [--quick] [--rounds N] [shape... | interface]   (--quick stops at 1 MB)
#include <malloc.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/support.h"
#include "cmijson/cmi_json.h"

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
      case 0:
        return std::to_string(static_cast<int>(rng_() % 2000000) - 1000000);
      case 1:
        return std::to_string(rng_() % 100000) + "." + std::to_string(rng_() % 100);
      case 2:
        return rng_() % 2 ? "true" : "false";
      case 3:
        return "null";
      default:
        return quoted(word(4, 40));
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

std::string flat(size_t target, Gen& g) {
  return flat_keys(target, g, true);
}
std::string unordered(size_t target, Gen& g) {
  return flat_keys(target, g, false);
}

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

// Strings holding JSON escapes (quote, backslash, control characters) under
// keys in byte order; texts only, so every printer's bytes are compared.
std::string escapes(size_t target, Gen& g) {
  static const char* const seqs[] = {"\\\"", "\\\\", "\\n", "\\t", "\\r", "\\b", "\\f"};
  std::string s = "{";
  for (size_t i = 0; s.size() < target; ++i) {
    if (i) s += ',';
    s += member_key(i, true);
    s += '"';
    const int n = 4 + static_cast<int>(g.next() % 40);
    for (int c = 0; c < n; ++c) {
      if (g.next() % 5 == 0) {
        s += seqs[g.next() % (sizeof seqs / sizeof seqs[0])];
      } else {
        s += static_cast<char>('a' + g.next() % 26);
      }
    }
    s += '"';
  }
  return s + "}";
}

// The nested document as a person's editor lays it out: one member or
// element a line, two spaces of indent a level, ": " after keys.
std::string pretty(size_t target, Gen& g) {
  const std::string compact = nested(target * 2 / 3, g);
  std::string s;
  s.reserve(compact.size() * 2);
  int depth = 0;
  bool in_string = false, esc = false;
  auto newline = [&] {
    s += '\n';
    s.append(static_cast<size_t>(depth) * 2, ' ');
  };
  for (char c : compact) {
    if (in_string) {
      s += c;
      if (esc)
        esc = false;
      else if (c == '\\')
        esc = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        s += c;
        break;
      case '{':
      case '[':
        s += c;
        ++depth;
        newline();
        break;
      case '}':
      case ']':
        --depth;
        newline();
        s += c;
        break;
      case ',':
        s += c;
        newline();
        break;
      case ':':
        s += ": ";
        break;
      default:
        s += c;
    }
  }
  return s;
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
// A decoded text as a JSON writer puts it back: the escapes of the
// "escapes" shape, and no others.
void escaped(std::string_view t, std::string& out) {
  for (char c : t) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += c;
    }
  }
}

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
      out += '"';
      escaped(m[i].first, out);
      out += "\":";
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
    escaped(std::string_view(v.GetString(), v.GetStringLength()), out);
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

// ---- the peers ---------------------------------------------------------------

template <class T>
void keep(T&& v) {
  asm volatile("" : : "g"(&v) : "memory");
}

#ifdef JSON_BENCH_RAPIDJSON
// Gives a RapidJSON tree our printed form: members sorted by key, every
// scalar a string ("true", "null", numbers as their text).
void rj_as_ours(rapidjson::Value& v, rapidjson::Document::AllocatorType& a) {
  if (v.IsObject()) {
    std::sort(v.MemberBegin(), v.MemberEnd(), [](const auto& x, const auto& y) {
      return std::string_view(x.name.GetString(), x.name.GetStringLength()) <
             std::string_view(y.name.GetString(), y.name.GetStringLength());
    });
    for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) rj_as_ours(it->value, a);
  } else if (v.IsArray()) {
    for (auto& e : v.GetArray()) rj_as_ours(e, a);
  } else if (v.IsBool()) {
    v.SetString(v.GetBool() ? "true" : "false", a);
  } else if (v.IsNull()) {
    v.SetString("null", a);
  }
}
#endif

#ifdef JSON_BENCH_NLOHMANN
void nl_as_ours(nlohmann::json& v) {
  if (v.is_object() || v.is_array()) {
    for (auto& e : v) nl_as_ours(e);
  } else if (v.is_boolean()) {
    v = v.get<bool>() ? "true" : "false";
  } else if (v.is_null()) {
    v = "null";
  }
}
#endif

struct Peer {
  const char* name;
  std::function<void(const std::string&)> parse_free;  // parses and frees the tree
  std::function<void(const std::string&)> prepare;     // parses once for print, in our form
  std::function<std::string()> print;
  std::function<void()> release;
};

std::vector<Peer> make_peers() {
  std::vector<Peer> peers;
  auto ours_tree = std::make_shared<CMI_JSON_Ptr>();
  peers.push_back(Peer{"cmijson",
                       [](const std::string& d) {
                         CMI_JSON_Ptr t = ours_parse(d);
                         keep(t);
                       },
                       [ours_tree](const std::string& d) { *ours_tree = ours_parse(d); },
                       [ours_tree] { return (*ours_tree)->get_JSON_string(); },
                       [ours_tree] { ours_tree->reset(); }});
#ifdef JSON_BENCH_RAPIDJSON
  auto rj_doc = std::make_shared<rapidjson::Document>();
  peers.push_back(Peer{"rapidjson",
                       [](const std::string& d) {
                         rapidjson::Document doc;
                         doc.Parse(d.c_str(), d.size());
                         keep(doc);
                       },
                       [rj_doc](const std::string& d) {
                         rj_doc->Parse<rapidjson::kParseNumbersAsStringsFlag>(d.c_str(), d.size());
                         rj_as_ours(*rj_doc, rj_doc->GetAllocator());
                       },
                       [rj_doc] {
                         rapidjson::StringBuffer sb;
                         rapidjson::Writer<rapidjson::StringBuffer> w(sb);
                         rj_doc->Accept(w);
                         return std::string(sb.GetString(), sb.GetSize());
                       },
                       [rj_doc] { rapidjson::Document().Swap(*rj_doc); }});
#endif
#ifdef JSON_BENCH_NLOHMANN
  auto nl_doc = std::make_shared<nlohmann::json>();
  peers.push_back(Peer{"nlohmann",
                       [](const std::string& d) {
                         nlohmann::json j = nlohmann::json::parse(d);
                         keep(j);
                       },
                       [nl_doc](const std::string& d) {
                         // Numbers keep their text only as strings: read them as such.
                         *nl_doc = nlohmann::json::parse(
                             d, [](int, nlohmann::json::parse_event_t, nlohmann::json& v) {
                               if (v.is_number()) v = v.dump();
                               return true;
                             });
                         nl_as_ours(*nl_doc);
                       },
                       [nl_doc] { return nl_doc->dump(); }, [nl_doc] { *nl_doc = nullptr; }});
#endif
  return peers;
}

using bench::seconds_of;

// ---- trees through the interface --------------------------------------------
//
// Builds an object of `members` members "m<i>" (random order) holding short
// string values, looks every key up (reading its text), then replaces every
// value. Each library's own calls; returns false when a lookup reads a wrong
// text.

// c followed by k (appending: GCC 12 warns falsely on adding to a literal).
std::string prefixed(char c, const std::string& k) {
  std::string s(1, c);
  s += k;
  return s;
}

std::vector<std::string> interface_keys(int members) {
  std::vector<std::string> keys;
  for (int i = 0; i < members; ++i) keys.push_back(prefixed('m', std::to_string(i)));
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  return keys;
}

bool ours_interface(const std::vector<std::string>& keys, double t[3]) {
  auto obj = std::make_shared<CMI_JSON_Object>();
  bool ok = true;
  t[0] = seconds_of([&] {
    for (const std::string& k : keys)
      obj->add_pair(k, std::make_shared<CMI_JSON_Value>(prefixed('v', k)));
  });
  t[1] = seconds_of([&] {
    for (const std::string& k : keys) {
      CMI_JSON_Ptr v = obj->get_value(k);
      if (!v || v->toString().compare(1, std::string::npos, k) != 0) ok = false;
    }
  });
  t[2] = seconds_of([&] {
    for (const std::string& k : keys) {
      obj->remove_pair(k);
      obj->add_pair(k, std::make_shared<CMI_JSON_Value>(prefixed('w', k)));
    }
  });
  return ok && obj->size() == keys.size() &&
         obj->get_value(keys[0])->toString() == prefixed('w', keys[0]);
}

#ifdef JSON_BENCH_RAPIDJSON
bool rj_interface(const std::vector<std::string>& keys, double t[3]) {
  rapidjson::Document d;
  d.SetObject();
  auto& a = d.GetAllocator();
  bool ok = true;
  t[0] = seconds_of([&] {
    for (const std::string& k : keys) {
      const std::string v = prefixed('v', k);
      d.AddMember(rapidjson::Value(k.c_str(), a), rapidjson::Value(v.c_str(), a), a);
    }
  });
  t[1] = seconds_of([&] {
    for (const std::string& k : keys) {
      auto it = d.FindMember(rapidjson::StringRef(k.c_str(), k.size()));
      if (it == d.MemberEnd() ||
          std::string(it->value.GetString()).compare(1, std::string::npos, k) != 0)
        ok = false;
    }
  });
  t[2] = seconds_of([&] {
    for (const std::string& k : keys) {
      const std::string v = prefixed('w', k);
      d.FindMember(rapidjson::StringRef(k.c_str(), k.size()))->value.SetString(v.c_str(), a);
    }
  });
  return ok && d.MemberCount() == keys.size();
}
#endif

#ifdef JSON_BENCH_NLOHMANN
bool nl_interface(const std::vector<std::string>& keys, double t[3]) {
  nlohmann::json j = nlohmann::json::object();
  bool ok = true;
  t[0] = seconds_of([&] {
    for (const std::string& k : keys) j.emplace(k, prefixed('v', k));
  });
  t[1] = seconds_of([&] {
    for (const std::string& k : keys) {
      auto it = j.find(k);
      if (it == j.end() || it->get_ref<const std::string&>().compare(1, std::string::npos, k) != 0)
        ok = false;
    }
  });
  t[2] = seconds_of([&] {
    for (const std::string& k : keys) j[k] = prefixed('w', k);
  });
  return ok && j.size() == keys.size();
}
#endif

// ---- documents by name ------------------------------------------------------

struct Shape {
  const char* name;
  std::string (*make)(size_t, Gen&);
};
const Shape kShapes[] = {{"flat", flat},       {"nested", nested},       {"strings", strings},
                         {"numbers", numbers}, {"unordered", unordered}, {"escapes", escapes},
                         {"pretty", pretty}};

std::string make_doc(const Shape& sh, size_t size) {
  Gen g(static_cast<uint32_t>(size) * 31 + static_cast<uint32_t>(sh.name[0]));
  return sh.make(size, g);
}

// ---- memory -----------------------------------------------------------------

// Heap bytes in use and their peak since the last reset. The memory program
// (built with JSON_BENCH_MEMORY) counts every allocation of the process by
// standing in for malloc; the timing program does not count.
size_t g_in_use = 0, g_peak = 0;

size_t heap_in_use() {
  return g_in_use;
}
size_t heap_peak() {
  return g_peak;
}
void reset_peak() {
  g_peak = g_in_use;
}

// In a fresh process: parses the document once with the named library and
// prints "<tree heap bytes> <peak heap growth bytes during the parse>".
int memory_child(const std::string& shape, size_t size, const std::string& lib) {
  for (const Shape& sh : kShapes) {
    if (shape != sh.name) continue;
    const std::string doc = make_doc(sh, size);
    for (Peer& p : make_peers()) {
      if (lib != p.name) continue;
      const size_t h0 = heap_in_use();
      reset_peak();
      size_t held = 0;
      if (lib == "cmijson") {
        CMI_JSON_Ptr t = ours_parse(doc);
        held = heap_in_use() - h0;
        keep(t);
      }
#ifdef JSON_BENCH_RAPIDJSON
      if (lib == "rapidjson") {
        rapidjson::Document d;
        d.Parse(doc.c_str(), doc.size());
        held = heap_in_use() - h0;
        keep(d);
      }
#endif
#ifdef JSON_BENCH_NLOHMANN
      if (lib == "nlohmann") {
        nlohmann::json j = nlohmann::json::parse(doc);
        held = heap_in_use() - h0;
        keep(j);
      }
#endif
      std::printf("%zu %zu\n", held, heap_peak() - h0);
      return 0;
    }
  }
  return 2;
}

// Runs memory_child in a new process; false when it fails.
bool memory_of(const char* self, const std::string& shape, size_t size, const std::string& lib,
               double* held_mb, double* rss_mb) {
  const std::string cmd = std::string("'") + self + "_memory' --memory " + shape + " " +
                          std::to_string(size) + " " + lib;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return false;
  size_t held = 0, peak = 0;
  const bool ok = std::fscanf(f, "%zu %zu", &held, &peak) == 2;
  if (pclose(f) != 0 || !ok) return false;
  *held_mb = static_cast<double>(held) / (1024.0 * 1024.0);
  *rss_mb = static_cast<double>(peak) / (1024.0 * 1024.0);
  return true;
}

// ---- timing -----------------------------------------------------------------

// Calls per round so that a round of fn lasts about `target` seconds.
int calls_for(const std::function<void()>& fn, double target) {
  const double one = std::max(seconds_of(fn), 1e-7);
  return std::max(1, std::min(100000, static_cast<int>(target / one)));
}

// Mean seconds of one call over `calls` calls.
double round_of(const std::function<void()>& fn, int calls) {
  return seconds_of([&] {
           for (int i = 0; i < calls; ++i) fn();
         }) /
         calls;
}

// The middle round (the upper of the middle two for an even count).
double median(const std::vector<double>& v) {
  return bench::spread(v).mid;
}

}  // namespace

#ifdef JSON_BENCH_MEMORY
extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

static void counted(void* p) {
  if (!p) return;
  g_in_use += malloc_usable_size(p);
  g_peak = std::max(g_peak, g_in_use);
}
void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  counted(p);
  return p;
}
void free(void* p) {
  if (p) g_in_use -= malloc_usable_size(p);
  __libc_free(p);
}
void* calloc(size_t a, size_t b) {
  void* p = __libc_calloc(a, b);
  counted(p);
  return p;
}
void* realloc(void* old, size_t n) {
  if (old) g_in_use -= malloc_usable_size(old);
  void* p = __libc_realloc(old, n);
  counted(p ? p : (n ? old : nullptr));
  return p;
}
void* memalign(size_t a, size_t n) {
  void* p = __libc_memalign(a, n);
  counted(p);
  return p;
}
void* aligned_alloc(size_t a, size_t n) {
  return memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n) {
  void* p = memalign(a, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}
#endif

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--memory") == 0) {
    return memory_child(argv[2], std::strtoull(argv[3], nullptr, 10), argv[4]);
  }
  bool quick = false;
  int rounds = 5;
  std::vector<std::string> only;  // shapes named on the command line
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      only.emplace_back(argv[i]);
    }
  }
  const std::vector<size_t> sizes =
      quick ? std::vector<size_t>{1 << 10, 10 << 10, 100 << 10, 1 << 20}
            : std::vector<size_t>{1 << 10, 10 << 10, 100 << 10, 1 << 20, 10 << 20};
  std::vector<Peer> peers = make_peers();
  bench::Results results("json");

  std::printf(
      "MB/s, median of %d rounds alternating the libraries; parse includes freeing the tree;\n"
      "tree: heap MB held by the parsed tree, peak: peak heap growth MB during the parse (fresh "
      "process)\n",
      rounds);
  std::printf("%-9s %9s", "", "");
  for (const Peer& p : peers) std::printf("  %31s", p.name);
  std::printf("\n%-9s %9s", "shape", "bytes");
  for (size_t i = 0; i < peers.size(); ++i)
    std::printf("  %7s %7s %7s %7s", "parse", "print", "tree", "peak");
  std::printf("\n");

  bool ok = true;
  bool linear = true;
  bool fastest = true;
  bool small = true;
  for (const Shape& sh : kShapes) {
    if (!only.empty() && std::find(only.begin(), only.end(), sh.name) == only.end()) continue;
    std::vector<double> ours_rate;  // our parse MB/s by size
    std::vector<double> ours_time;  // our parse seconds by size
    for (size_t size : sizes) {
      const std::string doc = make_doc(sh, size);
      const std::string label = std::string(sh.name) + " " + std::to_string(doc.size());
      // A document we read wrongly is still timed, so the cost shows, but
      // its rows say unchecked and the run fails.
      bool checked = check(label, doc);
      if (!checked) ok = false;
      const double mb = static_cast<double>(doc.size()) / (1024.0 * 1024.0);
      const double target = size >= (10u << 20) ? 0.15 : 0.05;
      // Every printer must give our bytes.
      std::vector<int> parse_calls, print_calls;
      std::string want;
      for (Peer& p : peers) {
        parse_calls.push_back(calls_for([&] { p.parse_free(doc); }, target));
        p.prepare(doc);
        std::string got = p.print();
        if (want.empty()) want = got;
        // nlohmann keeps no number's text ("1.10" prints as 1.1): its bytes are
        // checked on documents without numbers only.
        const bool comparable = std::strcmp(p.name, "nlohmann") != 0 ||
                                doc.find_first_of("0123456789") == std::string::npos ||
                                std::strcmp(sh.name, "strings") == 0 ||
                                std::strcmp(sh.name, "escapes") == 0;
        if (checked && comparable && got != want) {
          std::printf("%s: %s prints other bytes than cmijson\n", label.c_str(), p.name);
          ok = checked = false;
        }
        print_calls.push_back(calls_for(
            [&] {
              std::string s = p.print();
              keep(s);
            },
            target));
        p.release();
      }
      std::vector<std::vector<double>> tparse(peers.size()), tprint(peers.size());
      for (int r = 0; r < rounds; ++r) {
        for (size_t i = 0; i < peers.size(); ++i) {
          Peer& p = peers[i];
          tparse[i].push_back(round_of([&] { p.parse_free(doc); }, parse_calls[i]));
          p.prepare(doc);
          tprint[i].push_back(round_of(
              [&] {
                std::string s = p.print();
                keep(s);
              },
              print_calls[i]));
          p.release();
        }
      }
      std::printf("%-9s %9zu", sh.name, doc.size());
      std::vector<double> held(peers.size(), 0);
      for (size_t i = 0; i < peers.size(); ++i) {
        double rss = 0;
        if (!memory_of(argv[0], sh.name, size, peers[i].name, &held[i], &rss)) {
          std::printf("\n%s: memory measurement of %s failed\n", label.c_str(), peers[i].name);
          ok = false;
        }
        std::printf("  %7.0f %7.0f %7.2f %7.2f", mb / median(tparse[i]), mb / median(tprint[i]),
                    held[i], rss);
        std::fflush(stdout);
      }
      std::printf("\n");
      const double ours = median(tparse[0]);
      ours_rate.push_back(mb / ours);
      ours_time.push_back(ours);
      if (size >= (100u << 10)) {
        for (size_t i = 1; i < peers.size(); ++i) {
          if (ours > median(tparse[i]) * 1.05) fastest = false;
          if (held[0] > 2 * held[i]) small = false;
        }
      }
      // The two largest sizes go to the summary.
      if (results && size >= sizes[sizes.size() - 2]) {
        for (size_t i = 1; i < peers.size(); ++i) {
          const std::string w = std::string(sh.name) + " " +
                                (size >= (1u << 20) ? std::to_string(size >> 20) + "MB"
                                                    : std::to_string(size >> 10) + "KB");
          for (int r = 0; r < rounds; ++r) {
            results.add(w + " parse+free", peers[i].name, r + 1, tparse[0][r], tparse[i][r], "s",
                        checked, 9);
            results.add(w + " print", peers[i].name, r + 1, tprint[0][r], tprint[i][r], "s",
                        checked, 9);
          }
          results.add(w + " tree memory", peers[i].name, 1, held[0] * 1048576.0,
                      held[i] * 1048576.0, "bytes", checked, 0);
        }
      }
    }
    // Linear: throughput from 100 KB up stays within a factor of two; the
    // growth of parse time per tenfold size is shown.
    if (ours_rate.size() >= 4) {
      const double top = *std::max_element(ours_rate.begin() + 2, ours_rate.end());
      const double low = *std::min_element(ours_rate.begin() + 2, ours_rate.end());
      if (low < top / 2) linear = false;
      std::printf("  cmijson %s parse time per tenfold size:", sh.name);
      for (size_t i = 1; i < ours_time.size(); ++i)
        std::printf(" x%.1f", ours_time[i] / ours_time[i - 1]);
      std::printf("\n");
    }
  }
  // Trees through the interface: build, look up, edit.
  if (only.empty() || std::find(only.begin(), only.end(), "interface") != only.end()) {
    std::printf(
        "\ninterface: object of N members built by add calls, every key looked up, every value "
        "replaced; ms, median of %d rounds\n",
        rounds);
    std::printf("%-9s %8s", "", "members");
    for (const Peer& p : peers) std::printf("  %23s", p.name);
    std::printf("\n%-9s %8s", "", "");
    for (size_t i = 0; i < peers.size(); ++i)
      std::printf("  %7s %7s %7s", "build", "lookup", "edit");
    std::printf("\n");
    using Fn = bool (*)(const std::vector<std::string>&, double*);
    std::vector<Fn> fns = {ours_interface};
#ifdef JSON_BENCH_RAPIDJSON
    fns.push_back(rj_interface);
#endif
#ifdef JSON_BENCH_NLOHMANN
    fns.push_back(nl_interface);
#endif
    for (int members : {100, 1000, 10000}) {
      const std::vector<std::string> keys = interface_keys(members);
      std::vector<std::vector<std::array<double, 3>>> t(fns.size());
      bool checked = true;
      for (int r = 0; r < rounds; ++r) {
        for (size_t i = 0; i < fns.size(); ++i) {
          std::array<double, 3> one{};
          if (!fns[i](keys, one.data())) {
            std::printf("interface %d: %s read a wrong value\n", members, peers[i].name);
            ok = checked = false;
          }
          t[i].push_back(one);
        }
      }
      std::printf("%-9s %8d", "", members);
      for (size_t i = 0; i < fns.size(); ++i) {
        for (int op = 0; op < 3; ++op) {
          std::vector<double> v;
          for (auto& one : t[i]) v.push_back(one[op]);
          std::printf(" %7.2f", median(v) * 1e3);
        }
        std::printf(" ");
      }
      std::printf("\n");
      if (results && members == 10000) {
        static const char* ops[] = {"build", "lookup", "edit"};
        for (size_t i = 1; i < fns.size(); ++i) {
          for (int op = 0; op < 3; ++op) {
            for (int r = 0; r < rounds; ++r) {
              results.add(
                  std::string("interface ") + ops[op] + " " + std::to_string(members) + " members",
                  peers[i].name, r + 1, t[0][r][op], t[i][r][op], "s", checked, 9);
            }
          }
        }
      }
    }
  }
  std::printf(
      "trees: %s; parse time linear in size: %s; cmijson parse+free at least as fast as "
      "every peer from 100 KB: %s; tree memory at most 2x every peer's: %s\n",
      ok ? "printed forms check out" : "MISMATCH", linear ? "yes" : "NO", fastest ? "yes" : "no",
      small ? "yes" : "no");
  return ok ? 0 : 1;
}
