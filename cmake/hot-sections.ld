/* Optimised trees linked with lld: the start-up code and the call stubs of
 * every library and program lie just before its code, next to the hot
 * functions laid out first (cmake/hot-functions.txt). After the code they
 * made every command map the last read-around window of each object. */
SECTIONS {
  .init : { KEEP(*(SORT_NONE(.init))) }
  .fini : { KEEP(*(SORT_NONE(.fini))) }
  .plt : { *(.plt) *(.iplt) }
} INSERT BEFORE .text;
