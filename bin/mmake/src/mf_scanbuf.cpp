// mf_scanbuf.cpp - scanner buffers over wide characters.  Positions are
// indexes, so growing the array never leaves a stale pointer behind.

#include "mmake/mf_scanbuf.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <unistd.h>

#include "ks/pfm.h"
#include "mmake/mf_io.h"

mf_scanner_t mf_std_yy_scanner{"mf_std_yy_"};

namespace {

[[noreturn]] void fatal(const std::string& msg) {
  std::fprintf(stderr, "%s\n", msg.c_str());
  std::fflush(stderr);
  pfm_exit(2);
  std::abort();  // pfm_exit does not return; keep the compiler sure of it
}

void load_state(mf_scanner_t* s) {
  mf_scan_buffer_t* b = s->cur;
  s->n_chars = b->n_chars;
  s->c_pos = b->pos;
  s->text_start = b->pos;
  s->hold = b->chars[b->pos];
}

void bind(mf_scan_buffer_t* b, FILE* stream) {
  b->input_file = stream;
  b->fill_buffer = 1;
  b->is_interactive = stream ? isatty(fileno(stream)) > 0 : 0;
}

int read_source(mf_scanner_t* s, char32_t* buf, int count) {
  return s->read ? s->read(buf, count) : mf_io_get_wstring_line(buf, count);
}

}  // namespace

void mf_scan_flush_buffer(mf_scanner_t* s, mf_scan_buffer_t* b) {
  if (!b) return;
  b->n_chars = 0;
  b->chars[0] = 0;
  b->chars[1] = 0;
  b->pos = 0;
  b->at_bol = 1;
  b->status = MF_SCAN_BUFFER_NEW;
  if (b == s->cur) load_state(s);
}

mf_scan_buffer_t* mf_scan_create_buffer(mf_scanner_t* s, FILE* stream, size_t size) {
  auto* b = static_cast<mf_scan_buffer_t*>(std::calloc(1, sizeof(mf_scan_buffer_t)));
  if (!b) fatal(std::string("out of dynamic memory in ") + s->prefix + "create_buffer()");
  b->size = size;
  b->chars = static_cast<char32_t*>(std::calloc(size + 2, sizeof(char32_t)));
  if (!b->chars) fatal(std::string("out of dynamic memory in ") + s->prefix + "create_buffer()");
  b->is_our_buffer = 1;
  mf_scan_flush_buffer(s, b);
  bind(b, stream);
  return b;
}

void mf_scan_delete_buffer(mf_scanner_t* s, mf_scan_buffer_t* b) {
  if (!b) return;
  if (b == s->cur) s->cur = nullptr;
  if (b->is_our_buffer) std::free(b->chars);
  std::free(b);
}

void mf_scan_restart(mf_scanner_t* s, FILE* stream) {
  if (!s->cur) s->cur = mf_scan_create_buffer(s, stream, MF_SCAN_BUF_SIZE);
  mf_scan_flush_buffer(s, s->cur);
  bind(s->cur, stream);
  load_state(s);
}

int mf_scan_refill(mf_scanner_t* s) {
  mf_scan_buffer_t* b = s->cur;
  if (s->c_pos > s->n_chars + 1) fatal("fatal flex scanner internal error--end of buffer missed");
  if (!b->fill_buffer)
    return s->c_pos - s->text_start == 1 ? MF_SCAN_END_OF_FILE : MF_SCAN_LAST_MATCH;
  size_t kept = s->c_pos - s->text_start - 1;
  std::memmove(b->chars, b->chars + s->text_start, kept * sizeof(char32_t));
  size_t got = 0;
  if (b->status == MF_SCAN_BUFFER_EOF_PENDING) {
    s->n_chars = b->n_chars = 0;
  } else {
    long room = static_cast<long>(b->size) - static_cast<long>(kept) - 1;
    while (room <= 0) {
      if (!b->is_our_buffer) fatal("fatal error - scanner input buffer overflow");
      size_t nsize = b->size * 2;
      if (nsize <= b->size) nsize = b->size + b->size / 8;
      auto* nc = static_cast<char32_t*>(std::realloc(b->chars, (nsize + 2) * sizeof(char32_t)));
      if (!nc) fatal("fatal error - scanner input buffer overflow");
      b->chars = nc;
      b->size = nsize;
      room = static_cast<long>(b->size) - static_cast<long>(kept) - 1;
    }
    size_t want = room < 8192 ? static_cast<size_t>(room) : 8192;
    int n = read_source(s, b->chars + kept, static_cast<int>(want));
    got = n > 0 ? static_cast<size_t>(n) : 0;
    s->n_chars = b->n_chars = got;
  }
  int result;
  if (got == 0) {
    if (kept == 0) {
      result = MF_SCAN_END_OF_FILE;
      mf_scan_restart(s, s->in);
    } else {
      result = MF_SCAN_LAST_MATCH;
      b->status = MF_SCAN_BUFFER_EOF_PENDING;
    }
  } else {
    result = MF_SCAN_CONTINUE;
  }
  s->n_chars += kept;
  b->n_chars = s->n_chars;
  b->chars[s->n_chars] = 0;
  b->chars[s->n_chars + 1] = 0;
  s->text_start = 0;
  return result;
}

void mf_scan_mark_text(mf_scanner_t* s) {
  s->text_start = s->c_pos;
}

char32_t mf_scan_input(mf_scanner_t* s) {
  if (!s->cur) mf_scan_restart(s, s->in);
  mf_scan_buffer_t* b = s->cur;
  b->chars[s->c_pos] = s->hold;
  if (b->chars[s->c_pos] == 0 && s->c_pos >= s->n_chars) {
    size_t offset = s->c_pos - s->text_start;
    ++s->c_pos;
    switch (mf_scan_refill(s)) {
      case MF_SCAN_CONTINUE:
        b = s->cur;
        s->c_pos = s->text_start + offset;
        break;
      case MF_SCAN_LAST_MATCH:
        mf_scan_restart(s, s->in);
        [[fallthrough]];
      default:
        std::free(s->shr_text);
        s->shr_text = nullptr;
        s->shr_size = 0;
        return MF_SCAN_EOF;
    }
  }
  char32_t c = b->chars[s->c_pos];
  b->chars[s->c_pos] = 0;
  ++s->c_pos;
  s->hold = b->chars[s->c_pos];
  b->at_bol = c == U'\n';
  b->pos = s->c_pos;
  return c;
}

const char* mf_scan_mb_copy(mf_scanner_t* s, const char32_t* text) {
  size_t len = 0;
  while (text[len]) ++len;
  size_t need = len * MB_CUR_MAX + 81;
  if (s->shr_size < need || !s->shr_text) {
    char* n = static_cast<char*>(std::realloc(s->shr_text, need));
    if (!n) {
      s->shr_size = 0;
      fatal("fatal error - can't allocate shr_text for multibyte conversion");
    }
    s->shr_text = n;
    s->shr_size = need;
  }
  char* out = s->shr_text;
  mbstate_t st{};
  for (size_t i = 0; i < len; ++i) {
    size_t k = wcrtomb(out, static_cast<wchar_t>(text[i]), &st);
    if (k == static_cast<size_t>(-1)) {
      *out++ = '?';  // no multibyte form in this locale
      st = mbstate_t{};
    } else {
      out += k;
    }
  }
  *out = '\0';
  return s->shr_text;
}

void mf_scan_release(mf_scanner_t* s) {
  mf_scan_delete_buffer(s, s->cur);
  s->cur = nullptr;
  std::free(s->shr_text);
  s->shr_text = nullptr;
  s->shr_size = 0;
  s->hold = 0;
  s->c_pos = s->n_chars = s->text_start = 0;
}

mf_scan_buffer_t* mf_std_yy_create_buffer(FILE* stream, size_t size) {
  return mf_scan_create_buffer(&mf_std_yy_scanner, stream, size);
}

void mf_std_yy_restart(FILE* stream) {
  mf_scan_restart(&mf_std_yy_scanner, stream);
}
