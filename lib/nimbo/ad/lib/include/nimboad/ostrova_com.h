// nimboad/ostrova_com.h - how this system binds the tracking product's
// automation objects: program ids, class and interface identifiers, and the
// member names called by dispatch.
//
// Classes (registered under HKEY_CLASSES_ROOT by the product's installation):
//   "Ostrova.Application2"  the application (running instance, else created);
//                           its "CLSID" key is also the installation mark
//   "Ostrova.OAdSession"    a record-access session made alone, not logged
//                           on, for the listings of connections and databases
// Every object answers IDispatch; the interfaces below are what
// QueryInterface is asked for where the access layer needs a given kind.
//
// Outputs: the runtime has no by-reference variants, so a member's output
// comes as its result (GetInstalledDbSets answers the array of connection
// names; its second output is not used).
#pragma once

#include "com/tvcom.h"

#define OSTROVA_PROGID_APPLICATION "Ostrova.Application2"
#define OSTROVA_PROGID_OADSESSION "Ostrova.OAdSession"

// {0571A000-0000-4A00-8000-0000000000xx}
#define OSTROVA_GUID(n)           \
  {                               \
    0x0571A000, 0x0000, 0x4A00, { \
      0x80, 0, 0, 0, 0, 0, 0, (n) \
    }                             \
  }

inline constexpr CLSID CLSID_OstrovaApplication = OSTROVA_GUID(0x01);
inline constexpr CLSID CLSID_OAdSession = OSTROVA_GUID(0x02);

inline constexpr IID IID_OVApplication = OSTROVA_GUID(0x11);
inline constexpr IID IID_OVSession = OSTROVA_GUID(0x12);
inline constexpr IID IID_OAdSession = OSTROVA_GUID(0x13);
inline constexpr IID IID_OAdEntity = OSTROVA_GUID(0x14);
inline constexpr IID IID_OAdFieldInfo = OSTROVA_GUID(0x15);
inline constexpr IID IID_OAdEntityDef = OSTROVA_GUID(0x16);
inline constexpr IID IID_OAdDatabaseDesc = OSTROVA_GUID(0x17);
inline constexpr IID IID_OAdPackageRev = OSTROVA_GUID(0x18);
inline constexpr IID IID_OAdQueryDef = OSTROVA_GUID(0x19);
inline constexpr IID IID_OAdQueryFilterNode = OSTROVA_GUID(0x1A);
inline constexpr IID IID_OAdResultSet = OSTROVA_GUID(0x1B);
inline constexpr IID IID_OWkspcMgr = OSTROVA_GUID(0x1C);
inline constexpr IID IID_OVForm = OSTROVA_GUID(0x1D);
inline constexpr IID IID_OVEntityBrowser = OSTROVA_GUID(0x1E);
inline constexpr IID IID_OAdCollection = OSTROVA_GUID(0x1F);

// The four settings of the record browser, in the order the access layer
// sets them: a text, a number, and two flags (0 and 1).
#define OSTROVA_BROWSER_SETTING_TEXT "Caption"
#define OSTROVA_BROWSER_SETTING_NUMBER "Limit"
#define OSTROVA_BROWSER_SETTING_FLAG1 "MultiSelect"
#define OSTROVA_BROWSER_SETTING_FLAG2 "ShowRecent"
// The workspace manager's flag set true before a saved query is looked up.
#define OSTROVA_WORKSPACE_FLAG "RefreshOnFind"
