// xmlfile.cpp - the merge output writer.
#include "xmlc/xmlfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "xmlc/message.h"
#include "xmlc/strings.h"

CXmlFile::~CXmlFile() {
  // Never closed: the write is abandoned and the target stays.
  if (output_) {
    std::fclose(output_);
    ::unlink(temp_.c_str());
  }
}

int CXmlFile::open(const std::string& path) {
  if (is_open) {
    CMessage::warning("File is already open");
    return 0;
  }
  temp_ = path + ".XXXXXX";
  const int fd = ::mkstemp(temp_.data());
  if (fd < 0 || !(output_ = ::fdopen(fd, "wb"))) {
    if (fd >= 0) {
      ::close(fd);
      ::unlink(temp_.c_str());
    }
    CMessage::warning(xmlc_format(61245, path.c_str()));
    return 0;
  }
  // The new file gets the mode of the one it replaces, else the usual one.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    ::fchmod(fd, st.st_mode & 07777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  path_ = path;
  is_open = 1;
  gather_ = std::make_unique<char[]>(kGather);
  gathered_ = 0;
  const int enc = CUniString::settings().output_encoding;
  utf8 = enc == XMLC_ENC_UTF8;
  wide = enc == XMLC_ENC_UTF16;
  if (wide) put("\xFF\xFE", 2);
  return 1;
}

bool CXmlFile::close() {
  if (!is_open || closed_ || !output_) {
    CMessage::warning(xmlc_text(61259));
    return false;
  }
  closed_ = true;
  drain();
  if (std::fflush(output_) != 0 && !error_) error_ = errno ? errno : EIO;
  if (!error_ && ::fsync(::fileno(output_)) != 0) error_ = errno;
  if (std::fclose(output_) != 0 && !error_) error_ = errno ? errno : EIO;
  output_ = nullptr;
  if (!error_ && ::rename(temp_.c_str(), path_.c_str()) != 0) error_ = errno;
  if (error_) {
    ::unlink(temp_.c_str());
    CMessage::warning(
        xmlc_sprintf("Error writing file '%s': %s", path_.c_str(), std::strerror(error_)));
    return false;
  }
  return true;
}

bool CXmlFile::exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

void CXmlFile::drain() {
  const size_t n = gathered_;
  gathered_ = 0;
  if (!output_ || error_ || n == 0) return;
  // The file is this writer's alone: no lock is taken for the block.
  if (::fwrite_unlocked(gather_.get(), 1, n, output_) != n) error_ = errno ? errno : EIO;
}

void CXmlFile::put(const void* data, size_t n) {
  if (!output_ || error_ || n == 0) return;
  if (n > kGather - gathered_) {
    drain();
    if (error_) return;
    // Longer than the block: straight to the file.
    if (n >= kGather) {
      if (::fwrite_unlocked(data, 1, n, output_) != n) error_ = errno ? errno : EIO;
      return;
    }
  }
  std::memcpy(gather_.get() + gathered_, data, n);
  gathered_ += n;
}

void CXmlFile::token(const char* t) {
  const size_t n = std::strlen(t);
  if (!wide) {
    put(t, n);
    return;
  }
  std::string w;
  for (size_t i = 0; i < n; ++i) {
    w += t[i];
    w += '\0';
  }
  put(w.data(), w.size());
}

void CXmlFile::write_text(const char* text) {
  // Plain ASCII (nearly every name and value) is encoded where it stands.
  if (!wide && CUniString::ascii_textout(text, ascii_)) {
    put(ascii_.data(), ascii_.size());
    return;
  }
  text_.assign(text, XMLC_ENC_UTF8);
  const void* out = text_.textout();
  const size_t len = text_.textout_length();
  if (!wide) {
    put(out, len);
    return;
  }
  const auto* units = static_cast<const char16_t*>(out);
  std::string bytes;
  bytes.reserve(len * 2);
  for (size_t i = 0; i < len; ++i) {
    bytes += static_cast<char>(units[i] & 0xFF);
    bytes += static_cast<char>(units[i] >> 8);
  }
  put(bytes.data(), bytes.size());
}

void CXmlFile::write_verbatim(const char* text) {
  CUniStringSettings& st = CUniString::settings();
  const int named = st.named_references, numeric = st.numeric_references;
  st.named_references = st.numeric_references = 0;
  try {
    write_text(text);
  } catch (...) {
    st.named_references = named;
    st.numeric_references = numeric;
    throw;
  }
  st.named_references = named;
  st.numeric_references = numeric;
}

void CXmlFile::write_start_open(const char* name) {
  token("<");
  write_text(name);
}

void CXmlFile::write_end_tag(const char* name) {
  token("</");
  write_text(name);
  token(">");
}

void CXmlFile::write_quoted(const char* value) {
  const char* quote = std::strchr(value, '"') ? "'" : "\"";
  token(quote);
  write_text(value);
  token(quote);
}

void CXmlFile::xml_decl() {
  const int enc = CUniString::settings().output_encoding;
  if (enc != XMLC_ENC_ISO_8859_1 && enc != XMLC_ENC_US_ASCII) return;
  const char* name = nullptr;
  if (!CUniString::encoding_to_name(enc, name))
    CMessage::internal_error("CXmlFile::xml_decl encoding_to_name");
  CMessage::info(xmlc_format(61651, name));
  XmlSession& s = XmlSession::instance();
  write_pi_open();
  write_entry(s.well_known(XmlWellKnown::xml));
  write_space();
  write_entry(s.well_known(XmlWellKnown::version));
  write_equals();
  write_quoted(s.well_known(XmlWellKnown::version_1_0)->c_str());
  write_space();
  write_entry(s.well_known(XmlWellKnown::encoding));
  write_equals();
  write_quoted(name);
  write_pi_close();
}
