// xstat.cpp - extended status over stat(2)/lstat(2).

#include "view/xstat.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

unsigned long view_xstat_calls = 0;

namespace {

// The status the thread's last lstat here found, for view_xstat_last_lstat:
// one thread-local object, so each use is one look-up of the thread's block.
struct last_lstat {
  struct stat sb;
  bool have;
};
thread_local last_lstat t_last{};

// 1052 whichever of view/view.h and view/xstat.h a unity build met first.
constexpr int kNoFile = 1052;

int view__xstat(const char* pn, bool follow, view_vstat_t* v, view_oid_t* vob, view_oid_t* view,
                uint32_t* further, view_oid_t* replica) {
  for (view_oid_t* o : {vob, view, replica})
    if (o) std::memset(o, 0, sizeof *o);
  if (further) *further = 0;
  ++view_xstat_calls;
  last_lstat* last = &t_last;
  // Held across the lstat call: left to itself the compiler would ask for
  // the thread's block again after the call rather than keep the address.
  asm("" : "+r"(last));
  last->have = false;
  // An lstat fills the thread's last status in place, which is then read
  // from there: no copy of it is made for every name asked.
  struct stat followed;
  const struct stat& st = *(follow ? &followed : &last->sb);
  if ((follow ? stat(pn, &followed) : lstat(pn, &last->sb)) != 0)
    return errno == ENOENT || errno == ENOTDIR ? kNoFile : static_cast<int>(VIEW_ST_ERROR);
  if (!follow) last->have = true;
  if (!v) return VIEW_ST_OK;
  std::memset(v, 0, sizeof *v);
  uint32_t t = VIEW_FTYPE_NULL;
  if (S_ISREG(st.st_mode))
    t = VIEW_FTYPE_REG;
  else if (S_ISDIR(st.st_mode))
    t = VIEW_FTYPE_DIR;
  else if (S_ISBLK(st.st_mode))
    t = VIEW_FTYPE_BLK;
  else if (S_ISCHR(st.st_mode))
    t = VIEW_FTYPE_CHR;
  else if (S_ISLNK(st.st_mode))
    t = VIEW_FTYPE_LNK;
  else if (S_ISFIFO(st.st_mode))
    t = VIEW_FTYPE_FIFO;
  v->fstat.type = t;
  v->fstat.mode = st.st_mode & 07777;
  v->fstat.nlink = static_cast<uint32_t>(st.st_nlink);
  v->fstat.size = static_cast<uint64_t>(st.st_size);
  v->fstat.nodeid = static_cast<uint64_t>(st.st_ino);
  v->fstat.atime = {static_cast<uint32_t>(st.st_atim.tv_sec),
                    static_cast<uint32_t>(st.st_atim.tv_nsec / 1000)};
  v->fstat.mtime = {static_cast<uint32_t>(st.st_mtim.tv_sec),
                    static_cast<uint32_t>(st.st_mtim.tv_nsec / 1000)};
  v->fstat.ctime = {static_cast<uint32_t>(st.st_ctim.tv_sec),
                    static_cast<uint32_t>(st.st_ctim.tv_nsec / 1000)};
  v->fstat.xtime = v->fstat.mtime;
  v->mtype = VOB_MTYPE_NULL;
  v->owner = static_cast<uint32_t>(st.st_uid);
  v->group = static_cast<uint32_t>(st.st_gid);
  return VIEW_ST_OK;
}

}  // namespace

extern "C" {

int view_get_xstat_vobextpn(const char* pn, int, view_vstat_t* v, view_oid_t* vob, view_oid_t* view,
                            uint32_t* further, view_oid_t* replica) {
  return view__xstat(pn, true, v, vob, view, further, replica);
}

int view_lget_xstat_vobextpn(const char* pn, int, view_vstat_t* v, view_oid_t* vob,
                             view_oid_t* view, uint32_t* further, view_oid_t* replica) {
  return view__xstat(pn, false, v, vob, view, further, replica);
}

int view_xstat_last_lstat(struct stat* sb) {
  const last_lstat& last = t_last;
  if (!last.have) return 0;
  if (sb) *sb = last.sb;
  return 1;
}

int view_get_vwextpn_from_vobextpn(const char* pn, char* buf, size_t size) {
  size_t n = std::strlen(pn);
  if (n + 1 > size) return 1084;
  std::memcpy(buf, pn, n + 1);
  return 0;
}

}  // extern "C"
