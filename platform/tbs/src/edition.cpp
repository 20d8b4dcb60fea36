// edition.cpp - edition and component queries.

#include "tbs/edition.h"

#include <unistd.h>

#include "tbs/product.h"

extern "C" {

int tbs_product_is_eltv(int *is_eltv) {
    if (is_eltv) *is_eltv = 0;
    return 0;
}

int tbs_product_comp_test(int component) {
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

}  // extern "C"
