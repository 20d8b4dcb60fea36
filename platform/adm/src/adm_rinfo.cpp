// adm_rinfo.cpp - generated data sets kept with a storage directory (the
// file layout is drawn in adm/adm_rinfo.h).  Writers build the whole file
// in memory and replace it in one rename under the folder's lock; readers
// load one file and hand its records out in batches.
#include "adm/adm_rinfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "os/bytes.h"
#include "os/file.h"
#include "os/replace.h"

struct adm_rinfo_enc {
  std::string dir;    // the data-set folder
  std::string name;   // the file's name in it
  std::string bytes;  // header and records so far
  uint32_t count = 0;
};

struct adm_rinfo_src {
  std::vector<adm_rinfo_record_t> records;  // owned values (heap)
  size_t next = 0;                          // the first record not handed out
  int64_t time = 0;
};

namespace {

constexpr char kMagic[4] = {'T', 'V', 'R', 'I'};
constexpr size_t kFileMax = size_t(256) << 20;
constexpr const char* kLockName = "rinfo";

const char* kind_word(int32_t kind) {
  switch (kind) {
    case ADM_RINFO_VOB_SPACE:
      return "vob_space";
    case ADM_RINFO_DO_SPACE:
      return "do_space";
    case ADM_RINFO_VIEW_SPACE:
      return "view_space";
    default:
      return nullptr;
  }
}

std::string folder(const char* storage) {
  return std::string(storage) + "/" + ADM_RINFO_DIR;
}

// The time of a data-set file name "<word>.<decimal>", or false.
bool name_time(const char* name, const char* word, int64_t* t) {
  size_t w = std::strlen(word);
  if (std::strncmp(name, word, w) != 0 || name[w] != '.') return false;
  const char* digits = name + w + 1;
  if (!*digits) return false;
  const char* p = digits;
  if (*p == '-') ++p;
  if (!*p) return false;
  for (; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(digits, &end, 10);
  if (errno || *end) return false;
  *t = v;
  return true;
}

// Every data-set time of the kind in the folder, newest first.
int32_t times_of(const char* storage, const char* word, std::vector<int64_t>* out) {
  std::string dir = folder(storage);
  DIR* d = opendir(dir.c_str());
  if (!d) return errno == ENOENT || errno == ENOTDIR ? 0 : ADM_ST_IO;
  while (struct dirent* e = readdir(d)) {
    int64_t t = 0;
    if (e->d_name[0] != '.' && name_time(e->d_name, word, &t)) out->push_back(t);
  }
  closedir(d);
  std::sort(out->begin(), out->end(), [](int64_t a, int64_t b) { return a > b; });
  return 0;
}

void free_values(std::vector<adm_rinfo_record_t>& recs) {
  for (auto& r : recs) std::free(r.value);
  recs.clear();
}

// Lets tests kill a writer between the stages of a replacement.
#ifdef TOLVANE_FAULT_POINTS
void stage(const char* name) {
  const char* want = getenv("TVANE_FAULT_POINT");
  if (want && std::string(want) == std::string("rinfo.write.") + name) kill(getpid(), SIGKILL);
}
#else
void stage(const char*) {}
#endif

// Removes what writers killed before their rename left behind, whatever
// data set they were writing; only holders of the folder's lock write.
void remove_stale(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (struct dirent* e = readdir(d))
    if (std::strstr(e->d_name, ".tmp.")) stale.push_back(e->d_name);
  closedir(d);
  for (const std::string& n : stale) unlink((dir + "/" + n).c_str());
}

bool usable(const char* storage, const tbs_uuid_t* uuid, int32_t kind) {
  return storage && *storage && uuid && kind_word(kind);
}

}  // namespace

extern "C" {

int32_t adm_rinfo_encode_init(adm_handle_t handle, const char* storage, const tbs_uuid_t* uuid,
                              int32_t kind, int64_t time, adm_rinfo_enc_t* enc) {
  if (!enc) return ADM_ST_BAD;
  *enc = nullptr;
  if (!handle || !usable(storage, uuid, kind)) return ADM_ST_BAD;
  auto* e = new (std::nothrow) adm_rinfo_enc;
  if (!e) return ADM_ST_IO;
  e->dir = folder(storage);
  e->name = std::string(kind_word(kind)) + "." + std::to_string(time);
  e->bytes.assign(ADM_RINFO_HEADER, '\0');
  std::memcpy(&e->bytes[0], kMagic, 4);
  os_store_le<uint16_t>(&e->bytes[4], ADM_RINFO_FORMAT);
  os_store_le<uint16_t>(&e->bytes[6], static_cast<uint16_t>(kind));
  std::memcpy(&e->bytes[8], uuid->bytes, 16);
  os_store_le<int64_t>(&e->bytes[24], time);
  *enc = e;
  return 0;
}

int32_t adm_rinfo_encode_write_record(adm_rinfo_enc_t enc, const char* key, const char* value) {
  if (!enc || !key || std::strlen(key) != 4 || !value) return ADM_ST_BAD;
  size_t n = std::strlen(value);
  if (n > ADM_RINFO_VALUE_MAX || enc->count >= ADM_RINFO_RECORDS_MAX) return ADM_ST_BAD;
  char head[ADM_RINFO_RECORD_HEAD];
  std::memcpy(head, key, 4);
  os_store_le<uint32_t>(head + 4, static_cast<uint32_t>(n));
  try {
    enc->bytes.append(head, sizeof head);
    enc->bytes.append(value, n);
  } catch (const std::bad_alloc&) {
    return ADM_ST_IO;
  }
  enc->count++;
  return 0;
}

int32_t adm_rinfo_encode_close(adm_rinfo_enc_t* enc, int32_t commit) {
  if (!enc || !*enc) return ADM_ST_BAD;
  adm_rinfo_enc* e = *enc;
  *enc = nullptr;
  int32_t st = 0;
  if (commit) {
    os_store_le<uint32_t>(&e->bytes[32], e->count);
    int lock = -1;
    if (os_make_dirs(e->dir.c_str(), 0755, nullptr, 0) != 0 ||
        (lock = os_lock_file((e->dir + "/" + kLockName + ".lock").c_str(), 0644, 1)) < 0) {
      st = ADM_ST_IO;
    } else {
      remove_stale(e->dir);
      if (os_replace_file(e->dir.c_str(), e->name.c_str(), e->bytes.data(), e->bytes.size(), 0644,
                          nullptr, stage) != 0)
        st = ADM_ST_IO;
      int saved = errno;
      close(lock);
      errno = saved;
    }
  }
  delete e;
  return st;
}

int32_t adm_rinfo_decode(const void* data, size_t size, int32_t* kind, tbs_uuid_t* uuid,
                         int64_t* time, adm_rinfo_record_t** records, int32_t* count) {
  if (records) *records = nullptr;
  if (count) *count = 0;
  const auto* p = static_cast<const unsigned char*>(data);
  if (!p || size < ADM_RINFO_HEADER || std::memcmp(p, kMagic, 4) != 0 ||
      os_load_le<uint16_t>(p + 4) != ADM_RINFO_FORMAT)
    return ADM_ST_IO;
  uint32_t n = os_load_le<uint32_t>(p + 32);
  if (n > ADM_RINFO_RECORDS_MAX) return ADM_ST_IO;
  if (kind) *kind = os_load_le<uint16_t>(p + 6);
  if (uuid) std::memcpy(uuid->bytes, p + 8, 16);
  if (time) *time = os_load_le<int64_t>(p + 24);
  std::vector<adm_rinfo_record_t> recs;
  size_t off = ADM_RINFO_HEADER;
  for (uint32_t i = 0; i < n; ++i) {
    if (size - off < ADM_RINFO_RECORD_HEAD) return free_values(recs), ADM_ST_IO;
    uint32_t len = os_load_le<uint32_t>(p + off + 4);
    if (len > ADM_RINFO_VALUE_MAX || size - off - ADM_RINFO_RECORD_HEAD < len)
      return free_values(recs), ADM_ST_IO;
    adm_rinfo_record_t r{};
    std::memcpy(r.key, p + off, 4);
    r.key[4] = '\0';
    r.value = static_cast<char*>(std::malloc(len + 1));
    if (!r.value) return free_values(recs), ADM_ST_IO;
    std::memcpy(r.value, p + off + ADM_RINFO_RECORD_HEAD, len);
    r.value[len] = '\0';
    recs.push_back(r);
    off += ADM_RINFO_RECORD_HEAD + len;
  }
  if (off != size) return free_values(recs), ADM_ST_IO;
  if (records) {
    auto* out = static_cast<adm_rinfo_record_t*>(
        std::calloc(recs.empty() ? 1 : recs.size(), sizeof(adm_rinfo_record_t)));
    if (!out) return free_values(recs), ADM_ST_IO;
    std::copy(recs.begin(), recs.end(), out);
    *records = out;
    if (count) *count = static_cast<int32_t>(recs.size());
  } else {
    free_values(recs);
  }
  return 0;
}

int32_t adm_rinfo_open(adm_handle_t handle, const char* storage, const tbs_uuid_t* uuid,
                       int32_t kind, int64_t time, adm_rinfo_src_t* src) {
  if (!src) return ADM_ST_BAD;
  *src = nullptr;
  if (!handle || !usable(storage, uuid, kind)) return ADM_ST_BAD;
  if (time == 0) {
    std::vector<int64_t> times;
    if (int32_t st = times_of(storage, kind_word(kind), &times)) return st;
    if (times.empty()) return ADM_ST_NOT_FOUND;
    time = times.front();
  }
  std::string path = folder(storage) + "/" + kind_word(kind) + "." + std::to_string(time);
  int fd = os_open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0);
  if (fd < 0) return errno == ENOENT ? ADM_ST_NOT_FOUND : ADM_ST_IO;
  struct stat sb;
  std::string bytes;
  int rc = fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || size_t(sb.st_size) > kFileMax
               ? -1
               : os_read_all(fd, bytes, kFileMax);
  close(fd);
  if (rc != 0) return ADM_ST_IO;
  int32_t k = 0, n = 0;
  tbs_uuid_t u{};
  int64_t t = 0;
  adm_rinfo_record_t* recs = nullptr;
  if (adm_rinfo_decode(bytes.data(), bytes.size(), &k, &u, &t, &recs, &n) != 0) return ADM_ST_IO;
  auto* s = new (std::nothrow) adm_rinfo_src;
  if (!s) return adm_rinfo_get_free(&recs, n), ADM_ST_IO;
  s->records.assign(recs, recs + n);
  std::free(recs);
  s->time = t;
  if (k != kind || std::memcmp(u.bytes, uuid->bytes, 16) != 0) {
    adm_rinfo_close(&s);
    return k != kind ? int32_t(ADM_ST_IO) : int32_t(ADM_ST_OTHER_UUID);
  }
  *src = s;
  return 0;
}

int64_t adm_rinfo_time(adm_rinfo_src_t src) {
  return src ? src->time : 0;
}

int32_t adm_rinfo_get(adm_rinfo_src_t src, int32_t max, adm_rinfo_record_t** records,
                      int32_t* count) {
  if (!records || !count) return ADM_ST_BAD;
  *records = nullptr;
  *count = 0;
  if (!src || max <= 0) return ADM_ST_BAD;
  size_t n = std::min(src->records.size() - src->next, size_t(max));
  if (n == 0) return 0;
  auto* out = static_cast<adm_rinfo_record_t*>(std::calloc(n, sizeof(adm_rinfo_record_t)));
  if (!out) return ADM_ST_IO;
  // The values move to the caller's batch.
  for (size_t i = 0; i < n; ++i) {
    out[i] = src->records[src->next + i];
    src->records[src->next + i].value = nullptr;
  }
  src->next += n;
  *records = out;
  *count = static_cast<int32_t>(n);
  return 0;
}

void adm_rinfo_get_free(adm_rinfo_record_t** records, int32_t count) {
  if (!records || !*records) return;
  for (int32_t i = 0; i < count; ++i) std::free((*records)[i].value);
  std::free(*records);
  *records = nullptr;
}

int32_t adm_rinfo_close(adm_rinfo_src_t* src) {
  if (!src || !*src) return ADM_ST_BAD;
  free_values((*src)->records);
  delete *src;
  *src = nullptr;
  return 0;
}

int32_t adm_rinfo_list(adm_handle_t handle, const char* storage, const tbs_uuid_t* uuid,
                       int32_t kind, int64_t** times, int32_t* count) {
  if (!times || !count) return ADM_ST_BAD;
  *times = nullptr;
  *count = 0;
  if (!handle || !usable(storage, uuid, kind)) return ADM_ST_BAD;
  std::vector<int64_t> all;
  if (int32_t st = times_of(storage, kind_word(kind), &all)) return st;
  auto* out = static_cast<int64_t*>(std::calloc(all.empty() ? 1 : all.size(), sizeof(int64_t)));
  if (!out) return ADM_ST_IO;
  std::copy(all.begin(), all.end(), out);
  *times = out;
  *count = static_cast<int32_t>(all.size());
  return 0;
}

void adm_rinfo_free_list(int64_t** times) {
  if (!times) return;
  std::free(*times);
  *times = nullptr;
}

int32_t adm_rinfo_scrub(adm_handle_t handle, const char* storage, int32_t kind, int64_t before,
                        int32_t* removed) {
  if (removed) *removed = 0;
  if (!handle || !storage || !*storage || !kind_word(kind)) return ADM_ST_BAD;
  std::vector<int64_t> all;
  if (int32_t st = times_of(storage, kind_word(kind), &all)) return st;
  int32_t st = 0;
  for (int64_t t : all) {
    if (t >= before) continue;
    std::string path = folder(storage) + "/" + kind_word(kind) + "." + std::to_string(t);
    if (unlink(path.c_str()) == 0) {
      if (removed) ++*removed;
    } else if (errno != ENOENT) {
      st = ADM_ST_IO;
    }
  }
  return st;
}

}  // extern "C"
