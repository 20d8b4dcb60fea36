// Harness for the builder-executor record decoder.  The input is what a
// peer wrote on the connection: record-marked messages, a type record then
// a body record.  Every message is decoded by the type it announces and
// freed again, until the stream fails or ends; nothing may crash, hang or
// leak, and no decode may allocate more than its record holds.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "ks/imsg.h"
#include "mmake/bldsvc.h"

namespace {

void quiet_sink(int, const char*, void*) {}

void decode_one(bexec_channel_t* ch, int type) {
  union {
    bldsvc_init_req_rec_t ireq;
    bldsvc_init_reply_rec_t irep;
    bldsvc_rbld_req_rec_t req;
    bldsvc_rbld_reply_rec_t reply;
    bldsvc_rbld_status_rec_t st;
    bldsvc_bexec_term_rec_t term;
    bldsvc_bexec_cant_handle_rec_t ch;
    bldsvc_rbld_direct_status_rec_t ds;
  } u;
  switch (type) {
    case BLDSVC_INIT_REQ:
      if (bldsvc_utl_get_init_req(ch, &u.ireq) == 0) bldsvc_utl_free_init_req(ch, &u.ireq);
      break;
    case BLDSVC_INIT_REPLY:
      if (bldsvc_utl_get_init_reply(ch, &u.irep) == 0) {
        // The executor keeps its reply; the harness releases it.
        xdrstg_t* f = xdrstg_create_free();
        bldsvc_utl_xdr_body(f, BLDSVC_INIT_REPLY, &u.irep);
        xdrstg_destroy(f);
      }
      break;
    case BLDSVC_RBLD_REQ:
    case BLDSVC_RBLD_STATUS_REPLY:
      if (bldsvc_utl_get_rbld_req(ch, &u.req) == 0) bldsvc_utl_free_rbld_req(ch, &u.req);
      break;
    case BLDSVC_RBLD_REPLY:
    case BLDSVC_RBLD_REPLY_LFS:
      if (bldsvc_utl_get_rbld_reply_record(ch, &u.reply, type) == 0) {
        bldsvc_utl_dump(type, &u.reply);
        bldsvc_utl_free_rbld_reply_record(ch, &u.reply, type);
      }
      break;
    case BLDSVC_RBLD_STATUS:
    case BLDSVC_RBLD_DIRECT_STATUS:
      if (bldsvc_utl_get_rbld_status_record(ch, &u.st, type) == 0)
        bldsvc_utl_free_rbld_status_record(ch, &u.st, type);
      break;
    case BLDSVC_BEXEC_TERM:
      if (bldsvc_utl_get_bexec_term(ch, &u.term) == 0) bldsvc_utl_free_bexec_term(ch, &u.term);
      break;
    case BLDSVC_BEXEC_CANT_HANDLE:
      if (bldsvc_utl_get_bexec_cant_handle(ch, &u.ch) == 0)
        bldsvc_utl_free_bexec_cant_handle(ch, &u.ch);
      break;
    default:
      break;  // BEXEC_EXIT, TEST_UNHANDLED_RPC and unknown types have no body to read
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The whole input must fit the socket buffer, as nothing reads it yet.
  if (size > 60000) return 0;
  imsg_set_sink(quiet_sink, nullptr);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  size_t off = 0;
  while (off < size) {
    ssize_t n = send(fds[0], data + off, size - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += size_t(n);
  }
  shutdown(fds[0], SHUT_WR);
  bexec_channel_t ch{};
  ch.socket = fds[1];
  if (bldsvc_utl_xdr_create_stream(&ch)) {
    for (int i = 0; i < 1000; ++i) {
      int type = bldsvc_utl_get_next_rtype(&ch);
      if (type == 0) break;
      bldsvc_utl_rtype_name(type);
      decode_one(&ch, type);
    }
  }
  bldsvc_utl_xdr_destroy_stream(&ch);
  close(fds[0]);
  close(fds[1]);
  imsg_set_sink(nullptr, nullptr);
  return 0;
}
