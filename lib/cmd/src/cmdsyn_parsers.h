// cmdsyn_parsers.h - the option parsers of every command, one per row of
// the procedure table.
#ifndef CMDSYN_PARSERS_H
#define CMDSYN_PARSERS_H

#include "cmd/cmdsyn.h"

#ifdef __cplusplus
extern "C" {
#endif

int cmdsyn_help(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_man(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_apropos(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_quit(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_cd(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_pwd(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_shell(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mktag(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmtag(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkview(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_chview(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lsview(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmview(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_startview(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_edcs(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_catcs(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_setcs(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_pwv(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lsprivate(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_recoverview(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_reformatview(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_relocate(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_checkvob(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkvob(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lsvob(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmvob(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_reformatvob(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_chflevel(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mount(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_umount(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmelem(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmbranch(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmver(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkeltype(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkbrtype(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mklbtype(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkattype(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkhltype(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mktrtype(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lstype(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmtype(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_chtype(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_cptype(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkpool(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lspool(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmpool(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_chpool(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_protect(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_protectvob(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_space(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_dospace(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_getlog(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lsclients(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_hostinfo(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lock(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_unlock(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lslock(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_ls(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkdir(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmname(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_ln(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mv(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_find(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_file(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkelem(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_checkout(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_uncheckout(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_checkin(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_reserve(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_unreserve(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lscheckout(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkbranch(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_diff(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_merge(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_xmerge(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmmerge(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_findmerge(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_annotate(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mklabel(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmlabel(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkattr(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmattr(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkhlink(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmhlink(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mktrigger(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmtrigger(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lshistory(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lsvtree(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_xlsvtree(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_describe(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lsdo(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmdo(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_catcr(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_diffcr(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_register(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_unregister(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_winkin(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_dump(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_serveradmin(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_setevent(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_chevent(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lsreplica(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_endview(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkregion(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmregion(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lsregion(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkstorage(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmstorage(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lsstorage(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rename(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_getcache(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_setcache(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lssite(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_setsite(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_findfixes(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_scheduler(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_update(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_get(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkactivity(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmactivity(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkfolder(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmfolder(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkproject(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmproject(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkstream(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmstream(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_chmaster(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lsmaster(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_reqmaster(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_setactivity(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_chfolder(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_chproject(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_chstream(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_chactivity(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkcomp(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmcomp(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lscomp(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkbl(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmbl(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_chbl(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lsbl(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_diffbl(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lsfolder(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lsproject(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lsstream(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lsactivity(clp_hdl_t* hdl, stg_area_t area, unsigned help);
/* The options the four listings share: fills the record (kind left
 * 0), 0 or 1001 after its message; never prints the usage text. */
struct sumcmd_lssumobject_args;
int cmdsyn_lssumobject_options(clp_hdl_t* hdl, stg_area_t area,
                               struct sumcmd_lssumobject_args* args);
int cmdsyn_deliver(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rebase(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_setplevel(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkpolicy(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lspolicy(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmpolicy(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkrolemap(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lsrolemap(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmrolemap(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_chpolicy(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_chrolemap(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_cppolicy(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_cprolemap(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_abspath(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_settask(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lstask(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_chtask(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_lsprovider(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_mkcmprovider(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_rmprovider(clp_hdl_t* hdl, stg_area_t area, unsigned help);

#ifdef __cplusplus
}
#endif

#endif /* CMDSYN_PARSERS_H */
