// Entry points of the checkout family that print the argument record they
// receive, one "field=value" per line, linked into tolvtool_record in
// place of libcmd's.  With RECORD_CHILD_ENV set they also run a child
// process that prints TOLVANE_CMDLINE as it inherits it.
#include "cmd/cmd_args.h"
#include "cmd/cmd_elem_args.h"
#include "cmd/cmd_meta_args.h"
#include "cmd/cmd_admin_args.h"
#include "cmd/sumcmd_args.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

namespace {

std::string str(const char* s) {
  return s ? s : "(null)";
}

std::string vec(const cmd_str_vec_t& v) {
  std::string s = std::to_string(v.count) + ":";
  for (int i = 0; i < v.count; ++i) s += (i ? "," : "") + str(v.vec[i]);
  return s;
}

void head(const char* command, int revision, stg_area_t area) {
  std::printf("command=%s\nrevision=%d\narea=%s\n", command, revision, area ? "set" : "null");
}

void comment(const cmd_comment_t& c) {
  std::printf("comment.text=%s\ncomment.file=%s\ncomment.mode=%d\n", str(c.text).c_str(),
              str(c.file).c_str(), c.mode);
}

int done() {
  if (std::getenv("RECORD_CHILD_ENV")) {
    std::fflush(stdout);
    char* argv[] = {const_cast<char*>("/usr/bin/env"), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) == 0) {
      int st = 0;
      waitpid(pid, &st, 0);
    }
  }
  std::fflush(stdout);
  if (const char* rc = std::getenv("RECORD_STATUS")) return std::atoi(rc);
  return 0;
}

}  // namespace

extern "C" {

int cmd_checkout(cmd_checkout_args_t* a) {
  head("checkout", a->revision, a->area);
  std::printf("pnames=%s\nbranch=%s\nout=%s\nmerge=%s\n", vec(a->pnames).c_str(),
              str(a->branch).c_str(), str(a->out).c_str(), vec(a->merge_versions).c_str());
  std::printf("unreserved=%d\nreserved=%d\nndata=%d\nptime=%d\nnwarn=%d\nversion=%d\n",
              a->unreserved, a->reserved, a->ndata, a->ptime, a->nwarn, a->version);
  std::printf("query=%d\nnquery=%d\nunloaded=%d\nusehijack=%d\nlatest_only=%d\n", a->query,
              a->nquery, static_cast<int>(a->unloaded), a->usehijack, a->latest_only);
  std::printf("choice=%s\nchoice_ctx=%s\nnmaster=%d\nsrfm=%d\n", a->choice ? "set" : "null",
              a->choice_ctx ? "set" : "null", a->nmaster, a->srfm);
  comment(a->comment);
  std::printf("spare=%d\n", a->spare);
  return done();
}

int cmd_checkin(cmd_checkin_args_t* a) {
  head("checkin", a->revision, a->area);
  std::printf("pnames=%s\nfrom=%s\nkeep=%d\nrm=%d\ncr=%d\nptime=%d\nidentical=%d\nnwarn=%d\n",
              vec(a->pnames).c_str(), str(a->from).c_str(), a->keep, a->rm, a->cr, a->ptime,
              a->identical, a->nwarn);
  std::printf("vnumber=%u\ncact=%d\natomic=%d\n", a->vnumber, a->cact, a->atomic);
  comment(a->comment);
  std::printf("work=%d\n", a->work);
  return done();
}

int cmd_uncheckout(cmd_uncheckout_args_t* a) {
  head("uncheckout", a->revision, a->area);
  std::printf("pnames=%s\nkeep=%d\nrm=%d\ncact=%d\nnsrfm=%d\n", vec(a->pnames).c_str(), a->keep,
              a->rm, a->cact, a->nsrfm);
  return done();
}

int cmd_reserve(cmd_reserve_args_t* a) {
  head("reserve", a->revision, a->area);
  std::printf("pnames=%s\ncact=%d\n", vec(a->pnames).c_str(), a->cact);
  comment(a->comment);
  return done();
}

int cmd_unreserve(cmd_unreserve_args_t* a) {
  head("unreserve", a->revision, a->area);
  std::printf("pnames=%s\nview=%s\ncact=%d\n", vec(a->pnames).c_str(), str(a->view).c_str(),
              a->cact);
  comment(a->comment);
  return done();
}

int cmd_mkelem(cmd_mkelem_args_t* a) {
  head("mkelem", a->revision, a->area);
  std::printf("pnames=%s\neltype=%s\nnwarn=%d\nnco=%d\nci=%d\nrm=%d\nptime=%d\nmaster=%d\n",
              vec(a->pnames).c_str(), str(a->eltype).c_str(), a->nwarn, a->nco, a->ci, a->rm,
              a->ptime, a->master);
  std::printf("create_option=%d\nmkpath=%d\noption_words=%d,%d,%d\nfile_fn=%s\nfile_ctx=%s\n",
              a->create_option, a->mkpath, a->option_words[0], a->option_words[1],
              a->option_words[2], a->file_fn ? "set" : "null", a->file_ctx ? "set" : "null");
  comment(a->comment);
  std::printf("work=%d\nci_parents=%d\nrolemap=%s\nsrfm=%d\nrestore=%d\naside_sep=%d\n", a->work,
              a->ci_parents, str(a->rolemap).c_str(), a->srfm, a->restore, a->aside_sep);
  return done();
}

int cmd_mkbranch(cmd_mkbranch_args_t* a) {
  head("mkbranch", a->revision, a->area);
  std::printf("pnames=%s\nversion=%s\nbrtype=%s\nnwarn=%d\nnco=%d\nptime=%d\n",
              vec(a->pnames).c_str(), str(a->version).c_str(), str(a->brtype).c_str(), a->nwarn,
              a->nco, a->ptime);
  comment(a->comment);
  std::printf("spare=%d\n", a->spare);
  return done();
}

void format(const cmd_format_t& f) {
  std::printf("format.form=%d\nformat.fmt=%s\n", f.form, str(f.fmt).c_str());
}

int cmd_ls(cmd_ls_args_t* a) {
  head("ls", a->revision, a->area);
  std::printf("pnames=%s\nrecurse=%d\ndirectory=%d\nvisible=%d\nvob_only=%d\nview_only=%d\n",
              vec(a->pnames).c_str(), a->recurse, a->directory, a->visible, a->vob_only,
              a->view_only);
  std::printf("nxname=%d\n", a->nxname);
  format(a->format);
  std::printf("dump=%d\nspare=%d\n", a->dump, a->spare);
  return done();
}

int cmd_lscheckout(cmd_lscheckout_args_t* a) {
  head("lscheckout", a->revision, a->area);
  std::printf("pnames=%s\nuser=%s\nbrtype=%s\ncview=%d\nrecurse=%d\ndirectory=%d\nall=%d\n",
              vec(a->pnames).c_str(), str(a->user).c_str(), str(a->brtype).c_str(), a->cview,
              a->recurse, a->directory, a->all);
  std::printf("avobs=%d\nareplicas=%d\nspare=%d\n", a->avobs, a->areplicas, a->spare);
  format(a->format);
  std::printf("graphical=%d\n", a->graphical);
  return done();
}

void actions(const cmd_find_action_t* a, int n) {
  std::printf("actions=%d:", n);
  for (int i = 0; i < n; ++i)
    std::printf("%s{%d,%s}", i ? "," : "", a[i].kind, str(a[i].argument).c_str());
  std::printf("\n");
}

int cmd_find(cmd_find_args_t* a) {
  head("find", a->revision, a->area);
  std::printf("pnames=%s\nall=%d\navobs=%d\nfollow=%d\ndepth=%d\nnrecurse=%d\ndirectory=%d\n",
              vec(a->pnames).c_str(), a->all, a->avobs, a->follow, a->depth, a->nrecurse,
              a->directory);
  std::printf("cview=%d\nvisible=%d\nnvisible=%d\ndbid=%d\nkinds=%s\nuser=%s\ngroup=%s\n", a->cview,
              a->visible, a->nvisible, a->dbid, vec(a->kinds).c_str(), str(a->user).c_str(),
              str(a->group).c_str());
  std::printf("name=%s\ntypes=%s\nelement=%s\nbranch=%s\nversion=%s\n", str(a->name).c_str(),
              str(a->types).c_str(), str(a->element).c_str(), str(a->branch).c_str(),
              str(a->version).c_str());
  actions(a->actions, a->action_count);
  std::printf("nxname=%d\n", a->nxname);
  return done();
}

int cmd_findfixes(cmd_findfixes_args_t* a) {
  head("findfixes", a->revision, a->area);
  std::printf("pnames=%s\nall=%d\navobs=%d\nfollow=%d\ndepth=%d\nnrecurse=%d\ndirectory=%d\n",
              vec(a->pnames).c_str(), a->all, a->avobs, a->follow, a->depth, a->nrecurse,
              a->directory);
  std::printf("visible=%d\nnvisible=%d\nfversion=%s\ntversion=%s\n", a->visible, a->nvisible,
              str(a->fversion).c_str(), str(a->tversion).c_str());
  std::printf("elem_fn=%s\nelem_data=%s\nver_fn=%s\nver_data=%s\n", a->elem_fn ? "set" : "null",
              a->elem_data ? "set" : "null", a->ver_fn ? "set" : "null",
              a->ver_data ? "set" : "null");
  // Drive the callbacks as the command would: the first operand is the
  // element, the selectors are two versions reported for it.
  if (a->elem_fn && a->ver_fn && a->pnames.count > 0) {
    std::fflush(stdout);
    a->elem_fn(nullptr, nullptr, a->pnames.vec[0], a->elem_data);
    a->ver_fn(nullptr, nullptr, a->fversion, a->ver_data);
    if (a->tversion) a->ver_fn(nullptr, nullptr, a->tversion, a->ver_data);
    std::fflush(stdout);
  }
  return done();
}

int cmd_lshistory(cmd_lshistory_args_t* a) {
  head("lshistory", a->revision, a->area);
  std::printf("pnames=%s\ngraphical=%d\nnopreferences=%d\npname=%d\nrecurse=%d\ndirectory=%d\n",
              vec(a->pnames).c_str(), a->graphical, a->nopreferences, a->pname, a->recurse,
              a->directory);
  std::printf("all=%d\navobs=%d\nlocal=%d\nminor=%d\nnco=%d\neventid=%d\nsince=%s\nuser=%s\n",
              a->all, a->avobs, a->local, a->minor, a->nco, a->eventid, str(a->since).c_str(),
              str(a->user).c_str());
  std::printf("brtype=%s\n", str(a->brtype).c_str());
  format(a->format);
  std::printf("last=%d\n", a->last);
  return done();
}

int cmd_lsvtree(cmd_lsvtree_args_t* a) {
  head("lsvtree", a->revision, a->area);
  std::printf("pnames=%s\nbranch=%s\ngraphical=%d\nnrecurse=%d\nall=%d\nmerge=%d\nnco=%d\n",
              vec(a->pnames).c_str(), str(a->branch).c_str(), a->graphical, a->nrecurse, a->all,
              a->merge, a->nco);
  std::printf("nmerge=%d\nobsolete=%d\npassthrough=%s\nshort=%d\n", a->nmerge, a->obsolete,
              str(a->passthrough).c_str(), a->short_form);
  return done();
}

int cmd_xlsvtree(cmd_xlsvtree_args_t* a) {
  head("xlsvtree", a->revision, a->area);
  std::printf("pnames=%s\nall=%d\nnmerge=%d\nnco=%d\npassthrough=%s\n", vec(a->pnames).c_str(),
              a->all, a->nmerge, a->nco, str(a->passthrough).c_str());
  return done();
}

int cmd_diff(cmd_diff_args_t* a) {
  head("diff", a->revision, a->area);
  std::printf("pnames=%s\npredecessor=%d\ngraphical=%d\nwindow=%d\nformat=%d\ncolumns=%d\n",
              vec(a->pnames).c_str(), a->predecessor, a->graphical, a->window, a->format,
              a->columns);
  std::printf("options=%s\nprompt=%d\n", str(a->options).c_str(), a->prompt);
  return done();
}

int cmd_annotate(cmd_annotate_args_t* a) {
  head("annotate", a->revision, a->area);
  std::printf("pnames=%s\nout=%s\nrm=%d\nall=%d\nnco=%d\nnheader=%d\nndata=%d\nforce=%d\n",
              vec(a->pnames).c_str(), str(a->out).c_str(), a->rm, a->all, a->nco, a->nheader,
              a->ndata, a->force);
  format(a->format);
  std::printf("line_fmt=%s\nheader_fmt=%s\nelide_fmt=%s\nrm_fmt=%s\ndump=%d\n",
              str(a->line_fmt).c_str(), str(a->header_fmt).c_str(), str(a->elide_fmt).c_str(),
              str(a->rm_fmt).c_str(), a->dump);
  return done();
}

int cmd_merge(cmd_merge_args_t* a) {
  head("merge", a->revision, a->area);
  std::printf("contributors=%s\nversion=%d\nto=%s\nbase=%s\nout=%s\nspare1=%d\ngraphical=%d\n",
              vec(a->contributors).c_str(), a->version, str(a->to).c_str(), str(a->base).c_str(),
              str(a->out).c_str(), a->spare1, a->graphical);
  std::printf("manual_override=%d\nndata=%d\nnarrows=%d\nreplace=%d\ninsert=%d\ndelete=%d\n",
              a->manual_override, a->ndata, a->narrows, a->replace, a->insert, a->delete_);
  std::printf("query=%d\nwindow=%d\nformat=%d\ncolumns=%d\noptions=%s\nrm_moved=%d\n", a->query,
              a->window, a->format, a->columns, str(a->options).c_str(), a->rm_moved);
  comment(a->comment);
  std::printf("spare2=%d\n", a->spare2);
  return done();
}

int cmd_xmerge(cmd_xmerge_args_t* a) {
  head("xmerge", a->revision, a->area);
  std::printf("contributors=%s\nversion=%d\nto=%s\nbase=%s\nout=%s\nwords=%d,%d\n",
              vec(a->contributors).c_str(), a->version, str(a->to).c_str(), str(a->base).c_str(),
              str(a->out).c_str(), a->words[0], a->words[1]);
  std::printf("ndata=%d\nnarrows=%d\nreplace=%d\ninsert=%d\ndelete=%d\nquery=%d\nwindow=%d\n",
              a->ndata, a->narrows, a->replace, a->insert, a->delete_, a->query, a->window);
  std::printf("stacking=%d\noptions=%s\n", a->stacking, str(a->options).c_str());
  comment(a->comment);
  return done();
}

int cmd_rmmerge(cmd_rmmerge_args_t* a) {
  head("rmmerge", a->revision, a->area);
  std::printf("from=%s\nto=%s\n", str(a->from).c_str(), str(a->to).c_str());
  comment(a->comment);
  std::printf("spare=%d\n", a->spare);
  return done();
}

void type_tail(int32_t replace, int32_t scope, int32_t acquire, const cmd_comment_t& c,
               int32_t spare) {
  std::printf("replace=%d\nscope=%d\nacquire=%d\n", replace, scope, acquire);
  comment(c);
  std::printf("spare=%d\n", spare);
}

int cmd_mkeltype(cmd_mkeltype_args_t* a) {
  head("mkeltype", a->revision, a->area);
  std::printf("names=%s\nsupertype=%s\nmanager=%s\nattypes=%s\nptime=%d\nmergetype=%d\n",
              vec(a->names).c_str(), str(a->supertype).c_str(), str(a->manager).c_str(),
              vec(a->attypes).c_str(), a->ptime, a->mergetype);
  type_tail(a->replace, a->scope, a->acquire, a->comment, a->spare);
  return done();
}

int cmd_mkbrtype(cmd_mkbrtype_args_t* a) {
  head("mkbrtype", a->revision, a->area);
  std::printf("names=%s\nconstraint=%d\n", vec(a->names).c_str(), a->constraint);
  type_tail(a->replace, a->scope, a->acquire, a->comment, a->spare);
  return done();
}

int cmd_mklbtype(cmd_mklbtype_args_t* a) {
  head("mklbtype", a->revision, a->area);
  std::printf("names=%s\nconstraint=%d\nshared=%d\n", vec(a->names).c_str(), a->constraint,
              a->shared);
  type_tail(a->replace, a->scope, a->acquire, a->comment, a->spare);
  return done();
}

int cmd_mkattype(cmd_mkattype_args_t* a) {
  head("mkattype", a->revision, a->area);
  std::printf("names=%s\nvalue_scope=%d\nvtype=%s\ndefault=%s\nlow=%s\nlow_exclusive=%d\n",
              vec(a->names).c_str(), a->value_scope, str(a->vtype).c_str(),
              str(a->default_value).c_str(), str(a->low).c_str(), a->low_exclusive);
  std::printf("high=%s\nhigh_exclusive=%d\nenums=%s\nshared=%d\n", str(a->high).c_str(),
              a->high_exclusive, vec(a->enums).c_str(), a->shared);
  type_tail(a->replace, a->scope, a->acquire, a->comment, a->spare);
  return done();
}

int cmd_mkhltype(cmd_mkhltype_args_t* a) {
  head("mkhltype", a->revision, a->area);
  std::printf("names=%s\nattypes=%s\nfrom_scope=%d\nto_scope=%d\nshared=%d\n",
              vec(a->names).c_str(), vec(a->attypes).c_str(), a->from_scope, a->to_scope,
              a->shared);
  type_tail(a->replace, a->scope, a->acquire, a->comment, a->spare);
  return done();
}

int cmd_mkdir(cmd_mkdir_args_t* a) {
  head("mkdir", a->revision, a->area);
  std::printf("pnames=%s\nnco=%d\nmaster=%d\nrolemap=%s\n", vec(a->pnames).c_str(), a->nco,
              a->master, str(a->rolemap).c_str());
  comment(a->comment);
  return done();
}

int cmd_ln(cmd_ln_args_t* a) {
  head("ln", a->revision, a->area);
  std::printf("pnames=%s\ntarget=%s\nslink=%d\nforce=%d\nnco=%d\nlink_flag=%d\n",
              vec(a->pnames).c_str(), str(a->target).c_str(), a->slink, a->force, a->nco,
              a->link_flag);
  comment(a->comment);
  return done();
}

int cmd_mv(cmd_mv_args_t* a) {
  head("mv", a->revision, a->area);
  std::printf("pnames=%s\ntarget=%s\n", vec(a->pnames).c_str(), str(a->target).c_str());
  comment(a->comment);
  return done();
}

int cmd_rmname(cmd_rmname_args_t* a) {
  head("rmname", a->revision, a->area);
  std::printf("pnames=%s\nforce=%d\nnco=%d\n", vec(a->pnames).c_str(), a->force, a->nco);
  comment(a->comment);
  return done();
}

static int remove_record(const char* command, cmd_rmelem_args_t* a) {
  head(command, a->revision, a->area);
  std::printf("pnames=%s\nforce=%d\n", vec(a->pnames).c_str(), a->force);
  comment(a->comment);
  return done();
}

int cmd_rmelem(cmd_rmelem_args_t* a) {
  return remove_record("rmelem", a);
}
int cmd_rmbranch(cmd_rmbranch_args_t* a) {
  return remove_record("rmbranch", a);
}

int cmd_rmver(cmd_rmver_args_t* a) {
  head("rmver", a->revision, a->area);
  std::printf("pnames=%s\nversion=%s\nlow=%s\nhigh=%s\n", vec(a->pnames).c_str(),
              str(a->version).c_str(), str(a->low_version).c_str(), str(a->high_version).c_str());
  std::printf("xbranch=%d\nxlabel=%d\nxattr=%d\nxhlink=%d\nxtask=%d\ndata=%d\nforce=%d\n",
              a->xbranch, a->xlabel, a->xattr, a->xhlink, a->xtask, a->data, a->force);
  comment(a->comment);
  return done();
}

int cmd_lstype(cmd_lstype_args_t* a) {
  head("lstype", a->revision, a->area);
  std::printf("selectors=%s\nkind=%s\ninvob=%s\n", vec(a->selectors).c_str(), str(a->kind).c_str(),
              str(a->invob).c_str());
  format(a->format);
  std::printf(
      "out=%s\nprincipal=%s\nme=%d\nobsolete=%d\nlocal=%d\ngraphical=%d\nnostatus=%d\n"
      "unsorted=%d\n",
      str(a->out).c_str(), str(a->principal).c_str(), a->me, a->obsolete, a->local, a->graphical,
      a->nostatus, a->unsorted);
  return done();
}

int cmd_rmtype(cmd_rmtype_args_t* a) {
  head("rmtype", a->revision, a->area);
  std::printf("names=%s\nrmall=%d\nforce=%d\nignore=%d\n", vec(a->names).c_str(), a->rmall,
              a->force, a->ignore);
  comment(a->comment);
  std::printf("spare=%d\n", a->spare);
  return done();
}

int cmd_chtype(cmd_chtype_args_t* a) {
  head("chtype", a->revision, a->area);
  std::printf("objects=%s\ntype=%s\nforce=%d\npname=%d\n", vec(a->objects).c_str(),
              str(a->type).c_str(), a->force, a->pname);
  comment(a->comment);
  std::printf("spare=%d\n", a->spare);
  return done();
}

int cmd_cptype(cmd_cptype_args_t* a) {
  head("cptype", a->revision, a->area);
  std::printf("existing=%s\nnew=%s\nreplace=%d\n", str(a->existing).c_str(),
              str(a->new_type).c_str(), a->replace);
  comment(a->comment);
  std::printf("spare=%d\n", a->spare);
  return done();
}

int cmd_mklabel(cmd_mklabel_args_t* a) {
  head("mklabel", a->revision, a->area);
  std::printf("pnames=%s\nversion=%s\nlbtype=%s\nrecurse=%d\nfollow=%d\nsilent=%d\n",
              vec(a->pnames).c_str(), str(a->version).c_str(), str(a->lbtype).c_str(), a->recurse,
              a->follow, a->silent);
  comment(a->comment);
  std::printf("spare=%d\ndos=%s\nselect=%s\nname=%s\ntypes=%s\nci=%d\nreplace=%d\nspare2=%d\n",
              a->spare, vec(a->dos).c_str(), str(a->select).c_str(), str(a->name).c_str(),
              str(a->types).c_str(), a->ci, a->replace, a->spare2);
  return done();
}

int cmd_rmlabel(cmd_rmlabel_args_t* a) {
  head("rmlabel", a->revision, a->area);
  std::printf("pnames=%s\nversion=%s\nlbtype=%s\nrecurse=%d\nfollow=%d\nsilent=%d\n",
              vec(a->pnames).c_str(), str(a->version).c_str(), str(a->lbtype).c_str(), a->recurse,
              a->follow, a->silent);
  comment(a->comment);
  std::printf("spare=%d\n", a->spare);
  return done();
}

int cmd_mkattr(cmd_mkattr_args_t* a) {
  head("mkattr", a->revision, a->area);
  std::printf("pnames=%s\npname=%d\nversion=%s\nconfig=%s\nselect=%s\nname=%s\ntypes=%s\nci=%d\n",
              vec(a->pnames).c_str(), a->pname, str(a->version).c_str(), str(a->config).c_str(),
              str(a->select).c_str(), str(a->name).c_str(), str(a->types).c_str(), a->ci);
  std::printf("attype=%s\nvalue=%s\nvalue_file=%s\ndefault=%d\nreplace=%d\nrecurse=%d\n",
              str(a->attype).c_str(), str(a->value).c_str(), str(a->value_file).c_str(),
              a->use_default, a->replace, a->recurse);
  comment(a->comment);
  std::printf("spare=%d\n", a->spare);
  return done();
}

int cmd_rmattr(cmd_rmattr_args_t* a) {
  head("rmattr", a->revision, a->area);
  std::printf("pnames=%s\npname=%d\nversion=%s\nattype=%s\nrecurse=%d\n", vec(a->pnames).c_str(),
              a->pname, str(a->version).c_str(), str(a->attype).c_str(), a->recurse);
  comment(a->comment);
  std::printf("spare=%d\n", a->spare);
  return done();
}

int cmd_mkhlink(cmd_mkhlink_args_t* a) {
  head("mkhlink", a->revision, a->area);
  std::printf("hltype=%s\nfrom=%s\nfrom_text=%s\nto=%s\nto_text=%s\n", str(a->hltype).c_str(),
              str(a->from).c_str(), str(a->from_text).c_str(), str(a->to).c_str(),
              str(a->to_text).c_str());
  std::printf("unidir=%d\ntpname=%d\nfpname=%d\nacquire=%d\n", a->unidir, a->tpname, a->fpname,
              a->acquire);
  comment(a->comment);
  std::printf("spare=%d\n", a->spare);
  return done();
}

int cmd_rmhlink(cmd_rmhlink_args_t* a) {
  head("rmhlink", a->revision, a->area);
  std::printf("hlinks=%s\n", vec(a->hlinks).c_str());
  comment(a->comment);
  std::printf("spare=%d\n", a->spare);
  return done();
}

int cmd_mktrigger(cmd_mktrigger_args_t* a) {
  head("mktrigger", a->revision, a->area);
  std::printf("objects=%s\ntrtype=%s\nrecurse=%d\nnattach=%d\nninherit=%d\nforce=%d\n",
              vec(a->objects).c_str(), str(a->trtype).c_str(), a->recurse, a->nattach, a->ninherit,
              a->force);
  comment(a->comment);
  std::printf("spare=%d\n", a->spare);
  return done();
}

int cmd_rmtrigger(cmd_rmtrigger_args_t* a) {
  head("rmtrigger", a->revision, a->area);
  std::printf("objects=%s\ntrtype=%s\nrecurse=%d\nninherit=%d\nnattach=%d\n",
              vec(a->objects).c_str(), str(a->trtype).c_str(), a->recurse, a->ninherit, a->nattach);
  comment(a->comment);
  std::printf("spare=%d\n", a->spare);
  return done();
}

int cmd_describe(cmd_describe_args_t* a) {
  head("describe", a->revision, a->area);
  std::printf(
      "operands=%s\ngraphical=%d\npname=%d\ntype=%d\naattr=%s\nahlink=%s\nihlink=%s\n"
      "alabel=%s\n",
      vec(a->operands).c_str(), a->graphical, a->pname, a->type, vec(a->aattr).c_str(),
      vec(a->ahlink).c_str(), vec(a->ihlink).c_str(), vec(a->alabel).c_str());
  std::printf(
      "version=%s\neacl=%d\ncview=%d\ncact=%d\npredecessor=%d\nancestor=%d\nlocal=%d\n"
      "aliases=%d\nall_aliases=%d\n",
      str(a->version).c_str(), a->eacl, a->cview, a->cact, a->predecessor, a->ancestor, a->local,
      a->aliases, a->all_aliases);
  format(a->format);
  return done();
}

int cmd_dump(cmd_dump_args_t* a) {
  head("dump", a->revision, a->area);
  std::printf("operands=%s\npname=%d\n", vec(a->operands).c_str(), a->pname);
  format(a->format);
  return done();
}

int cmd_settask(cmd_settask_args_t* a) {
  head("settask", a->revision, a->area);
  std::printf(
      "view=%s\ntask=%s\nadd=%s\nremove=%s\nprovider=%s\npname=%s\nbrtype=%s\nfind=%d\n"
      "none=%d\n",
      str(a->view).c_str(), str(a->task).c_str(), vec(a->add_tasks).c_str(),
      vec(a->remove_tasks).c_str(), str(a->provider).c_str(), str(a->pname).c_str(),
      str(a->brtype).c_str(), a->find, a->none);
  return done();
}

int cmd_chtask(cmd_chtask_args_t* a) {
  head("chtask", a->revision, a->area);
  std::printf("view=%s\nremove=%s\nadd=%s\npnames=%s\n", str(a->view).c_str(),
              vec(a->remove_tasks).c_str(), vec(a->add_tasks).c_str(), vec(a->pnames).c_str());
  return done();
}

int cmd_lstask(cmd_lstask_args_t* a) {
  head("lstask", a->revision, a->area);
  std::printf("view=%s\ncview=%d\n", str(a->view).c_str(), a->cview);
  return done();
}

int cmd_lsprovider(cmd_lsprovider_args_t* a) {
  head("lsprovider", a->revision, a->area);
  std::printf("names=%s\nvobs=%s\nreplicas=%s\npnames=%s\nbrtypes=%s\nstreams=%s\n",
              vec(a->names).c_str(), vec(a->vobs).c_str(), vec(a->replicas).c_str(),
              vec(a->pnames).c_str(), vec(a->brtypes).c_str(), vec(a->streams).c_str());
  format(a->format);
  return done();
}

int cmd_mkcmprovider(cmd_mkcmprovider_args_t* a) {
  head("mkcmprovider", a->revision, a->area);
  std::printf("object=%s\nkind=%d\nreplace=%d\nname=%s\ntype=%s\nversion=%s\ndescription=%s\n",
              str(a->object).c_str(), a->kind, a->replace, str(a->name).c_str(),
              str(a->type).c_str(), str(a->version).c_str(), str(a->description).c_str());
  std::printf("details=%s\noptions=%s\nenable=%s\ndata=%s\n", vec(a->details).c_str(),
              vec(a->options).c_str(), str(a->enable).c_str(), str(a->data).c_str());
  return done();
}

int cmd_rmprovider(cmd_rmprovider_args_t* a) {
  head("rmprovider", a->revision, a->area);
  std::printf("object=%s\nkind=%d\nname=%s\n", str(a->object).c_str(), a->kind,
              str(a->name).c_str());
  return done();
}

int cmd_findmerge(cmd_findmerge_args_t* a) {
  head("findmerge", a->revision, a->area);
  std::printf(
      "pnames=%s\nall=%d\navobs=%d\nfollow=%d\ngraphical=%d\ndepth=%d\ndirectory=%d\n"
      "nrecurse=%d\nvisible=%d\n",
      vec(a->pnames).c_str(), a->all, a->avobs, a->follow, a->graphical, a->depth, a->directory,
      a->nrecurse, a->visible);
  std::printf("user=%s\ngroup=%s\nname=%s\ntypes=%s\nelement=%s\n", str(a->user).c_str(),
              str(a->group).c_str(), str(a->name).c_str(), str(a->types).c_str(),
              str(a->element).c_str());
  std::printf("actions=%d:", a->action_count);
  for (int i = 0; i < a->action_count; ++i)
    std::printf("%s%d/%s", i ? "," : "", a->actions[i].kind, str(a->actions[i].argument).c_str());
  std::printf("\nnxname=%d\nfversion=%s\nftag=%s\nbtag=%s\nfbtag=%d\nflatest=%d\nfcsets=%d\n",
              a->nxname, str(a->fversion).c_str(), str(a->ftag).c_str(), str(a->btag).c_str(),
              a->fbtag, a->flatest, a->fcsets);
  std::printf("nzero=%d\nnback=%d\nwhynot=%d\nlog=%s\n", a->nzero, a->nback, a->whynot,
              str(a->log).c_str());
  format(a->format);
  std::printf("query=%d\nserial=%d\nreserved=%d\nunreserved=%d\nnmaster=%d\nprogress=%s\n",
              a->query, a->serial, a->reserved, a->unreserved, a->nmaster,
              a->progress ? "set" : "null");
  comment(a->comment);
  std::printf("comment_asked=%d\nblank_ignore=%d\n", a->comment_asked, a->blank_ignore);
  return done();
}

int cmd_mktrtype(cmd_mktrtype_args_t* a) {
  head("mktrtype", a->revision, a->area);
  std::printf("names=%s\nwhen=%d\ntrigger_kind=%d\nall=%d\nopkinds=%s\n", vec(a->names).c_str(),
              a->when, a->trigger_kind, a->all, vec(a->opkinds).c_str());
  std::printf("restrictions=%d:", a->restriction_count);
  for (int i = 0; i < a->restriction_count; ++i)
    std::printf("%s{%d,%s,%d}", i ? "," : "", a->restrictions[i].kind,
                str(a->restrictions[i].selector).c_str(), a->restrictions[i].objsel_kind);
  std::printf("\nusers=%s\nactions=%d:", vec(a->users).c_str(), a->action_count);
  for (int i = 0; i < a->action_count; ++i)
    std::printf("%s%d/%s", i ? "," : "", a->actions[i].kind, str(a->actions[i].argument).c_str());
  std::printf("\nprint=%d\nreplace=%d\n", a->print, a->replace);
  comment(a->comment);
  std::printf("spare=%d\n", a->spare);
  return done();
}

int cmd_mkpolicy(cmd_mkpolicy_args_t* a) {
  head("mkpolicy", a->revision, a->area);
  std::printf("policies=%s\nreplace=%d\nspare=%d,%d\ncreate_options=%d,%d\nrolemap=%s\nfile=%s\n",
              vec(a->policies).c_str(), a->replace, a->spare[0], a->spare[1], a->create_options[0],
              a->create_options[1], str(a->rolemap).c_str(), str(a->file).c_str());
  comment(a->comment);
  return done();
}

int cmd_rmpolicy(cmd_rmpolicy_args_t* a) {
  head("rmpolicy", a->revision, a->area);
  std::printf("policies=%s\nspare=%d,%d\n", vec(a->policies).c_str(), a->spare[0], a->spare[1]);
  comment(a->comment);
  return done();
}

int cmd_chpolicy(cmd_chpolicy_args_t* a) {
  head("chpolicy", a->revision, a->area);
  std::printf(
      "principals=%s\nkinds=%s\npolicies=%s\nadd=%d\nremove=%d\nmodify=%d\npermission=%s\n"
      "validate_pools=%d\n",
      vec(a->principals).c_str(), vec(a->kinds).c_str(), vec(a->policies).c_str(), a->add,
      a->remove, a->modify, str(a->permission).c_str(), a->validate_pools);
  comment(a->comment);
  return done();
}

static int copy_record(const char* command, cmd_cppolicy_args_t* a) {
  head(command, a->revision, a->area);
  std::printf("existing=%s\nnew=%s\nreplace=%d\nrolemap=%s\n", str(a->existing).c_str(),
              str(a->new_name).c_str(), a->replace, str(a->rolemap).c_str());
  comment(a->comment);
  return done();
}

int cmd_cppolicy(cmd_cppolicy_args_t* a) {
  return copy_record("cppolicy", a);
}
int cmd_cprolemap(cmd_cprolemap_args_t* a) {
  return copy_record("cprolemap", a);
}

int cmd_mkrolemap(cmd_mkrolemap_args_t* a) {
  head("mkrolemap", a->revision, a->area);
  std::printf(
      "rolemaps=%s\nreplace=%d\nspare=%d,%d\ncreate_options=%d,%d\nfile=%s\npolicy=%s\n"
      "rolemap=%s\n",
      vec(a->rolemaps).c_str(), a->replace, a->spare[0], a->spare[1], a->create_options[0],
      a->create_options[1], str(a->file).c_str(), str(a->policy).c_str(), str(a->rolemap).c_str());
  comment(a->comment);
  return done();
}

int cmd_rmrolemap(cmd_rmrolemap_args_t* a) {
  head("rmrolemap", a->revision, a->area);
  std::printf("rolemaps=%s\nspare=%d,%d,%d,%d\n", vec(a->rolemaps).c_str(), a->spare[0],
              a->spare[1], a->spare[2], a->spare[3]);
  comment(a->comment);
  return done();
}

int cmd_chrolemap(cmd_chrolemap_args_t* a) {
  head("chrolemap", a->revision, a->area);
  std::printf("rolemaps=%s\nadd=%d\nremove=%d\nrole=%s\nprincipals=%s\nvalidate_pools=%d\n",
              vec(a->rolemaps).c_str(), a->add, a->remove, str(a->role).c_str(),
              vec(a->principals).c_str(), a->validate_pools);
  comment(a->comment);
  return done();
}

int cmd_lock(cmd_lock_args_t* a) {
  head("lock", a->revision, a->area);
  std::printf("operands=%s\npname=%d\nnusers=%s\nversion=%d\nobsolete=%d\nreplace=%d\n",
              vec(a->operands).c_str(), a->pname, vec(a->nusers).c_str(), a->version, a->obsolete,
              a->replace);
  comment(a->comment);
  return done();
}

int cmd_unlock(cmd_unlock_args_t* a) {
  head("unlock", a->revision, a->area);
  std::printf("operands=%s\nversion=%d\npname=%d\n", vec(a->operands).c_str(), a->version,
              a->pname);
  comment(a->comment);
  return done();
}

int cmd_lslock(cmd_lslock_args_t* a) {
  head("lslock", a->revision, a->area);
  std::printf("operands=%s\npname=%d\nall=%d\nobsolete=%d\nlocal=%d\n", vec(a->operands).c_str(),
              a->pname, a->all, a->obsolete, a->local);
  format(a->format);
  return done();
}

int cmd_mkpool(cmd_mkpool_args_t* a) {
  head("mkpool", a->revision, a->area);
  std::printf("pools=%s\nkind=%d\nln=%s\nmount=%s\nmax=%d\nreclaim=%d\nage=%d\nalert=%s\nmask=%d\n",
              vec(a->pools).c_str(), a->kind, str(a->ln).c_str(), str(a->mount).c_str(),
              a->max_kbytes, a->reclaim_kbytes, a->age_hours, str(a->alert).c_str(),
              a->update_mask);
  comment(a->comment);
  return done();
}

int cmd_chpool(cmd_chpool_args_t* a) {
  head("chpool", a->revision, a->area);
  std::printf("pnames=%s\npool=%s\nforce=%d\n", vec(a->pnames).c_str(), str(a->pool).c_str(),
              a->force);
  comment(a->comment);
  return done();
}

int cmd_lspool(cmd_lspool_args_t* a) {
  head("lspool", a->revision, a->area);
  std::printf("pools=%s\ninvob=%s\n", vec(a->pools).c_str(), str(a->invob).c_str());
  format(a->format);
  std::printf("obsolete=%d\n", a->obsolete);
  return done();
}

int cmd_rmpool(cmd_rmpool_args_t* a) {
  head("rmpool", a->revision, a->area);
  std::printf("pools=%s\n", vec(a->pools).c_str());
  comment(a->comment);
  return done();
}

int cmd_edcs(cmd_edcs_args_t* a) {
  head("edcs", a->revision, a->area);
  std::printf("overwrite=%d\nrename=%d\nctime=%d\nptime=%d\ntag=%s\npname=%s\n", a->overwrite,
              a->rename, a->ctime, a->ptime, str(a->tag).c_str(), str(a->pname).c_str());
  return done();
}

int cmd_catcs(cmd_catcs_args_t* a) {
  head("catcs", a->revision, a->area);
  std::printf("tag=%s\n", str(a->tag).c_str());
  return done();
}

int cmd_setcs(cmd_setcs_args_t* a) {
  head("setcs", a->revision, a->area);
  std::printf(
      "tag=%s\nsource=%d\npname=%s\ndynamic_hint=%d\nforce=%d\noverwrite=%d\nrename=%d\n"
      "ctime=%d\nptime=%d\n",
      str(a->tag).c_str(), a->source, str(a->pname).c_str(), a->dynamic_hint, a->force,
      a->overwrite, a->rename, a->ctime, a->ptime);
  return done();
}

int cmd_setevent(cmd_setevent_args_t* a) {
  head("setevent", a->revision, a->area);
  std::printf("unset=%d\ntime=%s\nuser=%s\ngroup=%s\nname=%s\nhost=%s\n", a->unset,
              str(a->time).c_str(), str(a->user).c_str(), str(a->group).c_str(),
              str(a->name).c_str(), str(a->host).c_str());
  return done();
}

int cmd_reqmaster(cmd_reqmaster_args_t* a) {
  head("reqmaster", a->revision, a->area);
  std::printf("objects=%s\noperation=%d\nlist=%d\ninstances=%d\nacl_file=%s\n",
              vec(a->objects).c_str(), a->operation, a->list, a->instances,
              str(a->acl_file).c_str());
  comment(a->comment);
  return done();
}

int cmd_lsmaster(cmd_lsmaster_args_t* a) {
  head("lsmaster", a->revision, a->area);
  std::printf("replicas=%s\nkinds=%s\nall_replicas=%d\ncontact=%s\nview=%s\n",
              vec(a->replicas).c_str(), vec(a->kinds).c_str(), a->all_replicas,
              vec(a->contact).c_str(), str(a->view).c_str());
  format(a->format);
  return done();
}

int cmd_chmaster(cmd_chmaster_args_t* a) {
  head("chmaster", a->revision, a->area);
  std::printf("objects=%s\npname=%d\nmaster=%s\nall=%d\nobsolete_given=%d\nobsolete=%s\n",
              vec(a->objects).c_str(), a->pname, str(a->master).c_str(), a->all, a->obsolete_given,
              str(a->obsolete).c_str());
  format(a->format);
  std::printf("default=%d\nstream=%d\noverride=%d\nview=%s\n", a->use_default, a->stream,
              a->override, str(a->view).c_str());
  comment(a->comment);
  std::printf("comment_asked=%d\n", a->comment_asked);
  return done();
}

int cmd_register(cmd_register_args_t* a) {
  head("register", a->revision, a->area);
  std::printf(
      "view=%d\nvob=%d\nviewstorage=%d\nvobstorage=%d\npname=%s\nhost=%s\nhpath=%s\n"
      "gpath=%s\nregion=%s\nreplace=%d\nprocess=%d\nwkfproject=%d\n",
      a->view, a->vob, a->viewstorage, a->vobstorage, str(a->pname).c_str(), str(a->host).c_str(),
      str(a->hpath).c_str(), str(a->gpath).c_str(), str(a->region).c_str(), a->replace, a->process,
      a->wkfproject);
  return done();
}

int cmd_unregister(cmd_unregister_args_t* a) {
  head("unregister", a->revision, a->area);
  std::printf(
      "view=%d\nvob=%d\nviewstorage=%d\nvobstorage=%d\npname=%s\nuuid=%s\nregistry=%s\n"
      "region=%s\n",
      a->view, a->vob, a->viewstorage, a->vobstorage, str(a->pname).c_str(), str(a->uuid).c_str(),
      a->registry ? "set" : "null", str(a->region).c_str());
  return done();
}

int cmd_mkregion(cmd_mkregion_args_t* a) {
  head("mkregion", a->revision, a->area);
  std::printf("tag=%s\ntcomment=%s\nreplace=%d\n", str(a->tag).c_str(), str(a->tcomment).c_str(),
              a->replace);
  return done();
}

int cmd_rmregion(cmd_rmregion_args_t* a) {
  head("rmregion", a->revision, a->area);
  std::printf("tag=%s\nrmall=%d\npassword=%s\n", str(a->tag).c_str(), a->rmall,
              str(a->password).c_str());
  return done();
}

int cmd_lsregion(cmd_lsregion_args_t* a) {
  head("lsregion", a->revision, a->area);
  std::printf("patterns=%s\n", vec(a->patterns).c_str());
  format(a->format);
  std::printf("dump=%d\n", a->dump);
  return done();
}

int cmd_protect(cmd_protect_args_t* a) {
  head("protect", a->revision, a->area);
  std::printf(
      "operands=%s\npname=%d\nrecurse=%d\ndirectory=%d\nfile=%d\nchmod=%s\nchown=%s\n"
      "chgrp=%s\nchrolemap=%s\nforce=%d\nmodmaster=%d\nnmodmaster=%d\n",
      vec(a->operands).c_str(), a->pname, a->recurse, a->directory, a->file, str(a->chmod).c_str(),
      str(a->chown).c_str(), str(a->chgrp).c_str(), str(a->chrolemap).c_str(), a->force,
      a->modmaster, a->nmodmaster);
  comment(a->comment);
  return done();
}

int cmd_protectvob(cmd_protectvob_args_t* a) {
  head("protectvob", a->revision, a->area);
  std::printf("operands=%s\nchown=%s\nchgrp=%s\nadd_groups=%s\ndelete_groups=%s\nforce=%d\n",
              vec(a->operands).c_str(), str(a->chown).c_str(), str(a->chgrp).c_str(),
              vec(a->add_groups).c_str(), vec(a->delete_groups).c_str(), a->force);
  std::printf(
      "enable_modmaster=%d\nremote_admin=%d\natomic_checkin=%d\nenable_acls=%d\n"
      "acl_level=%d\nmin_flevel_given=%d\nmin_flevel=%d\nsrfm=%d\nevil_twin=%d\n"
      "evil_twin_case=%d\n",
      a->enable_modmaster, a->remote_admin, a->atomic_checkin, a->enable_acls, a->acl_level,
      a->min_flevel_given, a->min_flevel, a->srfm, a->evil_twin, a->evil_twin_case);
  return done();
}

int cmd_protectview(cmd_protectview_args_t* a) {
  head("protectview", a->revision, a->area);
  std::printf(
      "operands=%s\nchown=%s\nchgrp=%s\nadd_groups=%s\ndelete_groups=%s\nforce=%d\n"
      "chmod=%s\n",
      vec(a->operands).c_str(), str(a->chown).c_str(), str(a->chgrp).c_str(),
      vec(a->add_groups).c_str(), vec(a->delete_groups).c_str(), a->force, str(a->chmod).c_str());
  return done();
}

static std::string counted(int32_t count, char** v) {
  cmd_str_vec_t list{v, count};
  return vec(list);
}

int cmd_chevent(cmd_chevent_args_t* a) {
  head("chevent", a->revision, a->area);
  std::printf("objects=%s\nevent=%d\npname=%d\ninvob=%s\nmode=%d\n", vec(a->objects).c_str(),
              a->event, a->pname, str(a->invob).c_str(), a->mode);
  comment(a->comment);
  return done();
}

int cmd_update(cmd_update_args_t* a) {
  head("update", a->revision, a->area);
  std::printf(
      "force=%d\ngraphical=%d\nprint=%d\nctime=%d\nptime=%d\noverwrite=%d\nnoverwrite=%d\n"
      "rename=%d\nadd_loadrules=%d\nlog=%s\npnames=%s\ndump=%d\n",
      a->force, a->graphical, a->print, a->ctime, a->ptime, a->overwrite, a->noverwrite, a->rename,
      a->add_loadrules, str(a->log).c_str(), counted(a->pname_count, a->pnames).c_str(), a->dump);
  return done();
}

int cmd_get(cmd_get_args_t* a) {
  head("get", a->revision, a->area);
  std::printf("to=%s\npnames=%s\n", str(a->to).c_str(), counted(a->pname_count, a->pnames).c_str());
  return done();
}

int cmd_mktag(cmd_mktag_args_t* a) {
  head("mktag", a->revision, a->area);
  std::printf(
      "vob=%d\nview=%d\ntag=%s\npname=%s\nhost=%s\ngpath=%s\nregistry=%d\nregion=%s\n"
      "public=%d\noptions=%s\npassword=%s\ntcomment=%s\nreplace=%d\nnstart=%d\n"
      "ncaexported=%d\nuuid=%s\nngpath=%d\n",
      a->vob, a->view, str(a->tag).c_str(), str(a->pname).c_str(), str(a->host).c_str(),
      str(a->gpath).c_str(), a->registry, str(a->region).c_str(), a->is_public,
      vec(a->options).c_str(), str(a->password).c_str(), str(a->tcomment).c_str(), a->replace,
      a->nstart, a->ncaexported, str(a->uuid).c_str(), a->ngpath);
  return done();
}

int cmd_rmtag(cmd_rmtag_args_t* a) {
  head("rmtag", a->revision, a->area);
  std::printf("vob=%d\nview=%d\ntags=%s\nregistry=%d\nregion=%s\npassword=%s\nall=%d\n", a->vob,
              a->view, vec(a->tags).c_str(), a->registry, str(a->region).c_str(),
              str(a->password).c_str(), a->all);
  return done();
}

static int mkview_record(const char* command, cmd_mkview_args_t* a) {
  head(command, a->revision, a->area);
  std::printf(
      "vws=%s\nhost=%s\nhpath=%s\ngpath=%s\ntag=%s\ntag_replace=%d\nln=%s\ntmode=%s\n"
      "region=%s\ntcomment=%s\nncaexported=%d\ncache_size=%d\nsnapshot=%d\n",
      str(a->vws).c_str(), str(a->host).c_str(), str(a->hpath).c_str(), str(a->gpath).c_str(),
      str(a->tag).c_str(), a->tag_replace, str(a->ln).c_str(), str(a->tmode).c_str(),
      str(a->region).c_str(), str(a->tcomment).c_str(), a->ncaexported, a->cache_size, a->snapshot);
  std::printf(
      "snapshot_pname=%s\nptime=%d\nstream=%s\nshareable_dos=%d\nnshareable_dos=%d\n"
      "cksum=%d\nsnapshot_link=%d\ncreate_flag8=%d\nstgloc=%s\ncolocated=%d\n"
      "create_flags28=%d\n",
      str(a->snapshot_pname).c_str(), a->ptime, str(a->stream).c_str(), a->shareable_dos,
      a->nshareable_dos, a->cksum, a->snapshot_link, a->create_flag8, str(a->stgloc).c_str(),
      a->colocated, a->create_flags28);
  return done();
}

int cmd_mkview(cmd_mkview_args_t* a) {
  return mkview_record("mkview", a);
}
int sumcmd_mkview(cmd_mkview_args_t* a) {
  return mkview_record("sumcmd_mkview", a);
}

int cmd_chview(cmd_chview_args_t* a) {
  head("chview", a->revision, a->area);
  std::printf(
      "tag=%s\ncache_given=%d\ncache_size=%d\ndos_given=%d\nshareable_dos=%d\n"
      "access_given=%d\nreadonly=%d\nstream_given=%d\nforce=%d\nstream=%s\n",
      str(a->tag).c_str(), a->cache_given, a->cache_size, a->dos_given, a->shareable_dos,
      a->access_given, a->readonly, a->stream_given, a->force, str(a->stream).c_str());
  return done();
}

int cmd_mkvob(cmd_mkvob_args_t* a) {
  head("mkvob", a->revision, a->area);
  std::printf(
      "pname=%s\nhost=%s\nhpath=%s\ngpath=%s\ntag=%s\nregion=%s\npublic=%d\noptions=%s\n"
      "password=%s\ntcomment=%s\nprocess=%d\nwkfproject=%d\nflevel=%d\nspare=%d\n",
      str(a->pname).c_str(), str(a->host).c_str(), str(a->hpath).c_str(), str(a->gpath).c_str(),
      str(a->tag).c_str(), str(a->region).c_str(), a->is_public, vec(a->options).c_str(),
      str(a->password).c_str(), str(a->tcomment).c_str(), a->process, a->wkfproject, a->flevel,
      a->spare);
  comment(a->comment);
  std::printf("stgloc=%s\nnremote_admin=%d\nschema=%d\n", str(a->stgloc).c_str(), a->nremote_admin,
              a->schema);
  return done();
}

int cmd_lsvob(cmd_lsvob_args_t* a) {
  head("lsvob", a->revision, a->area);
  std::printf("vobs=%s\nstorage=%d\nregistry=%d\nregion=%s\nhost=%s\nuuid=%s\ngraphical=%d\n",
              vec(a->vobs).c_str(), a->storage, a->registry, str(a->region).c_str(),
              str(a->host).c_str(), str(a->uuid).c_str(), a->graphical);
  format(a->format);
  std::printf("dump=%d\nfamily=%d\nquick=%d\n", a->dump, a->family, a->quick);
  return done();
}

int cmd_rmvob(cmd_rmvob_args_t* a) {
  head("rmvob", a->revision, a->area);
  std::printf("vobs=%s\nforce=%d\nby_tag=%d\n", vec(a->vobs).c_str(), a->force, a->by_tag);
  return done();
}

int cmd_reformatvob(cmd_reformatvob_args_t* a) {
  head("reformatvob", a->revision, a->area);
  std::printf("pname=%s\nhost=%s\nhpath=%s\nphase=%d\ndump_dir=%s\nrm=%d\nforce=%d\nschema=%d\n",
              str(a->pname).c_str(), str(a->host).c_str(), str(a->hpath).c_str(), a->phase,
              str(a->dump_dir).c_str(), a->rm, a->force, a->schema);
  return done();
}

int cmd_lsview(cmd_lsview_args_t* a) {
  head("lsview", a->revision, a->area);
  std::printf("views=%s\nstorage=%d\nregistry=%d\nregion=%s\nhost=%s\nuuid=%s\n",
              vec(a->views).c_str(), a->storage, a->registry, str(a->region).c_str(),
              str(a->host).c_str(), str(a->uuid).c_str());
  format(a->format);
  std::printf("dump=%d\nproperties=%d\nfull=%d\ntext_mode=%d\nage=%d\nquick=%d\n", a->dump,
              a->properties, a->full, a->text_mode, a->age, a->quick);
  return done();
}

int cmd_rmview(cmd_rmview_args_t* a) {
  head("rmview", a->revision, a->area);
  std::printf("pname=%s\ntag=%s\nuuid=%s\nvob=%s\nforce=%d\navobs=%d\nall=%d\n",
              str(a->pname).c_str(), str(a->tag).c_str(), str(a->uuid).c_str(), str(a->vob).c_str(),
              a->force, a->avobs, a->all);
  return done();
}

int cmd_startview(cmd_startview_args_t* a) {
  head("startview", a->revision, a->area);
  std::printf("tags=%s\n", vec(a->tags).c_str());
  return done();
}

int cmd_endview(cmd_endview_args_t* a) {
  head("endview", a->revision, a->area);
  std::printf("tags=%s\nserver=%d\n", vec(a->tags).c_str(), a->server);
  return done();
}

int cmd_pwv(cmd_pwv_args_t* a) {
  head("pwv", a->revision, a->area);
  std::printf("wdview=%d\nsetview=%d\nroot=%d\nkfsroot=%d\nshort=%d\n", a->wdview, a->setview,
              a->root, a->kfsroot, a->is_short);
  return done();
}

int cmd_lsprivate(cmd_lsprivate_args_t* a) {
  head("lsprivate", a->revision, a->area);
  std::printf("tag=%s\ninvob=%s\nkinds=%d\n", str(a->tag).c_str(), str(a->invob).c_str(), a->kinds);
  format(a->format);
  std::printf("dump=%d\nsize=%d\nage=%d\ncallbacks=%s\ndirs=%s\n", a->dump, a->size, a->age,
              a->callbacks ? "set" : "null", vec(a->dirs).c_str());
  return done();
}

int cmd_recoverview(cmd_recoverview_args_t* a) {
  head("recoverview", a->revision, a->area);
  std::printf("synchronize=%d\npname=%s\ntag=%s\nvob=%s\ndirectory=%s\nforce=%d\n", a->synchronize,
              str(a->pname).c_str(), str(a->tag).c_str(), str(a->vob).c_str(),
              str(a->directory).c_str(), a->force);
  return done();
}

int cmd_reformatview(cmd_reformatview_args_t* a) {
  head("reformatview", a->revision, a->area);
  std::printf("pname=%s\ntag=%s\nphase=%d\n", str(a->pname).c_str(), str(a->tag).c_str(), a->phase);
  return done();
}

int cmd_lsdo(cmd_lsdo_args_t* a) {
  head("lsdo", a->revision, a->area);
  std::printf("pnames=%s\nrecurse=%d\n", vec(a->pnames).c_str(), a->recurse);
  format(a->format);
  std::printf("me=%d\nsname=%d\nstime=%d\nzero=%d\nnshareable=%d\n", a->me, a->sname, a->stime,
              a->zero, a->nshareable);
  return done();
}

int cmd_winkin(cmd_winkin_args_t* a) {
  head("winkin", a->revision, a->area);
  std::printf(
      "dos=%s\nprint=%d\nnoverwrite=%d\nsiblings=%d\nadirs=%d\nrecurse=%d\nci=%d\n"
      "select=%s\nout=%s\n",
      vec(a->dos).c_str(), a->print, a->noverwrite, a->siblings, a->adirs, a->recurse, a->ci,
      str(a->select).c_str(), str(a->out).c_str());
  return done();
}

int cmd_rmdo(cmd_rmdo_args_t* a) {
  head("rmdo", a->revision, a->area);
  std::printf("pnames=%s\nall=%d\nzero=%d\nbefore=%s\nsince=%s\n", vec(a->pnames).c_str(), a->all,
              a->zero, str(a->before).c_str(), str(a->since).c_str());
  return done();
}

static int cr_record(const char* command, cmd_catcr_args_t* a) {
  head(command, a->revision, a->area);
  std::printf(
      "dos=%s\nunion=%d\nrecurse=%d\nflat=%d\nci=%d\nselect=%s\nelement_only=%d\n"
      "view_only=%d\ncritical_only=%d\ntypes=%s\nname=%s\n",
      vec(a->dos).c_str(), a->is_union, a->recurse, a->flat, a->ci, str(a->select).c_str(),
      a->element_only, a->view_only, a->critical_only, str(a->types).c_str(), str(a->name).c_str());
  format(a->format);
  std::printf(
      "dump=%d\nwd=%d\nnxname=%d\nzero=%d\nmakefile=%d\ncheck=%d\nfollow=%d\n"
      "scripts_only=%d\n",
      a->dump, a->wd, a->nxname, a->zero, a->makefile, a->check, a->follow, a->scripts_only);
  return done();
}

int cmd_catcr(cmd_catcr_args_t* a) {
  return cr_record("catcr", a);
}
int cmd_diffcr(cmd_diffcr_args_t* a) {
  return cr_record("diffcr", a);
}

int cmd_relocate(cmd_relocate_args_t* a) {
  head("relocate", a->revision, a->area);
  std::printf("pnames=%s\ntarget=%s\nlog=%s\nqall=%d\nupdate=%d\nforce=%d\n",
              vec(a->pnames).c_str(), str(a->target).c_str(), str(a->log).c_str(), a->qall,
              a->update, a->force);
  return done();
}

int cmd_space(cmd_space_args_t* a) {
  head("space", a->revision, a->area);
  std::printf(
      "operands=%s\nhost=%s\nkind=%d\nregion=%s\ngenerate=%d\nupdate=%d\nscrub=%d\n"
      "avobs=%d\nall=%d\ndata=%d\nfile=%lld\n",
      vec(a->operands).c_str(), str(a->host).c_str(), a->kind, str(a->region).c_str(), a->generate,
      a->update, a->scrub, a->avobs, a->all, a->data, static_cast<long long>(a->file));
  return done();
}

int cmd_dospace(cmd_dospace_args_t* a) {
  head("dospace", a->revision, a->area);
  std::printf(
      "tags=%s\nregion=%s\ngenerate=%d\nupdate=%d\nscrub=%d\ndump=%d\nsince=%s\nbefore=%s\n"
      "references=%d\ntop=%d\nsize=%d\npool=%s\ndata=%d\nfile=%lld\n",
      vec(a->tags).c_str(), str(a->region).c_str(), a->generate, a->update, a->scrub, a->dump,
      str(a->since).c_str(), str(a->before).c_str(), a->references, a->top, a->size,
      str(a->pool).c_str(), a->data, static_cast<long long>(a->file));
  return done();
}

int cmd_getlog(cmd_getlog_args_t* a) {
  head("getlog", a->revision, a->area);
  std::printf(
      "graphical=%d\nselection=%d\nlogs=%s\ntime_mode=%d\ndate=%s\nnumber=%d\n"
      "target_kind=%d\ntarget=%s\n",
      a->graphical, a->selection, vec(a->logs).c_str(), a->time_mode, str(a->date).c_str(),
      a->number, a->target_kind, str(a->target).c_str());
  return done();
}

int cmd_getcache(cmd_getcache_args_t* a) {
  head("getcache", a->revision, a->area);
  std::printf("operation=%d\nall=%d\nshort=%d\nsite=%d\ntag=%s\n", a->operation, a->all,
              a->is_short, a->site, str(a->tag).c_str());
  return done();
}

int cmd_setcache(cmd_setcache_args_t* a) {
  head("setcache", a->revision, a->area);
  std::printf("target=%d\ncache_size=%d\npersistent=%d\npersistent_only=%d\ndefault=%d\nkfs=",
              a->target, a->cache_size, a->persistent, a->persistent_only, a->use_default);
  for (int i = 0; i < CMD_KFS_COUNT; ++i) std::printf("%s%d", i ? "," : "", a->kfs[i]);
  std::printf(
      "\nacache=%d\ncto=%d\ndncache=%d\nrdrcache=%d\nrlcache=%d\nrvcache=%d\ntag=%s\n"
      "password=%s\nzone=%s\n",
      a->acache, a->cto, a->dncache, a->rdrcache, a->rlcache, a->rvcache, str(a->tag).c_str(),
      str(a->password).c_str(), str(a->zone).c_str());
  return done();
}

int cmd_lsclients(cmd_lsclients_args_t* a) {
  head("lsclients", a->revision, a->area);
  std::printf("host=%s\nclient_kind=%s\nform=%d\n", str(a->host).c_str(),
              str(a->client_kind).c_str(), a->format.form);
  return done();
}

int cmd_hostinfo(cmd_hostinfo_args_t* a) {
  head("hostinfo", a->revision, a->area);
  std::printf("long=%d\nproperties=%d\nfull=%d\nhosts=%s\n", a->is_long, a->properties, a->full,
              vec(a->hosts).c_str());
  return done();
}

int cmd_chflevel(cmd_chflevel_args_t* a) {
  head("chflevel", a->revision, a->area);
  std::printf("override=%d\nforce=%d\nmaster=%d\nmode=%d\nlevel=%d\nselector=%s\n", a->override_,
              a->force, a->master, a->mode, a->level, str(a->selector).c_str());
  return done();
}

int cmd_scheduler(cmd_scheduler_args_t* a) {
  head("scheduler", a->revision, a->area);
  std::printf("host=%s\noperation=%d\nforce=%d\nargument=%s\n", str(a->host).c_str(), a->operation,
              a->force, str(a->argument).c_str());
  return done();
}

int cmd_serveradmin(cmd_serveradmin_args_t* a) {
  head("serveradmin", a->revision, a->area);
  std::printf("action=%d\nserver=%s\n", a->action, str(a->server).c_str());
  return done();
}

int cmd_checkvob(cmd_checkvob_args_t* a) {
  head("checkvob", a->revision, a->area);
  std::printf(
      "view=%s\nlog=%s\nignore=%d\nfix=%d\nforce=%d\nchecks=%d\nmode=%d\nsetup=%d\n"
      "pool_parts=%d\npool_pname=%s\nlock_pool=%d\noselect=%d\npnames=%s\nlock=%d\n"
      "cleartext=%d\nselectors=%s\npname=%d\nto=%d\nfrom=%d\nhltype=%s\n",
      str(a->view).c_str(), str(a->log).c_str(), a->ignore, a->fix, a->force, a->checks, a->mode,
      a->setup, a->pool_parts, str(a->pool_pname).c_str(), a->lock_pool, a->oselect,
      vec(a->pnames).c_str(), a->lock, a->cleartext, vec(a->selectors).c_str(), a->pname, a->to,
      a->from, str(a->hltype).c_str());
  std::printf(
      "acquire=%d\nprotections=%d\nlock_state=%d\nglobal_selector=%s\nverbose=%d\n"
      "vob_only=%d\npxm_only=%d\npxm_dbname=%s\nproject=%d\nactivity=%d\ndisplay_name=%s\n"
      "component=%s\nhldisp=%d\ntrssize=%d\nvob_tag=%s\n",
      a->acquire, a->protections, a->lock_state, str(a->global_selector).c_str(), a->verbose,
      a->vob_only, a->pxm_only, str(a->pxm_dbname).c_str(), a->project, a->activity,
      str(a->display_name).c_str(), str(a->component).c_str(), a->hldisp, a->trssize,
      str(a->vob_tag).c_str());
  return done();
}

int cmd_lsreplica(cmd_lsreplica_args_t* a) {
  head("lsreplica", a->revision, a->area);
  std::printf(
      "replicas=%s\ninvob=%s\nform=%d\nfmt=%s\nsiblings=%d\nall_replicas=%d\ncontact=%s\nghosts=%"
      "d\n",
      vec(a->replicas).c_str(), str(a->invob).c_str(), a->format.form, str(a->format.fmt).c_str(),
      a->siblings, a->all_replicas, vec(a->contact).c_str(), a->ghosts);
  return done();
}

int cmd_lssite(cmd_lssite_args_t* a) {
  head("lssite", a->revision, a->area);
  std::printf("inquire=%d\nsetting=%s\n", a->inquire, str(a->setting).c_str());
  return done();
}

int cmd_setsite(cmd_setsite_args_t* a) {
  head("setsite", a->revision, a->area);
  std::printf("password=%s\nsetting=%s\nscope=%d\n",
              a->password ? ("[" + std::string(a->password) + "]").c_str() : "(null)",
              str(a->setting).c_str(), a->scope);
  return done();
}

int cmd_mkstorage(cmd_mkstorage_args_t* a) {
  head("mkstorage", a->revision, a->area);
  std::printf(
      "view=%d\nvob=%d\nname=%s\ncomment=%s\npname=%s\nngpath=%d\nhost=%s\nhpath=%s\ngpath=%s\n"
      "registry=%d\nregion=%s\nforce=%d\nprivate=%d\n",
      a->view, a->vob, str(a->name).c_str(), str(a->comment).c_str(), str(a->pname).c_str(),
      a->ngpath, str(a->host).c_str(), str(a->hpath).c_str(), str(a->gpath).c_str(), a->registry,
      str(a->region).c_str(), a->force, a->private_);
  return done();
}

int cmd_lsstorage(cmd_lsstorage_args_t* a) {
  head("lsstorage", a->revision, a->area);
  std::printf("view=%d\nvob=%d\nnames=%s\nstorage=%d\nhost=%s\nregion=%s\nform=%d\ndump=%d\n",
              a->view, a->vob, vec(a->names).c_str(), a->storage, str(a->host).c_str(),
              str(a->region).c_str(), a->format.form, a->dump);
  return done();
}

int cmd_rmstorage(cmd_rmstorage_args_t* a) {
  head("rmstorage", a->revision, a->area);
  std::printf("name=%s\nstorage=%d\nregion=%s\nall=%d\n", str(a->name).c_str(), a->storage,
              str(a->region).c_str(), a->all);
  return done();
}

int sumcmd_mkactivity(sumcmd_mkactivity_args_t* a) {
  head("mkactivity", a->revision, a->area);
  std::printf("activities=%s\nstream=%s\nheadline=%s\nnset=%d\nforce=%d\ntasks=%s\n",
              vec(a->activities).c_str(), str(a->stream).c_str(), str(a->headline).c_str(), a->nset,
              a->force, vec(a->tasks).c_str());
  comment(a->comment);
  return done();
}

int sumcmd_rmactivity(sumcmd_rmactivity_args_t* a) {
  head("rmactivity", a->revision, a->area);
  std::printf("activities=%s\nforce=%d\n", vec(a->activities).c_str(), a->force);
  comment(a->comment);
  return done();
}

int sumcmd_setactivity(sumcmd_setactivity_args_t* a) {
  head("setactivity", a->revision, a->area);
  std::printf("none=%d\nview=%s\nactivity=%s\ntasks=%s\n", a->none, str(a->view).c_str(),
              str(a->activity).c_str(), vec(a->tasks).c_str());
  comment(a->comment);
  return done();
}

int sumcmd_chactivity(sumcmd_chactivity_args_t* a) {
  head("chactivity", a->revision, a->area);
  std::printf(
      "headline=%s\nactivities=%s\nfrom=%s\nto=%s\novaction=%d\nunset=%d\ncact=%d\nversions=%s\n"
      "view=%s\nadd_tasks=%s\nrm_tasks=%s\nrmall=%d\n",
      str(a->headline).c_str(), vec(a->activities).c_str(), str(a->from).c_str(),
      str(a->to).c_str(), a->ovaction, a->unset, a->cact, vec(a->versions).c_str(),
      str(a->view).c_str(), vec(a->add_tasks).c_str(), vec(a->rm_tasks).c_str(), a->rmall);
  comment(a->comment);
  return done();
}

int sumcmd_mkcomp(sumcmd_mkcomp_args_t* a) {
  head("mkcomp", a->revision, a->area);
  std::printf("root=%s\ncomponent=%s\n", str(a->root).c_str(), str(a->component).c_str());
  comment(a->comment);
  return done();
}

int sumcmd_rmcomp(sumcmd_rmcomp_args_t* a) {
  head("rmcomp", a->revision, a->area);
  std::printf("components=%s\nforce=%d\n", vec(a->components).c_str(), a->force);
  comment(a->comment);
  return done();
}

int sumcmd_lscomp(sumcmd_lscomp_args_t* a) {
  head("lscomp", a->revision, a->area);
  std::printf("components=%s\ninvob=%s\nform=%d\nobsolete=%d\ntree=%d\nfmt=%s\n",
              vec(a->components).c_str(), str(a->invob).c_str(), a->form, a->obsolete, a->tree,
              str(a->fmt).c_str());
  return done();
}

int sumcmd_setplevel(sumcmd_setplevel_args_t* a) {
  head("setplevel", a->revision, a->area);
  std::printf("invob=%s\ndefault=%s\nlevels=%s\n", str(a->invob).c_str(),
              str(a->default_level).c_str(), vec(a->levels).c_str());
  comment(a->comment);
  return done();
}

}  // extern "C"

// The method commands' folder, project, stream, baseline, listing, deliver
// and rebase records.
namespace {

std::string merge_actions(const cmd_find_action_t* a, int count) {
  std::string s = std::string(a ? "set" : "null") + ":" + std::to_string(count) + ":";
  for (int i = 0; a && i < count; ++i)
    s += (i ? "," : "") + std::to_string(a[i].kind) + "/" + str(a[i].argument);
  return s;
}

}  // namespace

extern "C" {

int sumcmd_mkfolder(sumcmd_mkfolder_args_t* a) {
  head("mkfolder", a->revision, a->area);
  std::printf("folders=%s\nparent=%s\n", vec(a->folders).c_str(), str(a->parent).c_str());
  comment(a->comment);
  return done();
}

int sumcmd_rmfolder(sumcmd_rmfolder_args_t* a) {
  head("rmfolder", a->revision, a->area);
  std::printf("folders=%s\nforce=%d\n", vec(a->folders).c_str(), a->force);
  comment(a->comment);
  return done();
}

int sumcmd_chfolder(sumcmd_chfolder_args_t* a) {
  head("chfolder", a->revision, a->area);
  std::printf("folders=%s\nto=%s\n", vec(a->folders).c_str(), str(a->to).c_str());
  comment(a->comment);
  return done();
}

int sumcmd_mkproject(sumcmd_mkproject_args_t* a) {
  head("mkproject", a->revision, a->area);
  std::printf(
      "projects=%s\nfolder=%s\nspare=%d\nmodcomps=%s\npolicies=%s\nnpolicies=%s\nspolicies=%s\n"
      "model=%s\nblname=%s\nconnection=%s\npxm_database=%s\n",
      vec(a->projects).c_str(), str(a->folder).c_str(), a->spare, vec(a->modcomps).c_str(),
      vec(a->policies).c_str(), vec(a->npolicies).c_str(), vec(a->spolicies).c_str(),
      str(a->model).c_str(), vec(a->blname).c_str(), str(a->connection).c_str(),
      str(a->pxm_database).c_str());
  comment(a->comment);
  std::printf("template=%d\ncustom=%s\n", a->template_, str(a->custom).c_str());
  return done();
}

static int rm_selectors(const char* command, sumcmd_rmproject_args_t* a) {
  head(command, a->revision, a->area);
  std::printf("selectors=%s\nforce=%d\n", vec(a->selectors).c_str(), a->force);
  comment(a->comment);
  std::printf("template=%d\n", a->template_);
  return done();
}

int sumcmd_rmproject(sumcmd_rmproject_args_t* a) {
  return rm_selectors("rmproject", a);
}

int sumcmd_rmstream(sumcmd_rmstream_args_t* a) {
  return rm_selectors("rmstream", a);
}

int sumcmd_mkbl(sumcmd_mkbl_args_t* a) {
  head("mkbl", a->revision, a->area);
  std::printf(
      "view=%s\ncomponents=%s\nactivities=%s\nadepends=%s\nddepends=%s\nlabel_mode=%d\nclone_"
      "source=%s\n"
      "label_types=%s\nbasename=%s\nclone=%d\nidentical=%d\nnact=%d\n",
      str(a->view).c_str(), vec(a->components).c_str(), vec(a->activities).c_str(),
      vec(a->adepends).c_str(), vec(a->ddepends).c_str(), a->label_mode,
      str(a->clone_source).c_str(), vec(a->label_types).c_str(), str(a->basename).c_str(), a->clone,
      a->identical, a->nact);
  comment(a->comment);
  return done();
}

int sumcmd_rmbl(sumcmd_rmbl_args_t* a) {
  head("rmbl", a->revision, a->area);
  std::printf("baselines=%s\nforce=%d\nignore=%d\n", vec(a->baselines).c_str(), a->force,
              a->ignore);
  comment(a->comment);
  return done();
}

int sumcmd_chbl(sumcmd_chbl_args_t* a) {
  head("chbl", a->revision, a->area);
  std::printf("level=%s\nbaselines=%s\nlabel_mode=%d\nnrecurse=%d\n", str(a->level).c_str(),
              vec(a->baselines).c_str(), a->label_mode, a->nrecurse);
  comment(a->comment);
  return done();
}

int sumcmd_lsbl(sumcmd_lsbl_args_t* a) {
  head("lsbl", a->revision, a->area);
  std::printf(
      "baselines=%s\nform=%d\nfmt=%s\nstream=%s\ncomponent=%s\nobsolete=%d\ntree=%d\nlevel=%s\n"
      "gtlevel=%s\nltlevel=%s\ncview=%d\nmember_of=%d\nrecurse=%d\n",
      vec(a->baselines).c_str(), a->format.form, str(a->format.fmt).c_str(), str(a->stream).c_str(),
      str(a->component).c_str(), a->obsolete, a->tree, str(a->level).c_str(),
      str(a->gtlevel).c_str(), str(a->ltlevel).c_str(), a->cview, a->member_of, a->recurse);
  return done();
}

int sumcmd_lssumobject(sumcmd_lssumobject_args_t* a) {
  head("lssumobject", a->revision, a->area);
  std::printf(
      "kind=%d\nform=%d\nfmt=%s\nobsolete=%d\ntree=%d\nancestor=%d\ndepth=%u\ninvob=%s\ncontainer=%"
      "s\n"
      "provider=%s\ncact=%d\nview_given=%d\nview=%s\nobjects=%s\ncontrib=%d\nfrom_pxm_query=%d\n"
      "user=%s\nrecurse=%d\ntemplate=%d\ncustom=%d\nfind=%d\n",
      a->kind, a->format.form, str(a->format.fmt).c_str(), a->obsolete, a->tree, a->ancestor,
      a->depth, str(a->invob).c_str(), str(a->container).c_str(), str(a->provider).c_str(), a->cact,
      a->view_given, str(a->view).c_str(), vec(a->objects).c_str(), a->contrib, a->from_pxm_query,
      str(a->user).c_str(), a->recurse, a->template_, a->custom, a->find);
  return done();
}

int sumcmd_deliver(sumcmd_deliver_args_t* a) {
  head("deliver", a->revision, a->area);
  std::printf(
      "preview=%d\nform=%d\nfmt=%s\nstream=%s\nto=%s\ntarget=%s\nforce=%d\nresume=%d\ncomponents=%"
      "s\n"
      "baselines=%s\nactivities=%s\ncact=%d\nactions=%s\ncomplete=%d\ncancel=%d\ngraphical=%d\n"
      "status=%d\nreset=%d\nrmviewref=%d\nquery_mode=%d\nserial=%d\nfurther=%d,%d,%d,%d\n",
      a->preview, a->format.form, str(a->format.fmt).c_str(), str(a->stream).c_str(),
      str(a->to).c_str(), str(a->target).c_str(), a->force, a->resume, vec(a->components).c_str(),
      vec(a->baselines).c_str(), vec(a->activities).c_str(), a->cact,
      merge_actions(a->actions, a->action_count).c_str(), a->complete, a->cancel, a->graphical,
      a->status, a->reset, a->rmviewref, a->query_mode, a->serial, a->further[0], a->further[1],
      a->further[2], a->further[3]);
  return done();
}

int sumcmd_rebase(sumcmd_rebase_args_t* a) {
  head("rebase", a->revision, a->area);
  std::printf(
      "preview=%d\nform=%d\nview=%s\nstream=%s\nforce=%d\nresume=%d\nbaselines=%s\ndbaselines=%s\n"
      "recommended=%d\nactions=%s\ncomplete=%d\ncancel=%d\ngraphical=%d\nstatus=%d\nreset=%d\n"
      "rmviewref=%d\nquery_mode=%d\nserial=%d\nfurther=%d,%d,%d,%d\n",
      a->preview, a->format.form, str(a->view).c_str(), str(a->stream).c_str(), a->force, a->resume,
      vec(a->baselines).c_str(), vec(a->dbaselines).c_str(), a->recommended,
      merge_actions(a->actions, a->action_count).c_str(), a->complete, a->cancel, a->graphical,
      a->status, a->reset, a->rmviewref, a->query_mode, a->serial, a->further[0], a->further[1],
      a->further[2], a->further[3]);
  return done();
}

// RECORD_USAGE_REQUEST=1 plays a command that refused an option
// combination and asks its caller for the usage text.
int sumcmd_diffbl(sumcmd_diffbl_args_t* a, int* usage_request) {
  head("diffbl", a->revision, a->area);
  std::printf(
      "baselines=%d\nactivities=%d\nversions=%d\nnrecurse=%d\nfirst_only=%d\nfirst=%s\nsecond=%s\n"
      "graphical=%d\npredecessor=%d\nnmerge=%d\nelements=%d\nusage_request=%d\n",
      a->baselines, a->activities, a->versions, a->nrecurse, a->first_only, str(a->first).c_str(),
      str(a->second).c_str(), a->graphical, a->predecessor, a->nmerge, a->elements, *usage_request);
  if (const char* u = std::getenv("RECORD_USAGE_REQUEST")) *usage_request = std::atoi(u);
  return done();
}

int sumcmd_mkstream(sumcmd_mkstream_args_t* a) {
  head("mkstream", a->revision, a->area);
  std::printf(
      "streams=%s\nparent=%s\nspare=%d\nintegration=%d\nreadonly=%d\ntarget=%s\nbaselines=%s\n"
      "amodcomps=%s\npolicies=%s\nnpolicies=%s\n",
      vec(a->streams).c_str(), str(a->parent).c_str(), a->spare, a->integration, a->readonly,
      str(a->target).c_str(), vec(a->baselines).c_str(), vec(a->amodcomps).c_str(),
      vec(a->policies).c_str(), vec(a->npolicies).c_str());
  comment(a->comment);
  std::printf("template=%d\n", a->template_);
  return done();
}

int sumcmd_chstream(sumcmd_chstream_args_t* a) {
  head("chstream", a->revision, a->area);
  std::printf(
      "streams=%s\nspare=%d\ntarget=%s\nntarget=%d\npolicies=%s\nnpolicies=%s\ngenerate=%d\n"
      "recommended=%s\namodcomps=%s\ndmodcomps=%s\nrec_default=%d\nnrecommended=%d\ncview=%d\n",
      vec(a->streams).c_str(), a->spare, str(a->target).c_str(), a->ntarget,
      vec(a->policies).c_str(), vec(a->npolicies).c_str(), a->generate, vec(a->recommended).c_str(),
      vec(a->amodcomps).c_str(), vec(a->dmodcomps).c_str(), a->rec_default, a->nrecommended,
      a->cview);
  comment(a->comment);
  std::printf("template=%d\n", a->template_);
  return done();
}

int sumcmd_chproject(sumcmd_chproject_args_t* a) {
  head("chproject", a->revision, a->area);
  std::printf(
      "projects=%s\nto=%s\nspare=%d\namodcomps=%s\ndmodcomps=%s\nrebase_level=%s\npolicies=%s\n"
      "npolicies=%s\nspolicies=%s\npxm_enable=%d\npxm_database=%s\nconnection=%s\npxm_disable=%d\n"
      "blname=%s\nforce=%d\nsuspend=%d\nresume=%d\nview=%s\nlog=%s\ncview=%d\n",
      vec(a->projects).c_str(), str(a->to).c_str(), a->spare, vec(a->amodcomps).c_str(),
      vec(a->dmodcomps).c_str(), str(a->rebase_level).c_str(), vec(a->policies).c_str(),
      vec(a->npolicies).c_str(), vec(a->spolicies).c_str(), a->pxm_enable,
      str(a->pxm_database).c_str(), str(a->connection).c_str(), a->pxm_disable,
      vec(a->blname).c_str(), a->force, a->suspend, a->resume, str(a->view).c_str(),
      str(a->log).c_str(), a->cview);
  comment(a->comment);
  std::printf("template=%d\ncustom=%s\n", a->template_, str(a->custom).c_str());
  return done();
}

}  // extern "C"
