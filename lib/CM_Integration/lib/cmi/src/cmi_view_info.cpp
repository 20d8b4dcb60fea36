// cmi_view_info.cpp -- the current-task file.
#include "cmi/cmi_view_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_util.h"
#include "cmi_object_text.h"
#include "os/file.h"
#include "os/replace.h"

// libcmijson's trace switch (its own header is private to it): whether its
// objects would write trace lines at this level.
extern "C" int cmijson_trace_should_trace(const char* subsys, int level);

namespace {

const char* const kFileName = ".tvane_current_tasks";

// Whether lines in the plain form are read and written without the JSON
// library (cmi__set_plain_task_lines).
bool g_plain_lines = true;

// The size of the file last read: the room its rewrite starts with.
size_t g_read_size = 0;

const imsg_catalog_t* cat() {
  return _cmi_cmi_msg_table_adr();
}

// The process-wide table: view tag to its tasks, in byte order of the tags.
std::map<std::string, std::vector<std::string>>& table() {
  static auto* t = new std::map<std::string, std::vector<std::string>>();
  return *t;
}

std::string cmi__line_of(const std::string& view, const std::vector<std::string>& tasks) {
  CMI_JSON_Object line;
  auto arr = std::make_shared<CMI_JSON_Array>();
  for (const auto& t : tasks)
    arr->add_entry(std::make_shared<CMI_JSON_Value>(CMI_Util::protect_line_text(t)));
  line.add_pair(CMI_Util::protect_line_text(view), arr);
  return line.get_JSON_string();
}

// The characters of plain texts, one flag a byte value.
struct PlainChars {
  bool ok[256] = {};
  constexpr PlainChars() {
    for (int c = '!'; c < 0x7f; ++c) ok[c] = true;
    for (unsigned char c : {'"', '\\', '{', '}', '[', ']', ':', ','}) ok[c] = false;
  }
};
constexpr PlainChars kPlain;

// A text that a line carries as it is and that every reader takes the same
// way: printable, no blank, none of the JSON syntax characters, no
// backslash (so the line protection leaves it unchanged), not empty.
bool cmi__plain_text(const char* p, size_t n) {
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i)
    if (!kPlain.ok[static_cast<unsigned char>(p[i])]) return false;
  return true;
}

// Reads a line of the plain form, {"<view>":["<task>",...]} with plain texts
// and nothing else on it; false for any other line, which the JSON reader
// then reads. A file this program wrote holds only such lines unless a
// text needs protection; the JSON objects of each line cost three times the
// rest of a change of a large table.
bool cmi__read_plain_line(std::string_view line, std::string* view,
                          std::vector<std::string>* tasks) {
  const char* p = line.data();
  const char* end = p + line.size();
  auto text = [&](std::string* out) {
    if (p == end || *p != '"') return false;
    const char* q = static_cast<const char*>(std::memchr(p + 1, '"', end - p - 1));
    if (!q || !cmi__plain_text(p + 1, q - p - 1)) return false;
    out->assign(p + 1, q);
    p = q + 1;
    return true;
  };
  auto lit = [&](const char* l) {
    const size_t n = std::strlen(l);
    if (static_cast<size_t>(end - p) < n || std::memcmp(p, l, n) != 0) return false;
    p += n;
    return true;
  };
  if (!lit("{") || !text(view) || !lit(":[")) return false;
  tasks->clear();
  if (!lit("]")) {
    do {
      tasks->emplace_back();
      if (!text(&tasks->back())) return false;
    } while (lit(","));
    if (!lit("]")) return false;
  }
  return lit("}") && p == end;
}

// The line of a view whose texts are all plain, as the JSON objects write
// it; false when one is not.
bool cmi__plain_line_of(const std::string& view, const std::vector<std::string>& tasks,
                        std::string* out) {
  if (!cmi__plain_text(view.data(), view.size())) return false;
  for (const auto& t : tasks)
    if (!cmi__plain_text(t.data(), t.size())) return false;
  // Sized first and filled in place: a large table writes many lines.
  size_t n = view.size() + 7;  // {"view":[]}
  for (const auto& t : tasks) n += t.size() + 3;
  if (!tasks.empty()) --n;  // no comma before the first
  const size_t start = out->size();
  out->resize(start + n);
  char* w = out->data() + start;
  auto put = [&w](const char* p, size_t k) {
    std::memcpy(w, p, k);
    w += k;
  };
  put("{\"", 2);
  put(view.data(), view.size());
  put("\":[", 3);
  for (size_t i = 0; i < tasks.size(); ++i) {
    if (i) *w++ = ',';
    *w++ = '"';
    put(tasks[i].data(), tasks[i].size());
    *w++ = '"';
  }
  put("]}", 2);
  return true;
}

// The plain form is taken only while no trace would show the JSON objects'
// work, so trace output stays as it was.
bool cmi__plain_lines_now(const CMI_Trace& trace) {
  return g_plain_lines && !trace.shouldTrace(4) && !cmijson_trace_should_trace("CMI_JSON", 1);
}

std::string cmi__table_text() {
  std::string out;
  for (const auto& [view, tasks] : table()) out += cmi__line_of(view, tasks);
  return out;
}

// The whole file: a regular file (through a link too), opened without
// waiting, so a FIFO or device in its place reads as no file, not a hang.
bool cmi__read_task_file(const std::string& path, std::string* text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && os_read_all(fd, *text) == 0;
  close(fd);
  return ok;
}

// Reloads the table from the file; false (table unchanged) when it cannot
// be read.
bool cmi__load_table(const CMI_Trace& trace, const std::string& path) {
  std::string text;
  if (!cmi__read_task_file(path, &text)) return false;
  g_read_size = text.size();
  trace.writeTrace(4, "File %s is open", path.c_str());
  table().clear();
  const bool plain = cmi__plain_lines_now(trace);
  std::string line, view;
  std::vector<std::string> tasks;
  for (std::string_view at : os_text_lines(text)) {
    if (!at.empty() && at.back() == '\r') at.remove_suffix(1);
    if (plain && cmi__read_plain_line(at, &view, &tasks)) {
      // The first line of a view holds, as for the JSON reader's lines.
      table().emplace_hint(table().end(), view, tasks);
      continue;
    }
    line.assign(at);
    trace.writeTrace(4, "line is  %s", line.c_str());
    if (line.empty()) continue;
    std::shared_ptr<CMI_JSON_Object> obj = cmi__object_from_text(line);
    if (!obj) {
      trace.writeTrace(4, "Error parsing %s", line.c_str());
      continue;
    }
    for (const auto& pair : *obj) {
      const CMI_JSON_Ptr& value = pair.second;
      if (!value || value->get_type() != JSON_ARRAY) {
        imsg_print(IMSG_ERROR, cat(), 24);
        continue;
      }
      if (trace.shouldTrace(4))
        trace.writeTrace(4, "Adding %s : %s", pair.first.c_str(), value->get_JSON_string().c_str());
      std::vector<std::string> tasks;
      for (const auto& v : static_cast<const CMI_JSON_Array&>(*value))
        if (v) tasks.push_back(CMI_Util::unprotect_line_text(v->toString()));
      table().emplace(CMI_Util::unprotect_line_text(pair.first), std::move(tasks));
    }
  }
  return true;
}

os_replace_stage_fn g_stage = nullptr;

// The lock of the file's rewrite, held from the read of a change to its
// write, so two changes at once never lose each other's views. A holder
// inside another (a change's write) shares the outer one's lock.
thread_local int g_task_lock = -1;

class TaskFileLock {
 public:
  explicit TaskFileLock(const std::string& path) {
    if (g_task_lock >= 0 || path.empty()) return;
    g_task_lock = os_lock_file((path + ".lock").c_str(), 0600, 1);
    mine_ = g_task_lock >= 0;
  }
  ~TaskFileLock() {
    if (!mine_) return;
    close(g_task_lock);
    g_task_lock = -1;
  }
  TaskFileLock(const TaskFileLock&) = delete;
  TaskFileLock& operator=(const TaskFileLock&) = delete;
  bool held() const { return g_task_lock >= 0; }

 private:
  bool mine_ = false;
};

}  // namespace

void cmi__set_task_file_stage(void (*stage)(const char*)) {
  g_stage = stage;
}

void cmi__set_plain_task_lines(int on) {
  g_plain_lines = on != 0;
}

std::string CMI_ViewInfo::get_curr_task_file() {
  CMI_Trace trace("CMI", "CMI_ViewInfo", "get_curr_task_file");
  const char* home = std::getenv("HOME");
  std::string dir = home ? home : "";
  trace.writeTrace(4, "Home directory = %s", dir.c_str());
  if (dir.empty()) return std::string();
  if (dir.back() != '/') dir += '/';
  std::string path = dir + kFileName;
  trace.writeTrace(4, "File is %s", path.c_str());
  return path;
}

std::vector<std::string> CMI_ViewInfo::get_current_tasks() {
  CMI_Trace trace("CMI", "CMI_ViewInfo", "get_current_tasks");
  if (CMI_Util::is_utv_server_env()) return m_tasks;
  std::string path = get_curr_task_file();
  if (!path.empty()) {
    trace.writeTrace(4, "File is %s", path.c_str());
    (void)cmi__load_table(trace, path);
  }
  // The whole table is only rendered for a trace that shows it.
  if (trace.shouldTrace(4)) trace.writeTrace(4, "Current tasks = %s", cmi__table_text().c_str());
  auto it = table().find(m_view_tag);
  if (it != table().end()) m_tasks = it->second;
  for (size_t i = 0; i < m_tasks.size(); ++i)
    trace.writeTrace(4, "[%d]Task = %s", static_cast<int>(i), m_tasks[i].c_str());
  return m_tasks;
}

int CMI_ViewInfo::set_current_tasks(const std::vector<std::string>& tasks, int replace) {
  CMI_Trace trace("CMI", "CMI_ViewInfo", "set_current_tasks");
  std::string path = get_curr_task_file();
  if (path.empty()) return CMI_ST_NO_TASK_FILE;
  // A lock that cannot be taken here fails the write, as before.
  TaskFileLock lock(path);
  trace.writeTrace(4, "File is %s, calling get_curr_tasks", path.c_str());
  // The web back end never reads the file for its views; a change there
  // must still keep the other views of the file.
  if (CMI_Util::is_utv_server_env()) (void)cmi__load_table(trace, path);
  std::vector<std::string> current = get_current_tasks();
  trace.writeTrace(4, "%d tasks returned", static_cast<int>(current.size()));
  auto it = table().find(m_view_tag);
  bool changed = false;
  if (it != table().end() && !current.empty() && !replace) {
    trace.writeTrace(4, "Adding to existing tasks list");
    for (const auto& t : tasks) {
      bool present = false;
      for (const auto& c : it->second) present = present || c == t;
      if (!present) {
        trace.writeTrace(4, "New task %s found for view %s", t.c_str(), m_view_tag.c_str());
        it->second.push_back(t);
        changed = true;
      }
    }
  } else {
    std::vector<std::string> fresh;
    for (const auto& t : tasks) {
      trace.writeTrace(4, "Adding task %s", t.c_str());
      fresh.push_back(t);
    }
    if (it != table().end()) {
      if (fresh.empty())
        table().erase(it);
      else
        it->second = fresh;
    } else if (!fresh.empty()) {
      table().emplace(m_view_tag, fresh);
    }
    changed = true;
  }
  auto now = table().find(m_view_tag);
  m_tasks = now == table().end() ? std::vector<std::string>() : now->second;
  if (trace.shouldTrace(4)) trace.writeTrace(4, "Current tasks = %s", cmi__table_text().c_str());
  if (!changed) {
    trace.writeTrace(4, "Not writing to file");
    return CMI_ST_OK;
  }
  return write_current_tasks();
}

int CMI_ViewInfo::remove_current_tasks(const std::vector<std::string>& tasks, int remove_all) {
  CMI_Trace trace("CMI", "CMI_ViewInfo", "remove_current_tasks");
  std::string path = get_curr_task_file();
  if (path.empty()) return CMI_ST_NO_TASK_FILE;
  // A lock that cannot be taken here fails the write, as before.
  TaskFileLock lock(path);
  trace.writeTrace(4, "File is %s, calling get_curr_tasks", path.c_str());
  if (CMI_Util::is_utv_server_env()) (void)cmi__load_table(trace, path);
  std::vector<std::string> current = get_current_tasks();
  trace.writeTrace(4, "%d tasks returned", static_cast<int>(current.size()));
  auto it = table().find(m_view_tag);
  if (it == table().end()) {
    trace.writeTrace(4, "Value null...returning");
    return CMI_ST_OK;
  }
  if (current.empty()) {
    trace.writeTrace(4, "No existing tasks...returning");
    return CMI_ST_OK;
  }
  bool changed = false;
  if (remove_all) {
    trace.writeTrace(4, "Remove all for %s", m_view_tag.c_str());
    table().erase(it);
    changed = true;
  } else {
    trace.writeTrace(4, "Not removing all");
    std::vector<std::string> left = it->second;
    for (const auto& t : tasks) {
      trace.writeTrace(4, "Looking for %s to remove", t.c_str());
      auto at = left.begin();
      while (at != left.end() && *at != t) ++at;
      if (at != left.end()) {
        trace.writeTrace(4, "Removing %s", t.c_str());
        left.erase(at);
        changed = true;
      } else {
        imsg_print(IMSG_WARNING, cat(), 139, t.c_str());
      }
    }
    if (!left.empty()) {
      it->second = left;
    } else {
      trace.writeTrace(4, "No tasks left for %s", m_view_tag.c_str());
      table().erase(it);
    }
  }
  auto now = table().find(m_view_tag);
  m_tasks = now == table().end() ? std::vector<std::string>() : now->second;
  if (trace.shouldTrace(4)) trace.writeTrace(4, "Current tasks = %s", cmi__table_text().c_str());
  if (!changed) {
    trace.writeTrace(4, "Not writing to file");
    return CMI_ST_OK;
  }
  return write_current_tasks();
}

int CMI_ViewInfo::write_current_tasks() {
  CMI_Trace trace("CMI", "CMI_ViewInfo", "write_current_tasks");
  std::string text;
  text.reserve(g_read_size + 4096);
  const bool plain = cmi__plain_lines_now(trace);
  for (const auto& [view, tasks] : table()) {
    if (plain && cmi__plain_line_of(view, tasks, &text)) {
      text += '\n';
      continue;
    }
    std::string line = cmi__line_of(view, tasks);
    trace.writeTrace(4, "Writing %s", line.c_str());
    text += line;
    text += '\n';
  }
  std::string path = get_curr_task_file();
  if (path.empty()) return CMI_ST_NO_TASK_FILE;
  trace.writeTrace(4, "Opening file %s for write", path.c_str());
  std::string dir = path.substr(0, path.rfind('/'));
  if (dir.empty()) dir = "/";
  TaskFileLock lock(path);
  if (!lock.held()) return CMI_ST_FAILURE;
  (void)os_remove_stale_tmp(dir.c_str(), kFileName);
  int st =
      os_replace_file(dir.c_str(), kFileName, text.data(), text.size(), 0600, nullptr, g_stage);
  return st == 0 ? CMI_ST_OK : CMI_ST_FAILURE;
}

int CMI_ViewInfo::list_current_tasks(const char* view_tag, int, int, int) {
  CMI_Trace trace("CMI", "CMI_ViewInfo", "list_current_tasks");
  CMI_ViewInfo info(view_tag ? view_tag : "");
  for (const auto& t : info.get_current_tasks())
    imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n", t.c_str());
  return CMI_ST_OK;
}

int CMI_ViewInfo::manage_current_tasks(const char* view_tag, const char* const* add, int add_count,
                                       const char* const* remove, int remove_count, int replace) {
  CMI_Trace trace("CMI", "CMI_ViewInfo", "manage_current_tasks");
  const std::string view = view_tag ? view_tag : "";
  // A trailing backslash would protect the closing quote of its text.
  auto refused = [](const std::string& s) { return !s.empty() && s.back() == '\\'; };
  if (refused(view)) {
    imsg_print(IMSG_ERROR, cat(), 52, view.c_str());
    return CMI_ST_FAILURE;
  }
  std::vector<std::string> adds, removes;
  for (int i = 0; add && i < add_count; ++i) {
    std::string t = add[i] ? add[i] : "";
    trace.writeTrace(4, "Add task %s", t.c_str());
    if (refused(t)) {
      imsg_print(IMSG_ERROR, cat(), 52, t.c_str());
      return CMI_ST_FAILURE;
    }
    adds.push_back(t);
  }
  for (int i = 0; !replace && remove && i < remove_count; ++i)
    removes.emplace_back(remove[i] ? remove[i] : "");
  CMI_ViewInfo info(view);
  // One lock over the removals and the additions: no other change comes
  // between them.
  TaskFileLock lock(get_curr_task_file());
  if (replace) return info.set_current_tasks(adds, replace);
  // Nothing to remove reads the file once, for the additions.
  int st = removes.empty() ? CMI_ST_OK : info.remove_current_tasks(removes, 0);
  if (st == CMI_ST_OK) st = info.set_current_tasks(adds, 0);
  return st;
}
