// num_stats.cpp - running statistics accumulators.

#include "ks/num_stats.h"

static_assert(sizeof(num_stats_d_t) == 40, "double accumulator is 40 bytes");
static_assert(sizeof(num_stats_i_t) == 20, "integer accumulator is 20 bytes");

extern "C" {

void num_stats_accumulate_d(num_stats_d_t* acc, double sample) {
  if (!acc) return;
  if (acc->count == 0 || sample < acc->min) acc->min = sample;
  if (acc->count == 0 || sample > acc->max) acc->max = sample;
  ++acc->count;
  acc->sum += sample;
  acc->sum_sq += sample * sample;
}

void num_stats_accumulate_i(num_stats_i_t* acc, uint32_t sample) {
  if (!acc) return;
  if (acc->count == 0 || sample < acc->min) acc->min = sample;
  if (acc->count == 0 || sample > acc->max) acc->max = sample;
  if (acc->count != UINT32_MAX) ++acc->count;  // saturates rather than wrapping to empty
  uint64_t sum = (uint64_t(acc->sum_hi) << 32 | acc->sum_lo) + sample;
  acc->sum_lo = static_cast<uint32_t>(sum);
  acc->sum_hi = static_cast<uint32_t>(sum >> 32);
}

double num_stats_mean_d(const num_stats_d_t* acc) {
  return (acc && acc->count) ? acc->sum / static_cast<double>(acc->count) : 0.0;
}

double num_stats_mean_i(const num_stats_i_t* acc) {
  if (!acc || !acc->count) return 0.0;
  return static_cast<double>(uint64_t(acc->sum_hi) << 32 | acc->sum_lo) / acc->count;
}

}  // extern "C"
