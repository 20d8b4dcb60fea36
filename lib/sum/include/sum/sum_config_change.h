// sum_config_change.h - the first configuration of a new stream: the
// foundation baselines it starts from, validated before the stream is made
// and committed to it once it exists (sum_config_change.cpp).
#pragma once

#include "sum/sum_lists.h"

class SUM_Stream;

class SUM_NewConfig {
 public:
  SUM_NewConfig() = default;
  // An integration stream's configuration: one baseline per component;
  // two baselines of one component are refused (1001).
  int validate_new_istream_config(const SUM_BaselineList& foundation);
  // A development stream's: the parent's foundation when none is given.
  int validate_new_dstream_config(const SUM_Stream& parent, const SUM_BaselineList& foundation,
                                  int read_only);
  int is_valid(int& valid) const {
    valid = m_valid;
    return 0;
  }
  int is_integration() const { return m_integration; }
  const SUM_BaselineList& foundation() const { return m_foundation; }
  // Makes the stream's timeline of each component founded on its baseline.
  int new_stream_commit(const SUM_Stream& stream);

 private:
  int take(const SUM_BaselineList& foundation);
  SUM_BaselineList m_foundation;
  int m_valid = 0, m_integration = 0;
};
