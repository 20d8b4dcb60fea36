// util.cpp - CPathString, CRectMap and CRegistry.

#include "xmlc/util.h"

#include <cstring>

const std::string& CPathString::title() {
  const size_t slash = text_.find_last_of("/\\");
  part_ = slash == std::string::npos ? text_ : text_.substr(slash + 1);
  const size_t dot = part_.find('.');
  if (dot != std::string::npos) part_.resize(dot);
  return part_;
}

XmlcRect CRectMap::rect(unsigned id) const {
  const XmlcRect* r = find_value(id);
  return r ? *r : XmlcRect{};
}

CRegistry::~CRegistry() {
  close();
}

void CRegistry::close() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}

bool CRegistry::create_key(const std::string& name) {
  close();
  full_path_ = path_ + name;
  HKEY k = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(root_, full_path_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &k, &disposition) != ERROR_SUCCESS)
    return false;
  key_ = k;
  return true;
}

bool CRegistry::push_key(const std::string& name) {
  const bool ok = create_key(name);
  path_ += name + "\\";
  return ok;
}

bool CRegistry::write_string(const std::string& name, const std::string& text) {
  if (key_)
    RegSetValueExA(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
  return true;
}

bool CRegistry::read_string(const std::string& name, std::string& out, const std::string& def) {
  uint8_t buf[kValueBuffer];
  DWORD size = sizeof buf, type = REG_NONE;
  if (key_ && RegQueryValueExA(key_, name.c_str(), nullptr, &type, buf, &size) == ERROR_SUCCESS &&
      type == REG_SZ) {
    // A value stored without its terminator is read up to its size.
    out.assign(reinterpret_cast<const char*>(buf), strnlen(reinterpret_cast<char*>(buf), size));
    if (out.size() < kValueBuffer) return true;
  }
  out = def.substr(0, kValueBuffer - 1);
  return false;
}
