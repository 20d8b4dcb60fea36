// cmireg_keys.cpp - the keys of stored credentials and the conversion of
// database and dbset names between the native character set and UTF-8.

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>

#include "cmireg.h"
#include "cmoslc/cm_credential.h"
#include "cmoslc/cm_config.h"
#include "cmoslc/cm_rest.h"

namespace {

// The providers' own escape (letters, digits and "-._~" kept, others as
// %XX), so the keys the tool writes are the keys they read.
std::string escape(const std::string& text) {
  return cm_url_escape(text);
}

// iconv from one character set to another; false on any character that
// does not convert (or an incomplete sequence).
bool convert(const char* to, const char* from, const std::string& in, std::string& out) {
  out.clear();
  if (in.empty()) return true;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string buf(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = buf.data();
  size_t dst_left = buf.size();
  bool ok = true;
  while (src_left > 0) {
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) {
      if (errno == E2BIG) {
        size_t used = buf.size() - dst_left;
        buf.resize(buf.size() * 2);
        dst = buf.data() + used;
        dst_left = buf.size() - used;
        continue;
      }
      ok = false;
      break;
    }
  }
  if (ok && iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<size_t>(-1)) ok = false;
  iconv_close(cd);
  if (ok) out.assign(buf.data(), buf.size() - dst_left);
  return ok;
}

}  // namespace

std::string cmi_register_ov_key(const std::string& name, const std::string& dbset,
                                const std::string& database) {
  return escape(name) + "\\" + escape(dbset) + "\\" + escape(database);
}

std::string cmi_register_name_key(const std::string& name) {
  return escape(name);
}

void cmi_register_split_ov_key(const std::string& key, std::string& name, std::string& dbset,
                               std::string& database) {
  cm_split_credential_path(key, name, dbset, database);
}

std::string cmi_register_url_unescape(const std::string& text) {
  return cm_url_unescape(text);
}

std::string cmi_register_name_from_key(const std::string& key) {
  return cmi_register_url_unescape(key);
}

bool cmi_register_to_utf8(const std::string& native, std::string& utf8) {
  return convert("UTF-8", nl_langinfo(CODESET), native, utf8);
}

bool cmi_register_from_utf8(const std::string& utf8, std::string& native) {
  return convert(nl_langinfo(CODESET), "UTF-8", utf8, native);
}
