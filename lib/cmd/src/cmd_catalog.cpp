// cmd_catalog.cpp - the "cmd" (facility 54) and "cmd_msadm" (facility 182)
// message catalogs of the command support layer.
//
// One table of zero-based index and text per catalog.  An index without a
// text of its own prints the catalog's name, its facility and the index, so
// that a message this build does not carry yet is still told apart.
#include <string.h>

#include <mutex>
#include <cstdio>
#include <cstdlib>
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
};

// The session commands, mounting, merge set-up, checkouts and element-type
// choice.
const cmd__row cmd__session_rows[] = {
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
const cmd__row cmd__diff_history_rows[] = {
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
const cmd__row cmd__view_rows[] = {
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
};

// Locks, object protection, policies, role maps and storage protection.
const cmd__row cmd__access_rows[] = {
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
    {1792, "Changing the rolemap for objects of type \"%s\" is not supported.\n"},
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
                const cmd__row* rows, size_t nrows, const cmd__row* more = nullptr,
                size_t nmore = 0, const cmd__row* more2 = nullptr, size_t nmore2 = 0,
                const cmd__row* more3 = nullptr, size_t nmore3 = 0, const cmd__row* more4 = nullptr,
                size_t nmore4 = 0) {
  d->owned.resize(count);
  d->texts.assign(count, nullptr);
  // Blocks are written apart: an index given twice would silently print
  // the wrong text, so it stops the first use of the catalog instead.
  auto put = [&](const cmd__row* r, size_t n) {
    for (size_t i = 0; i < n; i++) {
      if (r[i].index >= count || d->texts[r[i].index]) {
        std::fprintf(stderr, "catalog %s: message %d given twice or out of range\n", name,
                     static_cast<int>(r[i].index));
        std::abort();
      }
      d->texts[r[i].index] = r[i].text;
    }
  };
  put(rows, nrows);
  put(more, nmore);
  put(more2, nmore2);
  put(more3, nmore3);
  put(more4, nmore4);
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
               sizeof cmd__rows / sizeof cmd__rows[0], cmd__session_rows,
               sizeof cmd__session_rows / sizeof cmd__session_rows[0], cmd__diff_history_rows,
               sizeof cmd__diff_history_rows / sizeof cmd__diff_history_rows[0], cmd__view_rows,
               sizeof cmd__view_rows / sizeof cmd__view_rows[0], cmd__access_rows,
               sizeof cmd__access_rows / sizeof cmd__access_rows[0]);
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
