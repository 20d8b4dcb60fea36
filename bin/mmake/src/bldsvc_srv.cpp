// The build service: executor records and their states, the loopback
// listener, channels with their latent and active sets, the event handler
// that reads executors' records, shutting down, and the start-up time-out.
//
// Executors reach the builder only over loopback (other hosts through the
// starter's forward).  Because any local user can connect to a loopback
// port, a connection is kept only when the kernel's socket diagnostics say
// the peer socket belongs to our user, and an executor id is trusted only
// once: on the INIT_REQ that binds an unbound started executor.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ks/date_fmt.h"
#include "ks/fileutl.h"
#include "ks/imsg.h"
#include "ks/rt.h"
#include "lmd_peer.h"
#include "mmake/bldr_cr_cache.h"
#include "mmake/bldr_host.h"
#include "mmake/bldsvc_srv.h"
#include "mmake/bld.h"
#include "mmake/mf.h"
#include "tbs/product.h"

extern char** environ;

namespace {

struct bldsvc_bexec_info {
  int aid = 0;
  int state = BEXEC_STATE_INVALID;
  int pid = 0;
  char hostname[64] = {};
  int is_local = 0;
  int exit_status = 0;
  bexec_channel_t* ac = nullptr;
  std::string cr_cache_pname;
  std::string cr_cache_abs;  // the same below the working directory sent
  bldsvc_hdr_t rbld_req_hdr = {};
  rt_handle_t stint_event = nullptr;
  int64_t stint_start = 0;
  int partial_status_count = 0;
};

// A rebuild request: queued (1) for an executor, then sent (2) to it.
struct bldsvc_req {
  std::string tgt;
  int aid = 0;
  int state = 1;
  int needs_specific_host = 0;
  list_handle_t host_tables = nullptr;  // the target's macro tables, for host choice
  bldsvc_done_cb_t done_cb = nullptr;
  void* done_cb_data = nullptr;
  std::vector<std::string> scripts;
  std::vector<std::string> mand_evs, cond_evs;  // "name=value" texts
  std::vector<std::string> deps;                // declared dependencies
  uint32_t flags = 0;
  int status = 0;
  int reusable = 0;
  std::vector<std::string> chunks;
  std::string output;
  std::string host;
  int64_t submit_time = 0;
};

struct bldsvc_data {
  stg_area_t area = nullptr;
  int port = -1;
  int listen_socket = -1;
  int connect_timeout_secs = 30;
  int next_aid = 1;
  std::vector<bldsvc_bexec_info> bexecs;  // index 0 unused
  int pending_connections = 0;
  std::vector<bexec_channel_t*> latent;
  std::vector<bexec_channel_t*> active;
  int max_bexecs = 0;
  uint32_t view_bhandle[2] = {0, 0};
  std::string where_wd;
  bldsvc_init_reply_rec_t init_reply = {};
  double bexec_seconds = 0;
  std::vector<bldsvc_req*> in_flight;  // queued and sent, in submission order
  std::vector<bldsvc_req*> clist;      // completed, not yet fetched
};

bldsvc_data* bldsvc_dp = nullptr;

bool bldsvc__tracing(const char* cat, int level) {
  return mf_verbosity >= level ||
         (imsg_get_desired_verbosity() >= level && imsg_should_trace(cat, level));
}

__attribute__((format(printf, 2, 0))) void bldsvc__vout(int kind, const char* fmt, va_list ap) {
  char buf[2048];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  imsg_print(kind, nullptr, -1, "%s", buf);
}
__attribute__((format(printf, 2, 3))) void bldsvc__trace(int level, const char* fmt, ...) {
  if (!bldsvc__tracing("bldsvc", level)) return;
  va_list ap;
  va_start(ap, fmt);
  bldsvc__vout(IMSG_TRACE, fmt, ap);
  va_end(ap);
}
__attribute__((format(printf, 2, 3))) void bldsvc__msg(int kind, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  bldsvc__vout(kind, fmt, ap);
  va_end(ap);
}

void bldsvc__dump_on_failure(const char* origin) {
  if (imsg_should_trace("dump_bldsvc", 3)) bldsvc_dump_connected_bexecs(nullptr, origin);
}

bool bldsvc__valid(int aid) {
  return bldsvc_dp && aid >= 1 && aid < bldsvc_dp->next_aid &&
         size_t(aid) < bldsvc_dp->bexecs.size();
}
bldsvc_bexec_info* bldsvc__info(int aid) {
  return bldsvc__valid(aid) ? &bldsvc_dp->bexecs[size_t(aid)] : nullptr;
}
bool bldsvc__is_live(int state) {
  return state >= BEXEC_STATE_PENDING_CONNECT && state <= BEXEC_STATE_BUILDING;
}

// Legal moves: bit n of row s allows s -> n.
constexpr unsigned bit(int s) {
  return 1u << s;
}
const unsigned kLegal[10] = {
    /* UNDEF */ bit(BEXEC_STATE_PENDING_CONNECT) | bit(BEXEC_STATE_CLOSED),
    /* PENDING_CONNECT */ bit(BEXEC_STATE_INITIALIZING) | bit(BEXEC_STATE_MARKED_DOA) |
        bit(BEXEC_STATE_SELF_CLOSED) | bit(BEXEC_STATE_CLOSED),
    /* INITIALIZING */ bit(BEXEC_STATE_AVAILABLE) | bit(BEXEC_STATE_SELF_CLOSED) |
        bit(BEXEC_STATE_CLOSED),
    /* AVAILABLE */ bit(BEXEC_STATE_BUILDING) | bit(BEXEC_STATE_SELF_CLOSED) |
        bit(BEXEC_STATE_CLOSED),
    /* IDLE */ bit(BEXEC_STATE_AVAILABLE) | bit(BEXEC_STATE_CLOSED),
    /* BUILDING */ bit(BEXEC_STATE_IDLE) | bit(BEXEC_STATE_CLOSED),
    /* MARKED_DOA */ bit(BEXEC_STATE_CLOSED),
    /* SELF_CLOSED */ bit(BEXEC_STATE_CLOSED),
    /* CLOSED */ 0,
    /* INVALID */ bit(BEXEC_STATE_UNDEF),
};

void bldsvc__stint_expired(void* arg);

// The records an executor made are kept in its own cache file until it
// closes; then they join the builder's cache.
void bldsvc__merge_cr_cache(bldsvc_bexec_info* b, bool remove) {
  if (b->cr_cache_pname.empty()) return;
  const std::string p = b->cr_cache_abs;
  b->cr_cache_pname.clear();
  struct stat sb;
  if (lstat(p.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return;
  bldsvc__trace(3, "Merging bexec's CR cache %s to tolvmake's...\n", p.c_str());
  bldr_cr_cache_t* from = nullptr;
  if (bldr_cr_cache_inspect(p.c_str(), &from) == 0) {
    if (bldr_cr_cache_read_own() == 0) bldr_cr_cache_merge(from, nullptr);
    bldr_cr_cache_close(from);
  }
  if (remove) unlink(p.c_str());
}

bool bldsvc__sched_stint(bldsvc_bexec_info* b) {
  if (b->stint_event || bldsvc_dp->connect_timeout_secs < 1) return false;
  if (rt_sched_rel(bldsvc_dp->connect_timeout_secs, 0, bldsvc__stint_expired,
                   reinterpret_cast<void*>(intptr_t(b->aid)), &b->stint_event) != 0) {
    b->stint_event = nullptr;
    bldsvc__msg(IMSG_ERROR, "Unable to register client connect timeout.\n");
    return false;
  }
  b->stint_start = rt_clock_now();
  return true;
}
void bldsvc__unsched_stint(bldsvc_bexec_info* b) {
  if (b->stint_event) rt_unsched(b->stint_event);
  b->stint_event = nullptr;
  b->stint_start = 0;
}

void bldsvc__remove(std::vector<bexec_channel_t*>& set, bexec_channel_t* ch) {
  for (size_t i = 0; i < set.size(); ++i)
    if (set[i] == ch) {
      set.erase(set.begin() + long(i));
      return;
    }
}

void bldsvc__bind_channel(bldsvc_bexec_info* b, bexec_channel_t* ch) {
  bldsvc__remove(bldsvc_dp->latent, ch);
  bldsvc_dp->active.push_back(ch);
  b->ac = ch;
  ch->aid = b->aid;
  ch->connected = 1;
}

void bldsvc__free_channel(bexec_channel_t* ch) {
  std::free(ch->last_tgt_pname);
  delete ch;
}

// Closed channels kept until the service ends: a handler of the very
// channel may still be on the stack when it is closed.
std::vector<bexec_channel_t*> bldsvc__closed;

// Closes a channel that is not (or no longer) bound: a refused connection.
void bldsvc__drop_latent(bexec_channel_t* ch) {
  bldsvc__remove(bldsvc_dp->latent, ch);
  bldsvc_utl_xdr_destroy_stream(ch);
  if (ch->socket >= 0) {
    rt_unhandle_fd(ch->socket);
    close(ch->socket);
  }
  ch->socket = -1;
  bldsvc__closed.push_back(ch);
}

// The work of a dead executor moves on when scheduling exists; until then
// the executor's end is all there is to do.
bool bldsvc__reassign_dead_bexec_work(int aid);
void bldsvc__match_rtw_with_readies(const char* reason);
bldsvc_req* bldsvc__find_ready(int aid);
bool bldsvc__send_request(int aid, bldsvc_req* r);

// The build-host layer hears of executor changes once it is set up (the
// service also runs on its own, under tests).
void bldsvc__host_release(int aid) {
  if (bldr_host_initialised()) bldr_host_release(aid);
}

void bldsvc__shutdown_and_reassign(int aid, bool failed_start) {
  bldsvc__trace(4, "Will shut down %s and reassign its work...\n", bldsvc_aid_to_name(aid));
  if (bldr_host_initialised()) {
    if (failed_start)
      bldr_host_claim_bexec_startup_failed(aid);
    else
      bldr_host_mark_error(aid);
  }
  bldsvc_shutdown_bexec(aid);
  bldsvc__reassign_dead_bexec_work(aid);
}

// ---- connections ------------------------------------------------------

void bldsvc__call_handler(int fd, void* arg);

// 1 when the peer end of the loopback connection belongs to our user.
bool bldsvc__peer_is_ours(int sock) {
  sockaddr_storage peer{}, local{};
  socklen_t pl = sizeof peer, ll = sizeof local;
  if (getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &pl) != 0 ||
      getsockname(sock, reinterpret_cast<sockaddr*>(&local), &ll) != 0)
    return false;
  uid_t uid = 0;
  return lmd_peer_uid_diag(peer, local, &uid) == 1 && uid == geteuid();
}

void bldsvc__connect(int lfd, void*) {
  bldsvc__trace(3, "client_connect: start(%d)\n", lfd);
  sockaddr_storage peer{};
  socklen_t pl = sizeof peer;
  int s = accept4(lfd, reinterpret_cast<sockaddr*>(&peer), &pl, SOCK_CLOEXEC);
  if (s < 0) {
    bldsvc__msg(IMSG_ERROR, "%s failed:%s\n", "sockutl_accept()", imsg_strerror(errno));
    bldsvc__dump_on_failure("bldsvc_connect=>tvfs_sockutl_accept failure");
    return;
  }
  char host[NI_MAXHOST] = "<unresolvable address>", serv[NI_MAXSERV] = "<unresolvable port>";
  getnameinfo(reinterpret_cast<sockaddr*>(&peer), pl, host, sizeof host, serv, sizeof serv,
              NI_NUMERICHOST | NI_NUMERICSERV);
  if (!bldsvc__peer_is_ours(s)) {
    bldsvc__msg(IMSG_ERROR,
                "Refused a connection from %s, port %s: it does not belong to this user.\n", host,
                serv);
    close(s);
    return;
  }
  bldsvc__trace(4,
                "client_connect: (pid=%d): tolvmake connect from addr=%s, port=%s on socket=%d "
                "from host %s\n",
                int(getpid()), host, serv, s, host);
  timeval tv = {60, 0};  // an executor that stops mid-record does not stall the build
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  int one = 1;  // records go out in pieces: never wait for a delayed acknowledgement
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto* ch = new bexec_channel_t{s, nullptr, 0, 0, nullptr};
  if (!bldsvc_utl_xdr_create_stream(ch)) {
    bldsvc__msg(IMSG_ERROR, "Attempt to create an XDR stream handler failed.\n");
    bldsvc__dump_on_failure("bldsvc_connect=>bldsvc_utl_xdr_create_stream failure");
    close(s);
    delete ch;
    return;
  }
  bldsvc_dp->latent.push_back(ch);
  if (bldsvc_dp->pending_connections > 0) --bldsvc_dp->pending_connections;
  bldsvc__trace(
      4, "bldsvc_connect: connected bexec on socket %d, entered at bexecs[%d] from host %s\n", s,
      int(bldsvc_dp->latent.size() - 1), host);
  if (rt_handle_fd(s, bldsvc__call_handler, ch) != 0) {
    bldsvc__msg(IMSG_ERROR, "Unable to register handler for fd on socket(%d).\n", s);
    bldsvc__dump_on_failure("bldsvc_connect=>rt_handle_fd failure");
  }
  bldsvc__trace(3, "client_connect: end(%d)\n", lfd);
}

// A record on a bound channel must name the channel's executor.
bool bldsvc__client_ok(bexec_channel_t* ch, const bldsvc_hdr_t& h, const char* kind) {
  if (h.client_id == ch->aid) return true;
  bldsvc__msg(IMSG_ERROR, "%s sent a %s record for bexec(%d); refusing it.\n",
              bldsvc_aid_to_name(ch->aid), kind, int(h.client_id));
  return false;
}

// ---- processors -------------------------------------------------------

// Returns false when the channel is gone or the loop must end.
bool bldsvc__init_processor(bexec_channel_t* ch) {
  bldsvc__trace(3, "bldsvc_init_processor: Starting on %s\n", bldsvc_channel_name(ch));
  bldsvc_init_req_rec_t req{};
  if (bldsvc_utl_get_init_req(ch, &req) != 0) {
    if (ch->connected) {
      bldsvc__shutdown_and_reassign(ch->aid, true);
    } else {
      bldsvc__drop_latent(ch);
    }
    return false;
  }
  int aid = req.hdr.client_id;
  bldsvc_bexec_info* b = bldsvc__info(aid);
  if (ch->connected) {  // a second INIT_REQ on a bound channel
    bldsvc__client_ok(ch, req.hdr, "INIT_REQ");
    bldsvc__shutdown_and_reassign(ch->aid, false);
    return false;
  }
  // Only an executor we started and that no channel has claimed may bind.
  if (!b || b->ac ||
      (b->state != BEXEC_STATE_PENDING_CONNECT && b->state != BEXEC_STATE_MARKED_DOA)) {
    bldsvc__msg(IMSG_ERROR, "No known bexec has id (%d).\n", aid);
    bldsvc__drop_latent(ch);
    return false;
  }
  if (b->state == BEXEC_STATE_MARKED_DOA) {
    bldsvc__bind_channel(b, ch);
    bldsvc_shutdown_bexec(aid);
    return false;
  }
  if (!bldsvc_transition_bexec(aid, BEXEC_STATE_INITIALIZING, ch)) {
    if (!ch->connected) bldsvc__drop_latent(ch);
    bldsvc__shutdown_and_reassign(aid, true);
    return false;
  }
  uint32_t version = req.protocol_version;
  if (bldsvc_is_debug_bexec(aid) && std::getenv("TVMAKE_BEXEC_SEND_INVALID_PROTO")) version = 0;
  if (version != BLDSVC_PROTOCOL_VERSION) {
    bldsvc__msg(IMSG_ERROR,
                "Fatal protocol version mismatch error.  The bexec's protocol (%d) on %s does not "
                "match tolvmake's (%d)\n",
                int(version), b->hostname, int(BLDSVC_PROTOCOL_VERSION));
    bldsvc__msg(IMSG_FOLLOWUP, "This probably indicates %s.\n",
                "that the Tolvane installations of the two hosts differ");
    bldsvc__msg(IMSG_FOLLOWUP, "Targets scheduled to use this bexec will be reassigned.\n");
    bldsvc__shutdown_and_reassign(aid, true);
    return false;
  }
  bldsvc_init_reply_rec_t rep = bldsvc_dp->init_reply;
  rep.hdr.trans_id = req.hdr.trans_id + 1;
  rep.hdr.client_id = req.hdr.client_id;
  rep.hdr.rec_type = BLDSVC_INIT_REPLY;
  if (bldsvc_is_debug_bexec(aid) && std::getenv("TVMAKE_SEND_INVALID_PROTO"))
    rep.protocol_version = 0;
  if (b->is_local && !std::getenv("TVANE_NO_BEXEC_DIRECT_RLBD_STATUS"))
    rep.flags |= BLDSVC_INIT_DIRECT_STATUS;
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  char cache[1024];
  std::snprintf(cache, sizeof cache, "%s%06u%s.%06u", ".bexec.state", unsigned(getpid()), host,
                unsigned(ch->socket));
  b->cr_cache_pname = cache;
  b->cr_cache_abs = bldsvc_dp->where_wd.empty() ? cache : bldsvc_dp->where_wd + "/" + cache;
  const bldsvc_keys_t* tk = bldsvc_dp->init_reply.keys;
  int n = tk ? tk->count : 0;
  rep.keys = bldsvc_utl_alloc_bldsvc_keys(n + 1, bldsvc_dp->area);
  if (rep.keys) {
    for (int i = 0; i < n; ++i) rep.keys->kv[i] = tk->kv[i];
    rep.keys->kv[n] = bldsvc_utl_make_key_value("5", cache, bldsvc_dp->area);
  }
  bldsvc_utl_free_init_req(ch, &req);
  if (!rep.keys || bldsvc_utl_snd_init_reply(ch, &rep) != 0) {
    bldsvc__msg(IMSG_ERROR, "Sending INIT_REPLY to %s failed.\n", bldsvc_aid_to_name(aid));
    bldsvc__shutdown_and_reassign(aid, true);
    return false;
  }
  bldsvc__trace(3, "bldsvc_init_processor: Finished on %s\n", bldsvc_channel_name(ch));
  return true;
}

bool bldsvc__rbld_req_processor(bexec_channel_t* ch) {
  bldsvc__trace(3, "bldsvc_rbld_req_processor: Starting on %s\n", bldsvc_channel_name(ch));
  bldsvc_rbld_req_rec_t req{};
  int st = bldsvc_utl_get_rbld_req(ch, &req);
  if (st != 0) {
    bldsvc__trace(3, "bldsvc_utl_get_rbld_req returned status=%d\n", st);
    bldsvc__shutdown_and_reassign(ch->aid, false);
    return false;
  }
  int aid = ch->aid;
  if (!bldsvc__client_ok(ch, req.hdr, "RBLD_REQ") ||
      !bldsvc_transition_bexec(aid, BEXEC_STATE_AVAILABLE, nullptr)) {
    bldsvc__trace(3, "Attempt to state-transition bexec to AVAILABLE failed.\n");
    bldsvc__shutdown_and_reassign(aid, false);
    return false;
  }
  bldsvc_bexec_info* b = bldsvc__info(aid);
  b->rbld_req_hdr = {req.hdr.trans_id + 1, req.hdr.client_id, 0};
  bldsvc_utl_free_rbld_req(ch, &req);
  if (bldsvc_req* r = bldsvc__find_ready(aid)) {
    if (!bldsvc__send_request(aid, r)) return false;
    bldsvc__trace(3, "bldsvc_rbld_req_processor: Target \"%s\" rbld sent to %s\n", r->tgt.c_str(),
                  bldsvc_aid_to_name(aid));
    return true;
  }
  bldsvc__trace(3, "bldsvc_rbld_req_processor: No work for %s\n", bldsvc_aid_to_name(aid));
  bldsvc__trace(3, "bldsvc_rbld_req_processor: Finished on %s\n", bldsvc_channel_name(ch));
  return true;
}

void bldsvc__complete(bldsvc_req* r) {
  auto& f = bldsvc_dp->in_flight;
  for (size_t i = 0; i < f.size(); ++i)
    if (f[i] == r) {
      f.erase(f.begin() + long(i));
      break;
    }
  bldsvc_dp->clist.push_back(r);
  if (r->done_cb) r->done_cb(r->done_cb_data);
}

void bldsvc__sink(void* ctx, const char* bytes, size_t len) {
  static_cast<std::string*>(ctx)->append(bytes, len);
}

// Status of the target an executor is building.  A record that names
// another executor, a target it was not sent, or a backwards range of its
// output file is refused and the executor shut down.
bool bldsvc__rbld_status_processor(bexec_channel_t* ch, int rtype) {
  bldsvc__trace(3, "bldsvc_rbld_status_processor: Starting on %s\n", bldsvc_channel_name(ch));
  union {
    bldsvc_rbld_status_rec_t s;
    bldsvc_rbld_direct_status_rec_t d;
  } rec{};
  int aid = ch->aid;
  int st = bldsvc_utl_get_rbld_status_record(ch, &rec, rtype);
  if (st != 0) {
    bldsvc__trace(3, "bldsvc_utl_get_rbld_status returned status=%d\n", st);
    bldsvc__shutdown_and_reassign(aid, false);
    return false;
  }
  bool direct = rtype == BLDSVC_RBLD_DIRECT_STATUS;
  const bldsvc_hdr_t h = direct ? rec.d.hdr : rec.s.hdr;
  const char* tgt = direct ? rec.d.tgt_pname : rec.s.tgt_pname;
  bldsvc_bexec_info* b = bldsvc__info(aid);
  bldsvc_req* r = nullptr;
  bool ok = bldsvc__client_ok(ch, h, bldsvc_rkind_name(rtype));
  if (ok) {
    for (bldsvc_req* q : bldsvc_dp->in_flight)
      if (q->state == 2 && q->aid == aid && tgt && q->tgt == tgt) {
        r = q;
        break;
      }
    if (!r || b->state != BEXEC_STATE_BUILDING) {
      bldsvc__msg(IMSG_ERROR, "%s sent a status for target \"%s\", which it was not sent.\n",
                  bldsvc_aid_to_name(aid), tgt ? tgt : "");
      ok = false;
    } else if (direct && (!b->is_local || rec.d.bo_end < rec.d.bo_start)) {
      bldsvc__msg(IMSG_ERROR, "%s sent an unusable direct status for target \"%s\".\n",
                  bldsvc_aid_to_name(aid), tgt);
      ok = false;
    }
  }
  if (!ok) {
    bldsvc_utl_free_rbld_status_record(ch, &rec, rtype);
    bldsvc__shutdown_and_reassign(aid, false);
    return false;
  }
  bool complete = false, must_close = false;
  if (direct) {
    bldsvc__trace(4, "bldsvc_rbld_direct_status_processor: Target:%s, output is in %s[%lld,%lld]\n",
                  tgt, rec.d.output_path ? rec.d.output_path : "", (long long)rec.d.bo_start,
                  (long long)rec.d.bo_end);
    r->status = 0;
    r->reusable = 0;
    if (rec.d.bo_end > rec.d.bo_start) {
      // Only a regular file of ours directly in the executor's output folder.
      const char* dir = bldr_utl_get_audit_tmpdir(1, 1, 0);
      std::string out;
      if (dir && bldsvc_utl_read_direct_status(&rec.d, dir, bldsvc__sink, &out) == 0)
        r->chunks.push_back(out);
    }
    complete = true;
  } else {
    bldsvc_rbld_status_rec_t& sr = rec.s;
    bldsvc__trace(4,
                  "bldsvc_rbld_status_processor: Target:%s, reply_flags:0x%x bexec_status:%d "
                  "bld_status:%d output_size:%d\n",
                  tgt, sr.reply_flags, int(sr.bexec_status), int(sr.bld_status),
                  int(sr.output_size));
    int bld_status = sr.bld_status;
    if (sr.bexec_status != 0) {
      bldsvc__msg(IMSG_ERROR, "%s failed while attempting to build \"%s\" with error %d\n",
                  bldsvc_aid_to_name(aid), tgt, int(sr.bexec_status));
      sr.reply_flags &= ~uint32_t(BLDSVC_STATUS_PARTIAL);
      bld_status = sr.bexec_status;
      b->exit_status = sr.bexec_status;
      must_close = true;
    }
    if (sr.output_size > 0 && sr.output) r->chunks.push_back(sr.output);
    if (!(sr.reply_flags & BLDSVC_STATUS_PARTIAL)) {
      r->status = bld_status;
      r->reusable = (sr.reply_flags & BLDSVC_STATUS_REUSABLE) != 0;
      complete = true;
    } else {
      ++b->partial_status_count;
    }
  }
  bldsvc_utl_free_rbld_status_record(ch, &rec, rtype);
  if (!complete) return true;
  r->host = b->hostname;
  bldsvc_rbld_status_reply_rec_t rep = {{h.trans_id + 1, h.client_id, BLDSVC_RBLD_STATUS_REPLY}};
  for (; b->partial_status_count > 0; --b->partial_status_count) {
    bldsvc__trace(4, "bldsvc_rbld_status_processor: Sending reply to partial status\n");
    int ss = bldsvc_utl_snd_rbld_status_reply(ch, &rep);
    if (ss != 0) {
      bldsvc__trace(3, "bldsvc_utl_snd_rbld_status_reply returned status=%d\n", ss);
      b->partial_status_count = 0;
      bldsvc__complete(r);
      bldsvc__shutdown_and_reassign(aid, false);
      return false;
    }
  }
  bldsvc__complete(r);
  if (must_close) {
    bldsvc__trace(4, "must_transition_to_closed...\n");
    bldsvc__shutdown_and_reassign(aid, false);
    return false;
  }
  bldsvc_transition_bexec(aid, BEXEC_STATE_IDLE, nullptr);
  bldsvc__host_release(aid);
  bldsvc__trace(3, "bldsvc_rbld_status_processor: Finished on %s status=%d\n",
                bldsvc_channel_name(ch), 0);
  return true;
}

// Sends request r to executor aid, which asked for work with its header
// kept in rbld_req_hdr.  A failed send shuts the executor down at once.
bool bldsvc__send_request(int aid, bldsvc_req* r) {
  bldsvc_bexec_info* b = bldsvc__info(aid);
  if (!b || !b->ac) return false;
  if (r->aid != aid) bldsvc__host_release(r->aid);  // its reservation is not used
  r->aid = aid;
  std::free(b->ac->last_tgt_pname);
  b->ac->last_tgt_pname = strdup(r->tgt.c_str());
  std::string shortname = bldsvc_aid_to_name(aid);
  size_t comma = shortname.rfind(',');
  if (comma != std::string::npos) shortname = shortname.substr(0, comma) + ")";
  // The notices are the script execution's own (catalog "bld/bldr_exec").
  if (std::getenv("TVANE_BUILD_SUPPRESS_TIMES")) {
    imsg_print_shared(IMSG_OUTPUT, "bldsvc", _bldr_exec_mmake_msg_table_adr(), 3, r->tgt.c_str(),
                      b->hostname);
  } else {
    char when[64] = "?time?";
    date_fmt_token_short_date_time(int64_t(time(nullptr)), sizeof when, when);
    imsg_print_shared(IMSG_OUTPUT, "bldsvc", _bldr_exec_mmake_msg_table_adr(), 20, r->tgt.c_str(),
                      b->hostname, shortname.c_str(), when);
  }
  if (!bldsvc_transition_bexec(aid, BEXEC_STATE_BUILDING, nullptr)) return false;
  bldsvc_rbld_reply_rec_t rep{};
  rep.hdr = b->rbld_req_hdr;
  rep.hdr.rec_type = BLDSVC_RBLD_REPLY;
  rep.tgt_pname = const_cast<char*>(r->tgt.c_str());
  rep.flags = r->flags;
  std::vector<char*> lines;
  for (std::string& l : r->scripts) lines.push_back(l.data());
  rep.bld_scripts_count = uint32_t(lines.size());
  rep.bld_scripts = lines.data();
  // The target's environment: "mand_evs" override, "cond_evs" default.
  std::vector<char*> mand, cond;
  for (std::string& e : r->mand_evs) mand.push_back(e.data());
  for (std::string& e : r->cond_evs) cond.push_back(e.data());
  bldsvc_list_t ml = {const_cast<char*>("mand_evs"), int32_t(mand.size()), mand.data()};
  bldsvc_list_t cl = {const_cast<char*>("cond_evs"), int32_t(cond.size()), cond.data()};
  bldsvc_list_t* both[2] = {&ml, &cl};
  bldsvc_lists_t lists = {2, both};
  if (!mand.empty() || !cond.empty()) rep.lists = &lists;
  std::vector<bldsvc_mfs_predef_t> deps(r->deps.size());
  std::vector<bldsvc_mfs_predef_t*> dep_ptrs;
  for (size_t i = 0; i < r->deps.size(); ++i) {
    deps[i].pname = r->deps[i].data();
    dep_ptrs.push_back(&deps[i]);
  }
  rep.kfs_deps_count = uint32_t(dep_ptrs.size());
  rep.kfs_deps = dep_ptrs.empty() ? nullptr : dep_ptrs.data();
  if (bldsvc_utl_snd_rbld_reply_record(b->ac, &rep) != 0) {
    bldsvc__trace(3, "bldsvc_finish_rbld_reply returned status=%d\n", BLDSVC_ST_ERROR);
    bldsvc__shutdown_and_reassign(aid, false);
    return false;
  }
  r->state = 2;
  return true;
}

bool bldsvc__strict_order() {
  static int strict = std::getenv("TVANE_STRICT_PBLD_ORDER") ? 1 : 0;
  return strict;
}

bldsvc_req* bldsvc__find_ready(int aid) {
  for (bldsvc_req* r : bldsvc_dp->in_flight)
    if (r->state == 1 && (r->aid == aid || (bldsvc__strict_order() && !r->needs_specific_host)))
      return r;
  return nullptr;
}

void bldsvc__match_rtw_with_readies(const char* reason) {
  if (!bldsvc_dp) return;
  bldsvc__trace(4, "bldsvc_match_rtw_with_readies: Matching start.\n");
  for (int aid = 1; aid < bldsvc_dp->next_aid; ++aid) {
    if (bldsvc_bexec_state(aid) != BEXEC_STATE_AVAILABLE) continue;
    bldsvc_req* r = bldsvc__find_ready(aid);
    if (!r) continue;
    if (r->aid != aid && bldsvc__tracing("bldsvc", 1)) {
      bldsvc__msg(IMSG_WARNING,
                  "(match_rtw) Target %s was aimed at bexec(%d, \"%s\"), but was sent to "
                  "bexec(%d, \"%s\") instead.\n",
                  r->tgt.c_str(), r->aid,
                  bldsvc__info(r->aid) ? bldsvc__info(r->aid)->hostname : "", aid,
                  bldsvc__info(aid)->hostname);
      bldsvc__msg(IMSG_NOTE, "Reason for calling match_rtw: %s\n", reason);
    }
    bldsvc__trace(4, "bldsvc_match_readies: found match amongst the readies\n");
    bldsvc__send_request(aid, r);
  }
  bldsvc__trace(4, "bldsvc_match_rtw_with_readies: Matching finished.\n");
}

// The work aimed at a dead executor moves to a live one that may take it:
// any host for a target that needs none, else one on the same host.
bool bldsvc__reassign_dead_bexec_work(int aid) {
  if (!bldsvc_dp) return true;
  bldsvc_bexec_info* dead = bldsvc__info(aid);
  std::string dead_host = dead ? dead->hostname : "";
  bldsvc__trace(4, "Reassigning the work of %s...\n", bldsvc_aid_to_name(aid));
  int moved = 0, lost = 0;
  std::vector<bldsvc_req*> snapshot = bldsvc_dp->in_flight;
  for (bldsvc_req* r : snapshot) {
    bldsvc__trace(4, "Examining %s tgt \"%s\" for reassignment...\n", "in-flight", r->tgt.c_str());
    if (r->aid != aid) {
      bldsvc__trace(4, "Tgt was assigned to bexec(%d), skipping...\n", r->aid);
      continue;
    }
    // First the build-host layer, which knows the target's own hosts and
    // may start a new executor on one of them; then any live executor
    // that may take it.
    if (bldr_host_initialised()) {
      int h = BLDSVC_BEXEC_HANDLE_NULL;
      if (bldr_host_is_available(r->tgt.c_str(), r->host_tables) != 0) {
        bldsvc__trace(3, "No hosts are available to build target %s.\n", r->tgt.c_str());
      } else if (bldr_host_select(r->tgt.c_str(), r->host_tables, &h) != 0 || h == aid ||
                 !bldsvc__is_live(bldsvc_bexec_state(h))) {
        bldsvc__trace(3, "No host was selectable to build target %s.\n", r->tgt.c_str());
        bldsvc__dump_on_failure("bldsvc_reassign_target_to_rtw_bexec failure");
      } else {
        if (bldsvc__tracing("bldsvc", 1))
          bldsvc__msg(IMSG_OUTPUT, "Reassigning build of target \"%s\" to ready %s.\n",
                      r->tgt.c_str(), bldsvc_aid_to_name(h));
        bldr_host_reaim_dead_bexec(aid, h);
        r->aid = h;
        r->state = 1;
        ++moved;
        bldsvc__trace(3, "Successfully reassigned to rtw bexec(%d).\n", h);
        continue;
      }
    }
    bldsvc__trace(3, "Failed to find viable rtw bexec, trying for another...\n");
    int to = 0;
    for (int k = 1; k < bldsvc_dp->next_aid && !to; ++k) {
      bldsvc_bexec_info* c = bldsvc__info(k);
      if (k == aid || !c || !bldsvc__is_live(c->state)) continue;
      if (!r->needs_specific_host || dead_host == c->hostname) to = k;
    }
    if (to) {
      if (bldsvc__tracing("bldsvc", 1))
        bldsvc__msg(IMSG_OUTPUT, "Reassigning build of target \"%s\" to %s.\n", r->tgt.c_str(),
                    bldsvc_aid_to_name(to));
      bldsvc__trace(3, "Reassigning from %s to %s\n", dead_host.c_str(),
                    bldsvc__info(to)->hostname);
      if (bldr_host_initialised()) bldr_host_reaim_dead_bexec(aid, to);
      r->aid = to;
      r->state = 1;
      ++moved;
      bldsvc__trace(3, "Successfully reassigned to non-rtw bexec(%d).\n", to);
    } else {
      bldsvc__msg(IMSG_ERROR,
                  "This build can't continue.\n  The target \"%s\" was scheduled to be built on "
                  "host \"%s\",\n  but the bexec failed to start on that host and none are "
                  "available to build that target.\n",
                  r->tgt.c_str(), dead_host.c_str());
      r->status = -1;
      r->host = dead_host;
      bldsvc__complete(r);
      ++lost;
    }
  }
  if (moved) bldsvc__match_rtw_with_readies("bexec died, reassigning its work");
  bldsvc__trace(4, "Reassigned %d targets to bexecs.\n", moved);
  bldsvc__trace(4, "Was unable to reassign %d targets to bexecs.\n", lost);
  return lost == 0;
}

bool bldsvc__bexec_term_processor(bexec_channel_t* ch) {
  bldsvc__trace(3, "bldsvc_bexec_term_processor: Start on %s\n", bldsvc_channel_name(ch));
  bldsvc_bexec_term_rec_t t{};
  int aid = ch->aid;
  if (bldsvc_utl_get_bexec_term(ch, &t) != 0 || !bldsvc__client_ok(ch, t.hdr, "BEXEC_TERM")) {
    if (t.term_text) bldsvc_utl_free_bexec_term(ch, &t);
    bldsvc__msg(IMSG_ERROR, "Failed getting TERM from \"%s\", shutting it down...\n",
                bldsvc_aid_to_name(aid));
    bldsvc__shutdown_and_reassign(aid, false);
    return false;
  }
  bldsvc_bexec_info* b = bldsvc__info(aid);
  if (t.term_status == 1004 && t.term_code == -9999) {
    if (bldsvc__tracing("bldsvc", 2))
      bldsvc__msg(IMSG_OUTPUT, "%s was idle for too long, and has exited normally.\n",
                  bldsvc_aid_to_name(aid));
  } else {
    bldsvc__msg(IMSG_ERROR, "%s failed.  It reports the following:\n", bldsvc_aid_to_name(aid));
    bldsvc__msg(IMSG_FOLLOWUP, "\n%s\n", t.term_text ? t.term_text : "");
    bldsvc__msg(IMSG_FOLLOWUP, "..%s(%d:%d)\n", "", int(t.term_status), int(t.term_code));
    bldsvc__msg(IMSG_FOLLOWUP,
                "The \"tolvtool getlog bexec\" command may provide more information.\n");
    bldsvc__msg(IMSG_FOLLOWUP, "Targets scheduled to use this bexec will be reassigned.\n");
  }
  b->exit_status = t.term_status;
  bldsvc_utl_free_bexec_term(ch, &t);
  bldsvc_transition_bexec(aid, BEXEC_STATE_SELF_CLOSED, nullptr);
  bldsvc__shutdown_and_reassign(aid, false);
  return false;
}

bool bldsvc__cant_handle_processor(bexec_channel_t* ch) {
  bldsvc__trace(3, "bldsvc_bexec_cant_handle_processor: Start on %s\n", bldsvc_channel_name(ch));
  bldsvc_bexec_cant_handle_rec_t r{};
  int aid = ch->aid;
  if (bldsvc_utl_get_bexec_cant_handle(ch, &r) != 0 ||
      !bldsvc__client_ok(ch, r.hdr, "BEXEC_CANT_HANDLE")) {
    bldsvc__shutdown_and_reassign(aid, false);
    return false;
  }
  int state = bldsvc_bexec_state(aid);
  if (state == BEXEC_STATE_CLOSED || state == BEXEC_STATE_SELF_CLOSED ||
      state == BEXEC_STATE_UNDEF || state > BEXEC_STATE_INVALID)
    return true;
  if (bldsvc__tracing("bldsvc", 2))
    bldsvc__msg(IMSG_WARNING, "%s was sent a %s RPC that it cannot handle, and has ignored.\n",
                bldsvc_aid_to_name(aid), bldsvc_rkind_name(r.unhandled_rpc));
  if (r.unhandled_rpc == BLDSVC_RBLD_REPLY_LFS) {
    bldsvc__msg(IMSG_ERROR,
                "%s can not handle support for Large Files (files whose size is greater than "
                "2GBs). Aborting\n",
                bldsvc_aid_to_name(aid));
    bldsvc__shutdown_and_reassign(aid, false);
    return false;
  }
  return true;
}

void bldsvc__call_handler(int fd, void* arg) {
  auto* ch = static_cast<bexec_channel_t*>(arg);
  bldsvc__trace(3, "bldsvc_call_handler: Start on socket %d\n", fd);
  if (!bldsvc_dp) {
    bldsvc__msg(IMSG_ERROR, "An bexec contacted tolvmake after shutdown of parallelism.\n");
    rt_unhandle_fd(fd);
    return;
  }
  for (;;) {
    int state = ch->connected ? bldsvc_bexec_state(ch->aid) : BEXEC_STATE_UNDEF;
    if (ch->socket != fd || state == BEXEC_STATE_CLOSED || state == BEXEC_STATE_SELF_CLOSED ||
        state > BEXEC_STATE_CLOSED) {
      bldsvc__trace(4,
                    "bldsvc_call_handler: fd=(%d, %d) has been shutdown, but still triggered "
                    "callback.(%s)\n",
                    fd, ch->socket, ch->aid ? bldsvc_aid_to_name(ch->aid) : "??");
      return;
    }
    int rtype = bldsvc_utl_get_next_rtype(ch);
    bool go_on = true;
    if (rtype != BLDSVC_INIT_REQ && !ch->connected) {
      // Only INIT_REQ may open a conversation; anything else, or a broken
      // stream, ends an unbound channel.
      if (rtype != 0)
        bldsvc__msg(IMSG_ERROR, "A %s record arrived before INIT_REQ on %s; closing it.\n",
                    bldsvc_rkind_name(rtype), bldsvc_channel_name(ch));
      else
        bldsvc__msg(IMSG_ERROR, "No known bexec has id (%d).\n", 0);
      bldsvc__msg(IMSG_WARNING, "Latent bexec @ %s will be shut down.\n", bldsvc_channel_name(ch));
      bldsvc__drop_latent(ch);
      return;
    }
    switch (rtype) {
      case 0: {
        int aid = ch->aid;
        bldsvc__msg(IMSG_WARNING, "Bexec %s will be shut down.\n", bldsvc_aid_to_name(aid));
        bldsvc_bexec_info* b = bldsvc__info(aid);
        if (b && !b->cr_cache_pname.empty()) {
          // A broken channel drops only the executor's own cache file:
          // what a dying executor wrote there is not to be trusted.
          unlink(b->cr_cache_abs.c_str());
          b->cr_cache_pname.clear();
        }
        bldsvc__shutdown_and_reassign(aid, false);
        return;
      }
      case BLDSVC_INIT_REQ:
        go_on = bldsvc__init_processor(ch);
        break;
      case BLDSVC_RBLD_REQ:
        go_on = bldsvc__rbld_req_processor(ch);
        break;
      case BLDSVC_RBLD_STATUS:
      case BLDSVC_RBLD_DIRECT_STATUS:
        go_on = bldsvc__rbld_status_processor(ch, rtype);
        break;
      case BLDSVC_BEXEC_TERM:
        bldsvc__bexec_term_processor(ch);
        return;
      case BLDSVC_BEXEC_CANT_HANDLE:
        go_on = bldsvc__cant_handle_processor(ch);
        break;
      case BLDSVC_INIT_REPLY:
      case BLDSVC_RBLD_REPLY:
      case BLDSVC_RBLD_STATUS_REPLY:
      case BLDSVC_RBLD_REPLY_LFS:
        bldsvc__trace(4, "Unexpected reply (%s) from %s\n", bldsvc_rkind_name(rtype),
                      bldsvc_aid_to_name(ch->aid));
        bldsvc__shutdown_and_reassign(ch->aid, false);
        return;
      default:
        bldsvc__msg(IMSG_WARNING,
                    "%s sent an RPC (kind=%d) that we cannot handle, and are ignoring.\n",
                    bldsvc_aid_to_name(ch->aid), rtype);
        break;
    }
    if (!go_on || ch->socket != fd || !bldsvc_utl_xdr_has_more(ch)) {
      bldsvc__match_rtw_with_readies("an bexec tickled us awake");
      return;
    }
    bldsvc__trace(4, "bldsvc_call_handler: %s has another request on it. (status=%d)\n",
                  bldsvc_channel_name(ch), 0);
  }
}

void bldsvc__stint_expired(void* arg) {
  int aid = int(reinterpret_cast<intptr_t>(arg));
  bldsvc_bexec_info* b = bldsvc__info(aid);
  if (!b) return;
  b->stint_event = nullptr;  // fired: nothing to cancel
  if (b->state != BEXEC_STATE_PENDING_CONNECT && b->state != BEXEC_STATE_INITIALIZING) {
    bldsvc__msg(IMSG_OUTPUT,
                "Timeout fired for %s, but it appears to be a good ID. Ignore timeout. Its "
                "current state=%s\n",
                bldsvc_aid_to_name(aid), bldsvc_state_name(b->state));
    return;
  }
  int elapsed = int((rt_clock_now() - b->stint_start) / 1000000);
  b->stint_start = 0;
  bool pending = b->state == BEXEC_STATE_PENDING_CONNECT;
  if (pending && bldsvc_dp->pending_connections > 0) --bldsvc_dp->pending_connections;
  b->exit_status = 1004;
  int to = pending ? BEXEC_STATE_MARKED_DOA : BEXEC_STATE_CLOSED;
  std::string name = bldsvc_aid_to_name(aid);
  if (!bldsvc_transition_bexec(aid, to, nullptr)) {
    bldsvc__msg(IMSG_ERROR, "Problem transitioning %s to state (%s).\n", name.c_str(),
                bldsvc_state_name(to));
    return;
  }
  bldsvc__msg(IMSG_WARNING, "%s failed to startup in the time allotted.\n", name.c_str());
  bldsvc__msg(IMSG_NOTE,
              "(The current timeout is %d seconds; use the variable %s to change this.)\n",
              bldsvc_dp->connect_timeout_secs, "TVANE_BEXEC_START_TIMEOUT");
  bldsvc__msg(IMSG_NOTE, "Targets scheduled to use this bexec will be reassigned.\n");
  if (elapsed != bldsvc_dp->connect_timeout_secs)
    bldsvc__msg(IMSG_NOTE,
                "(Note that this bexec appears to've timed-out early, after %d seconds.)\n",
                elapsed);
  if (bldr_host_initialised()) bldr_host_claim_bexec_startup_failed(aid);
  bldsvc__reassign_dead_bexec_work(aid);
}

void bldsvc__shutdown_channel(bexec_channel_t* ch) {
  if (ch->socket < 0) {
    bldsvc__trace(4, "bldsvc_shutdown_bexec_channel: socket unknown.\n");
    return;
  }
  bldsvc_bexec_info* b = bldsvc__info(ch->aid);
  if (!b) {
    bldsvc__msg(IMSG_ERROR, "No known bexec has id (%d).\n", ch->aid);
    bldsvc__trace(4, "bldsvc_shutdown_bexec_channel: bexec info unknown.\n");
    return;
  }
  if (b->state == BEXEC_STATE_CLOSED) {
    bldsvc__trace(4, "bldsvc_shutdown_bexec_channel: bexec already closed.\n");
    return;
  }
  bldsvc__trace(4, "Shutting down channel for bexec(%d)...\n", b->aid);
  if (b->state != BEXEC_STATE_SELF_CLOSED) bldsvc_utl_snd_bexec_exit(ch, b->aid);
  bldsvc_utl_xdr_destroy_stream(ch);
  if (shutdown(ch->socket, SHUT_WR) != 0 && errno != ENOTCONN)
    bldsvc__msg(IMSG_ERROR, "Shutdown of socket:%d failed, error:%d(%s)\n", ch->socket, errno,
                imsg_strerror(errno));
  if (rt_unhandle_fd(ch->socket) != 0)
    bldsvc__msg(IMSG_ERROR, "Unable to unregister handler for fd on socket(%d).\n", ch->socket);
  close(ch->socket);
  ch->socket = -1;
  bool was_connected = ch->connected;
  ch->connected = 0;
  std::vector<bexec_channel_t*>& set = was_connected ? bldsvc_dp->active : bldsvc_dp->latent;
  size_t before = set.size();
  bldsvc__remove(set, ch);
  if (set.size() == before) {
    bldsvc__trace(4, "Failed to find desired bexec channel to shutdown, ignoring.\n");
    return;
  }
  ch->aid = 0;
  b->ac = nullptr;
  ch->xdrs = nullptr;
}

const char* kStateNames[] = {"UNDEF",    "PENDING_CONNECT", "INITIALIZING", "AVAILABLE", "IDLE",
                             "BUILDING", "MARKED_DOA",      "SELF_CLOSED",  "CLOSED",    "INVALID"};

const char* kRkindNames[] = {
    "RKIND_NONE",         "INIT_REQ",           "INIT_REPLY",    "RBLD_REQ",   "RBLD_REPLY",
    "RBLD_STATUS",        "RBLD_STATUS_REPLY",  "BEXEC_TERM",    "BEXEC_EXIT", "BEXEC_CANT_HANDLE",
    "TEST_UNHANDLED_RPC", "RBLD_DIRECT_STATUS", "RBLD_REPLY_LFS"};

const char* bldsvc__describe(const bexec_channel_t* ch) {
  return bldsvc_aid_to_name(ch->aid);
}

}  // namespace

extern "C" {

const char* bldsvc_state_name(int state) {
  return state >= 0 && state <= 9 ? kStateNames[state] : "INVALID";
}

const char* bldsvc_rkind_name(int rtype) {
  return rtype >= 0 && rtype <= 12 ? kRkindNames[rtype] : "RKIND_INVALID";
}

int bldsvc_is_debug_bexec(int aid) {
  const char* v = std::getenv("TVMAKE_DEBUG_THIS_BEXEC_ID");
  return v && *v && std::atoi(v) == aid;
}

const char* bldsvc_aid_to_hostname(int aid) {
  static char buf[128];
  bldsvc_bexec_info* b = bldsvc__info(aid);
  if (b && bldsvc__is_live(b->state))
    std::snprintf(buf, sizeof buf, "%s", b->hostname);
  else
    std::snprintf(buf, sizeof buf, "No associated host for bexec(%d)", aid);
  bldsvc__trace(3, "bldsvc_aid_to_hostname: %s\n", buf);
  return buf;
}

const char* bldsvc_aid_to_name(int aid) {
  static char buf[256];
  bldsvc_bexec_info* b = bldsvc__info(aid);
  char pid[32] = "";
  if (b && b->pid) std::snprintf(pid, sizeof pid, ", pid=%d", b->pid);
  if (b)
    std::snprintf(buf, sizeof buf, "bexec(%d%s, \"%s\")", aid, pid, b->hostname);
  else
    std::snprintf(buf, sizeof buf, "bexec(%d, \"%s\")", aid, bldsvc_aid_to_hostname(aid));
  return buf;
}

const char* bldsvc_bexec_handle_name(bldsvc_bexec_handle_t handle) {
  return bldsvc_aid_to_name(handle);
}

const char* bldsvc_channel_name(const bexec_channel_t* ac) {
  static char buf[400];
  if (ac->aid && bldsvc__valid(ac->aid))
    std::snprintf(buf, sizeof buf, "socket %d (%s)", ac->socket, bldsvc_aid_to_name(ac->aid));
  else
    std::snprintf(buf, sizeof buf, "socket %d", ac->socket);
  return buf;
}

int bldsvc_init(const bldsvc_init_args_t* a) {
  if (bldsvc_dp) {
    bldsvc__msg(IMSG_ERROR, "Internal error: the build service is already set up.\n");
    return BLDSVC_ST_ERROR;
  }
  auto* d = new bldsvc_data;
  d->area = stg_create_area(size_t(80 * (a->max_bexecs > 0 ? a->max_bexecs : 1) + 2200));
  if (!d->area) {
    delete d;
    bldsvc__msg(IMSG_ERROR, "Internal error: no memory for the build service.\n");
    return BLDSVC_ST_ERROR;
  }
  d->max_bexecs = a->max_bexecs;
  d->bexecs.resize(size_t(2 * (a->max_bexecs > 0 ? a->max_bexecs : 1) + 1));
  if (const char* t = std::getenv("TVANE_BEXEC_START_TIMEOUT"))
    d->connect_timeout_secs = std::atoi(t);
  if (d->connect_timeout_secs < 1) {
    bldsvc__msg(IMSG_WARNING,
                "An bexec startup timeout of %d seconds is too short; resetting to %d.\n",
                d->connect_timeout_secs, 10);
    d->connect_timeout_secs = 10;
  }
  if (a->where_wd) d->where_wd = a->where_wd;
  if (a->view_bhandle_p) {
    d->view_bhandle[0] = a->view_bhandle_p[0];
    d->view_bhandle[1] = a->view_bhandle_p[1];
  }
  static const tbs_uuid_t null_uuid = {};
  bool in_view = a->view_uuid_p && std::memcmp(a->view_uuid_p, &null_uuid, sizeof null_uuid) != 0;
  bool in_vob = in_view && a->wd_replica_uuid_p &&
                std::memcmp(a->wd_replica_uuid_p, &null_uuid, sizeof null_uuid) != 0;
  bldsvc_init_reply_rec_t& r = d->init_reply;
  r.hdr.rec_type = BLDSVC_INIT_REPLY;
  r.protocol_version = BLDSVC_PROTOCOL_VERSION;
  r.trace_level = mf_verbosity;
  uint32_t f = 0;
  if (in_view) f |= BLDSVC_INIT_IN_VIEW;
  if (in_vob) f |= BLDSVC_INIT_IN_VOB;
  if (a->no_exec) f |= BLDSVC_INIT_NO_EXEC;
  if (a->is_sgipmake) f |= BLDSVC_INIT_ONE_SHELL;
  if (a->is_gnu_like) f |= BLDSVC_INIT_EXEC_ON_PLUS;
  if (in_view && a->doing_config_recs) f |= BLDSVC_INIT_DO_CONFIG_RECS;
  if (a->shell_is_default) f |= BLDSVC_INIT_LOCAL_SHELL;
  if (a->makefiles_affect_reuse) f |= BLDSVC_INIT_MF_AFFECT_REUSE;
  if (std::getenv("TVANE_BEXEC_AS_DAEMON")) f |= BLDSVC_INIT_AS_DAEMON;
  r.flags = f;
  if (a->ref_time_p) r.ref_time = *a->ref_time_p;
  if (in_view) {
    r.view_uuid = *a->view_uuid_p;
    // Both words: the executor joins the builder's own build session.
    r.view_bhandle[0] = d->view_bhandle[0];
    r.view_bhandle[1] = d->view_bhandle[1];
  }
  if (in_vob) r.wd_replica_uuid = *a->wd_replica_uuid_p;
  std::vector<std::pair<const char*, const char*>> keys;
  if (in_view) keys.push_back({"3", a->view_tag ? a->view_tag : ""});
  if (in_vob) keys.push_back({"4", a->wd_vob_rel_pname ? a->wd_vob_rel_pname : ""});
  keys.push_back({"1", a->shell_pname ? a->shell_pname : ""});
  keys.push_back({"2", a->where_wd ? a->where_wd : ""});
  r.keys = bldsvc_utl_alloc_bldsvc_keys(int(keys.size()), d->area);
  for (size_t i = 0; r.keys && i < keys.size(); ++i)
    r.keys->kv[i] = bldsvc_utl_make_key_value(keys[i].first, keys[i].second, d->area);
  if (in_view) {
    std::vector<bldsvc_list_t*> lists;
    const std::pair<list_handle_t, const char*> named[] = {{a->ndop_list, "ndop"},
                                                           {a->nsdocp_list, "nsdocp"},
                                                           {a->irspl_list, "irspl"},
                                                           {a->makefiles_list, "mf"}};
    for (const auto& [l, name] : named)
      if (list_count(l) > 0) lists.push_back(bldsvc_utl_listh_to_bldsvc_list(l, name, d->area));
    if (!lists.empty()) {
      r.lists = bldsvc_utl_alloc_bldsvc_lists(int(lists.size()), d->area);
      for (size_t i = 0; r.lists && i < lists.size(); ++i) r.lists->lists[i] = lists[i];
    }
  }
  bldsvc_dp = d;
  bldsvc_utl_set_channel_describer(bldsvc__describe);
  bldsvc__trace(3, "bldsvc_init: bldsvc_data initialized.\n");
  return 0;
}

int bldsvc_listen(void) {
  if (!bldsvc_dp) return 0;
  if (bldsvc_dp->port != -1) return 1;
  // Loopback only: executors of other hosts arrive through the starter's
  // forward of this port.
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 64) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    bldsvc__msg(IMSG_ERROR, "%s failed:%s\n", "sockutl_listen()", imsg_strerror(errno));
    if (s >= 0) close(s);
    return 0;
  }
  if (rt_handle_fd(s, bldsvc__connect, nullptr) != 0) {
    bldsvc__msg(IMSG_ERROR, "Unable to register handler for fd on socket(%d).\n", s);
    close(s);
    return 0;
  }
  bldsvc_dp->listen_socket = s;
  bldsvc_dp->port = ntohs(a.sin_port);
  bldsvc__trace(4, "bldsvc listening  on addr = %s, port=%d\n", "127.0.0.1", bldsvc_dp->port);
  return 1;
}

int bldsvc_port(void) {
  return bldsvc_dp ? bldsvc_dp->port : -1;
}
int bldsvc_connect_timeout_secs(void) {
  return bldsvc_dp ? bldsvc_dp->connect_timeout_secs : 0;
}

int bldsvc_new_pending_bexec(const char* host, int pid, int is_local) {
  if (!bldsvc_dp) return 0;
  int aid = bldsvc_dp->next_aid++;
  if (bldsvc_dp->bexecs.size() <= size_t(aid))
    bldsvc_dp->bexecs.resize(std::max(bldsvc_dp->bexecs.size() * 2, size_t(aid) + 1));
  bldsvc_bexec_info& b = bldsvc_dp->bexecs[size_t(aid)];
  b = bldsvc_bexec_info{};
  b.aid = aid;
  if (!bldsvc_transition_bexec(aid, BEXEC_STATE_UNDEF, nullptr)) return 0;
  b.pid = pid;
  b.is_local = is_local;
  ++bldsvc_dp->pending_connections;
  if (!bldsvc_transition_bexec(aid, BEXEC_STATE_PENDING_CONNECT, host)) {
    bldsvc_transition_bexec(aid, BEXEC_STATE_CLOSED, nullptr);
    return 0;
  }
  return aid;
}

int bldsvc_bexec_state(int aid) {
  bldsvc_bexec_info* b = bldsvc__info(aid);
  return b ? b->state : BEXEC_STATE_INVALID;
}
int bldsvc_bexec_exit_status(int aid) {
  bldsvc_bexec_info* b = bldsvc__info(aid);
  return b ? b->exit_status : 0;
}
const char* bldsvc_bexec_cr_cache_pname(int aid) {
  bldsvc_bexec_info* b = bldsvc__info(aid);
  return b ? b->cr_cache_pname.c_str() : "";
}
int bldsvc_latent_count(void) {
  return bldsvc_dp ? int(bldsvc_dp->latent.size()) : 0;
}
int bldsvc_active_count(void) {
  return bldsvc_dp ? int(bldsvc_dp->active.size()) : 0;
}

int bldsvc_transition_bexec(int aid, int new_state, const void* arg) {
  bldsvc_bexec_info* b = bldsvc__info(aid);
  if (!b) {
    bldsvc__msg(IMSG_ERROR, "No known bexec has id (%d).\n", aid);
    return 0;
  }
  int from = b->state;
  bldsvc__trace(3, "bldsvc_transition_bexec: state-transitioning %s: %s->%s...\n",
                bldsvc_aid_to_name(aid), bldsvc_state_name(from), bldsvc_state_name(new_state));
  if (from < 0 || from > 9 || new_state < 0 || new_state > 9 || !(kLegal[from] & bit(new_state))) {
    bldsvc__msg(IMSG_ERROR, "%s incorrect state transition (%s->%s).\n", bldsvc_aid_to_name(aid),
                bldsvc_state_name(from), bldsvc_state_name(new_state));
    return 0;
  }
  bool ok = true;
  switch (new_state) {
    case BEXEC_STATE_UNDEF:
      bldsvc__unsched_stint(b);
      b->pid = 0;
      b->hostname[0] = 0;
      b->ac = nullptr;
      break;
    case BEXEC_STATE_PENDING_CONNECT: {
      const char* host = static_cast<const char*>(arg);
      if (!host || std::strlen(host) > 63) {
        bldsvc__msg(IMSG_ERROR, "bldsvc: the host name \"%s\" is too long.\n", host ? host : "");
        ok = false;
        break;
      }
      std::snprintf(b->hostname, sizeof b->hostname, "%s", host);
      ok = bldsvc__sched_stint(b);
      break;
    }
    case BEXEC_STATE_INITIALIZING:
      bldsvc__unsched_stint(b);
      bldsvc__bind_channel(b, static_cast<bexec_channel_t*>(const_cast<void*>(arg)));
      ok = bldsvc__sched_stint(b);
      break;
    case BEXEC_STATE_AVAILABLE:
    case BEXEC_STATE_BUILDING:
    case BEXEC_STATE_MARKED_DOA:
      bldsvc__unsched_stint(b);
      break;
    case BEXEC_STATE_IDLE:
      break;
    case BEXEC_STATE_SELF_CLOSED:
      bldsvc__unsched_stint(b);
      if (b->ac && !b->ac->connected) b->ac = nullptr;
      break;
    case BEXEC_STATE_CLOSED:
      bldsvc__unsched_stint(b);
      // An executor that ended by itself left its file to us.
      bldsvc__merge_cr_cache(b, from == BEXEC_STATE_SELF_CLOSED);
      if (b->ac) {
        bexec_channel_t* ch = b->ac;
        bldsvc__shutdown_channel(ch);
        b->ac = nullptr;
        bldsvc__closed.push_back(ch);
      } else {
        bldsvc__trace(4, "(Closed bexec did not have an active channel.)\n");
      }
      break;
  }
  if (!ok) {
    bldsvc__trace(3, "bldsvc_transition_bexec: %s could not be transitioned.\n",
                  bldsvc_aid_to_name(aid));
    return 0;
  }
  b->state = new_state;
  return 1;
}

void bldsvc_shutdown_bexec(int aid) {
  if (!bldsvc_dp) {
    bldsvc__trace(4, "Ignoring request to shutdown bexec #%d (bldsvc_term was called).\n", aid);
    return;
  }
  bldsvc_bexec_info* b = bldsvc__info(aid);
  if (!b) {
    bldsvc__trace(4, "Ignoring request to shutdown invalid bexec #%d.\n", aid);
    return;
  }
  bldsvc__trace(4, "Shutting down %s...\n", bldsvc_aid_to_name(aid));
  if (b->state == BEXEC_STATE_INVALID || b->state == BEXEC_STATE_CLOSED) {
    bldsvc__trace(4, "Ignoring request to shutdown bexec with invalid (%s) state.\n",
                  b->state == BEXEC_STATE_CLOSED ? "closed" : "uninitialized");
    return;
  }
  if (b->state == BEXEC_STATE_PENDING_CONNECT) {
    if (bldsvc_dp->pending_connections > 0) --bldsvc_dp->pending_connections;
    if (!bldsvc_transition_bexec(aid, BEXEC_STATE_MARKED_DOA, nullptr))
      bldsvc__dump_on_failure("bldsvc_shutdown_bexec marked PENDING_CONNECT bexec DOA");
  } else if (!bldsvc_transition_bexec(aid, BEXEC_STATE_CLOSED, nullptr)) {
    bldsvc__dump_on_failure("bldsvc_shutdown_bexec");
  }
}

void bldsvc_terminate_bexec(bldsvc_bexec_handle_t* handle_p) {
  if (!handle_p) return;
  bldsvc_shutdown_bexec(*handle_p);
  *handle_p = BLDSVC_BEXEC_HANDLE_NULL;
}

int bldsvc_bexec_handle_eq(bldsvc_bexec_handle_t a, bldsvc_bexec_handle_t b) {
  return a == b;
}

void bldsvc_term(void) {
  bldsvc__trace(3, "bldsvc_term: Starting shutdown of the bldsvc package.\n");
  if (!bldsvc_dp) return;
  for (int aid = 1; aid < bldsvc_dp->next_aid; ++aid) {
    int s = bldsvc_bexec_state(aid);
    if (s >= BEXEC_STATE_UNDEF && s <= BEXEC_STATE_MARKED_DOA) {
      bldsvc_shutdown_bexec(aid);
      // A starting executor is first marked dead on arrival; it is closed too.
      if (bldsvc_bexec_state(aid) == BEXEC_STATE_MARKED_DOA) bldsvc_shutdown_bexec(aid);
    }
  }
  while (!bldsvc_dp->active.empty()) {
    bexec_channel_t* ch = bldsvc_dp->active.front();
    int aid = ch->aid;
    bldsvc_transition_bexec(aid, BEXEC_STATE_CLOSED, nullptr);
    if (!bldsvc_dp->active.empty() && bldsvc_dp->active.front() == ch)
      bldsvc_dp->active.erase(bldsvc_dp->active.begin());
  }
  // Unbound connections end with the service: nothing will read them.
  while (!bldsvc_dp->latent.empty()) bldsvc__drop_latent(bldsvc_dp->latent.front());
  if (bldsvc_dp->listen_socket >= 0) {
    rt_unhandle_fd(bldsvc_dp->listen_socket);
    close(bldsvc_dp->listen_socket);
  }
  for (bldsvc_bexec_info& b : bldsvc_dp->bexecs) bldsvc__unsched_stint(&b);
  for (bldsvc_req* r : bldsvc_dp->in_flight) delete r;
  for (bldsvc_req* r : bldsvc_dp->clist) delete r;
  double secs = bldsvc_dp->bexec_seconds;
  stg_free_area(bldsvc_dp->area);
  delete bldsvc_dp;
  bldsvc_dp = nullptr;
  for (bexec_channel_t* ch : bldsvc__closed) bldsvc__free_channel(ch);
  bldsvc__closed.clear();
  bldsvc_utl_set_channel_describer(nullptr);
  if (imsg_should_trace("bldr_show_times", 2))
    bldsvc__msg(IMSG_TRACE, "Time building with bexecs(s)        : %f\n", secs);
  bldsvc__trace(3, "bldsvc_term: Finished shutdown of the bldsvc package.\n");
}

void bldsvc_dump_connected_bexecs(const char* file_prefix, const char* origin) {
  FILE* out = stderr;
  if (file_prefix) {
    char host[256] = "HOST";
    gethostname(host, sizeof host - 1);
    const char* user = std::getenv("USER");
    char name[1024];
    const char* dir = bldr_utl_get_audit_tmpdir(1, 1, 1);
    std::snprintf(name, sizeof name, "%s/%s.%s.%s.%05d", dir && *dir ? dir : ".", file_prefix, host,
                  user ? user : "USER", int(getpid()));
    // Never through a link, never over an existing file.
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) out = fdopen(fd, "w");
    if (fd < 0 || !out) {
      bldsvc__msg(IMSG_WARNING, "Unable to open file %s for dumping connected bexec states: %s.\n",
                  name, imsg_strerror(errno));
      bldsvc__msg(IMSG_NOTE, "Using terminal instead.\n");
      if (fd >= 0) close(fd);
      out = stderr;
    }
  }
  char when[64] = "?time?";
  time_t now = time(nullptr);
  tm lt{};
  if (localtime_r(&now, &lt)) strftime(when, sizeof when, "%d-%b-%y %H:%M", &lt);
  auto line = [&](const char* fmt, auto... a) {
    std::fprintf(out, "%s: ", when);
    std::fprintf(out, fmt, a...);
  };
  line("%s", "+++++ bldsvc state:\n");
  line("  origin: %s\n", origin ? origin : "");
  if (!bldsvc_dp) {
    line("%s", "  bldsvc_db is NULL\n");
  } else {
    line("  listening socket=%d\n", bldsvc_dp->listen_socket);
    for (int pass = 0; pass < 2; ++pass) {
      const auto& set = pass == 0 ? bldsvc_dp->latent : bldsvc_dp->active;
      for (size_t i = 0; i < set.size(); ++i) {
        const bexec_channel_t* ch = set[i];
        line("    %s slot #%d\n", pass == 0 ? "latent" : "active", int(i));
        line("\t %s on socket #%d\n", ch->connected ? "Connected" : "Connecting", ch->socket);
        line("\t Most recent target build was: %s\n",
             ch->last_tgt_pname ? ch->last_tgt_pname : "*NONE*");
        if (bldsvc__valid(ch->aid))
          line("\t %s has state %s.\n", bldsvc_aid_to_name(ch->aid),
               bldsvc_state_name(bldsvc_bexec_state(ch->aid)));
        else
          line("%s", "\t (NULL bexec_info; no information)\n");
      }
    }
  }
  if (out != stderr) std::fclose(out);
}

}  // extern "C"

namespace {

// The executor's process is reaped when it ends, so no zombie is left for
// the rest of the build; its end is otherwise noticed through its channel
// or the start-up timer.
void bldsvc__reaped(int pid, int wait_status, void*) {
  bldsvc__trace(4, "bldsvc: process %d ended (wait status %d)\n", pid, wait_status);
}

// The starter's pathname and whether it is the default one, found once.
std::string bldsvc__starter;
bool bldsvc__starter_is_default = false;
bool bldsvc__starter_known = false;

const std::string& bldsvc__starter_pname() {
  if (!bldsvc__starter_known) {
    bldsvc__starter_known = true;
    if (const char* e = std::getenv("TVANE_BEXEC_STARTER_PN")) {
      bldsvc__starter = e;
    } else {
      char buf[1024];
      if (tbs_product_server_dir("bexec_starter", buf, sizeof buf) == 0) bldsvc__starter = buf;
      bldsvc__starter_is_default = true;
    }
  }
  return bldsvc__starter;
}

int bldsvc__startit(const std::vector<std::string>& argv, int aid, const char* host, int is_local) {
  if (bldsvc__tracing("bldsvc", 3)) {
    std::string cmd = "bldsvc_startit: cmd=";
    for (const std::string& a : argv) cmd += " " + a;
    bldsvc__trace(3, "%s\n", cmd.c_str());
  }
  bldsvc_bexec_info* b = bldsvc__info(aid);
  b->is_local = is_local;
  std::vector<char*> v;
  for (const std::string& a : argv) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  pid_t pid = -1;
  int err = posix_spawn(&pid, v[0], nullptr, nullptr, v.data(), environ);
  if (bldsvc_is_debug_bexec(aid) && std::getenv("TVMAKE_FAIL_BEXEC_FORK")) err = EAGAIN;
  if (err != 0 || pid <= 0) {
    bldsvc__msg(IMSG_ERROR, "bldsvc: Unable to run \"%s\": %s\n", v[0], imsg_strerror(err));
    bldsvc_transition_bexec(aid, BEXEC_STATE_CLOSED, nullptr);
    bldsvc__dump_on_failure("bldsvc_startit failure");
    return BLDSVC_ST_ERROR;
  }
  b->pid = int(pid);
  rt_handle_child(int(pid), bldsvc__reaped, nullptr);
  bldsvc__trace(4, "bldsvc_startit: %s spawned by %s\n", bldsvc_aid_to_name(aid), v[0]);
  ++bldsvc_dp->pending_connections;
  if (!bldsvc_transition_bexec(aid, BEXEC_STATE_PENDING_CONNECT, host)) {
    --bldsvc_dp->pending_connections;
    bldsvc_transition_bexec(aid, BEXEC_STATE_CLOSED, nullptr);
    bldsvc__dump_on_failure("bldsvc_startit failure");
    return BLDSVC_ST_ERROR;
  }
  return 0;
}

}  // namespace

extern "C" {

int bldsvc_build_bexec_argv(const char* host, const char* inst_dir, const char* sep_str, int aid,
                            int is_local, char*** argv_p) {
  std::vector<std::string> a;
  if (!is_local) {
    a.push_back(bldsvc__starter_pname());
    a.push_back(host);
    if (bldsvc__starter_is_default) a.push_back("-n");
  }
  if (const char* pn = std::getenv("TVANE_BEXEC_PN")) {
    a.push_back(pn);
  } else {
    std::string d = inst_dir ? inst_dir : "";
    std::string sep = sep_str ? sep_str : "/";
    if (d.size() < sep.size() || d.compare(d.size() - sep.size(), sep.size(), sep) != 0) d += sep;
    a.push_back((d + "bexec").substr(0, 1023));
  }
  // The service listens on loopback only; a remote executor reaches it
  // through the starter's forward of the same port on its own loopback.
  a.push_back("-host");
  a.push_back("127.0.0.1");
  a.push_back("-id");
  a.push_back(std::to_string(getpid()));
  a.push_back(std::to_string(aid));
  a.push_back("-port");
  a.push_back(std::to_string(bldsvc_dp ? bldsvc_dp->port : -1));
  a.push_back("-timeout");
  const char* it = std::getenv("TVANE_BEXEC_INIT_TIMEOUT");
  const char* tt = std::getenv("TVANE_BEXEC_TIMEOUT");
  a.push_back(it ? it : "3");
  a.push_back(tt ? tt : "180");
  if (bldsvc__tracing("bldsvc", 1)) {
    a.push_back("-trace");
    a.push_back(std::to_string(bldsvc_dp ? bldsvc_dp->init_reply.trace_level : mf_verbosity));
  }
  if (bldsvc_is_debug_bexec(aid)) {
    static const std::pair<const char*, unsigned> sw[] = {
        {"TVMAKE_BEXEC_SLOW_INIT_REQ", 0x2},    {"TVMAKE_BEXEC_SLOW_INIT", 0x4},
        {"TVMAKE_BEXEC_INIT_NO_MEM", 0x8},      {"TVMAKE_BEXEC_SMALL_RBLD_STATUS_BUF", 0x10},
        {"TVMAKE_BEXEC_VIEW_UNSETTABLE", 0x20}, {"TVMAKE_BEXEC_VOB_INACCESSIBLE", 0x40},
        {"TVMAKE_BEXEC_VOB_UNMOUNTABLE", 0x80}, {"TVMAKE_BEXEC_CORE_IN_RBLD", 0x100}};
    unsigned mask = 1;
    for (const auto& [name, bitv] : sw)
      if (std::getenv(name)) mask |= bitv;
    a.push_back("-test");
    a.push_back(std::to_string(mask));
  }
  if (!std::getenv("TVANE_NO_BEXEC_GROUP")) {
    bldsvc__trace(3, "Going to send the bexec a groupname...\n");
    const char* g = std::getenv("TVANE_BEXEC_GROUP");
    std::string group;
    if (g && *g) {
      group = g;
    } else {
      bldsvc__trace(3, "No group specified, using the current group...\n");
      struct group g_buf {};
      struct group* gp = nullptr;
      char buf[4096];
      if (getgrgid_r(getegid(), &g_buf, buf, sizeof buf, &gp) == 0 && gp)
        group = gp->gr_name;
      else
        group = std::to_string(getegid());
    }
    bldsvc__trace(3, "Sending '-group %s' on the bexec's command-line...\n", group.c_str());
    a.push_back("-group");
    a.push_back(group);
  }
  if (a.size() + 1 > 30) return BLDSVC_ST_ERROR;
  char** v = static_cast<char**>(std::calloc(a.size() + 1, sizeof(char*)));
  for (size_t i = 0; v && i < a.size(); ++i) v[i] = strdup(a[i].c_str());
  *argv_p = v;
  return v ? 0 : BLDSVC_ST_ERROR;
}

void bldsvc_free_argv(char** argv) {
  for (char** p = argv; p && *p; ++p) std::free(*p);
  std::free(argv);
}

int bldsvc_startup_bexec(const char* host, const char* inst_dir, const char* sep_str,
                         bldsvc_bexec_handle_t* handle_p) {
  bldsvc__trace(3, "bldsvc_startup_bexec: Host=%s inst_dir=%s sep_str=%s\n", host,
                inst_dir ? inst_dir : "", sep_str ? sep_str : "");
  *handle_p = BLDSVC_BEXEC_HANDLE_NULL;
  if (!bldsvc_dp || !bldsvc_listen()) return BLDSVC_ST_ERROR;
  if (!host || host[0] == '-' || std::strlen(host) > 63) {
    bldsvc__msg(IMSG_ERROR, "bldsvc: the build host name \"%s\" is refused.\n", host ? host : "");
    return BLDSVC_ST_ERROR;
  }
  int aid = bldsvc_dp->next_aid++;
  if (bldsvc_dp->bexecs.size() <= size_t(aid))
    bldsvc_dp->bexecs.resize(std::max(bldsvc_dp->bexecs.size() * 2, size_t(aid) + 1));
  bldsvc_dp->bexecs[size_t(aid)] = bldsvc_bexec_info{};
  bldsvc_dp->bexecs[size_t(aid)].aid = aid;
  if (!bldsvc_transition_bexec(aid, BEXEC_STATE_UNDEF, nullptr)) {
    bldsvc__msg(IMSG_ERROR, "No known bexec has id (%d).\n", 0);
    return BLDSVC_ST_ERROR;
  }
  int is_local = fileutl_is_localhost(host);
  char** v = nullptr;
  if (bldsvc_build_bexec_argv(host, inst_dir, sep_str, aid, is_local, &v) != 0) {
    bldsvc_transition_bexec(aid, BEXEC_STATE_CLOSED, nullptr);
    return BLDSVC_ST_ERROR;
  }
  std::vector<std::string> argv;
  for (char** p = v; *p; ++p) argv.push_back(*p);
  bldsvc_free_argv(v);
  int st = bldsvc__startit(argv, aid, host, is_local);
  if (st == 0) *handle_p = aid;
  bldsvc__trace(3, "bldsvc_startup_bexec: Finished %s status=%d\n", bldsvc_aid_to_name(aid), st);
  return st;
}

}  // extern "C"

namespace {
std::vector<std::string> next_request_deps;
list_handle_t next_request_host_tables = nullptr;
}  // namespace

extern "C" {

void bldsvc_set_next_request_host_tables(list_handle_t tables) {
  next_request_host_tables = tables;
}

void bldsvc_set_next_request_deps(const char* const* pnames, int count) {
  next_request_deps.clear();
  for (int i = 0; pnames && i < count; ++i)
    if (pnames[i]) next_request_deps.push_back(pnames[i]);
}

int bldsvc_submit_pbld_request(int aid, const char* tgt_pname, int needs_specific_host,
                               const char* const* scripts, int script_count, uint32_t flags,
                               bldsvc_done_cb_t done_cb, void* done_cb_data) {
  return bldsvc_submit_pbld_request_evs(aid, tgt_pname, needs_specific_host, scripts, script_count,
                                        flags, nullptr, nullptr, done_cb, done_cb_data);
}

int bldsvc_submit_pbld_request_evs(int aid, const char* tgt_pname, int needs_specific_host,
                                   const char* const* scripts, int script_count, uint32_t flags,
                                   list_handle_t mand_evs, list_handle_t cond_evs,
                                   bldsvc_done_cb_t done_cb, void* done_cb_data) {
  if (!bldsvc_dp || !tgt_pname) return BLDSVC_ST_ERROR;
  bldsvc__trace(3, "Submitting rebuild request for %s on host %s\n", tgt_pname,
                bldsvc_aid_to_hostname(aid));
  auto* r = new bldsvc_req;
  r->tgt = tgt_pname;
  r->aid = aid;
  r->needs_specific_host = needs_specific_host;
  r->done_cb = done_cb;
  r->done_cb_data = done_cb_data;
  for (int i = 0; i < script_count; ++i) r->scripts.push_back(scripts[i] ? scripts[i] : "");
  r->flags = flags;
  for (size_t i = 0; i < list_count(mand_evs); ++i)
    r->mand_evs.push_back(static_cast<const char*>(list_nth(mand_evs, i)));
  for (size_t i = 0; i < list_count(cond_evs); ++i)
    r->cond_evs.push_back(static_cast<const char*>(list_nth(cond_evs, i)));
  r->deps.swap(next_request_deps);
  next_request_deps.clear();
  r->host_tables = next_request_host_tables;
  next_request_host_tables = nullptr;
  r->submit_time = rt_clock_now();
  bldsvc_dp->in_flight.push_back(r);
  // Aimed at an executor that is already gone: it moves on (or fails) now.
  if (!bldsvc__is_live(bldsvc_bexec_state(aid)))
    bldsvc__reassign_dead_bexec_work(aid);
  else
    bldsvc__match_rtw_with_readies("we submitted a ready build");
  return 0;
}

int bldsvc_get_built_tgt_info(const char** tgt_pname_p, int* status_p, const char** hostname_p,
                              const char** output_p, int* reusable_p, void** handle_p,
                              double* seconds_p) {
  if (!bldsvc_dp || bldsvc_dp->clist.empty()) return 0;
  bldsvc_req* r = bldsvc_dp->clist.front();
  bldsvc_dp->clist.erase(bldsvc_dp->clist.begin());
  r->output.clear();
  for (const std::string& c : r->chunks) r->output += c;
  double secs = double(rt_clock_now() - r->submit_time) / 1e6;
  bldsvc_dp->bexec_seconds += secs;
  if (tgt_pname_p) *tgt_pname_p = r->tgt.c_str();
  if (status_p) *status_p = r->status;
  if (hostname_p) *hostname_p = r->host.c_str();
  if (output_p) *output_p = r->chunks.empty() ? nullptr : r->output.c_str();
  *reusable_p = r->reusable;
  *handle_p = r;
  if (seconds_p) *seconds_p = secs;
  return 1;
}

int bldsvc_free_built_tgt_info(void* handle) {
  delete static_cast<bldsvc_req*>(handle);
  return 0;
}

int bldsvc_all_in_flight_tgts_have_active_bexecs(void) {
  if (!bldsvc_dp) return 1;
  for (bldsvc_req* r : bldsvc_dp->in_flight)
    if (!bldsvc__is_live(bldsvc_bexec_state(r->aid))) return 0;
  return 1;
}

}  // extern "C"
