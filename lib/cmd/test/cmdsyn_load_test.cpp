// The command libraries are loaded by the first command that runs one of
// their entry points, from libcmdsyn's own folder: what runs nothing of
// theirs starts without them, and a missing library is a clear failure of
// the command, not of the program's start.
// The list of libcmd's late-bound calls, without their renames.
#define CMD_LATE_DEFINE
#include "cmd_late.h"
// The list of libsumcmd's late-bound calls into libcmi, without their renames.
#define SUMCMD_CMI_LIST_ONLY
#include "sumcmd_cmi.h"
#include "testing/support.h"

#include <dlfcn.h>

#include <elf.h>
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string built_libcmdsyn() {
  return tv_testing::bin_dir() + "/../lib/libcmdsyn.so";
}

// A library copied out of the tree finds its own needs through the
// environment (its run path names the folder beside its own).
tv_testing::RunResult probe(const std::string& lib, const std::string& line) {
  return tv_testing::run(
      {tv_testing::test_bin_dir() + "/cmdsyn_load_probe", lib, line}, "",
      {"TOLVANE_EDITION=full", "LD_LIBRARY_PATH=" + tv_testing::bin_dir() + "/../lib"});
}

TEST(CmdsynLoad, LinesThatRunNoCommandLoadNeitherLibrary) {
  struct Case {
    const char* line;
    int status;
  } cases[] = {
      {"help", 0},
      {"frob", 1001},
      {"checkout -help", 0},
      {"# a comment", 0},
  };
  for (const Case& c : cases) {
    tv_testing::RunResult r = probe(built_libcmdsyn(), c.line);
    ASSERT_EQ(r.status, 0) << c.line << ": " << r.err;
    EXPECT_TRUE(tv_testing::contains(r.out, "loaded before: cmd=0 sumcmd=0")) << c.line << r.out;
    EXPECT_TRUE(
        tv_testing::contains(r.out, "status=" + std::to_string(c.status) + " cmd=0 sumcmd=0"))
        << c.line << ": " << r.out << r.err;
  }
}

TEST(CmdsynLoad, FirstCommandLoadsLibcmdAlone) {
  tv_testing::TempDir dir("cmdsyn-load");
  tv_testing::RunResult r =
      tv_testing::run({tv_testing::test_bin_dir() + "/cmdsyn_load_probe", built_libcmdsyn(), "pwd"},
                      "", {"TOLVANE_EDITION=full"}, std::chrono::seconds(60), dir.str());
  ASSERT_EQ(r.status, 0) << r.err;
  // Neither the method commands nor libsum and libcmi, nor the records',
  // the replicas' and the host administration's libraries: pwd reaches
  // none.
  EXPECT_TRUE(tv_testing::contains(r.out, "status=0 cmd=1 sumcmd=0 sum=0 cmdsum=0"))
      << r.out << r.err;
  EXPECT_TRUE(tv_testing::contains(r.out, " cm=0 msadm=0 adm=0 nt=0\n")) << r.out;
  EXPECT_TRUE(tv_testing::contains(r.out, fs::canonical(dir.path()).string() + "\n")) << r.out;
}

// What a command reaches loads what it needs, and the command answers as it
// did with everything loaded at once: a method command loads libsumcmd (and
// through it libsum and the bridge, not libcmi); libcmd's own reading of the
// method commands' table loads libsumcmd; a call of libcmd into libcmi loads
// the bridge and libcmi alone. The tracking-integration core comes with none:
// only a call into it loads it.
TEST(CmdsynLoad, EachLibraryIsLoadedByTheFirstCommandThatReachesIt) {
  struct Case {
    const char* line;
    const char* loaded;
    const char* message;
  } cases[] = {
      {"lsstream", "cmd=1 sumcmd=1 sum=1 cmdsum=1 cmi=0", "Cannot determine view context."},
      {"checkvob -wkf /vobs/nosuch", "cmd=1 sumcmd=1 sum=1 cmdsum=1 cmi=0",
       "Needs to have a view to scan VOB."},
      {"chmaster -stream x y", "cmd=1 sumcmd=1 sum=1 cmdsum=1 cmi=0",
       "Unable to find stream \"y\"."},
      {"lsprovider -long -vob /vobs/nosuch", "cmd=1 sumcmd=0 sum=1 cmdsum=1 cmi=1",
       "Unable to find repository \"/vobs/nosuch\"."},
      {"lstype -kind brtype -invob /vobs/nosuch",
       "cmd=1 sumcmd=0 sum=0 cmdsum=0 cmi=0 cm=0 msadm=0 adm=0 nt=0", ""},
      // libcmd's calls into the records', the replicas' and the hosts'
      // libraries load each from libcmd's folder, and nothing else.
      {"catcr -flat /nosuch", "cmd=1 sumcmd=0 sum=0 cmdsum=0 cmi=0 cm=1 msadm=0",
       "Not a derived object: \"/nosuch\""},
      {"reqmaster -acl -get /vobs/nosuch", "cmd=1 sumcmd=0 sum=0 cmdsum=0 cmi=0 cm=0 msadm=1",
       "Could not resolve object \"/vobs/nosuch\"."},
      // The host administration's, which keeps its own copy of the file
      // system parameters: libnt (and the registry under it) stays unmapped.
      {"getlog -host nosuch -last 1 vob", "cmi=0 cm=0 msadm=0 adm=1 nt=0",
       "Unable to contact host \"nosuch\""},
  };
  for (const Case& c : cases) {
    tv_testing::RunResult r = probe(built_libcmdsyn(), c.line);
    ASSERT_EQ(r.status, 0) << c.line << ": " << r.err;
    EXPECT_TRUE(tv_testing::contains(r.out, c.loaded)) << c.line << ": " << r.out << r.err;
    EXPECT_TRUE(tv_testing::contains(r.out, "core: nimbo=0\n")) << c.line << ": " << r.out;
    EXPECT_TRUE(tv_testing::contains(r.err, c.message)) << c.line << ": " << r.err;
    EXPECT_FALSE(tv_testing::contains(r.err, "Unable to load")) << c.line << ": " << r.err;
  }
}

// A repository tag's mktag and rmtag run from libcmdtag over the registry
// alone, with the basic services compiled into it, libcmdsyn and libxdr2
// (no libtbs; nor for a word no command knows); what needs libcmd's tree
// (a view tag, the replica of a storage, a refusal's text from libcmd's
// catalogs) loads it and answers as before, and libcmd's own commands do
// not load libcmdtag for a region's check.
TEST(CmdsynLoad, RepositoryTagsNeedNoViewOrRepositoryLibrary) {
  tv_testing::TempHome home;
  home.install_templates();
  const std::string stg = (home / "var").string();
  ASSERT_EQ(probe(built_libcmdsyn(), "mkregion -tag eng").status, 0);
  const std::string uuid = " -uuid 22222222-0000-4000-8000-000000000001 ";
  struct Case {
    std::string line;
    const char* status;  // the start of the probe's first line
    const char* tag;     // its second line
    std::string message;
  } cases[] = {
      {"mktag -vob -tag /vobs/a -region eng" + uuid + stg, "status=0 cmd=0 sumcmd=0",
       "tag: cmdtag=1 view=0 vob=0 tbs=0", ""},
      {"rmtag -vob -region eng /vobs/a", "status=0 cmd=0 sumcmd=0",
       "tag: cmdtag=1 view=0 vob=0 tbs=0", ""},
      {"mktag -vob -tag /one" + uuid + stg, "status=0 cmd=0 sumcmd=0",
       "tag: cmdtag=1 view=0 vob=0 tbs=0", ""},
      // Refusals print from libcmdtag's own catalog; a tag of the default
      // region counts as mounted, which the registry answers.
      {"mktag -vob -tag /one" + uuid + stg, "status=1001 cmd=0 sumcmd=0",
       "tag: cmdtag=1 view=0 vob=0 tbs=0", "A VOB tag already exists for \"/one\""},
      {"rmtag -vob /one", "status=1001 cmd=0 sumcmd=0", "tag: cmdtag=1 view=0 vob=0 tbs=0",
       "/one is still mounted.  Please unmount it first."},
      {"rmtag -vob -region eng /vobs/none", "status=1001 cmd=0 sumcmd=0",
       "tag: cmdtag=1 view=0 vob=0 tbs=0", "/vobs/none is not a registered VOB tag."},
      {"mktag -vob -tag /vobs/b -region eng " + stg, "cmd=1 sumcmd=0",
       "tag: cmdtag=1 view=1 vob=1 tbs=1",
       "The VOB storage directory \"" + stg + "\" was not found."},
      {"mktag -view -tag v1 " + stg, "cmd=1 sumcmd=0", "tag: cmdtag=1 view=1 vob=1 tbs=1",
       "View storage directory path not found: \"" + stg + "\"."},
      {"nosuchword", "cmd=0 sumcmd=0", "tag: cmdtag=0 view=0 vob=0 tbs=0", ""},
      // libcmd's own registry commands check a region without libcmdtag.
      {"lsvob -short -region eng", "cmd=1 sumcmd=0", "tag: cmdtag=0", ""},
      {"lsvob -short -region nowhere", "cmd=1 sumcmd=0", "tag: cmdtag=0",
       "Invalid region: \"nowhere\"."},
  };
  for (const Case& c : cases) {
    tv_testing::RunResult r = probe(built_libcmdsyn(), c.line);
    ASSERT_EQ(r.status, 0) << c.line << ": " << r.err;
    EXPECT_TRUE(tv_testing::contains(r.out, c.status)) << c.line << ": " << r.out << r.err;
    EXPECT_TRUE(tv_testing::contains(r.out, c.tag)) << c.line << ": " << r.out;
    EXPECT_TRUE(tv_testing::contains(r.err, c.message)) << c.line << ": " << r.err;
    EXPECT_FALSE(tv_testing::contains(r.err, "Unable to load")) << c.line << ": " << r.err;
  }
}

// Every call libcmd and libsumcmd bind late is found through the bridge: in
// its tree, or (libcmi's) in the libcmi it loads, which its tree does not
// hold. A name missing would end the first command that makes the call.
TEST(CmdsynLoad, EveryLateBoundCallIsFoundThroughTheBridge) {
  const std::string lib = tv_testing::bin_dir() + "/../lib/libcmdsum.so";
  void* bridge = dlopen(lib.c_str(), RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(bridge, nullptr) << dlerror();
  using entry_fn = void* (*)(const char*);
  auto cmi_entry = reinterpret_cast<entry_fn>(dlsym(bridge, "cmdsum_cmi_entry"));
  ASSERT_NE(cmi_entry, nullptr);
#define CMDSYN_LOAD_TEST_NAME(name) #name,
  const char* names[] = {CMD_LATE_ENTRIES(CMDSYN_LOAD_TEST_NAME)};
  const char* cmi_names[] = {SUMCMD_CMI_ENTRIES(CMDSYN_LOAD_TEST_NAME)};
  const char* own_names[] = {CMD_LATE_OWN_ENTRIES(CMDSYN_LOAD_TEST_NAME)};
#undef CMDSYN_LOAD_TEST_NAME
  for (const char* name : names) {
    if (strncmp(name, "cmi_", 4) == 0) {
      EXPECT_EQ(dlsym(bridge, name), nullptr) << name << " comes with the bridge";
      EXPECT_NE(cmi_entry(name), nullptr) << name;
    } else {
      EXPECT_NE(dlsym(bridge, name), nullptr) << name;
    }
  }
  for (const char* name : cmi_names) EXPECT_NE(cmi_entry(name), nullptr) << name;
  // libcmd's own late calls are found in the library their prefix names,
  // which libcmd does not link.
  const std::string dir = tv_testing::bin_dir() + "/../lib/";
  const struct {
    const char* prefix;
    const char* lib;
  } owners[] = {{"cm_", "libcm.so"},         {"cr_utl_", "libcm.so"},     {"msadm_", "libmsadm.so"},
                {"adm_", "libadm.so"},       {"stgloc_", "libadm.so"},    {"ntregy_", "libnt.so"},
                {"kfs_", "libkfs.so"},       {"poolmap_", "libkfs.so"},   {"cmd_", "libcmdtag.so"},
                {"mntrpc_", "libcmdtag.so"}, {"_mntrpc_", "libcmdtag.so"}};
  for (const char* name : own_names) {
    const char* lib = nullptr;
    for (const auto& o : owners)
      if (strncmp(name, o.prefix, strlen(o.prefix)) == 0) lib = o.lib;
    ASSERT_NE(lib, nullptr) << name << " has no library";
    void* h = dlopen((dir + lib).c_str(), RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    EXPECT_NE(dlsym(h, name), nullptr) << name << " in " << lib;
  }
}

TEST(CmdsynLoad, MissingCommandLibraryFailsTheCommandOnly) {
  // libcmdsyn alone in a folder: its own needs come from the environment,
  // the command libraries are looked for beside it.
  tv_testing::TempDir dir("cmdsyn-alone");
  const fs::path lib = dir / "libcmdsyn.so";
  fs::copy_file(built_libcmdsyn(), lib);
  tv_testing::RunResult help = probe(lib.string(), "help");
  ASSERT_EQ(help.status, 0) << help.err;
  EXPECT_TRUE(tv_testing::contains(help.out, "status=0 cmd=0")) << help.out << help.err;

  tv_testing::RunResult r = probe(lib.string(), "pwd");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(tv_testing::contains(r.out, "status=1001 cmd=0 sumcmd=0")) << r.out << r.err;
  EXPECT_TRUE(tv_testing::contains(r.err, "Unable to load the command library " +
                                              (fs::canonical(dir.path()) / "libcmd.so").string()))
      << r.err;
}

// A replacement refused where libcmd cannot be loaded: the refusal's text
// lies in libcmdtag, so the command needs no load between the old tag's
// removal and its putting back, and ends with both tags registered.
TEST(CmdsynLoad, ReplacementWithoutCommandLibraryKeepsTheOldTag) {
  tv_testing::TempHome home;
  home.install_templates();
  const std::string stg = (home / "var").string();
  tv_testing::TempDir dir("cmdtag-alone");
  const std::string lib_dir = tv_testing::bin_dir() + "/../lib";
  fs::copy_file(built_libcmdsyn(), dir / "libcmdsyn.so");
  fs::copy_file(lib_dir + "/libcmdtag.so", dir / "libcmdtag.so");
  const std::string u1 = " -uuid 22222222-0000-4000-8000-000000000001 ";
  const std::string u2 = " -uuid 22222222-0000-4000-8000-000000000002 ";
  for (const std::string& line :
       {"mktag -vob -tag /a" + u1 + stg, "mktag -vob -tag /b" + u2 + stg}) {
    tv_testing::RunResult r = probe(built_libcmdsyn(), line);
    ASSERT_TRUE(tv_testing::contains(r.out, "status=0")) << line << ": " << r.out << r.err;
  }
  // /b holds the replica already: the add is refused.
  tv_testing::RunResult r =
      probe((dir / "libcmdsyn.so").string(), "mktag -vob -replace -tag /a" + u2 + stg);
  EXPECT_TRUE(tv_testing::contains(r.out, "status=1001 cmd=0")) << r.out << r.err;
  EXPECT_TRUE(tv_testing::contains(r.err,
                                   "Unable to create the VOB tag \"/a\"\n"
                                   "The VOB \"" +
                                       stg + "\" already has a VOB\n"))
      << r.err;
  EXPECT_FALSE(tv_testing::contains(r.err, "Unable to load")) << r.err;
  tv_testing::RunResult l = probe(built_libcmdsyn(), "lsvob -short");
  EXPECT_TRUE(tv_testing::contains(l.out, "/a\n")) << l.out << l.err;
  EXPECT_TRUE(tv_testing::contains(l.out, "/b\n")) << l.out << l.err;
}

// libcmd beside the dispatcher without the method commands' library or the
// bridge: a command of libcmd's that reads the method table says why it
// cannot load libsumcmd and answers as without the method; one that calls
// into libcmi ends with the loader's message, as a process missing a
// library it links would.
TEST(CmdsynLoad, MissingMethodLibrariesAreSaidWhenFirstReached) {
  tv_testing::TempDir dir("cmdsyn-nosum");
  for (const char* name : {"libcmdsyn.so", "libcmd.so"})
    fs::copy_file(tv_testing::bin_dir() + "/../lib/" + name, dir / name);
  const std::string folder = fs::canonical(dir.path()).string();
  tv_testing::RunResult table =
      probe((dir / "libcmdsyn.so").string(), "checkvob -wkf /vobs/nosuch");
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_TRUE(tv_testing::contains(table.out, "status=1001 cmd=1 sumcmd=0 sum=0 cmdsum=0"))
      << table.out << table.err;
  EXPECT_TRUE(tv_testing::contains(
      table.err, "Unable to load the command library " + folder + "/libsumcmd.so"))
      << table.err;
  EXPECT_TRUE(tv_testing::contains(table.err, "checkvob -wkf")) << table.err;

  tv_testing::RunResult call =
      probe((dir / "libcmdsyn.so").string(), "lsprovider -long -vob /vobs/nosuch");
  EXPECT_EQ(call.status, 1) << call.out << call.err;
  EXPECT_TRUE(tv_testing::contains(
      call.err, "Unable to load the command library " + folder + "/libcmdsum.so"))
      << call.err;
}

// The command libraries beside the dispatcher without libcmi: the method
// commands that never reach it run as with it, and the first call into it
// ends with the loader's message, as for a library the process links.
TEST(CmdsynLoad, MissingIntegrationLibraryIsSaidWhenFirstReached) {
  tv_testing::TempDir dir("cmdsyn-nocmi");
  for (const char* name : {"libcmdsyn.so", "libcmd.so", "libcmdsum.so", "libsumcmd.so"})
    fs::copy_file(tv_testing::bin_dir() + "/../lib/" + name, dir / name);
  const std::string folder = fs::canonical(dir.path()).string();
  tv_testing::RunResult listing = probe((dir / "libcmdsyn.so").string(), "lsstream");
  ASSERT_EQ(listing.status, 0) << listing.err;
  EXPECT_TRUE(tv_testing::contains(listing.out, "status=1001 cmd=1 sumcmd=1 sum=1 cmdsum=1 cmi=0"))
      << listing.out << listing.err;
  EXPECT_TRUE(tv_testing::contains(listing.err, "Cannot determine view context.")) << listing.err;
  EXPECT_FALSE(tv_testing::contains(listing.err, "Unable to load")) << listing.err;

  tv_testing::RunResult call =
      probe((dir / "libcmdsyn.so").string(), "lsprovider -long -vob /vobs/nosuch");
  EXPECT_EQ(call.status, 1) << call.out << call.err;
  EXPECT_TRUE(
      tv_testing::contains(call.err, "Unable to load the command library " + folder + "/libcmi.so"))
      << call.err;
}

// The shipped tool links the dispatcher alone; the loader's list of what
// it would load at start holds none of the command libraries' tree.
TEST(CmdsynLoad, ShippedToolStartsWithTheDispatcherOnly) {
  tv_testing::RunResult r =
      tv_testing::run({tv_testing::bin_dir() + "/tolvtool"}, "", {"LD_TRACE_LOADED_OBJECTS=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(tv_testing::contains(r.out, "libcmdsyn.so")) << r.out;
  for (const char* lib : {"libcmd.so", "libsumcmd.so", "libsum.so", "libvob.so", "libcmi.so",
                          "libxdr2.so", "libclient_meters.so"})
    EXPECT_FALSE(tv_testing::contains(r.out, lib)) << lib << " in\n" << r.out;
}

// The exported functions (global, defined) of a shared object, from its
// dynamic symbol table; empty when the file is not a 64-bit ELF object.
// Only the headers and the tables asked for are read: the libraries of a
// test build are large.
struct ElfFile {
  explicit ElfFile(const std::string& path) : in(path, std::ios::binary) {
    const std::string head = read_at(0, sizeof(Elf64_Ehdr));
    if (head.size() != sizeof(Elf64_Ehdr) || head.compare(0, SELFMAG, ELFMAG) != 0) return;
    Elf64_Ehdr eh;
    memcpy(&eh, head.data(), sizeof eh);
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize != sizeof(Elf64_Shdr)) return;
    const std::string table = read_at(eh.e_shoff, size_t{eh.e_shnum} * sizeof(Elf64_Shdr));
    if (table.empty()) return;
    sections.resize(eh.e_shnum);
    memcpy(sections.data(), table.data(), table.size());
  }
  std::string read_at(uint64_t off, size_t len) {
    std::string buf(len, '\0');
    in.seekg(static_cast<std::streamoff>(off));
    in.read(buf.data(), static_cast<std::streamsize>(len));
    if (static_cast<size_t>(in.gcount()) != len) buf.clear();
    in.clear();
    return buf;
  }
  // The section of `type` and the string table it links to.
  bool table(uint32_t type, std::string* body, std::string* strs) {
    for (const Elf64_Shdr& s : sections) {
      if (s.sh_type != type || s.sh_link >= sections.size()) continue;
      *body = read_at(s.sh_offset, s.sh_size);
      *strs = read_at(sections[s.sh_link].sh_offset, sections[s.sh_link].sh_size);
      return true;
    }
    return false;
  }
  std::ifstream in;
  std::vector<Elf64_Shdr> sections;  // empty when the file is no 64-bit ELF object
};

std::set<std::string> exported_functions(const std::string& path) {
  ElfFile elf(path);
  std::set<std::string> out;
  std::string syms, strs;
  if (!elf.table(SHT_DYNSYM, &syms, &strs)) return out;
  for (size_t k = 0; k + sizeof(Elf64_Sym) <= syms.size(); k += sizeof(Elf64_Sym)) {
    Elf64_Sym sym;
    memcpy(&sym, syms.data() + k, sizeof sym);
    if (sym.st_shndx != SHN_UNDEF && ELF64_ST_TYPE(sym.st_info) == STT_FUNC &&
        ELF64_ST_BIND(sym.st_info) == STB_GLOBAL && sym.st_name < strs.size())
      out.insert(strs.c_str() + sym.st_name);
  }
  return out;
}

// The library search paths an object carries (DT_RUNPATH and DT_RPATH), or
// nothing when it is no dynamic ELF object.
std::vector<std::string> search_paths(const std::string& path) {
  ElfFile elf(path);
  std::vector<std::string> out;
  std::string dyn, strs;
  if (!elf.table(SHT_DYNAMIC, &dyn, &strs)) return out;
  for (size_t k = 0; k + sizeof(Elf64_Dyn) <= dyn.size(); k += sizeof(Elf64_Dyn)) {
    Elf64_Dyn d;
    memcpy(&d, dyn.data() + k, sizeof d);
    if ((d.d_tag == DT_RUNPATH || d.d_tag == DT_RPATH) && d.d_un.d_val < strs.size())
      out.push_back(strs.c_str() + d.d_un.d_val);
  }
  return out;
}

// The product's own shared objects the loader maps for `words` (a program,
// or the loader listing a library), by real path.
std::vector<std::string> own_objects(const std::vector<std::string>& words) {
  tv_testing::RunResult r = tv_testing::run(words, "", {"LD_TRACE_LOADED_OBJECTS=1"});
  EXPECT_EQ(r.status, 0) << words[0] << ": " << r.err;
  const std::string lib = fs::canonical(tv_testing::bin_dir() + "/../lib").string() + "/";
  std::vector<std::string> found;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t arrow = line.find("=> /");
    if (arrow == std::string::npos) continue;
    std::string path = line.substr(arrow + 3);
    path = path.substr(0, path.find(" ("));
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (!ec && real.string().rfind(lib, 0) == 0) found.push_back(real.string());
  }
  return found;
}

// The release build binds each library's calls of its own functions when it
// links it. That is sound only while no function is defined by two objects
// mapped together: each would then call its own copy, and state behind the
// copies (a static library's, such as the directory watches of tvos) would
// split. What the programs, the command libraries and the make's bridge map
// is checked here.
TEST(CmdsynLoad, NoFunctionIsExportedByTwoObjectsMappedTogether) {
  const std::string bin = tv_testing::bin_dir();
  std::string loader;
  {
    tv_testing::RunResult r =
        tv_testing::run({bin + "/tolvtool"}, "", {"LD_TRACE_LOADED_OBJECTS=1"});
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find("/ld-linux");
      if (at == std::string::npos) continue;
      const size_t start = line.find_first_not_of(" \t");
      loader = line.substr(start, line.find(' ', start) - start);
    }
  }
  ASSERT_FALSE(loader.empty());
  const std::vector<std::vector<std::string>> sets = {
      {bin + "/tolvtool"},
      {loader, "--list", bin + "/../lib/libsumcmd.so"},
      {bin + "/cmireg"},
      {bin + "/../lib/cmicall_sessions"},
      {bin + "/nimbotool"},
      {bin + "/pxmreg"},
      {loader, "--list", bin + "/../lib/libbuild_repo.so"},
      {loader, "--list", bin + "/../lib/libcmd.so"},
  };
  // Libraries loaded beside an object when its first call into them is made.
  const std::map<std::string, std::vector<std::string>> late = {
      {bin + "/../lib/libsumcmd.so", {"libcmi.so"}},
      {bin + "/../lib/libcmd.so", {"libcm.so", "libmsadm.so", "libadm.so", "libnt.so"}},
  };
  std::map<std::string, std::set<std::string>> exports;  // by object, read once
  for (const auto& words : sets) {
    std::vector<std::string> objects = own_objects(words);
    // The method commands' bridge loads libcmi (and its tree) beside them;
    // libcmd loads the records', replicas', hosts' and driver's libraries.
    auto extra = late.find(words.back());
    for (const std::string& name :
         extra == late.end() ? std::vector<std::string>{} : extra->second) {
      const std::string path = fs::canonical(bin + "/../lib/" + name).string();
      std::vector<std::string> more = own_objects({loader, "--list", path});
      more.push_back(path);
      for (const std::string& obj : more)
        if (std::find(objects.begin(), objects.end(), obj) == objects.end()) objects.push_back(obj);
    }
    EXPECT_LT(1u, objects.size()) << words.back();
    std::map<std::string, std::string> owner;
    for (const std::string& obj : objects) {
      auto known = exports.find(obj);
      if (known == exports.end()) known = exports.emplace(obj, exported_functions(obj)).first;
      for (const std::string& fn : known->second) {
        auto [it, fresh] = owner.emplace(fn, obj);
        EXPECT_TRUE(fresh) << fn << " in " << it->second << " and " << obj << " (mapped for "
                           << words.back() << ")";
      }
    }
  }
  // cmicall carries the objects of libcmi_core and the libraries below it:
  // it maps none of the project's libraries (none at all when linked
  // statically: no dynamic section) and exports none of their functions.
  std::string dynamic, dynstr;
  if (ElfFile(bin + "/cmicall").table(SHT_DYNAMIC, &dynamic, &dynstr)) {
    EXPECT_TRUE(own_objects({bin + "/cmicall"}).empty());
  }
  const std::set<std::string> own = exported_functions(bin + "/cmicall");
  EXPECT_TRUE(own.empty()) << *own.begin();
}

// The libraries an object names (DT_NEEDED), in the order the loader
// searches them, or nothing when it is no dynamic ELF object.
std::vector<std::string> needed(const std::string& path) {
  ElfFile elf(path);
  std::vector<std::string> out;
  std::string dyn, strs;
  if (!elf.table(SHT_DYNAMIC, &dyn, &strs)) return out;
  for (size_t k = 0; k + sizeof(Elf64_Dyn) <= dyn.size(); k += sizeof(Elf64_Dyn)) {
    Elf64_Dyn d;
    memcpy(&d, dyn.data() + k, sizeof d);
    if (d.d_tag == DT_NEEDED && d.d_un.d_val < strs.size())
      out.push_back(strs.c_str() + d.d_un.d_val);
  }
  return out;
}

// The C++ runtime binds most of its own symbols as a program starts, each
// lookup walking the program's libraries in order: every program of the
// tree that maps ours names the runtime before any of them (a sanitizer's
// runtime may come first), so those lookups do not try our libraries first.
TEST(CmdsynLoad, ProgramsSearchTheCppRuntimeBeforeOurLibraries) {
  const fs::path top = fs::path(tv_testing::bin_dir()).parent_path();
  std::set<std::string> ours;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(top / "lib", ec))
    ours.insert(entry.path().filename().string());
  size_t programs = 0;
  for (const char* folder : {"bin", "test-bin"}) {
    for (const auto& entry : fs::directory_iterator(top / folder, ec)) {
      if (!entry.is_regular_file() || entry.is_symlink()) continue;
      const std::vector<std::string> libs = needed(entry.path().string());
      size_t runtime = libs.size(), first_own = libs.size();
      for (size_t i = 0; i < libs.size(); ++i) {
        if (libs[i].rfind("libstdc++.so", 0) == 0 && runtime == libs.size()) runtime = i;
        if (ours.count(libs[i]) && first_own == libs.size()) first_own = i;
      }
      if (first_own == libs.size()) continue;
      ++programs;
      EXPECT_LT(runtime, first_own) << entry.path() << " names " << libs[first_own] << " first";
    }
  }
  EXPECT_LT(10u, programs);
}

// An empty entry of a search path is the working directory: a program run
// in a folder holding a library of the same name would load it. Every
// object of the tree looks for the product's libraries in lib/ only (test
// code also in test-lib/), named from its own folder as an installed one
// does. The libraries in lib/ name it "$ORIGIN", the form the programs'
// "$ORIGIN/../lib" expands to for every library found through it: one
// folder string for the loader to probe, not one more at each level.
TEST(CmdsynLoad, EveryBuiltObjectLooksForLibrariesBesideItsFolderOnly) {
  const fs::path top = fs::path(tv_testing::bin_dir()).parent_path();
  const fs::path lib = (top / "lib").lexically_normal(),
                 test_lib = (top / "test-lib").lexically_normal();
  size_t objects = 0, libraries = 0;
  for (const char* folder : {"bin", "lib", "test-bin"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(top / folder, ec)) {
      if (!entry.is_regular_file() || entry.is_symlink()) continue;
      const std::string name = entry.path().filename().string();
      const bool shared = name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0;
      for (const std::string& paths : search_paths(entry.path().string())) {
        ++objects;
        size_t start = 0;
        for (;;) {
          const size_t end = paths.find(':', start);
          const std::string one = paths.substr(start, end - start);
          const std::string origin = "$ORIGIN";
          const fs::path named =
              one.compare(0, origin.size(), origin) == 0
                  ? fs::path(entry.path().parent_path().string() + one.substr(origin.size()))
                  : fs::path(one);
          const fs::path normal = named.lexically_normal();
          EXPECT_TRUE(one.compare(0, origin.size(), origin) == 0 &&
                      (normal == lib || normal == test_lib))
              << entry.path() << ": \"" << paths << "\"";
          if (end == std::string::npos) break;
          start = end + 1;
        }
        if (std::string(folder) == "lib" && shared && paths.find("test-lib") == std::string::npos) {
          ++libraries;
          EXPECT_EQ(paths, "$ORIGIN") << entry.path();
        }
      }
    }
  }
  EXPECT_LT(20u, objects);
  EXPECT_LT(10u, libraries);
}

}  // namespace
