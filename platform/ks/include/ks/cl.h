/*
 * ks/cl.h - command-line option parser.
 *
 * cl_parse_argv takes an argument vector (element 0 is the program name)
 * and a getopt-style option string ("f:" takes a value).  The caller then
 * alternates: cl_getopt_long hands back options in order until the next
 * operand, cl_getarg_noopt hands back operands until the next option.
 *
 *   "-abc"        three letters (a letter with a value takes the rest of
 *                 the word, or the next word)
 *   "--name[=v]"  a long option: letter 0, *longopt the text after "--"
 *   "--"          ends the options: every later word is an operand
 *   "-"           an operand
 *
 * Errors do not stop the parse: an unknown letter returns '?', a missing
 * value ':'; cl_errtext and cl_erropt then describe it.
 */
#ifndef KS_CL_H
#define KS_CL_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cl_parser cl_handle_t;

/* Null when argv is null or the parser cannot be made. */
cl_handle_t* cl_parse_argv(int argc, char* const* argv, const char* optstring);
/* Next option: its letter, 0 for a long option, '?' or ':' on an error,
 * -1 when the next word is an operand or the words are exhausted. */
int cl_getopt_long(cl_handle_t* h, const char** optarg, const char** longopt);
/* Next operand, or null when the next word is an option or none is left. */
const char* cl_getarg_noopt(cl_handle_t* h);
/* Nonzero while words remain. */
int cl_more(const cl_handle_t* h);
const char* cl_errtext(const cl_handle_t* h);
const char* cl_erropt(const cl_handle_t* h);
void cl_destroy(cl_handle_t** h);

#ifdef __cplusplus
}
#endif

#endif /* KS_CL_H */
