// cmd_catalog.cpp - the "cmd" (facility 54) and "cmd_msadm" (facility 182)
// message catalogs of the command support layer.
//
// One table of zero-based index and text per catalog.  An index without a
// text of its own prints the catalog's name, its facility and the index, so
// that a message this build does not carry yet is still told apart.
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "cmd/cmd_utl.h"

namespace {

struct cmd__row {
  uint16_t index;
  const char* text;
};

const cmd__row cmd__rows[] = {
    {36, "  => %s:%s\n"},
    {224, "Command aborted.\n"},
    {227, "Element \"%s\" version \"%s\" not found.\n"},
    {229, "View tag not found: \"%s\".\n"},
    {231, "Not a version: \"%s\".\n"},
    {232, "Not an element: \"%s\".\n"},
    {233, "Pathname is not within a VOB: \"%s\"\n"},
    {234, "Not a vob object: \"%s\".\n"},
    {237, "<name-unknown>"},
    {238, "<id-unknown>"},
    {258, "Unable to find checked out version for \"%s\".\n"},
    {260, "Cannot perform operation for %s: \"%s\".\n"},
    {271, "Cannot get view info for current view: %s.\n"},
    {272, "Cannot get view info for working directory view: %s.\n"},
    {273, "Unable to access view root (may not be mounted): %s.\n"},
    {274, "Using working directory view \"%s\", which is different from set view \"%s\".\n"},
    {321, "Not a derived object: \"%s\"\n"},
    {356, "  => %s:%s (%d)\n"},
    {357, "  => [uuid %s]\n"},
    {370, "  => [uuid %s] (%d)\n"},
    {396, "VOB ownership:\n"},
    {397, "owner %s\n"},
    {398, "group %s\n"},
    {399, "Additional groups:\n"},
    {496, "Invalid text mode specifier: \"%s\"."},
    {528, "Attempt to get location information on \"%s\" failed: %s.\n"},
    {529, "Attempt to get host's network region failed: %s.\n"},
    {536, "The host and global storage pathnames must be absolute.\n"},
    {543, "instance mastership: unshared\n"},
    {549, "\n"},
    {608, "All replicas must be of the same replica type.\n"},
    {618, "master replica: %s\n"},
    {619, "instance mastership: shared\n"},
    {665, "storage directory must be in UNC style (e.g. \\\\host\\share\\...)\n"},
    {716, "Invalid vob tag: \"%s\".\n"},
    {727, "Cannot get information for replica \"%s\"\n"},
    {728, "master replica: %s (defaulted)\n"},
    {794, "%s: Tolvane not running on host (maybe Pemmit' client)\n"},
    {796, "%s: Running an old version of Tolvane, unable to get host info.\n"},
    {797, "%s: Unable to find host, please check hostname\n"},
    {798, "%s: Unable to get host info, reason unknown\n"},
    {807, "Storage will be accessed through existing drive \"%c:\"\n"},
    {808, "Mounting storage directory on drive \"%c:\"\n"},
    {809, "Unmounting drive \"%c:\"\n"},
    {814, "View storage directory path not found: \"%s\".\n"},
    {815, "Could not register gpath in the prefix map.\n"},
    {816, "No longer accessing storage through drive \"%c:\"\n"},
    {837, "Readdir cache:\t\t%8u bytes\n"},
    {838, "Lookup cache:\t\t%8u bytes\n"},
    {839, "Object cache:\t\t%8u bytes\n"},
    {840, "The new view server cache limits are:\n"},
    {930, "The current view server cache limits are:\n"},
    {941, "Current working directory must be in the snapshot view file storage area.\n"},
    {942, "Unable to get snapshot view handle: %s.\n"},
    {974, "Only one pathname argument is allowed.\n"},
    {975, "A destination pathname must be specified.\n"},
    {976, "The destination pathname already exists.\n"},
    {979, "update."},
    {980, "preview."},
    {988, "Can't determine whether \"%s\" is snapshot view.\n"},
    {989, "Can't get pathname for snapshot view \"%s\".\n"},
    {990,
     "Specifying \"all VOBs\" requires the KFS to be installed or\nthe TOLVANE_AVOBS environment "
     "variable to be set.\n"},
    {1007, "View ownership:\n"},
    {1047, "Host storage pathnames (\"%s\") with embedded spaces are unsupported.\n"},
    {1048, "Global storage pathnames (\"%s\") with embedded spaces are unsupported.\n"},
    {1219, "Pathname not found: \"%s\".\n"},
    {1251, "Properties:"},
    {1253, " nshareable_dos"},
    {1254, " readonly"},
    {1261, " readwrite"},
    {1262, " shareable_dos"},
    {1356, "Fstat cache:\t\t%8u bytes\n"},
    {1357, "Total cache size limit:\t%8u bytes\n"},
    {1381, "request for mastership: allowed for all instances\n"},
    {1382, "request for mastership: denied for all instances\n"},
    {1408, "Non-shareable DO at pathname not found: \"%s\".\n"},
    {1438, "The VOB tag \"%s\" must be a single component pathname.\n"},
    {1442, "No Server Storage Location entry named \"%s\".\n"},
    {1443, "No available Server Storage Location entries.\n"},
    {1444, "Selected Server Storage Location \"%s\".\n"},
    {1446, "Unable to determine host/host-path for \"%s\": %s.\n"},
    {1459,
     "Exceeded max retries (%s) to generate a unique leafname for VOB \"%s\" in Server Storage "
     "Location \"%s\".\n"},
    {1480, "Unable to parse object selector: \"%s\".\n"},
    {1510, "request for mastership: allowed for branch type\n"},
    {1511, "request for mastership: denied for branch type\n"},
    {1623, "Cannot find registry entry for replica %s: %s.\n"},
    {1624, "Unable to determine host for replica.\n"},
    {1625, "Unable to get uuid from local Tolvane registry.\n"},
    {1647, "The -force option applies only to snapshot views; it will be ignored.\n"},
    {1737, "modmaster: modifiable at mastering replica only\n"},
    {1766, "Can't modify directory \"%s\" because it is not checked out or not readable.\n"},
    {1794,
     "Unable to access \"%s\" because either it is unreadable or its containing VOB is not "
     "accessible to the current user.\n"},
    {1860, "Unable to resolve pathname \"%s\": %s\n"},
};

const cmd__row cmd__msadm_rows[] = {
    {21, "Could not get a request handle.\n"},
    {44, "Could not get the host of the master replica.\n"},
    {45, "Could not get the name of the master replica.\n"},
    {46, "Could not get the VOB dbid.\n"},
    {47, "Could not get the name of the destination replica.\n"},
    {50, "Could not get the object's oid.\n"},
};

// A dense catalog built once from a table of rows.
struct cmd__dense {
  std::vector<std::string> owned;
  std::vector<const char*> texts;
  imsg_catalog_t cat{};
};

void cmd__build(cmd__dense* d, const char* name, uint16_t facility, uint16_t count,
                const cmd__row* rows, size_t nrows) {
  d->owned.resize(count);
  d->texts.assign(count, nullptr);
  for (size_t i = 0; i < nrows; i++) d->texts[rows[i].index] = rows[i].text;
  for (uint16_t i = 0; i < count; i++)
    if (!d->texts[i]) {
      d->owned[i] = std::string(name) + " message " + std::to_string(i) + " (facility " +
                    std::to_string(facility) + ")\n";
      d->texts[i] = d->owned[i].c_str();
    }
  d->cat = {"cmd", name, facility, count, d->texts.data(), nullptr};
}

}  // namespace

extern "C" {

const imsg_catalog_t* _cmd_cmd_msg_table_adr(void) {
  static cmd__dense d;
  static std::once_flag once;
  std::call_once(once, [] {
    cmd__build(&d, "cmd", CMD_FACILITY, CMD_MSG_COUNT, cmd__rows,
               sizeof cmd__rows / sizeof cmd__rows[0]);
  });
  return &d.cat;
}

const imsg_catalog_t* _cmd_msadm_cmd_msg_table_adr(void) {
  static cmd__dense d;
  static std::once_flag once;
  std::call_once(once, [] {
    cmd__build(&d, "cmd_msadm", CMD_MSADM_FACILITY, CMD_MSADM_MSG_COUNT, cmd__msadm_rows,
               sizeof cmd__msadm_rows / sizeof cmd__msadm_rows[0]);
  });
  return &d.cat;
}

}  // extern "C"
