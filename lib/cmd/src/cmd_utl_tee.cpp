// cmd_utl_tee.cpp - a command's log of everything it prints: while a tee
// lives, each of the message library's output procedures writes the text,
// without its style characters, to the log, then calls the one it replaced.
#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "cmd_utl_int.h"
#include "ks/imsg.h"
#include "ks/strutl.h"
#include "vob/vob.h"

// The tee's file and the procedures it replaced.
struct cmd__tee_state {
  FILE* const* file = nullptr;
  imsg_redirect_proc_t prev[IMSG_NUM_KINDS] = {};
  void* prev_ctx = nullptr;
  int saved = 0;
};

namespace {

// The one tee of the process (commands run one at a time).
cmd__tee_state* g_tee = nullptr;

template <int Kind>
void tee_proc(void*, const char* text) {
  if (g_tee && g_tee->file && *g_tee->file) {
    char plain[8192];
    strutl_cpy_buf(plain, sizeof plain, text);
    imsg_strip_style_chars(plain);
    fputs(plain, *g_tee->file);
  }
  if (g_tee && Kind < g_tee->saved && g_tee->prev[Kind])
    g_tee->prev[Kind](g_tee->prev_ctx, text);
  else
    imsg_default_output(Kind, text);
}

template <int... K>
constexpr std::array<imsg_redirect_proc_t, sizeof...(K)> tee_table(
    std::integer_sequence<int, K...>) {
  return {tee_proc<K>...};
}

}  // namespace

cmd__log_tee::cmd__log_tee(FILE* const* file) : state_(new cmd__tee_state) {
  state_->file = file;
  state_->saved = imsg_get_redirect_procs(IMSG_NUM_KINDS, state_->prev, &state_->prev_ctx);
  g_tee = state_.get();
  static constexpr auto table = tee_table(std::make_integer_sequence<int, IMSG_NUM_KINDS>{});
  imsg_set_redirect_procs(table.data(), IMSG_NUM_KINDS, nullptr);
}

cmd__log_tee::~cmd__log_tee() {
  imsg_set_redirect_procs(state_->prev, state_->saved, state_->prev_ctx);
  g_tee = nullptr;
}

// ---- a hold of the messages ----

struct cmd__hold_state {
  imsg_redirect_proc_t prev[IMSG_NUM_KINDS] = {};
  void* prev_ctx = nullptr;
  int saved = 0;
  bool holding = false;
  std::vector<std::pair<int, std::string>> kept;
};

namespace {

cmd__hold_state* g_hold = nullptr;

template <int Kind>
void hold_proc(void*, const char* text) {
  if (g_hold) g_hold->kept.emplace_back(Kind, text ? text : "");
}

template <int... K>
constexpr std::array<imsg_redirect_proc_t, sizeof...(K)> hold_table(
    std::integer_sequence<int, K...>) {
  return {hold_proc<K>...};
}

void stop_holding(cmd__hold_state* s) {
  if (!s->holding) return;
  imsg_set_redirect_procs(s->prev, s->saved, s->prev_ctx);
  s->holding = false;
  if (g_hold == s) g_hold = nullptr;
}

}  // namespace

cmd__msg_hold::cmd__msg_hold() : state_(new cmd__hold_state) {
  state_->saved = imsg_get_redirect_procs(IMSG_NUM_KINDS, state_->prev, &state_->prev_ctx);
  state_->holding = true;
  g_hold = state_.get();
  static constexpr auto table = hold_table(std::make_integer_sequence<int, IMSG_NUM_KINDS>{});
  imsg_set_redirect_procs(table.data(), IMSG_NUM_KINDS, nullptr);
}

cmd__msg_hold::~cmd__msg_hold() {
  stop_holding(state_.get());
}

size_t cmd__msg_hold::mark() const {
  return state_->kept.size();
}

void cmd__msg_hold::drop_from(size_t mark) {
  if (mark < state_->kept.size()) state_->kept.resize(mark);
}

void cmd__msg_hold::put_last_at(size_t at) {
  auto& kept = state_->kept;
  if (kept.empty() || at + 1 >= kept.size()) return;
  kept[at] = std::move(kept.back());
  kept.pop_back();
}

void cmd__msg_hold::move_before(size_t from, size_t to, size_t at) {
  auto& kept = state_->kept;
  to = std::min(to, kept.size());
  if (at >= from || from >= to) return;
  std::rotate(kept.begin() + static_cast<ptrdiff_t>(at),
              kept.begin() + static_cast<ptrdiff_t>(from),
              kept.begin() + static_cast<ptrdiff_t>(to));
}

void cmd__msg_hold::drop_range(size_t from, size_t to) {
  auto& kept = state_->kept;
  to = std::min(to, kept.size());
  if (from >= to) return;
  kept.erase(kept.begin() + static_cast<ptrdiff_t>(from),
             kept.begin() + static_cast<ptrdiff_t>(to));
}

void cmd__msg_hold::release() {
  stop_holding(state_.get());
  std::vector<std::pair<int, std::string>> say;
  say.swap(state_->kept);
  // A batch's lines go out together: standard output's are flushed by the
  // buffer and at the end, not one write a line (a line for standard error
  // still flushes those before it).
  struct output_held {
    output_held() { imsg_hold_output(); }
    ~output_held() { imsg_release_output(); }
  } held;
  for (const auto& [kind, text] : say) {
    if (kind < state_->saved && state_->prev[kind])
      state_->prev[kind](state_->prev_ctx, text.c_str());
    else
      imsg_default_output(kind, text.c_str());
  }
}

bool cmd__end_batch_change(vob_vob_h_t_struct* vob, bool keep) {
  if (!vob) return true;
  if (keep) return vob_change_end(vob, 1) == 0;
  vob_change_end(vob, 0);
  return true;
}

bool cmd__run_batches(int count, int max, const cmd__batch_steps& steps, bool* failed) {
  bool no_batches = false;
  int i = 0, stop = -1;  // stop: a batch ends before the operand whose change failed in it
  auto alone = [&](int k) {
    cmd__one_result r = steps.one(k, false);
    if (r != cmd__one_result::ok) *failed = true;
    return r != cmd__one_result::aborted;
  };
  // The caller's question, its messages dropped (inside a batch, from the
  // batch's held ones).
  auto goes_alone = [&](int k, cmd__msg_hold* in) {
    if (!steps.alone) return false;
    if (in) {
      size_t mark = in->mark();
      bool r = steps.alone(k);
      in->drop_from(mark);
      return r;
    }
    cmd__msg_hold quiet;
    return steps.alone(k);
  };
  while (i < count) {
    if (no_batches || i == stop || count - i < 2 || !steps.may_batch() || goes_alone(i, nullptr)) {
      if (!alone(i)) return false;
      if (i == stop) stop = -1;
      i++;
      continue;
    }
    const int first = i;
    const int end = stop > i ? stop : std::min(count, i + max);
    bool redo = false, unwritten = false, any_failed = false;
    {
      cmd__msg_hold hold;
      steps.begin();
      for (; i < end; i++) {
        if (i > first && goes_alone(i, &hold)) break;
        size_t mark = hold.mark();
        cmd__one_result r = steps.one(i, true);
        if (r == cmd__one_result::not_in_batch) {
          hold.drop_from(mark);
          break;
        }
        if (r == cmd__one_result::change_failed || r == cmd__one_result::aborted) {
          redo = true;
          break;
        }
        if (r == cmd__one_result::failed) any_failed = true;
      }
      unwritten = !steps.end(!redo) && !redo;
      if (!redo && !unwritten) {
        if (steps.written) steps.written();
        hold.release();
      }
    }
    if (redo) {
      stop = i;
      i = first;
    } else if (unwritten) {
      for (int k = first; k < i; k++)
        if (!alone(k)) return false;
    } else {
      if (any_failed) *failed = true;
      // An operand that opens no batch goes alone, and so do the rest.
      if (i == first) no_batches = true;
    }
  }
  return true;
}
