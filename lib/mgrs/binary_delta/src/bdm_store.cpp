/*
 * bdm_store.cpp - storing a new binary version as the newest whole content
 * with the previous newest turned into a reverse delta, and removing
 * versions and branches with re-encoding of what remains.
 */
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <bdm/bdelta.h>
#include <ks/fileutl.h>

#include "bdm_internal.h"

namespace {

bool bdm__is_number(const char* s) {
  return *s && strspn(s, "0123456789") == strlen(s);
}

/* Copies the stored bytes of input entry i to the output, sizes included. */
int bdm__copy_entry(bdc_container_t* in, bdc_container_t* out, uint32_t i) {
  int st = bdc_seek_entry(in, i);
  if (st == BDC_OK) st = bdc_copy_bytes(in->file, out->file, in->vertab[i].effective);
  if (st == BDC_OK) {
    out->vertab[i].effective = in->vertab[i].effective;
    out->vertab[i].original = in->vertab[i].original;
  }
  return st;
}

struct bdm_files {
  bdc_container_t in, out;
  FILE* data = nullptr;
  ~bdm_files() {
    if (data) fclose(data);
    bdc_abandon(&out);
    bdc_close(&in);
  }
};

}  // namespace

int bdm_create_version(const char* stamp, const char* branch_oid, const char* version_oid,
                       const char* new_ver_num, const char* new_container,
                       const char* pred_branch_oid, const char* pred_oid, const char* pred_ver_num,
                       const char* in_container, const char* data_path) {
  bdm_files fs;
  bdc_container_t &in = fs.in, &out = fs.out;
  const char* src = BDM_SOURCE;

  fs.data = fopen(data_path, "rb");
  if (!fs.data) {
    bdm_msg(IMSG_ERROR, BDM_M_OPEN_VER_INPUT, data_path, imsg_strerror(errno), src, __LINE__);
    return BDM_EXIT_FAIL;
  }
  if (fseeko(fs.data, 0, SEEK_END) != 0) return bdm__fail(BDC_IO, data_path, version_oid, __LINE__);
  off_t end = ftello(fs.data);
  if (end < 0 || fseeko(fs.data, 0, SEEK_SET) != 0)
    return bdm__fail(BDC_IO, data_path, version_oid, __LINE__);
  if (static_cast<uint64_t>(end) > BDC_MAX_LEN)
    return bdm__fail(BDC_TOO_LARGE, data_path, version_oid, __LINE__);
  const uint32_t L = static_cast<uint32_t>(end);

  if (!bdm__is_number(new_ver_num)) {
    bdm_msg(IMSG_ERROR, BDM_M_BAD_NEW_NUM, new_ver_num, src, __LINE__);
    return BDM_EXIT_FAIL;
  }
  int rc = bdm__open_input(in_container, &in, __LINE__);
  if (rc) return rc;
  const bdc_object_t* pred = bdc_find_object(&in, pred_oid);
  if (!pred) {
    bdm_msg(IMSG_ERROR, BDM_M_NO_VERSION, pred_oid, in_container, src, __LINE__);
    return BDM_EXIT_FAIL;
  }
  if (pred->branch_oid != pred_branch_oid) {
    bdm_msg(IMSG_ERROR, BDM_M_BAD_PRED_BRANCH, pred_branch_oid, src, __LINE__);
    return BDM_EXIT_FAIL;
  }
  if (pred->ver_num != pred_ver_num) {
    bdm_msg(IMSG_ERROR, BDM_M_BAD_PRED_NUM, pred_ver_num, src, __LINE__);
    return BDM_EXIT_FAIL;
  }

  bdc_object_t rec;
  rec.version_oid = version_oid;
  rec.stamp = stamp;
  rec.ver_num = new_ver_num;
  rec.branch_oid = branch_oid;
  rec.pred_branch = pred_branch_oid;
  rec.pred_ver_oid = pred_oid;
  rec.pred_num = pred_ver_num;
  const bdc_vertab_entry_t whole{L, L, false, 0};

  bool continues = strcmp(pred_branch_oid, branch_oid) == 0 &&
                   (pred->pred_branch.empty() || pred->pred_branch == branch_oid);
  int st;
  if (!continues) {
    /* A fresh container holding only the new version. */
    if ((rc = bdm__create_output(new_container, in, 1, 1, &out, __LINE__))) return rc;
    st = bdc_copy_bytes(fs.data, out.file, L);
    rec.vertab_idx = 0;
    if (st == BDC_OK) st = bdc_add_object(&out, rec);
    out.vertab[0] = whole;
    if (st == BDC_OK) st = bdc_close(&out);
    if (st != BDC_OK) return bdm__fail(st, new_container, version_oid, __LINE__);
    return BDM_EXIT_NEW_CONTAINER;
  }

  const uint32_t count = static_cast<uint32_t>(in.vertab.size());
  if (count == 0) return bdm__fail(BDC_NOT_CONTAINER, in_container, version_oid, __LINE__);
  if ((rc =
           bdm__create_output(new_container, in, in.objects.size() + 1, count + 1, &out, __LINE__)))
    return rc;
  const uint32_t prev = in.vertab[count - 1].effective;
  st = bdc_copy_bytes(fs.data, out.file, L);
  if (st == BDC_OK && fseeko(fs.data, 0, SEEK_SET) != 0) st = BDC_IO;
  if (st == BDC_OK) st = bdc_seek_entry(&in, count - 1);
  off_t P = ftello(out.file);
  if (st == BDC_OK && P < 0) st = BDC_IO;
  if (st != BDC_OK) return bdm__fail(st, new_container, version_oid, __LINE__);

  bool taken = false, equal = false;
  uint32_t S = 0;
  if ((L != 0) == (prev != 0)) {
    errno = 0;
    int ds = bdelta_create(in.file, prev, fs.data, L, out.file);
    if (ds == BDELTA_OK) {
      off_t here = ftello(out.file);
      if (here < 0) return bdm__fail(BDC_IO, new_container, version_oid, __LINE__);
      uint64_t size = static_cast<uint64_t>(here - P);
      if (static_cast<double>(size) < prev * 0.5) {
        taken = true;
        S = static_cast<uint32_t>(size);
      }
    } else if (ds == BDELTA_EQUAL) {
      equal = true;
      P = static_cast<off_t>(out.data_start);
    } else if (ds == BDELTA_NOMEM) {
      bdm_msg(IMSG_WARNING, BDM_M_NO_MEMORY);
    } else {
      return bdm__fail(ds, new_container, version_oid, __LINE__);
    }
  }

  if (!equal) {
    uint64_t projected = static_cast<uint64_t>(L) + in.data_length;
    if (taken) projected = projected + S - prev;
    if (bdc_exceeds_limit(&in, projected)) {
      if (fseeko(out.file, P, SEEK_SET) != 0)
        return bdm__fail(BDC_IO, new_container, version_oid, __LINE__);
      rec.vertab_idx = 0;
      out.vertab.assign(1, whole);
      if ((st = bdc_add_object(&out, rec)) == BDC_OK) st = bdc_close(&out);
      if (st != BDC_OK) return bdm__fail(st, new_container, version_oid, __LINE__);
      return BDM_EXIT_NEW_CONTAINER;
    }
    if (projected > BDC_MAX_LEN)
      return bdm__fail(BDC_TOO_LARGE, new_container, version_oid, __LINE__);
  }

  st = bdc_copy_objects(&out, &in);
  const uint32_t last = equal ? count - 1 : count;
  out.vertab.resize(last + 1);
  rec.vertab_idx = last;
  if (st == BDC_OK) st = bdc_add_object(&out, rec);
  out.vertab[last] = whole;
  if (st == BDC_OK) {
    if (taken) {
      out.vertab[count - 1] = bdc_vertab_entry_t{S, prev, false, 0};
      for (uint32_t i = count - 1; st == BDC_OK && i-- > 0;) st = bdm__copy_entry(&in, &out, i);
    } else {
      if (fseeko(out.file, P, SEEK_SET) != 0) st = BDC_IO;
      for (uint32_t i = count; st == BDC_OK && i-- > 0;) st = bdm__copy_entry(&in, &out, i);
      if (st == BDC_OK && equal) out.vertab[last] = in.vertab[last];
    }
  }
  if (st == BDC_OK) st = bdc_close(&out);
  if (st != BDC_OK) return bdm__fail(st, new_container, version_oid, __LINE__);
  return equal ? BDM_EXIT_IDENTICAL : BDM_EXIT_WRITTEN;
}

int bdm_delete_branches_versions(const char* in_container, const char* new_container,
                                 const std::vector<std::string>& branches,
                                 const std::vector<std::string>& versions) {
  bdm_files fs;
  bdc_container_t &in = fs.in, &out = fs.out;
  int rc = bdm__open_input(in_container, &in, __LINE__);
  if (rc) return rc;
  if ((rc = bdm__create_output(new_container, in, in.objects.size(), in.vertab.size(), &out,
                               __LINE__)))
    return rc;
  int st = bdc_copy_objects(&out, &in);
  if (st == BDC_OK) st = bdc_copy_vertab(&out, &in);
  for (const std::string& b : branches)
    if (st == BDC_OK) st = bdc_mark_branch_deleted(&out, b);
  if (st != BDC_OK) return bdm__fail(st, new_container, nullptr, __LINE__);
  for (const std::string& v : versions) {
    if (bdc_mark_version_deleted(&out, v) != BDC_OK) {
      bdm_msg(IMSG_ERROR, BDM_M_NO_VERSION, v.c_str(), in_container, BDM_SOURCE, __LINE__);
      return BDM_EXIT_FAIL;
    }
  }
  bdc_mark_unreferenced(&out);
  const uint32_t count = static_cast<uint32_t>(out.vertab.size());
  uint32_t m = count;
  for (uint32_t i = 0; i < count; i++)
    if (!out.vertab[i].unreferenced) {
      m = i;
      break;
    }
  if (m == count) {
    bdc_clear_objects(&out);
    out.vertab.clear();
    if ((st = bdc_close(&out)) != BDC_OK) return bdm__fail(st, new_container, nullptr, __LINE__);
    return BDM_EXIT_EMPTY;
  }

  FILE* cache = nullptr;
  uint32_t cache_idx = BDC_NO_CACHE;
  struct cache_guard {
    FILE** f;
    ~cache_guard() {
      if (*f) fclose(*f);
    }
  } cg{&cache};

  for (uint32_t j = count; st == BDC_OK && j-- > m;) {
    bdc_vertab_entry_t& e = out.vertab[j];
    if (e.unreferenced) continue;
    bool above_gone = j + 1 < count && out.vertab[j + 1].unreferenced;
    bool below_gone = j > m && out.vertab[j - 1].unreferenced;
    FILE* rebuilt = nullptr;
    if (!cache || above_gone || below_gone) {
      rebuilt = fileutl_tmpfile_ext_binary(nullptr, 0, nullptr);
      if (!rebuilt) {
        st = BDC_TMPFILE;
        break;
      }
      st = bdc_construct_entry(&in, j, rebuilt, cache_idx, cache);
      if (st == BDC_OK && fseeko(rebuilt, 0, SEEK_SET) != 0) st = BDC_IO;
    }
    if (st == BDC_OK && !cache) {
      st = bdc_copy_bytes(rebuilt, out.file, e.original);
      e.effective = e.original;
    } else if (st == BDC_OK && above_gone) {
      off_t before = ftello(out.file);
      if (before < 0 || fseeko(cache, 0, SEEK_SET) != 0) {
        st = BDC_IO;
      } else {
        errno = 0;
        int ds =
            bdelta_create(rebuilt, e.original, cache, out.vertab[cache_idx].original, out.file);
        off_t after = ftello(out.file);
        if ((ds == BDELTA_OK || ds == BDELTA_EQUAL) && after >= 0 &&
            static_cast<double>(after - before) < e.original * 0.5) {
          e.effective = static_cast<uint32_t>(after - before);
        } else if (ds == BDELTA_OK || ds == BDELTA_EQUAL) {
          if (fseeko(out.file, before, SEEK_SET) != 0 || fseeko(rebuilt, 0, SEEK_SET) != 0)
            st = BDC_IO;
          else
            st = bdc_copy_bytes(rebuilt, out.file, e.original);
          e.effective = e.original;
        } else {
          st = ds;
        }
      }
    } else if (st == BDC_OK) {
      st = bdc_seek_entry(&in, j);
      if (st == BDC_OK) st = bdc_copy_bytes(in.file, out.file, e.effective);
    }
    if (rebuilt) {
      if (st != BDC_OK) {
        fclose(rebuilt);
        break;
      }
      if (cache) fclose(cache);
      cache = rebuilt;
      cache_idx = j;
      if (fseeko(cache, 0, SEEK_SET) != 0) st = BDC_IO;
    }
  }
  if (st == BDC_OK) st = bdc_compact(&out);
  if (st == BDC_OK) st = bdc_close(&out);
  if (st != BDC_OK) return bdm__fail(st, new_container, nullptr, __LINE__);
  return BDM_EXIT_WRITTEN;
}
