// client_meters.cpp - the client metering library: named regions timed by
// wall clock and processor time, reported to the file TOLVANE_CLIENT_METERS
// names (format in the header).
#include "client_meters/client_meters.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

struct client_meters_region {
  std::string name;         // as given to create, for the report
  unsigned depth = 0;       // current nesting of enters
  uint64_t entries = 0;     // outermost enters
  uint64_t wall_us = 0;     // wall clock spent inside, finished entries
  uint64_t cpu_us = 0;      // user + system time spent inside
  uint64_t wall_start = 0;  // at the outermost enter
  uint64_t cpu_start = 0;
};

namespace {

const char kReportVariable[] = "TOLVANE_CLIENT_METERS";

int enabled_at_load() {
  const char* path = std::getenv(kReportVariable);
  return path && *path ? 1 : 0;
}

// Every region made, in order of creation; owned here for the process.
std::vector<std::unique_ptr<client_meters_region>>& regions() {
  static auto* all = new std::vector<std::unique_ptr<client_meters_region>>;
  return *all;
}

bool finished = false;
bool exit_hook_set = false;

uint64_t wall_now_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

uint64_t cpu_now_us() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto us = [](const timeval& tv) { return uint64_t(tv.tv_sec) * 1000000u + uint64_t(tv.tv_usec); };
  return us(ru.ru_utime) + us(ru.ru_stime);
}

void close_entry(client_meters_region* r) {
  uint64_t wall = wall_now_us(), cpu = cpu_now_us();
  r->wall_us += wall - r->wall_start;
  r->cpu_us += cpu >= r->cpu_start ? cpu - r->cpu_start : 0;
  r->depth = 0;
}

std::string field_name(const std::string& name) {
  std::string out = name.empty() ? "_" : name;
  for (char& c : out)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) c = '_';
  return out;
}

void at_exit() {
  client_meters_finish_program();
}

}  // namespace

extern "C" {

int client_meters_enabled = enabled_at_load();

client_meters_region_t* client_meters_create_region(const char* name) {
  if (!name) return nullptr;
  auto* r = new (std::nothrow) client_meters_region;
  if (!r) return nullptr;
  r->name = name;
  regions().emplace_back(r);
  if (!exit_hook_set) {
    exit_hook_set = true;
    std::atexit(at_exit);
  }
  return r;
}

int client_meters_enter_region(client_meters_region_t* r) {
  if (!r) return CLIENT_METERS_BAD_REGION;
  if (r->depth++ == 0) {
    r->entries++;
    r->wall_start = wall_now_us();
    r->cpu_start = cpu_now_us();
  }
  return CLIENT_METERS_OK;
}

int client_meters_exit_region(client_meters_region_t* r) {
  if (!r || r->depth == 0) return CLIENT_METERS_BAD_REGION;
  if (--r->depth == 0) close_entry(r);
  return CLIENT_METERS_OK;
}

int client_meters_region_totals(const client_meters_region_t* r, unsigned long long* entries,
                                unsigned long long* wall_us, unsigned long long* cpu_us) {
  if (!r) return CLIENT_METERS_BAD_REGION;
  if (entries) *entries = r->entries;
  if (wall_us) *wall_us = r->wall_us;
  if (cpu_us) *cpu_us = r->cpu_us;
  return CLIENT_METERS_OK;
}

int client_meters_start_program(const char*, int, char**, int) {
  // Nothing is kept per program: a report line is a region's, and the
  // tools create and enter their "main" region themselves.
  return CLIENT_METERS_OK;
}

int client_meters_finish_program(void) {
  if (finished) return CLIENT_METERS_OK;
  finished = true;
  std::string report;
  const std::string pid = std::to_string(getpid());
  for (auto& r : regions()) {
    if (r->depth) close_entry(r.get());
    report += pid + " " + field_name(r->name) + " " + std::to_string(r->entries) + " " +
              std::to_string(r->wall_us) + " " + std::to_string(r->cpu_us) + "\n";
  }
  const char* path = std::getenv(kReportVariable);
  if (!client_meters_enabled || !path || !*path || report.empty()) return CLIENT_METERS_OK;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return CLIENT_METERS_NO_REPORT;
  // One write keeps this process's lines together in a shared report.
  ssize_t n;
  do n = write(fd, report.data(), report.size());
  while (n < 0 && errno == EINTR);
  int rc = close(fd);
  return n == ssize_t(report.size()) && rc == 0 ? CLIENT_METERS_OK : CLIENT_METERS_NO_REPORT;
}

}  // extern "C"
