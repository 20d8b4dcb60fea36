// The system's files an event's names are read from, and the decimal reader
// of the small settings files; the first byte picks: 0 the name service's
// switch file, 1 a passwd file, 2 a group file, 3 a number. A switch file is
// trusted only with its database named once, files first; a line the files
// reader takes has a name and its full id; the number reads as strtol reads.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "os/dec.h"
#include "vob_int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0:
      for (const char* db : {"passwd", "group"})
        if (vob__files_first(text, db) && text.find(std::string(db) + ":") == std::string::npos)
          abort();
      break;
    case 1:
    case 2: {
      const bool passwd = data[0] % 4 == 1;
      for (uint32_t id : {0u, 10u, 50u, 1000u}) {
        std::string name, gecos;
        const int found = vob__files_match(text, id, &name, passwd ? &gecos : nullptr);
        if (found < -1 || found > 1) abort();
        if (found == 1 && (name.empty() || name.find_first_of(":\n") != std::string::npos ||
                           gecos.find_first_of(":\n") != std::string::npos))
          abort();
      }
      break;
    }
    case 3: {
      const std::string n = text.c_str();  // a setting's text ends at its first NUL
      char* want_end = nullptr;
      char* got_end = nullptr;
      errno = 0;
      const long want = strtol(n.c_str(), &want_end, 10);
      const int want_errno = errno;
      errno = 0;
      const long got = os_dec_long(n.c_str(), &got_end);
      if (got != want || got_end != want_end || errno != want_errno) abort();
      break;
    }
  }
  return 0;
}
