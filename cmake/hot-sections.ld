/* Optimised trees linked with lld: the start-up code and the call stubs of
 * every library and program lie just before its code, next to the hot
 * functions laid out first (cmake/hot-functions.txt). After the code they
 * made every command map the last read-around window of each object. The
 * C runtime's own frame and clone-table calls (crtbegin), which each load
 * and exit of an object runs, lie there too: the ordering left them behind
 * the hot functions, in a window of code the commands do not otherwise run. */
SECTIONS {
  .init : { KEEP(*(SORT_NONE(.init))) }
  .fini : { KEEP(*(SORT_NONE(.fini))) }
  .plt : { *(.plt) *(.iplt) }
  .text.crt : { *crtbegin*.o(.text) }
} INSERT BEFORE .text;
