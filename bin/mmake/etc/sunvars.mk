# Built-in macros of the Sun dialect.
AR = ar
ARFLAGS = rv
AS = as
CC = cc
CCC = CC
CXX = $(CCC)
LD = ld
LEX = lex
YACC = yacc
RM = rm -f
COMPILE.c = $(CC) $(CFLAGS) $(CPPFLAGS) -c
COMPILE.cc = $(CCC) $(CCFLAGS) $(CPPFLAGS) -c
LINK.c = $(CC) $(CFLAGS) $(CPPFLAGS) $(LDFLAGS)
OUTPUT_OPTION = -o $@
