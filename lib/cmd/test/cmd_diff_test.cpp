// diff, merge and rmmerge through tolvtool in a snapshot view.
#include "elem_view_fixture.h"

using namespace elem_view;

namespace {

class CmdDiff : public Session {
 protected:
  uint32_t x = 0, y = 0, d = 0;
  void SetUp() override {
    Session::SetUp();
    auto e = mkelems(root, {"x.c", "y.c"});
    x = e[0];
    y = e[1];
    d = mkelems(root, {"d"}, "directory")[0];
    newver(x, "one\ntwo\nthree\n");
    newver(x, "one\nTWO\nthree\n");
    newver(y, "y\n");
    load();
  }
};

TEST_F(CmdDiff, Explore) {
  for (auto args : std::vector<std::vector<std::string>>{
           {"diff", "x.c", "x.c"},
           {"diff", "x.c@@/main/1", "x.c"},
           {"diff", "-pred", "x.c"},
           {"diff", "-pred", "x.c@@/main/0"},
           {"diff", "d", "x.c"},
           {"diff", "x.c"},
       }) {
    auto r = tool(args);
    std::cerr << "== " << args[1] << " " << r.status << "\n" << r.out << "--\n" << r.err;
  }
}

}  // namespace
