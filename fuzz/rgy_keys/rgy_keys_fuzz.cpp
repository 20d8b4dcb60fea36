// Harness for the registry's key files.  First byte even: the rest is a
// key file, which either is refused or reads back to the very same bytes,
// whose lookups stay inside the class file it describes, and which the
// reader of the file on disk takes exactly when the parser of its bytes
// does (and reads the same).  Odd: the rest
// is a class file's text (class chosen by the second byte); the key file
// built from its lines in force reads back whole, a line taken out and put
// back leaves it as it was, and a lookup by each key value finds exactly
// the lines a whole search finds, in memory and through the key file its
// writer puts beside the class file, read where it lies.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "rgy_keys.h"
#include "rgy_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const int32_t kClasses[] = {RGY_CLASS_VIEW_OBJECT, RGY_CLASS_VIEW_TAG,
                                     RGY_CLASS_VOB_OBJECT, RGY_CLASS_VOB_TAG};
  const char* p = reinterpret_cast<const char*>(data);
  std::string why;
  if (data[0] % 2 == 0) {
    rgy::Keys k;
    const std::string bytes(p + 1, size - 1);
    const bool parsed = rgy::parse_keys(p + 1, size - 1, &k, &why) == 0;
    if (parsed && rgy::format_keys(k) != bytes) abort();
    // The same bytes as a key file beside a class file of the status its
    // head names, read as a searching process reads it.
    if (bytes.size() >= 96) {
      uint64_t f[7];
      memcpy(f, bytes.data() + 16, sizeof f);
      int32_t cls;
      memcpy(&cls, bytes.data() + 8, 4);
      const rgy::ClassInfo* ci = rgy::class_info(cls);
      if (!ci) ci = rgy::class_info(RGY_CLASS_VOB_TAG);
      struct stat st = {};
      st.st_dev = static_cast<dev_t>(f[0]);
      st.st_ino = static_cast<ino_t>(f[1]);
      st.st_size = static_cast<off_t>(f[2]);
      st.st_mtim = {static_cast<time_t>(f[3]), static_cast<long>(f[4])};
      st.st_ctim = {static_cast<time_t>(f[5]), static_cast<long>(f[6])};
      // A folder of its own for each input, removed at once: a fuzzer that
      // stops by _Exit leaves nothing behind.
      char tmpl[] = "/tmp/rgy_keys_fuzz.XXXXXX";
      if (!mkdtemp(tmpl)) abort();
      const std::string file = std::string(tmpl) + "/" + rgy::keys_file(*ci);
      std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
      // The class's lock file holds the input's first bytes as its stamp:
      // a stamp names the key file's status on disk, which no input knows,
      // so the reader still takes only what the parser takes.
      const std::string lock = std::string(tmpl) + "/" + ci->file + ".lock";
      std::ofstream(lock, std::ios::binary | std::ios::trunc) << bytes.substr(0, 64);
      rgy::Keys read;
      const bool taken = rgy::keys_read(tmpl, *ci, st, &read);
      unlink(lock.c_str());
      unlink(file.c_str());
      rmdir(tmpl);
      // The on-disk identity can differ from the head's only where the
      // stat above could not hold the head's values.
      const bool fits = static_cast<uint64_t>(st.st_dev) == f[0] &&
                        static_cast<uint64_t>(st.st_ino) == f[1] &&
                        static_cast<uint64_t>(st.st_size) == f[2] &&
                        static_cast<uint64_t>(st.st_mtim.tv_nsec) == f[4] &&
                        static_cast<uint64_t>(st.st_ctim.tv_nsec) == f[6];
      if (taken && (!parsed || rgy::format_keys(read) != bytes)) abort();
      if (parsed && fits && k.cls == ci->cls && !taken) abort();
    }
    if (!parsed) return 0;
    const int32_t* fields;
    const int32_t nf = rgy::key_fields(k.cls, &fields);
    for (int32_t i = 0; i < nf; i++)
      for (uint64_t j = 0; j < k.count[i]; j++) {
        std::vector<std::pair<uint64_t, uint64_t>> found;
        if (!rgy::keys_lookup(k, fields[i], k.entry(i, j).first, &found)) abort();
        for (const auto& [off, len] : found)
          if (off == 0 || off + len >= k.size) abort();
      }
    return 0;
  }
  const int32_t cls = kClasses[data[1] % 4];
  const std::string text(p + 2, size - 2);
  uint64_t gen = 0;
  std::vector<rgy::Line> lines;
  if (rgy::scan_class(cls, text, &gen, &lines, &why) != 0) return 0;
  rgy::Keys k;
  k.cls = cls;
  k.size = text.size();
  if (!rgy::keys_build(&k, text.data(), lines)) return 0;
  rgy::Keys back;
  const std::string bytes = rgy::format_keys(k);
  if (rgy::parse_keys(bytes.data(), bytes.size(), &back, &why) != 0) {
    // Refused only for a last line without its line end: a key file names
    // lines that end inside the file, as every writer's file has them.
    if (lines.empty() || lines.back().off + lines.back().len < text.size()) abort();
    return 0;
  }
  if (rgy::format_keys(back) != bytes) abort();
  // A writer's step by step changes: any line taken out and put back gives
  // the same key file, and one not in force cannot be taken out.
  if (!lines.empty()) {
    const rgy::Line& l = lines[lines.size() / 2];
    rgy::Keys step;
    if (rgy::parse_keys(bytes.data(), bytes.size(), &step, &why) != 0) abort();
    if (!rgy::keys_remove_line(&step, text.data() + l.off, l.len, l.off)) abort();
    if (rgy::keys_remove_line(&step, text.data() + l.off, l.len, l.off) &&
        rgy::format_keys(step) == bytes)
      abort();
    rgy::Keys again;
    if (rgy::parse_keys(bytes.data(), bytes.size(), &again, &why) != 0) abort();
    if (rgy::keys_remove_line(&again, text.data() + l.off, l.len, l.off)) {
      rgy::keys_add_line(&again, text.data() + l.off, l.len, l.off);
      if (rgy::format_keys(again) != bytes) abort();
    }
  }
  // The same key file as its writer puts it beside the class file, which a
  // searching process then reads where it lies, block by block.
  const rgy::ClassInfo* ci = rgy::class_info(cls);
  char tmpl[] = "/tmp/rgy_keys_fuzz.XXXXXX";
  if (!ci || !mkdtemp(tmpl)) abort();
  const std::string dir = tmpl, class_file = dir + "/" + ci->file,
                    lock = dir + "/" + ci->file + ".lock";
  std::ofstream(class_file, std::ios::binary | std::ios::trunc) << text;
  std::ofstream(lock, std::ios::binary | std::ios::trunc);
  struct stat cst = {};
  if (stat(class_file.c_str(), &cst) != 0) abort();
  rgy::Keys put, disk;
  if (rgy::parse_keys(bytes.data(), bytes.size(), &put, &why) != 0) abort();
  put.set_identity(cst);
  rgy::keys_write(dir, *ci, put);
  const bool opened = rgy::keys_open(dir, *ci, cst, &disk);
  rgy::keys_remove(dir, *ci);
  unlink(lock.c_str());
  unlink(class_file.c_str());
  rmdir(tmpl);
  const int32_t* fields;
  const int32_t nf = rgy::key_fields(cls, &fields);
  std::string v, w;
  for (const rgy::Line& l : lines) {
    const char* lp = text.data() + l.off;
    for (int32_t i = 0; i < nf; i++) {
      if (!rgy::line_field(fields[i], lp, lp + l.len, &v)) continue;
      // Every line in force holding v, by a whole search, is what the key
      // file names for v's hash once lines of other values are set aside.
      std::vector<size_t> whole, keyed;
      for (const rgy::Line& m : lines)
        if (rgy::line_field_is(fields[i], text.data() + m.off, text.data() + m.off + m.len, v))
          whole.push_back(m.off);
      const uint64_t hash = rgy::text_hash(v.data(), v.size());
      std::vector<std::pair<uint64_t, uint64_t>> found, found_on_disk;
      if (!rgy::keys_lookup(back, fields[i], hash, &found)) abort();
      // Read where it lies (its file unlinked but still open), the key file
      // names the very lines the one in memory names.
      if (opened &&
          (!rgy::keys_lookup(disk, fields[i], hash, &found_on_disk) || found_on_disk != found))
        abort();
      for (const auto& [off, len] : found) {
        if (off + len > text.size()) abort();
        if (rgy::line_field_is(fields[i], text.data() + off, text.data() + off + len, v))
          keyed.push_back(off);
      }
      if (whole != keyed) abort();
    }
  }
  return 0;
}
