/*
 * ks/num_stats.h - running statistics accumulators.
 *
 * Both accumulators are plain fixed-width records without padding, copied
 * as they are into statistics query records.  Zero-filled is empty.
 *
 * Double accumulator, 40 bytes:
 *   OFFSET  SIZE  DESCRIPTION
 *   0       8     number of samples (unsigned)
 *   8       8     sum of the samples (double)
 *   16      8     sum of the squares (double)
 *   24      8     smallest sample (double; 0 while empty)
 *   32      8     largest sample (double; 0 while empty)
 *
 * Integer accumulator, 20 bytes (five unsigned 32-bit words):
 *   OFFSET  SIZE  DESCRIPTION
 *   0       4     number of samples
 *   4       4     sum, low word
 *   8       4     sum, high word
 *   12      4     smallest sample (0 while empty)
 *   16      4     largest sample (0 while empty)
 */
#ifndef KS_NUM_STATS_H
#define KS_NUM_STATS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct num_stats_d {
  uint64_t count;
  double sum;
  double sum_sq;
  double min;
  double max;
} num_stats_d_t;

typedef struct num_stats_i {
  uint32_t count;
  uint32_t sum_lo;
  uint32_t sum_hi;
  uint32_t min;
  uint32_t max;
} num_stats_i_t;

void num_stats_accumulate_d(num_stats_d_t* acc, double sample);
void num_stats_accumulate_i(num_stats_i_t* acc, uint32_t sample);
/* Mean of the samples, 0 when empty. */
double num_stats_mean_d(const num_stats_d_t* acc);
double num_stats_mean_i(const num_stats_i_t* acc);

#ifdef __cplusplus
}
#endif

#endif /* KS_NUM_STATS_H */
