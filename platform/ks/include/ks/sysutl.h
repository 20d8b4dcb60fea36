/*
 * ks/sysutl.h - facts about the running process and its client: the user
 * name of the running identity, the product's tool folder, the kind of
 * client the process serves, and the listener through which a web client
 * runs a program on its own side.
 *
 * The client kinds start off (a plain command line) and are switched on by
 * the programs that serve such clients.  The tool folder is "<home>/bin",
 * with the product home of tbs/product.h (TOLVANE_HOME when it is an
 * absolute path, else "/var/lib/tolvane").
 */
#ifndef KS_SYSUTL_H
#define KS_SYSUTL_H

#include <stddef.h>
#include <stdint.h>

#include "ks/sysutl_user.h" /* the user-name lookups */

#ifdef __cplusplus
extern "C" {
#endif

/* Stores "<tool folder>/<name>" in buf (the folder itself for a null or
 * empty name).  The quoted form encloses the path in double quotes.  A name
 * that is absolute or has a ".." component is refused.  0, or nonzero when
 * refused or cut (an empty text is then stored when size > 0). */
int ks_product_tool_dir(const char* name, char* buf, size_t size);
int ks_product_tool_dir_quoted(const char* name, char* buf, size_t size);

/* Whether the process serves graphical prompts, the graphical explorer
 * client or a web client; each is off until its setter turns it on. */
int ks_force_gui(void);
int ks_gex_dynamic(void);
int ks_web_gui(void);
void ks_set_gex_dynamic(int on);
void ks_set_web_gui(int on);

/* The listener a web back end registers to run a program on behalf of its
 * remote client.  `proc` receives the argument vector (program first,
 * null-terminated; never a shell line) and answers 0 when the program ran
 * to its end.  All fields zero means no listener. */
typedef int (*sysutl_redirect_proc_t)(void* ctx, const char* const* argv);
typedef struct sysutl_redirect_listener {
  sysutl_redirect_proc_t proc; /* runs the program, or null */
  void* ctx;                   /* handed to proc */
  uintptr_t cookie;            /* the back end's own word */
} sysutl_redirect_listener_t;

/* Runs argv through the listener.  0, or nonzero when there is no listener
 * or the program could not be run. */
int sysutl_invoke_general_redirect_with_listener(const char* const* argv,
                                                 const sysutl_redirect_listener_t* listener);

/* Reads a prompt program's output file into a new malloc block (the caller
 * frees it), NUL-terminated; files over 16 MiB are refused.  0, or -1 with
 * errno. */
int imsg_read_outfile(const char* path, char** text);

/* The user's shell: its program path, its program name (the path's last
 * component) and its run-one-command option ("-c").  $SHELL when it holds
 * an absolute path, else /bin/sh.  0, or 1 when a text does not fit. */
int sysutl_get_shell_info(char* path, size_t path_size, char* name, size_t name_size, char* option,
                          size_t option_size);
/* The home directory of `login` (null: the process's user) from the user
 * database.  0, or 1 when the user is unknown or the text does not fit. */
int sysutl_get_homedir(const char* login, char* buf, size_t size);
/* Runs argv[0] (a path, or a name looked up along $PATH) with argv, output
 * passed through, and waits.  0 with *status the exit status, or -1 with
 * errno when it could not be started. */
int sysutl_invokev_redirect(const char* const* argv, int* status);
/* The program `name` along $PATH into buf; 0, or 1 when none is found. */
int sysutl_find_program(const char* name, char* buf, size_t size);

/* Opens a help page: the viewer named by $TOLVANE_HELP_VIEWER, else
 * xdg-open, started with the argument vector {viewer, page} (never a shell
 * line); with neither, the page's path is printed on standard output.  0,
 * or nonzero when the viewer could not be started or failed. */
int sysutl_help_open(const char* page);

#ifdef __cplusplus
}
#endif

#endif /* KS_SYSUTL_H */
