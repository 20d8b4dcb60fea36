/*
 * bdm_internal.h - helpers shared by the operations of bindeltamgr.
 */
#ifndef BDM_INTERNAL_H
#define BDM_INTERNAL_H

#include <stdio.h>

#include <string>

#include <bdm/bdc_container.h>
#include <bdm/bdm.h>

/* Opens an input container; 0, or the exit status after its message. */
int bdm__open_input(const char* path, bdc_container_t* c, int line);
/* Creates an output container; 0, or the exit status after its message. */
int bdm__create_output(const char* path, const bdc_container_t& like, size_t objects,
                       size_t entries, bdc_container_t* c, int line);
/* Reports a failed step (status of the container layer); returns 1. */
int bdm__fail(int status, const char* path, const char* version, int line);

/* An output file written beside its target and renamed into place on
 * commit, so that no reader ever sees it half written. */
class bdm_outfile {
 public:
  bdm_outfile() = default;
  bdm_outfile(const bdm_outfile&) = delete;
  bdm_outfile& operator=(const bdm_outfile&) = delete;
  ~bdm_outfile() { discard(); }
  /* Opens the temporary; the stream, or null with errno. */
  FILE* open(const char* target, bool text);
  /* Flushes and renames; 0 or -1 with errno (the temporary removed). */
  int commit();
  void discard();
  FILE* file() const { return f_; }

 private:
  std::string target_, temp_;
  FILE* f_ = nullptr;
};

#endif /* BDM_INTERNAL_H */
