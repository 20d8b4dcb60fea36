// sum_cache.h - SUM_Cache<K,V>, a lookup cache of repository answers in a
// SUM_HashTab, valid only while a SUM_CacheControl scope is open.
//
// A cache is active when skip_enable_check is set or caching is enabled;
// its contents are valid while the control accepts the token they were
// entered under.  Stale contents are noticed lazily: lookups miss without
// counting, and the next enter empties the table first.
#pragma once

#include "sum/sum_cache_control.h"
#include "sum/sum_hashtab.h"
#include "sum/sum_trace.h"

template <class K, class V>
class SUM_Cache {
 public:
  SUM_Cache() : m_token(SUM_CacheControl::is_enabled() ? SUM_CacheControl::token() : 0) {}
  SUM_Cache(SUM_String name, int skip_enable_check)
      : m_token(SUM_CacheControl::is_enabled() ? SUM_CacheControl::token() : 0),
        m_name(name),
        m_skip_enable_check(skip_enable_check) {}
  // Caches are not copied: a copy starts empty, assignment changes nothing.
  SUM_Cache(const SUM_Cache&) : SUM_Cache() {}
  SUM_Cache& operator=(const SUM_Cache&) { return *this; }
  ~SUM_Cache() {
    SUM_Trace t("~SUM_Cache()");
    delete m_table;
    m_table = nullptr;
    if (t.is_on(4))
      t.info(4, "cache  %s;  hits: %d;  misses: %d;  lookups: %d\n",
             static_cast<const char*>(m_name), m_hits, m_misses, m_lookups);
  }

  int lookup(const K& key, V& out) {
    ++m_lookups;
    if (!active() || !m_table || !SUM_CacheControl::token_is_valid(m_token)) return 0;
    const V* v = m_table->lookup(key);
    if (!v) {
      ++m_misses;
      return 0;
    }
    out = *v;
    ++m_hits;
    return 1;
  }

  void enter(const K& key, const V& value) {
    if (!active()) return;
    if (!m_table) m_table = new SUM_HashTab<K, V>(32);
    if (!SUM_CacheControl::token_is_valid(m_token)) {
      m_table->clear();
      m_token = SUM_CacheControl::token();
    }
    m_table->enter(key, value);
  }

  void remove(const K& key) {
    if (active() && m_table) m_table->remove(key);
  }

  void replace(const K& key, const V& value) {
    if (!active() || !m_table) return;
    m_table->remove(key);
    m_table->enter(key, value);
  }

  int hits() const { return m_hits; }
  int misses() const { return m_misses; }
  int lookups() const { return m_lookups; }

 private:
  int active() const { return (m_skip_enable_check || SUM_CacheControl::is_enabled()) ? 1 : 0; }

  SUM_HashTab<K, V>* m_table = nullptr;  // owned; null until the first active enter
  int m_token;                           // control token the contents were entered under
  int m_hits = 0;
  int m_misses = 0;
  int m_lookups = 0;
  SUM_String m_name;  // shown in the statistics line
  int m_skip_enable_check = 0;
};
