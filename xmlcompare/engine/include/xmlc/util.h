// util.h - parts of a path, rectangles of dialog controls by identifier, and
// a registry key with a growing key path (the base of the stored settings).
#ifndef XMLC_UTIL_H
#define XMLC_UTIL_H

#include <cstddef>
#include <string>

#include "winreg/winreg.h"
#include "xmlc/keyed.h"

class CPathString {
 public:
  CPathString() = default;
  explicit CPathString(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }
  // The file name (after the last separator, '/' or '\'), cut before its
  // first dot.
  const std::string& title();

 private:
  std::string text_;
  std::string part_;  // the last computed part
};

struct XmlcRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

class CRectMap : public XmlcHashedMap<XmlcRect, unsigned> {
 public:
  CRectMap() : XmlcHashedMap<XmlcRect, unsigned>(17) {}
  void set_rect(unsigned id, const XmlcRect& r) { set(id, r); }
  XmlcRect rect(unsigned id) const;  // empty when absent
  int left(unsigned id) const { return rect(id).left; }
  int top(unsigned id) const { return rect(id).top; }
  int right(unsigned id) const { return rect(id).right; }
  int bottom(unsigned id) const { return rect(id).bottom; }
};

// One load or save of settings: push the key names from the root down, then
// read or write values in the last key opened.
class CRegistry {
 public:
  static constexpr size_t kValueBuffer = 260;  // bytes read, terminator included

  explicit CRegistry(HKEY root) : root_(root) {}
  ~CRegistry();
  CRegistry(const CRegistry&) = delete;
  CRegistry& operator=(const CRegistry&) = delete;

  // Closes the open key and creates or opens path + name below the root.
  bool create_key(const std::string& name);
  // create_key, then name and a backslash join the path.
  bool push_key(const std::string& name);
  bool write_string(const std::string& name, const std::string& text);
  // The value (a string of at most 259 bytes) or, failing that, the
  // default cut to 259 bytes; false when the default was used.
  bool read_string(const std::string& name, std::string& out, const std::string& def);

  const std::string& path() const { return path_; }
  const std::string& full_path() const { return full_path_; }

 private:
  void close();
  HKEY root_;
  HKEY key_ = nullptr;
  std::string path_;
  std::string full_path_;
};

#endif  // XMLC_UTIL_H
