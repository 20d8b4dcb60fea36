// cmd_attr.cpp - mkattr and rmattr.
//
// The attribute type is resolved, and the value converted, once per
// repository: objects of the same repository reuse them, so a recursive run
// costs one look-up however many versions it reaches.  A value file is
// measured before anything is allocated for it and read with a bound, so a
// file that grows while it is read is refused, never taken in part.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cm/cr.h"
#include "cmd/cmd_meta_args.h"
#include "cmd_comment_int.h"
#include "cmd_create_int.h"
#include "cmd_frame_int.h"
#include "cmd_meta_int.h"
#include "cmd_type_int.h"
#include "cmd_utl_int.h"
#include "ks/imsg.h"
#include "os/file.h"
#include "tbs/log.h"
#include "tbs/vpath.h"
#include "vob/vob_ver.h"

namespace {

constexpr size_t kPath = 1024, kTag = 256;
constexpr int kFailed = CMD_ST_FAIL;
// The largest value file, its terminating byte included.
constexpr long long kMaxValue = 12582912;
constexpr int kOpaque = 5;

bool is_type_selector(vob_objsel_kind_t k) {
  return k == VOB_OBJSEL_ELTYPE || k == VOB_OBJSEL_BRTYPE || k == VOB_OBJSEL_ATTYPE ||
         k == VOB_OBJSEL_HLTYPE || k == VOB_OBJSEL_LBTYPE;
}

bool takes_attrs(vob_mtype_t k) {
  return (k >= 1 && k <= 3) || (k >= 5 && k <= 18) || k == 20 || k == 24 || (k >= 27 && k <= 44);
}

bool element_kind(vob_mtype_t k) {
  return k == 2 || k == 3 || (k >= 5 && k <= 9) || k == 11 || k == 26;
}

// Reads a value file whole: 0 and its bytes, or 1001 after the message.
int read_value_file(const char* path, std::string* out) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_AT_MSG_PNAME_NOT_FOUND, path);
    return kFailed;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_AT_MSG_PNAME_NOT_FOUND, path);
    return kFailed;
  }
  // Blocking reads from here on (a FIFO still ends at its writer's close).
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto too_big = [&] {
    close(fd);
    out->clear();
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_AT_MSG_TOO_BIG, static_cast<int>(kMaxValue));
    return kFailed;
  };
  long long size = S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : 0;
  if (size + 1 >= kMaxValue) return too_big();
  try {
    out->reserve(static_cast<size_t>(size) + 1);
  } catch (const std::bad_alloc&) {
    close(fd);
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_AT_MSG_NO_BUFFER, static_cast<int>(size + 1));
    return kFailed;
  }
  // At most kMaxValue - 2 bytes: room for the terminator and the read that finds the end.
  if (os_read_all(fd, *out, static_cast<size_t>(kMaxValue - 2)) != 0) {
    if (errno == EFBIG) return too_big();
    const int e = errno;
    close(fd);
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_READ, path,
                      imsg_strerror(e));
    return kFailed;
  }
  close(fd);
  return 0;
}

// What one mkattr or rmattr run keeps: the attribute type and converted
// value of the last repository seen.
struct attr_run {
  bool mk;
  const char* atsel;
  const char* value_text;  // mkattr without -default
  const std::string* file_bytes;
  bool use_default, replace, recurse;
  const char* version;
  cmd__comment cmt;

  attr_run(bool m, const char* at, const char* text, const std::string* bytes, bool dflt, bool rep,
           bool rec, const char* ver)
      : mk(m),
        atsel(at),
        value_text(text),
        file_bytes(bytes),
        use_default(dflt),
        replace(rep),
        recurse(rec),
        version(ver) {}

  vob_vob_h_t_struct* cvob = nullptr;
  uint32_t attype = 0;
  std::string atname;
  bool cfail = false;
  vob_attr_value_t value{};
  bool fatal = false;  // the type or the value failed: the command ends

  ~attr_run() { vob_attr_value_free(&value); }

  void reset_cache() {
    cvob = nullptr;
    attype = 0;
    cfail = false;
    vob_attr_value_free(&value);
  }

  // The attribute type in v, its local copy made from a global type when
  // v has none (mkattr only).
  int resolve_type(vob_vob_h_t_struct* v) {
    vob_vob_h_t_struct* tv = nullptr;
    int st = vob_resolve_general(atsel, VOB_OBJSEL_ATTYPE, v, 5, &tv, &attype, 0, 0);
    if (st == CMD_ST_NOT_FOUND && mk) {
      char name[kPath], repo[kPath];
      vob_mtype_t okind = 0;
      vob_vob_h_t_struct* gvob = nullptr;
      uint32_t gtype = 0;
      int found = 0;
      st = cmd_utl_find_global_alternate_type(atsel, VOB_OBJSEL_ATTYPE, sizeof name, name, &okind,
                                              sizeof repo, repo, &gvob, &gtype, &found);
      if (st == 0 && found) {
        vob_event_info_t ev = cmd__ln_event(v, nullptr);
        int made = 0;
        st = vob_dup_copy_type(v, gvob, gtype, nullptr, 0, nullptr, &ev, 0, &made, &attype);
      } else if (st == 0) {
        // A global attribute type of the repository's administrative hierarchy.
        vob_event_info_t ev = cmd__ln_event(v, nullptr);
        st = cmd__local_type(v, 15, name, &ev, &attype, false);
      }
    }
    if (st == 0) {
      char name[kPath];
      atname = vob_obj_get_name(v, attype, sizeof name, name) == 0 ? name : atsel;
    }
    return st;
  }

  // Prepares type and value for v; false after the message (the command
  // then ends).
  bool prepare(vob_vob_h_t_struct* v, const std::string& shown) {
    if (v == cvob) {
      if (cfail) imsg_print(IMSG_ERROR, cmd__cat(), CMD_AT_MSG_CANT_CREATE, atsel, shown.c_str());
      return !cfail;
    }
    reset_cache();
    cvob = v;
    auto fail = [&] {
      cfail = true;
      fatal = true;
      return false;
    };
    if (resolve_type(v) != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_AT_MSG_CANT_CREATE, atsel, shown.c_str());
      return fail();
    }
    if (use_default) {
      vob_attype_info_t info{};
      int st = vob_attype_get_info(v, attype, nullptr, &info);
      bool have = st == 0 && info.deflt;
      if (have) {
        value = *info.deflt;
        if (value.s) {
          value.s = static_cast<char*>(malloc(static_cast<size_t>(info.deflt->len) + 1));
          if (!value.s) throw std::bad_alloc();
          memcpy(value.s, info.deflt->s, static_cast<size_t>(info.deflt->len) + 1);
        }
      }
      if (st == 0) vob_attype_free_info(&info);
      if (!have) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_AT_MSG_VALUE_REQUIRED, shown.c_str(),
                   atname.c_str());
        return fail();
      }
      return true;
    }
    int32_t vtype = 0;
    if (vob_attype_get_vtype(v, attype, &vtype) != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_AT_MSG_NO_ATTYPE, atsel);
      return fail();
    }
    if (file_bytes) {
      if (vtype != kOpaque) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_AT_MSG_FILE_OPAQUE);
        return fail();
      }
      // The file's bytes are the value as they are.
      value.vtype = kOpaque;
      value.len = static_cast<int32_t>(file_bytes->size());
      value.s = static_cast<char*>(malloc(file_bytes->size() + 1));
      if (!value.s) throw std::bad_alloc();
      memcpy(value.s, file_bytes->data(), file_bytes->size());
      value.s[file_bytes->size()] = '\0';
      return true;
    }
    if (vob_val_str_to_value(vtype, value_text, &value) != 0) return fail();
    return true;
  }

  // Whether any trigger type of v watches this command's operation: asked
  // once per repository, so a long walk reads no trigger lists for nothing.
  vob_vob_h_t_struct* wvob = nullptr;
  int watched = 0;

  // The operation's triggers on one object; 0 to go on.
  int fire(vob_vob_h_t_struct* v, uint32_t obj, const char* pn, int pre) {
    int op = mk ? VOB_TRIG_OP_MKATTR : VOB_TRIG_OP_RMATTR;
    if (v != wvob) {
      wvob = v;
      if (vob_trig_watched(v, op, &watched) != 0) watched = 1;
    }
    if (!watched) return 0;
    vob_trig_args_t targs{};
    targs.attype = attype;
    char text[1024] = "";
    if (mk && vob_val_value_to_str(&value, sizeof text, text) == 0) targs.value = text;
    return vob_trig_fire_obj(v, obj, op, pre, pn, &targs);
  }

  // Adds or removes the attribute on one object (pathname pn); false when
  // it failed.  A refusing pre-operation trigger changes nothing.
  bool apply(vob_vob_h_t_struct* v, uint32_t obj, const char* pn, const std::string& shown,
             const char* comment) {
    vob_event_info_t ev = cmd__ln_event(v, comment);
    if (mk) {
      if (!prepare(v, shown)) return false;
      vob_attr_value_t old{};
      if (!replace && vob_obj_get_attr(v, obj, attype, &old) == 0) {
        vob_attr_value_free(&old);
        imsg_print(IMSG_ERROR, nullptr, -1, "Attribute \"%s\" already exists on \"%s\".\n",
                   atname.c_str(), shown.c_str());
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_AT_MSG_CANT_CREATE, atname.c_str(), shown.c_str());
        return false;
      }
      if (fire(v, obj, pn, 1) != 0 || vob_obj_add_attr(v, obj, attype, &value, &ev) != 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_AT_MSG_CANT_CREATE, atname.c_str(), shown.c_str());
        return false;
      }
      fire(v, obj, pn, 0);
      imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_AT_MSG_CREATED, atname.c_str(), shown.c_str());
      return true;
    }
    if (v != cvob) {
      cvob = v;
      cfail = resolve_type(v) != 0;
    }
    if (cfail || fire(v, obj, pn, 1) != 0 || vob_obj_drop_attr(v, obj, attype, &ev) != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_AT_MSG_CANT_REMOVE, cfail ? atsel : atname.c_str(),
                 shown.c_str());
      return false;
    }
    fire(v, obj, pn, 0);
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_AT_MSG_REMOVED, atname.c_str(), shown.c_str());
    return true;
  }

  // The comment for one object; false after an aborted prompt.
  bool comment_for(const std::string& shown, const char** text) {
    char each[kPath + 128];
    if (imsg_sprintf(each, sizeof each, _tbs_tbs_msg_table_adr(), TBS_MSG_COMMENT_EACH,
                     shown.c_str()) < 0)
      each[0] = '\0';
    vob_ob_end_reads();
    return cmd__comment_for(&cmt, each, text) == 0;
  }

  // Every version below a directory version.
  bool walk(vob_vob_h_t_struct* v, uint32_t dirver, const std::string& pname, const char* tag,
            const char* comment) {
    auto visit = [&](const cmd__meta_entry& e) {
      if (fatal) return true;
      if (!e.ver) return false;
      std::string shown = cmd__meta_ext_pname(e.vob, e.ver, e.pname.c_str());
      const char* text = comment;
      if (cmt.mode == CMD_COMMENT_QEACH && !comment_for(shown, &text)) return false;
      return apply(e.vob, e.ver, e.pname.c_str(), shown, text);
    };
    return cmd__meta_walk(v, dirver, pname, tag, version, visit);
  }
};

// The name an object is shown by: elements and their parts with the
// version extension of their pathname.
std::string shown_name(vob_vob_h_t_struct* v, uint32_t obj, vob_mtype_t kind, const char* pname) {
  if (!element_kind(kind)) return pname;
  if (cmd_mtype_is_version(kind)) return cmd__meta_ext_pname(v, obj, pname);
  char ext[kPath] = "";
  if (kind == CMD_MT_BRANCH && vob_branch_get_pname(v, obj, sizeof ext, ext) != 0) ext[0] = '\0';
  char out[2 * kPath];
  if (tbs_version_ext_pname(out, sizeof out, pname, ext) != 0) return pname;
  return out;
}

// Resolves one operand to its object; 0, or the failure after its message.
int resolve_operand(attr_run& r, const char* operand, int pname_flag, vob_vob_h_t_struct** vob,
                    uint32_t* obj, vob_mtype_t* kind, char* pname, char* tag) {
  char name[kPath], repo[kPath];
  vob_objsel_kind_t skind = 0;
  int flags = 0;
  if (!pname_flag &&
      vob_utl_parse_objsel(operand, 0, &skind, name, sizeof name, repo, sizeof repo) == 0 &&
      is_type_selector(skind)) {
    vob_vob_h_t_struct* tv = nullptr;
    if (vob_resolve_vob(repo[0] ? repo : ".", 0, &tv) == 0) flags = 1;
  }
  uint32_t elem = 0;
  int st = cmd_resolve_general(operand, pname_flag ? 1 : 0, flags, 0, vob, obj, &elem, kind, kPath,
                               pname, kTag, tag);
  if (st != 0) return st;
  if (r.version && *r.version && element_kind(*kind)) {
    uint32_t e = elem ? elem : *obj;
    st = vob_elem_idstr_to_version(*vob, e, r.version, obj);
    if (st == CMD_ST_NOT_FOUND) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_META_MSG_ELEM_VERSION, pname, r.version);
      return kFailed;
    }
    if (st == 0) st = vob_obj_get_mtype(*vob, *obj, kind);
    if (st != 0) return st;
  }
  if (!takes_attrs(*kind)) return cmd__meta_cant_operate(*kind, operand);
  return 0;
}

int mkattr(cmd_mkattr_args_t* a) {
  std::string bytes;
  if (a->value_file && read_value_file(a->value_file, &bytes) != 0) return kFailed;
  bool have_value = a->value || a->value_file;
  if (!a->attype || (a->pnames.count <= 0 && !a->config) || (!have_value && !a->use_default))
    return cmd__meta_missing();
  if (have_value && a->use_default) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_CONFLICT, "-default",
                      "value");
    return kFailed;
  }
  if (!cmd__meta_name_ok("attribute type", a->attype)) return kFailed;
  attr_run r(true, a->attype, a->value, a->value_file ? &bytes : nullptr, a->use_default != 0,
             a->replace != 0, a->recurse != 0, a->version);
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_mkattr), &r.cmt) != 0)
    return kFailed;
  bool failed = false;
  if (a->config) {
    cmd_catobj_t* rec = new cmd_catobj_t;
    int st = cmd_resolve_catobj(a->config, 1, 0, 2, 0, rec);
    bool is_do = st == 0 && (rec->kind == CMD_MT_DO_VERSION || rec->kind == CMD_MT_DO ||
                             rec->kind == CMD_MT_VIEW_DO || rec->kind == CMD_MT_NSHAREABLE_DO);
    if (st == 0 && !is_do) imsg_print(IMSG_ERROR, cmd__cat(), CMD_META_MSG_NOT_DO, a->config);
    if (is_do) {
      auto enter = [](void* ctx, vob_vob_h_t_struct* v, uint32_t ver, const char* pn) {
        attr_run* run = static_cast<attr_run*>(ctx);
        std::string shown = cmd__meta_ext_pname(v, ver, pn);
        const char* text = nullptr;
        if (!run->comment_for(shown, &text)) return 1;
        run->apply(v, ver, pn, shown, text);
        return run->fatal ? 1 : 0;
      };
      const tbs_uuid_t* view =
          rec->kind == CMD_MT_NSHAREABLE_DO ? &rec->identity.view_uuid : nullptr;
      st = cr_utl_walk_cr_versions(&rec->oid, view, a->ci ? 2 : 0, enter, &r);
    }
    delete rec;
    return !is_do || st != 0 || r.fatal ? kFailed : 0;
  }
  for (int i = 0; i < a->pnames.count && !r.fatal; i++) {
    const char* operand = a->pnames.vec[i];
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t obj = 0;
    vob_mtype_t kind = 0;
    char pname[kPath] = "", tag[kTag] = "";
    if (resolve_operand(r, operand, a->pname, &vob, &obj, &kind, pname, tag) != 0) {
      failed = true;
      continue;
    }
    std::string shown = shown_name(vob, obj, kind, pname[0] ? pname : operand);
    const char* text = nullptr;
    if (!r.comment_for(shown, &text)) return kFailed;
    std::string comment = text ? text : "";
    if (!r.apply(vob, obj, pname[0] ? pname : operand, shown, text ? comment.c_str() : nullptr))
      failed = true;
    if (r.fatal) return kFailed;
    if (r.recurse && kind == CMD_MT_NSDIR_VERSION &&
        !r.walk(vob, obj, pname, tag, text ? comment.c_str() : nullptr))
      failed = true;
  }
  return failed || r.fatal ? kFailed : 0;
}

int rmattr(cmd_rmattr_args_t* a) {
  if (!a->attype || a->pnames.count <= 0) return cmd__meta_missing();
  if (!cmd__meta_name_ok("attribute type", a->attype)) return kFailed;
  attr_run r(false, a->attype, nullptr, nullptr, false, false, a->recurse != 0, a->version);
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_rmattr), &r.cmt) != 0)
    return kFailed;
  bool failed = false;
  for (int i = 0; i < a->pnames.count; i++) {
    const char* operand = a->pnames.vec[i];
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t obj = 0;
    vob_mtype_t kind = 0;
    char pname[kPath] = "", tag[kTag] = "";
    if (resolve_operand(r, operand, a->pname, &vob, &obj, &kind, pname, tag) != 0) {
      failed = true;
      continue;
    }
    std::string shown = shown_name(vob, obj, kind, pname[0] ? pname : operand);
    const char* text = nullptr;
    if (!r.comment_for(shown, &text)) return kFailed;
    std::string comment = text ? text : "";
    if (!r.apply(vob, obj, pname[0] ? pname : operand, shown, text ? comment.c_str() : nullptr))
      failed = true;
    if (r.recurse && kind == CMD_MT_NSDIR_VERSION &&
        !r.walk(vob, obj, pname, tag, text ? comment.c_str() : nullptr))
      failed = true;
  }
  return failed ? kFailed : 0;
}

}  // namespace

extern "C" {

int cmd_mkattr(cmd_mkattr_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_mkattr", "lib/cmd/cmd_attr");
  return cmd__frame("cmd_mkattr", cmd__frame_end::end_reads, [&] { return mkattr(args); });
}

int cmd_rmattr(cmd_rmattr_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_rmattr", "lib/cmd/cmd_attr");
  return cmd__frame("cmd_rmattr", cmd__frame_end::end_reads, [&] { return rmattr(args); });
}

}  // extern "C"
