// cmi_records_bench -- provider records and responses through libcmi
// against the same steps written directly with nlohmann-json.
//
// Workload 1, per provider entry (a five-key context, a three-key project
// context, seven custom options as a JSON text): read the options, write the
// entry in the WKF and the base options form, build the initialisation
// document. The baseline parses the same texts, computes both options forms
// with their defaults, builds the entries, inserts the project context's
// absent keys and "providername", and dumps compactly.
// Workload 2, per response: parse it and form its summary.
//
// Both sides must give the same bytes before anything is timed. Each
// workload runs at 10^4 and 10^5 items so that linearity shows as a flat
// cost per item. Last, the cost of one cmi_log entry (open, write, close).
//
// Usage: cmi_records_bench [--quick]   (--quick: 10^3 and 10^4 items)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "bench/support.h"
#include "cmi/cmi_custom_options.h"
#include "cmi/cmi_log.h"
#include "cmi/cmi_provider_configuration.h"
#include "cmi/cmi_provider_response.h"

#ifdef CMI_BENCH_NLOHMANN
#include <nlohmann/json.hpp>
#endif

namespace {

struct EntryText {
  std::string name, context, project, options;
};

std::vector<EntryText> make_entries(size_t n) {
  std::vector<EntryText> v;
  v.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    std::string k = std::to_string(i);
    EntryText e;
    e.name = "prov" + k;
    e.context = "{\"url\":\"https://tracker.example/" + k + "\",\"user\":\"u" + k +
                "\",\"timeout\":\"30\",\"realm\":\"corp\",\"query\":\"state=open\"}";
    e.project = "{\"project\":\"P" + k + "\",\"realm\":\"other\",\"area\":\"core\"}";
    e.options =
        std::string("{\"activityFormat\":\"A-") + k + "\",\"validate\":\"" +
        (i % 2 ? "TRUE" : "no") +
        "\",\"validateTaskMatch\":\"JR\",\"ciVerifyProv\":\"true\",\"ciVerifyUser\":\"False\","
        "\"reqProvTask\":\"true\",\"reqAnyTask\":\"" +
        (i % 3 ? "false" : "True") + "\"}";
    v.push_back(std::move(e));
  }
  return v;
}

std::vector<std::string> make_responses(size_t n) {
  std::vector<std::string> v;
  v.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    std::string k = std::to_string(i);
    v.push_back("{\"status_code\":\"" + std::to_string(i % 3) + "\",\"info_message\":\"Task T-" +
                k + " linked to version /vobs/src/main.c@@/main/" + k +
                "\",\"warning_message\":\"" + (i % 2 ? "slow server" : "") +
                "\",\"error_message\":\"" + (i % 5 ? "" : "task closed") + "\"}");
  }
  return v;
}

// libcmi: one entry's three documents appended to out.
void cmi_entry(const EntryText& e, std::string& out) {
  CMI_ProviderConfiguration rec("cmfrw", "v1_0", e.name, "", e.context, e.project, true,
                                CMI_CustomOptions::create_instance(e.options));
  std::string s;
  rec.get_string_value(s, 0);
  out += s;
  rec.get_string_value(s, 1);
  out += s;
  out += rec.get_init_data();
}

void cmi_response(const std::string& text, std::string& out) {
  CMI_Provider_Response r;
  r.parse(text);
  out += r.get_summary();
}

#ifdef CMI_BENCH_NLOHMANN
using nlohmann::json;

bool flag(const json& o, const char* key, bool dflt) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return dflt;
  const std::string& s = it->get_ref<const std::string&>();
  return s.empty() ? dflt : strcasecmp(s.c_str(), "true") == 0;
}

const char* tf(bool b) {
  return b ? "true" : "false";
}

void nl_entry(const EntryText& e, std::string& out) {
  json opts = json::parse(e.options);
  json ctx = json::parse(e.context);
  json proj = json::parse(e.project);
  json wkf = {{"validate", tf(flag(opts, "validate", true))},
              {"reqProvTask", tf(flag(opts, "reqProvTask", true))},
              {"reqAnyTask", tf(flag(opts, "reqAnyTask", false))}};
  std::string fmt = opts.value("activityFormat", "");
  if (!fmt.empty()) wkf["activityFormat"] = fmt;
  std::string match = opts.value("validateTaskMatch", "");
  if (!match.empty()) wkf["validateTaskMatch"] = match;
  json base = {{"ciVerifyProv", tf(flag(opts, "ciVerifyProv", false))},
               {"ciVerifyUser", tf(flag(opts, "ciVerifyUser", false))},
               {"validate", tf(flag(opts, "validate", false))},
               {"reqProvTask", tf(flag(opts, "reqProvTask", true))},
               {"reqAnyTask", tf(flag(opts, "reqAnyTask", false))}};
  json entry = {{"provVersion", "v1_0"},  {"provDescription", ""}, {"provType", "cmfrw"},
                {"provName", e.name},     {"provContext", ctx},    {"provProjectContext", proj},
                {"provIsEnabled", "true"}};
  entry["cmiCustomOptions"] = wkf;
  out += entry.dump();
  entry["cmiCustomOptions"] = base;
  out += entry.dump();
  for (auto it = proj.begin(); it != proj.end(); ++it) ctx.emplace(it.key(), it.value());
  ctx.emplace("providername", e.name);
  out += ctx.dump();
}

void nl_response(const std::string& text, std::string& out) {
  json r = json::parse(text, nullptr, false);
  std::string code, info, warning, error;
  if (r.is_object()) {
    code = r.value("status_code", "");
    info = r.value("info_message", "");
    warning = r.value("warning_message", "");
    error = r.value("error_message", "");
  }
  char buf[2048];
  int n = std::snprintf(buf, sizeof buf,
                        "Status : \"%s\", Error : \"%s\", Warning : \"%s\", Information : \"%s\".",
                        code.c_str(), error.c_str(), warning.c_str(), info.c_str());
  out.append(buf, static_cast<size_t>(n));
}
#endif

// The whole output of one side, for the byte comparison (not timed).
template <class T, class F>
std::string output(const std::vector<T>& items, F f) {
  std::string out;
  for (const T& item : items) f(item, out);
  return out;
}

// Timed: each item's documents go to a buffer emptied per item, so that
// growing one large output string costs neither side.
template <class T, class F>
double run(const std::vector<T>& items, F f) {
  std::string sink;
  return bench::seconds_of([&] {
    for (const T& item : items) {
      sink.clear();
      f(item, sink);
    }
  });
}

template <class T>
int workload(const char* title, const std::vector<size_t>& sizes, std::vector<T> (*make)(size_t),
             void (*ours)(const T&, std::string&), void (*theirs)(const T&, std::string&)) {
  int status = 0;
  std::printf("%s\n", title);
  std::printf("  %-8s %14s %14s %8s\n", "items", "libcmi ns/item", "nlohmann ns/item", "ratio");
  for (size_t n : sizes) {
    std::vector<T> items = make(n);
    double ta = run(items, ours);
    double tb = 0;
    if (theirs) {
      std::string a = output(items, ours), b = output(items, theirs);
      if (a != b) {
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
        std::printf("  MISMATCH at byte %zu: libcmi \"%.60s\" nlohmann \"%.60s\"\n", at,
                    a.c_str() + at, b.c_str() + std::min(at, b.size()));
        return 1;
      }
      // Best of three for each side, alternating.
      tb = run(items, theirs);
      for (int i = 0; i < 2; ++i) {
        ta = std::min(ta, run(items, ours));
        tb = std::min(tb, run(items, theirs));
      }
    }
    double pa = ta * 1e9 / static_cast<double>(n), pb = tb * 1e9 / static_cast<double>(n);
    if (theirs) {
      std::printf("  %-8zu %14.0f %14.0f %8.2f %s\n", n, pa, pb, pa / pb,
                  pa <= pb ? "ok" : "SLOWER");
      if (pa > pb) status = 1;
    } else {
      std::printf("  %-8zu %14.0f %14s\n", n, pa, "-");
    }
  }
  return status;
}

void log_cost(size_t n) {
  bench::TempHome home("cmi-bench", nullptr);
  CMI_Log::write_log(CMI_LOG_WARN, "warm-up\n");
  const double s = bench::seconds_of([&] {
    for (size_t i = 0; i < n; ++i)
      CMI_Log::write_log(CMI_LOG_WARN, "Task T-%zu linked to a version.\n", i);
  });
  double us = s * 1e6 / static_cast<double>(n);
  std::printf("cmi_log entry (open, one write, close): %.1f us per entry over %zu entries\n", us,
              n);
  home.remove();
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  std::vector<size_t> sizes =
      quick ? std::vector<size_t>{1000, 10000} : std::vector<size_t>{10000, 100000};
  int status = 0;
#ifdef CMI_BENCH_NLOHMANN
  status |=
      workload<EntryText>("provider entries: both options forms and the initialisation document",
                          sizes, make_entries, cmi_entry, nl_entry);
  status |= workload<std::string>("provider responses: parse and summary", sizes, make_responses,
                                  cmi_response, nl_response);
#else
  status |= workload<EntryText>("provider entries", sizes, make_entries, cmi_entry, nullptr);
  status |=
      workload<std::string>("provider responses", sizes, make_responses, cmi_response, nullptr);
#endif
  log_cost(quick ? 500 : 5000);
  return status;
}
