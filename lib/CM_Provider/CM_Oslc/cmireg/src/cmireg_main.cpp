// cmireg - registers the credentials the change-management integration's
// providers log on with; runs on the integration tools' command loop.
#include "cmireg.h"
#include "tool/tool_main.h"

int main(int argc, char** argv) {
  static const tool_program_t program = {"cmireg",
                                         cmi_register_cmdsyn_get_cmdflags(),
                                         cmi_register_cmdsyn_proc_table,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr};
  tool_program_main(argc, argv, &program);
}
