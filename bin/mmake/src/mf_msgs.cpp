// mf_msgs.cpp - the message catalogs of the make engine's modules.  Each
// catalog is named after its module's path under "mmake_bin"; entries no
// code prints are kept so that indexes match the catalog numbering.

#include "mf_int.h"

namespace {

imsg_catalog_t mf__catalog(const char* name, uint16_t facility, const char* const* texts,
                           uint16_t count) {
  return imsg_catalog_t{"mmake_bin", name, facility, count, texts, nullptr};
}

const char* const kMf[] = {
    "Null makefile symbol table handle\n",
    "Null target handle\n",
    "Malformed macro definition \"%s\"\n",
    "# --- Active make-related environment variables ---\n",
    "#\t%s=%s\n",
};

const char* const kMfc[] = {
    "Unable to build \"%s\".\n",
    "Malformed macro definition \"%s\"\n",
    "Unable to connect to view server for \"%s\"\n",
    "Value of environment variable \"%s\" is too long\n",
    "Unable to initialize macro table\n",
    "The following options specs will be parsed:\n",
    "Unable to parse options specifications\n",
    "No target description file\n",
    "Done parsing target descriptions\n",
    "The following description files will be parsed:\n",
    "Unable to release target symbol table\n",
    "Unable to cleanup builder macro definition table\n",
    "Unable to cleanup makefile I/O\n",
    "Null macro table\n",
    "Unable to determine user name to find personal build options spec\n",
    "Unable to get password entry for home directory to find personal build options spec\n",
    "Unable to determine existence of build options spec \"%s\" - %s\n",
    "mfc_init_parse_params: New MAKEFLAGS: \"%s\"\n",
    "mfc_init_parse_params: New MAKEARGS: \"%s\"\n",
    "mfc_init_parse: New TOLVANE_BLD_OPTIONS_SPECS: \"%s\"\n",
    "Combined length of alternate build options spec pathnames exceeds implementation limit of %d "
    "characters\n",
    "Build options spec pathnames: \"%s\"\n",
    "Unable to resolve build options spec pathname \"%s\" - %s\n",
    "BOS file not found: %s\n",
};

const char* const kMfUtl[] = {
    "Shell Command is : %s\n",
    "Cmd exit status = %d, errno = %d\n",
    "Unable to putenv \"%s\"\n",
    "Null macro name - unable to putenv\n",
    "Unable to check existence of \"%s\" - %s\n",
};

const char* const kMfInit[] = {
    "Unable to access builtin makefile \"%s\" - %s\n",
};

const char* const kMfParser[] = {
    "File \"%s\", line %d\n",
    "Double colon rule after earlier single colon rule, target \"%s\".\n",
    "Single colon rule after earlier double colon rule, target \"%s\".\n",
    "",
    "",
    "",
    "Invalid makefile compatibility variant (%ld)\n",
    "Recognized macro def. Name: \"%s\",  Value: \"%s\"\n",
    "Recognized tgt-scoped macro def. Name: \"%s\",  Value: \"%s\"\nTargets:\n",
    "Parser done - returning...\n\n",
    "Recognized double colon target rule.\n",
    "Recognized single colon target rule.\n",
    "Target list:\n",
    "Depends list:\n",
    "Build Script:\n",
    "Recognized .PATH rule with list:\n",
    "Recognized .PATH rule for suffix \"%s\". List is:\n",
    "",
    "%s recognized %s special target\n",
    "%s recognized %s special target with list:\n",
    "Syntax error in file \"%s\", line %d, column %d\n",
    "",
    "Recognized vpath directive for pattern \"%s\"; List is:\n",
    "Exporting macro def. Name: \"%s\",  Value: \"%s\"\n",
    "File \"%s\", Before line %d\n",
    "Target pattern:\n",
    "Dependency pattern list:\n",
    "Recognized static pattern rule.\n",
    "Static pattern rules must contain precisely one target-pattern.\n",
    "Syntax error in file \"%s\" near line %d\n",
    "Override macro def. Name: \"%s\",  Value: \"%s\"\n",
    "Target pattern contains no `%%'.\n",
    "Target \"%s\" doesn't match the target pattern \"%s\".\n",
    "Unexporting macro def. Name: \"%s\",  Value: \"%s\"\n",
    "Recognized override tgt-scoped macro def. Name: \"%s\",  Value: \"%s\"\nTargets:\n",
    "Empty target list for .JAVA_TGTS.\n",
    ".JAVAC rules ignore dependencies.\n",
    "Rules with multiple targets may not build correctly in parallel,\n",
    "unless they are declared as a 'target group', like this:\n",
    "\ta + b:\n",
    "or as patterns in GNU compatibility, like this:\n",
    "\t%%.a %%.b:\n",
    "Empty target list for %s\n",
};

const char* const kMfTgt[] = {
    "First target definition for \"%s\"\n",
    "Empty target list for dependency rule.\n",
    "Additional target definition for \"%s\"\n",
    "",
    "Too many command lines for \"%s\"\n",
    "Too many build scripts for target \"%s\"\n",
    "Only the first build script will be used\n",
    "Suffix list is empty\n",
    "Didn't find suffix rule dependency \"%s\" - %s\n",
    "Target \"%s\" - \"%s\" not present in suffix list.\n",
    "Suffix list updated via \"%s\" rule. New list is:\n",
    "Attempt to build invalid target: \"%s\".",
    "Can't infer target definition for \"%s\"\n",
    "Inferred target definition via suffix rules for \"%s\".\n",
    "Inferred build script template for \"%s\"\n",
    "\"%s\" entered in target table but instance list is empty.\n",
    "Applying suffix rule \"%s\" to \"%s\"\n",
    "Makefile Parser failed\n",
    "Unable to strip leaf from target pathname \"%s\".\n",
    "Unable to strip suffix from target leaf name \"%s\".\n",
    "",
    "Unable to expand \"%s\"\n",
    "Applying .DEFAULT definition to \"%s\".\n",
    "Precious target list updated via \"%s\" rule. New list is:\n",
    "Unable to check existence of \"%s\" to apply suffix rule\n",
    "Unable to concatenate search directory \"%s\" and dependency \"%s\" - result too large for "
    "buffer\n",
    "Unable to locate target symbol table entry for \"%s\"",
    "Multiple dependency patterns in pattern matching rule rule - processing target \"%s\"\n",
    "Unable to find pattern matching wildcard character in \"%s\"\n",
    "More than one %% pattern on right hand side of pattern matching rule\n",
    "",
    "",
    "Unable to locate target symbol table entry for pattern matching rule \"%s\"\n",
    "Found archive target. Lib: \"%s\", member: \"%s\"\n",
    "New .NULL suffix is \"%s\"\n",
    "Makefile name \"%s\" is too long for internal buffer\n",
    "Malformed macro definition \"%s\"",
    "Recursive Make list updated via \"%s\" rule. New list is:\n",
    "Length of dependency list is too large for internal buffer \"%s\"\n",
    "Ignoring search list pathname \"%s\" (from \"%s\") - too large for internal buffer\n",
    "Extra colon in search list \"%s\" (from \"%s\")\n",
    "Main target list updated via \"%s\" rule. New list is:\n",
    "",
    "Found null archive member name \"%s\"\n",
    "Macro expansion removed pattern char. Original dep: %s . New dep : %s\n",
    "Build scripts were specified for both \"%s\" and \"%s\".\n",
    "These targets are considered equivalent due to the use of vpath.\n",
    "The script for \"%s\" will be used.\n",
    "Phony target list updated. New list is:\n",
    "\"%s\" appears both in a target group and \"%s\".\nThese are mutually exclusive; the target "
    "group will be treated as unrelated targets.\n",
    "\"%s\" appears both in a target group and \"%s\".\nThe latter typically is used only with "
    "implicit co-targets.\n",
    "Malformed target group; list will be treated as unrelated targets:\n",
    "Mixed implicit and normal rules:\n",
    "",
    "\"%s\" is being added to a new target group\n",
    "for a .JAVAC class dependency cycle, but was not declared\n",
    "in the makefile.  This is possibly a makefile bug.\n",
    "\"%s\" is being added to a new target group\n",
    "for a .JAVAC class dependency cycle, but was already\n",
    "declared in another target group.  Makefiles using .JAVAC\n",
    "should not declare .class target groups, but let .JAVAC\n",
    "discover the groups.\n",
};

const char* const kMfIo[] = {
    "No description files specified\n",
    "Can't open \"%s\" - too many files open\n",
    "New I/O buffer - %lu not large enough\n",
    "Processing description file \"%s\"\n",
    "Length of line exceeds internal limit\n",
    "Text of line was: %s",
    "'else' directive without prior 'if'\n",
    "'endif' directive without prior 'if'\n",
    "Conditionals nested too deeply. Maximum is %d\n",
    "Illegal include file syntax \"%s\"\n",
    "Include file pathname \"%s/%s\" too large for internal buffers\n",
    "Unable to open include file \"%s\": %s\n",
    "File \"%s\", line %d\n",
    "Invalid multibyte character: %s\n",
    "Invalid wide char: %c\n",
};

const char* const kMfCond[] = {
    "Illegal conditional evaluation operation\n",
    "Invalid syntax in conditional line\n",
};

const char* const kMfLexer[] = {
    "Found double colon\n",
    "Found single colon\n",
    "Found SILENT end_of_line\n",
    "Found AUDIBLE end_of_line\n",
    "Makefile syntax variant not yet supported. Parsing for standard makefile syntax.\n",
    "Ignoring whitespace\n",
    "Found continuation character\n",
    "Found macro definition:\n\t",
    "Found comment\n",
    "Found include of: ",
    "Found build script template line:\n",
    "Found filename: ",
    "Name: \"%s\", Value: \"%s\"\n",
    "Malformed archive construct \"%s\"\n",
    "Found special target name: ",
    "Line of description file exceeded length of buffer.\n",
    "Unable to expand macro.\n",
    "Unable to push text into input buffer.\n",
    "Unable to unput text into input buffer.\n",
    "Include directive with no filename\n",
    "Found archive construct: ",
    "Found ATTRIBUTE: ",
    "Possible continuation character (\\) followed by whitespace on or near line %d.\n",
    "Found target-scoped token\n",
    "Expanding macro string: \n",
    "Ignoring extraneous text found in vpath directive.\n",
    "Shell command \"%s\" returned status %d\n",
    "Ignoring plus sign\n",
    "Unmatched '%c'\n",
    "Found shell command expression\n",
    "Found colon (:) at end of filename \"%s\"\n",
    "Unrecognized character \"%s\"\n",
    "Circular definition for macro \"%s\"\n",
    "Bad multibyte char \"%s\"\n",
    "Can't convert wide char to multibyte\n",
    "Function %s\n",
    "Function %s - Enter\n",
    "Function %s - Exit\n",
    "Function %s - Exit with ERROR\n",
    "No file name for 'include'\n",
    ".LIBPATTERNS element `%s' is not a good pattern\n",
};

const char* const kTolvmake[] = {
    "%s (%s)\n",
    "Usage: tolvmake [-f makefile]... [-ukinservwdpqcUNR]\n"
    "                 [-J num] [-B bldhost-file]\n"
    "                 [-C compat_mode] [-V | -M] [-O | -T | -F]\n"
    "                 [-A BOS-file]... [macro=value...] [target-name...]\n",
    "cl_getopt returned unexpected value \"%c\"\n",
    "Null cl handle returned from cl_parse_argv\n",
    "Unrecognized compatibility directive \"%s\"\n",
    "-I/--include-dir are only valid in certain compatibility modes\n",
    "The -%c option is not supported on this platform - ignoring it...\n",
    "Invalid -J argument: \"%s\"\n",
    "",
    "",
    "The -q option is not supported with -J\n",
    "-b/--no-builtin-variables is only valid in GNU-compat mode\n",
    "Bad MAKEFLAGS EV",
    "Malformed makeflags string %s - ignored\n",
    "Cannot copy makeflags; EV value too long\n",
    "Command-line flags O, F, and T are mutually exclusive\n",
    "Bad option (%s)\n",
    "",
    "Option \"%s\" requires argument\n",
    "unknown debug level specification '%s'.  Stop.\n",
    "--directory is only valid in GNU-compat mode\n",
    "",
    "Command-line flag: %s\n",
    "Makeflags flag: %s\n",
    "New argv[%d]: %s\n",
    "",
    "(This option requires an installed brkd server.)\n",
    "The %s compatibility mode has been obsoleted.  The %s mode is being used instead.\n",
};

const char* const kBldrMacro[] = {
    "Macro expansion with no ending delimiter: \"%s\"\n",
    "Mismatched macro delimiters: \"%s\"\n",
    "Macro name exceeded length of supplied buffer (%d bytes)\n\t\"%s\"\n",
    "Malformed macro expansion: \"%s\"\n",
    "Macro pattern string exceeded length of supplied buffer (%d bytes)\n\t\"%s\"\n",
    "Macro derivation string exceeded length of supplied buffer (%d bytes)\n\t\"%s\"\n",
    "Macro expansion with no starting delimiter: \"%s\"\n",
    "Evaluated macro \"%s\" - undefined. Expanded to null string.\n",
    "Evaluated macro \"%s\", value: \"%s\"\n",
    "Macro value exceeds length of supplied buffer (%lu bytes)\n",
    "Defined macro \"%s\" with value \"%s\" in table %lu\n",
    "Found macro \"%s\" with value \"%s\" in table %lu\n",
    "Did not find macro \"%s\" in table %lu\n",
    "\"$(%s:%s=%s)\" = \"%s\"\n",
    "Expanded macro \"%s\" with EV value \"%s\"\n",
    "Expanded macros in: \"%s\"\n",
    "Result: \"%s\"\n",
    "Circular definition for macro \"%s\".\n",
    "Executing macro expansion shell command:\n\t\"%s\"\n",
    "Result of shell command:\n\t\"%s\"\n",
    "Macro recurse depth is %d\n",
    "Command \"%s\" returned status %d\n",
    "Malformed macro name \"%s\" in macro expansion \"%s\"\n",
    "Value of expansion function \"%s\" exceeds length of supplied buffer (%d bytes)\n\t\"%s\"\n",
    "Expansion function \"%s\" not implemented.\n",
    "Non-numeric %s argument to \"%s\" function: %s.\n",
    "Insufficient arguments to function \"%s\".\n",
    "Null definition for special macro \"%s\".\n",
    "undefined variable `%s'.\n",
    "$(javaclasses) returned paths not prefixed by %s\n",
    "Is it possible you meant %s to be the source root?\n",
    "$(javaclasses) defined source to destination mappings that did not\n",
    "cover %s :\n",
    "\t$(javaclasses %s, %s)\n",
    "$(javaclasses) was previously used to map %s\n",
    "to %s, and now to %s\n",
    "The first mapping will be ignored.\n",
    "$(javaclasses) source root \"%s\" cannot be accessed.\n",
    "$(javaclasses) destination root \"%s\" cannot be accessed.\n",
    "Function $(call %s) entered - args: \"%s\"\n",
    "Function $(call %s) done - result: \"%s\"\n",
    "Function $(call %s) returning error\n",
    "Function name resolved to \"%s\"\n",
    "Found a builtin function by name \"%s\". Created the macro \"%s\" for expansion\n",
    "No builtin function found by name \"%s\". Created the macro \"%s\" for expansion\n",
    "Function $(if) entered - condition: \"%s\", then : \"%s\", else : \"%s\"\n",
    "Function $(if %s) done - result: \"%s\"\n",
    "Function $(if %s) returning error\n",
    "condition \"%s\" evaluated to true\n",
    "condition \"%s\" evaluated to false\n",
    "Function $(%s) entered - args : \"%s%s%s\"\n",
    "Function $(%s) done - result : \"%s\"\n",
    "Function $(%s) returning error\n",
    "%s:%d:%s\n",
    "%s\n",
    // Limits of nesting and of evaluation, each naming the macro concerned.
    "Macro references nested too deeply in \"%s\". Maximum is %d\n",
    "Evaluations nested too deeply in macro \"%s\". Maximum is %d\n",
    "Too many evaluations in macro \"%s\" without a line of makefile text. Maximum is %lu\n",
};

const char* const kBldrOpts[] = {
    "Unable to add macro \"%s\" to environment variable list\n",
    "Null target list illegal\n",
    "\001\0011BProcessing build options from:\001\0010B\n",
    "Options definitions exceeded maximum size\n",
    "Macro %s - length of macro value longer than internal limit: %s\n",
    "Could not expand macro %s value %s\n",
    "Malformed EV def \"%s\"\n",
    "Hashed mf filename %s against mfs filename %s\n",
    "Mf filename %s already hashed against mfs filename %s\n",
    "Found hashed mf name %s for mfs name %s\n",
    "Environment variable \"%s...\":  name too long.  Ignoring.\n",
};

const char* const kBexecExec[] = {
    "", "", "", "", "", "", "", "", "", "", "", "Malformed build script\n",
};

const char* const kBsdmake[] = {
    "Missing closing parenthesis for %s().\n",
    "Missing right-hand-side of operator.\n",
    "String comparison operator should be either == or !=.\n",
    "Unknown operator \"%c%c\".\n",
    "Unimplemented conditional directive: \"%s\"\n",
    "Proceeding as if conditional evaluated FALSE\n",
    "Unclosed substitution for \"%s\" (missing '%c').\n",
    "Unknown modifier '%c'.\n",
    "Result is \"%s\".\n",
    "Malformed conditional \"%s\".\n",
    "Undefined variable \"%.*s\".\n",
    "Circular definition for macro \"%s\".\n",
    "Applying :%c to \"%s\"\n",
    "lhs = \"%s\", rhs = \"%s\", op = %.2s\n.",
};

const char* const kBsdmakeJob[] = {
    "One shell build script is:\n%s-------\n",
    "Shell \"%s\" not supported for one shell per build script execution mode\n",
};

const char* const kBldrScript[] = {
    "Build script template was empty for target \"%s\".\n",
    "Template line buffer:\n",
    "Line buffer returned from macro package:\n",
    "Error freeing internal macro table\n",
    "Build script hash is %lu\n",
    "Malformed build script in config record\n",
    "Attempt to copy null build script list\n",
    "Line of build script too long:\n\t\"%s\"\n",
    "Word in build script too long:\n\t\"%s\"\n",
    "Unable to substitute \"%s\" for \"%s\" in line of build script\n",
    "Unable to create diff of build scripts (no temp directory)\n",
    "Unable to create diff of build scripts (can't open \"%s\")\n",
    "Unable to create diff of build scripts (can't write \"%s\")\n",
};

#define MF_CAT(fn, name, fac, arr)                                                           \
  const imsg_catalog_t* fn(void) {                                                           \
    static const imsg_catalog_t c = mf__catalog(name, fac, arr, sizeof arr / sizeof arr[0]); \
    return &c;                                                                               \
  }

}  // namespace

extern "C" {
MF_CAT(_mf_mmake_msg_table_adr, "mf", 70, kMf)
MF_CAT(_mfc_mmake_msg_table_adr, "mf/mfc", 71, kMfc)
MF_CAT(_mf_utl_mmake_msg_table_adr, "mf/mf_utl", 72, kMfUtl)
MF_CAT(_mf_init_mmake_msg_table_adr, "mf/mf_init", 73, kMfInit)
MF_CAT(_mf_parser_mmake_msg_table_adr, "mf/mf_parser", 75, kMfParser)
MF_CAT(_mf_tgt_mmake_msg_table_adr, "mf/mf_tgt", 82, kMfTgt)
MF_CAT(_mf_io_mmake_msg_table_adr, "mf/mf_io", 79, kMfIo)
MF_CAT(_mf_cond_mmake_msg_table_adr, "mf/mf_cond", 80, kMfCond)
MF_CAT(_mf_lexer_mmake_msg_table_adr, "mf/mf_lexer", 81, kMfLexer)
MF_CAT(_tolvmake_mmake_msg_table_adr, "tolvmake", 76, kTolvmake)
MF_CAT(_bldr_macro_mmake_msg_table_adr, "mf/bldr_macro", 74, kBldrMacro)
MF_CAT(_bldr_opts_mmake_msg_table_adr, "mf/bldr_opts", 77, kBldrOpts)
MF_CAT(_bexec_exec_mmake_msg_table_adr, "bld/bexec_exec", 78, kBexecExec)
MF_CAT(_bsdmake_mmake_msg_table_adr, "mf/bsdmake", 83, kBsdmake)
MF_CAT(_bsdmake_job_mmake_msg_table_adr, "bld/bsdmake_job", 84, kBsdmakeJob)
MF_CAT(_bldr_script_mmake_msg_table_adr, "bld/bldr_script", 70, kBldrScript)
}
