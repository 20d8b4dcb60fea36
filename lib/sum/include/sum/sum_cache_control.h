// sum_cache_control.h - SUM_CacheControl, the switch of the method model's
// caches.  While at least one control lives, caching is enabled; when the
// last one goes, the token moves on and every cached entry is stale at once.
// WKF_CACHE set to "off" or "false" (any case) switches caching off for the
// whole process; it is read once, at the first control.
#pragma once

class SUM_CacheControl {
 public:
  SUM_CacheControl();
  explicit SUM_CacheControl(int vob);
  SUM_CacheControl(const SUM_CacheControl& other) = delete;
  // Copies the vob flag only; the counters do not change.
  SUM_CacheControl& operator=(const SUM_CacheControl& other);
  ~SUM_CacheControl();

  static int is_enabled();
  // 0 outside every scope, else the current generation (17, 18, ...).
  static int token();
  static int token_is_valid(int token);
  static void dump();

  static int m_enabled;      // live scopes that enabled caching
  static int m_vob_enabled;  // live scopes with the vob flag
  static int m_token;        // current cache generation
  static int m_cache_off;    // -1 undecided, 1 off by WKF_CACHE, 0 on

 protected:
  void Init();
  static void control(int what);

 private:
  int m_vob;  // non-zero: this scope also caches repository objects
};
