/*
 * afd_container.cpp - the operations on text delta containers: create an
 * element or a branch, store a version, construct or annotate a version,
 * delete versions and branches, list the header and dump a container.
 *
 * Layout of a container (see tfd/afd_container.h for the records):
 *
 *   LINES            DESCRIPTION
 *   1                status record "^S db1 <highest branch>"
 *   2 .. h           header: "^V"/"^#^V" and "^B" records, newest first
 *   h + 1            element record "^E <oid>", end of the header
 *   h + 2 .. end     body: text lines with "^I"/"^D" records between them
 *
 * An insertion record (b, v, n) says that the next n text lines (lines of
 * insertion blocks nested inside not counted) were inserted by version v of
 * branch b; a deletion record (b, v, n) stands just before the first of n
 * lines that version removed, counting only lines visible in its
 * predecessor.  A version sees a record of (b', v') when b' is on its
 * ancestry list {(branch, highest version)} with a highest version >= v'.
 *
 * Every operation reads its input container once or twice from the start
 * and writes its output to a private file beside the target, renamed over
 * the target only once complete and synced.  Storing a version rebuilds it
 * from the new container and compares it with its input before the rename.
 */
#include <ctype.h>
#include <errno.h>
#include <inttypes.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <ks/imsg.h>
#include <os/replace.h>
#include <ks/verid.h>

#include "afd_internal.h"

namespace {

constexpr const char* afd__stdout_name = "<stdout>";

uint64_t afd__key(uint32_t branch, uint32_t version) {
  return (static_cast<uint64_t>(branch) << 32) | version;
}

/* An inconsistency of the container or of this code: the internal-error
 * message, then what was found. */
void afd__internal(int line, const char* detail) {
  afd_cnt__tbs_msg(AFD_MSG_ERROR, AFD_TBS_INTERNAL, AFD_CNT_SOURCE, line);
  imsg_print(AFD_MSG_FOLLOWUP, nullptr, -1, "%s\n", detail);
}

/* ---- output files ------------------------------------------------------ */

/* Work files carry the id of the process that made them: "TARGET.tfdPID_XXXXXX"
 * beside a target, "tfd.PID_XXXXXX" in the temporary directory. A killed run
 * cannot remove its own; a later run removes those of processes that are
 * gone (and of this user), leaving every live process's alone.  A run sweeps
 * each folder once, at its first work file there: a long run writing many
 * files into one large pool folder never reads the whole folder again for
 * each of them (what dies meanwhile is the next run's to remove). */
std::string afd__work_tag() {
  return std::to_string(static_cast<long>(getpid())) + "_XXXXXX";
}

/* The process id of a work-file name's "PID_XXXXXX" tail at digits, else 0. */
long afd__work_pid(const char* digits) {
  char* end = nullptr;
  errno = 0;
  long pid = strtol(digits, &end, 10);
  if (end == digits || errno != 0 || pid <= 0 || *end != '_' || strlen(end + 1) != 6) return 0;
  return pid;
}

/* The stale work files of a folder: beside targets ("*.tfdPID_XXXXXX") or,
 * with tmp, the temporary directory's ("tfd.PID_XXXXXX"); once per folder. */
void afd__sweep(const std::string& dir, bool tmp) {
  static std::mutex mutex;
  static std::unordered_set<std::string> swept;
  {
    std::lock_guard<std::mutex> hold(mutex);
    if (!swept.insert(dir).second) return;
  }
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (struct dirent* e = readdir(d)) {
    const char* name = e->d_name;
    const char* digits = nullptr;
    if (tmp) {
      if (strncmp(name, "tfd.", 4) == 0) digits = name + 4;
    } else if (const char* mark = strstr(name, ".tfd")) {
      while (const char* later = strstr(mark + 1, ".tfd")) mark = later;
      if (mark != name) digits = mark + 4;
    }
    long pid = digits ? afd__work_pid(digits) : 0;
    if (pid == 0) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    stale.push_back((dir.empty() ? "" : dir + "/") + name);
  }
  closedir(d);
  for (const auto& path : stale) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || st.st_uid != geteuid()) continue;
    if (S_ISDIR(st.st_mode)) {
      /* a private directory holds plain files only */
      if (DIR* sub = opendir(path.c_str())) {
        while (struct dirent* e = readdir(sub))
          if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            unlink((path + "/" + e->d_name).c_str());
        closedir(sub);
      }
      rmdir(path.c_str());
    } else if (S_ISREG(st.st_mode)) {
      unlink(path.c_str());
    }
  }
}

/* Removes stale work files beside a target before a new one is made there. */
void afd__sweep_beside(const std::string& target) {
  size_t slash = target.find_last_of('/');
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash == 0 ? 1 : slash);
  afd__sweep(dir, false);
}

/* The template of a work file beside target (for mkstemp). */
static std::string afd__beside_name(const std::string& target) {
  return target + ".tfd" + afd__work_tag();
}

/* As afd__sweep_beside, then the template of a work file beside target. */
std::string afd__beside_template(const std::string& target) {
  afd__sweep_beside(target);
  return afd__beside_name(target);
}

/* Whether the caller syncs what this run writes itself, once for many
 * containers, before anything names them: TOLVANE_MGR_NOSYNC holds the
 * caller's process id (this process when run in-process, else the
 * parent); any other value, one left in an environment say, is ignored. */
bool afd__sync_left_to_caller() {
  const char* v = getenv("TOLVANE_MGR_NOSYNC");
  if (!v || !*v) return false;
  char* end = nullptr;
  errno = 0;
  long pid = strtol(v, &end, 10);
  if (errno != 0 || *end || pid <= 0) return false;
  return pid == static_cast<long>(getpid()) || pid == static_cast<long>(getppid());
}

/* A new file written privately beside its target and renamed over it once
 * complete; dropped (unlinked) unless committed.  Where the file system
 * makes unnamed files it is one until the commit links it in under the
 * target's name: no work file to create, rename or leave behind. */
struct afd__newfile {
  std::string target; /* path the caller named */
  std::string tmp;    /* private file being written (/proc/self/fd/N when unnamed) */
  afd_cntfile_t w{};  /* writer on tmp */
  bool open = false;
  bool synced = false;  /* synced, and nothing written since (the check only reads) */
  bool unnamed = false; /* tmp names an unnamed file, linked in at the commit */
  /* The writer's stream buffer, given so that the stream takes no status of
   * its own: the stream is closed before this goes (commit, abort). */
  std::unique_ptr<char[]> wbuf;
  bool sync_left = false; /* the caller syncs (asked once a file, at its creation) */
  /* sync_final's sync of the data, running while the file is checked and
   * linked in; its errno (0: done) once joined. */
  std::thread syncing;
  int sync_errno = 0;
  bool linked_fresh = false; /* commit linked the target's name itself */

  ~afd__newfile() { abort(); }
  static constexpr size_t kWriteBuffer = 4096;

  int create(const char* path) {
    target = path;
    sync_left = afd__sync_left_to_caller();
    // The work file's name is made only where no unnamed file can be.
    afd__sweep_beside(target);
    std::string templ;
    int fd = open_unnamed(target);
    if (fd < 0) {
      templ = afd__beside_name(target);
      fd = mkstemp(templ.data());
    }
    if (fd < 0) {
      if (errno == ENOENT) return 2;
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_OPEN, path, afd_cnt__strerror(errno));
      return 1;
    }
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) { /* keep the 0600 of mkstemp */
    }
    FILE* fp = fdopen(fd, "wb");
    if (!fp) {
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_OPEN, path, afd_cnt__strerror(errno));
      close(fd);
      if (!unnamed) unlink(templ.c_str());
      unnamed = false;
      return 1;
    }
    wbuf.reset(new char[kWriteBuffer]);
    setvbuf(fp, wbuf.get(), _IOFBF, kWriteBuffer);
    if (!unnamed) tmp = templ;
    afd_cntfile_attach_new(&w, fp, path, 1, nullptr);
    open = true;
    return 0;
  }

  /* Flushes the data to disk; the file stays open for a check. */
  int sync() {
    if (fflush(w.fp) != 0 || (!sync_left && fsync(fileno(w.fp)) != 0)) {
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_ACCESS, w.name, afd_cnt__strerror(errno));
      return 1;
    }
    return 0;
  }

  /* As sync, for a caller that writes nothing more before commit: a
   * second sync of the same data would protect nothing.  The data's sync
   * runs on a thread while the caller checks the file and commit links it
   * in; commit waits for it before the file is named anywhere a reader
   * looks (its new name is named by nothing until the caller's change). */
  int sync_final() {
    if (fflush(w.fp) != 0) {
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_ACCESS, w.name, afd_cnt__strerror(errno));
      return 1;
    }
    if (!sync_left) {
      // The thread's own descriptor: the file may be closed before it ends.
      const int fd = fcntl(fileno(w.fp), F_DUPFD_CLOEXEC, 0);
      try {
        if (fd < 0) throw std::system_error(errno, std::generic_category());
        syncing = std::thread([this, fd] {
          sync_errno = fsync(fd) != 0 ? errno : 0;
          close(fd);
        });
      } catch (const std::system_error&) {
        if (fd >= 0) close(fd);
        if (sync()) return 1;  // no thread: synced here
      }
    }
    synced = true;
    return 0;
  }

  /* The end of sync_final's sync: 1 (said) when it failed. */
  int await_sync() {
    if (!syncing.joinable()) return 0;
    syncing.join();
    if (sync_errno == 0) return 0;
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_ACCESS, w.name, afd_cnt__strerror(sync_errno));
    return 1;
  }

  int commit() {
    if (!synced && sync()) return 1;
    if (unnamed) {
      /* A fresh name is linked at once, its folder synced beside the data;
       * a target already there is replaced only by synced data. */
      linked_fresh = os_link_unnamed(fileno(w.fp), target.c_str()) == 0;
      if (!linked_fresh) {
        const int e = errno;
        if (e != EEXIST) {
          await_sync();
          afd_cnt__msg(AFD_MSG_ERROR, AFD_M_ACCESS, w.name, afd_cnt__strerror(e));
          return 1;
        }
        if (await_sync()) return 1;
        if (link_replace()) {
          afd_cnt__msg(AFD_MSG_ERROR, AFD_M_ACCESS, w.name, afd_cnt__strerror(errno));
          return 1;
        }
      }
    } else if (await_sync()) {
      return 1;
    }
    FILE* fp = w.fp;
    w.fp = nullptr;
    if (fclose(fp) != 0) {
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_ACCESS, w.name, afd_cnt__strerror(errno));
      return 1;
    }
    if (!unnamed && rename(tmp.c_str(), target.c_str()) != 0) {
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_ACCESS, w.name, afd_cnt__strerror(errno));
      return 1;
    }
    afd_cntfile_close(&w);
    open = false;
    /* make the rename itself durable */
    std::string dir = target.substr(
        0, target.find_last_of('/') == std::string::npos ? 0 : target.find_last_of('/'));
    int dfd = sync_left ? -1 : ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
      fsync(dfd);
      close(dfd);
    }
    if (await_sync() == 0) return 0;
    // A fresh name linked before its data was synced: a failed commit
    // leaves nothing named.
    if (linked_fresh) unlink(target.c_str());
    return 1;
  }

  void abort() {
    if (syncing.joinable()) syncing.join();
    if (!open) return;
    afd_cntfile_close(&w);
    if (!unnamed) unlink(tmp.c_str());
    open = false;
  }

 private:
  /* An unnamed file in the target's folder, named for readers through
   * /proc; -1 where the system makes none (a named work file is then made
   * beside path).  A folder that is not there gives -1 with ENOENT either way. */
  int open_unnamed(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
    int fd = os_open_unnamed(dir.c_str(), O_RDWR, 0600);
    if (fd < 0) return -1;
    tmp = "/proc/self/fd/" + std::to_string(fd);
    unnamed = true;
    return fd;
  }

  /* Replaces a target already there by the whole unnamed file, through a
   * work file linked beside it and renamed. */
  int link_replace() {
    const int fd = fileno(w.fp);
    std::string templ = afd__beside_template(target);
    const int made = mkstemp(templ.data());
    if (made < 0) return 1;
    close(made);
    /* The name carries this process's id: no other writer takes it meanwhile. */
    if (unlink(templ.c_str()) != 0 || os_link_unnamed(fd, templ.c_str()) != 0) return 1;
    if (rename(templ.c_str(), target.c_str()) != 0) {
      const int e = errno;
      unlink(templ.c_str());
      errno = e;
      return 1;
    }
    return 0;
  }
};

/* A per-run private directory (mode 0700) for temporary files. */
struct afd__tmpdir {
  std::string path;
  std::vector<std::string> files;

  ~afd__tmpdir() {
    for (const auto& f : files) unlink(f.c_str());
    if (!path.empty()) rmdir(path.c_str());
  }

  int make() {
    const char* env = getenv("TMPDIR");
    std::string base = env && *env ? env : "/tmp";
    afd__sweep(base, true);
    std::string templ = base + "/tfd." + afd__work_tag();
    if (!mkdtemp(templ.data())) {
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_TMPFILE, afd_cnt__strerror(errno));
      return 1;
    }
    path = templ;
    return 0;
  }

  std::string file(const char* leaf) {
    files.push_back(path + "/" + leaf);
    return files.back();
  }
};

/* The predecessor's text for the difference step.  Up to kMemPredLimit
 * bytes of container it is rebuilt in memory and given to the comparison
 * engine as it stands: a check-in then makes, names and removes no file.
 * A larger container takes a file in a private temporary folder.  The
 * temporary directory is swept of dead runs' work folders either way. */
struct afd__pred_file {
  static constexpr off_t kMemPredLimit = off_t{64} << 20;
  bool in_memory = false;
  std::string text; /* in memory: the whole text */
  afd__tmpdir tmp;
  std::string path; /* in a file: its name */

  /* Chooses where it goes, for a container of container_size bytes (as
   * its open reader found it): 0, with *fp the file to write when it is
   * one, or 1 after its message. */
  int open(uint64_t container_size, FILE** fp) {
    *fp = nullptr;
    if (container_size <= static_cast<uint64_t>(kMemPredLimit)) {
      const char* env = getenv("TMPDIR");
      afd__sweep(env && *env ? env : "/tmp", true);
      in_memory = true;
      path = "predecessor";
      return 0;
    }
    if (tmp.make()) return 1;
    path = tmp.file("predecessor");
    if (!(*fp = fopen(path.c_str(), "wb"))) {
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_TMPFILE, afd_cnt__strerror(errno));
      return 1;
    }
    return 0;
  }
};

/* ---- containers and their header -------------------------------------- */

struct afd__hdr {
  char kind = 0;          /* 'V', 'B' or 'E' */
  bool commented = false; /* "^#^V": a deleted version still needed */
  size_t raw_at = 0;      /* the line as read, newline kept: where it */
  size_t raw_len = 0;     /* lies in its container's header text */
  std::string oid;
  uint32_t b = 0, v = 0;   /* V: branch, version; B: branch */
  uint32_t pb = 0, pv = 0; /* B: parent branch, parent version */
  uint64_t stamp = 0;      /* V: creation stamp */
};

struct afd__cnt {
  afd_cntfile_t f{};
  bool open = false;
  uint32_t format = 0, highest = 0;
  std::vector<afd__hdr> hdr; /* header records through the element record */
  std::string hdr_text;      /* their lines, one after the other */
  uint64_t body_at = 0;      /* where the body starts (afd_cntfile_tell) */
  long body_line = 0;        /* and its line number */

  std::string_view raw(const afd__hdr& h) const { return {hdr_text.data() + h.raw_at, h.raw_len}; }

  ~afd__cnt() {
    if (open) afd_cntfile_close(&f);
  }
};

/* Strips the newline for a message. */
std::string afd__shown(const char* line) {
  std::string s(line);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

void afd__bad_record(const afd_cntfile_t* f, const char* line) {
  afd_cnt__msg(AFD_MSG_ERROR, AFD_M_BAD_RECORD, f->name, afd__shown(line).c_str());
}

/* Reads the status record of a container just opened at path. */
int afd__cnt_read_status(afd__cnt* c, const char* path) {
  c->open = true;
  int eof;
  if (afd_cntfile_read_line(&c->f, &eof)) {
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_NOT_CONTAINER, path);
    return 1;
  }
  if (eof) {
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_BAD_RECORD, path, "<EOF>");
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_NOT_CONTAINER, path);
    return 1;
  }
  if (strncmp(c->f.line, "^S ", 3) != 0 ||
      afd_cntutl_decode_status(c->f.line, &c->format, &c->highest)) {
    afd__bad_record(&c->f, c->f.line);
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_NOT_CONTAINER, path);
    return 1;
  }
  if (c->format != AFD_CNT_FORMAT) {
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_FORMAT, static_cast<unsigned>(c->format));
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_NOT_CONTAINER, path);
    return 1;
  }
  return 0;
}

/* Opens a container and reads its status record. */
int afd__cnt_open(afd__cnt* c, const char* path, const char* op_name) {
  int rc = afd_cntfile_open(&c->f, path, 1, op_name);
  if (rc) return rc;
  return afd__cnt_read_status(c, path);
}

/* Decodes the fields of one header line into h, its oid into oid (of
 * AFD_CNT_OID_MAX bytes), leaving h's line and oid as they were; returns 0,
 * or 1 when it is not a header record or does not decode (no message). */
int afd__decode_hdr_fields(const char* line, afd__hdr* h, char* oid) {
  h->commented = false;
  if (strncmp(line, "^#", 2) == 0) {
    h->commented = true;
    line += 2;
  }
  if (strncmp(line, "^V ", 3) == 0) {
    if (afd_cntutl_decode_cre_ver(line, oid, &h->b, &h->v, &h->stamp)) return 1;
    h->kind = 'V';
  } else if (h->commented) {
    return 1;
  } else if (strncmp(line, "^B ", 3) == 0) {
    if (afd_cntutl_decode_cre_bra(line, oid, &h->b, &h->pb, &h->pv)) return 1;
    h->kind = 'B';
  } else if (strncmp(line, "^E ", 3) == 0) {
    if (afd_cntutl_decode_cre_ele(line, oid)) return 1;
    h->kind = 'E';
  } else {
    return 1;
  }
  return 0;
}

/* The same, keeping the oid in h. */
int afd__decode_hdr(const char* line, afd__hdr* h) {
  char oid[AFD_CNT_OID_MAX];
  if (afd__decode_hdr_fields(line, h, oid)) return 1;
  h->oid = oid;
  return 0;
}

/* What a header read keeps of the version records: each one whole; only
 * the live one of an oid (a reader of that version, which asks the header
 * for it and the branches alone); or each one's line without its oid (a
 * writer, which looks up branches only).  Every record is decoded and
 * checked whatever is kept of it. */
enum class afd__keep { all, one_version, version_lines };

/* Reads the header through the element record. */
int afd__cnt_read_header(afd__cnt* c, afd__keep keep = afd__keep::all,
                         const char* version_oid = nullptr) {
  char oid[AFD_CNT_OID_MAX];
  for (;;) {
    int eof;
    if (afd_cntfile_read_line(&c->f, &eof)) return 1;
    if (eof) {
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_EOF, c->f.name);
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_NOT_CONTAINER, c->f.name);
      return 1;
    }
    afd__hdr h;
    if (afd__decode_hdr_fields(c->f.line, &h, oid)) {
      afd__bad_record(&c->f, c->f.line);
      return 1;
    }
    const bool version = h.kind == 'V';
    if (version && keep == afd__keep::one_version && (h.commented || strcmp(oid, version_oid) != 0))
      continue;
    afd__hdr& kept = c->hdr.emplace_back(std::move(h));
    kept.raw_at = c->hdr_text.size();
    kept.raw_len = c->f.line_len;
    c->hdr_text.append(c->f.line, c->f.line_len);
    if (!version || keep != afd__keep::version_lines) kept.oid = oid;
    if (kept.kind == 'E') {
      c->body_at = afd_cntfile_tell(&c->f);
      c->body_line = c->f.line_no;
      return 0;
    }
  }
}

const afd__hdr* afd__find_version(const afd__cnt* c, const char* oid) {
  for (const auto& h : c->hdr)
    if (h.kind == 'V' && !h.commented && h.oid == oid) return &h;
  return nullptr;
}

const afd__hdr* afd__find_branch(const afd__cnt* c, const char* oid) {
  for (const auto& h : c->hdr)
    if (h.kind == 'B' && h.oid == oid) return &h;
  return nullptr;
}

/* ---- ancestry ---------------------------------------------------------- */

struct afd__anc_pair {
  uint32_t branch;
  uint32_t highest;
};
using afd__anc = std::vector<afd__anc_pair>;

bool afd__applies(const afd__anc& anc, uint32_t branch, uint32_t version) {
  for (const auto& p : anc)
    if (p.branch == branch && p.highest >= version) return true;
  return false;
}

/* Builds the ancestry list of (branch, version).  When storing, the
 * version must be above every version recorded on its branch; a branch made
 * on the fly passes its parent pair in `parent`. */
int afd__build_ancestry(const afd__cnt* c, uint32_t branch, uint32_t version, bool storing,
                        const afd__anc_pair* parent, afd__anc* anc) {
  anc->clear();
  anc->push_back({branch, version});
  uint32_t cur = branch;
  if (parent) {
    anc->push_back(*parent);
    cur = parent->branch;
  }
  bool complete = cur == 0;
  bool checked = !storing;
  for (const auto& h : c->hdr) {
    if (complete && checked) break;
    if (h.kind == 'V' && !checked && h.b == branch) {
      if (h.v >= version) {
        afd_cnt__msg(AFD_MSG_ERROR, AFD_M_NOT_HIGHEST, static_cast<unsigned>(version),
                     static_cast<unsigned>(branch), static_cast<unsigned>(h.v), c->f.name);
        return 1;
      }
      checked = true;
    } else if (h.kind == 'B' && !complete && h.b == cur) {
      anc->push_back({h.pb, h.pv});
      cur = h.pb;
      complete = cur == 0;
    }
  }
  if (!complete) {
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_NO_ANCESTORS);
    return 1;
  }
  return 0;
}

/* ---- body lines -------------------------------------------------------- */

enum { AFD__TEXT, AFD__INS, AFD__DEL, AFD__REC };

struct afd__bline {
  int kind = AFD__REC;
  uint32_t b = 0, v = 0, n = 0; /* insertion and deletion records */
  const char* text = nullptr;   /* text lines: the text, newline kept */
  size_t len = 0;
  bool added_nl = false; /* "^N": the container added the newline */
};

int afd__classify(afd_cntfile_t* f, afd__bline* bl) {
  const char* line = f->line;
  *bl = afd__bline();
  if (line[0] != '^') {
    bl->kind = AFD__TEXT;
    bl->text = line;
    bl->len = f->line_len;
    return 0;
  }
  switch (line[1]) {
    case 'N':
    case 'Q':
      if (f->line_len < 3 || line[2] != ' ') {
        afd__bad_record(f, line);
        return 1;
      }
      bl->kind = AFD__TEXT;
      bl->text = line + 3;
      bl->len = f->line_len - 3;
      bl->added_nl = line[1] == 'N' && bl->len > 0 && bl->text[bl->len - 1] == '\n';
      return 0;
    case 'I':
    case 'D': {
      int rc = line[1] == 'I' ? afd_cntutl_decode_insert(line, &bl->b, &bl->v, &bl->n)
                              : afd_cntutl_decode_delete(line, &bl->b, &bl->v, &bl->n);
      if (rc || line[2] != ' ') {
        afd__bad_record(f, line);
        return 1;
      }
      bl->kind = line[1] == 'I' ? AFD__INS : AFD__DEL;
      return 0;
    }
    default:
      return 0;
  }
}

/* Output of rebuilt text: a writer returning 0 or 1 after its message. */
struct afd__sink {
  virtual ~afd__sink() = default;
  virtual int put(const char* p, size_t n) = 0;
};

struct afd__string_sink : afd__sink {
  std::string* out;
  explicit afd__string_sink(std::string* o) : out(o) {}
  int put(const char* p, size_t n) override {
    out->append(p, n);
    return 0;
  }
};

struct afd__file_sink : afd__sink {
  FILE* fp;
  const char* name;
  afd__file_sink(FILE* f, const char* nm) : fp(f), name(nm) {}
  int put(const char* p, size_t n) override {
    if (n && fwrite(p, 1, n, fp) != n) {
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_ACCESS, name, afd_cnt__strerror(errno ? errno : EIO));
      return 1;
    }
    return 0;
  }
};

/* Compares what is put with the bytes of a file; `same` turns false at the
 * first difference. */
struct afd__compare_sink : afd__sink {
  FILE* fp;
  bool same = true;
  std::vector<char> buf;
  explicit afd__compare_sink(FILE* f) : fp(f) {}
  int put(const char* p, size_t n) override {
    if (!same) return 0;
    buf.resize(n);
    if (fread(buf.data(), 1, n, fp) != n || memcmp(buf.data(), p, n) != 0) same = false;
    return 0;
  }
  bool at_end() { return same && fgetc(fp) == EOF; }
};

/* One pass over the body with one skip count.  In copy mode every line read
 * is written out, and only lines visible to the version are counted. */
struct afd__walker {
  afd_cntfile_t* f;
  const afd__anc* anc;
  uint64_t skip = 0;
  uint64_t visible = 0;

  afd__walker(afd_cntfile_t* in, const afd__anc* a) : f(in), anc(a) {}

  /* Reads one body line and updates the skip count; *shown is set
   * for a text line the version shows. */
  int step(afd__bline* bl, int* eof, bool* shown) {
    *shown = false;
    if (afd_cntfile_read_line(f, eof)) return 1;
    if (*eof) return 0;
    if (afd__classify(f, bl)) return 1;
    switch (bl->kind) {
      case AFD__TEXT:
        if (skip > 0)
          skip--;
        else
          *shown = true, visible++;
        break;
      case AFD__INS:
        if (!afd__applies(*anc, bl->b, bl->v)) skip += bl->n;
        break;
      case AFD__DEL:
        if (afd__applies(*anc, bl->b, bl->v)) skip += bl->n;
        break;
      default:
        break;
    }
    return 0;
  }

  /* Writes the version's remaining text to sink. */
  int emit(afd__sink* sink) {
    for (;;) {
      afd__bline bl;
      int eof;
      bool shown;
      if (step(&bl, &eof, &shown)) return 1;
      if (eof) return 0;
      if (shown && sink->put(bl.text, bl.len - (bl.added_nl ? 1 : 0))) return 1;
    }
  }

  /* Copies lines to out until `target` visible lines have been passed, or
   * to the end of the file when target is UINT64_MAX. */
  int copy(uint64_t target, afd_cntfile_t* out) {
    while (visible < target) {
      afd__bline bl;
      int eof;
      bool shown;
      if (step(&bl, &eof, &shown)) return 1;
      if (eof) {
        if (target == UINT64_MAX) return 0;
        afd_cnt__msg(AFD_MSG_ERROR, AFD_M_EOF, f->name);
        return 1;
      }
      if (afd_cntfile_write(out, f->line, f->line_len)) return 1;
    }
    return 0;
  }
};

/* Writes the raw header lines (through the element record) of a header
 * read whole. */
int afd__copy_header(const afd__cnt* c, afd_cntfile_t* out) {
  return afd_cntfile_write(out, c->hdr_text.data(), c->hdr_text.size());
}

/* Writes one header record's line as read. */
int afd__write_raw(const afd__cnt& c, const afd__hdr& h, afd_cntfile_t* out) {
  const std::string_view line = c.raw(h);
  return afd_cntfile_write(out, line.data(), line.size());
}

/* Positions the reader at the first body line again. */
int afd__cnt_rewind_body(afd__cnt* c) {
  // A reader of the file itself moves back to the body without reading
  // the header again.
  const int moved = afd_cntfile_seek(&c->f, c->body_at, c->body_line);
  if (moved != 2) return moved;
  if (afd_cntfile_rewind(&c->f)) return 1;
  for (size_t i = 0; i < c->hdr.size() + 1; i++) {
    int eof;
    if (afd_cntfile_read_line(&c->f, &eof)) return 1;
    if (eof) {
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_EOF, c->f.name);
      return 1;
    }
  }
  return 0;
}

int afd__check_oids(std::initializer_list<const char*> oids) {
  for (const char* oid : oids) {
    if (!afd_cntutl_valid_oid(oid)) {
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_BAD_OID, oid ? oid : "");
      return 1;
    }
  }
  return 0;
}

int afd__nomem() {
  afd_cnt__msg(AFD_MSG_ERROR, AFD_M_NOMEM, afd_cnt__strerror(ENOMEM));
  return 1;
}

/* Output of construct and listing: the named file or standard output. A
 * regular (or new) file is written privately beside its target and renamed
 * over it once complete, so a kill or a failure midway leaves the old file
 * whole; other targets (a device, a pipe) are written in place. */
struct afd__output {
  FILE* fp = nullptr;
  const char* name = afd__stdout_name;
  bool owned = false;
  std::string target, tmp; /* tmp empty: written in place */

  ~afd__output() {
    if (owned && fp) fclose(fp);
    if (!tmp.empty()) unlink(tmp.c_str());
  }

  /* Opens path (standard output when null or empty); refuses the
   * container itself, which would be replaced. */
  int open(const char* path, const afd_cntfile_t* container) {
    if (!path || !*path) {
      fp = stdout;
      return 0;
    }
    struct stat out_st, in_st;
    bool exists = stat(path, &out_st) == 0;
    if (exists && fstat(fileno(container->fp), &in_st) == 0 && out_st.st_dev == in_st.st_dev &&
        out_st.st_ino == in_st.st_ino) {
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_OPEN, path, afd_cnt__strerror(EINVAL));
      return 1;
    }
    struct stat link_st;
    bool in_place = exists && (!S_ISREG(out_st.st_mode) ||
                               (lstat(path, &link_st) == 0 && !S_ISREG(link_st.st_mode)));
    if (in_place) {
      fp = fopen(path, "wb");
    } else {
      std::string templ = afd__beside_template(path);
      int fd = mkstemp(templ.data());
      if (fd >= 0) {
        mode_t mode = exists ? out_st.st_mode & 07777 : 0666 & ~afd__umask();
        if (fchmod(fd, mode) != 0) { /* keep the 0600 of mkstemp */
        }
        fp = fdopen(fd, "wb");
        if (!fp) {
          int e = errno;
          close(fd);
          unlink(templ.c_str());
          errno = e;
        } else {
          tmp = templ;
          target = path;
        }
      }
    }
    if (!fp) {
      if (errno == ENOENT) return 2;
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_OPEN, path, afd_cnt__strerror(errno));
      return 1;
    }
    name = path;
    owned = true;
    return 0;
  }

  int finish() {
    int rc = 0;
    if (fflush(fp) != 0 || (owned && fsync(fileno(fp)) != 0)) rc = 1;
    if (owned) {
      if (fclose(fp) != 0) rc = 1;
      fp = nullptr;
    }
    if (!rc && !tmp.empty()) {
      if (rename(tmp.c_str(), target.c_str()) != 0)
        rc = 1;
      else
        tmp.clear();
    }
    if (rc) afd_cnt__msg(AFD_MSG_ERROR, AFD_M_ACCESS, name, afd_cnt__strerror(errno ? errno : EIO));
    return rc;
  }

  static mode_t afd__umask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
  }
};

/* ---- annotation -------------------------------------------------------- */

struct afd__ann_block {
  uint32_t count;
  const std::string* oid; /* shown oid; null: lines not written */
  bool applies;
};

int afd__annotate(afd__cnt* c, const afd__anc& anc, int mode, afd__sink* sink) {
  static const std::string zeros(32, '0');
  /* (branch, version) -> the oid its lines are shown under */
  std::unordered_map<uint64_t, const std::string*> shown;
  std::unordered_set<uint64_t> branched_from;
  for (const auto& h : c->hdr)
    if (h.kind == 'B' && h.b != 0) branched_from.insert(afd__key(h.pb, h.pv));
  /* newest first: the last kept version seen on a branch is the nearest
   * newer one for the older versions that follow */
  std::unordered_map<uint32_t, const std::string*> nearest_kept;
  for (const auto& h : c->hdr) {
    if (h.kind != 'V') continue;
    const std::string* oid = &h.oid;
    if (!h.commented) {
      nearest_kept[h.b] = oid;
    } else if (!branched_from.count(afd__key(h.b, h.v))) {
      auto it = nearest_kept.find(h.b);
      oid = it == nearest_kept.end() ? nullptr : it->second;
    }
    shown.emplace(afd__key(h.b, h.v), oid);
  }
  auto lookup = [&](uint32_t b, uint32_t v, bool* hidden) -> const std::string* {
    auto it = shown.find(afd__key(b, v));
    *hidden = false;
    if (it == shown.end()) return &zeros;
    if (!it->second) {
      *hidden = true;
      return nullptr;
    }
    return it->second;
  };

  std::vector<afd__ann_block> ins;
  std::vector<afd__ann_block> del;
  std::string out;
  for (;;) {
    int eof;
    if (afd_cntfile_read_line(&c->f, &eof)) return 1;
    if (eof) return 0;
    afd__bline bl;
    if (afd__classify(&c->f, &bl)) return 1;
    bool hidden;
    if (bl.kind == AFD__INS) {
      const std::string* oid = lookup(bl.b, bl.v, &hidden);
      if (bl.n > 0) ins.push_back({bl.n, oid, afd__applies(anc, bl.b, bl.v)});
    } else if (bl.kind == AFD__DEL) {
      if (bl.n > 0 && afd__applies(anc, bl.b, bl.v)) {
        const std::string* oid = lookup(bl.b, bl.v, &hidden);
        if (!oid) {
          auto it = std::find_if(c->hdr.begin(), c->hdr.end(), [&](const afd__hdr& h) {
            return h.kind == 'V' && h.b == bl.b && h.v == bl.v;
          });
          oid = &it->oid;
        }
        del.push_back({bl.n, oid, true});
      }
    } else if (bl.kind == AFD__TEXT) {
      if (ins.empty()) {
        afd_cnt__msg(AFD_MSG_ERROR, AFD_M_EXCESS);
        afd_cnt__tbs_msg(AFD_MSG_ERROR, AFD_TBS_CORRUPT);
        return 1;
      }
      afd__ann_block& top = ins.back();
      out.clear();
      if (top.applies) {
        if (!del.empty()) {
          if (mode >= AFD_ANNOTATE_ANCESTORS && top.oid)
            out = "D " + *top.oid + "," + *del.back().oid + " ";
          if (--del.back().count == 0) del.pop_back();
        } else if (top.oid) {
          out = "I " + *top.oid + " ";
        }
      } else if (mode == AFD_ANNOTATE_ALL && top.oid) {
        out = "U " + *top.oid + " ";
      }
      if (!out.empty()) {
        out.append(bl.text, bl.len);
        if (sink->put(out.data(), out.size())) return 1;
      }
      if (--top.count == 0) ins.pop_back();
    }
  }
}

/* Rebuilds the version with ancestry `anc` of an open container whose header has
 * been read, into sink. */
int afd__construct_into(afd__cnt* c, const afd__anc& anc, int mode, afd__sink* sink) {
  if (mode == AFD_ANNOTATE_NONE) {
    afd__walker w(&c->f, &anc);
    return w.emit(sink);
  }
  return afd__annotate(c, anc, mode, sink);
}

/* Checks that version `oid` of the container written and synced through
 * fd (named path) rebuilds to exactly the bytes of text_path.  The
 * container is read back through its writer's own descriptor: the same
 * file, with no second open of it. */
int afd__verify_version(int fd, const char* path, const char* shown_name, const char* oid,
                        const char* text_path) {
  afd__cnt c;
  int rc = afd_cntfile_open_fd(&c.f, fd, path, 1, "create_version");
  if (rc == 0) rc = afd__cnt_read_status(&c, path);
  if (rc == 0) rc = afd__cnt_read_header(&c, afd__keep::one_version, oid);
  if (rc) return 1;
  const afd__hdr* v = afd__find_version(&c, oid);
  afd__anc anc;
  if (!v || afd__build_ancestry(&c, v->b, v->v, false, nullptr, &anc)) {
    afd__internal(__LINE__, "the stored version cannot be found again");
    return 1;
  }
  // A buffer given (the size a stream takes on a local disk): the stream
  // takes no status of the text to choose one.
  static constexpr size_t kTextBuffer = 4096;
  std::unique_ptr<char[]> fbuf;
  FILE* fp = fopen(text_path, "rb");
  if (!fp) {
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_OPEN, text_path, afd_cnt__strerror(errno));
    return 1;
  }
  fbuf.reset(new char[kTextBuffer]);
  setvbuf(fp, fbuf.get(), _IOFBF, kTextBuffer);
  afd__compare_sink cmp(fp);
  afd__walker w(&c.f, &anc);
  rc = w.emit(&cmp);
  bool same = cmp.at_end();
  fclose(fp);
  if (rc) return 1;
  if (!same) {
    std::string detail =
        std::string("the new container \"") + shown_name + "\" does not rebuild the stored text";
    afd__internal(__LINE__, detail.c_str());
    return 1;
  }
  return 0;
}

/* Reads lines of the new text up to line `last`, writing lines from
 * `first` on as container text. */
int afd__copy_new_lines(afd_cntfile_t* text, uint32_t* read, uint32_t first, uint32_t last,
                        afd_cntfile_t* out) {
  while (*read < last) {
    int eof;
    if (afd_cntfile_read_line(text, &eof)) return 1;
    if (eof) {
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_EOF, text->name);
      return 1;
    }
    ++*read;
    if (*read >= first && afd_cntutl_encode_text(out, text->line, text->line_len)) return 1;
  }
  return 0;
}

// The number a new branch off the branch named parent_oid gets: the next
// above the container's highest. 1 after a printed failure.
static int afd__new_branch_number(const afd__cnt* c, const char* parent_oid,
                                  uint32_t* parent_branch, uint32_t* branch) {
  const afd__hdr* p = afd__find_branch(c, parent_oid);
  if (!p) {
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_NO_BRANCH);
    return 1;
  }
  if (c->highest == UINT32_MAX) {
    afd__internal(__LINE__, "no branch number left");
    return 1;
  }
  *parent_branch = p->b;
  *branch = c->highest + 1;
  return 0;
}

int afd__store(uint64_t stamp, const char* version_oid, const char* branch_oid, uint32_t version,
               const char* new_container, const char* parent_branch_oid, uint32_t pred_version,
               const char* old_container, const char* new_text, int* identical) {
  static const char* const op = "create_version";
  if (afd__check_oids({version_oid, branch_oid, parent_branch_oid})) return 1;
  afd__cnt c;
  int rc = afd__cnt_open(&c, old_container, op);
  if (rc) return rc;
  // Branches are found by oid, versions by number: a version's oid is
  // checked, not kept.
  if (afd__cnt_read_header(&c, afd__keep::version_lines)) return 1;

  /* 2. the branch, or a new one made off the parent branch */
  uint32_t branch, highest = c.highest, parent_branch = 0;
  bool new_branch = false;
  if (const afd__hdr* b = afd__find_branch(&c, branch_oid)) {
    branch = b->b;
  } else {
    if (afd__new_branch_number(&c, parent_branch_oid, &parent_branch, &branch)) return 1;
    highest = branch;
    new_branch = true;
  }

  /* 3. ancestry of the new version; checks that its number is the highest */
  afd__anc anc;
  afd__anc_pair parent{parent_branch, pred_version};
  if (afd__build_ancestry(&c, branch, version, true, new_branch ? &parent : nullptr, &anc))
    return 1;

  /* 4. the predecessor's text, in memory or a private directory */
  afd__pred_file pred;
  {
    FILE* fp = nullptr;
    if (pred.open(c.f.file_size, &fp)) return 1;
    afd__walker w(&c.f, &anc);
    if (pred.in_memory) {
      // No version's text is longer than its container: one allocation,
      // and only the pages written become resident.
      pred.text.reserve(c.f.file_size);
      afd__string_sink sink(&pred.text);
      if (w.emit(&sink)) return 1;
    } else {
      const std::string& pred_path = pred.path;
      afd__file_sink sink(fp, pred_path.c_str());
      rc = w.emit(&sink);
      if (fclose(fp) != 0 && rc == 0) {
        afd_cnt__msg(AFD_MSG_ERROR, AFD_M_ACCESS, pred_path.c_str(), afd_cnt__strerror(errno));
        rc = 1;
      }
      if (rc) return 1;
    }
  }

  /* 6. what changed; the session keeps the new text as it compared it */
  std::vector<afd_cnt__hunk> hunks;
  int same = 0;
  afd_cnt__diff diff;
  if (diff.run(pred.path.c_str(), pred.in_memory ? &pred.text : nullptr, new_text, op, &hunks,
               &same))
    return 1;

  /* 5. the new container's status and header */
  afd__newfile nf;
  rc = nf.create(new_container);
  if (rc) return rc;
  afd_cntfile_t* out = &nf.w;
  if (afd_cntutl_encode_status(out, c.format, highest) ||
      afd_cntutl_encode_cre_ver(out, version_oid, branch, version, stamp) ||
      (new_branch &&
       afd_cntutl_encode_cre_bra(out, branch_oid, branch, parent_branch, pred_version)) ||
      afd__copy_header(&c, out) || afd__cnt_rewind_body(&c))
    return 1;

  /* 7./8. the body, with this version's records woven in */
  afd__walker w(&c.f, &anc);
  if (same) {
    *identical = version == pred_version + 1;
  } else {
    *identical = 0;
    // The lines inserted are read from the text the difference was found
    // in, through the reader's usual checks; the check below reads the
    // file again by its name.
    const char* new_bytes = nullptr;
    int64_t new_size = 0;
    if (diff.new_text(&new_bytes, &new_size)) {
      afd__internal(__LINE__, "the compared text is not at hand");
      return 1;
    }
    static const char kNone[1] = {0};
    FILE* tfp = fmemopen(const_cast<char*>(new_size > 0 ? new_bytes : kNone),
                         static_cast<size_t>(new_size), "rb");
    if (!tfp) return afd__nomem();
    afd_cntfile_t text;
    afd_cntfile_attach_new(&text, tfp, new_text, 1, op);
    // Its size is known: a short text is read through a buffer of its size.
    text.file_size = static_cast<uint64_t>(new_size);
    uint32_t read = 0;
    rc = 0;
    for (const auto& h : hunks) {
      switch (h.kind) {
        case 0:
          rc = w.copy(h.base_last, out);
          break;
        case 1:
        case 3:
        case 5:
          rc = w.copy(h.base_first - 1, out);
          if (rc == 0)
            rc = afd_cntutl_encode_delete(out, branch, version, h.base_last - h.base_first + 1);
          if (rc == 0) rc = w.copy(h.base_last, out);
          break;
        case 2:
        case 4:
          rc = w.copy(h.base_first, out);
          break;
        default:
          afd_cnt__msg(AFD_MSG_ERROR, AFD_M_DIFF_KIND, new_text);
          rc = 1;
          break;
      }
      if (rc == 0 && (h.kind == 1 || h.kind == 2 || h.kind == 4)) {
        rc = afd_cntutl_encode_insert(out, branch, version, h.file_last - h.file_first + 1);
        if (rc == 0) rc = afd__copy_new_lines(&text, &read, h.file_first, h.file_last, out);
      }
      if (rc) break;
    }
    afd_cntfile_close(&text);
    if (rc) return 1;
  }
  if (w.copy(UINT64_MAX, out)) return 1;

  /* 9. to disk, checked against the input, then in place */
  if (nf.sync_final() ||
      afd__verify_version(fileno(nf.w.fp), nf.tmp.c_str(), new_container, version_oid, new_text))
    return 1;
  return nf.commit();
}

/* The last step of a deletion's body: an insertion block of a taking
 * version made of text lines only, followed at once by another block of
 * that version, becomes one block of both. */
struct afd__join_blocks {
  static constexpr size_t kHeldMax = 4096; /* text lines held at most */
  afd_cntfile_t* out;
  const std::unordered_set<uint64_t>* takers;
  bool held = false;
  uint64_t key = 0;
  uint64_t n = 0;   /* lines the held block announces */
  std::string text; /* its lines read so far, one after the other */
  size_t lines = 0; /* how many */

  afd__join_blocks(afd_cntfile_t* o, const std::unordered_set<uint64_t>* t) : out(o), takers(t) {}

  int record(int kind, uint64_t k, uint32_t count) {
    if (held && kind == AFD__INS && k == key && lines == n && count > 0 &&
        n + count <= UINT32_MAX) {
      n += count;
      return 0;
    }
    if (flush()) return 1;
    if (kind == AFD__INS && count > 0 && takers->count(k)) {
      held = true;
      key = k;
      n = count;
      return 0;
    }
    const uint32_t b = static_cast<uint32_t>(k >> 32), v = static_cast<uint32_t>(k);
    return kind == AFD__INS ? afd_cntutl_encode_insert(out, b, v, count)
                            : afd_cntutl_encode_delete(out, b, v, count);
  }

  /* A text line, or with raw a record line written as read. */
  int line(const char* p, size_t len, bool raw) {
    if (held && !raw && lines < n && lines < kHeldMax) {
      text.append(p, len);
      lines++;
      return 0;
    }
    if (flush()) return 1;
    return afd_cntfile_write(out, p, len);
  }

  int flush() {
    if (!held) return 0;
    held = false;
    if (afd_cntutl_encode_insert(out, static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key),
                                 static_cast<uint32_t>(n)))
      return 1;
    if (afd_cntfile_write(out, text.data(), text.size())) return 1;
    text.clear();
    lines = 0;
    return 0;
  }
};

/* The body writer of a deletion.  Once deleted versions' records are
 * taken by a kept version t, lines t both inserts and deletes are seen by
 * no version, and t's records lie in runs a single check-in would have
 * written as one.  A run starts at a deletion record of t and holds
 * segments: lines t removes (a deletion record counting exactly its text
 * lines, the last one possibly still counting on) and blocks of plain
 * lines t inserts, each met where no removal still counts.  An insertion
 * block of t met while the last removal still counts at least its lines
 * on is seen by nobody and goes.  The run is written as one removal of
 * all its removed lines, then one block of all its inserted lines: every
 * version skips and shows the same lines in the same order. */
struct afd__reclaim {
  static constexpr size_t kHeldMax = 4096; /* text lines held at most */
  struct seg {
    bool ins;
    uint64_t count;
    std::string text; /* its lines, one after the other */
    size_t lines;
  };
  afd__join_blocks next;
  const std::unordered_set<uint64_t>* takers;
  bool held = false;
  uint64_t key = 0;
  std::vector<seg> segs;
  size_t lines_held = 0;
  bool block = false;      /* an insertion block of `key` is being read */
  bool block_goes = false; /* ... which the last removal hides whole */
  uint32_t block_n = 0;
  std::string block_text;
  size_t block_lines = 0;

  afd__reclaim(afd_cntfile_t* o, const std::unordered_set<uint64_t>* t) : next(o, t), takers(t) {}

  /* Lines the last removal still hides. */
  uint64_t counting() const {
    const seg& s = segs.back();
    return s.ins ? 0 : s.count - s.lines;
  }

  void end_block() {
    if (block_goes) {
      segs.back().count -= block_n;
    } else if (segs.back().ins) {
      segs.back().count += block_n;
      segs.back().text += block_text;
      segs.back().lines += block_lines;
    } else {
      segs.push_back({true, block_n, block_text, block_lines});
    }
    block = false;
    block_text.clear();
    block_lines = 0;
  }

  /* One body line: line null for a record of a taking version (written
   * from bl). */
  int record(const afd__bline& bl, const char* line, size_t len) {
    const uint64_t k = afd__key(bl.b, bl.v);
    const bool rec = bl.kind == AFD__INS || bl.kind == AFD__DEL;
    if (held && lines_held < kHeldMax) {
      if (block) {
        if (bl.kind == AFD__TEXT) {
          block_text.append(line, len);
          lines_held++;
          if (++block_lines == block_n) end_block();
          return 0;
        }
      } else if (bl.kind == AFD__TEXT) {
        seg& last = segs.back();
        if (!last.ins && last.lines < last.count) {
          last.text.append(line, len);
          last.lines++;
          lines_held++;
          return 0;
        }
      } else if (rec && k == key && bl.kind == AFD__DEL) {
        seg& last = segs.back();
        if (last.ins) {
          segs.push_back({false, bl.n, {}, 0});
          return 0;
        }
        if (last.count + bl.n <= UINT32_MAX) {
          last.count += bl.n;
          return 0;
        }
      } else if (rec && k == key && bl.kind == AFD__INS && bl.n > 0) {
        const uint64_t hides = counting();
        if (hides == 0 || hides >= bl.n) {
          block = true;
          block_goes = hides > 0;
          block_n = bl.n;
          return 0;
        }
      }
    }
    if (flush()) return 1;
    if (rec && bl.kind == AFD__DEL && bl.n > 0 && takers->count(k)) {
      held = true;
      key = k;
      segs.push_back({false, bl.n, {}, 0});
      return 0;
    }
    if (rec && (!line || takers->count(k))) return next.record(bl.kind, k, bl.n);
    return next.line(line, len, rec);
  }

  /* Held text lines, one after the other, to the next step. */
  int put_lines(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      end = end == std::string::npos ? text.size() : end + 1;
      if (next.line(text.data() + at, end - at, false)) return 1;
      at = end;
    }
    return 0;
  }

  /* Writes what is held back. */
  int flush() {
    if (!held) return 0;
    held = false;
    lines_held = 0;
    /* a last removal still counting on is written after the others */
    size_t end = segs.size();
    if (counting() > 0) end--;
    uint64_t removed = 0, inserted = 0;
    for (size_t i = 0; i < end; i++) (segs[i].ins ? inserted : removed) += segs[i].count;
    int rc = 0;
    if (removed > UINT32_MAX || inserted > UINT32_MAX) {
      /* too many to add up: as they came */
      for (size_t i = 0; i < end && rc == 0; i++) {
        if (segs[i].count > 0)
          rc = next.record(segs[i].ins ? AFD__INS : AFD__DEL, key,
                           static_cast<uint32_t>(segs[i].count));
        if (rc == 0) rc = put_lines(segs[i].text);
      }
    } else {
      if (removed > 0) rc = next.record(AFD__DEL, key, static_cast<uint32_t>(removed));
      for (size_t i = 0; i < end && rc == 0; i++)
        if (!segs[i].ins) rc = put_lines(segs[i].text);
      if (rc == 0 && inserted > 0) rc = next.record(AFD__INS, key, static_cast<uint32_t>(inserted));
      for (size_t i = 0; i < end && rc == 0; i++)
        if (segs[i].ins) rc = put_lines(segs[i].text);
    }
    if (rc == 0 && end < segs.size()) {
      rc = next.record(AFD__DEL, key, static_cast<uint32_t>(segs.back().count));
      if (rc == 0) rc = put_lines(segs.back().text);
    }
    if (rc == 0 && block) {
      rc = next.record(AFD__INS, key, block_n);
      if (rc == 0) rc = put_lines(block_text);
    }
    segs.clear();
    block = false;
    block_text.clear();
    block_lines = 0;
    return rc;
  }

  int finish() { return flush() || next.flush(); }
};

int afd__delete(const char* old_container, const char* new_container, int branch_count,
                char** branch_oids, int version_count, char** version_oids) {
  enum { KEEP, NEEDED, DROP };
  afd__cnt c;
  int rc = afd__cnt_open(&c, old_container, "delete_branches_versions");
  if (rc) return rc;
  if (afd__cnt_read_header(&c)) return 1;
  std::unordered_set<std::string> named;
  for (int i = 0; i < branch_count; i++)
    if (branch_oids[i]) named.insert(branch_oids[i]);
  for (int i = 0; i < version_count; i++)
    if (version_oids[i]) named.insert(version_oids[i]);

  afd__newfile nf;
  rc = nf.create(new_container);
  if (rc) return rc;
  afd_cntfile_t* out = &nf.w;
  if (afd_cntutl_encode_status(out, c.format, c.highest)) return 1;

  std::unordered_map<uint64_t, int> status;       /* (branch, version) -> KEEP/NEEDED/DROP */
  std::unordered_map<uint32_t, uint32_t> nearest; /* branch -> nearest kept version */
  std::unordered_set<uint32_t> nearest_shown;     /* branches whose nearest is not deleted */
  std::unordered_set<uint64_t> kept_child;        /* versions a kept branch was made from */
  /* A deleted version no branch was made from, with a kept version above
   * it on its branch, is seen by exactly the versions that see that one:
   * its records become that version's and its header record goes. */
  std::unordered_map<uint64_t, uint64_t> taken_by;
  std::unordered_set<uint64_t> takers;
  for (const auto& h : c.hdr) {
    if (h.kind == 'V') {
      uint64_t key = afd__key(h.b, h.v);
      bool deleted = h.commented || named.count(h.oid);
      int st;
      if (!deleted) {
        st = KEEP;
        nearest[h.b] = h.v;
        nearest_shown.insert(h.b);
        rc = afd__write_raw(c, h, out);
      } else if (!kept_child.count(key) && nearest_shown.count(h.b)) {
        st = KEEP;
        taken_by[key] = afd__key(h.b, nearest[h.b]);
        takers.insert(taken_by[key]);
      } else if (kept_child.count(key) || nearest.count(h.b)) {
        st = NEEDED;
        if (kept_child.count(key)) {
          nearest[h.b] = h.v;
          nearest_shown.erase(h.b);
        }
        if (!h.commented) rc = afd_cntfile_write(out, "^#", 2);
        if (rc == 0) rc = afd__write_raw(c, h, out);
      } else {
        st = DROP;
      }
      status[key] = st;
    } else if (h.kind == 'B') {
      auto it = nearest.find(h.b);
      if (it != nearest.end()) {
        if (named.count(h.oid)) {
          afd_cnt__msg(AFD_MSG_ERROR, AFD_M_STILL_ACTIVE, static_cast<unsigned>(it->second),
                       static_cast<unsigned>(h.b), c.f.name);
          return 1;
        }
        if (h.b != 0) kept_child.insert(afd__key(h.pb, h.pv));
        rc = afd__write_raw(c, h, out);
      }
    } else {
      rc = afd__write_raw(c, h, out);
    }
    if (rc) return 1;
  }

  /* body: leave out the records and inserted lines of dropped versions */
  struct block {
    uint32_t count;
    bool dropped;
  };
  std::vector<block> blocks;
  afd__reclaim reclaim(out, &takers);
  for (;;) {
    int eof;
    if (afd_cntfile_read_line(&c.f, &eof)) return 1;
    if (eof) break;
    afd__bline bl;
    if (afd__classify(&c.f, &bl)) return 1;
    bool keep = true;
    if (bl.kind == AFD__INS || bl.kind == AFD__DEL) {
      auto it = status.find(afd__key(bl.b, bl.v));
      if (it == status.end()) {
        afd__internal(__LINE__, afd__shown(c.f.line).c_str());
        return 1;
      }
      keep = it->second != DROP;
      if (bl.kind == AFD__INS && bl.n > 0) blocks.push_back({bl.n, !keep});
      auto taker = taken_by.find(afd__key(bl.b, bl.v));
      if (keep && taker != taken_by.end()) {
        bl.b = static_cast<uint32_t>(taker->second >> 32);
        bl.v = static_cast<uint32_t>(taker->second);
        if (reclaim.record(bl, nullptr, 0)) return 1;
        continue;
      }
    } else if (bl.kind == AFD__TEXT) {
      if (blocks.empty()) {
        afd_cnt__msg(AFD_MSG_ERROR, AFD_M_EXCESS);
        afd_cnt__tbs_msg(AFD_MSG_ERROR, AFD_TBS_CORRUPT);
        return 1;
      }
      keep = !blocks.back().dropped;
      if (--blocks.back().count == 0) blocks.pop_back();
    }
    if (keep && reclaim.record(bl, c.f.line, c.f.line_len)) return 1;
  }
  if (reclaim.finish()) return 1;
  return nf.commit();
}

/* Reads the whole header for listing and dumping, with the line-numbered
 * messages of those operations. */
int afd__list_header(afd__cnt* c, std::vector<afd__hdr>* recs) {
  for (;;) {
    int eof;
    if (afd_cntfile_read_line(&c->f, &eof)) return 1;
    if (eof) {
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_EOF, c->f.name);
      return 1;
    }
    if (strncmp(c->f.line, "^S", 2) == 0) {
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_STATUS_FIRST);
      return 1;
    }
    afd__hdr h;
    if (afd__decode_hdr(c->f.line, &h)) {
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_BAD_CONTROL, c->f.name, c->f.line_no, c->f.line);
      return 1;
    }
    recs->push_back(std::move(h));
    if (recs->back().kind == 'E') return 0;
  }
}

int afd__cont_info(const char* container, const char* output) {
  afd__cnt c;
  int rc = afd__cnt_open(&c, container, "get_cont_info");
  if (rc) return rc;
  std::vector<afd__hdr> recs;
  if (afd__list_header(&c, &recs)) return 1;
  std::unordered_map<uint32_t, const std::string*> branch_oid;
  std::unordered_map<uint64_t, const std::string*> version_oid;
  for (const auto& h : recs) {
    if (h.kind == 'B')
      branch_oid.emplace(h.b, &h.oid);
    else if (h.kind == 'V')
      version_oid.emplace(afd__key(h.b, h.v), &h.oid);
  }
  auto name_of = [](const auto& map, auto key) {
    auto it = map.find(key);
    return it == map.end() ? "NIL" : it->second->c_str();
  };
  afd__output out;
  rc = out.open(output, &c.f);
  if (rc) return rc;
  for (const auto& h : recs) {
    int n = 0;
    if (h.kind == 'V' && !h.commented) {
      n = fprintf(out.fp, "%s %s %ld %s %08X\n", "V", h.oid.c_str(), static_cast<long>(h.v),
                  name_of(branch_oid, h.b), static_cast<unsigned>(h.stamp & 0xffffffffu));
    } else if (h.kind == 'B') {
      if (h.b == 0) {
        n = fprintf(out.fp, "%s %s %s %s %s %s\n", "B", h.oid.c_str(), "NIL", "NIL", "NIL", "NIL");
      } else {
        std::string number = std::to_string(h.pv);
        n = fprintf(out.fp, "%s %s %s %s %s %s\n", "B", h.oid.c_str(), name_of(branch_oid, h.pb),
                    name_of(version_oid, afd__key(h.pb, h.pv)), number.c_str(), "NIL");
      }
    } else if (h.kind == 'E') {
      n = fprintf(out.fp, "%s %s %s %s\n", "E", h.oid.c_str(), name_of(branch_oid, 0u), "NIL");
    }
    if (n < 0) {
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_ACCESS, out.name, afd_cnt__strerror(errno));
      return 1;
    }
  }
  return out.finish();
}

int afd__dump(const char* container, int check_data) {
  afd__cnt c;
  int rc = afd__cnt_open(&c, container, "afd_dump_container");
  if (rc) return rc;
  FILE* o = stdout;
  fprintf(o, "[[Container Status, format: %lx, highest branch number: %ld]]\n",
          static_cast<unsigned long>(c.format), static_cast<long>(c.highest));
  for (;;) {
    int eof;
    if (afd_cntfile_read_line(&c.f, &eof)) return 1;
    if (eof) break;
    const char* line = c.f.line;
    long line_no = c.f.line_no;
    if (check_data) {
      for (const unsigned char* p = reinterpret_cast<const unsigned char*>(line); *p; p++) {
        if (!isspace(*p) && !isprint(*p)) {
          afd_cnt__msg(AFD_MSG_WARNING, AFD_M_UNPRINTABLE, c.f.name, line_no,
                       static_cast<unsigned>(*p));
          break;
        }
      }
    }
    char oid[AFD_CNT_OID_MAX];
    uint32_t a, b, n;
    uint64_t stamp;
    bool bad = false;
    if (line[0] != '^') {
      fprintf(o, "[[Text (ordinary)  ]] %s", line);
    } else if (strncmp(line, "^#", 2) == 0) {
      fprintf(o, "[[Commented out record]] %s", line);
    } else if (strncmp(line, "^S", 2) == 0) {
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_STATUS_FIRST);
      return 1;
    } else if (strncmp(line, "^N ", 3) == 0) {
      fprintf(o, "[[Text (no newline)]] %s", line);
    } else if (strncmp(line, "^Q ", 3) == 0) {
      fprintf(o, "[[Text (quoted)    ]] %s", line);
    } else if (strncmp(line, "^B ", 3) == 0) {
      if (!(bad = afd_cntutl_decode_cre_bra(line, oid, &a, &b, &n) != 0))
        fprintf(o, "[[New branch: branch %ld created off branch %ld version %ld, oid %s]] %s",
                static_cast<long>(a), static_cast<long>(b), static_cast<long>(n), oid, line);
    } else if (strncmp(line, "^D ", 3) == 0) {
      if (!(bad = afd_cntutl_decode_delete(line, &a, &b, &n) != 0))
        fprintf(o, "[[Delete on branch %lu version %lu, %ld lines]] %s",
                static_cast<unsigned long>(a), static_cast<unsigned long>(b), static_cast<long>(n),
                line);
    } else if (strncmp(line, "^E ", 3) == 0) {
      if (!(bad = afd_cntutl_decode_cre_ele(line, oid) != 0))
        fprintf(o, "[[New element, oid %s]] %s", oid, line);
    } else if (strncmp(line, "^I ", 3) == 0) {
      if (!(bad = afd_cntutl_decode_insert(line, &a, &b, &n) != 0))
        fprintf(o, "[[Insert on branch %lu version %lu, %ld lines]] %s",
                static_cast<unsigned long>(a), static_cast<unsigned long>(b), static_cast<long>(n),
                line);
    } else if (strncmp(line, "^V ", 3) == 0) {
      if (!(bad = afd_cntutl_decode_cre_ver(line, oid, &a, &b, &stamp) != 0))
        fprintf(o, "[[New version: branch %ld, version %ld, created %08X, oid %s]] %s",
                static_cast<long>(a), static_cast<long>(b),
                static_cast<unsigned>(stamp & 0xffffffffu), oid, line);
    } else {
      bad = true;
    }
    if (bad) {
      fflush(o);
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_BAD_CONTROL, c.f.name, line_no, line);
      return 1;
    }
  }
  if (fflush(o) != 0) {
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_ACCESS, afd__stdout_name, afd_cnt__strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace

/* ---- operations -------------------------------------------------------- */

int afd_create_elem(uint64_t stamp, const char* elem_oid, const char* branch_oid,
                    const char* version_oid, const char* new_container) try {
  if (afd__check_oids({elem_oid, branch_oid, version_oid})) return 1;
  afd__newfile nf;
  int rc = nf.create(new_container);
  if (rc) return rc;
  if (afd_cntutl_encode_status(&nf.w, AFD_CNT_FORMAT, 0) ||
      afd_cntutl_encode_cre_ver(&nf.w, version_oid, 0, 0, stamp) ||
      afd_cntutl_encode_cre_bra(&nf.w, branch_oid, 0, 0, 0) ||
      afd_cntutl_encode_cre_ele(&nf.w, elem_oid))
    return 1;
  return nf.commit();
} catch (const std::bad_alloc&) {
  return afd__nomem();
}

int afd_create_branch(uint64_t stamp, const char* branch_oid, const char* version_oid,
                      const char* new_container, const char* parent_branch_oid,
                      const char* parent_version_oid, uint32_t parent_version,
                      const char* old_container) try {
  (void)parent_version_oid;
  if (afd__check_oids({branch_oid, version_oid, parent_branch_oid})) return 1;
  afd__cnt c;
  int rc = afd__cnt_open(&c, old_container, "create_branch");
  if (rc) return rc;
  if (afd__cnt_read_header(&c)) return 1;
  if (afd__find_branch(&c, branch_oid)) {
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_BRANCH_EXISTS, branch_oid, c.f.name);
    return 1;
  }
  uint32_t parent_branch, branch;
  if (afd__new_branch_number(&c, parent_branch_oid, &parent_branch, &branch)) return 1;
  afd__newfile nf;
  rc = nf.create(new_container);
  if (rc) return rc;
  if (afd_cntutl_encode_status(&nf.w, c.format, branch) ||
      afd_cntutl_encode_cre_ver(&nf.w, version_oid, branch, 0, stamp) ||
      afd_cntutl_encode_cre_bra(&nf.w, branch_oid, branch, parent_branch, parent_version) ||
      afd__copy_header(&c, &nf.w))
    return 1;
  for (;;) {
    int eof;
    if (afd_cntfile_read_line(&c.f, &eof)) return 1;
    if (eof) break;
    if (afd_cntfile_write(&nf.w, c.f.line, c.f.line_len)) return 1;
  }
  return nf.commit();
} catch (const std::bad_alloc&) {
  return afd__nomem();
}

int afd_store_ver(uint64_t stamp, const char* version_oid, const char* branch_oid, uint32_t version,
                  const char* new_container, const char* pred_version_oid,
                  const char* parent_branch_oid, uint32_t pred_version, const char* old_container,
                  const char* new_text, int* identical) try {
  (void)pred_version_oid;
  *identical = 0;
  return afd__store(stamp, version_oid, branch_oid, version, new_container, parent_branch_oid,
                    pred_version, old_container, new_text, identical);
} catch (const std::bad_alloc&) {
  return afd__nomem();
}

int afd_construct_ver(const char* container, const char* output, const char* version_oid,
                      int annotate_mode) try {
  if (afd__check_oids({version_oid})) return 1;
  afd__cnt c;
  int rc = afd__cnt_open(&c, container, "construct_version");
  if (rc) return rc;
  if (afd__cnt_read_header(&c)) return 1;
  const afd__hdr* v = afd__find_version(&c, version_oid);
  if (!v) {
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_NO_VERSION);
    return 1;
  }
  afd__anc anc;
  if (afd__build_ancestry(&c, v->b, v->v, false, nullptr, &anc)) return 1;
  afd__output out;
  rc = out.open(output, &c.f);
  if (rc) return rc;
  afd__file_sink sink(out.fp, out.name);
  if (afd__construct_into(&c, anc, annotate_mode, &sink)) return 1;
  return out.finish();
} catch (const std::bad_alloc&) {
  return afd__nomem();
}

int afd_delete_versions_and_branches(const char* old_container, const char* new_container,
                                     int branch_count, char** branch_oids, int version_count,
                                     char** version_oids) try {
  return afd__delete(old_container, new_container, branch_count, branch_oids, version_count,
                     version_oids);
} catch (const std::bad_alloc&) {
  return afd__nomem();
}

int afd_get_cont_info(const char* container, const char* output) try {
  return afd__cont_info(container, output);
} catch (const std::bad_alloc&) {
  return afd__nomem();
}

int afd_dump_container(const char* container, int check_data) try {
  return afd__dump(container, check_data);
} catch (const std::bad_alloc&) {
  return afd__nomem();
}

void afd_print_lib_banner(FILE* out) {
  char line[128];
  ks_sprint_verid(line, sizeof line, "libafd", TOLVANE_VERSION, __DATE__);
  fputs(line, out);
}
