// testing/fake_builder.h - a scripted builder for executor tests: it
// listens on 127.0.0.1 (a free port), accepts one executor and plays the
// builder's side of the records, step by step, as the test says.  Header
// only: a test that includes it links the build library.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "mmake/bldsvc.h"

namespace tv_testing {

// A builder that listens on 127.0.0.1 and plays its side of the records.
class FakeBuilder {
 public:
  FakeBuilder() {
    lsock_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(lsock_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(lsock_, 4);
    socklen_t len = sizeof a;
    getsockname(lsock_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~FakeBuilder() {
    bldsvc_utl_xdr_destroy_stream(&ch_);
    if (ch_.socket >= 0) close(ch_.socket);
    close(lsock_);
  }
  int port() const { return port_; }
  bool accept_one(int ms = 20000) {
    pollfd p = {lsock_, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return false;
    ch_.socket = accept(lsock_, nullptr, nullptr);
    timeval tv = {20, 0};  // a silent executor fails the test, not hangs it
    setsockopt(ch_.socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return ch_.socket >= 0 && bldsvc_utl_xdr_create_stream(&ch_);
  }
  bexec_channel_t* ch() { return &ch_; }
  int next() { return bldsvc_utl_get_next_rtype(&ch_); }
  void hangup() {
    close(ch_.socket);
    ch_.socket = -1;
  }

  void send_init_reply(const std::string& wd, uint32_t flags, uint32_t version = 33) {
    stg_area_t area = stg_create_area(1024);
    bldsvc_init_reply_rec_t r{};
    r.hdr = {1, 2, BLDSVC_INIT_REPLY};
    r.protocol_version = version;
    r.flags = flags;
    r.keys = bldsvc_utl_alloc_bldsvc_keys(2, area);
    r.keys->kv[0] = bldsvc_utl_make_key_value("1", "/bin/sh", area);
    r.keys->kv[1] = bldsvc_utl_make_key_value("2", wd.c_str(), area);
    ASSERT_EQ(bldsvc_utl_snd_init_reply(&ch_, &r), 0);
    stg_free_area(area);
  }
  void send_rbld(const std::string& tgt, const std::string& script, uint32_t flags) {
    bldsvc_rbld_reply_rec_t r{};
    r.hdr = {3, 2, 0};
    r.tgt_pname = const_cast<char*>(tgt.c_str());
    r.flags = flags;
    char* s = const_cast<char*>(script.c_str());
    r.bld_scripts_count = 1;
    r.bld_scripts = &s;
    ASSERT_EQ(bldsvc_utl_snd_rbld_reply_record(&ch_, &r), 0);
  }
  void send_status_reply() {
    bldsvc_rbld_status_reply_rec_t r = {{5, 2, BLDSVC_RBLD_STATUS_REPLY}};
    ASSERT_EQ(bldsvc_utl_snd_rbld_status_reply(&ch_, &r), 0);
  }
  // Reads the status records of one target: the output and the final one.
  std::string take_status(bldsvc_rbld_status_rec_t* final_rec, int* partials) {
    std::string out;
    *partials = 0;
    for (;;) {
      EXPECT_EQ(next(), BLDSVC_RBLD_STATUS);
      bldsvc_rbld_status_rec_t r;
      if (bldsvc_utl_get_rbld_status_record(&ch_, &r, BLDSVC_RBLD_STATUS) != 0) return out;
      out += r.output ? r.output : "";
      EXPECT_EQ(size_t(r.output_size), std::string(r.output ? r.output : "").size());
      if (r.reply_flags & BLDSVC_STATUS_PARTIAL) {
        EXPECT_EQ(r.bld_status, -9999);
        ++*partials;
        bldsvc_utl_free_rbld_status_record(&ch_, &r, BLDSVC_RBLD_STATUS);
        continue;
      }
      *final_rec = r;
      final_rec->tgt_pname = final_rec->output = nullptr;
      bldsvc_utl_free_rbld_status_record(&ch_, &r, BLDSVC_RBLD_STATUS);
      return out;
    }
  }
  void expect_rbld_req() {
    ASSERT_EQ(next(), BLDSVC_RBLD_REQ);
    bldsvc_rbld_req_rec_t r;
    ASSERT_EQ(bldsvc_utl_get_rbld_req(&ch_, &r), 0);
    EXPECT_EQ(r.hdr.client_id, 2);
  }

 private:
  int lsock_ = -1;
  int port_ = 0;
  bexec_channel_t ch_{-1, nullptr, 0, 0, nullptr};
};

}  // namespace tv_testing
