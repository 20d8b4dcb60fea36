// view_life.cpp - what the lifecycle commands change in a view: its stored
// properties, and the dump and load that reformat its database (the load
// state with every pending change folded in).
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "os/file.h"
#include "os/replace.h"
#include "view/view.h"
#include "view/view_stg.h"
#include "view_int.h"

namespace {

constexpr const char* kDump = "view.dump";

using view::fail;

// Re-reads the identity, so that a change applies to the view as it is now.
int fresh_ident(view_handle_t* h, view::ViewIdent* id) {
  std::string err;
  int st = view::ident_read(h->stg, id, &err);
  if (st != 0) return fail(st, err);
  if (!tbs_uuid_eq(&id->uuid, &h->ident.uuid))
    return fail(1001, "\"" + h->stg + "\" holds another view");
  return 0;
}

// The view's load lock, held while the dump or the load runs: no load or
// checkout changes the load state meanwhile.
struct load_lock {
  int fd = -1;
  ~load_lock() {
    if (fd >= 0) close(fd);
  }
  int take(const std::string& stg) {
    std::string path = stg + "/load.lock";
    fd = os_lock_file(path.c_str(), 0600, 0);
    if (fd >= 0) return 0;
    if (errno == EAGAIN) return fail(1001, "a load of the view \"" + stg + "\" is in progress");
    return fail(1001, "cannot lock \"" + path + "\": " + strerror(errno));
  }
};

// The dump's bytes: 0, 1002 when there is none, 1001 (with *err).
int read_dump(const std::string& stg, std::string* data, std::string* err) {
  std::string path = stg + "/" + kDump;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return 1002;
    *err = "cannot read \"" + path + "\": " + strerror(errno);
    return 1001;
  }
  int rc = os_read_all(fd, *data, size_t{1} << 32);
  int e = errno;
  close(fd);
  if (rc != 0) *err = "cannot read \"" + path + "\": " + strerror(e);
  return rc != 0 ? 1001 : 0;
}

bool dump_exists(const std::string& stg) {
  return access((stg + "/" + kDump).c_str(), F_OK) == 0;
}

// Whether two load states hold the same names (their generations aside).
bool same_names(view::LoadState a, const view::LoadState& b) {
  a.generation = b.generation;
  return view::load_state_encode(a) == view::load_state_encode(b);
}

// Whether the waiting dump holds what the view holds now.
bool matches_dump(const std::string& stg, const view::LoadState& now) {
  std::string data, err;
  view::LoadState dumped;
  return read_dump(stg, &data, &err) == 0 &&
         view::load_state_decode(data.data(), data.size(), &dumped, &err) == 0 &&
         same_names(dumped, now);
}

}  // namespace

int view_set_values(view_handle_t* handle, uint32_t, int, view_cache_pair_t*, int* count) {
  if (count) *count = 0;
  if (!handle) return VIEW_ST_BAD_ARG;
  return fail(VIEW_ST_NO_SERVER, "snapshot views have no view server caches");
}

int view_setprop(view_handle_t* handle, int prop, int value) {
  if (!handle) return VIEW_ST_BAD_ARG;
  if (!view::may_change(handle->ident))
    return fail(VIEW_ST_DENIED, "only the view's owner or root may change its properties");
  view::ViewIdent id;
  if (int st = fresh_ident(handle, &id)) return st;
  uint32_t bit = 0;
  switch (prop) {
    case VIEW_PROP_READONLY:
      bit = 2;
      break;
    case VIEW_PROP_PTIME:
      bit = 1;
      break;
    case VIEW_PROP_NSHAREABLE_DOS:
      if (value || !(id.flags & VIEW_CREATE_SNAPSHOT)) return 0;
      return fail(VIEW_ST_BAD_ARG, "a snapshot view's derived objects are never shareable");
    default:
      return fail(VIEW_ST_BAD_ARG, "unknown view property " + std::to_string(prop));
  }
  id.props = value ? (id.props | bit) : (id.props & ~bit);
  std::string err;
  if (view::ident_write(handle->stg, id, &err) != 0) return fail(1001, err);
  handle->ident = id;
  return 0;
}

int view_has_remove_perms(view_handle_t* handle, int* may) {
  if (may) *may = 0;
  if (!handle || !may) return VIEW_ST_BAD_ARG;
  *may = view::may_change(handle->ident) ? 1 : 0;
  return 0;
}

int view_remove_mappings(const char*, int) {
  return 0;
}

int view_server_exit(view_handle_t* handle) {
  if (!handle) return VIEW_ST_BAD_ARG;
  return fail(VIEW_ST_NO_SERVER, "snapshot views have no view server");
}

int view_dump(view_handle_t* handle, int dump_only) {
  if (!handle) return VIEW_ST_BAD_ARG;
  if (!view::may_change(handle->ident))
    return fail(VIEW_ST_DENIED, "only the view's owner or root may reformat it");
  load_lock lock;
  if (int st = lock.take(handle->stg)) return st;
  view::LoadState ls;
  view::LoadStateFiles files;
  std::string err;
  int st = view::load_state_read(handle->stg, &ls, &err, &files);
  if (st == 1002) st = 0;  // nothing loaded yet
  if (st != 0) return fail(st, err);
  // A dump the view has moved on from is no dump: it is made again.
  if (dump_exists(handle->stg) && matches_dump(handle->stg, ls))
    return fail(VIEW_ST_DUMPED, "the view is dumped already");
  if (!dump_only && files.changes.st_size == 0)
    return fail(VIEW_ST_UP_TO_DATE, "no changes are pending");
  if (view::stg_write_text(handle->stg, kDump, view::load_state_encode(ls), &err) != 0)
    return fail(1001, err);
  return 0;
}

int view_load(view_handle_t* handle, int) {
  if (!handle) return VIEW_ST_BAD_ARG;
  if (!view::may_change(handle->ident))
    return fail(VIEW_ST_DENIED, "only the view's owner or root may reformat it");
  load_lock lock;
  if (int st = lock.take(handle->stg)) return st;
  std::string data, err;
  int st = read_dump(handle->stg, &data, &err);
  if (st == 1002) return fail(VIEW_ST_NO_FILE, "the view is not dumped");
  if (st != 0) return fail(st, err);
  view::LoadState dumped, now;
  if (view::load_state_decode(data.data(), data.size(), &dumped, &err) != 0)
    return fail(1001, "\"" + handle->stg + "/" + kDump + "\": " + err);
  st = view::load_state_read(handle->stg, &now, &err);
  if (st == 1002) st = 0;
  if (st != 0) return fail(st, err);
  // A load or checkout that came between would be lost by putting the
  // dump back.
  if (!same_names(dumped, now))
    return fail(1001, "the view changed after it was dumped; dump it again");
  now.generation++;
  if (view::load_state_write(handle->stg, now, &err) != 0) return fail(1001, err);
  // Killed here, the dump still matches the view and a second load ends it.
  if (unlink((handle->stg + "/" + kDump).c_str()) != 0 && errno != ENOENT)
    return fail(1001, "cannot remove \"" + handle->stg + "/" + kDump + "\": " + strerror(errno));
  return 0;
}
