// Harness for the tag/value record reader: any text unpacks or is refused
// with a status; a record that unpacked packs and reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string>

#include "sum/sum_avlist.h"

namespace {

// Internal errors are logged: keep the log out of the real product home, in
// a directory removed when the process ends.
struct FuzzHome {
    std::string dir;
    FuzzHome() {
        char tmpl[] = "/tmp/sum_fuzz.XXXXXX";
        if (const char* d = mkdtemp(tmpl)) {
            dir = d;
            setenv("TOLVANE_HOME", d, 1);
        }
    }
    ~FuzzHome() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

void fuzz_home() { static FuzzHome home; }

SUM_AVMapList fuzz_maps() {
    SUM_AVMapList m;
    const char* tags[] = {"ver", "state", "act", "a", "bl"};
    for (int i = 0; i < 5; ++i) m.append(SUM_AVMap(i, tags[i], 1));
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_home();
    SUM_String text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    SUM_AVList rec(fuzz_maps());
    if (rec.unpack(text) != 0) return 0;
    SUM_String packed;
    if (rec.pack(packed) != 0) std::abort();
    SUM_AVList back(fuzz_maps());
    if (back.unpack(packed) != 0 || back.values != rec.values) std::abort();
    return 0;
}
