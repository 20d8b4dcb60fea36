// tool_probe - a tool on the shared command loop whose commands answer
// what a test asks, for the loop's tests:
//   ok            status 0          fail    status 1001
//   same          status 1033       raise N a non-local exit with status N
//   echo words    prints "[words]"  quit / exit, help
//   cmdline ...   prints "[$TOLVANE_CMDLINE]"
//   sleep N       sleeps N seconds
#include "ks/pfm.h"
#include "tool/tool_main.h"
#include "tool/tool_parse.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const kTexts[] = {"Usage: probe ok\n",           "Usage: probe fail\n",
                              "Usage: probe same\n",         "Usage: probe raise status\n",
                              "Usage: probe echo words\n",   "Usage: probe quit\n",
                              "Usage: probe cmdline words\n"};
const imsg_catalog_t kCat = {"probe", "probe", 1, 7, kTexts, nullptr};

std::string rest(clp_hdl_t* hdl) {
  std::string out;
  char* word = nullptr;
  while (clp_get_next_arg(hdl, &word) == CLP_OK && word) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

int answer(clp_hdl_t* hdl, stg_area_t area, unsigned help, int usage, int status) {
  tool_parser p(hdl, area, &kCat, usage, 1001);
  if (p.help(help)) return 0;
  return status;
}

int probe_ok(clp_hdl_t* h, stg_area_t a, unsigned f) {
  return answer(h, a, f, 0, 0);
}
int probe_fail(clp_hdl_t* h, stg_area_t a, unsigned f) {
  return answer(h, a, f, 1, 1001);
}
int probe_same(clp_hdl_t* h, stg_area_t a, unsigned f) {
  return answer(h, a, f, 2, 1033);
}
int probe_raise(clp_hdl_t* h, stg_area_t a, unsigned f) {
  tool_parser p(h, a, &kCat, 3, 1001);
  if (p.help(f)) return 0;
  pfm_raise(std::atoi(rest(h).c_str()));
}
int probe_echo(clp_hdl_t* h, stg_area_t a, unsigned f) {
  tool_parser p(h, a, &kCat, 4, 1001);
  if (p.help(f)) return 0;
  std::printf("[%s]\n", rest(h).c_str());
  return 0;
}
int probe_quit(clp_hdl_t* h, stg_area_t a, unsigned f) {
  return tool_quit(h, a, f, &kCat, 5, 1001);
}
int probe_cmdline(clp_hdl_t* h, stg_area_t a, unsigned f) {
  tool_parser p(h, a, &kCat, 6, 1001);
  if (p.help(f)) return 0;
  const char* line = std::getenv("TOLVANE_CMDLINE");
  std::printf("[%s]\n", line ? line : "");
  return 0;
}
int probe_sleep(clp_hdl_t* h, stg_area_t, unsigned f) {
  if (f & 3u) return 0;
  sleep(static_cast<unsigned>(std::atoi(rest(h).c_str())));
  return 0;
}
int probe_help(clp_hdl_t* h, stg_area_t a, unsigned f);

const cmdsyn_flag_entry_t kNames[] = {
    {"help", 0, 0},    {"ok", 1, 0},    {"fail", 2, 0}, {"same", 3, 0},
    {"raise", 4, 0},   {"echo", 5, 0},  {"quit", 6, 0}, {"exit", 6, CMDSYN_ROW_ALIAS},
    {"cmdline", 7, 0}, {nullptr, -1, 0}};
const cmdsyn_proc_entry_t kProcs[] = {{probe_help, 3}, {probe_ok, 3},      {probe_fail, 3},
                                      {probe_same, 3}, {probe_raise, 3},   {probe_echo, 3},
                                      {probe_quit, 3}, {probe_cmdline, 3}, {probe_sleep, 3}};

int probe_help(clp_hdl_t* h, stg_area_t a, unsigned f) {
  return cmdsyn_help_dispatch(h, a, f, kNames, kProcs);
}

const tool_program_t kProgram = {"probe", kNames, kProcs, nullptr, nullptr, nullptr, nullptr};

}  // namespace

int main(int argc, char** argv) {
  tool_program_main(argc, argv, &kProgram);
}
