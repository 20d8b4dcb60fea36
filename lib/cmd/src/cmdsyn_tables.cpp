// cmdsyn_tables.cpp - the built-in command-name table and procedure table.
//
// Names use the minimal-prefix notation of the parsing service; a row's
// value indexes cmdsyn_proc_table.  Flag 2 marks an alias that the help
// listing skips.  Procedure flags: bit 0 the full product, bit 1 the eltv
// edition.
#include "cmd/cmdsyn.h"
#include "cmdsyn_parsers.h"

namespace {

const cmdsyn_flag_entry_t cmdsyn__names[] = {
    {"h[elp]", 0, 0},
    {"man", 1, 0},
    {"q[uit]", 3, 0},
    {"exit", 3, 2},
    {"cd", 4, 0},
    {"pwd", 5, 0},
    {"sh[ell]", 6, 0},
    {"!", 6, 2},
    {"mkview", 9, 0},
    {"chview", 10, 0},
    {"rmview", 12, 0},
    {"lsview", 11, 0},
    {"startview", 13, 0},
    {"endview", 102, 0},
    {"edcs", 14, 0},
    {"catcs", 15, 0},
    {"setcs", 16, 0},
    {"pwv", 17, 0},
    {"lsp[rivate]", 18, 0},
    {"recoverview", 19, 0},
    {"reformatview", 20, 0},
    {"getcache", 110, 0},
    {"setcache", 111, 0},
    {"update", 116, 0},
    {"get", 117, 0},
    {"checkvob", 22, 0},
    {"mkvob", 23, 0},
    {"rmvob", 25, 0},
    {"lsvob", 24, 0},
    {"reformatvob", 26, 0},
    {"relocate", 21, 0},
    {"mount", 28, 0},
    {"umount", 29, 0},
    {"space", 49, 0},
    {"dospace", 50, 0},
    {"getlog", 51, 0},
    {"lscl[ients]", 52, 0},
    {"host[info]", 53, 0},
    {"chflevel", 27, 0},
    {"protect", 47, 0},
    {"protectvob", 48, 0},
    {"lock", 54, 0},
    {"unlock", 55, 0},
    {"lslock", 56, 0},
    {"mkeltype", 33, 0},
    {"mkbrtype", 34, 0},
    {"mklbtype", 35, 0},
    {"mkattype", 36, 0},
    {"mkhltype", 37, 0},
    {"mktrtype", 38, 0},
    {"lst[ype]", 39, 0},
    {"rmtype", 40, 0},
    {"chtype", 41, 0},
    {"cptype", 42, 0},
    {"mkpool", 43, 0},
    {"lspool", 44, 0},
    {"rmpool", 45, 0},
    {"chpool", 46, 0},
    {"lsrep[lica]", 101, 0},
    {"chmaster", 126, 0},
    {"lsmaster", 127, 0},
    {"reqmaster", 128, 0},
    {"rename", 109, 0},
    {"ln", 60, 0},
    {"rm[name]", 59, 0},
    {"mv", 61, 0},
    {"move", 61, 2},
    {"file", 63, 0},
    {"mkdir", 58, 0},
    {"mkelem", 64, 0},
    {"rmelem", 30, 0},
    {"mkbranch", 71, 0},
    {"rmbranch", 31, 0},
    {"rmver", 32, 0},
    {"checkout", 65, 0},
    {"co", 65, 2},
    {"uncheck[out]", 66, 0},
    {"unco", 66, 2},
    {"checkin", 67, 0},
    {"ci", 67, 2},
    {"res[erve]", 68, 0},
    {"unres[erve]", 69, 0},
    {"lsc[heckout]", 70, 0},
    {"lsco", 70, 2},
    {"chevent", 100, 0},
    {"mklabel", 78, 0},
    {"rmlabel", 79, 0},
    {"mkattr", 80, 0},
    {"rmattr", 81, 0},
    {"mkhlink", 82, 0},
    {"rmhlink", 83, 0},
    {"mktrigger", 84, 0},
    {"rmtrigger", 85, 0},
    {"diff", 72, 0},
    {"merge", 73, 0},
    {"rmmerge", 75, 0},
    {"findm[erge]", 76, 0},
    {"find", 62, 0},
    {"ls", 57, 0},
    {"des[cribe]", 89, 0},
    {"lsh[istory]", 86, 0},
    {"lsvt[ree]", 87, 0},
    {"ann[otate]", 77, 0},
    {"lsdo", 90, 0},
    {"rmdo", 91, 0},
    {"catcr", 92, 0},
    {"diffcr", 93, 0},
    {"winkin", 96, 0},
    {"mktag", 7, 0},
    {"rmtag", 8, 0},
    {"reg[ister]", 94, 0},
    {"unreg[ister]", 95, 0},
    {"mkreg[ion]", 103, 0},
    {"rmreg[ion]", 104, 0},
    {"lsreg[ion]", 105, 0},
    {"mkstg[loc]", 106, 0},
    {"rmstg[loc]", 107, 0},
    {"lsstg[loc]", 108, 0},
    {"lssto[rage]", 108, 6},
    {"lssite", 112, 0},
    {"setsite", 113, 0},
    {"mkact[ivity]", 118, 0},
    {"rmact[ivity]", 119, 0},
    {"mkfolder", 120, 0},
    {"rmfolder", 121, 0},
    {"mkproj[ect]", 122, 0},
    {"rmproj[ect]", 123, 0},
    {"mkstream", 124, 0},
    {"rmstream", 125, 0},
    {"setact[ivity]", 129, 0},
    {"chfolder", 130, 0},
    {"chproj[ect]", 131, 0},
    {"chstream", 132, 0},
    {"chact[ivity]", 133, 0},
    {"mkcomp", 134, 0},
    {"rmcomp", 135, 0},
    {"lscomp", 136, 0},
    {"mkbl", 137, 0},
    {"rmbl", 138, 0},
    {"chbl", 139, 0},
    {"lsbl", 140, 0},
    {"diffbl", 141, 0},
    {"lsfolder", 142, 0},
    {"lsproj[ect]", 143, 0},
    {"lsstream", 144, 0},
    {"lsact[ivity]", 145, 0},
    {"deliver", 146, 0},
    {"rebase", 147, 0},
    {"setplevel", 148, 0},
    {"mkpolicy", 149, 0},
    {"lspolicy", 150, 0},
    {"rmpolicy", 151, 0},
    {"mkrolemap", 152, 0},
    {"lsrolemap", 153, 0},
    {"rmrolemap", 154, 0},
    {"chpolicy", 155, 0},
    {"chrolemap", 156, 0},
    {"cppolicy", 157, 0},
    {"cprolemap", 158, 0},
    {"settask", 160, 0},
    {"lstask", 161, 0},
    {"chtask", 162, 0},
    {"lsprovider", 163, 0},
    {"mkcmprovider", 164, 0},
    {"rmprovider", 165, 0},
    {"dump", 97, 0},
    {"serv[eradmin]", 98, 0},
    {"setevent", 99, 0},
    {"findfixes", 114, 0},
    {"abs[path]", 159, 0},
    {"sched[ule]", 115, 0},
    {nullptr, -1, 0},
};

}  // namespace

extern "C" {

const cmdsyn_proc_entry_t cmdsyn_proc_table[CMDSYN_PROC_COUNT] = {
    {cmdsyn_help, 3},          // 0
    {cmdsyn_man, 3},           // 1
    {cmdsyn_apropos, 3},       // 2
    {cmdsyn_quit, 3},          // 3
    {cmdsyn_cd, 3},            // 4
    {cmdsyn_pwd, 3},           // 5
    {cmdsyn_shell, 3},         // 6
    {cmdsyn_mktag, 3},         // 7
    {cmdsyn_rmtag, 3},         // 8
    {cmdsyn_mkview, 3},        // 9
    {cmdsyn_chview, 3},        // 10
    {cmdsyn_lsview, 3},        // 11
    {cmdsyn_rmview, 3},        // 12
    {cmdsyn_startview, 1},     // 13
    {cmdsyn_edcs, 3},          // 14
    {cmdsyn_catcs, 3},         // 15
    {cmdsyn_setcs, 3},         // 16
    {cmdsyn_pwv, 3},           // 17
    {cmdsyn_lsprivate, 1},     // 18
    {cmdsyn_recoverview, 3},   // 19
    {cmdsyn_reformatview, 3},  // 20
    {cmdsyn_relocate, 3},      // 21
    {cmdsyn_checkvob, 3},      // 22
    {cmdsyn_mkvob, 3},         // 23
    {cmdsyn_lsvob, 3},         // 24
    {cmdsyn_rmvob, 3},         // 25
    {cmdsyn_reformatvob, 3},   // 26
    {cmdsyn_chflevel, 3},      // 27
    {cmdsyn_mount, 1},         // 28
    {cmdsyn_umount, 1},        // 29
    {cmdsyn_rmelem, 3},        // 30
    {cmdsyn_rmbranch, 3},      // 31
    {cmdsyn_rmver, 3},         // 32
    {cmdsyn_mkeltype, 3},      // 33
    {cmdsyn_mkbrtype, 3},      // 34
    {cmdsyn_mklbtype, 3},      // 35
    {cmdsyn_mkattype, 3},      // 36
    {cmdsyn_mkhltype, 3},      // 37
    {cmdsyn_mktrtype, 3},      // 38
    {cmdsyn_lstype, 3},        // 39
    {cmdsyn_rmtype, 3},        // 40
    {cmdsyn_chtype, 3},        // 41
    {cmdsyn_cptype, 3},        // 42
    {cmdsyn_mkpool, 1},        // 43
    {cmdsyn_lspool, 1},        // 44
    {cmdsyn_rmpool, 1},        // 45
    {cmdsyn_chpool, 1},        // 46
    {cmdsyn_protect, 3},       // 47
    {cmdsyn_protectvob, 3},    // 48
    {cmdsyn_space, 3},         // 49
    {cmdsyn_dospace, 1},       // 50
    {cmdsyn_getlog, 3},        // 51
    {cmdsyn_lsclients, 3},     // 52
    {cmdsyn_hostinfo, 3},      // 53
    {cmdsyn_lock, 3},          // 54
    {cmdsyn_unlock, 3},        // 55
    {cmdsyn_lslock, 3},        // 56
    {cmdsyn_ls, 3},            // 57
    {cmdsyn_mkdir, 3},         // 58
    {cmdsyn_rmname, 3},        // 59
    {cmdsyn_ln, 3},            // 60
    {cmdsyn_mv, 3},            // 61
    {cmdsyn_find, 3},          // 62
    {cmdsyn_file, 3},          // 63
    {cmdsyn_mkelem, 3},        // 64
    {cmdsyn_checkout, 3},      // 65
    {cmdsyn_uncheckout, 3},    // 66
    {cmdsyn_checkin, 3},       // 67
    {cmdsyn_reserve, 3},       // 68
    {cmdsyn_unreserve, 3},     // 69
    {cmdsyn_lscheckout, 3},    // 70
    {cmdsyn_mkbranch, 3},      // 71
    {cmdsyn_diff, 3},          // 72
    {cmdsyn_merge, 3},         // 73
    {cmdsyn_xmerge, 3},        // 74
    {cmdsyn_rmmerge, 3},       // 75
    {cmdsyn_findmerge, 3},     // 76
    {cmdsyn_annotate, 3},      // 77
    {cmdsyn_mklabel, 3},       // 78
    {cmdsyn_rmlabel, 3},       // 79
    {cmdsyn_mkattr, 3},        // 80
    {cmdsyn_rmattr, 3},        // 81
    {cmdsyn_mkhlink, 3},       // 82
    {cmdsyn_rmhlink, 3},       // 83
    {cmdsyn_mktrigger, 3},     // 84
    {cmdsyn_rmtrigger, 3},     // 85
    {cmdsyn_lshistory, 3},     // 86
    {cmdsyn_lsvtree, 3},       // 87
    {cmdsyn_xlsvtree, 3},      // 88
    {cmdsyn_describe, 3},      // 89
    {cmdsyn_lsdo, 1},          // 90
    {cmdsyn_rmdo, 1},          // 91
    {cmdsyn_catcr, 1},         // 92
    {cmdsyn_diffcr, 1},        // 93
    {cmdsyn_register, 3},      // 94
    {cmdsyn_unregister, 3},    // 95
    {cmdsyn_winkin, 1},        // 96
    {cmdsyn_dump, 3},          // 97
    {cmdsyn_serveradmin, 3},   // 98
    {cmdsyn_setevent, 3},      // 99
    {cmdsyn_chevent, 3},       // 100
    {cmdsyn_lsreplica, 1},     // 101
    {cmdsyn_endview, 3},       // 102
    {cmdsyn_mkregion, 1},      // 103
    {cmdsyn_rmregion, 1},      // 104
    {cmdsyn_lsregion, 1},      // 105
    {cmdsyn_mkstorage, 3},     // 106
    {cmdsyn_rmstorage, 3},     // 107
    {cmdsyn_lsstorage, 3},     // 108
    {cmdsyn_rename, 3},        // 109
    {cmdsyn_getcache, 3},      // 110
    {cmdsyn_setcache, 3},      // 111
    {cmdsyn_lssite, 3},        // 112
    {cmdsyn_setsite, 3},       // 113
    {cmdsyn_findfixes, 3},     // 114
    {cmdsyn_scheduler, 3},     // 115
    {cmdsyn_update, 3},        // 116
    {cmdsyn_get, 3},           // 117
    {cmdsyn_mkactivity, 3},    // 118
    {cmdsyn_rmactivity, 3},    // 119
    {cmdsyn_mkfolder, 3},      // 120
    {cmdsyn_rmfolder, 3},      // 121
    {cmdsyn_mkproject, 3},     // 122
    {cmdsyn_rmproject, 3},     // 123
    {cmdsyn_mkstream, 3},      // 124
    {cmdsyn_rmstream, 3},      // 125
    {cmdsyn_chmaster, 1},      // 126
    {cmdsyn_lsmaster, 1},      // 127
    {cmdsyn_reqmaster, 1},     // 128
    {cmdsyn_setactivity, 3},   // 129
    {cmdsyn_chfolder, 3},      // 130
    {cmdsyn_chproject, 3},     // 131
    {cmdsyn_chstream, 3},      // 132
    {cmdsyn_chactivity, 3},    // 133
    {cmdsyn_mkcomp, 3},        // 134
    {cmdsyn_rmcomp, 3},        // 135
    {cmdsyn_lscomp, 3},        // 136
    {cmdsyn_mkbl, 3},          // 137
    {cmdsyn_rmbl, 3},          // 138
    {cmdsyn_chbl, 3},          // 139
    {cmdsyn_lsbl, 3},          // 140
    {cmdsyn_diffbl, 3},        // 141
    {cmdsyn_lsfolder, 3},      // 142
    {cmdsyn_lsproject, 3},     // 143
    {cmdsyn_lsstream, 3},      // 144
    {cmdsyn_lsactivity, 3},    // 145
    {cmdsyn_deliver, 3},       // 146
    {cmdsyn_rebase, 3},        // 147
    {cmdsyn_setplevel, 3},     // 148
    {cmdsyn_mkpolicy, 3},      // 149
    {cmdsyn_lspolicy, 3},      // 150
    {cmdsyn_rmpolicy, 3},      // 151
    {cmdsyn_mkrolemap, 3},     // 152
    {cmdsyn_lsrolemap, 3},     // 153
    {cmdsyn_rmrolemap, 3},     // 154
    {cmdsyn_chpolicy, 3},      // 155
    {cmdsyn_chrolemap, 3},     // 156
    {cmdsyn_cppolicy, 3},      // 157
    {cmdsyn_cprolemap, 3},     // 158
    {cmdsyn_abspath, 3},       // 159
    {cmdsyn_settask, 3},       // 160
    {cmdsyn_lstask, 3},        // 161
    {cmdsyn_chtask, 3},        // 162
    {cmdsyn_lsprovider, 3},    // 163
    {cmdsyn_mkcmprovider, 3},  // 164
    {cmdsyn_rmprovider, 3},    // 165
};

const cmdsyn_flag_entry_t* cmdsyn_get_cmdflags(void) {
  return cmdsyn__names;
}

}  // extern "C"
