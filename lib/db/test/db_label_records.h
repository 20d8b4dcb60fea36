// db_label_records.h - the label instances the engine stores, read record by
// record: what the label tests hold the calls' effects to.
#ifndef DB_LABEL_RECORDS_H
#define DB_LABEL_RECORDS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "db/db_label.h"
#include "db/db_schema.h"
#include "db_testutil.h"

using LabelInstance = std::tuple<db_dbid_t, db_dbid_t, int32_t>;  // version, type, order

// Appends (version, type, order) of every stored instance, in record order;
// made inside an engine call.
inline void label_records(db_handle_t* h, std::vector<LabelInstance>* out) {
  int rec = DB_REC(h, DB_REC_LABEL);
  for (int st = dbk_rec_scan_first(rec, h->task, -1); st == 0;
       st = dbk_rec_scan_next(h->task, -1)) {
    uint8_t img[DB_IMAGE_MAX] = {0};
    ASSERT_EQ(0, dbk_rec_read(img, h->task, -1));
    out->emplace_back(db__get32(img + db__fld_off(h, DB_FLD_LABEL_VER)),
                      db__get32(img + db__fld_off(h, DB_FLD_LABEL_TYPE)),
                      (int32_t)db__get32(img + db__fld_off(h, DB_FLD_LABEL_ORDER)));
  }
}

#endif  // DB_LABEL_RECORDS_H
