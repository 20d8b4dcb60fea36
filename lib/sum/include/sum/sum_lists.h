// sum_lists.h - the value lists whose element has no header of its own in
// this library: plain numbers, handles and pointers, and the method's classes
// that are only declared here.
//
// A list over a class declared below is complete as a declaration; it can be
// used wherever the element's class is defined (its own header includes this
// one), and any use before that fails to compile.  The other lists live beside
// their elements (SUM_StringList in sum_string.h, SUM_OidList in sum_oid.h,
// ...).
#pragma once

#include "sum/sum_list.h"
#include "tbs/oid.h"

struct vob_vob_h_t_struct;

// Repository objects of the method and of the version tree.
class SUM_ActivityBase;
class SUM_Activity;
class SUM_Baseline;
class SUM_Component;
class SUM_Stream;
class SUM_Project;
class SUM_Folder;
class SUM_View;
class SUM_Policy;
class SUM_Timeline;
class SUM_FileSystemObject;
class SUM_Element;
class SUM_Version;
class SUM_BranchType;
class SUM_LabelType;
class SUM_ChangeSetElement;
class SUM_BaselineDependency;

// Values of baselines, timelines, tasks and tracker records.
class SUM_BaselineVR;
class SUM_VirtualBaseline;
class SUM_VirtualConfig;
class SUM_TimelineEntry;
class SUM_PLevel;
class SUM_Task;
class SUM_OVEntityID;

// Records of foundations, comparisons and integrations.
class SUM_FoundationChange;
class SUM_FoundBL;
class SUM_FoundConflict;
class BaselineDiff;
class BlCompDiff;
class DependentDiff;
class LatestVersion;
class TimelineOffsetPair;

// Numbers, handles and pointers: new entries hold 0.
SUM_DECLARE_LIST(SUM_ModCntList, unsigned);
SUM_DECLARE_LIST(tbs_dbid_tList, tbs_dbid_t);
SUM_DECLARE_LIST(VerNumList, unsigned long);
SUM_DECLARE_LIST(vob_vob_h_tList, vob_vob_h_t_struct*);
SUM_DECLARE_LIST(SUM_FoundationChangeList, SUM_FoundationChange*);

SUM_DECLARE_LIST(SUM_ActivityBaseList, SUM_ActivityBase);
SUM_DECLARE_LIST(SUM_ActivityList, SUM_Activity);
SUM_DECLARE_LIST(SUM_BaselineList, SUM_Baseline);
SUM_DECLARE_LIST(SUM_ComponentList, SUM_Component);
SUM_DECLARE_LIST(SUM_StreamList, SUM_Stream);
SUM_DECLARE_LIST(SUM_ProjectList, SUM_Project);
SUM_DECLARE_LIST(SUM_FolderList, SUM_Folder);
SUM_DECLARE_LIST(SUM_ViewList, SUM_View);
SUM_DECLARE_LIST(SUM_PolicyList, SUM_Policy);
SUM_DECLARE_LIST(SUM_TimelineList, SUM_Timeline);
SUM_DECLARE_LIST(SUM_FileSystemObjectList, SUM_FileSystemObject);
SUM_DECLARE_LIST(SUM_ElementList, SUM_Element);
SUM_DECLARE_LIST(SUM_VersionList, SUM_Version);
SUM_DECLARE_LIST(SUM_BranchTypeList, SUM_BranchType);
SUM_DECLARE_LIST(SUM_LabelTypeList, SUM_LabelType);
SUM_DECLARE_LIST(SUM_ChangeSetElementList, SUM_ChangeSetElement);
SUM_DECLARE_LIST(SUM_BaselineDependencyList, SUM_BaselineDependency);

SUM_DECLARE_LIST(SUM_BaselineVRList, SUM_BaselineVR);
SUM_DECLARE_LIST(SUM_VirtualBaselineList, SUM_VirtualBaseline);
SUM_DECLARE_LIST(SUM_VirtualConfigList, SUM_VirtualConfig);
SUM_DECLARE_LIST(SUM_TimelineEntryList, SUM_TimelineEntry);
SUM_DECLARE_LIST(SUM_PLevelList, SUM_PLevel);
SUM_DECLARE_LIST(SUM_TaskList, SUM_Task);
SUM_DECLARE_LIST(SUM_OVEntityIDList, SUM_OVEntityID);

SUM_DECLARE_LIST(SUM_FoundBLList, SUM_FoundBL);
SUM_DECLARE_LIST(SUM_FoundConflictList, SUM_FoundConflict);
SUM_DECLARE_LIST(BaselineDiffList, BaselineDiff);
SUM_DECLARE_LIST(BlCompDiffList, BlCompDiff);
SUM_DECLARE_LIST(DependentDiffList, DependentDiff);
SUM_DECLARE_LIST(LatestVersionList, LatestVersion);
SUM_DECLARE_LIST(TimelineOffsetPairList, TimelineOffsetPair);
