// The running edition, from the environment or the product's settings.
#include "tbs/edition.h"
#include "tbs/log.h"
#include "tbs/product.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string tbs__edition_word() {
    if (const char *env = std::getenv(TBS_EDITION_ENV)) return env;
    char path[4096];
    if (tbs_product_etc_dir(TBS_EDITION_FILE, path, sizeof path) != 0) return "";
    FILE *f = std::fopen(path, "r");
    if (!f) return "";
    char word[64] = "";
    if (std::fscanf(f, "%63s", word) != 1) word[0] = '\0';
    std::fclose(f);
    return word;
}

}  // namespace

extern "C" int tbs_product_is_eltv(int *is_eltv) {
    std::string word = tbs__edition_word();
    if (word.empty() || word == "full") {
        if (is_eltv) *is_eltv = 0;
        return 0;
    }
    if (word == "eltv") {
        if (is_eltv) *is_eltv = 1;
        return 0;
    }
    imsg_print(IMSG_ERROR, nullptr, -1, "Unknown product edition \"%s\" (expected \"full\" or \"eltv\")\n",
               word.c_str());
    return TBS_ST_ERROR;
}

extern "C" int tbs_product_comp_test(int component) {
    // Each component is known by the program that serves it.
    const char *program = nullptr;
    switch (component) {
    case TBS_COMP_LOCATION_BROKER: program = "tvbrkd"; break;
    default: return 1;
    }
    char path[4096];
    if (tbs_product_tool_dir(program, path, sizeof path) != 0) return 1;
    return access(path, X_OK) == 0 ? 0 : 1;
}

