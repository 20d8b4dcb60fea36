// cmd_msgcat_int.h - a message catalog built from its texts, the indexes
// without one given "<name> message <n>". Internal to each library that
// includes it: libcmd builds its "mount_kfs" catalog with it, libcmdtag its
// "mntrpc" one.
#pragma once

#include "ks/imsg.h"

#include <stdint.h>

#include <charconv>
#include <string>
#include <utility>
#include <vector>

namespace {

struct msgcat {
  std::string owned;  // the texts of the empty indexes, one after another
  std::vector<const char*> texts;
  imsg_catalog_t cat{};
};

void msgcat_build(msgcat* c, const char* name, uint16_t count,
                  const std::vector<std::pair<int, const char*>>& rows) {
  c->texts.assign(count, nullptr);
  for (auto& r : rows) c->texts[r.first] = r.second;
  // One buffer for the empty indexes' texts, pointed at once it is whole.
  const std::string head = std::string(name) + " message ";
  std::vector<size_t> at(count, 0);
  c->owned.reserve(count * (head.size() + 7));
  for (uint16_t i = 0; i < count; ++i)
    if (!c->texts[i]) {
      at[i] = c->owned.size();
      char digits[8];
      const auto end = std::to_chars(digits, digits + sizeof digits, i).ptr;
      c->owned.append(head).append(digits, end).append("\n");
      c->owned.push_back('\0');
    }
  for (uint16_t i = 0; i < count; ++i)
    if (!c->texts[i]) c->texts[i] = c->owned.data() + at[i];
  c->cat = {"cmd", name, 0, count, c->texts.data(), nullptr};
}

}  // namespace
