// The scripted lock-manager fake: found like the daemon, records exact bytes,
// answers from its script, and leaves no address object behind.
#include "testing/lm_fake.h"

#include "lockmgr/lm_net.h"
#include "lockmgr/lm_proto.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

std::string unique(const char* tag) {
  static int n = 0;
  return std::string("f") + tag + "_" + std::to_string(getpid()) + "_" + std::to_string(n++);
}

int connect_to(const std::string& name) {
  uint8_t addr[LM_ADDR_SIZE];
  if (lm_shm_lookup(name, addr) != LM_OK) return -1;
  return lm_connect(addr, nullptr);
}

TEST(LmFake, RecordsExactBytesAndPlaysItsScript) {
  LmFake fake(unique("s"));
  ASSERT_EQ(fake.start(), LM_OK);
  std::vector<uint8_t> hello_reply, lock_reply;
  lm_encode_hello_reply(LM_ST_OK, 3, hello_reply);
  lm_encode_lock_reply(LM_ST_WAIT, 1, nullptr, 0, lock_reply);
  fake.reply(hello_reply);
  fake.reply(lock_reply);
  fake.silence();
  fake.close_connection();

  int fd = connect_to(fake.name());
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> hello, trend, lock, frame;
  lm_encode_hello(99, "task", 1, 2, 3, hello);
  lm_encode_simple(LM_TREND, 3, trend);
  const lm_lock_pair p[] = {{1, 'w'}};
  lm_encode_lock(3, p, 1, lock);

  ASSERT_EQ(lm_send_all(fd, hello.data(), hello.size()), LM_OK);
  ASSERT_EQ(lm_recv_frame(fd, frame, 64, 2000), LM_OK);
  EXPECT_EQ(frame, hello_reply);
  // Messages without a reply take no step of the script.
  ASSERT_EQ(lm_send_all(fd, trend.data(), trend.size()), LM_OK);
  ASSERT_EQ(lm_send_all(fd, lock.data(), lock.size()), LM_OK);
  ASSERT_EQ(lm_recv_frame(fd, frame, 64, 2000), LM_OK);
  EXPECT_EQ(frame, lock_reply);
  ASSERT_EQ(lm_send_all(fd, lock.data(), lock.size()), LM_OK);
  EXPECT_EQ(lm_recv_frame(fd, frame, 64, 200), LM_E_TIMEOUT);
  ASSERT_EQ(lm_send_all(fd, lock.data(), lock.size()), LM_OK);
  EXPECT_EQ(lm_recv_frame(fd, frame, 64, 2000), LM_E_CLOSED);
  close(fd);

  ASSERT_TRUE(fake.wait_for(5, 2000));
  auto got = fake.received();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].bytes, hello);
  EXPECT_EQ(got[1].bytes, trend);
  EXPECT_EQ(got[2].bytes, lock);
  EXPECT_EQ(got[0].conn, 0);
  EXPECT_EQ(fake.connections(), 1);

  fake.stop();
  uint8_t addr[LM_ADDR_SIZE];
  EXPECT_EQ(lm_shm_lookup(fake.name(), addr), LM_E_NOENT);
}

TEST(LmFake, EmptyScriptClosesAndIpv4CanBeChosen) {
  LmFake fake(unique("e"), AF_INET);
  ASSERT_EQ(fake.start(), LM_OK);
  uint8_t addr[LM_ADDR_SIZE];
  ASSERT_EQ(lm_shm_lookup(fake.name(), addr), LM_OK);
  EXPECT_EQ(lm_get_u16(addr), LM_FAMILY_IPV4);
  LmFake twin(fake.name());
  EXPECT_EQ(twin.start(), LM_E_EXISTS);

  int fd = connect_to(fake.name());
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> hello, frame;
  lm_encode_hello(1, "t", 0, 0, 0, hello);
  ASSERT_EQ(lm_send_all(fd, hello.data(), hello.size()), LM_OK);
  EXPECT_EQ(lm_recv_frame(fd, frame, 64, 2000), LM_E_CLOSED);
  close(fd);
}

}  // namespace
