// cmdsyn_entries.h - the entry points of libcmd, libcmdtag and libsumcmd
// that the parsers call, by the shape of their arguments. libcmdsyn reaches
// them through cmdsyn_load.cpp, which loads each library on its first call;
// the build renames each call named here to that module's stand-in
// (lib/cmd/CMakeLists.txt reads this list), and a test checks that no
// other call of theirs is left for the loader to bind in libcmdsyn.
//
//   X(name)         int name(args_t* args)
//   X_VOID(name)    int name(void)
//   X_INT(name)     int name(args_t* args, int value)
//   X_INTP(name)    int name(args_t* args, int* value)
#ifndef CMDSYN_ENTRIES_H
#define CMDSYN_ENTRIES_H

// libcmd
#define CMDSYN_LIBCMD_ENTRIES(X, X_VOID, X_INT, X_INTP) \
  X(cmd_abspath)                                        \
  X(cmd_annotate)                                       \
  X(cmd_apropos)                                        \
  X(cmd_catcr)                                          \
  X(cmd_catcs)                                          \
  X(cmd_cd)                                             \
  X(cmd_checkin)                                        \
  X(cmd_checkout)                                       \
  X(cmd_checkvob)                                       \
  X(cmd_chevent)                                        \
  X(cmd_chflevel)                                       \
  X(cmd_chmaster)                                       \
  X(cmd_chpolicy)                                       \
  X(cmd_chpool)                                         \
  X(cmd_chrolemap)                                      \
  X(cmd_chtask)                                         \
  X(cmd_chtype)                                         \
  X(cmd_chview)                                         \
  X(cmd_cppolicy)                                       \
  X(cmd_cprolemap)                                      \
  X(cmd_cptype)                                         \
  X(cmd_describe)                                       \
  X(cmd_diff)                                           \
  X(cmd_diffcr)                                         \
  X(cmd_dospace)                                        \
  X(cmd_dump)                                           \
  X(cmd_edcs)                                           \
  X(cmd_endview)                                        \
  X(cmd_file)                                           \
  X(cmd_find)                                           \
  X(cmd_findfixes)                                      \
  X(cmd_findmerge)                                      \
  X(cmd_get)                                            \
  X(cmd_getcache)                                       \
  X(cmd_getlog)                                         \
  X(cmd_hostinfo)                                       \
  X(cmd_ln)                                             \
  X(cmd_lock)                                           \
  X(cmd_ls)                                             \
  X(cmd_lscheckout)                                     \
  X(cmd_lsclients)                                      \
  X(cmd_lsdo)                                           \
  X(cmd_lshistory)                                      \
  X(cmd_lslock)                                         \
  X(cmd_lsmaster)                                       \
  X(cmd_lspool)                                         \
  X(cmd_lsprivate)                                      \
  X(cmd_lsprovider)                                     \
  X(cmd_lsregion)                                       \
  X(cmd_lsreplica)                                      \
  X(cmd_lssite)                                         \
  X(cmd_lsstorage)                                      \
  X(cmd_lstask)                                         \
  X(cmd_lstype)                                         \
  X(cmd_lsview)                                         \
  X(cmd_lsvob)                                          \
  X(cmd_lsvtree)                                        \
  X_INT(cmd_man)                                        \
  X(cmd_merge)                                          \
  X(cmd_mkattr)                                         \
  X(cmd_mkattype)                                       \
  X(cmd_mkbranch)                                       \
  X(cmd_mkbrtype)                                       \
  X(cmd_mkcmprovider)                                   \
  X(cmd_mkdir)                                          \
  X(cmd_mkelem)                                         \
  X(cmd_mkeltype)                                       \
  X(cmd_mkhlink)                                        \
  X(cmd_mkhltype)                                       \
  X(cmd_mklabel)                                        \
  X(cmd_mklbtype)                                       \
  X(cmd_mkpolicy)                                       \
  X(cmd_mkpool)                                         \
  X(cmd_mkregion)                                       \
  X(cmd_mkrolemap)                                      \
  X(cmd_mkstorage)                                      \
  X(cmd_mktrigger)                                      \
  X(cmd_mktrtype)                                       \
  X(cmd_mkview)                                         \
  X(cmd_mkvob)                                          \
  X(cmd_mount)                                          \
  X(cmd_mv)                                             \
  X(cmd_protect)                                        \
  X(cmd_protectview)                                    \
  X(cmd_protectvob)                                     \
  X_VOID(cmd_pwd)                                       \
  X(cmd_pwv)                                            \
  X_VOID(cmd_qorh_start_help)                           \
  X(cmd_recoverview)                                    \
  X(cmd_reformatview)                                   \
  X(cmd_reformatvob)                                    \
  X(cmd_register)                                       \
  X(cmd_relocate)                                       \
  X(cmd_rename)                                         \
  X(cmd_reqmaster)                                      \
  X(cmd_reserve)                                        \
  X(cmd_rmattr)                                         \
  X(cmd_rmbranch)                                       \
  X(cmd_rmdo)                                           \
  X(cmd_rmelem)                                         \
  X(cmd_rmhlink)                                        \
  X(cmd_rmlabel)                                        \
  X(cmd_rmmerge)                                        \
  X(cmd_rmname)                                         \
  X(cmd_rmpolicy)                                       \
  X(cmd_rmpool)                                         \
  X(cmd_rmprovider)                                     \
  X(cmd_rmregion)                                       \
  X(cmd_rmrolemap)                                      \
  X(cmd_rmstorage)                                      \
  X(cmd_rmtrigger)                                      \
  X(cmd_rmtype)                                         \
  X(cmd_rmver)                                          \
  X(cmd_rmview)                                         \
  X(cmd_rmvob)                                          \
  X(cmd_scheduler)                                      \
  X(cmd_serveradmin)                                    \
  X(cmd_setcache)                                       \
  X(cmd_setcs)                                          \
  X(cmd_setevent)                                       \
  X(cmd_setsite)                                        \
  X(cmd_settask)                                        \
  X(cmd_shell)                                          \
  X(cmd_space)                                          \
  X(cmd_startview)                                      \
  X(cmd_umount)                                         \
  X(cmd_uncheckout)                                     \
  X(cmd_unlock)                                         \
  X(cmd_unregister)                                     \
  X(cmd_unreserve)                                      \
  X(cmd_update)                                         \
  X(cmd_winkin)                                         \
  X(cmd_xlsvtree)                                       \
  X(cmd_xmerge)

// libcmdtag: the tag commands, which need the registry alone
#define CMDSYN_LIBCMDTAG_ENTRIES(X, X_VOID, X_INT, X_INTP) \
  X(cmd_mktag)                                             \
  X(cmd_rmtag)

// libsumcmd
#define CMDSYN_LIBSUMCMD_ENTRIES(X, X_VOID, X_INT, X_INTP) \
  X(sumcmd_chactivity)                                     \
  X(sumcmd_chbl)                                           \
  X(sumcmd_chfolder)                                       \
  X(sumcmd_chproject)                                      \
  X(sumcmd_chstream)                                       \
  X(sumcmd_deliver)                                        \
  X_INTP(sumcmd_diffbl)                                    \
  X(sumcmd_lsbl)                                           \
  X(sumcmd_lscomp)                                         \
  X(sumcmd_lssumobject)                                    \
  X(sumcmd_mkactivity)                                     \
  X(sumcmd_mkbl)                                           \
  X(sumcmd_mkcomp)                                         \
  X(sumcmd_mkfolder)                                       \
  X(sumcmd_mkproject)                                      \
  X(sumcmd_mkstream)                                       \
  X(sumcmd_mkview)                                         \
  X(sumcmd_rebase)                                         \
  X(sumcmd_rmactivity)                                     \
  X(sumcmd_rmbl)                                           \
  X(sumcmd_rmcomp)                                         \
  X(sumcmd_rmfolder)                                       \
  X(sumcmd_rmproject)                                      \
  X(sumcmd_rmstream)                                       \
  X(sumcmd_setactivity)                                    \
  X(sumcmd_setplevel)

#endif
