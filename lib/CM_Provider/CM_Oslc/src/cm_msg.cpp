// cm_msg.cpp -- the framework's two message catalogs and cm_format_msg.

#include <cstdarg>
#include <cstdint>
#include <string>

#include "cmoslc/cm_trace.h"

namespace {

// Texts as stored, by zero-based index; numbers are the catalog numbers.
const char* const kCmOvTexts[] = {
    /* 0 */ "Format error or missing data in provider context.\n",
    /* 1 */ "Provider information not found.\n",
    /* 2 */ "Out of memory.\n",
    /* 3 */
    "Unable to create a integration cookie jar.  Check permissions for directories in the path %s, "
    "found in your HOME directory.\n",
    /* 4 */ "Unable to save cookie in %s.\n",
    /* 5 */ "Unable to parse the contents of the integration cookie jar file %s.\n",
    /* 6 */ "Failed to initialize CURL.\n",
    /* 7 */ "The server returned an XML response that the client does not understand.\n",
    /* 8 */ "Failed to get stable ID from GET request.\n",
    /* 9 */ "Failed to set CURL option.\n",
    /* 10 */ "CURL returned status code, \"%i\", and the following message: \"%s\".\n",
    /* 11 */ "Authorization failed.  Please check your credentials and connection information.\n",
    /* 12 */ "Server error: \"%s\"\n",
    /* 13 */ "Xerces DOMException: code: %d, msg: %s.\n",
    /* 14 */ "Internal Error: XML parse error: Failed to find expected child element \"%s\".\n",
    /* 15 */ "Internal Error: XML parse error: Failed to find expected first child element.\n",
    /* 16 */ "Internal Error: XML parse error: Failed to find expected sibling element.\n",
    /* 17 */ "Internal Error: XML parse error: Failed to find expected attribute.\n",
    /* 18 */ "The \"query\" request returned an empty response.\n",
    /* 19 */ "Xerces XMLException: code: %d, line: %d, msg: %s.\n",
    /* 20 */ "Xerces SAXParseException: line: %ld, column: %ld, msg: %s.\n",
    /* 21 */ "Unrecognized exception from Xerces while parsing XML.\n",
    /* 22 */
    "String contains characters that are not in local code page, \"%s\". The string is \"%s\".\n",
    /* 23 */ "Failed to convert native string, \"%s\", to unicode.\n",
    /* 24 */ "Initialize failed for server at \"%s\".\n",
    /* 25 */ "Session initialize failed for server at \"%s\".\n",
    /* 26 */ "Associate action failed \"%s\" \"%s\" \"%s\" (\"%s\").\n",
    /* 27 */ "Disassociate action failed  \"%s\" \"%s\" \"%s\" (\"%s\").\n",
    /* 28 */ "Authentication failed. Please check your credentials.\n",
    /* 29 */ "Ostrova record \"%s\" not found.\n",
    /* 30 */ "Ostrova provider instance not found.\n",
    /* 31 */ "Error modifying context.\n",
    /* 32 */ "Commit already complete for \"%s\".",
    /* 33 */ "Can't run query when missing queryuri data in provider context.\n",
    /* 34 */
    "Change Management Integration configuration error detected: \"%s\" missing from \"%s\" "
    "provider context.",
    /* 35 */
    "\"%s\" must be in the state %s to perform this operation.  Please transition it using a "
    "Ostrova client.\n",
    /* 36 */
    "Cannot automatically transition %s \"%s\" to\n state %s because the schema for \"%s\" has\nno "
    "default transition action defined for state \"%s\".\n",
    /* 37 */ "\"%s\" must be in state %s to move changeset version.\n",
    /* 38 */
    "Required fields in \"%s\" are missing.  \nPlease fill in all the required fields before "
    "trying to transition.\n",
    /* 39 */ "\"%s\" could not transition to the state \"%s\".\n",
    /* 40 */
    "Could not transition \"%s\".\nMultiple transitions defined in the provider context.\n",
    /* 41 */ "No contents stored in the integration cookie jar file %s.\n",
    /* 42 */
    "Could not transition \"%s\".\nMultiple default actions defined in the provider context.\n",
    /* 43 */ "Could not find user credentials for server at \"%s\".\n",
};
const uint16_t kCmOvNumbers[] = {1,  2,   3,   4,   5,   6,   7,   8,   9,   10,  11,
                                 12, 13,  14,  15,  16,  17,  18,  19,  20,  21,  22,
                                 23, 24,  25,  26,  27,  28,  29,  30,  31,  32,  33,
                                 34, 103, 176, 177, 178, 179, 180, 181, 182, 184, 185};
const char* const kCmOslcTexts[] = {
    /* 0 */ "CURL returned status code, \"%i\", and the following message: \"%s\".\n",
    /* 1 */ "The \"query\" request returned an empty response.\n",
    /* 2 */ "Unable to retrieve value for field \"%s\".\n",
    /* 3 */ "The \"get\" request returned an empty response.\n",
    /* 4 */ "Failed to initialize CURL.\n",
    /* 5 */ "Authorization failed.  Please check your credentials and connection information.\n",
    /* 6 */ "The requested resource was not found.\n",
    /* 7 */ "The server returned an XML response that the client does not understand.\n",
    /* 8 */ "The server returned a response that is not valid XML.\n",
    /* 9 */ "Failed to set CURL option.\n",
    /* 10 */ "Failed to get stable ID from GET request.\n",
    /* 11 */ "The request formed an invalid XML document.\n",
    /* 12 */ "Server error: \"%s\"\n",
    /* 13 */ "Unable to save cookie in %s.\n",
    /* 14 */ "Xerces XMLException: code: %d, line: %d, msg: %s.\n",
    /* 15 */ "Xerces DOMException: code: %d, msg: %s.\n",
    /* 16 */ "Xerces SAXParseException: line: %ld, column: %ld, msg: %s.\n",
    /* 17 */ "Unrecognized exception from Xerces while parsing XML.\n",
    /* 18 */
    "Internal Error: Failed to convert Xerces to native character encoding. Size of XMLCh does not "
    "match UChar.\n",
    /* 19 */ "Failed to convert unicode string to native encoding.\n",
    /* 20 */ "Failed to convert native string, \"%s\", to unicode.\n",
    /* 21 */ "Failed to get ICU string converter.\n",
    /* 22 */ "Internal Error: XML parse error: Failed to find expected child element \"%s\".\n",
    /* 23 */ "Internal Error: XML parse error: Failed to find expected first child element.\n",
    /* 24 */ "Internal Error: XML parse error: Failed to find expected sibling element.\n",
    /* 25 */ "Internal Error: XML parse error: Failed to find expected attribute.\n",
    /* 26 */
    "String contains characters that are not in local code page, \"%s\". The string is \"%s\".\n",
    /* 27 */
    "Unable to create a WKF/OV Integration cookie jar.  Check permissions for directories in the "
    "path %s, found in your HOME directory.\n",
    /* 28 */ "Unable to parse the contents of the WKF/OV Integration cookie jar file %s.\n",
    /* 29 */ "Internal error , \"%s\"  \"%d\".\n",
    /* 30 */ "Unable to update Integration cookie.\n",
    /* 31 */ "Unable to parse the contents of the credential file %s.\n",
    /* 32 */ "Unable to update credential file %s.\n",
    /* 33 */ "Conversion to UTF-8 failed for %s.\n",
    /* 34 */ "The server returned a JSON response that the client does not understand.\n",
    /* 35 */ "The server returned a response that is not valid JSON.\n",
    /* 36 */ "Unrecognized exception while parsing JSON.\n",
    /* 37 */ "Internal Error: JSON parse error: Failed to find expected name \"%s\".\n",
    /* 38 */ "Authorization failed.  Too many repeated failed login attempts.\n",
};
const uint16_t kCmOslcNumbers[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                   14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                                   27, 28, 29, 30, 31, 32, 33, 35, 38, 39, 40, 41, 42};

const imsg_catalog_t kCmOvCatalog = {"CM_Oslc_CM_Provider", "cm_ov", 1, 44, kCmOvTexts,
                                     kCmOvNumbers};
const imsg_catalog_t kCmOslcCatalog = {"CM_Oslc_CM_Provider", "cm_oslc",     2, 39,
                                       kCmOslcTexts,          kCmOslcNumbers};

static_assert(sizeof kCmOvTexts / sizeof kCmOvTexts[0] == 44);
static_assert(sizeof kCmOslcTexts / sizeof kCmOslcTexts[0] == 39);

// The formatting buffer of cm_format_msg, in characters.
constexpr size_t kMsgBufferSize = 153600;

}  // namespace

const imsg_catalog_t* cm_ov_catalog() {
  return &kCmOvCatalog;
}
const imsg_catalog_t* cm_oslc_catalog() {
  return &kCmOslcCatalog;
}

std::string cm_format_msg(const imsg_catalog_t* catalog, int index, ...) {
  std::string buf(kMsgBufferSize, '\0');
  va_list ap;
  va_start(ap, index);
  int n = imsg_vsprintf(buf.data(), buf.size(), catalog, index, ap);
  va_end(ap);
  if (n < 0) return "Internal error: could not load message " + std::to_string(index);
  if (static_cast<size_t>(n) >= kMsgBufferSize)
    return "Internal error: message " + std::to_string(index) + " is too long";
  buf.resize(static_cast<size_t>(n));
  return buf;
}
