// sum_string.h - SUM_String, the value string of the method model, and
// SUM_StringList.
//
// A plain narrow-character string with value semantics.  The buffer is never
// null while the string lives and holds a NUL-terminated text; the capacity
// counts the terminator.  The length is not stored: every length-dependent
// call counts up to the first NUL.  Bytes after the terminator may hold
// leftovers of earlier contents; copies carry them along (they are never part
// of the text).  Comparisons collate with strcoll in the current locale.
#pragma once

#include <cstdarg>

#include "sum/sum_list.h"

class SUM_String {
 public:
  SUM_String();
  SUM_String(const SUM_String& s);
  SUM_String(const char* p);
  SUM_String(const char* p, int n);
  ~SUM_String();

  // Moving swaps buffers, so the moved-from string stays a valid string;
  // the lists use it to shift elements without copying their texts.
  SUM_String(SUM_String&& s) noexcept;
  SUM_String& operator=(SUM_String&& s) noexcept;

  SUM_String& operator=(const SUM_String& s);
  SUM_String& operator=(const char* p);
  SUM_String& operator+=(const SUM_String& s);
  SUM_String& operator+=(const char* p);
  void Empty();
  char* GetBuffer(int n);
  void ReleaseBuffer(int n = -1);
  // printf-style; the result is measured first, so any length fits.
  void Format(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
  void FormatV(const char* format, va_list ap);

  int GetLength() const;
  int IsEmpty() const {
    return m_buf[0] == '\0' ? 1 : 0;
  }
  operator const char*() const {
    return m_buf;
  }
  // The buffer itself, for the caller to write into (an empty text gets a
  // buffer of its own first).
  operator char*() {
    return Own();
  }
  char GetAt(int i) const {
    return m_buf[i];
  }
  char operator[](int i) const {
    return m_buf[i];
  }
  // The allocated size of the buffer, terminator included.
  int GetCapacity() const {
    return m_cap;
  }

  int Compare(const char* p) const;
  int Compare(const SUM_String& s) const;
  int CompareNoCase(const char* p) const;

  int Find(char c) const;
  int Find(char c, int start) const;
  int FindNC(char c, int start, int length) const;
  // As Find(const char*, int), with the caller supplying the length.
  int FindNC(const char* p, int start, int length) const;
  int Find(const char* p) const;
  int Find(const char* p, int start) const;
  int ReverseFind(char c) const;
  int ReverseFind(const char* p) const;

  SUM_String Left(int n) const;
  SUM_String Right(int n) const;
  SUM_String Mid(int start) const;
  SUM_String Mid(int start, int count) const;
  SUM_String MidNC(int start, int length) const;
  SUM_String MidNC(int start, int count, int length) const;

  friend SUM_String operator+(const SUM_String& a, const SUM_String& b);
  friend SUM_String operator+(const SUM_String& a, const char* p);
  friend SUM_String operator+(const char* p, const SUM_String& b);

 protected:
  SUM_String(const SUM_String& a, const SUM_String& b);
  void Init(const char* p, int n);

 private:
  char* Own();

  char* m_buf;  // owned, never null between construction and destruction
  int m_cap;    // bytes allocated, terminator included
};

int operator==(const SUM_String& a, const SUM_String& b);
int operator==(const SUM_String& a, const char* p);
int operator!=(const SUM_String& a, const SUM_String& b);
int operator<(const SUM_String& a, const SUM_String& b);
int operator>(const SUM_String& a, const SUM_String& b);
int operator<=(const SUM_String& a, const SUM_String& b);
int operator>=(const SUM_String& a, const SUM_String& b);

SUM_DECLARE_LIST(SUM_StringList, SUM_String);
SUM_DECLARE_LIST(SUM_OVEntityDefNameList, SUM_String);
