/*
 * diff_msg.cc - the "diff" message catalog of the diff/merge program and
 * its report writers (library "diff_bin", facility 63), by zero-based
 * index.  Indexes 80 and 81 are not used.  Index 86 is this program's own
 * refusal of more files than a session can hold.
 */
#include <afd/afd.h>

namespace {

const char* const diff_texts[] = {
    "Diff kind unknown (%d)\n",
    "\001\0011B*** Automatic:\001\0010B ",
    "Keeping \001\0011BORIGINAL\001\0010B entry from file 1 (BASE)\n",
    "Applying \001\0011BREMOVE\001\0010B from directory %d\n",
    "Applying \001\0011BADDITION\001\0010B from directory %d\n",
    "Applying \001\0011BRENAME\001\0010B from directory %d\n",
    "Applying \001\0011BNEW OBJECT\001\0010B from directory %d\n",
    "Do you want the DELETE made in dir %d? ",
    "Do you want the RENAME made in dir %d? ",
    "Do you want the INSERT made in dir %d? ",
    "Do you want the NEW OBJECT made in dir %d? ",
    "[ old link text %s]",
    "[ new link text %s]",
    "-----[ %sLink text changed from %s]-----\n",
    "File type of entry \"%s\" unknown.\n",
    "-----[ %sObject changed from %s]-----\n",
    "[ old object %s]",
    "[ new object %s]",
    "[ removed %s]",
    "[ %s]",
    "-----[ %sdeleted %s]-----\n",
    "[ added %s]",
    "-----[ %sadded %s]-----\n",
    "[ renamed %s]",
    "[ renamed to %s]",
    "-----[ %srenamed to %s]-----\n",
    "directory %d ",
    "<<< directory %d: %s\n",
    ">>> directory %d: %s\n",
    "Directories are identical\n",
    "Files are identical\n",
    "Trivial merge: \"%s\" is same as base \"%s\".\n",
    "Copying \"%s\" to output file.\n",
    "Option requires a pathname as an argument.\n",
    "Option requires an integer number of columns.\n",
    "Output device is a file or does not support X-windows.\n",
    "Unable to invoke \"xterm\": %s\n",
    "Too few files were specified for compare or merge.\n",
    "An output pathname must be specified to Merge.\n",
    "An output pathname may NOT be given to Compare.\n",
    "Output file already exists \"%s\".\n",
    "Trouble accessing file \"%s\": %s\n",
    "No base file specified: no automatic decisions will be made.\n",
    "********************************\n",
    "<<< file %d: %s\n",
    ">>> file %d: %s\n",
    "Trouble removing file \"%s\": %s\n",
    "\nType ^C to exit ...\n",
    " file %d",
    "%sc%s%s\n",
    "---\n",
    "%sd%d%s\n",
    "%da%s%s\n",
    "%s-|-%s\n",
    "[changed %s%s]",
    "[changed to %s%s]",
    "[deleted %s%s]",
    "[after %d%s]",
    "[deleted/moved %s%s]",
    "[after %d now %s%s]",
    "[after %d%s]",
    "[inserted %s%s]",
    "[after %d was %s%s]",
    "[inserted/moved %s%s]",
    "%s |",
    "%s+|",
    "%s-|",
    " %s\n",
    " %s+\n",
    "-\n",
    "< %s",
    "> %s",
    "< %s",
    "> %s",
    "-----[%s%s changed to %s%s]-----\n",
    "---\n",
    "-----[deleted %s%s after %d%s]-----\n",
    "-----[deleted/moved %s%s after %d (now at %s)%s]-----\n",
    "-----[after %d%s inserted %s%s]-----\n",
    "-----[after %d%s inserted/moved %s (was at %s)%s]-----\n",
    "", /* not used */
    "", /* not used */
    "Option requires an integer as an argument.\n",
    "The favor_contrib option is out of range.\n",
    "A favor_contrib option may only be given in a blank_ignore Merge.\n",
    "Usage:\n  Compare files:\n    tolvdiff [ -dif/f_format | -ser/ial_format | -col/umns n ]\n    "
    "          [ -hea/ders_only | -qui/et | -sta/tus_only ] [ -b/lank_ignore ]\n              "
    "pname1 pname2 ...\n\n  Merge files:\n    tolvdiff -out output-pname [ -bas/e pname ]\n        "
    "      [ -q/uery | -qal/l | -qnt/rivial | -abo/rt ]\n              [ -dif/f_format | "
    "-ser/ial_format | -col/umns n ]\n              [ -hea/ders_only | -qui/et | -sta/tus_only ][ "
    "-b/lank_ignore ]\n              [ -favor/_contrib n (base=1,...) ] pname1 pname2 ...\n",
    "Too many files were specified for compare or merge (at most %d).\n",
};

const uint16_t diff_numbers[] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
    23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
    45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66,
    67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87};

static_assert(sizeof diff_texts / sizeof diff_texts[0] == 87, "diff catalog holds 87 messages");
static_assert(sizeof diff_numbers / sizeof diff_numbers[0] == 87, "one number per message");

const imsg_catalog_t diff_catalog = {"diff_bin", "diff", 63, 87, diff_texts, diff_numbers};

}  // namespace

extern "C" const imsg_catalog_t* _diff_diff_msg_table_adr(void) {
  return &diff_catalog;
}
