/*
 * tbs/vpath.h - view roots, version-extended pathnames, the file-system
 * driver's presence and the user's comment profile.
 *
 * A version-extended pathname is a pathname, the extension mark "@@" and a
 * version or branch path ("f@@/main/3").  The view root is the directory
 * under which views appear by tag: $TOLVANE_VIEW_ROOT when it holds an
 * absolute path, else "<product home>/view".
 *
 * Comment profile: the text file named by $TOLVANE_PROFILE, else
 * "$HOME/.tolvane_profile".  One rule per line, "#" starts a comment:
 *   <command> <option word> ...
 * A rule for "*" applies to every command without a rule of its own.
 */
#ifndef TBS_VPATH_H
#define TBS_VPATH_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TBS_VER_EXT_MARK "@@"
enum { TBS_ST_TOO_SMALL = 1084 };

/* The view root, or with a non-empty tag the directory of that view under
 * it, into buf.  0, or TBS_ST_TOO_SMALL. */
int tbs_view_root(char* buf, size_t size, const char* tag);

/* Bit 0: the versioning file-system driver is absent (always, here). */
enum { TBS_KFS_ABSENT = 1 };
int tbs_kfs_ws_flags(void);

/* pname, the extension mark and ext (nothing after the mark when ext is
 * null or empty) into buf.  0, TBS_ST_TOO_SMALL, or 1072 for a null
 * pathname. */
int tbs_version_ext_pname(char* buf, size_t size, const char* pname, const char* ext);
/* Removes every extension mark that ends a component ("a@@/b@@" becomes
 * "a/b") in place; returns path. */
char* tbs_strip_ver_ext_chars(char* path);
/* 1 when pname holds the extension mark. */
int tbs_pname_contains_version_suffix(const char* pname);

/* The index (0 .. nwords-1) of the first of words that the profile sets
 * for command into *value, or -1 when it sets none of them (or there is no
 * profile).  0, or 1072 for a null argument. */
int tbs_multi_check_profile(const char* command, const char* const* words, int nwords, int* value);
/* The same over a profile text already read (len bytes, not terminated). */
int tbs_profile_check_text(const char* text, size_t len, const char* command,
                           const char* const* words, int nwords, int* value);

#ifdef __cplusplus
}
#endif

#endif /* TBS_VPATH_H */
