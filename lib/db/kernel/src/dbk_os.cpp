// dbk_os.cpp - the kernel's clock and file ids (see dbk_os.h).
#include "dbk_os.h"

#include "os/clock.h"
#include "os/proc.h"

uint32_t dbk__os_time(void) {
  return (uint32_t)os_clock_seconds();
}

int dbk__os_uuid(uint8_t out[16]) {
  if (os_random_bytes(out, 16) != 0) return -1;
  out[6] = (uint8_t)((out[6] & 0x0F) | 0x40);
  out[8] = (uint8_t)((out[8] & 0x3F) | 0x80);
  return 0;
}
