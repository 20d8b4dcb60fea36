// cmd_catalog.cpp - the "cmd" (facility 54), "cmd_msadm" (facility 182),
// "cmd_ms_master" (181) and "cmd_ms_utl" (60) message catalogs.
//
// One table of zero-based index and text per catalog.  An index without a
// text of its own prints the catalog's name, its facility and the index, so
// that a message this build does not carry yet is still told apart.
#include <array>
#include <iterator>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "cmd/cmd_utl.h"

namespace {

struct cmd__row {
  uint16_t index;
  const char* text;
};

constexpr cmd__row cmd__rows[] = {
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
    {23, "%s: %s\n"},
    {29, "VOB storage global pathname \"%s\"\n"},
    {30, "VOB storage host:pathname \"%s:%s\"\n"},
    {31, "VOB holds objects from the following views:\n"},
    {32, "%s:%s [uuid %s]\n"},
    {34, "%sreferences: %d"},
    {35, " (shared)"},
    {37, "from constraint: %s"},
    {38, "to constraint: %s"},
    {58, "kind: %s\n"},
    {59, "maximum size: %d  reclaim size: %d  age: %d\n"},
    {60, "alert command: \"%s\"\n"},
    {63, "attribute types:"},
    {65, "value type: %s"},
    {66, "default value: %s"},
    {67, "range: %s"},
    {68, "enumeration values: "},
    {69, "supertype:"},
    {70, "meta-type of element: %s\n"},
    {71, "type manager: %s"},
    {72, "all "},
    {73, "element trigger"},
    {74, "type trigger"},
    {75, "action: -exec %s\n"},
    {76, "action: -mklabel %s\n"},
    {77, "action: -mkattr %s\n"},
    {78, "excluded users: "},
    {79, "restriction: %s %s\n"},
    {80, "restriction: %s -all\n"},
    {226, "Version \"%s\" not found.\n"},
    {276, "pool storage global pathname  \"%s\"\n"},
    {285, "User : %-8s : %s\n"},
    {286, "Group: %-8s : %s\n"},
    {287, "Other: %-8s : %s\n"},
    {288, "preserve time on checkin\n"},
    {289, "(inherited from type \"%s\")"},
    {301, "Attached triggers:\n"},
    {302, "Inherited triggers:\n"},
    {303, "  %s\n"},
    {306, "-print"},
    {308, "action: -mkhlink %s\n"},
    {358, " (no data)"},
    {374, "cleartext pool: %s  "},
    {375, "derived pool: %s"},
    {378, "source pool: %s  "},
    {395, "constraint: %s"},
    {420, "branched from version: %s\n"},
    {441,
     "  \x01\x01"
     "1B[version has no data]\x01\x01"
     "0B\n"},
    {609, "host: \"%s\"\n"},
    {620, "replica name: %s\n"},
    {621, "identities: preserved\n"},
    {622, "identities: not preserved\n"},
    {632, "replica is recovering.\n"},
    {633, "replica is expected to send recovery update.\n"},
    {653, "Protection:\n"},
    {667, "owner: %s\n"},
    {668, "group: %s\n"},
    {710, "name generation rule: %s\n"},
    {711, "name generation format: %s\n"},
    {751, "full name: %s\n"},
    {752, "email address: %s\n"},
    {753, "domain: %s\n"},
    {754, "login name: %s\n"},
    {755, "identity: %s\n"},
    {773, "activity: \"%s\"\n"},
    {774, "assigned role: \"%s\"\n"},
    {775, "assigned users: "},
    {776, "process version: %s\n"},
    {777, "current state: \"%s\"\n"},
    {778, "planned start: %s\n"},
    {779, "planned end:   %s\n"},
    {780, "planned effort: %.2f days\n"},
    {781, "actual start:  %s\n"},
    {782, "actual end:    %s\n"},
    {783, "parent activity: \"%s\"\n"},
    {784, "child activities:\n"},
    {799, "title: \"%s\"\n"},
    {800, "versions:\n"},
    {805, "process element:"},
    {806, "process version selector: %s\n"},
    {819, "domain id: %s\n"},
    {820, "attached role map:\n"},
    {821, "role \"%s\":\n"},
    {822, "scope: %s"},
    {825, "%s (\"%s\")\n"},
    {835, "change sets:\n"},
    {836, "config spec: \"%s\"\n"},
    {868, "actual effort: %.2f days\n"},
    {887, "priority: \"%s\"\n"},
    {891, "view: \"%s\"\n"},
    {893, "unknown"},
    {902, "Unable to determine view for \"%s\".\n"},
    {928, "Element Protection:\n"},
    {929, "process VOB\n"},
    {934, "<version deleted>"},
    {935, "<activity deleted>\n"},
    {981, "action: -execunix %s\n"},
    {982, "action: -execwin %s\n"},
    {1222, "feature level: unknown\n"},
    {1223, "VOB family feature level: %d\n"},
    {1224, "feature level: %d\n"},
    {1297, "This is a nonmastered checkout.  It was checked out in replica: %s\n"},
    {1322, "enabled"},
    {1323, "disabled"},
    {1368, "mergetype: %s\n"},
    {1371, "database schema version: %d\n"},
    {1383, "request for mastership: allowed\n"},
    {1384, "request for mastership: denied\n"},
    {1385, "request for mastership: disabled\n"},
    {1386, "request for mastership: enabled\n"},
    {1387, "allowed"},
    {1388, "denied"},
    {1486, "WKF object trigger"},
    {1503, "connectivity: connected\n"},
    {1504, "connectivity: not connected\n"},
    {1507, "project VOB\n"},
    {1569, "permissions: preserved\n"},
    {1571, "permissions: not preserved\n"},
    {1602, "modification by remote privileged user: %s\n"},
    {1654, "Version is attached to more than one activity and needs repair\n"},
    {1696, "checkout version: %s in view \"%s\" from replica: \"%s\"\n"},
    {1697, "policy is missing ACL contents for \"%s\" objects.\n"},
    {1698, "%s ACL:\n"},
    {1733, "minimum client feature level: %d\n"},
    {1734, "ACLs enabled: %s\n"},
    {1741, "mod master types: enabled\n"},
    {1744, "  Policy name not visible to your account\n"},
    {1767, "atomic checkin: %s\n"},
    {1771, "  implements policy: %s\n"},
    {1793, "VOB holds derived objects referenced by the following views:\n"},
    {1800, "ACLs feature level: %d\n"},
    {1811, "srfm: %s\n"},
    {1841, "evil twin detection: %s\n"},
    {1842, "enabled with warning"},
    {1843, "not supported"},
    {1845, "case sensitive"},
    {1846, "case insensitive"},
    {1883, "  contents:\n"},
    {1884, "%*s"},
    {1885, "  contents:\n"},
    {1892, "# <empty acl>\n"},
    // Event printing, the -fmt renderer and its properties, version trees.
    {235,
     "\""
     "\x01\x01"
     "1B"
     "%s"
     "\x01\x01"
     "0B"
     "\""},
    {236,
     " \""
     "\x01\x01"
     "1B"
     "%s"
     "\x01\x01"
     "0B"
     "\""},
    {239, "%-13s "},
    {240, "%-22s"},
    {241, " %s"},
    {242, " %-10s "},
    {243, " by "},
    {244, "%s (%s)"},
    {245, "%s\"%s\"\n"},
    {246, "%s\"%s\n"},
    {247, "%s %s\n"},
    {248, "%s %s\"\n"},
    {249, "%screated"},
    {250, "%schecked out"},
    {251, " from %s"},
    {252, " (unreserved)"},
    {253, " (reserved)"},
    {254, " -> %s"},
    {256, " (obsolete)"},
    {277, "%s.%s@%s"},
    {278, "%s@%s"},
    {279, "%s.%s"},
    {280, " on %s"},
    {353, " (locked)"},
    {384, "  -> %s\n"},
    {385, " view \"%s\""},
    {386, "  <- %s\n"},
    {497, "Modified event of %s \"%s\".\n"},
    {498, "Unable to modify event of %s \"%s\".\n"},
    {499, "Event not found: \"%s\".\n"},
    {533, "Modified event \"%s\".\n"},
    {534, "Unable to modify event \"%s\".\n"},
    {747, "<No-tag-in-region>"},
    {748, "unreserved"},
    {749, "reserved"},
    {750, "%sby view: %s (\"%s:%s\")"},
    {1063, "No view context available\n"},
    {1235, "ordinary"},
    {1236, "local copy"},
    {1237, "global"},
    {1238, "unknown"},
    {1313, "replicated"},
    {1314, "unreplicated"},
    {1315, "obsolete"},
    {1316, "locked"},
    {1317, "unlocked"},
    {1318, "shared"},
    {1319, "unshared"},
    {1320, "non-shareable"},
    {1406, "allowed for all instances"},
    {1407, "denied for all instances"},
    {1505, "connected"},
    {1506, "not connected"},
    {1518, "allowed for branch type"},
    {1519, "denied for branch type"},
    {1639, "Symbolic link cycle detected for \"%s\".\n"},
    {1699, "mastered"},
    {1700, "nonmastered"},
    {1768, "%s"},
    {1829, " (pending reserved, local)"},
    {1830, "Unable to determine if this is a pending reserved checkout\n"},
    {1832, "pending reserved, local"},
    {1833, "pending reserved, remote"},
    {1844, " (pending reserved, remote)"},
    {1888,
     "One or more implementing rolemaps are not listed because your account lacks permission to "
     "view them.\n"},
    {1890,
     "One or more protected objects are not listed because your account lacks permission to view "
     "them.\n"},
    {1923, "Buffer overflow.\n"},
    // Links, moves and removals.
    {1701, "Modify non-checkedout directory version \"%s\"? "},
    {1702, "Source \"%s\" and destination \"%s\" are in different versioned object bases.\n"},
    {1703, "Cannot link \"%s\" because it is in lost+found, use \"move\" command instead.\n"},
    {1704, "Cannot link directory \"%s\".\n"},
    {1705, "Cannot create link because file \"%s\" already exists.\n"},
    {1706, "Unable to create link: \"%s\".\n"},
    {1707, "Link created: \"%s\".\n"},
    {1708, "Unable to move \"%s\" to \"%s\".\n"},
    {1709, "Moved \"%s\" to \"%s\".\n"},
    {1710, "Can't remove current directory.\n"},
    {1711, "Element \"%s\" has checkouts.\n"},
    {1712, "Removed \"%s\".\n"},
    {1713, "Unable to remove \"%s\".\n"},
    {1714, "Object \"%s\" cataloged in \"%s\".\n"},
    {1715,
     "Will not remove an element from lost+found which is cataloged elsewhere.\n"
     "Use the \"remove name\" command instead.\n"},
    {1716,
     "CAUTION! This will destroy the symbolic link, and will remove the\n"
     "symbolic link from all directory versions that now contain it.  Once you\n"
     "destroy the  symbolic link, it will be hard to restore it to its current\n"
     "state.  If you want to preserve the symbolic link, but remove references\n"
     "to it from future directory versions, use the \"rmname\" command.\n"},
    {1717, "Symbolic link \"%s\" is entered in %d directory versions.\n"},
    {1718, "Destroy symbolic link? "},
    {1719,
     "CAUTION! This will destroy the element, all its branches and versions,\n"
     "including all data, meta-data and history, and will remove the element\n"
     "from all directory versions that now contain it.  Once you destroy the\n"
     "element, there will be no way to restore it to its current state.\n"
     "If you want to preserve the element, but remove references to it from \n"
     "future directory versions, use the \"rmname\" command.\n"
     "\n"},
    {1720,
     "Element \"%s\" has %d branches, %d versions, and is entered\n"
     "in %d directory versions.\n"},
    {1721,
     "Element \"%s\" has %d branches, %d versions, %d labels,\n"
     "%d hyperlinks, %d attributes and is entered in %d directory versions.\n"
     "When the element being removed has many branches/versions, \n"
     "the process will affect the VOB access for a period of time. \n"
     "You may want to consider removing branches/versions manually \n"
     "before removing the element to avoid the VOB access issue.\n"},
    {1722, "Destroy element? "},
    {1723, "Removed symbolic link \"%s\".\n"},
    {1724, "Unable to remove symbolic link \"%s\".\n"},
    {1725, "Removed element \"%s\".\n"},
    {1726, "Unable to remove element \"%s\".\n"},
    {1727, "Element \"%s\" has branches not created by user\n"},
    {1728, "You must be the VOB owner or privileged user to perform this operation.\n"},
    {1729, "Element \"%s\" has labeled versions\n"},
    {1730, "Element \"%s\" has versions with attributes\n"},
    {1731, "Element \"%s\" has hyperlinked versions\n"},
    {1732, "Element \"%s\" has versions with associated tasks\n"},
    {1893, "Not a branch: \"%s\".\n"},
    {1894, "Can't delete main branch if not deleting element: \"%s\".\n"},
    {1895, "Branch \"%s\" has %d sub-branches, %d sub-versions\n"},
    {1896, "Remove branch, all its sub-branches and sub-versions? "},
    {1897, "Removed branch \"%s\".\n"},
    {1898, "Unable to remove branch \"%s\".\n"},
    {1899, "Can't delete data for a directory version.\n"},
    {1900, "To delete a checked out version, cancel the checkout: \"%s\".\n"},
    {1901, "Versions given in range are from different branches: \"%s\".\n"},
    {1902, "Invalid range of versions: \"%s\".\n"},
    {1903, "Cannot delete version zero without deleting branch: \"%s\".\n"},
    {1904,
     "Unable to perform one or more Change Management actions.\n"
     "Please see the Change Management log for details.\n"},
    {1905, "Some cmi error\n"},
    {1906, "Removed versions of \"%s\".\n"},
    {1907, "Removed data for versions of \"%s\".\n"},
    {1908, "Unable to remove versions of \"%s\".\n"},
    {1909, "Unable to remove data for versions of \"%s\".\n"},
    {1910, "Cannot remove versions which are recorded in WKF baseline.\n"},
    {1911, "Removal of \"interesting\" versions must be explicitly enabled.\n"},
    {1912, "Not removing these \"interesting\" versions of \"%s\":\n"},
    {1913, "Removing these versions of \"%s\":\n"},
    {1914, "Removing data for these versions of \"%s\":\n"},
    {1915, "Remove versions? "},
    {1916, "Remove data for versions? "},
    {1917, "No versions of \"%s\" to remove.\n"},
    {1918, "(has: %s)"},
    // find and findfixes
    {135, "Skipping \"%s\".\n"},
    {447,
     "The extended name given on command line differs from the\n"
     "version implied by the current view option: \"%s\".\n"
     "Using current view version.\n"},
    {1498, "Can't find VOB mount pathname: %s\n"},
    {1499, "Can't get objects of type %s (%d) from VOB: %s\n"},
    {1500, "Can't get name for object with dbid %d\n"},
    {1501, "Invalid kind: %s\n"},
    // findmerge
    {4, "Unable to check out \"%s\".\n"},
    {467, "Needs Merge \"%s\" [to %s from %s base %s]\n"},
    {468, "%s %s\n"},
    {469, "No merge \"%s\" [not checked out]\n"},
    {470, "No merge \"%s\" [no version \"%s\"]\n"},
    {471, "No merge \"%s\" [no version selected in view %s]\n"},
    {472, "No merge \"%s\" [element not visible in view %s]\n"},
    {474, "No merge \"%s\" [to/from same version %s]\n"},
    {475, "No merge \"%s\" [to %s from %s]\n"},
    {476, "No merge \"%s\" [%s descended from %s]\n"},
    {477, "No merge \"%s\" [%s already merged from %s]\n"},
    {479, "No merge \"%s\" [checkin to %s from %s]\n"},
    {480, "No merge \"%s\" [already seen under another name]\n"},
    {481, "Element \"%s\" not visible in \"-to\" view.\n"},
    {482, "Element \"%s\" is checked out in view \"%s\".\n"},
    {483, "Needs Merge \"%s\" [(automatic) to %s from %s (base also %s)]\n"},
    {484, "Element \"%s\", unable to compute base (to %s from %s).\n"},
    {485, "No merge \"%s\" [to %s from version zero %s]\n"},
    {486, "No merge \"%s\" [from/base have same contents or indirectly merged to %s from %s]\n"},
    {487, "No merge \"%s\" [to %s from version zero %s, skipped due to \"-nzero\"]\n"},
    {489, "No merge \"%s\" [to %s backwards from %s, skipped due to \"-nback\"]\n"},
    {490, "Element \"%s\" requests merge to %s backwards on same branch from %s\n"},
    {531, "A version selector is required, not a pathname: \"%s\".\n"},
    {542, "Log has been written to \"%s\".\n"},
    {636, "No version of element is selected by view: \"%s\".\n"},
    {645, "Directory merges were necessary and -depth was specified.\n"},
    {646, "Unable to evaluate all possible merge candidates under those directories.\n"},
    {647, "Directory merges were necessary but not performed.\n"},
    {648,
     "Element \"%s\" is already checked out to view \"%s\" but that checkout was not specified as "
     "the \"to\" version.\n"},
    {795, "Trouble creating log file name.\n"},
    {890, "Needs Merge \"%s\" [(arrow only, from/to have same contents) to %s from %s]\n"},
    {901, "Missing -fXXX specifier\n"},
    {1095, "Element \"%s\" is hijacked; must resolve before merging.\n"},
    {1367, "Needs Merge by user \"%s\" [to %s from %s base %s]\n"},
    {1376, "User must draw merge arrow:\nmerge -ndata -to %s -version %s\n"},
    {1409, "Branch type \"%s\" not found in vob %s\n"},
    {1495, "No merge \"%s\" [element type doesn't allow merges]\n"},
    {1601, "The following element is invisible in the \"base\" view: "},
    {1606,
     "Base contributor %s is not a valid common ancestor.  Base contributor will be selected by "
     "findmerge.\n"},
    {1608, "Element \"%s\" not visible in \"base\" view.\n"},
    {1609,
     "Findmerge will select base contributor.  The following is not a valid common ancestor:"},
    {1788, "Needs Copy \"%s\" [to %s from %s]\n"},
    {1417, "Element \"%s\" is not visible in view \"%s\".\n"},
    {1418,
     "Element \"%s\" appears to be catalogued in a\nchecked out directory.  Cannot merge this "
     "element until the directory version\nis checked in.\n"},
    {1419,
     "Skipping element \"%s\".  *** IMPORTANT ***\nBefore completing this deliver or rebase "
     "operation, you should understand\nwhy this element is not visible.  If this element should "
     "be visible, cancel\nthis operation, fix the problem, and re-run the operation.\n"},
    {1764, "'From' version of \"%s\" cannot be resolved.\n"},
    {1765, "'From' version of \"%s\" is checked out.\n"},
    {896, "No merge \"%s\" [activity has no versions attached]\n"},
    {1922,
     "Some change set elements were skipped because they were not visible in the target view.\n"},
};

// The session commands, mounting, merge set-up, checkouts and element-type
// choice.
constexpr cmd__row cmd__session_rows[] = {
    {83, "Can't record a merge arrow from \"%s\" (not version from same element).\n"},
    {84, "No merge arrows to record: \"%s\".\n"},
    {85, "Target of merge must be a version: \"%s\".\n"},
    {86, "Target of merge must be specified: \"%s\".\n"},
    {87, "Contributors to merge must be specified.\n"},
    {107, "Can't pick element type from rules in \"%s\".\n"},
    {108, "Suggested element type(s) unknown: %s\n"},
    {111, "Created element type \"%s\".\n"},
    {112, "Unable to create element type \"%s\".\n"},
    {161, "Removed merge from \"%s\" to \"%s\".\n"},
    {162, "Unable to remove merge from \"%s\" to \"%s\".\n"},
    {255,
     "Merge not needed: only one distinct contributor. Other contributors are the same version "
     "as "
     "the base: \"%s\".\n"},
    {354, "Already a merge from version \"%s\" to \"%s\".\n"},
    {373,
     "Existing merge arrow from \"%s\" to \"%s\" will influence calculation of base "
     "version.\n"},
    {431,
     "Unable to create a merge arrow because the result of the merger is not a VOB version "
     "object.\n"},
    {448, "\"%s\" is a directory but \"%s\" is not.\n"},
    {449, "All contributors must be of the same file type.\n"},
    {450, "Output pathname not applicable for directory merges.\n"},
    {451, "Directory merge across multiple versioned object bases not allowed.\n"},
    {457, "There is no predecessor for this version \"%s\".\n"},
    {466, "All contributors are the same version: \"%s\".\n"},
    {491, "All objects must be from the same element.\n"},
    {493, "Unable to determine if \"%s\" is an ancestor of \"%s\".\n"},
    {494, "\"%s\" must not be the ancestor of \"%s\".\n"},
    {495, "\"%s\" must be the ancestor of \"%s\".\n"},
    {544, "-to pathname must be specified.\n"},
    {640,
     "Redirecting output of merger to a private file because the specified target \"%s\" is "
     "not a "
     "checked out version.\n"},
    {641, "Unable to merge to target \"%s\".\n"},
    {642,
     "Unable to merge directory data because the specified target \"%s\" is not checked "
     "out.\n"},
    {643, "Options may only be provided by root users\n"},
    {688, "Renamed %s from \"%s\" to \"%s\".\n"},
    {689, "Unable to rename %s from \"%s\" to \"%s\".\n"},
    {694, "Unable to resolve VOB pname %s.\n"},
    {823, "Unable to rename %s \"%s\".\n"},
    {991, "Merging of derived objects is not supported.\n"},
    {995, "Can't pick element type because MAGIC_PATH EV is set to NULL.\n"},
    {1024, "Can't pick element type from rules due to auto-mktype failure.\n"},
    {1352, "%s:"},
    {1353, " %s"},
    {1354, " %s\n"},
    {1355, "\n"},
    {1425, "The -acquire option may only be specified with a global type.\n"},
    {1522, "Unable to find help file: \"%s\".\n"},
    {1576, "Element type created from entry in magic file when first used."},
    {1678, "QORH Help command invocation failure.\n"},
    {1801, "The remote host does not support synchronous requests for mastership.\n"},
    {1802, "Check msadm_log on host %s for more info.\n"},
    {1813,
     "A syncreplica import will be required, to apply the change in mastership of the branch, "
     "before checkin can succeed\n"},
    {1814,
     "Unable to complete the checkout. Your site has incomplete information about this branch. "
     "Contact your administrator about synchronizing your site with the current master "
     "replica. "
     "Then you can try the checkout operation again.\n"},
    {1816,
     "Pending reserved checkout requests are denied for all objects\nmastered by the sibling "
     "replica.\n"},
    {1817, "At least one checkout in the remote sibling prevents the request.\n"},
    {1818, "Locks at the sibling replica prevented the request.\n"},
    {1819, "Requests are denied for all objects of the given type.\n"},
    {1820, "Requests are denied for the object.\n"},
    {1821, "Your replica is marked for deletion.\n"},
    {1822, "Your replica has been marked as removed from the family.\n"},
    {1823, "The remote replica does not master the object.\n"},
    {1824, "The remote sibling believes mastership has been transferred to your replica.\n"},
    {1825,
     "The object was not found at the remote site. The changes at the remote site have not yet "
     "been propagated to your site. Try the checkout operation later.\n"},
    {1826, "Pending reserved checkouts of WKF objects are not supported.\n"},
    {1827, "You do not have permission to request mastership from the sibling replica.\n"},
    {1828, "An error at the sibling replica prevented the request for mastership.\n"},
    {1929,
     "At least one checkout in the remote sibling \"%s\" on host \"%s\" prevents the request.\n"},
    // Registry entries, listings, regions and tags.
    {461, "A registry entry already exists for \"%s\".\n"},
    {527, "Invalid view tag: \"%s\".\n"},
    {611, "Invalid unique identifier: \"%s\".\n"},
    {1558, "Illegal characters in tag \"%s\".\n"},
    {1559, "Illegal characters in tag comment \"%s\".\n"},
    // Element and repository creation.
    {1523, "Unable to create VOBs from Tolvane LT clients.\n"},
    {1524, "Unable to find WKF project VOB.\n"},
    {1525, "A WKF project VOB already exists.\n"},
    {1526,
     "Unable to create remote VOB using a Server Storage Location that has a nil global "
     "pathname.\n"},
    {1527, "VOB tag and VOB storage directories are the same.\n"},
    {1528, "Remote privileged users may only be blocked when creating local VOBs.\n"},
    {1529, "Unable to create versioned object base \"%s\".\n"},
    {1530, "Created versioned object base.\n"},
    {1531, "Host-local path: %s:%s\n"},
    {1532, "Global path:     %s\n"},
    {1533,
     "This global path value precludes use of this VOB by dynamic views from region "
     "\"%s\".\n"},
    {1534, "VOB schema:        %ld\n"},
    {1535, "VOB feature level: %d\n"},
    {1536,
     "VOBs have special data backup considerations.  For more information on how to\n"
     "back up your VOB properly, see the documentation for administering Tolvane.\n"
     "If the backups aren't done properly, you are putting your data at risk!\n"},
    {1537, "VOB tag \"%s\" not found.\n"},
    {1538, "Unable to determine if this VOB contains WKF components.\n"},
    {1539, "This VOB contains WKF components.\n"},
    {1540, "Remove versioned object base \"%s\"? "},
    {1541,
     "Unable to remove versioned object base \"%s\"; objects still mastered by its "
     "replica.\n"},
    {1542, "Removed versioned object base \"%s\".\n"},
    {1543, "Trouble removing versioned object base \"%s\".\n"},
    {1544, "Cannot reformat while in a view.\n"},
    {1545, "Cannot specify dump directory when loading.\n"},
    {1546, "The -schema option can not be specified with the -dump option.\n"},
    {1547,
     "Please backup the VOB before using this command!  If the backups\n"
     "aren't done properly, you are putting your data at risk.\n"},
    {1548,
     "Reformatting can take multiple hours for large VOBs.  During the\n"
     "reformat, the VOB will be unavailable for normal use.  If you install\n"
     "a different version of Tolvane or install Tolvane with different\n"
     "options, you may need to reformat again.\n"
     "\n"
     "If you are in doubt about the significance of the reformat operation\n"
     "or how to perform VOB backups, see the documentation for administering\n"
     "Tolvane.\n"
     "\n"
     "If the reformat processing is interrupted for any reason, resume the\n"
     "processing by re-running the reformatvob command.\n"},
    {1549, "There are only %3.1f Kbytes left on this disk.\n"},
    {1550, "An estimated %3.1f Kbytes are needed to reformat the database.\n"},
    {1551, "Consider putting dump files on another disk.\n"},
    {1552, "Consider moving old database(s) (db.<date>) to another disk.\n"},
    {1553, "Reformat versioned object base \"%s\"? "},
    {1554, "Trouble dumping versioned object base \"%s\".\n"},
    {1555, "Dumped versioned object base \"%s\".\n"},
    {1556, "Trouble loading versioned object base \"%s\".\n"},
    {1557, "Loaded versioned object base \"%s\".\n"},
    {1560, "The VOB is now unlocked.\n"},
    {1561, "Checking for VOB tag registry entry...\n"},
    {1562, "VOB tag registry entry found for versioned object base \"%s\".\n"},
    {1563, "VOB tag entry not found for versioned object base \"%s\".\n"},
    {1564, "Use the mktag command to create a registry entry.\n"},
    {1565, "Unable to get VOB tag registry information for versioned object base \"%s\": %s.\n"},
    {1566, "No version available to checkin.\n"},
    {1567, "Creating parent directory element \"%s\".\n"},
    {1568, "Following VOB symbolic link \"%s\" to \"%s\".\n"},
    {1570, "Entry named \"%s\" already exists.\n"},
    {1572, "Unable to create element \"%s\".\n"},
    {1573, "Can't modify directory \"%s\" because it is not checked out or not readable.\n"},
    {1574, "Checking out parent directory \"%s\".\n"},
    {1575, "Synchronous requests for mastership are not enabled for this VOB\n"},
    {1577, "Unable to check out \"%s\".\n"},
    {1578, "Automatic checkin of directory \"%s\" will not occur.\n"},
    {1579, "Can't checkin initial version of a namespace directory: \"%s\".\n"},
    {1580, "Can't create directory element because \"%s\" already exists.\n"},
    {1581, "Creation comments for \"%s\":"},
    {1582, "Unable to remove private data from \"%s\" (%s); new element may be eclipsed.\n"},
    {1583, "Unable to move private data from \"%s\" (%s); new element may be eclipsed.\n"},
    {1584, "Moved private data from \"%s\" to \"%s\" so it won't eclipse element.\n"},
    {1585, "Unable to create directory element \"%s\".\n"},
    {1586,
     "Moved private data from \"%s\" to \"%s\" during element creation; unable to move it "
     "back: %s.\n"},
    {1587, "Created directory element \"%s\".\n"},
    {1588, "Created element \"%s\" (type \"%s\").\n"},
    {1589, "View private file \"%s\" was read-only. Added write permission. \n"},
    {1590, "Unable to make file \"%s\" writeable: %s.\n"},
    {1591, "Checked out \"%s\" from version \"%s\".\n"},
    {1592, "Attached activity:\n"},
    {1593, "Unable to check in \"%s\".\n"},
    {1594, "Checked in \"%s\" version \"%s\".\n"},
    {1595,
     "Unable to move private directory from \"%s\" (%s); directory element cannot be "
     "created.\n"},
    {1596,
     "Moved private directory from \"%s\" to \"%s\" during element creation; unable to move "
     "it back.\n"},
    {1597, "Unable to move private directory entry \"%s\" to new directory element: %s.\n"},
    {1598, "Unable to remove private directory \"%s\".\n"},
    {1599, "Network region \"%s\" not found.\n"},
    {1600, "The tag registry password was not accepted: %s.\n"},
    {1373,
     "This command will reformat the VOB's database to match the format\n"
     "expected by Tolvane as installed on the local machine.\n"},
    {458, "Unable to replace the registry entry for \"%s\": %s\n"},
    {459, "Unable to add a registry entry for \"%s\": %s\n"},
    {535, "Hostname, host pathname, and global pathname are inconsistent.\n"},
    {627, "Unable to find a registry entry for view \"%s\": %s.\n"},
    {628, "Unable to find a registry entry for view uuid \"%s\": %s.\n"},
    {629, "Unable to find a registry entry for VOB \"%s\": %s.\n"},
    {630, "Unable find a registry entry for VOB uuid \"%s\": %s.\n"},
    {756, "No matching entries found for region tag \"%s\".\n"},
    {758, "No registry entry exists for this region.\n"},
    {760, "Region tag entry does not contain a required key.\n"},
    {772, "Unable to remove region, there are VOB and/or view tags defined for that region. \n"},
    {1037, "Unable find a registry entry for storage path \"%s\".\n"},
    {1366, "A region tag cannot be \"\".\n"},
    {1641, "Must be root user (or administrator) to change registry server type.\n"},
    {547, "No matching entries found for view tag \"%s\".\n"},
    {548, "No view tags found for view \"%s\".\n"},
    {550, "No view object entry exists for view tag \"%s\"\n"},
    {551, "No view tag exists for this view.\n"},
    {567, "View tag entry does not contain a required key.\n"},
    {578, "No matching entries found for vob tag \"%s\".\n"},
    {579, "No vob tags found for vob \"%s\".\n"},
    {581, "No vob object entry exists for the vob tag \"%s\"\n"},
    {582, "No vob tag exists for this vob.\n"},
    {601, "Vob tag entry does not contain a required key.\n"},
    {885, "No matching entries found for uuid %s.\n"},
    {886, "No matching entries found for uuid %s.\n"},
    {1181, "Multiple object registry entries with the same UUID:\n"},
};

// Diff, merge and the history listing.
constexpr cmd__row cmd__diff_history_rows[] = {
    {33, "At least two objects must be supplied to compare.\n"},
    {57, "[no name in this view]"},
    {81, "Recorded merge of \"%s\".\n"},
    {82, "Unable to record merge of \"%s\".\n"},
    {88, "Pathname of output file must be specified: \"%s\".\n"},
    {89, "Moved contributor \"%s\" to \"%s\".\n"},
    {90, "Output of merge is in \"%s\".\n"},
    {91, "Merge aborted!\n"},
    {92, "Cannot determine type manager from arguments.\n"},
    {93, "No type info, using text file type manager.\n"},
    {163, "Merge not found from \"%s\" to \"%s\".\n"},
    {532, "event %s:\n"},
    {680, "Branch type name may only be specified with file system objects.\n"},
    {1496, "Element type of \"%s\" prohibits merging.\n"},
    {1497, "Merge of \"%s\" must be done manually by user.\n"},
    {1644, "Copying is not allowed for an element with more than 2 contributors.\n"},
    // Describe, dump, ls, lsvtree and annotate.
    {13, "Non-KFS "},
    {14, "View private "},
    {15, "object \"%s\""},
    {16, "block device \"%s\""},
    {17, "character device \"%s\""},
    {19, "fifo \"%s\""},
    {20, "directory \"%s\""},
    {21, "file \"%s\""},
    {22, "symbolic link \"%s\""},
    {24, "  Labels:\n"},
    {25, "Attributes:\n"},
    {26, "Hyperlinks:\n"},
    {27, "Modified: %s\n"},
    {28, "%s = %s\n"},
    {228, "Type not found: \"%s\".\n"},
    {257, "directory \"%s\":\n"},
    {281, "Trouble reading directory \"%s\".\n"},
    {282, "Trouble looking up element \"%s\" in directory \"%s\".\n"},
    {294, "-all"},
    {442, "  predecessor version: %s\n"},
    {492, "Common ancestor calculation requires two or more versions.\n"},
    {500, "Bad data format in file \"%s\".\n"},
    {501, "Unknown version \"%s\".\n"},
    {502, "Annotated result written to \"%s\".\n"},
    {503, "You may not annotate a checked-out version (use no checkouts option): \"%s\".\n"},
    {511, "%%Sd %%-10u %%Vn %%Cl\n"},
    {512, "%%d %%ABd %%Fu (%%Lu@%%h)\t%%Vn %%0.5Cl\n%%c---------------\n"},
    {513, "%%Sd %%-10u %%Vn %%Cl\n%%c--------\n"},
    {514, "%%Sd | "},
    {515, "%%ABd %%d %%-8.8u %%-24.24Sn | "},
    {516, "%%ABd %%Sd %%-8.8u %%-20.20Sn | "},
    {517, "UNRELATED"},
    {520, ".ann"},
    {521, "\t\n|#"},
    {522, "DEL   | "},
    {523, "DEL %%Sd %%-8.8u | "},
    {524, "DEL %%Sd %%-8.8u | "},
    {577, "  predecessor version: %s [deleted]\n"},
    {602, "Inherited hyperlinks:\n"},
    {683, "-cview invalid for non file system objects: \"%s\".\n"},
    {684, "-version invalid for non file system objects: \"%s\".\n"},
    {685, "-ancestor invalid for non file system objects: \"%s\".\n"},
    {686, "-ihlink invalid for non file system objects: \"%s\".\n"},
    {687, "-predecessor invalid for non file system objects: \"%s\".\n"},
    {824, "No current activity in view \"%s\".\n"},
    {826, "Attached activity:"},
    {914, "Guarding: %s\n"},
    {915, "Guarded by: %s\n"},
    {948, "Trouble accessing element \"%s\" in directory \"%s\": %s\n"},
    {949, "Trouble reading snapshot view entry \"%s\": %s\n"},
    {1636, "-aliases invalid for non file system objects: \"%s\".\n"},
    {1637, "Visible pathnames:\n"},
    {1638, "Significant pathnames:\n"},
    {1769, "Unable to read details of \"%s\".\n"},
    {1831, "Associated Tasks:"},
    {1925, "Branch \"%s\" not found in element \"%s\".\n"},
    // The checkout family.
    {1100, "Checked out \"%s\" from version \"%s\".\n"},
    {1101, "Recorded merge of \"%s\".\n"},
    {1102, "Unable to check out \"%s\".\n"},
    {1103, "Element \"%s\" is already checked out to view \"%s\".\n"},
    {1104, "Can't checkout a namespace directory to another pathname: \"%s\".\n"},
    {1105, "Branch \"%s\" not found for element \"%s\".\n"},
    {1106, "%s \"%s\" is not a version.\n"},
    {1107, "Nonmastered checkouts are not permitted in\nunreplicated VOBs; pathname: \"%s\"\n"},
    {1108, "Synchronous requests for mastership are not enabled for this VOB\n"},
    {1109, "Version \"%s\" not found.\n"},
    {1110, "Checkout comments for \"%s\":"},
    {1111, "Attached activity:\n"},
    {1112, "There is no candidate version which can be checked out.\n"},
    {1113, "\nVersions other than the selected version may be considered for checkout:\n"},
    {1114, "%d) %s\n"},
    {1115, "     Version ID: %s\n"},
    {1116, "     Created by: %s\n"},
    {1117, "     Created on: %s\n"},
    {1118, "   This version cannot be checked out.\n"},
    {1119,
     "   The config spec specifies creation of the \"%s\" branch,\n   but it already exists. "
     "This "
     "version cannot be checked out.\n"},
    {1120,
     "   If the hijacked file is converted into a checkout of this version,\n   the file must "
     "be "
     "merged into it. A merge will be launched automatically.\n"},
    {1121,
     "   If the view were updated now, this version would no longer be loaded.\n   If checked "
     "out, a merge may be required in order to checkin.\n"},
    {1122,
     "   The config spec selects this version, but it is not the LATEST version\n   on its "
     "branch. If checked out, a merge will be required in order to checkin.\n"},
    {1123,
     "   This version is not loaded into the view. If checked out, the view may\n   contain "
     "inconsistent versions. You may want to update the entire view first.\n"},
    {1124, "Checkout of non-LATEST version (%s) is not allowed in this context.\n"},
    {1125,
     "\"%s\" has been hijacked.\nIf converted to a checkout, a merge may be required,\nand "
     "will "
     "be launched automatically.\nDo you want to use \"%s\" as the checked out file?\n(If not, "
     "it "
     "will be renamed.)"},
    {1126,
     "\"%s\" has been hijacked.\nDo you want to use it as the checked out file?\n(If not, it "
     "will "
     "be renamed.)"},
    {1127, "The only version that can be checked out is\n   %d) %s\nCheckout this version?"},
    {1128, "Choose which version to checkout:"},
    {1129, "That version cannot be selected for checkout.\n"},
    {1130,
     "Branch \"%s\" is mastered by replica \"%s\". Do you want to do an unreserved, "
     "nonmastered "
     "checkout? "},
    {1131, "Branch \"%s\" is checked out reserved by view \"%s\".\nCheckout unreserved instead? "},
    {1132, "Checked in \"%s\" version \"%s\".\n"},
    {1133, "Unable to check in \"%s\".\n"},
    {1134, "Checkin comments for \"%s\":"},
    {1135, "Unable to complete atomic checkin.\n"},
    {1136, "Atomic checkin of WKF activity change set versions is not supported.\n"},
    {1137, "Save private copy of \"%s\"? "},
    {1138,
     "Must checkin non-shareable derived objects from their\noriginating view.  Set view to "
     "\"%s\" and\ncheckin \"%s\" there.\n"},
    {1139, "Config record data no longer available for \"%s\".\n"},
    {1140, "Unable to cancel checkout for \"%s\".\n"},
    {1141, "This uncheckout left only version zero on branch \"%s\".\n"},
    {1142, "Checkout cancelled for \"%s\".\n"},
    {1143, "No current activity in view \"%s\".\n"},
    {1144, "Activity \"%s\" has no elements checked-out to view \"%s\".\n"},
    {1145, "Changed checkout to reserved for \"%s\" branch \"%s\".\n"},
    {1146, "Unable to change checkout to reserved for \"%s\" branch \"%s\".\n"},
    {1147, "Changed checkout to unreserved for \"%s\" branch \"%s\".\n"},
    {1148, "Unable to change checkout to unreserved for \"%s\" branch \"%s\".\n"},
    {1149, "Unable to find checked out version for \"%s\", view storage pathname \"%s\".\n"},
    {1150, "More than one branch of element \"%s\" is checked out to view \"%s\".\n"},
    {1151, "Type not found: \"%s\".\n"},
    {1152, "Cannot get view info for set view: %s.\n"},
    {1153, "Symlink resolved to an object (dbid %d) with an unexpected mtype (%d)\n"},
    {1154, "[no name in this view]"},
    {1155, "Pathname longer than %d bytes refused.\n"},
};

// The view commands: mkview, catcs, setcs, edcs, update and get.
constexpr cmd__row cmd__view_rows[] = {
    {943, "Attempt to get host's network region failed: %s.\n"},
    {944, "Builds in snapshot views cannot create derived objects.\n"},
    {945, "A snapshot view can only be created in this host's region.\n"},
    {946, "Invalid view tag: \"%s\".\n"},
    {947, "Illegal characters in tag comment \"%s\".\n"},
    {983,
     "Unable to create the view storage directory under the global pathname \"%s\" because the "
     "server \"%s\" is running the different operating system.\n"},
    {984,
     "A view cannot be created under another view's storage directory or snapshot view storage "
     "directory.\n"},
    {950, "Attempt to get location information on \"%s\" failed: %s.\n"},
    {951, "A non-nil global pathname value is required for Dynamic views.\n"},
    {952,
     "The view storage directory cannot be located on a\nremovable drive. If removed, the storage "
     "area may be corrupted.\n"},
    {953, "Invalid text mode specifier: \"%s\".\n"},
    {954, "Windows clients can not create snapshot views that use symbolic links.\n"},
    {955,
     "Unable to create view storage directory in Server Storage Location \"%s\" for snapshot view "
     "\"%s\".\n"},
    {956, "Unable to create view \"%s\".\n"},
    {957, "Global path:     %s\n"},
    {958, "The view was created, but it cannot be used without the KFS.\n"},
    {959, "Unable to set the snapshot view timestamp mode.\n"},
    {960, "Created snapshot view directory \"%s\".\n"},
    {961, "Removing the view ...\n"},
    {977, "The storage directory \"%s\" is not a directory owned by you.\n"},
    {962, "Cannot get config spec for view: %s.\n"},
    {963, "Unable to change configuration specification: %s.\n"},
    {964, "The -overwrite option applies only to snapshot views; it will be ignored.\n"},
    {965, "The -rename option applies only to snapshot views; it will be ignored.\n"},
    {966, "The -ctime option applies only to snapshot views; it will be ignored.\n"},
    {967, "The -ptime option applies only to snapshot views; it will be ignored.\n"},
    {968, "Log has been written to \"%s\".\n"},
    {969,
     "\x01\x01"
     "1BNew config spec makes current working dir invisible.\x01\x01"
     "0B\n"},
    {970, "Unable to create temporary file: %s\n"},
    {971, "Cannot create temp file: %s.\n"},
    {972, "Running editor \"%s\" resulted in exit status: %d.\n"},
    {973, "Set config spec and load snapshot view \"%s\"? "},
    {903, "Set config spec for view \"%s\"? "},
    {904, "Errors during compilation - edit config spec? "},
    {905, "Re-edit config spec for view \"%s\"? "},
    {906, "'%s' is not a valid snapshot view path.\n"},
    {907, "Can't access the view, permission denied.\n"},
    {908, "An update is already in progress for view \"%s\".\n"},
    {909, "Started by '%s' (process %s) on %s\n"},
    {910, "Continue, terminating the previous update session?"},
    {911, "Unable to add config spec load rules for update.\n"},
    {912,
     "\"%s\" does not exist, or is not a Tolvane version,\nor is a checked out version which was "
     "removed.\n"},
    {913, "Only files are allowed; \"%s\" is a directory.\n"},
    {978, "Working directory view: %s\n"},
    {916, "Set view: %s\n"},
    {917, "** NONE **"},
    {918, "%s\n"},
    {919,
     "Unable to remove this remote snapshot view via its tag.  Specify its snapshot view pathname "
     "or view storage pathname instead.\n"},
    {920,
     "A snapshot view should be removed by specifying its directory.\nRemoving the Tolvane view "
     "storage directory will destroy\nthe association between the snapshot view and Tolvane "
     "VOBs.\nRemove view \"%s\" anyway? "},
    {921, "Unable to remove view \"%s\": view is in use.\n"},
    {922, "VOB \"%s\" still has check-outs.\n"},
    {923, "Remove view \"%s\" anyway? "},
    {924, "Trouble removing view storage: \"%s\".\n"},
    {925, "Unable to remove view \"%s\".\n"},
    {926, "Invalid unique identifier: \"%s\".\n"},
    // rmview's references, chview, endview, reformatview, recoverview.
    {1861,
     "View \"%s\" has a WKF deliver or rebase operation in progress.\nPlease complete or cancel "
     "the WKF operation before removing this view.\n"},
    {1862, "Removing references from VOB \"%s\" ...\n"},
    {1863, "Removed references to view \"%s\" from VOB \"%s\".\n"},
    {1864, "Trouble removing references to view \"%s\" from vob \"%s\".\n"},
    {1865,
     "There are errors from cleaning references from a WKF VOB; they should not affect the "
     "current operation. It is safe to continue.\n"},
    {1866, "View \"%s\" not totally removed from all vobs.\n\nRemove view \"%s\" anyway? "},
    {1867,
     "Can't remove view \"%s\" from VOB while view still exists.\n\nRemove view \"%s\" "
     "references from VOB anyway? "},
    {1868, "The total cache size was not set to requested value\n"},
    {1869, "(%u bytes). Check this value against documented minimum sizes.\n"},
    {1870,
     "Failed to modify the \"%s\" property on view \"%s\".\nPossibly the view's server is not "
     "the correct version for this command?\n"},
    {1871, "Cannot unregister view \"%s\": %s.\n"},
    {1872, "Cannot stop view server for view \"%s\": %s.\n"},
    {1873, "Format is up to date.\n reformat not needed for view \"%s\"\n"},
    {1874, "View \"%s\" is already dumped\n"},
    {1875, "Unable to dump view \"%s\": %s.\n"},
    {1876, "Unable to load view \"%s\": view not dumped.\n"},
    {1877, "Unable to load view \"%s\": %s.\n"},
    {1878, "Recovery not needed for view \"%s\".\n"},
    {1879, "Unable to recover view \"%s\": %s.\n"},
    {1880, "Vob %s:%s still exists\n"},
    {1881, "Recover view storage anyway? "},
    {1882, "Unable to recover %s->%s: %s\n"},
    {1612, "Recovering stranded directory <%s>\n"},
    {1613, "Unable to resolve VOB (pname \"%s\"): %s.\n"},
    {1614, "Cannot retrieve derived objects info from the view: %s.\n"},
    {1615, "Cannot get the view link counts from the VOB: %s.\n"},
    {1616, "Cannot update link counts for derived objects within a VOB: %s.\n"},
    {1617, "Cannot convert the derived objects to non-shareable: %s.\n"},
    {1618, "Cannot check whether the the derived objects are in the view or not: %s.\n"},
    {1619, "Cannot receive view counts for the derived objects from the VOB database: %s.\n"},
    {1620,
     "View %s is located on a host %s, that has an older release of tolvane that does not "
     "support the DO synchronization feature. The derived objects will not be synchronized for "
     "this view, which might result in slower build(s) after the view is recovered.\n"},
    {1621,
     "VOB %s is located on a host %s, that has an older release of tolvane that does not "
     "support the DO synchronization feature. The derived objects will not be synchronized for "
     "this VOB, which might result in slower build(s) after the view is recovered.\n"},
    {1847, "Moved file %s\n"},
    // lsprivate.
    {1848, "Cannot get view handle: %s.\n"},
    {1849, "This command is not supported in a snapshot view.\n"},
    {1850, "VOB not mounted: \"%s\"\n"},
    {1851, "VOB is unavailable -- using name: \"%s\".\n"},
    {1852, "  If it has been deleted use 'recoverview -force -vob vob-identifier -tag view-tag'\n"},
    {1853, "%s has no VOB tag (mount point).\n"},
    {1854, "  VOB identifier is %s\n"},
    {1855, "  Last known location of storage is %s:%s\n"},
    {1856, "Unable to find root of VOB \"%s:%s\": %s.\n"},
    {1857, "Unable to find directory object (id %s): %s.\n"},
    {1858, "Unable to locate the VOB from host \"%s\".\n"},
    {1859, "New VOB: OID \"%s\" %s.\n"},
    {1603, "New dir:  VOB OID \"%s\", Dir oid \"%s\".\n"},
    {1604, " [disputed checkout]"},
    {1605, " [checkedout but removed]"},
    {1919, " [checkedout]"},
};

// The type commands and mkbranch.
constexpr cmd__row cmd__type_rows[] = {
    {113, "Replaced definition of element type \"%s\".\n"},
    {114, "Unable to replace definition of element type \"%s\".\n"},
    {115, "Created branch type \"%s\".\n"},
    {116, "Unable to create branch type \"%s\".\n"},
    {117, "Replaced definition of branch type \"%s\".\n"},
    {118, "Unable to replace definition of branch type \"%s\".\n"},
    {119, "Created label type \"%s\".\n"},
    {120, "Unable to create label type \"%s\".\n"},
    {121, "Replaced definition of label type \"%s\".\n"},
    {122, "Unable to replace definition of label type \"%s\".\n"},
    {123, "Created attribute type \"%s\".\n"},
    {124, "Unable to create attribute type \"%s\".\n"},
    {125, "Replaced definition of attribute type \"%s\".\n"},
    {126, "Unable to replace definition of attribute type \"%s\".\n"},
    {127, "Created hyperlink type \"%s\".\n"},
    {128, "Unable to create hyperlink type \"%s\".\n"},
    {129, "Replaced definition of hyperlink type \"%s\".\n"},
    {130, "Unable to replace definition of hyperlink type \"%s\".\n"},
    {131, "Created trigger type \"%s\".\n"},
    {132, "Unable to create trigger type \"%s\".\n"},
    {133, "Replaced definition of trigger type \"%s\".\n"},
    {134, "Unable to replace definition of trigger type \"%s\".\n"},
    {1930, "Supertype must be specified.\n"},
    {136,
     "Cannot create an eltype with a mergetype other than auto in a VOB whose feature level is "
     "less than 2.\n"},
    {137,
     "Creation of an eltype with a copy merge type and a supertype of directory is not allowed.\n"},
    {1920, "Unknown operation: \"%s\".\n"},
    {1921, "Operation \"%s\" not allowed with -type.\n"},
    {140, "Operation \"%s\" not allowed with -element.\n"},
    {141, "Operation \"%s\" not allowed with -wkfobject.\n"},
    {142, "WKF operations cannot be combined with base Tolvane operations.\n"},
    {143, "Triggers not supported on \"%s\" operation.\n"},
    {144, "%s restrictions are ignored for reqmaster triggers.\n"},
    {145, "Only execute actions may be used with pre-op triggers: \"%s\".\n"},
    {146, "An action must be specified for all execute options.\n"},
    {147, "WKF trigger type \"%s\" would not be in a WKF pvob.\n"},
    {148, "An inclusion list must be specified with -type.\n"},
    {149, "An inclusion list must be specified with -wkfobject for the specified operation.\n"},
    {150, "The VOB feature level of %d is too low for inclusion object type of \"%s\".\n"},
    {151, "Restriction on WKF operation cannot specify -all.\n"},
    {152, "WKF operations cannot be restricted by \"%s\".\n"},
    {153, "-all"},
    {154, "Created branch \"%s\" from \"%s\" version \"%s\".\n"},
    {155, "Unable to create branch \"%s\" from \"%s\" version \"%s\".\n"},
    {156, "Creation comments for \"%s\":"},
    {157, "Change version manager and reconstruct all versions for \"%s\"? "},
    {158, "Changed type of element \"%s\" to \"%s\".\n"},
    {159, "Unable to change type of element \"%s\" to \"%s\".\n"},
    {160, "Changed type of branch \"%s\" to \"%s\".\n"},
    {164, "Unable to change type of branch \"%s\" to \"%s\".\n"},
    {165, "Use of cptype for copying of policy \"%s\" is not supported. Use cppolicy instead.\n"},
    {166, "Use of cptype for copying of rolemap \"%s\" is not supported. Use cprolemap instead.\n"},
    {167, "Can not copy type into a VOB whose feature level is less than 2.\n"},
    {168, "Type \"%s\" exists with same definition.\n"},
    {169, "Type \"%s\" exists.\n"},
    {170, "Copied type \"%s\".\n"},
    {171, "Replaced type \"%s\".\n"},
    {172, "Removal of state types not allowed: \"%s\".\n"},
    {173, "Use of rmtype for removal of policy \"%s\" is not supported. Use rmpolicy instead.\n"},
    {174, "Use of rmtype for removal of rolemap \"%s\" is not supported. Use rmrolemap instead.\n"},
    {175, "Not a type: \"%s\".\n"},
    {176, "There are %d instance(s) of %s \"%s\" in %s.\n"},
    {177, "Remove all instances of %s \"%s\"? "},
    {178, "Removed element type \"%s\".\n"},
    {179, "Removed branch type \"%s\".\n"},
    {180, "Removed attribute type \"%s\".\n"},
    {181, "Removed hyperlink type \"%s\".\n"},
    {182, "Removed trigger type \"%s\".\n"},
    {183, "Removed replica type \"%s\".\n"},
    {184, "Removed label type \"%s\".\n"},
    {185, "Removed activity type \"%s\".\n"},
    {186, "Unable to remove element type \"%s\".\n"},
    {187, "Unable to remove branch type \"%s\".\n"},
    {188, "Unable to remove attribute type \"%s\".\n"},
    {189, "Unable to remove hyperlink type \"%s\".\n"},
    {190, "Unable to remove trigger type \"%s\".\n"},
    {191, "Unable to remove replica type \"%s\".\n"},
    {192, "Unable to remove label type \"%s\".\n"},
    {193, "Unable to remove activity type \"%s\".\n"},
    {194, "There are elements of type \"%s\".\n"},
    {195, "There are branches of type \"%s\".\n"},
    {196, "There are attributes of type \"%s\".\n"},
    {197, "There are hyperlinks of type \"%s\".\n"},
    {198, "There are triggers of type \"%s\".\n"},
    {199, "There are replicas of type \"%s\".\n"},
    {200, "There are labels of type \"%s\".\n"},
    {201, "There are activities of type \"%s\".\n"},
    {202, "There are %d elements of type \"%s\".\n"},
    {203, "There are %d branches of type \"%s\".\n"},
    {204, "There are %d attributes of type \"%s\".\n"},
    {205, "There are %d hyperlinks of type \"%s\".\n"},
    {206, "There are %d attached and %d inheritance triggers of type \"%s\".\n"},
    {207, "There are %d replicas of type \"%s\".\n"},
    {208, "There are %d labels of type \"%s\".\n"},
    {209, "There are %d activities of type \"%s\".\n"},
    {210, "Remove elements (including all branches and versions)? "},
    {211, "Remove branches (including all sub-branches and sub-versions)? "},
    {212, "Remove attributes? "},
    {213, "Remove hyperlinks? "},
    {214, "Remove triggers? "},
    {215, "Remove replicas? "},
    {216, "Remove labels? "},
    {217, "Remove activities? "},
    {218, "Unable to perform one or more Change Management actions.\n"},
    {219, "Please see the Change Management log for details.\n"},
    {220, "Unknown type: \"%s\".\n"},
    {221, "Can't specify \"-principal\" with kind \"%s\".\n"},
    {222, "Unable to read details of \"%s\".\n"},
    {223, "Local Types:\n"},
    {1064, "Global Types:\n"},
    {1065, "# File created by tolvtool command.\n"},
    {1066, "Invalid type name: \"%s\".\n"},
};

// Labels, attributes, hyperlinks, trigger lists, tasks and providers.
constexpr cmd__row cmd__meta_rows[] = {
    {1182, "Unable to verify label against well-known object (%d): %s\n"},
    {1183, "\"%s\" is a reserved label type.\n"},
    {1184, "Unable to create label \"%s\" on \"%s\" version \"%s\".\n"},
    {1185, "Unable to remove label \"%s\" from \"%s\" version \"%s\".\n"},
    {1186, "Created label \"%s\" on \"%s\" version \"%s\".\n"},
    {1187, "Label \"%s\" already on \"%s\" version \"%s\".\n"},
    {1188, "Moved label \"%s\" on \"%s\" from version \"%s\" to \"%s\".\n"},
    {1189, "Removed label \"%s\" from \"%s\" version \"%s\".\n"},
    {1190, "Config record data no longer available for \"%s\".\n"},
    {1191, "Attempted to apply labels to %d versions.\n"},
    {1192, "\t%d newly applied\n"},
    {1193, "\t%d moved\n"},
    {1194, "\t%d already in place\n"},
    {1195, "\t%d failed\n"},
    {1196, "Attempted to remove labels from %d versions.\n"},
    {1197, "\t%d removed\n"},
    {1198, "Label \"%s\" not found on element \"%s\".\n"},
    {1199, "Not following VOB symbolic link \"%s\" to \"%s\". Target already visited.\n"},
    {1200, "Following VOB symbolic link \"%s\" to \"%s\".\n"},
    {1201, "Maximum attribute value size is %d bytes.\n"},
    {1202, "Unable to allocate %d byte buffer for attribute value\n"},
    {1203, "Unable to create attribute \"%s\" on \"%s\".\n"},
    {1204, "Unable to find attribute type of %s\n"},
    {1205, "-File option may only be used with opaque attribute values\n"},
    {1206, "Attribute value required for \"%s\", type \"%s\".\n"},
    {1207, "Created attribute \"%s\" on \"%s\".\n"},
    {1208, "Removed attribute \"%s\" from \"%s\".\n"},
    {1209, "Unable to remove attribute \"%s\" from \"%s\".\n"},
    {1211, "The current replica does not master the VOB object.\n"},
    {1212, "An Admin VOB must be replicated to the same sites as its client VOBs.\n"},
    {1213, "Unable to create hyperlink \"%s\".\n"},
    {1214, "Created hyperlink \"%s\".\n"},
    {1215, "Removed hyperlink \"%s\".\n"},
    {1216, "Unable to remove hyperlink \"%s\".\n"},
    {1655,
     "Only WKF and element trigger types defined without -all may be used with individual "
     "objects.\n"},
    {1656, "The -recurse, -ninherit and -nattach options may not be used with WKF triggers.\n"},
    {1657, "WKF triggers may only be applied to WKF objects.\n"},
    {1658, "The -ninherit and -nattach options may only be used with directory elements\n"},
    {1659,
     "Added trigger \"%s\" to inheritance list of \x01\x01"
     "1B\"%s\"\x01\x01"
     "0B.\n"},
    {1660,
     "Unable to add trigger \"%s\" to inheritance list of \x01\x01"
     "1B\"%s\"\x01\x01"
     "0B.\n"},
    {1661,
     "Added trigger \"%s\" to attached list of \x01\x01"
     "1B\"%s\"\x01\x01"
     "0B.\n"},
    {1662,
     "Unable to add trigger \"%s\" to attached list of \x01\x01"
     "1B\"%s\"\x01\x01"
     "0B.\n"},
    {1663,
     "Removed trigger \"%s\" from attached list of \x01\x01"
     "1B\"%s\"\x01\x01"
     "0B.\n"},
    {1664,
     "Unable to remove trigger \"%s\" from attached list of \x01\x01"
     "1B\"%s\"\x01\x01"
     "0B.\n"},
    {1665,
     "Removed trigger \"%s\" from inheritance list of \x01\x01"
     "1B\"%s\"\x01\x01"
     "0B.\n"},
    {1666,
     "Unable to remove trigger \"%s\" from inheritance list of \x01\x01"
     "1B\"%s\"\x01\x01"
     "0B.\n"},
    {1667, "%s@%s : %s \n"},
    {1668, "Change management provider \"%s\" not found.\n"},
};

// Locks, object protection, policies, role maps and storage protection.
constexpr cmd__row cmd__access_rows[] = {
    {138, "Unable to parse rights expression \"%s\".\n"},
    {139, "Changed protection on \"%s\".\n"},
    {290, "Locked %s \"%s\".\n"},
    {291, "Unable to lock %s \"%s\".\n"},
    {292, "Unlocked %s \"%s\".\n"},
    {293, "Unable to unlock %s \"%s\".\n"},
    {432, "This command affects the protection on your versioned object base.\n"},
    {433, "While this command is running, access to the VOB will be limited.\n"},
    {435, "Protect versioned object base \"%s\"? "},
    {436, "Trouble protecting versioned object base \"%s\".\n"},
    {452, "Unable to change protection on \"%s\".\n"},
    {462, "Do you wish to protect the pools that appear not to need protection? "},
    {463, "Pool \"%s\" appears to be protected correctly.\n"},
    {464, "Pool \"%s\" needs to be protected correctly.\n"},
    {465, "Pool \"%s\" is on a remote filesystem.\n"},
    {634, "%s \"%s\" is in the process of being recovered.\n"},
    {635, "The %s must complete recovery before it can be unlocked.\n"},
    {1002, "This command affects the protection on your view.\n"},
    {1005, "Protect view \"%s\"? "},
    {1006, "Trouble protecting view \"%s\".\n"},
    {1009, "Changed protection for %s\n"},
    {1010, "View storage \"%s\" is on a remote filesystem.\n"},
    {1011, "%s does not appear to be a view storage directory.\n"},
    {1012, "Versioned object base owner is already \"%s\".\n"},
    {1013, "Versioned object base group is already \"%s\".\n"},
    {1016, "Can't determine if the file system on which \"%s\" lives supports acls.\n"},
    {1017, "Can't set protection on \"%s\".\n"},
    {1018,
     "Unable to determine current protection information\nRerun protectview command with -force "
     "and specify -chown and -chgrp\n"},
    {1045, "Can't reprotect non-shareable derived object.\n"},
    {1607, "The specified object \"%s\" is not a version.\n"},
    {1610, "Can't get pathname for file system object with dbid: %d.\n"},
    {1738, "Object \"%s\" of type \"%s\" doesn't support the mod_master property.\n"},
    {1739, "Trouble enabling modmaster types for VOB \"%s\".\n"},
    {1740, "VOB \"%s\" now allows types to have modmaster property applied.\n"},
    {1761, "Trouble setting atomic checkin property for VOB \"%s\".\n"},
    {1762, "VOB \"%s\" set to enable atomic checkin.\n"},
    {1763, "VOB \"%s\" set to disable atomic checkin.\n"},
    {1772, "VOB \"%s\" already allows types to have modmaster property.\n"},
    {1792, "Changing the rolemap for objects of type \"%s\" is not supported.\n"},
    {1808, "Trouble setting synchronous request for mastership property for VOB \"%s\".\n"},
    {1809, "VOB \"%s\" set to enable synchronous request for mastership.\n"},
    {1810, "VOB \"%s\" set to disable synchronous request for mastership.\n"},
    {1836, "The -srfm and -nsrfm options are not valid while VOB feature level is less than %d\n"},
    {1837, "Trouble setting evil twin detection for VOB \"%s\".\n"},
    {1838, "VOB \"%s\" set to enable evil twin detection.\n"},
    {1839, "VOB \"%s\" set to disable evil twin detection.\n"},
    {1840,
     "The -evil_twin and -nevil_twin options are not valid while VOB feature level is less "
     "than %d.\n"},
};

// Feature levels (chflevel).
constexpr cmd__row cmd__flevel_rows[] = {
    {1263,
     "-override was specified but was not necessary\n"
     "because all replicas are at or above feature level %d\n"},
    {1264, "Can't determine whether replica \"%s\" has been deleted - %s\n"},
    {1265, "Can't get the feature level for replica \"%s\" - %s\n"},
    {1266,
     "The following replica(s) appear to be below\n"
     "the VOB family feature level you are trying to change to:\n"},
    {1267, "    %s, feature level: %d\n"},
    {1268, "    %s, feature level: unknown\n"},
    {1269,
     "You are attempting to raise the VOB family feature level to %d in\n"
     "spite of the %d replica(s) listed above.  If you answer yes, those replicas\n"
     "cannot synchronize with this family until their feature level is raised.\n"},
    {1270, "Override and potentially lose the ability to synchronize replicas? "},
    {1271, "VOB family feature level was not raised.\n"},
    {1272,
     "Raising the VOB family feature level may make it\n"
     "impossible to move this VOB to servers running an earlier revision of\n"
     "Tolvane and to create Sarvela replicas of this VOB on such servers.\n"},
    {1273,
     "Raising the VOB family feature level of a WKF project VOB means that\n"
     "clients older than release 5.0 can no longer take part in its projects,\n"
     "and the recommended baselines of its streams must be set again.\n"},
    {1274,
     "You are attempting to raise the VOB family feature level to 8 or above\n"
     "while this replica is not fully preserving: ACL-related objects will\n"
     "diverge at the preserving replicas.\n"},
    {1275, "Raise VOB family feature level? "},
    {1276, "VOB family feature level raised to %d.\n"},
    {1277, "Unable to raise the VOB family feature level - %s\n"},
    {1278, "Unable to determine the Tolvane release running on host %s.\n"},
    {1279, "Unable to determine the highest replica feature level allowed for replica %s.\n"},
    {1280,
     "The requested feature level cannot be supported by the Tolvane release installed on the "
     "replica's host.\n"},
    {1281, "The replica's host supports feature levels up to %d.\n"},
    {1282, "Unable to find the replica oid (replica \"%s\") (dbid %d)\n"},
    {1283, "Cannot find registry entry for replica %s: %s.\n"},
    {1284, "Unable to determine host for replica.\n"},
    {1285,
     "The local replica believes the sibling resides on host %s, but the remote registry "
     "believes it resides on host %s.\n"},
    {1286,
     "You are attempting to raise the replica feature level for this replica to %d\n"
     "without knowing which feature levels the release on its host supports.\n"},
    {1287,
     "Ignore possible feature level conflicts with the Tolvane release installed on\n"
     "this computer, and potentially lose the ability to synchronize replicas after raising "
     "the feature level of this replica? "},
    {1288, "Replica feature level raised to %d.\n"},
    {1289, "Unable to raise the replica feature level - %s\n"},
    {1290, "Replica feature level was not raised.\n"},
    {1291, "Scanning the Tolvane registry for local VOBs...\n"},
    {1292, "%d VOB object registry entries found.\n"},
    {1293, "No local VOBs found; no feature level work is required.\n"},
    {1294, "Can't access VOB %s - %s\n"},
    {1295,
     "The following VOBs are listed in the Tolvane VOB object\n"
     "registry as being on the local host but could not be contacted:\n"},
    {1296, "    %-30s (%s)\n"},
    {1298,
     "You may need to update information in the Tolvane\n"
     "registry or make configuration changes on the local host and re-run\n"
     "\"chflevel -auto\".\n"},
    {1299,
     "The following VOBs have been found on the local host and are already set to the\n"
     "feature level for the Tolvane release installed on the local host (%d):\n"},
    {1300,
     "The following unreplicated VOBs have been found on the local host and should\n"
     "have their feature levels raised:\n"},
    {1301, "Raise the feature level of the above unreplicated VOBs? "},
    {1302, "Raising feature level of %s\n"},
    {1303, "Error raising the replica feature level of %s\n"},
    {1304, "Error raising the family feature level of %s\n"},
    {1305, "No contacted local VOBs need to have their feature level raised.\n"},
    {1306, "The following replicated VOBs have been found on\nthe local host:\n"},
    {1307,
     "Replicated VOBs can not be processed by \"chflevel -auto\".  Raise the feature\n"
     "level of each of their replicas, then of their family, with \"chflevel -replica\"\n"
     "and \"chflevel -family\".\n"},
    {1308, "<No-tag-in-region>"},
};

// Repository checks (checkvob).
constexpr cmd__row cmd__checkvob_rows[] = {
    {1324, "Session log directory already exists: %s.\n"},
    {1325, "Filesystem object names will not be generated.\n"},
    {1326, "\nThe session's log directory is '%s'.\n"},
    {1327,
     "\x01\x01"
     "1B%s\x01\x01"
     "0B ...\n"},
    {1328,
     "Note: There are %d new unreferenced containers in the source pools.\n"
     "At some later time run the VOB pool checking tool to \n"
     "detect and dispose of this debris.\n"},
    {1329, "Unable to process \"%s\". \nObjects of type \"%s\" are not supported.\n"},
    {1330,
     "\nIf derived object containers are missing from the derived \n"
     "object pool, fix processing involves irreversibly updating \n"
     "the VOB with the equivalent of 'tolvtool rmdo' operations. \n"},
    {1331, "\nDo you want to continue with force mode processing?"},
    {1332, "Some of the requested poolkinds were not processed.\n"},
    {1333,
     "\nIf any version data is missing from source pool data containers, \n"
     "fix processing involves irreversibly updating the VOB database \n"
     "with the equivalent of 'tolvtool rmver -data' operations. \n"
     "By default, checkvob does not allow this class of fix processing. \n\n"
     "Do you want to override the default and fix elements with \n"
     "missing version data?"},
    {1334,
     "You must specify a time limit for acceptable missing data. \n"
     "Refer to the reference manual for more information. \n"},
    {1335, "Allow missing version data created since: [date-time, <CR>] "},
    {1336, "Unexpected EOF.\n"},
    {1337, "Read error: %s.\n"},
    {1338, "Allowing missing version data created since %s.\n"},
    {1339, "This date seems old -- is it correct?"},
    {1340,
     "WARNING: You are allowing fix processing for missing version data. \n"
     "If the allowable missing version data limit encompasses \n"
     "more versions than you expected, you will have to restore \n"
     "this VOB from backup media to undo the effects of this fix \n"
     "processing.\n"},
    {1341, "checkvob"},
    {1342, "Unable to determine if the following hyperlink is intact.\n"},
    {1343, "Delete it? "},
    {1344, "Session log file already exists: %s.\n"},
    {1345, "Global %s not found: \"%s\".\n"},
    {1346, "Argument \"%s\" must be a VOB selector or global type selector.\n"},
    {1347, "\nThe session's log file is \"%s\".\n\n"},
    {1348, "Starting analysis of Admin VOB hierarchy.\n\n"},
    {1349, "Unable to verify Admin VOB hierarchy in vob \"%s\".\n"},
    {1350, "There are too many Admin VOBs for vob \"%s\".\n"},
    {1351, "\nAnalysis of Admin VOB hierarchy complete.\n"},
    {1067, "%d VOBs analyzed, no hierarchy errors found.\n"},
    {1068, "%d VOBs analyzed, %d VOBs had problems.\n"},
    {1069, "Please fix the listed problems, then rerun this command.\n"},
    {1070, "\nStarting \"global type\" processing.\n\n"},
    {1071, "Detection of eclipsing local copies is: %s\n"},
    {1072, "Detection of protection mis-matches is: %s\n"},
    {1073, "Detection of eclipsing local locks is: %s\n"},
    {1074, "Eclipsing local locks will be: %s\n"},
    {1075, "Correction of detected errors is: %s\n"},
    {1076, "\nCompleted \"global type\" processing.\n"},
    {1077, "Processed %d global types in %d VOBs.\n"},
    {1078, "The following %d global types may still have problems:\n"},
    {1079, "\t%s \"%s\" in \"%s\"\n"},
    {1080, "Correct this problem? "},
    {1081, "Global %s \"%s\" in \"%s\" is eclipsed by acquirable types.\n"},
    {1082, "Attempting to acquire ... "},
    {1083, "acquire completed successfully.\n"},
    {1084, "INTERNAL ERROR: No support for checking of global %ss.\n"},
    {1085, "Global %s \"%s\" in \"%s\" has local copies with non-matching names:\n"},
    {1086, "\t\"%s\" in \"%s\"\n"},
    {1087, "Attempting to correct this problem ... "},
    {1088, "Unable to replace lock on %s \"%s\" in %s.  Lock will not match user specification.\n"},
    {1089, "corrected.\n"},
    {1090, "correction failed.\n"},
    {1091, "Global %s \"%s\" in \"%s\" has local copies with eclipsing locks in VOBs:\n"},
    {1092, "\t%s\n"},
    {1093, "Leave type locked after removing eclipses? "},
    {1094, "Unable to check protections on global %s \"%s\" in \"%s\".\n"},
    {1156, "Global %s \"%s\" in \"%s\" has local copies with inconsistent protections in VOBs:\n"},
    {1157, "VOB \"%s\" must be mounted to search for evil twins.\n"},
    {1158, "Invalid view tag (\"%s\") specified.\n"},
    {1159, "Must be set to or specify a view to search for evil twins.\n"},
    {1160, "Evil twin detected in directory element \"%s\".\n  \"%s\"\n  \"%s\"\n"},
    {1161,
     "These twins appear to have different names. \n"
     "Use the following commands to determine if one is a hard link to the actual twin:\n"
     "tolvtool describe -aliases -all %s\n"
     "tolvtool describe -aliases -all %s\n"},
    {1162, "Can't check rolemap protection in a VOB whose feature level is less than %d\n"},
    {1163, "VOB \"%s\" must be mounted to search for rolemap misprotection.\n"},
    {1164, "Must be set to or specify a view to search for rolemap misprotection.\n"},
    {1165, "This operation may take a long time to complete.\n"},
    {1166, "Fixing rolemap protections ... "},
    {1167, "Problem encountered while fixing permissions: %s\n"},
    {1168, "Checking rolemap protections ... "},
    {1169, "All the objects in vob \"%s\" are protected by a rolemap.\n"},
    {1170, "No permission to access following objects:\n"},
    {1171, "The following objects are NOT protected by rolemap:\n"},
    {1172, "\t%s: %s\n"},
    {1173, "\tdbid: %d\n"},
};

// Security policies and role maps.  Their numbers are shared with texts
// of other command families in the "cmd" catalog, so they make a catalog
// of their own (cmd__policy_cat), printed by the same numbers.
constexpr cmd__row cmd__policy_rows[] = {
    {1662, "Created policy \"%s\".\n"},
    {1663, "Unable to create policy \"%s\".\n"},
    {1664, "Replaced definition of policy \"%s\".\n"},
    {1665, "Unable to replace definition of policy \"%s\".\n"},
    {1685, "Unable to create rolemap \"%s\".\n"},
    {1686, "Created rolemap \"%s\".\n"},
    {1687, "Unable to replace definition of rolemap \"%s\".\n"},
    {1688, "Replaced definition of rolemap \"%s\".\n"},
    {1690, "Not a rolemap: \"%s\"\n"},
    {1691, "Not a policy: \"%s\"\n"},
    {1692, "Removed policy \"%s\".\n"},
    {1693, "Unable to remove policy \"%s\".\n"},
    {1694, "Removed rolemap \"%s\".\n"},
    {1695, "Unable to remove rolemap \"%s\".\n"},
    {1701, "Policy \"%s\" does not exist. Unable to create Rolemap \"%s\".\n"},
    {1702, "Policy \"%s\" does not exist. Unable to replace definition of Rolemap \"%s\".\n"},
    {1703, "Policy \"%s\" must be in the same VOB as Rolemap \"%s\".\n"},
    {1709, "Unable to set ACL entry.\n"},
    {1710, "Modified definition of policy \"%s\".\n"},
    {1711, "Unable to replace definition of policy \"%s\".\n"},
    {1713, "Unable to map %s to %s.\n"},
    {1714, "Modified definition of rolemap \"%s\".\n"},
    {1715, "Unable to modify definition of rolemap \"%s\".\n"},
    {1716, "Cannot convert \"%s\" to a principal.\n"},
    {1717, "Cannot convert \"%s\" to a permission set.\n"},
    {1718, "Cannot create empty ACL.\n"},
    {1719, "Cannot copy permissions string \"%s\".\n"},
    {1728, "Unable to remove ACL entry \"%s\" from \"%s\" section of policy.\n"},
    {1748, "Policy \"%s\" exists.\n"},
    {1749, "Policy \"%s\" exists with same definition.\n"},
    {1750, "Copied policy \"%s\".\n"},
    {1751, "Replaced policy \"%s\".\n"},
    {1753, "Unable to copy policy \"%s\" to \"%s\": %s.\n"},
    {1754, "Rolemap \"%s\" exists.\n"},
    {1755, "Rolemap \"%s\" exists with same definition.\n"},
    {1756, "Copied rolemap \"%s\".\n"},
    {1757, "Replaced rolemap \"%s\".\n"},
    {1758, "Unable to copy rolemap \"%s\" to \"%s\": %s.\n"},
    {1773, "Controlling Rolemap \"%s\" does not exist. Unable to create Rolemap \"%s\".\n"},
    {1774,
     "Controlling Rolemap \"%s\" does not exist. Unable to replace definition of Rolemap "
     "\"%s\".\n"},
    {1775, "Controlling Rolemap \"%s\" must be in the same VOB as Rolemap \"%s\".\n"},
    {1776, "The mtype provided (%s) is invalid.\n"},
    {1777, "ACLs not supported for kind \"%s\".\n"},
    {1778, "Exceeded the (%d) max possible acl entries.\n"},
    {1779, "Multiple sections for kind \"%s\" not permitted.\n"},
    {1780, "Section of file \"%s\" is empty. Unable to create policy.\n"},
    {1781, "Invalid Data in File \"%s\". Unable to create policy.\n"},
    {1782, "Controlling rolemap \"%s\" does not exist. Unable to create policy \"%s\".\n"},
    {1783,
     "Controlling rolemap \"%s\" does not exist. Unable to replace definition of policy "
     "\"%s\".\n"},
    {1784, "Controlling rolemap \"%s\" must be in the same VOB as policy \"%s\".\n"},
    {1789, "Unable to create rolemap.\n"},
    {1790, "Unable to create policy.\n"},
    {1791, "Cannot create empty ACL.\n"},
    {1797, "Completed modification of ACLs on containers protected by rolemap \"%s\".\n"},
    {1798, "Reprotection of containers not completed for rolemap \"%s\".\n"},
    {1804, "Reprotection of containers not completed for policy \"%s\".\n"},
    {1805, "Completed modification of ACLs on containers protected by policy \"%s\".\n"},
    {1879, "Invalid kind: %s\n"},
    {1880, "Specified kind \"%s\" not valid in policies.\n"},
    {1894, "Applying ACL changes to element containers for policy \"%s\"...\n"},
    {1895, "Must specify exactly one of: -add, -remove, or -modify.\n"},
    {1896, "Applying ACL changes to element containers for rolemap \"%s\"...\n"},
    {1897, "Cannot validate role name because the implemented policy is not readable.\n"},
    {1898, "Role name \"%s\" is not in the implemented policy \"%s\".\n"},
    {1899, "Role name \"%s\" is not in the implemented policy.\n"},
    {1901, "The principal \"%s\" already exists in role \"%s\". Skipping...\n"},
    {1903,
     "Unable to apply ACLs to all containers.  Fix the above problems and run \"chpolicy "
     "-validate_pools\".\n"},
    {1904,
     "Unable to apply ACLs to all containers.  Fix the above problems and run \"chpolicy "
     "-validate_pools\".\n"},
    {1905,
     "Unable to apply ACLs to all containers.  Fix the above problems and run \"chrolemap "
     "-validate_pools\".\n"},
    {1906,
     "Unable to apply ACLs to all containers.  Fix the above problems and run \"chrolemap "
     "-validate_pools\".\n"},
};

// Space data, the space and dospace reports and their generators.
constexpr cmd__row cmd__space_rows[] = {
    {841, "Unable to get list or data sources for storage dir \"%s\" on host \"%s\".\n"},
    {842, "There are no generated data sources available for storage dir \"%s\" on host \"%s\".\n"},
    {843, "Unable to open data source \"%s\" for storage dir \"%s\" on host \"%s\".\n"},
    {844,
     "Tolvane server on host \"%s\" needs to be upgraded to provide space data for storage dir "
     "\"%s\".\n"},
    {845,
     " Tolvane server on host \"%s\" reports a different uuid (not \"%s\") for storage dir "
     "\"%s\".\n"},
    {846, "Unable to get records from data source \"%s\" for storage dir \"%s\" on host \"%s\".\n"},
    {847, "Unable to close data source \"%s\" for storage dir \"%s\" on host \"%s\".\n"},
    {848, "Data had the following warning message associated with it:\n%s\n"},
    {849, "Skipping tag \"%s\", space can only generate for host-local Tolvane databases.\n"},
    {850, "No matching entries found for vob tag \"%s\".\n"},
    {851, "No matching entries found for view tag \"%s\".\n"},
    {852, "No matching entries found for uuid %s.\n"},
    {853, "Updating space information for \"%s\" on host \"%s\".\n"},
    {854, "Failed to update space data.\n"},
    {855, "Failed to get space info for vob \"%s\".\n"},
    {856, "Failed to get space info for view \"%s\".\n"},
    {857,
     "Server on host \"%s\" returned some data that this client machine cannot decode, upgrade "
     "this client to get more complete information.\n"},
    {858, " Use(Mb)  %%Use  Directory\n"},
    {859, "%8.1f  %3.0f%%  %s %s\n"},
    {860, "--------  ----  ---------------------------------------------------------\n"},
    {861, "%8.1f  %3.0f%%  Subtotal \n"},
    {862, "%8.1f  %3.0f%%  Filesystem %s (capacity %.1f Mb)\n"},
    {863, "Total usage %s for vob \"%s\" is %.1f Mb\n"},
    {864, "Total usage %s for view \"%s\" is %.1f Mb\n"},
    {865, "%lld\n"},
    {866, "Trouble calculating disk space for \"%s\".\n"},
    {867, "Unable to get absolute pathname for \"%s\".\n"},
    {1174, "Storage directory \"%s\" does not exist.\n"},
    {1175, "\"%s\" is not a vob storage directory or a pathname in a vob.\n"},
    {1176, "Could not get list of objects in vob storage.\n"},
    {1177, "Using %s (\"%s\") for before date.time.\n"},
    {1178, "      %s (\"%s\") is next before bucket.\n"},
    {1179, "Using %s (\"%s\") for since date.time.\n"},
    {1180, "      %s (\"%s\") is next since bucket.\n"},
    {1210, "Failed to get dospace info for vob \"%s\".\n"},
    {1217, "There is no derived object pool named \"%s\" in this dospace data set VOB \"%s\".\n"},
    {1218, " K Bytes Date.Time          VOB\n"},
    {1220, "%8.0f %-18s %s\n"},
    {1221, " K Bytes View\n"},
    {1225, "%8.0f %s\n"},
    {1226, "%8.0f %s -region %s\n"},
    {1227, "%8.0f [uuid: %s] %s:%s\n"},
    {1228, "%8.0f [uuid: %s]\n"},
    {1229, "start time: %lld\n"},
    {1230, "run time: %d\n"},
    {1231, "bucket %d: %lld %s\n"},
    {1232, "pool: %s %s\n"},
    {1233, "view: %s %s %s\n"},
    {1234, "all: %d %d"},
    {1239, "view: %d %d"},
    {1240, " %0.0f"},
    {1241, "incompatible records received.\n"},
    {1242, "Unable to get vob handle for \"%s\".\n"},
    {1243, "Trouble getting derived object reference counts.\n"},
    {1244, "Trouble getting derived object containers.\n"},
};

// Derived objects and configuration records: lsdo, rmdo, catcr, diffcr
// (cmd_do_int.h names them).
constexpr cmd__row cmd__do_rows[] = {
    {322, "Unable to determine name of derived object in directory \"%s\".\n"},
    {323, "%ssize of derived object is: %lld\n"},
    {324, "%slast access: %s\n"},
    {325, "%sreferences: %d"},
    {326, " (shared)"},
    {327, "Invalid -before date: %s\n"},
    {328, "Invalid -since date: %s\n"},
    {329, "Derived object not found: \"%s\".\n"},
    {330, "Cannot remove checked in derived object \"%s\".\n"},
    {331, "Removed derived object \"%s\".\n"},
    {332, "Unable to remove derived object \"%s\".\n"},
    {333, "\n"},
    {334, "Derived object: %s\n"},
    {335, "Target %s built by %s.%s\n"},
    {336, "Host \"%s\" running %s\n"},
    {337, "Reference Time %s, this audit started %s\n"},
    {338, "Reference Time <none>, this audit started %s\n"},
    {339, "View was %s [uuid %s]\n"},
    {340, "View was %s\n"},
    {341, "Initial working directory was %s\n"},
    {342, "----------------------------\n"},
    {343, "KFS objects:\n"},
    {344, "non-KFS objects:\n"},
    {345, "Variables and Options:\n"},
    {346, "Build Script:\n"},
    {347, "# Makefile generated %s\n"},
    {348, "CR object \"%s\" references VOB not recorded in CR.\n"},
    {349, "Use -wd if filenames in makefile are wd-relative.\n"},
    {350, "First seen in target \"%s\"\n"},
    {351, "Exactly 2 derived objects (not %d) must specified.\n"},
    // winkin
    {352, "Would wink in derived object \"%s\"\n"},
    {261, "Destination \"%s\" is in a different VOB from derived object \"%s\".\n"},
    {262, "There is already an object at the destination pathname \"%s\".\n"},
    {263, "Will not wink in over unshared derived object \"%s\"\n"},
    {264,
     "The current working directory is not within a vob.\nTo use -recurse or -siblings to winkin "
     "to directories other than that\nrooted at the current working directory, you must use "
     "-adirs.\n"},
    {265, "There is no file system data for derived object \"%s\".\n"},
    {266, "Unable to check for pre-existing object at destination pathname \"%s\": %s.\n"},
    {267, "Unable to create symbolic link \"%s\" for winkin - %s\n"},
    {268, "Promoting unshared derived object \"%s\".\n"},
    {269, "Unable to promote derived object \"%s\": %s.\n"},
};

constexpr cmd__row cmd__msadm_rows[] = {
    {21, "Could not get a request handle.\n"},
    {44, "Could not get the host of the master replica.\n"},
    {45, "Could not get the name of the master replica.\n"},
    {46, "Could not get the VOB dbid.\n"},
    {47, "Could not get the name of the destination replica.\n"},
    {50, "Could not get the object's oid.\n"},
};

// Requests for mastership: operation names, the request's reports, the
// request ACL, enable and disable, deny and allow.
constexpr cmd__row cmd__rfm_rows[] = {
    {51, "reqmaster"},
    {52, "get ACL"},
    {53, "set ACL"},
    {54, "edit ACL"},
    {55, "enable reqmaster"},
    {56, "disable reqmaster"},
    {57, "allow reqmaster"},
    {58, "deny reqmaster"},
    {59, "acl operation"},
    {60, "Could not resolve object \"%s\".\n"},
    {61, "Requests for mastership can be made only for branches and branch types.\n"},
    {62, "Could not get the master replica's dbid.\n"},
    {63, "Could not get the master replica's oid.\n"},
    {64, "Could not get target replica dbid.\n"},
    {65, "Could not get the oid of the target replica.\n"},
    {66, "(dbid: %s)"},
    {67, "The object is already mastered by replica \"%s\".\n"},
    {68, "Out of memory (%s:%d).\n"},
    {69, "Could not get the host of the destination replica.\n"},
    {70, "Could not get the VOB's oid.\n"},
    {71, "\"%s\": blocked by trigger.\n"},
    {72, "No error conditions were detected.\n"},
    {73, "%s: Change of mastership at sibling replica \"%s\" was successful.\n"},
    {74, "Mastership is in transit to the new master replica.\n"},
    {75, " %s\n"},
    {76, "The following blocked the \"%s\" operation at replica \"%s\".\n"},
    {77, "The following would block the \"%s\" operation at replica \"%s\".\n"},
    {78, "%s: Change of mastership at sibling replica \"%s\" would succeed.\n"},
    {79, "Error: %s\n"},
    {80, "(null object)"},
    {81, "(null replica)"},
    {82, "    The VOB family feature level is too low to enable requests for mastership.\n"},
    {83, "    The object is not a branch or a branch type.\n"},
    {84, "    The sibling replica does not master the object.\n"},
    {85, "    Please contact Administrator to ensure that the replicas are in sync so that\n"},
    {86, "    the request can be sent to the replica which now masters the object.\n"},
    {87, "    Alternatively you can wait and try later after replicas are in sync.\n"},
    {88, "    The object was not found at the sibling replica.\n"},
    {89, "    This may indicate that the replicas are not in sync.\n"},
    {90, "    Mastership of this object is already in transit to this replica.\n"},
    {91, "    Please check that replicas are in sync at the both sites.\n"},
    {92, "    You do not have permission to request mastership from the sibling replica.\n"},
    {93, "    Requests for Mastership of WKF objects are not supported.\n"},
    {94, "    An error at the sibling replica prevented the request for mastership.\n"},
    {95, "    Locks at the sibling replica prevented the request for mastership.\n"},
    {96, "    Requests are denied for all objects mastered by the sibling replica.\n"},
    {97, "    Requests are denied for all objects of the given type.\n"},
    {98, "    Requests are denied for the object.\n"},
    {99, "    At least one checkout prevents the request.\n"},
    {100, "The following prevented the \"%s\" operation from succeeding.\n"},
    {101, "The following would prevent the \"%s\" operation from succeeding.\n"},
    {102, "    Status: %s.\n"},
    {103, "    Status Code: %s.\n"},
    {104, "The following prevented the local \"%s\" operation.\n"},
    {105, "The specified selector must be a VOB selector.\n"},
    {106, "Could not get the dbid of VOB's replica object.\n"},
    {107, "Could not convert object dbid to oid (%s: line %d).\n"},
    {108, "Could not get Request Mastership ACL.\n"},
    {109, "You do not have permission to edit the Request Mastership ACL.\n"},
    {110, "Could not check Request for Mastership permissions.\n"},
    {111, "Request for mastership ACL operations on multiple replicas are not allowed.\n"},
    {112, "Could not get application permissions.\n"},
    {113, "# Replica %s\n"},
    {114, "# Request For Mastership ACL:\n"},
    {115, "Replace the ACL?"},
    {116, "Could not set ACL.\n"},
    {117, "Could not create new ACL.\n"},
    {118, "Could not create temporary file \"%s\" for edit session.\n"},
    {119, "The edit session \"%s\" exec failed.\n"},
    {120, "The edit session \"%s\" exec returned (%d) status.\n"},
    {121, "Errors trying to set the schedule - edit schedule? "},
    {122, "You cannot specify -instances with the -enable option.\n"},
    {123, "Requests for mastership enabled in the replica object for \"%s\"\n"},
    {124, "Requests for mastership disabled in the replica object for \"%s\"\n"},
    {125, "You must be VOB owner or the privileged user to perform this operation.\n"},
    {126, "Requests for mastership are already enabled.\n"},
    {127, "Requests for mastership are already disabled.\n"},
    {128, "You must specify a branch type with the -instances option.\n"},
    {129, "The object must be a branch type.\n"},
    {130, "Object must be a branch or branch type.\n"},
    {131, "Requests for mastership denied for all instances of \"%s\"\n"},
    {132, "Requests for mastership denied for \"%s\"\n"},
    {133, "Requests for mastership denied for branch \"%s\"\n"},
    {134, "Requests for mastership allowed for all instances of \"%s\"\n"},
    {135, "Requests for mastership allowed for \"%s\"\n"},
    {136, "Requests for mastership allowed for branch \"%s\"\n"},
    {137, "This replica does not master the branch.\n"},
    {138, "This replica does not master the branch type.\n"},
    {139, "Requests for mastership are already allowed.\n"},
    {140, "Requests for mastership are already denied.\n"},
};

// Mastership listing and change.
constexpr cmd__row cmd__ms_master_rows[] = {
    {0, "master replica: %%[master]p  \"%%m\" %%n\n"},
    {1, "Due to some failures, not all mastered objects were listed\n"},
    {2, "Unrecognized object-selector-kind: \"%s\".\n"},
    {3, "Object-selector-kind: \"%s\" has no corresponding metatype.\n"},
    {4, "Objects of kind: \"%s\" do not have mastership.  Ignoring it.\n"},
    {5, "Could not determine whether a replica is marked deleted\n"},
    {6,
     "Skipping replica \"\x01\x01"
     "1B%s\x01\x01"
     "0B\"\n"},
    {7,
     "In replica \"\x01\x01"
     "1B%s\x01\x01"
     "0B\"\n"},
    {8, "Could not get object id for master replica %s: %s\n"},
    {9, "Could not get dbid for master replica %s: %s\n"},
    {10, "Could not get id (for object with dbid:%lu): %s\n"},
    {11, "Object not found in the vob in context, using default format\n"},
    {12, "master replica: %s  \"%s\" (oid:%s)\n"},
    {13, "create event not found"},
    {14, "unknown"},
    {15, "(oid:%s)"},
    {16, "(dbid:%s)"},
    {17, "VOB is not replicated.\n"},
    {18, "Changed mastership of %s \"%s\" to \"%s\".\n"},
    {19, "Changed mastership of the stream only.  Some stream operations\n"},
    {20, " such as 'deliver' may not operate correctly.  To change mastership\n"},
    {21, "of a stream, its branch and other related objects, use chstream -stream.\n"},
    {22, "Not all objects had mastership changed.\n"},
    {23, "You must use the extended naming suffix (by default, @@)\n"},
    {24, "           to change mastership on an element.\n"},
    {25, "Object does not have mastership information.\n"},
    {26, "The chmaster command requires a view context.\n"},
    {27, "Chmaster -obsolete_replica will transfer mastership of all objects"},
    {28, " currently mastered by %s to %s. Do not proceed with this "},
    {29, "operation unless the VOB for %s has been deleted. Do you want to proceed?"},
    {30,
     "A modmaster enabled VOB can only run chmaster -obsolete_replica at the replica which "
     "masters the VOB object.\n"},
    {31, "Changed replica associated with checkout: %s\n"},
    {32, "Changed mastership of %s %s\n"},
    {33, "(dbid: %lu)"},
    {34, "Changed mastership of all objects\n"},
    {35, "You must now complete the removal of %s by entering \n"},
    {36, "the following command at the master site for %s: \n"},
    {37, "sarvtool rmreplica %s\n"},
    {38, "default"},
    {39, "all objects"},
};

// Handles on other replicas' copies of a repository.
constexpr cmd__row cmd__ms_utl_rows[] = {
    {0, "Could not get handle for remote VOB replica \"%s\": %s\n"},
    {1,
     "Server host \"%s\" may be running a Tolvane release that does not provide this "
     "service\n"},
    {2, "hostname: \"%s\",msadm rmtadm server handle not .._NULL: %d\n"},
    {3, "using vob_resolve_remote_replica\n"},
    {4, "got lpath: %s\n"},
};

// Replica listing.
constexpr cmd__row cmd__replica_rows[] = {
    {1679, "This VOB has no siblings because it is not replicated.\n"},
    {1680, "For VOB replica \"%s\":\n"},
    {1681, "For VOB replica with uuid \"%s\":\n"},
    {1682, "Could not get handle for remote VOB replica \"%s\": %s\n"},
    {1683, "Server host may be running a Tolvane release that does not provide this service\n"},
    {1684, "\nReplica properties as known to replica\"%s\":\n"},
    {1685, "Error occurred while attempting to get remote replica properties\n"},
    {1686, "Failed to get properties for replica \"%s\": %s\n"},
    {1687, "Failed to render properties for replica \"%s\": %s\n"},
    {1688, "%s: %s\n"},
    {1689, "request for mastership: enabled\n"},
    {1690, "request for mastership: disabled\n"},
    {1691, "owner: %s\n"},
    {1692, "group: %s\n"},
};

// A block of rows; each family of commands writes its texts in its own.
struct cmd__block {
  const cmd__row* rows;
  size_t n;
};

template <size_t N>
constexpr cmd__block cmd__rows_of(const cmd__row (&rows)[N]) {
  return {rows, N};
}

// One catalog: its name, facility, number of texts and blocks of rows.
struct cmd__spec {
  const char* name;
  uint16_t facility;
  uint16_t count;
  const cmd__block* blocks;
  size_t n_blocks;
};

constexpr size_t cmd__digits(unsigned v) {
  size_t n = 1;
  for (; v >= 10; v /= 10) n++;
  return n;
}

constexpr char* cmd__put_digits(char* p, unsigned v) {
  char* end = p + cmd__digits(v);
  for (char* q = end; q != p; v /= 10) *--q = static_cast<char>('0' + v % 10);
  return end;
}

constexpr size_t cmd__strlen(const char* s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

// Every index's placeholder, "<name> message <index> (facility <facility>)\n",
// one after another: catalogs of one name, facility and size share them.
template <const char* Name, uint16_t Facility, uint16_t Count>
struct cmd__placeholders {
  static constexpr size_t head = cmd__strlen(Name) + cmd__strlen(" message ");
  // What follows the index, its NUL included.
  static constexpr size_t tail = cmd__strlen(" (facility )\n") + cmd__digits(Facility) + 1;
  static constexpr size_t size = [] {
    size_t n = 0;
    for (unsigned i = 0; i < Count; i++) n += head + cmd__digits(i) + tail;
    return n;
  }();
  static constexpr std::array<char, size> texts = [] {
    std::array<char, size> out{};
    char* p = out.data();
    auto put = [&p](const char* s) {
      while (*s) *p++ = *s++;
    };
    for (unsigned i = 0; i < Count; i++) {
      put(Name);
      put(" message ");
      p = cmd__put_digits(p, i);
      put(" (facility ");
      p = cmd__put_digits(p, Facility);
      put(")\n");
      *p++ = '\0';
    }
    return out;
  }();
};

// Blocks are written apart: an index given twice would silently print the
// wrong text, so it fails the build.
constexpr bool cmd__rows_apart(const cmd__spec& s) {
  std::vector<bool> given(s.count);
  for (size_t b = 0; b < s.n_blocks; b++)
    for (size_t i = 0; i < s.blocks[b].n; i++) {
      const uint16_t at = s.blocks[b].rows[i].index;
      if (at >= s.count || given[at]) return false;
      given[at] = true;
    }
  return true;
}

// The messages the short commands say on success (a label made, moved or
// removed; an element made and checked in), read by almost every run.
constexpr uint16_t cmd__lead_indexes[] = {1132, 1186, 1187, 1188, 1189, 1587, 1588, 1594};
constexpr bool cmd__is_lead(uint16_t index) {
  for (uint16_t i : cmd__lead_indexes)
    if (i == index) return true;
  return false;
}

// A catalog's rows packed by the compiler: their indexes, and their texts one
// after another with each one's offset. The rows themselves hold pointers,
// which the loader would relocate in every process that maps the library
// (a page written for each 256 rows); the packed form holds none, and the
// rows are only read while compiling. The lead texts lie behind the offsets,
// in the same object (the release layout places it beside the pooled
// constants), rather than among the other texts a window or two further on;
// offsets of two bytes, while the texts allow, keep that object small.
template <const cmd__spec& S>
struct cmd__packed {
  static constexpr size_t n = [] {
    size_t k = 0;
    for (size_t b = 0; b < S.n_blocks; b++) k += S.blocks[b].n;
    return k;
  }();
  // The bytes of the rows' texts, lead or not.
  static constexpr size_t size_of(bool lead) {
    size_t k = 0;
    for (size_t b = 0; b < S.n_blocks; b++)
      for (size_t i = 0; i < S.blocks[b].n; i++)
        if (cmd__is_lead(S.blocks[b].rows[i].index) == lead)
          k += cmd__strlen(S.blocks[b].rows[i].text) + 1;
    return k;
  }
  static constexpr size_t size = size_of(false), lead_size = size_of(true);
  // An offset past the other texts is one into the lead texts.
  using offset = std::conditional_t<size + lead_size <= UINT16_MAX, uint16_t, uint32_t>;
  static constexpr std::array<uint16_t, n> index = [] {
    std::array<uint16_t, n> out{};
    size_t k = 0;
    for (size_t b = 0; b < S.n_blocks; b++)
      for (size_t i = 0; i < S.blocks[b].n; i++) out[k++] = S.blocks[b].rows[i].index;
    return out;
  }();
  struct offsets {
    std::array<offset, n> of;
    std::array<char, lead_size> lead;
  };
  static constexpr offsets at = [] {
    offsets out{};
    size_t k = 0, off = 0, lead_off = 0;
    for (size_t b = 0; b < S.n_blocks; b++)
      for (size_t i = 0; i < S.blocks[b].n; i++) {
        const char* t = S.blocks[b].rows[i].text;
        if (cmd__is_lead(S.blocks[b].rows[i].index)) {
          out.of[k++] = static_cast<offset>(size + lead_off);
          while (*t) out.lead[lead_off++] = *t++;
          out.lead[lead_off++] = '\0';
        } else {
          out.of[k++] = static_cast<offset>(off);
          off += cmd__strlen(t) + 1;
        }
      }
    return out;
  }();
  static constexpr std::array<char, size> texts = [] {
    std::array<char, size> out{};
    size_t off = 0;
    for (size_t b = 0; b < S.n_blocks; b++)
      for (size_t i = 0; i < S.blocks[b].n; i++) {
        if (cmd__is_lead(S.blocks[b].rows[i].index)) continue;
        const char* t = S.blocks[b].rows[i].text;
        while (*t) out[off++] = *t++;
        out[off++] = '\0';
      }
    return out;
  }();
  static const char* text(size_t k) {
    const size_t of = at.of[k];
    return of < size ? texts.data() + of : at.lead.data() + (of - size);
  }
};

// A dense catalog, filled once: a pointer a text, the placeholders laid
// out by the compiler and then the rows over them.
struct cmd__dense {
  std::unique_ptr<const char*[]> texts;
  imsg_catalog_t cat{};
};

template <const cmd__spec& S>
const imsg_catalog_t* cmd__catalog() {
  static_assert(cmd__rows_apart(S), "a catalog message is given twice or out of range");
  static cmd__dense d;
  static std::once_flag once;
  std::call_once(once, [] {
    // Taken while compiling, so that nothing reads the spec (and its rows) at run time.
    constexpr const char* name = S.name;
    constexpr uint16_t facility = S.facility, count = S.count;
    using P = cmd__placeholders<S.name, S.facility, count>;
    using R = cmd__packed<S>;
    // Every index is written below, so the table is not cleared first.
    d.texts.reset(new const char*[count]);
    const char* p = P::texts.data();
    // The placeholders of the indexes of one number of digits are of one length.
    for (unsigned from = 0, to = 10, digits = 1; from < count; from = to, to *= 10, digits++) {
      const size_t len = P::head + digits + P::tail;
      for (unsigned i = from; i < to && i < count; i++, p += len) d.texts[i] = p;
    }
    for (size_t k = 0; k < R::n; k++) d.texts[R::index[k]] = R::text(k);
    d.cat = {"cmd", name, facility, count, d.texts.get(), nullptr};
  });
  return &d.cat;
}

constexpr char cmd__name_cmd[] = "cmd";
constexpr char cmd__name_msadm[] = "cmd_msadm";
constexpr char cmd__name_ms_master[] = "cmd_ms_master";
constexpr char cmd__name_ms_utl[] = "cmd_ms_utl";

constexpr cmd__block cmd__cmd_blocks[] = {cmd__rows_of(cmd__rows),
                                          cmd__rows_of(cmd__session_rows),
                                          cmd__rows_of(cmd__diff_history_rows),
                                          cmd__rows_of(cmd__view_rows),
                                          cmd__rows_of(cmd__type_rows),
                                          cmd__rows_of(cmd__meta_rows),
                                          cmd__rows_of(cmd__access_rows),
                                          cmd__rows_of(cmd__flevel_rows),
                                          cmd__rows_of(cmd__checkvob_rows),
                                          cmd__rows_of(cmd__space_rows),
                                          cmd__rows_of(cmd__do_rows),
                                          cmd__rows_of(cmd__replica_rows)};
constexpr cmd__spec cmd__cmd = {cmd__name_cmd, CMD_FACILITY, CMD_MSG_COUNT, cmd__cmd_blocks,
                                std::size(cmd__cmd_blocks)};

constexpr cmd__block cmd__policy_blocks[] = {cmd__rows_of(cmd__policy_rows)};
constexpr cmd__spec cmd__policy = {cmd__name_cmd, CMD_FACILITY, CMD_MSG_COUNT, cmd__policy_blocks,
                                   std::size(cmd__policy_blocks)};

constexpr cmd__block cmd__msadm_blocks[] = {cmd__rows_of(cmd__msadm_rows),
                                            cmd__rows_of(cmd__rfm_rows)};
constexpr cmd__spec cmd__msadm = {cmd__name_msadm, CMD_MSADM_FACILITY, CMD_MSADM_MSG_COUNT,
                                  cmd__msadm_blocks, std::size(cmd__msadm_blocks)};

constexpr cmd__block cmd__ms_master_blocks[] = {cmd__rows_of(cmd__ms_master_rows)};
constexpr cmd__spec cmd__ms_master = {cmd__name_ms_master, CMD_MS_MASTER_FACILITY,
                                      CMD_MS_MASTER_MSG_COUNT, cmd__ms_master_blocks,
                                      std::size(cmd__ms_master_blocks)};

constexpr cmd__block cmd__ms_utl_blocks[] = {cmd__rows_of(cmd__ms_utl_rows)};
constexpr cmd__spec cmd__ms_utl = {cmd__name_ms_utl, CMD_MS_UTL_FACILITY, CMD_MS_UTL_MSG_COUNT,
                                   cmd__ms_utl_blocks, std::size(cmd__ms_utl_blocks)};

}  // namespace

extern "C" {

const imsg_catalog_t* _cmd_cmd_msg_table_adr(void) {
  return cmd__catalog<cmd__cmd>();
}

const imsg_catalog_t* cmd__policy_cat(void) {
  return cmd__catalog<cmd__policy>();
}

const imsg_catalog_t* _cmd_msadm_cmd_msg_table_adr(void) {
  return cmd__catalog<cmd__msadm>();
}

const imsg_catalog_t* _cmd_ms_master_cmd_msg_table_adr(void) {
  return cmd__catalog<cmd__ms_master>();
}

const imsg_catalog_t* _cmd_ms_utl_cmd_msg_table_adr(void) {
  return cmd__catalog<cmd__ms_utl>();
}

}  // extern "C"
