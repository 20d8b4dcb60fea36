/* The plain driver: dlopen the plug-in by absolute path, bind the nine
 * operations, call INITIALIZE and ASSOCIATE once.  Exit 0 on success. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

typedef int (*cm_function_t)(void*, const char*, char**);
typedef cm_function_t (*cm_getfunction_t)(const char*);

int main(void) {
  const char* home = getenv("TOLVANE_HOME");
  char path[4096];
  if (!home) return 2;
  snprintf(path, sizeof path, "%s/lib/libcmbenchv1_0.so", home);
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!h) return 3;
  cm_getfunction_t get = (cm_getfunction_t)dlsym(h, "cm_getfunction");
  if (!get) return 4;
  static const char* names[9] = {"ASSOCIATE", "COMMIT",   "DISASSOCIATE", "INITIALIZE", "VALIDATE",
                                 "QUERY",     "GET_TASK", "TRANSITION",   "CONNECT"};
  cm_function_t ops[9];
  for (int i = 0; i < 9; ++i)
    if (!(ops[i] = get(names[i]))) return 5;
  void* instance = NULL;
  char* out = NULL;
  if (ops[3]((void*)&instance, "{\"providername\":\"p\",\"url\":\"u\"}", &out) != 0) return 6;
  out = NULL;
  if (ops[0](instance,
             "{\"cmtask\":{\"taskid\":\"T1\"},\"tvversion\":{\"display_name\":\"f@@/main/1\"}}",
             &out) != 0)
    return 7;
  return 0;
}
