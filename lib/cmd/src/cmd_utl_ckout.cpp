// cmd_utl_ckout.cpp - checkouts through the repository library, the
// mastership request a checkout makes of the master replica's host, and
// whether a view holds checkouts.
#include "cmd/cmd_utl_session.h"
#include "cmd_sumcmd.h"
#include "cmd_utl_int.h"

#include "msadm/msadm.h"
#include "sum/sum_names.h"
#include "tbs/log.h"
#include "view/view.h"
#include "vob/vob_replica.h"

#include <string.h>

namespace {

constexpr int kFailed = 1001;
constexpr int kNone = 1002;

enum {
  MSG_SYNC_IMPORT = 1813,
  MSG_NOT_PROPAGATED = 1825,
  MSG_NOT_MASTER = 1823,
  MSG_WKF_PENDING = 1826,
  MSG_TRANSFERRED = 1824,
  MSG_INCOMPLETE = 1814,
  MSG_NO_PERMISSION = 1827,
  MSG_NO_SYNC_REQUESTS = 1801,
  MSG_SEE_LOG = 1802,
  MSG_LOCKS = 1818,
  MSG_PENDING = 1816,
  MSG_TYPE = 1819,
  MSG_OBJECT = 1820,
  MSG_CHECKOUT_NAMED = 1929,
  MSG_CHECKOUT = 1817,
  MSG_DELETING = 1821,
  MSG_REMOVED = 1822,
  MSG_SIBLING_ERROR = 1828
};

enum {
  MS_NO_HANDLE = 21,
  MS_NO_HOST = 44,
  MS_NO_MASTER_NAME = 45,
  MS_NO_VOB = 46,
  MS_NO_DEST_NAME = 47,
  MS_NO_OID = 50
};

bool tracing() {
  return imsg_get_desired_verbosity() >= 2 && imsg_should_trace("cmd", 2);
}

const imsg_catalog_t* ms_cat() {
  return _cmd_msadm_cmd_msg_table_adr();
}

void put_oid(uint32_t* words, const tbs_oid_t& oid) {
  static_assert(sizeof oid == 16, "an OID is four words");
  const auto* b = reinterpret_cast<const uint8_t*>(&oid);
  for (int w = 0; w < 4; ++w)
    words[w] = b[w * 4] | b[w * 4 + 1] << 8 | b[w * 4 + 2] << 16 |
               static_cast<uint32_t>(b[w * 4 + 3]) << 24;
}

// The trigger session of one request: ended on every path.
struct trigger_session {
  bool open = false;
  ~trigger_session() {
    if (open) vob_ms_trig_end_session();
  }
};

}  // namespace

extern "C" {

int cmd_utl_co_rfm_req(vob_vob_h_t_struct* vob, void* /*context*/, uint32_t ver, uint32_t master,
                       uint32_t dest) {
  if (tracing()) imsg_print(IMSG_OUTPUT, nullptr, -1, "Entering cmd_utl_co_rfm_req\n");
  char dest_name[256], master_name[256];
  int st = vob_obj_get_name(vob, dest, sizeof dest_name, dest_name);
  if (st) {
    imsg_print(IMSG_ERROR, ms_cat(), MS_NO_DEST_NAME);
    return st;
  }
  uint32_t branch = 0;
  if (vob_ver_get_branch(vob, ver, &branch) != 0) return 0;
  if ((st = vob_obj_get_name(vob, master, sizeof master_name, master_name))) {
    imsg_print(IMSG_ERROR, ms_cat(), MS_NO_MASTER_NAME);
    return st;
  }
  trigger_session triggers;
  vob_event_t event{};
  if (vob_obj_find_event(vob, ver, static_cast<vob_evkind_t>(1), nullptr, &event) == 0) {
    if ((st = vob_ms_trig_reqmaster(vob))) return st;
    triggers.open = true;
  }
  if (triggers.open && (st = vob_ms_trig_fire_pre_triggers(vob, branch, 0))) return st;

  msadm_rfm_request_t request{};
  uint32_t* w = request.words;
  w[MSADM_REQ_KIND] = 2;
  uint32_t vob_obj = 0;
  if ((st = vob_ob_get_wk_obj(vob, VOB_WKOBJ_VOB, &vob_obj))) {
    imsg_print(IMSG_ERROR, ms_cat(), MS_NO_VOB);
    return st;
  }
  tbs_oid_t oid;
  if ((st = vob_obj_get_oid(vob, vob_obj, &oid)))
    return imsg_print(IMSG_ERROR, ms_cat(), MS_NO_OID), st;
  put_oid(w + MSADM_REQ_VOB_OID, oid);
  if ((st = vob_obj_get_oid(vob, master, &oid)))
    return imsg_print(IMSG_ERROR, ms_cat(), MS_NO_OID), st;
  put_oid(w + MSADM_REQ_MASTER_OID, oid);
  vob_replica_info_t info{};
  if ((st = vob_replica_get_info(vob, master, &info))) {
    imsg_print(IMSG_ERROR, ms_cat(), MS_NO_HOST);
    return st;
  }
  char host[64];
  snprintf(host, sizeof host, "%s", info.host);
  // The replica information holds no memory of its own to release.
  if ((st = vob_obj_get_oid(vob, dest, &oid)))
    return imsg_print(IMSG_ERROR, ms_cat(), MS_NO_OID), st;
  put_oid(w + MSADM_REQ_DEST_OID, oid);
  // The comment travels as text inside the request (empty here), never as
  // an address the remote host could not read.
  w[MSADM_REQ_COMMENT_LEN] = 0;
  w[MSADM_REQ_ONE] = 1;
  if ((st = vob_obj_get_oid(vob, ver, &oid)))
    return imsg_print(IMSG_ERROR, ms_cat(), MS_NO_OID), st;
  put_oid(w + MSADM_REQ_VER_OID, oid);

  void *h1 = nullptr, *h2 = nullptr;
  if ((st = msadm_vob_rfm_get_handle(host, &h1, &h2))) {
    imsg_print(IMSG_ERROR, ms_cat(), MS_NO_HANDLE);
    return st;
  }
  msadm_rfm_reply_t reply{};
  int call = msadm_vob_rfm_request_genl(h1, h2, request, &reply);
  const uint32_t* r = reply.words;
  if (r[MSADM_REPLY_OBJECT]) {
    st = static_cast<int>(r[MSADM_REPLY_OBJECT]);
    if (tracing()) imsg_print(IMSG_ERROR, nullptr, -1, "Object-level failure\n");
  } else if (r[MSADM_REPLY_HIGHER]) {
    st = static_cast<int>(r[MSADM_REPLY_HIGHER]);
    if (tracing()) imsg_print(IMSG_ERROR, nullptr, -1, "Something higher failed\n");
  } else {
    st = call;
    if (st && tracing()) imsg_print(IMSG_ERROR, nullptr, -1, "rfm_request_genl failed\n");
  }
  if (st == 0) {
    imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_SYNC_IMPORT);
    return 0;  // the session ends without post-operation triggers
  }
  switch (st) {
    case 1002:
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_NOT_PROPAGATED);
      break;
    case 1041:
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_NOT_MASTER);
      break;
    case 1045:
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_WKF_PENDING);
      break;
    case 1047:
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_TRANSFERRED);
      break;
    case 1048:
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_INCOMPLETE);
      break;
    case 1063:
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_NO_PERMISSION);
      break;
    case 1072:
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_NO_SYNC_REQUESTS);
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_SEE_LOG, host);
      break;
    default:
      if (r[MSADM_REPLY_DENIED] == 1) {
        auto applies = [&](int word) { return r[word] == 2; };
        if (applies(MSADM_REPLY_LOCKS)) {
          imsg_print(IMSG_ERROR, cmd__cat(), MSG_LOCKS);
        } else if (applies(MSADM_REPLY_PENDING)) {
          imsg_print(IMSG_ERROR, cmd__cat(), MSG_PENDING);
        } else if (applies(MSADM_REPLY_TYPE)) {
          imsg_print(IMSG_ERROR, cmd__cat(), MSG_TYPE);
        } else if (applies(MSADM_REPLY_OBJECT_DENIED)) {
          imsg_print(IMSG_ERROR, cmd__cat(), MSG_OBJECT);
        } else if (applies(MSADM_REPLY_CHECKOUT)) {
          st = 1038;
          char name[256];
          if (vob_obj_get_name(vob, master, sizeof name, name) == 0)
            imsg_print(IMSG_ERROR, cmd__cat(), MSG_CHECKOUT_NAMED, name, host);
          else
            imsg_print(IMSG_ERROR, cmd__cat(), MSG_CHECKOUT);
        } else if (applies(MSADM_REPLY_DELETING)) {
          imsg_print(IMSG_ERROR, cmd__cat(), MSG_DELETING);
        } else if (applies(MSADM_REPLY_REMOVED)) {
          imsg_print(IMSG_ERROR, cmd__cat(), MSG_REMOVED);
        } else if (applies(MSADM_REPLY_NOT_MASTER)) {
          imsg_print(IMSG_ERROR, cmd__cat(), MSG_NOT_MASTER);
        }
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_SIBLING_ERROR);
      }
      break;
  }
  if (triggers.open) vob_ms_trig_fire_post_triggers(vob, branch, 0);
  return st;
}

int cmd_utl_checkout_with_pop(vob_vob_h_t_struct* vob, const char* pname, const char* out_pname,
                              uint32_t elem, uint32_t branch, uint32_t ver, const char* view_tag,
                              const char* view_host, const char* view_storage,
                              const tbs_uuid_t* view_uuid, unsigned flags,
                              const uint32_t* merge_vers, int merge_count, void* context,
                              vob_co_choice_fn choice, void* choice_data, int extra,
                              uint32_t* new_ver) {
  alignas(8) unsigned char helper[CMD_SUMCMD_CO_HELPER_SIZE];
  cmd__sumcmd_co_helper_ctor(helper);
  view_handle_t* view = nullptr;
  int st = view_get_handle_config("", view_host, view_storage, view_uuid, 1, &view);
  if (st) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED,
                      "view_get_handle_config", tbs_strerror(st));
    cmd__sumcmd_co_helper_dtor(helper);
    return st;
  }
  // A stream view answers whether its stream permits the checkout; the
  // method layer prints why not.
  int stream_view = 0, allowed = 1;
  st = sum_view_checkouts_allowed(view, vob, elem, nullptr, &stream_view, &allowed);
  if (st != 0) {
    // The method layer's status is the answer.
  } else if (stream_view && !allowed) {
    st = kFailed;
  } else if (stream_view && (flags & CMD_CO_SRFM)) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_WKF_PENDING);
    st = kFailed;
  } else {
    // The caller's event carries the checkout's comment; without one the
    // checkout is recorded with a fresh event and no comment.
    vob_event_info_t own;
    vob_event_info_t* event = static_cast<vob_event_info_t*>(context);
    if (!event) {
      st = vob_event_info_get_curr(vob, nullptr, &own);
      event = &own;
    }
    if (st == 0)
      st = vob_utl_checkout_pvt(vob, pname, out_pname, elem, branch, ver, view_tag,
                                static_cast<int>(flags), merge_vers, merge_count, event, choice,
                                choice_data, extra, new_ver);
  }
  cmd__sumcmd_co_helper_dtor(helper);
  view_free_handle(view);
  return st;
}

int cmd_utl_checkout(vob_vob_h_t_struct* vob, const char* pname, const char* out_pname,
                     uint32_t elem, uint32_t branch, uint32_t ver, const char* view_tag,
                     const char* view_host, const char* view_storage, const tbs_uuid_t* view_uuid,
                     unsigned flags, const uint32_t* merge_vers, int merge_count, void* context,
                     vob_co_choice_fn choice, void* choice_data, uint32_t* new_ver) {
  return cmd_utl_checkout_with_pop(vob, pname, out_pname, elem, branch, ver, view_tag, view_host,
                                   view_storage, view_uuid, flags, merge_vers, merge_count, context,
                                   choice, choice_data, 0, new_ver);
}

int cmd_utl_find_ckouts(vob_vob_h_t_struct* vob, const tbs_uuid_t* view_uuid) {
  uint32_t replica = 0;
  int replicated = 0;
  int st = vob_ob_get_wk_obj(vob, VOB_WKOBJ_THIS_REPLICA, &replica);
  if (st == 0) st = vob_ob_is_replicated(vob, &replicated);
  if (st) return st;
  char tag[256];
  if (!view_uuid || cmd_utl_view_uuid_to_tag(view_uuid, sizeof tag, tag) != 0) return 0;
  vob_cursor_h_t_struct* cursor = nullptr;
  for (;;) {
    uint32_t vers[10];
    int count = 0;
    st = vob_ob_next_ckouts(vob, tag, &cursor, 10, vers, &count);
    if (st == kNone) st = 0;
    if (st || count == 0) break;
    int mine = replicated ? 0 : count;
    for (int i = 0; replicated && i < count; ++i) {
      uint32_t m = 0;
      if (vob_obj_get_master(vob, vers[i], 0, &m) != 0) {
        vob_ob_cursor_close(vob, &cursor);
        return 0;
      }
      mine += m == replica;
    }
    if (mine > 0) {
      vob_ob_cursor_close(vob, &cursor);
      return CMD_ST_HAS_CKOUTS;
    }
    if (!cursor) break;
  }
  if (cursor) vob_ob_cursor_close(vob, &cursor);
  return st;
}

int cmd_utl_view_has_ckouts(view_handle_t* view, int* has) {
  if (!has) return CMD_INT_ERROR("cmd_utl_view_has_ckouts", "lib/cmd/cmd_utl_ckout");
  *has = 0;
  tbs_uuid_t uuid{};
  int st = view_get_uuid(view, &uuid);
  if (st) return st;
  uint32_t cursor = 0;
  int done = 0;
  while (!done) {
    view_vob_inv_t recs[10];
    int count = 0;
    st = view_inventory_vobs(view, &cursor, 0, 10, recs, &count, &done);
    if (st) {
      imsg_print_shared(IMSG_WARNING, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED,
                        "view_inventory_vobs", tbs_strerror(st));
      return st;
    }
    for (int i = 0; i < count; ++i) {
      char host[64], path[1024];
      if (view_vob_get_path(view, &recs[i].replica, sizeof host, host, sizeof path, path) != 0)
        host[0] = path[0] = '\0';
      vob_vob_h_t_struct* vob = nullptr;
      if ((st = vob_ob_register_replica(&recs[i].replica, tbs_oid_t{}, host, path, 0, &vob)))
        return st;
      st = cmd_utl_find_ckouts(vob, &uuid);
      if (st == CMD_ST_HAS_CKOUTS) {
        *has = 1;
        return 0;
      }
      if (st) return st;
    }
    if (count == 0) break;
  }
  return 0;
}

}  // extern "C"
