# Built-in suffix rules of the Sun dialect.
.SUFFIXES: .o .c .cc .s .y .l .a .h
.c.o:
	$(COMPILE.c) $(OUTPUT_OPTION) $<
.cc.o:
	$(COMPILE.cc) $(OUTPUT_OPTION) $<
.c:
	$(LINK.c) -o $@ $< $(LDLIBS)
