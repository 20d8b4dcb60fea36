// lmd_main.cpp: tvlockmgr -name NAME [-f MAXFILES]
// The per-host lock manager of repository databases; see lmd_server.cpp.
#include "lmd.h"
#include "lmd_server.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int lmd__usage() {
    fprintf(stderr, "usage: tvlockmgr -name NAME [-f MAXFILES]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name;
    int max_files = LMD_DEFAULT_MAX_FILES;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-name") == 0 && i + 1 < argc) {
            name = argv[++i];
        } else if (strcmp(argv[i], "-f") == 0 && i + 1 < argc) {
            char* end = nullptr;
            long v = strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end || v < 1 || v > LM_MAX_COUNT) {
                fprintf(stderr, "tvlockmgr: -f wants a number of files from 1 to %d\n", LM_MAX_COUNT);
                return 2;
            }
            max_files = int(v);
        } else {
            return lmd__usage();
        }
    }
    if (name.empty()) return lmd__usage();
    // A name that looks like an option is almost surely a missing name.
    if (name[0] == '-') {
        fprintf(stderr, "tvlockmgr: -name wants a name, not \"%s\"\n", name.c_str());
        return lmd__usage();
    }
    return lmd_serve(name, max_files);
}
