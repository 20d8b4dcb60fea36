// cmd_utl_display.cpp - ownership blocks, the views of a derived object,
// view-server cache limits, view properties, drive changes and the end of
// an object scan.
#include <cstdio>
#include <string>

#include "cmd_utl_int.h"
#include "ks/credutl.h"
#include "ks/ntpfxmap.h"
#include "tbs/oid.h"
#include "view/view.h"
#include "vob/vob_info.h"

namespace {

// Names are cut to an account name's length.
std::string cmd__cut(const std::string& s) {
  return s.size() > 255 ? s.substr(0, 255) : s;
}

bool cmd__sid_empty(const credutl_sid_t& sid) {
  for (uint8_t b : sid.bytes)
    if (b) return false;
  return true;
}

// An identifier that is not set prints as "unknown", never as an empty name.
std::string cmd__sid_text(const credutl_sid_t& sid) {
  if (cmd__sid_empty(sid)) return cmd__msg_text(893);
  char buf[256] = "";
  credutl_sid_to_str(sid.bytes, buf, sizeof buf);
  return buf;
}

std::string cmd__name(const char* name, const credutl_sid_t& sid) {
  if (cmd__sid_empty(sid) || !name || !*name) return cmd__cut(cmd__sid_text(sid));
  return cmd__cut(name);
}

// The ownership block of a credentials record, headed by message heading.
void cmd__ownership(const credutl_whole_credentials_t* c, int heading, int indent) {
  credutl_string_credentials_t* s = nullptr;
  bool named = credutl_sid_credentials_to_string_credentials(c, &s) == 0;
  std::string owner = named ? cmd__name(s->user, c->user) : cmd__cut(cmd__sid_text(c->user));
  std::string group = named ? cmd__name(s->group, c->group) : cmd__cut(cmd__sid_text(c->group));
  cmd__indent(indent);
  cmd__msgk(0, heading);
  cmd__indent(indent + 1);
  cmd__msgk(0, 397, owner.c_str());
  cmd__indent(indent + 1);
  cmd__msgk(0, 398, group.c_str());
  if (c->ngroups > 0) {
    cmd__indent(indent);
    cmd__msgk(0, 399);
    for (uint32_t i = 0; i < c->ngroups; i++) {
      std::string g =
          named ? cmd__name(s->groups[i], c->groups[i]) : cmd__cut(cmd__sid_text(c->groups[i]));
      cmd__indent(indent + 1);
      cmd__msgk(0, 398, g.c_str());
    }
  }
  credutl_free_string_credentials(s);
}

void cmd__print_view_line(vob_vob_h_t_struct* vob, const tbs_uuid_t& uuid, int refs, int host_info,
                          cmd__view_hosts* hosts = nullptr) {
  char host[256], path[1024];
  bool known = false;
  if (hosts) {
    auto key = std::make_pair(vob, std::string(reinterpret_cast<const char*>(&uuid), sizeof uuid));
    auto it = hosts->seen.find(key);
    if (it == hosts->seen.end()) {
      cmd__view_hosts::where w;
      if (vob_utl_get_view_host_info(&uuid, host_info, vob, sizeof host, host, sizeof path, path) ==
          0) {
        w.known = true;
        w.host = host;
        w.path = path;
      }
      it = hosts->seen.emplace(key, w).first;
    }
    known = it->second.known;
    if (known) {
      snprintf(host, sizeof host, "%s", it->second.host.c_str());
      snprintf(path, sizeof path, "%s", it->second.path.c_str());
    }
  } else {
    known = vob_utl_get_view_host_info(&uuid, host_info, vob, sizeof host, host, sizeof path,
                                       path) == 0;
  }
  if (known) {
    if (refs >= 2)
      cmd__msgk(0, 356, host, path, refs);
    else
      cmd__msgk(0, 36, host, path);
  } else {
    char u[64] = "";
    tbs_uuid_to_str(&uuid, u, sizeof u);
    if (refs >= 2)
      cmd__msgk(0, 370, u, refs);
    else
      cmd__msgk(0, 357, u);
  }
}

}  // namespace

void cmd__do_print_view_counts(vob_vob_h_t_struct* vob, int count, const tbs_uuid_t* views,
                               const int32_t* counts, int host_info, cmd__view_hosts* hosts) {
  cmd__eol(0);
  for (int i = 0; i < count; i++)
    if (counts[i] > 0) cmd__print_view_line(vob, views[i], counts[i], host_info, hosts);
}

extern "C" {

int cmd_utl_show_vob_ownership(vob_vob_h_t_struct* vob, const void*, int indent) {
  credutl_whole_credentials_t* c = nullptr;
  int st = vob_ob_get_vob_owner_creds(vob, &c);
  if (st != 0) return st;
  cmd__ownership(c, 396, indent);
  credutl_free_whole_credentials(c);
  return 0;
}

int cmd_utl_show_view_ownership(struct view_handle* view, int indent) {
  credutl_whole_credentials_t* c = nullptr;
  int st = server_get_ids(view, &c);
  if (st != 0) return st;
  cmd__ownership(c, 1007, indent);
  credutl_free_whole_credentials(c);
  return 0;
}

void cmd_utl_do_print_views(vob_vob_h_t_struct* vob, uint32_t dbid, tbs_uuid_t view_uuid,
                            int host_info) {
  if (!dbid) {
    cmd__print_view_line(vob, view_uuid, 0, host_info);
    return;
  }
  // The references line is ended first; each view holding the object
  // follows on a line of its own.
  tbs_oid_t oid{};
  cmd__eol(0);
  if (vob_obj_get_oid(vob, dbid, &oid) != 0) return;
  vob_cursor_h_t_struct* c = nullptr;
  tbs_uuid_t views[32];
  int32_t counts[32];
  int n = 0;
  while (vob_do_oid_next_ref_views(vob, &oid, &c, 32, views, counts, &n) == 0 && n > 0)
    for (int i = 0; i < n; i++)
      if (counts[i] > 0) cmd__print_view_line(vob, views[i], counts[i], host_info);
  if (c) vob_ob_cursor_close(vob, &c);
}

uint32_t cmd_utl_print_view_cache_sizes(const cmd_cache_pair_t* pairs, int count, int is_new) {
  cmd__msgk(0, is_new ? 840 : 930);
  uint32_t total = 0;
  for (int i = 0; pairs && i < count; i++) {
    int index = 0;
    switch (pairs[i].id) {
      case 2:
        index = 838;
        break;
      case 11:
        index = 837;
        break;
      case 18:
        index = 1356;
        break;
      case 25:
        index = 839;
        break;
      case 46:
        index = 1357;
        total = static_cast<uint32_t>(pairs[i].value);
        break;
      default:
        continue;
    }
    cmd__msgk(1, index, static_cast<unsigned>(pairs[i].value));
  }
  return total;
}

int cmd_utl_show_view_nshareable_dos_prop(struct view_handle* view) {
  int32_t value = 0;
  bool ns = view_getprop(view, 4, &value) == 0 && value == 1;
  cmd__msgk(0, 1251);
  cmd__msgk(0, ns ? 1253 : 1262);
  cmd__msgk(0, 549);
  return 0;
}

int cmd_utl_show_view_writeable_prop(struct view_handle* view) {
  int32_t value = 0;
  bool ro = view_getprop(view, 1, &value) == 0 && value == 1;
  cmd__msgk(0, 1251);
  cmd__msgk(0, ro ? 1254 : 1261);
  cmd__msgk(0, 549);
  return 0;
}

void cmd_utl_report_drive_changes(uint32_t mounted_before, uint32_t reached_before,
                                  uint32_t mounted_now, uint32_t reached_now) {
  for (int d = 0; d < 26; d++) {
    uint32_t bit = 1u << d;
    int letter = 'A' + d;
    if ((mounted_before ^ mounted_now) & bit)
      cmd__msgk(0, (mounted_before & bit) ? 809 : 808, letter);
    if ((reached_before ^ reached_now) & bit)
      cmd__msgk(0, (reached_before & bit) ? 816 : 807, letter);
  }
}

void cmd_utl_report_nt_drives(uint32_t mounted_before, uint32_t reached_before) {
  uint32_t mounted = 0, reached = 0;
  if (ntpfxmap_get_drive_maps(&mounted, &reached) != 0) return;
  cmd_utl_report_drive_changes(mounted_before, reached_before, mounted, reached);
}

int cmd_utl_end_scan(cmd_scan_t* scan) {
  if (!scan || !scan->end) return CMD_INT_ERROR("cmd_utl_end_scan", "lib/cmd/cmd_utl");
  return scan->end(scan);
}

}  // extern "C"
