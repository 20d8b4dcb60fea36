// cmi_json_trace.cpp -- the trace switches and output of libcmijson.
//
// Keeps the verbosity, the traced subsystems and the line sink, and caches
// the effective level of "CMI_JSON" for the library's one-compare test.
// Also holds the secret-key test and the masking of trace texts.
#include "cmi_json_trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "cmi_json_int.h"

std::atomic<int> cmijson__trace_effective{0};

namespace {

struct TraceSwitches {
  std::mutex lock;                   // guards every field
  int verbosity = 0;                 // lines up to this level are written
  std::set<std::string> subsystems;  // traced subsystem names
  cmijson_trace_sink_t sink = nullptr;
  void* sink_ctx = nullptr;
};

TraceSwitches& switches() {
  static TraceSwitches s;
  return s;
}

void recompute_locked(TraceSwitches& s) {
  cmijson__trace_effective.store(s.subsystems.count("CMI_JSON") ? s.verbosity : 0,
                                 std::memory_order_relaxed);
}

}  // namespace

extern "C" int cmijson_trace_get_desired_verbosity(void) {
  TraceSwitches& s = switches();
  std::lock_guard<std::mutex> g(s.lock);
  return s.verbosity;
}

extern "C" void cmijson_trace_set_verbosity(int level) {
  TraceSwitches& s = switches();
  std::lock_guard<std::mutex> g(s.lock);
  s.verbosity = level;
  recompute_locked(s);
}

extern "C" void cmijson_trace_set_subsys(const char* subsys) {
  if (!subsys) return;
  TraceSwitches& s = switches();
  std::lock_guard<std::mutex> g(s.lock);
  s.subsystems.insert(subsys);
  recompute_locked(s);
}

extern "C" void cmijson_trace_clear_subsys(void) {
  TraceSwitches& s = switches();
  std::lock_guard<std::mutex> g(s.lock);
  s.subsystems.clear();
  recompute_locked(s);
}

extern "C" int cmijson_trace_should_trace(const char* subsys, int level) {
  if (!subsys) return 0;
  TraceSwitches& s = switches();
  std::lock_guard<std::mutex> g(s.lock);
  return s.verbosity >= level && s.subsystems.count(subsys) ? 1 : 0;
}

extern "C" void cmijson_trace_set_sink(cmijson_trace_sink_t fn, void* ctx) {
  TraceSwitches& s = switches();
  std::lock_guard<std::mutex> g(s.lock);
  s.sink = fn;
  s.sink_ctx = ctx;
}

extern "C" void cmijson_trace_print(const char* line) {
  TraceSwitches& s = switches();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.sink) {
    s.sink(s.sink_ctx, line);
  } else {
    std::fprintf(stderr, "%s\n", line);
  }
}

bool cmijson__secret_key(const char* key, size_t len) {
  static const char word[] = "password";
  const size_t n = sizeof word - 1;
  for (size_t i = 0; i + n <= len; ++i) {
    if ((key[i] | 0x20) != 'p') continue;  // 'p' or 'P'; most keys stop here
    size_t j = 1;
    while (j < n) {
      char c = key[i + j];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
      if (c != word[j]) break;
      ++j;
    }
    if (j == n) return true;
  }
  return false;
}

namespace cmijson_detail {

void Masker::prepare(const char* text, const char* stop) {
  end = stop ? stop : text + std::strlen(text);
  for (Range& r : ranges) {
    if (!r.e || r.e > end) r.e = end;
  }
  std::erase_if(ranges, [this](const Range& r) { return r.b >= r.e; });
  std::sort(ranges.begin(), ranges.end(), [](const Range& x, const Range& y) { return x.b < y.b; });
  std::vector<Range> merged;
  for (const Range& r : ranges) {
    if (!merged.empty() && r.b <= merged.back().e) {
      merged.back().e = std::max(merged.back().e, r.e);
    } else {
      merged.push_back(r);
    }
  }
  ranges.swap(merged);
}

bool Masker::secret_at(const char* p) const {
  if (all) return true;
  auto it = std::upper_bound(ranges.begin(), ranges.end(), p,
                             [](const char* q, const Range& r) { return q < r.b; });
  if (it == ranges.begin()) return false;
  --it;
  return p < it->e;
}

char Masker::at(const char* p) const {
  return secret_at(p) ? '*' : *p;
}

std::string Masker::render(const char* from) const {
  if (all) return CMIJSON_MASK;
  std::string out;
  const char* p = from;
  auto it = std::upper_bound(ranges.begin(), ranges.end(), p,
                             [](const char* q, const Range& r) { return q < r.b; });
  if (it != ranges.begin() && p < (it - 1)->e) --it;
  while (p < end && out.size() < limit) {
    if (it != ranges.end() && p >= it->b) {
      out += CMIJSON_MASK;
      p = it->e;
      ++it;
      continue;
    }
    const char* stop = it != ranges.end() ? it->b : end;
    size_t room = limit - out.size();
    size_t n = std::min(static_cast<size_t>(stop - p), room);
    out.append(p, n);
    p += n;
  }
  return out;
}

}  // namespace cmijson_detail
