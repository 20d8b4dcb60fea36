// sum_string.cpp - the value string.

#include "sum/sum_string.h"

#include <cstdio>
#include <cstring>

#include "ks/strutl.h"
#include "ks/strutl_idx.h"

namespace {

// Every empty text made by a constructor shares this one-byte buffer instead
// of allocating its own: lists and element trees hold many empty strings.
// Nothing ever writes into it: operator char*() and GetBuffer() give the
// string a buffer of its own first, and the other writers skip the NUL that
// is already there.
char s_empty[1] = {'\0'};

const char* sum__nz(const char* p) {
  return p ? p : "";
}

void sum__release(char* b) {
  if (b != s_empty) delete[] b;
}

// A new buffer of cap bytes holding a copy of the first n bytes of p.
char* sum__alloc_copy(int cap, const char* p, int n) {
  char* b = new char[cap];
  if (n > 0) std::memcpy(b, p, static_cast<size_t>(n));
  return b;
}

}  // namespace

void SUM_String::Init(const char* p, int n) {
  if (n <= 0) {
    m_cap = 1;
    m_buf = s_empty;
    return;
  }
  m_cap = n + 1;
  m_buf = new char[m_cap];
  if (n > 0) std::memcpy(m_buf, p, static_cast<size_t>(n));
  m_buf[n] = '\0';
}

SUM_String::SUM_String() {
  Init("", 0);
}

SUM_String::SUM_String(const SUM_String& s) {
  if (s.m_cap == 1) {
    Init("", 0);
    return;
  }
  m_cap = s.m_cap;
  m_buf = sum__alloc_copy(m_cap, s.m_buf, m_cap - 1);
  m_buf[m_cap - 1] = '\0';
}

SUM_String::SUM_String(const char* p) {
  p = sum__nz(p);
  Init(p, static_cast<int>(std::strlen(p)));
}

SUM_String::SUM_String(const char* p, int n) {
  if (!p) n = 0;
  Init(p ? p : "", n);
}

SUM_String::SUM_String(const SUM_String& a, const SUM_String& b) {
  int la = a.GetLength();
  m_cap = la + b.m_cap;
  m_buf = new char[m_cap];
  std::memcpy(m_buf, a.m_buf, static_cast<size_t>(la));
  std::memcpy(m_buf + la, b.m_buf, static_cast<size_t>(b.m_cap));
}

SUM_String::~SUM_String() {
  sum__release(m_buf);
  m_buf = nullptr;
  m_cap = 0;
}

SUM_String::SUM_String(SUM_String&& s) noexcept : SUM_String() {
  std::swap(m_buf, s.m_buf);
  std::swap(m_cap, s.m_cap);
}

SUM_String& SUM_String::operator=(SUM_String&& s) noexcept {
  std::swap(m_buf, s.m_buf);
  std::swap(m_cap, s.m_cap);
  return *this;
}

SUM_String& SUM_String::operator=(const SUM_String& s) {
  if (&s == this) return *this;
  if (s.m_cap == 1) {  // s is empty: so is this after the copy of its one byte
    if (m_buf != s_empty) m_buf[0] = '\0';
    return *this;
  }
  if (m_cap < s.m_cap) {
    sum__release(m_buf);
    m_buf = new char[s.m_cap];
    m_cap = s.m_cap;
  }
  std::memcpy(m_buf, s.m_buf, static_cast<size_t>(s.m_cap));
  return *this;
}

SUM_String& SUM_String::operator=(const char* p) {
  p = sum__nz(p);
  if (p == m_buf) return *this;
  int n = static_cast<int>(std::strlen(p)) + 1;
  if (m_cap < n) {
    // p may lie inside the old buffer beyond its text: copy before release.
    char* b = sum__alloc_copy(n, p, n);
    sum__release(m_buf);
    m_buf = b;
    m_cap = n;
    return *this;
  }
  if (m_buf == s_empty) return *this;  // n is 1: the text stays empty
  std::memmove(m_buf, p, static_cast<size_t>(n));
  return *this;
}

SUM_String& SUM_String::operator+=(const SUM_String& s) {
  int la = GetLength();
  int cap = la + s.m_cap;
  char* b = new char[cap];
  std::memcpy(b, m_buf, static_cast<size_t>(la));
  std::memcpy(b + la, s.m_buf, static_cast<size_t>(s.m_cap));
  sum__release(m_buf);
  m_buf = b;
  m_cap = cap;
  return *this;
}

SUM_String& SUM_String::operator+=(const char* p) {
  p = sum__nz(p);
  int la = GetLength();
  int lp = static_cast<int>(std::strlen(p));
  int cap = la + lp + 1;
  char* b = new char[cap];
  std::memcpy(b, m_buf, static_cast<size_t>(la));
  std::memcpy(b + la, p, static_cast<size_t>(lp) + 1);
  sum__release(m_buf);
  m_buf = b;
  m_cap = cap;
  return *this;
}

void SUM_String::Empty() {
  sum__release(m_buf);
  Init("", 0);
}

char* SUM_String::GetBuffer(int n) {
  if (n < 0) n = 0;
  Own();
  if (m_cap >= n + 1) return m_buf;
  char* b = sum__alloc_copy(n + 1, m_buf, m_cap);
  sum__release(m_buf);
  m_buf = b;
  m_cap = n + 1;
  return m_buf;
}

void SUM_String::ReleaseBuffer(int n) {
  if (n >= 0 && n < m_cap && m_buf != s_empty) m_buf[n] = '\0';
}

char* SUM_String::Own() {
  if (m_buf == s_empty) {
    m_buf = new char[1];
    m_buf[0] = '\0';
  }
  return m_buf;
}

void SUM_String::Format(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  FormatV(format, ap);
  va_end(ap);
}

void SUM_String::FormatV(const char* format, va_list ap) {
  // Most results are short: format once into the stack, measure only when
  // the text does not fit there.
  char local[256];
  va_list again;
  va_copy(again, ap);
  int len = std::vsnprintf(local, sizeof local, sum__nz(format), ap);
  if (len < 0) len = 0;  // a format error leaves the empty text
  int n = len + 1;
  if (m_cap < n) {
    char* b = sum__alloc_copy(n, m_buf, m_cap);
    sum__release(m_buf);
    m_buf = b;
    m_cap = n;
  }
  if (len == 0) {
    if (m_buf != s_empty) m_buf[0] = '\0';
  } else if (n <= static_cast<int>(sizeof local)) {
    std::memcpy(m_buf, local, static_cast<size_t>(n));
  } else {
    std::vsnprintf(m_buf, static_cast<size_t>(n), sum__nz(format), again);
  }
  va_end(again);
}

int SUM_String::GetLength() const {
  return static_cast<int>(std::strlen(m_buf));
}

int SUM_String::Compare(const char* p) const {
  return std::strcoll(m_buf, sum__nz(p));
}
int SUM_String::Compare(const SUM_String& s) const {
  return std::strcoll(m_buf, s.m_buf);
}
int SUM_String::CompareNoCase(const char* p) const {
  return strutl_stricoll(m_buf, sum__nz(p));
}

int SUM_String::Find(char c) const {
  const char* hit = std::strchr(m_buf, c);
  // strchr finds the terminator for c == 0; that is no occurrence in the text.
  return (hit && c != '\0') ? static_cast<int>(hit - m_buf) : -1;
}

int SUM_String::Find(char c, int start) const {
  return FindNC(c, start, GetLength());
}

int SUM_String::FindNC(char c, int start, int length) const {
  if (start < 0 || start >= length) return -1;
  int from = start > 0 ? start + 1 : 0;
  if (from >= length) return -1;
  const void* hit = std::memchr(m_buf + from, c, static_cast<size_t>(length - from));
  return hit ? static_cast<int>(static_cast<const char*>(hit) - m_buf) : -1;
}

int SUM_String::Find(const char* p) const {
  if (!p || !*p) return -1;
  const char* hit = std::strstr(m_buf, p);
  return hit ? static_cast<int>(hit - m_buf) : -1;
}

int SUM_String::Find(const char* p, int start) const {
  if (!p || !*p) return -1;
  int length = GetLength();
  if (start < 0 || start >= length) return -1;
  int from = start > 0 ? start + 1 : 0;
  if (from > length) return -1;
  const char* hit = std::strstr(m_buf + from, p);
  return hit ? static_cast<int>(hit - m_buf) : -1;
}

int SUM_String::ReverseFind(char c) const {
  int index = -1;
  if (!strutl_right_char(m_buf, static_cast<size_t>(GetLength()), c, &index)) return -1;
  return index;
}

int SUM_String::ReverseFind(const char* p) const {
  if (!p || !*p) return -1;
  // Left to right over non-overlapping occurrences; every hit lies inside
  // the text, so the next search starts at most at its terminator.
  size_t plen = std::strlen(p);
  int last = -1;
  for (const char* hit = std::strstr(m_buf, p); hit; hit = std::strstr(hit + plen, p))
    last = static_cast<int>(hit - m_buf);
  return last;
}

int SUM_String::FindNC(const char* p, int start, int length) const {
  if (!p || !*p || start < 0 || start >= length) return -1;
  int from = start > 0 ? start + 1 : 0;
  const char* hit = std::strstr(m_buf + from, p);
  return hit ? static_cast<int>(hit - m_buf) : -1;
}

SUM_String SUM_String::Left(int n) const {
  int len = GetLength();
  if (n < 0) n = 0;
  return SUM_String(m_buf, n < len ? n : len);
}

SUM_String SUM_String::Right(int n) const {
  int len = GetLength();
  if (n < 0) n = 0;
  if (n > len) n = len;
  return SUM_String(m_buf + len - n, n);
}

SUM_String SUM_String::Mid(int start) const {
  return MidNC(start, GetLength());
}
SUM_String SUM_String::Mid(int start, int count) const {
  return MidNC(start, count, GetLength());
}

SUM_String SUM_String::MidNC(int start, int length) const {
  if (start < 0) start = 0;
  if (start >= length) return SUM_String();
  return SUM_String(m_buf + start, length - start);
}

SUM_String SUM_String::MidNC(int start, int count, int length) const {
  if (start < 0) start = 0;
  if (start >= length || count <= 0) return SUM_String();
  int n = length - start;
  return SUM_String(m_buf + start, count < n ? count : n);
}

SUM_String operator+(const SUM_String& a, const SUM_String& b) {
  return SUM_String(a, b);
}

SUM_String operator+(const SUM_String& a, const char* p) {
  SUM_String r(a.m_buf, a.GetLength());
  r += p;
  return r;
}

SUM_String operator+(const char* p, const SUM_String& b) {
  return SUM_String(SUM_String(p), b);
}

int operator==(const SUM_String& a, const SUM_String& b) {
  return a.Compare(b) == 0 ? 1 : 0;
}
int operator==(const SUM_String& a, const char* p) {
  return a.Compare(p) == 0 ? 1 : 0;
}
int operator!=(const SUM_String& a, const SUM_String& b) {
  return a.Compare(b) != 0 ? 1 : 0;
}
int operator<(const SUM_String& a, const SUM_String& b) {
  return a.Compare(b) < 0 ? 1 : 0;
}
int operator>(const SUM_String& a, const SUM_String& b) {
  return a.Compare(b) > 0 ? 1 : 0;
}
int operator<=(const SUM_String& a, const SUM_String& b) {
  return a.Compare(b) <= 0 ? 1 : 0;
}
int operator>=(const SUM_String& a, const SUM_String& b) {
  return a.Compare(b) >= 0 ? 1 : 0;
}
