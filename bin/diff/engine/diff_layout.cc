/*
 * diff_layout.cc - centred headers and cells of the side-by-side layouts.
 */
#include <afd/afd.h>
#include <afd/diff_layout.h>

std::string afd_layout_centred(const std::string& text, int w) {
  int d = w - static_cast<int>(text.size());
  std::string r;
  if (d > 0) r.append(static_cast<size_t>(d / 2), '-');
  r += text;
  if (d > 0) r.append(static_cast<size_t>(d - d / 2), '-');
  if (static_cast<int>(r.size()) > w) r.resize(static_cast<size_t>(w));
  return r;
}

std::string afd_layout_cell(const std::string& raw, int w, bool* cut) {
  std::string t = raw;
  if (!t.empty() && t.back() == '\n') t.pop_back();
  if (!t.empty() && t.back() == '\r') t.pop_back();
  char buf[512];
  imsg_detabify(t.c_str(), buf, sizeof buf, 8);
  std::string r = buf;
  *cut = static_cast<int>(r.size()) > w;
  if (*cut) r.resize(static_cast<size_t>(w));
  return r;
}
