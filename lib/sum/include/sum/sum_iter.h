// sum_iter.h - the abstract iterators of the repository queries, one per
// enumerable element class (concrete iterators come with the queries).
#pragma once

#include "sum/sum_list.h"
#include "sum/sum_lists.h"

class SUM_VobObject;
class SUM_Hyperlink;

SUM_DECLARE_ITER(SUM_VobObjectIter, SUM_VobObject);
SUM_DECLARE_ITER(SUM_ActivityBaseIter, SUM_ActivityBase);
SUM_DECLARE_ITER(SUM_ActivityIter, SUM_Activity);
SUM_DECLARE_ITER(SUM_BaselineIter, SUM_Baseline);
SUM_DECLARE_ITER(SUM_BaselineDependencyIter, SUM_BaselineDependency);
SUM_DECLARE_ITER(SUM_ChangeSetElementIter, SUM_ChangeSetElement);
SUM_DECLARE_ITER(SUM_ChildTimelinesIter, SUM_Timeline);
SUM_DECLARE_ITER(SUM_ComponentIter, SUM_Component);
SUM_DECLARE_ITER(SUM_ElementIter, SUM_Element);
SUM_DECLARE_ITER(SUM_FileSystemObjectIter, SUM_FileSystemObject);
SUM_DECLARE_ITER(SUM_FolderIter, SUM_Folder);
SUM_DECLARE_ITER(SUM_HyperlinkIter, SUM_Hyperlink);
SUM_DECLARE_ITER(SUM_PolicyIter, SUM_Policy);
SUM_DECLARE_ITER(SUM_ProjectIter, SUM_Project);
SUM_DECLARE_ITER(SUM_StreamIter, SUM_Stream);
SUM_DECLARE_ITER(SUM_TimelineIter, SUM_Timeline);
SUM_DECLARE_ITER(SUM_VersionIter, SUM_Version);
SUM_DECLARE_ITER(SUM_ViewIter, SUM_View);
