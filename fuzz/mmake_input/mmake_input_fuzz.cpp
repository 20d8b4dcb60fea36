// Harness for the makefile input stack and conditional directives.  The
// first byte picks the input mode, the second sets flags (bit 0: missing
// includes are ignored, bits 1-2: the include search kind), the rest is the
// makefile.  Lines "include NAME" are pushed as includes while reading, so
// nesting and resumption are exercised; names stay inside the private
// directory (absolute names and ".." are refused, only regular files open).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ks/imsg.h"
#include "ks/list.h"
#include "mmake/bldr_opts.h"
#include "mmake/mf_io.h"

namespace {

void discard(int, const char *, void *) {}

struct sandbox {
    std::string dir;
    sandbox() {
        char t[] = "/tmp/mmake_inputXXXXXX";
        dir = mkdtemp(t);
        if (chdir(dir.c_str()) != 0) std::abort();
    }
    ~sandbox() {
        std::string cmd = "rm -rf '" + dir + "'";
        if (chdir("/") == 0) (void)std::system(cmd.c_str());
    }
};

bool safe_name(const std::string &n) {
    if (n.empty() || n[0] == '/' || n.find("..") != std::string::npos) return false;
    struct stat st;
    return lstat(n.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

std::string run(const std::string &text, int mode, int flags) {
    FILE *f = std::fopen("Makefile", "w");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::FILE *g = std::fopen("inc.mk", "w");   // a fixed include target
    std::fputs("ifdef X\nI\nelse\nJ\nendif\n", g);
    std::fclose(g);
    list_handle_t l = list_create(nullptr, 0);
    list_append(l, const_cast<char *>("Makefile"));
    mf_parse_error_flag = 0;
    std::string out, line;
    if (mf_io_init(l, nullptr, nullptr, mode, 0, 0) == 0) {
        for (int c; (c = mf_io_input()) != 0;) {
            out.push_back(static_cast<char>(c));
            if (c != '\n') {
                line.push_back(static_cast<char>(c));
                continue;
            }
            if (line.rfind("include ", 0) == 0) {
                std::string name = line.substr(8);
                if (safe_name(name)) (void)mf_io_push_file(name.c_str(), flags & 1, (flags >> 1) & 3);
            }
            line.clear();
            if (out.size() > (1u << 22)) std::abort();   // reading must end
        }
    }
    mf_io_term();
    list_destroy(&l);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static sandbox box;
    if (size < 2) return 0;
    imsg_set_sink(discard, nullptr);
    int mode = data[0] % 4;
    std::string text(reinterpret_cast<const char *>(data) + 2, size - 2);
    std::string a = run(text, mode, data[1]);
    int flag_a = mf_parse_error_flag;
    std::string b = run(text, mode, data[1]);
    if (a != b || flag_a != mf_parse_error_flag) std::abort();   // two reads agree
    mf_parse_error_flag = 0;
    imsg_set_sink(nullptr, nullptr);
    return 0;
}
