// Elements and versions for tests and benchmarks; see testing/vob_writer.h.
#include "testing/vob_writer.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "ks/credutl.h"
#include "testing/support.h"
#include "vob/vob_check.h"
#include "vob/vob_info.h"
#include "vob/vob_ver.h"

namespace tv_testing {

int set_recorded_owner(vob_vob_h_t_struct* vob, uint32_t obj, uid_t uid, gid_t gid,
                       vob_event_info_t* ev) {
  vob_fstat_db_t st{};
  if (int r = vob_obj_get_fstat_db(vob, obj, 0, &st)) return r;
  credutl_sid_t u{}, g{};
  credutl_uid_to_sid(uid, &u);
  credutl_gid_to_sid(gid, &g);
  memcpy(st.owner, u.bytes, sizeof st.owner);
  memcpy(st.group, g.bytes, sizeof st.group);
  return vob_obj_set_fstat_db(vob, obj, &st, ev);
}

VobWriter::VobWriter(vob_vob_h_t_struct* vob) : vob_(vob) {
  status_ = vob_event_info_get_curr(vob_, nullptr, &ev_);
}

uint32_t VobWriter::branch(uint32_t elem, const char* name) const {
  uint32_t b = 0;
  if (name)
    vob_elem_get_branch(vob_, elem, name, &b);
  else
    vob_elem_get_main_branch(vob_, elem, &b);
  return b;
}

int VobWriter::mkelems(uint32_t dir, const std::vector<std::string>& names, const char* eltype,
                       std::vector<uint32_t>* made) {
  uint32_t type = 0, co = 0, nv = 0;
  int st = vob_resolve_type(vob_, 13, eltype, 0, 0, &type);
  if (st == 0)
    st = vob_utl_checkout_pvt(vob_, nullptr, nullptr, dir, 0, 0, nullptr, VOB_CO_NDATA, nullptr, 0,
                              &ev_, nullptr, nullptr, 0, &co);
  for (const auto& name : names) {
    uint32_t elem = 0;
    if (st == 0)
      st = vob_elem_create_cat_pname_update(vob_, co, name.c_str(), type, &ev_, &elem, nullptr);
    if (made) made->push_back(st == 0 ? elem : 0);
  }
  if (st == 0)
    st = vob_utl_checkin(vob_, nullptr, nullptr, dir, branch(dir), nullptr, 1, 0, 0, 0, 1, 0, &ev_,
                         &nv);
  return st;
}

int VobWriter::newver(uint32_t elem, const std::filesystem::path& scratch, const std::string& text,
                      uint32_t br, uint32_t* ver) {
  uint32_t co = 0, v = 0;
  if (!br) br = branch(elem);
  int st = vob_utl_checkout_pvt(vob_, scratch.c_str(), scratch.c_str(), elem, br, 0, nullptr,
                                VOB_CO_NDATA, nullptr, 0, &ev_, nullptr, nullptr, 0, &co);
  if (st != 0) return st;
  write_file(scratch, text);
  st = vob_utl_checkin(vob_, scratch.c_str(), nullptr, elem, br, nullptr, 1, 0, 0, 0, 1, 0, &ev_,
                       &v);
  if (st == 0 && ver) *ver = v;
  return st;
}

GatedWriter::GatedWriter(const char* tag, std::function<int(vob_vob_h_t_struct*)> change) {
  int go[2] = {-1, -1}, done[2] = {-1, -1};
  if (pipe(go) != 0 || pipe(done) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(go[1]);
    close(done[0]);
    vob_vob_h_t_struct* v = nullptr;
    if (vob_resolve_vob(tag, 0, &v) != 0) _exit(10);
    vob_ob_end_reads();
    char c;
    if (read(go[0], &c, 1) != 1) _exit(11);
    if (change(v) != 0) _exit(12);
    if (write(done[1], "d", 1) != 1) _exit(13);
    _exit(0);
  }
  close(go[0]);
  close(done[1]);
  go_ = go[1];
  done_ = done[0];
}

GatedWriter::~GatedWriter() {
  if (go_ >= 0) close(go_);
  if (done_ >= 0) close(done_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void GatedWriter::go() {
  if (go_ >= 0 && write(go_, "g", 1) != 1) {
    close(go_);
    go_ = -1;
  }
}

GatedWriter::Outcome GatedWriter::read_until_committed(const std::function<void()>& read) {
  Outcome o;
  if (pid_ <= 0) return o;
  struct pollfd p {
    done_, POLLIN, 0
  };
  bool ended = false;
  int status = 0;
  wait_until(
      [&] {
        read();
        o.reads++;
        o.committed = poll(&p, 1, 0) == 1;
        ended = waitpid(pid_, &status, WNOHANG) == pid_;
        return o.committed || ended;
      },
      std::chrono::seconds(30));
  if (!ended && !o.committed) kill(pid_, SIGKILL);  // still waiting: the read never yielded
  if (!ended) waitpid(pid_, &status, 0);
  pid_ = -1;
  o.exited_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return o;
}

}  // namespace tv_testing
