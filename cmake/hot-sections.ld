/* Optimised trees linked with lld: the start-up code and the call stubs of
 * every library and program lie just before its code, next to the hot
 * functions laid out first (cmake/hot-functions.txt). After the code they
 * made every command map the last read-around window of each object. The
 * C runtime's own frame and clone-table calls (crtbegin), which each load
 * and exit of an object runs, lie there too: the ordering left them behind
 * the hot functions, in a window of code the commands do not otherwise run.
 *
 * Long string literals (messages, usage and help texts: read only when
 * said) lie after the other read-only data instead of between the short
 * strings and the tables: the tables and constants every run reads (option
 * tables, catalogs) then lie near the short names and the loader's tables,
 * rather than a window or two further on. The compiler's pooled constants
 * (a few KiB, read by the hot code) come first, next to the loader's tables,
 * instead of behind every object's own read-only data.
 *
 * Each command catalog's row numbers and text offsets (libcmd's
 * cmd_catalog.cpp, compiled with a section per object), which every message
 * said looks up, lie next to the pooled constants too: behind the catalogs'
 * texts they made a command that says one message map two windows more. */
SECTIONS {
  .rodata : { *(.rodata.cst*) *(.rodata.*cmd__packed*5indexE .rodata.*cmd__packed*2atE) *(.rodata .rodata.str1.1 .rodata.[!s]*) }
  .rodata.long : { *(.rodata.str1.8) *(.rodata.str1.16) *(.rodata.str1.32) *(.rodata.str*) }
  .gcc_except_table : { *(.gcc_except_table .gcc_except_table.*) }
  .eh_frame_hdr : { *(.eh_frame_hdr) }
  .eh_frame : { KEEP(*(.eh_frame)) }
  .init : { KEEP(*(SORT_NONE(.init))) }
  .fini : { KEEP(*(SORT_NONE(.fini))) }
  .plt : { *(.plt) *(.iplt) }
  .text.crt : { *crtbegin*.o(.text) }
} INSERT BEFORE .text;
