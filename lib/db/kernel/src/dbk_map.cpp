// dbk_map.cpp - record slots of a data file copied from a read-only mapping
// of the file.  A walk through a key whose records lie scattered over a file
// larger than the page cache reads one slot of each page it visits; a copy
// from the mapping costs no system call where a read of the slot costs one.
//
// A file is mapped once its slots read alone reach kRevisits times its
// pages: walks that come back to its pages that often save a read at each
// visit.  A walk that meets each page about once would pay a fault per visit
// instead (each maps the pages around it too, costing more than the read) and
// keep pages of the file in its address space for nothing.
//
// The mapping shows what a read of the file would (the system keeps one
// image of each file page), so it serves exactly the reads that would go to
// the file: outside transactions, of pages the cache does not hold.
//
// A file cut short under the mapping by another program would raise SIGBUS
// on the copy.  The handler puts a page of zeros where the missing page was
// and flags the copy; the copy then drops the mapping and its caller reads
// the slot through the cache, whose read reports the missing page.  A
// SIGBUS anywhere else goes to whatever handled it before.
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "dbk_int.h"

namespace {

constexpr uint64_t kRevisits = 4;

// The bytes being copied, for the handler (kernel calls do not overlap:
// there is at most one copy at a time), and whether one of them faulted.
volatile uintptr_t copy_lo = 0, copy_hi = 0;
volatile sig_atomic_t copy_fault = 0;
struct sigaction bus_before;
bool bus_set = false;
uintptr_t page_mask = 4095;

void on_bus(int sig, siginfo_t* si, void* uc) {
  const uintptr_t a = (uintptr_t)si->si_addr;
  if (a >= copy_lo && a < copy_hi &&
      mmap((void*)(a & ~page_mask), page_mask + 1, PROT_READ,
           MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED) {
    copy_fault = 1;
    return;
  }
  if (bus_before.sa_flags & SA_SIGINFO) {
    bus_before.sa_sigaction(sig, si, uc);
    return;
  }
  if (bus_before.sa_handler != SIG_DFL && bus_before.sa_handler != SIG_IGN) {
    bus_before.sa_handler(sig);
    return;
  }
  // Ends the process as it would have without this handler (the signal is
  // held until the handler returns).
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

bool bus_handler() {
  if (bus_set) return true;
  long ps = sysconf(_SC_PAGESIZE);
  if (ps <= 0 || (ps & (ps - 1))) return false;
  page_mask = (uintptr_t)ps - 1;
  struct sigaction sa {};
  sa.sa_sigaction = on_bus;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  if (sigaction(SIGBUS, &sa, &bus_before) != 0) return false;
  bus_set = true;
  return true;
}

// Maps the file whole as it now is, or grows its mapping to that: false
// when it cannot be mapped (it is then read instead until it is closed).
bool map_file(dbk__file& f) {
  struct stat st;
  if (!bus_handler() || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    f.map_refused = true;
    return false;
  }
  const size_t len = (size_t)st.st_size;
  if (len <= f.map_len) return false;  // no larger than mapped: read it
  void* p = f.map ? mremap((void*)f.map, f.map_len, len, MREMAP_MAYMOVE)
                  : mmap(nullptr, len, PROT_READ, MAP_SHARED, f.fd, 0);
  if (p == MAP_FAILED) {
    dio__map_drop(f);
    f.map_refused = true;
    return false;
  }
  f.map = (const uint8_t*)p;
  f.map_len = len;
  return true;
}

}  // namespace

int dio__map_copy(int file, uint64_t off, uint8_t* out, int len) {
  dbk__file& f = dbk__cur->files[file];
  if (f.map_refused || f.fd < 0 || len <= 0) return 1;
  if (!f.map) {
    const uint64_t pages = (dbk__cur->pz[file].next - 1) / (uint64_t)std::max(f.slots, 1);
    if (++f.unmapped_reads < kRevisits * pages) return 1;
  }
  if ((off + (uint64_t)len > f.map_len && !map_file(f)) || off + (uint64_t)len > f.map_len)
    return 1;
  copy_fault = 0;
  copy_lo = (uintptr_t)(f.map + off);
  copy_hi = copy_lo + (uintptr_t)len;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  memcpy(out, f.map + off, (size_t)len);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  copy_hi = 0;
  if (!copy_fault) return 0;
  dio__map_drop(f);
  f.map_refused = true;
  return 1;
}

void dio__map_drop(dbk__file& f) {
  if (f.map) munmap((void*)f.map, f.map_len);
  f.map = nullptr;
  f.map_len = 0;
}
