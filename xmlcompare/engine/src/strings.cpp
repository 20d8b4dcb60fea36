// strings.cpp - the program's string table (messages, labels, the usage text
// and the well-known names of the string table), sorted by number.

#include "xmlc/strings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>

namespace {

struct Entry {
  unsigned id;
  const char* text;
};

const Entry kStrings[] = {
    {61205, "All contributors are identical:\r\n\r\n%s\r\nDo you want to see them anyway?"},
    {61206,
     "When only two files are merged, every difference becomes a conflict that must be resolved "
     "manually.\r\n(Use the 'Accept from to-contributor (-query)', or the 'Accept none (-qall)' "
     "option to eliminate this warning)."},
    {61207, "The maximum number of contributors that can be compared or merged at one time is 7."},
    {61208,
     "Internal Error in '%s'.\r\n\r\nPlease report this problem to Quintor Technical Support.\r\n"},
    {61209, "Missing parameter on switch '%s'"},
    {61210, "Unrecognized switch '%s'"},
    {61211,
     "The contributors cannot be merged automatically:\r\n\r\n%s\r\n One or more conflicts must be "
     "resolved manually."},
    {61212, "Do not launch the GUI."},
    {61213, "Do not view identical contributors."},
    {61214,
     "%d non-conflicting merge points have been resolved automatically.\r\nThere are %d merge "
     "points left to be resolved.\r\n\r\nYou can return to any resolved merge point and edit the "
     "choice that was made."},
    {61215,
     "There are unresolved conflicts.\r\nCan't write merge output until all conflicts are "
     "resolved."},
    {61216, "'Base' contributor already defined:\r\n\r\n\t%s"},
    {61217, "'To' contributor already defined:\r\n\r\n\t%s"},
    {61218, "Failed to create toolbar."},
    {61219, "Failed to create rebar."},
    {61220, "Failed to create status bar."},
    {61222, "File:  %s\r\n\r\n%s (error %d) at line %d, column %d."},
    {61223, "Unknown XML parse error (%d).\nPlease submit a problem report to Quintor."},
    {61224, "Out of memory"},
    {61225, "Syntax error"},
    {61226, "No element found"},
    {61227, "Not well-formed"},
    {61228, "Unclosed token"},
    {61229, "Unclosed token"},
    {61230, "Mismatched tag"},
    {61231, "Duplicate attribute"},
    {61232, "Junk after document element"},
    {61233, "Illegal parameter entity reference"},
    {61234, "Undefined entity"},
    {61235, "Recursive entity reference"},
    {61236, "Asynchronous entity"},
    {61237, "Reference to invalid character number"},
    {61238, "Reference to binary entity"},
    {61239, "Reference to external entity in attribute"},
    {61240, "XML processing instruction not at start of external entity"},
    {61241, "Unknown encoding"},
    {61242, "Encoding specified in XML declaration is incorrect"},
    {61243, "Unclosed CDATA section"},
    {61244, "Error in processing external entity reference"},
    {61245, "Error opening file '%s'"},
    {61246, "\r\nExecutable:\t%s\r\nCommand Line:\t%s\r\nDirectory:\t\t%s\r\n"},
    {61247, "Win32 Error Code %u"},
    {61250, "on_create_client() failed."},
    {61251, "CMultiView: Out of memory."},
    {61252, "CMultiView couldn't create client pane."},
    {61253, "No layout manager for specified operation."},
    {61255, "%s\r\nParsing..."},
    {61256, "Character code for alternate glyph must be in the range 0 to 255."},
    {61257, "Loading Windows..."},
    {61259, "Close error: file is not open."},
    {61260, "Parse Error exception"},
    {61261, "Run Operation exception"},
    {61262, "Illegal value in character or entity reference"},
    {61263, "String conversion error:\n%s"},
    {61264, "Matching %d %s items..."},
    {61265, "Context Match..."},
    {61266, "Computing differences..."},
    {61267,
     "File:  %s\r\n\r\n%s (error %d).\r\nPosition cannot be reported due to XML parser internal "
     "error."},
    {61300, "XML Compare"},
    {61301, "XML Files (*.xml)|*.xml|XML Stylesheets (*.xsl)|*.xsl|All Files (*.*)|*.*||"},
    {61302, "Press ENTER to Add"},
    {61303, "Font Style"},
    {61308, "Font Color"},
    {61309, "*.xml"},
    {61310, "View"},
    {61311, "Compare"},
    {61312, "Name"},
    {61313, "Default"},
    {61314, "Unchanged"},
    {61315, "Inserted"},
    {61316, "Changed"},
    {61317, "Deleted"},
    {61318, "Moved"},
    {61319, "Merge Point"},
    {61320, "Resolved Merge Point"},
    {61321, "Glyph"},
    {61322, "Space"},
    {61323, "Tab"},
    {61324, "End of Line"},
    {61328, "View XML Source"},
    {61329, "NOTEPAD.EXE"},
    {61330, "Executable Files (*.exe)|*.exe|All Files (*.*)|*.*||"},
    {61331, "*.exe"},
    {61332, "Compare As Text..."},
    {61333, "Merge As Text..."},
    {61334, "Error"},
    {61335, "Line"},
    {61336, "Collapse Selected Branch"},
    {61337, "Expand Selected Branch"},
    {61338, "Collapse All Attributes"},
    {61339, "Expand All Attributes"},
    {61340, " %s  %d "},
    {61341, "[Contributor IDs]"},
    {61342, "Default Font"},
    {61343, "Background Color (Selected, Focus)"},
    {61344, "Background Color (Selected, No Focus)"},
    {61345, " "},
    {61346, "(bold)"},
    {61347, "(italic)"},
    {61348, "(bold, italic)"},
    {61350, "XML Compare"},
    {61351, "XML Compare Options"},
    {61352, "Add Contributor"},
    {61353, "Differences: %d"},
    {61354, "Unresolved: %d"},
    {61356, "Alternate Glyph For Character \"%s\""},
    {61357, "Styles For Difference Marker  \"%s\""},
    {61359, "Save XML Merge Output"},
    {61360, "Select External Application"},
    {61361, "Launch Error"},
    {61362, "add-add conflict"},
    {61363, "change-change conflict"},
    {61364, "change-delete conflict"},
    {61365, "move-move conflict"},
    {61366, "move-delete conflict"},
    {61367, "merge needed"},
    {61368, "{ resolved - item deleted }"},
    {61369, "{ resolved - item moved }"},
    {61370, "move-change conflict"},
    {61371, "XML Compare"},
    {61372, " - Comparing"},
    {61373, " - Merging"},
    {61374, " - Viewing"},
    {61375, "Contributor"},
    {61376, "[%d]: "},
    {61377, "[output]: "},
    {61378, "[%d base]: "},
    {61379, "[%d to]: "},
    {61380, "Merge"},
    {61381, "Edit"},
    {61382,
     "The next location of the selected node does not exist in the merge output.\r\nGo to its "
     "nearest ancestor node?"},
    {61383, "The output file already exists.\r\nDo you want to replace it?"},
    {61385, "Restart Comparison"},
    {61386, "Restart Merge"},
    {61387, "Restart VIew"},
    {61500, "xml"},
    {61501, "@ProcInst"},
    {61502, "@Comment"},
    {61503, "@Doctype"},
    {61504, "@CdataSection"},
    {61505, "@Target"},
    {61506, "@CharData"},
    {61507, "@CharDataValue"},
    {61508, "subelements"},
    {61509, "DOCTYPE"},
    {61510, "CDATA"},
    {61511, "ID"},
    {61512, "id"},
    {61513, "@ID"},
    {61514, "<default>"},
    {61515, "<deleted>"},
    {61516, "<not set>"},
    {61517, "<NOT IMPLEMENTED>"},
    {61518, "-comment-"},
    {61519, "-text-"},
    {61520, "<"},
    {61521, ">"},
    {61522, "<properties>"},
    {61523, "?"},
    {61524, "@RootNode"},
    {61525, "@AttrName"},
    {61526, "@AttrValue"},
    {61527, "@ProcInstData"},
    {61528, "@Value"},
    {61529, "@WSonly"},
    {61530, "@Display"},
    {61531, "encoding"},
    {61532, "standalone"},
    {61533, "version"},
    {61534, "1.0"},
    {61600, "MS Shell Dlg"},
    {61602, "CHARMAP.EXE"},
    {61603, "unchanged"},
    {61604, "inserted"},
    {61605, "deleted"},
    {61606, "changed"},
    {61607, "moved"},
    {61608, "add-add conflict"},
    {61609, "change-delete conflict"},
    {61610, "change-change conflict"},
    {61611, "move-change conflict"},
    {61612, "move-delete conflict"},
    {61613, "move-move conflict"},
    {61614, "unresolved"},
    {61615, "no change"},
    {61616, "inserted,  resolved automatically"},
    {61617, "deleted,   resolved automatically"},
    {61618, "changed,   resolved automatically"},
    {61619, "moved,   resolved automatically"},
    {61620, "resolved by contributor 1"},
    {61621, "resolved by contributor 2"},
    {61622, "resolved by contributor 3"},
    {61623, "resolved by contributor 4"},
    {61624, "resolved by contributor 5"},
    {61625, "resolved by contributor 6"},
    {61626, "resolved by contributor 7"},
    {61627, "resolved by contributor 1 (no value)"},
    {61628, "resolved by contributor 2 (no value)"},
    {61629, "resolved by contributor 3 (no value)"},
    {61630, "resolved by contributor 4 (no value)"},
    {61631, "resolved by contributor 5 (no value)"},
    {61632, "resolved by contributor 6 (no value)"},
    {61633, "resolved by contributor 7 (no value)"},
    {61634, "Attribute name"},
    {61635, "Attribute value"},
    {61636, "CDATA section"},
    {61637, "Comment"},
    {61638, "XML declaration"},
    {61639, "Document type declaration"},
    {61640, "Element %s"},
    {61641, "(no value)"},
    {61642, "Processing instruction data"},
    {61643, "Processing instruction target"},
    {61644, "Text"},
    {61645, "Could not find error location (unknown combination of end-of-line characters?)"},
    {61646, "Problem displaying error location"},
    {61647, "Courier New"},
    {61648, " Column"},
    {61651, "Output file:\nInserted an XML Declaration with character encoding '%s'"},
    {61652,
     "Cannot select the character encoding automatically.\n\nThere is no encoding attribute in the "
     "merged output,\nand the contributors do not have identical encodings.\n\nClick Retry to "
     "select the desired encoding.\nClick Cancel to return to the merge view."},
    {61653,
     "Cannot select the line ending format automatically.\n\nThe contributors do not have "
     "identical line ending formats.\n\nClick Retry to select the desired line ending "
     "format.\nClick Cancel to return to the merge view."},
    {61654,
     "The character encoding value '%s'  is not supported.\n\nClick Retry to select the desired "
     "encoding.\nClick Cancel to enter a new value in the merge view."},
    {61655, "resolved and edited"},
    {61656, "%d lines not visible"},
    {61657,
     "\r\n_________________________________________\r\nUsage:\r\n\r\no Invoke the GUI without "
     "specifying an operation:\r\n        xmlcompare\r\n\r\no Parse one file:\r\n        "
     "xmlcompare [ -xvi/ew ] [ -vis/ible_blank ] [ pname1 ]\r\n\r\no Compare files:\r\n        "
     "xmlcompare -xco/mpare [ -b/lank_ignore -vis/ible_blank ]\r\n                [ -hst/ack | "
     "-vst/ack ]\r\n                [ pname1 ... pname7 ]\r\n\r\no Merge files:\r\n        "
     "xmlcompare -xme/rge [ -out pname | -to to-version ]\r\n                [ -q/uery | -abo/rt | "
     "-qal/l ]\r\n                [ -enc/oding { utf-16 | utf-8 | iso-8859-1 | ascii } ]\r\n       "
     "         [ -hst/ack | -vst/ack ] [ -vis/ible_blank ]\r\n                [ -bas/e "
     "base_contributor ] [ pname1 ... pname7 ]"},
    {61658, "Command line switches and arguments are:"},
    {61659, "Unrecognized output encoding '%s'"},
    {61660, "The -query, -abort, and -qall switches are mutually exclusive."},
    {61661, "The -hstack and -vstack switches are mutually exclusive."},
    {61662, "Merging as text requires a merge output filename."},
    {61664,
     "Changing this option will restart the merge from the beginning.\nThe current merge output "
     "will be discarded.\n\nProceed?"},
    {61666,
     "There are unsaved merge changes.\nIf you exit now, these changes will be lost.\n\nProceed?"},
    {61667, "%s: MBCS support is not yet implemented."},
    {61668, "View XML Source"},
    {61669, "View Character Map"},
};

}  // namespace
const char* xmlc_string(unsigned id) {
  auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                             [](const Entry& e, unsigned v) { return e.id < v; });
  return it != std::end(kStrings) && it->id == id ? it->text : nullptr;
}

std::string xmlc_text(unsigned id) {
  const char* s = xmlc_string(id);
  return s ? s : "";
}

std::string xmlc_vformat(const char* fmt, va_list ap) {
  va_list again;
  va_copy(again, ap);
  char small[512];
  const int n = std::vsnprintf(small, sizeof small, fmt, ap);
  std::string out;
  if (n < 0) {
    va_end(again);
    return out;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, again);
    out.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

std::string xmlc_sprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = xmlc_vformat(fmt, ap);
  va_end(ap);
  return s;
}

std::string xmlc_format(unsigned id, ...) {
  const char* fmt = xmlc_string(id);
  if (!fmt) return "";
  va_list ap;
  va_start(ap, id);
  std::string s = xmlc_vformat(fmt, ap);
  va_end(ap);
  return s;
}

size_t xmlc_string_count() {
  return std::size(kStrings);
}
unsigned xmlc_string_id_at(size_t i) {
  return i < std::size(kStrings) ? kStrings[i].id : 0;
}
