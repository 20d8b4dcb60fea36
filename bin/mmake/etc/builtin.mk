# Built-in macros and suffix rules of the standard dialect.
.SUFFIXES: .o .c .cc .cpp .s .y .l .a .h
AR = ar
ARFLAGS = rv
AS = as
CC = cc
CXX = c++
LD = ld
LEX = lex
YACC = yacc
RM = rm -f
.c.o:
	$(CC) $(CFLAGS) $(CPPFLAGS) -c $<
.cc.o:
	$(CXX) $(CXXFLAGS) $(CPPFLAGS) -c $<
.cpp.o:
	$(CXX) $(CXXFLAGS) $(CPPFLAGS) -c $<
.s.o:
	$(AS) $(ASFLAGS) -o $@ $<
.c:
	$(CC) $(CFLAGS) $(CPPFLAGS) $(LDFLAGS) -o $@ $<
