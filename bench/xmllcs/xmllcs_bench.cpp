// xmllcs_bench - drivers for bench/xmllcs.sh.
//
//   xmllcs_bench lcs A B      LCS length of two files of integers, one a line
//   xmllcs_bench utf FILE N   UTF-8 -> UTF-16 -> UTF-8 through CUniString, N times
//   xmllcs_bench iconv FILE N the same through glibc's iconv, output buffers
//                             made in the timed part (iconv-pre: made before)
// The conversion modes print the best MB/s of N rounds and check that the
// round trip gives the input back.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iconv.h>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/support.h"
#include "xmlc/qtl_lcs.h"
#include "xmlc/unistring.h"

namespace {

// The value is the hash itself: equal integers are equal elements.
class IntSeq : public Qtl_Vector_Sequence<Qtl_Element> {
 public:
  explicit IntSeq(const char* path) {
    // Two passes over the file, so no second copy of the values is held.
    const int32_t n = scan(path, nullptr);
    resize(n);
    scan(path, this);
  }

 private:
  static int32_t scan(const char* path, IntSeq* fill) {
    FILE* f = std::fopen(path, "r");
    if (!f) {
      std::perror(path);
      std::exit(2);
    }
    static char buf[1 << 16];
    int32_t count = 0;
    uint32_t value = 0;
    bool in_number = false;
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
      for (size_t i = 0; i < got; ++i) {
        const char c = buf[i];
        if (c >= '0' && c <= '9') {
          value = value * 10 + static_cast<uint32_t>(c - '0');
          in_number = true;
        } else if (in_number) {
          if (fill) {
            Qtl_Element& e = fill->element_ref(count);
            e.weight = 1;
            e.hash = value;
          }
          ++count;
          value = 0;
          in_number = false;
        }
      }
    }
    if (in_number) {
      if (fill) {
        Qtl_Element& e = fill->element_ref(count);
        e.weight = 1;
        e.hash = value;
      }
      ++count;
    }
    std::fclose(f);
    return count;
  }
};

class IntLcs : public Qtl_Longest_Common_Subseq {
 public:
  IntLcs(IntSeq* a, IntSeq* b) : Qtl_Longest_Common_Subseq(a, b) {}
  int equal(const Qtl_Element* rep, const Qtl_Element* e, int) override {
    return rep->hash == e->hash;
  }
};

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using bench::now;

int run_utf(const std::string& text, int rounds) {
  CUniStringSettings& st = CUniString::settings();
  st.output_encoding = XMLC_ENC_UTF8;
  st.line_ending = 2;  // line feeds as they are
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    CUniString s;
    const double t0 = now();
    s.assign(text.data(), text.size(), XMLC_ENC_UTF8);
    const char* out = static_cast<const char*>(s.textout());
    const size_t n = s.textout_length();
    const double t = now() - t0;
    if (n != text.size() || std::memcmp(out, text.data(), n) != 0) {
      std::fprintf(stderr, "utf: round trip differs\n");
      return 1;
    }
    if (t < best) best = t;
  }
  std::printf("%.1f\n", text.size() / 1e6 / best);
  return 0;
}

// With made_before, the output buffers exist (and are touched) before the
// clock starts; otherwise they are made inside the timed part, as the
// encoded strings make theirs.
int run_iconv(const std::string& text, int rounds, bool made_before) {
  double best = 1e30;
  std::unique_ptr<char[]> u16_pre, back_pre;
  if (made_before) {
    u16_pre.reset(new char[text.size() * 2 + 16]());
    back_pre.reset(new char[text.size() + 16]());
  }
  for (int r = 0; r < rounds; ++r) {
    const double t0 = now();
    std::unique_ptr<char[]> u16_buf(made_before ? nullptr : new char[text.size() * 2 + 16]);
    std::unique_ptr<char[]> back_buf(made_before ? nullptr : new char[text.size() + 16]);
    if (made_before) {
      u16_buf.reset(u16_pre.release());
      back_buf.reset(back_pre.release());
    }
    struct {
      char* p;
      size_t n;
      char* data() { return p; }
      size_t size() const { return n; }
    } u16{u16_buf.get(), text.size() * 2 + 16}, back{back_buf.get(), text.size() + 16};
    iconv_t to = iconv_open("UTF-16LE", "UTF-8"), from = iconv_open("UTF-8", "UTF-16LE");
    char *ip = const_cast<char*>(text.data()), *op = u16.data();
    size_t il = text.size(), ol = u16.size();
    if (iconv(to, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return 1;
    const size_t n16 = u16.size() - ol;
    ip = u16.data();
    il = n16;
    op = back.data();
    ol = back.size();
    if (iconv(from, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return 1;
    const size_t n = back.size() - ol;
    iconv_close(to);
    iconv_close(from);
    const double t = now() - t0;
    if (n != text.size() || std::memcmp(back.data(), text.data(), n) != 0) {
      std::fprintf(stderr, "iconv: round trip differs\n");
      return 1;
    }
    if (t < best) best = t;
    if (made_before) {
      u16_pre.reset(u16_buf.release());
      back_pre.reset(back_buf.release());
    }
  }
  std::printf("%.1f\n", text.size() / 1e6 / best);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && !std::strcmp(argv[1], "lcs")) {
    IntSeq a(argv[2]), b(argv[3]);
    IntLcs lcs(&a, &b);
    lcs.compute();
    long total = 0;
    while (!lcs.at_end()) {
      int32_t x, y, n;
      lcs.current_run(x, y, n);
      total += n;
      lcs.next_run();
    }
    std::printf("%ld\n", total);
    return 0;
  }
  if (argc == 4 && (!std::strcmp(argv[1], "utf") || !std::strcmp(argv[1], "iconv") ||
                    !std::strcmp(argv[1], "iconv-pre"))) {
    const std::string text = slurp(argv[2]);
    const int rounds = std::atoi(argv[3]) > 0 ? std::atoi(argv[3]) : 1;
    if (!std::strcmp(argv[1], "utf")) return run_utf(text, rounds);
    return run_iconv(text, rounds, !std::strcmp(argv[1], "iconv-pre"));
  }
  std::fprintf(stderr,
               "usage: xmllcs_bench lcs A B | utf FILE N | iconv FILE N | iconv-pre FILE N\n");
  return 2;
}
