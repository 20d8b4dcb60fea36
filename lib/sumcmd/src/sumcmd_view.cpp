// sumcmd_view.cpp - mkview -stream: the view is made by mkview itself, then
// attached to the stream and given the stream's config spec; a view that
// cannot be attached is removed again.
#include <unistd.h>

#include <cstring>

#include "cmd/cmd_admin_args.h"
#include "ks/imsg.h"
#include "sum/sum_stream.h"
#include "sum/sum_view.h"
#include "sumcmd/sumcmd.h"

extern "C" {

int sumcmd_mkview(cmd_mkview_args_t* args) {
  if (!args) return 1072;
  const char* sel = args->stream;
  SUM_Stream stream;
  SUM_String sname;
  if (sel) {
    if (SUM_Stream::construct_from_selector(sel, SUM_Vob(), 1, stream) != 0) {
      imsg_print(IMSG_ERROR, nullptr, -1, "Unable to find stream \"%s\".\n", sel);
      imsg_print(IMSG_ERROR, nullptr, -1, "Cannot attach view to stream \"%s\".\n", sel);
      return 1001;
    }
    SUM_Project project;
    int is_template = 0;
    stream.project(project);
    if (project.is_template_project(is_template) != 0) return 1001;
    if (is_template) {
      imsg_print(IMSG_ERROR, nullptr, -1, "Attaching a view to stream template is not allowed.\n");
      return 1001;
    }
    if (!args->snapshot) {
      // Views of the integration stream share derived objects by default.
      SUM_Stream integration;
      int st = project.default_integration_stream(integration);
      if (st) return st;
      if (integration == stream) {
        if (!args->nshareable_dos) args->shareable_dos = 1;
      } else if (!args->shareable_dos) {
        args->nshareable_dos = 1;
      }
    }
    stream.name(sname);
  }
  if (cmd_mkview(args) != 0) return 1001;
  if (!sel) return 0;
  int st = sum_view_attach_stream(args->tag, sel);
  if (st == 0) {
    imsg_print(IMSG_OUTPUT, nullptr, -1, "Attached view to stream \"%s\".\n", (const char*)sname);
    cmd_setcs_args_t cs;
    std::memset(&cs, 0, sizeof cs);
    cs.revision = CMD_SETCS_ARGS_REVISION;
    cs.area = args->area;
    cs.tag = args->tag;
    cs.source = CMD_SETCS_STREAM;
    cs.force = 1;
    // A snapshot view takes a new spec from inside its copy area.
    char back[4096];
    const bool moved = args->snapshot && args->snapshot_pname && getcwd(back, sizeof back) &&
                       chdir(args->snapshot_pname) == 0;
    st = cmd_setcs(&cs);
    if (moved && chdir(back) != 0) st = st ? st : 1001;
    if (st == 0) return 0;
    sum_view_detach_stream(args->tag);
  }
  imsg_print(IMSG_OUTPUT, nullptr, -1, "Removing the view.\n");
  cmd_rmview_args_t rm;
  std::memset(&rm, 0, sizeof rm);
  rm.revision = CMD_RMVIEW_ARGS_REVISION;
  rm.area = args->area;
  rm.tag = args->tag;
  rm.force = 1;
  cmd_rmview(&rm);
  return 1001;
}

}  // extern "C"
