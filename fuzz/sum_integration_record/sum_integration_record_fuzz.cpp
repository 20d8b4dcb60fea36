// Harness for the reader of an integration operation's stored record: the
// first byte picks the deliver or rebase map and the lenient flag, the rest
// is the record's text.  The restore either applies it (0, the status 0 or
// 30) or refuses it with 1001 and a status; the state stays a named one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sum_fuzz.h"
#include "sum/sum_integration.h"

namespace {

class Reader : public SUM_Integration {
 public:
  using SUM_Integration::restore_text;
  SUM_String status_msg() const override { return status_msg_common(); }
  int initialize_format() override {
    set_format(3);
    return 0;
  }
  int set_target_stream(const SUM_Stream&) override { return 0; }
  int set_baselines(const SUM_BaselineList&) override { return 0; }
  int set_bls_created(const SUM_BaselineList&) override { return 0; }
  int set_fdn_bls_in_stream_bls(const SUM_BaselineList&) override { return 0; }
  int set_posted(const int&) override { return 0; }
  int set_optype(const DeliverOpType&) override { return 0; }
  int set_integrator(const SUM_String&) override { return 0; }
  SUM_Stream target_stream() override { return SUM_Stream(); }
  int start(const SUM_Stream&) override { return 0; }
  int restart(const SUM_Stream&) override { return 0; }
  int prepare_view(const SUM_View&) override { return 0; }
  int activities(SUM_ActivityList&) const override { return 0; }
  int check_merge() override { return 0; }
  int cancel() override { return 0; }
  int do_integration(OpnState) override { return 0; }
  int versions_to_merge(SUM_VersionList&, int&) const override { return 0; }
  int augment_context_merge(SUM_ContextMerge&) override { return 0; }
  int restore_from_pvar(const int&) override { return 0; }
  int save_to_pvar() override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsum::quiet_home();
  if (size == 0) return 0;
  SUM_String text(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
  SUM_AVList list(data[0] & 1 ? SUM_Integration::SUM_Integration_DeliverMap()
                              : SUM_Integration::SUM_Integration_RebaseMap());
  Reader r;
  const int lenient = (data[0] >> 1) & 1;
  int rc = r.restore_text(text, list, lenient);
  if (rc != 0 && rc != 1001) std::abort();
  if (rc == 0 && r.op_status() != 0 && r.op_status() != 30) std::abort();
  if (r.op_state() < SUM_Integration::no_state || r.op_state() > SUM_Integration::cancelled)
    std::abort();
  if (r.op_format() < 0 || r.op_format() > 3) std::abort();
  return 0;
}
