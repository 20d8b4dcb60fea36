// ntregy_vobs.cpp - the user's persistent repository tags, one per line in
// $HOME/.tolvane_persistent_vobs.
#include "nt/ntregy.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

bool ntregy__path(std::string* path) {
  const char* home = getenv("HOME");
  if (!home || home[0] != '/') return false;
  *path = std::string(home) + "/.tolvane_persistent_vobs";
  return true;
}

bool ntregy__read_persistent(std::vector<std::string>* tags) {
  std::string path;
  if (!ntregy__path(&path)) return false;
  std::ifstream in(path);
  if (!in) return access(path.c_str(), F_OK) != 0;  // no file: no tags
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) tags->push_back(line);
  return !in.bad();
}

// Written beside the file and renamed over it, so a kill never tears it.
bool ntregy__write_persistent(const std::vector<std::string>& tags) {
  std::string path;
  if (!ntregy__path(&path)) return false;
  std::string tmp = path + ".tmp." + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string all;
  for (const std::string& t : tags) all += t + "\n";
  bool ok = write(fd, all.data(), all.size()) == static_cast<ssize_t>(all.size());
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

}  // namespace

extern "C" {

int ntregy_add_persistent_vob(const char* tag) {
  if (!tag || !*tag || strchr(tag, '\n')) return 1001;
  std::vector<std::string> tags;
  if (!ntregy__read_persistent(&tags)) return 1001;
  for (const std::string& t : tags)
    if (t == tag) return 0;
  tags.push_back(tag);
  return ntregy__write_persistent(tags) ? 0 : 1001;
}

int ntregy_remove_persistent_vob(const char* tag) {
  std::vector<std::string> tags;
  if (!ntregy__read_persistent(&tags)) return 1001;
  std::vector<std::string> kept;
  if (tag)
    for (const std::string& t : tags)
      if (t != tag) kept.push_back(t);
  if (tag && kept.size() == tags.size()) return 0;
  return ntregy__write_persistent(kept) ? 0 : 1001;
}

int ntregy_list_persistent_vobs(char** text) {
  if (!text) return 1001;
  *text = nullptr;
  std::vector<std::string> tags;
  if (!ntregy__read_persistent(&tags)) return 1001;
  if (tags.empty()) return 0;
  std::string all;
  for (const std::string& t : tags) all += t + "\n";
  *text = strdup(all.c_str());
  return *text ? 0 : 1001;
}

}  // extern "C"
