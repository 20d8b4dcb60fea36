// cmdsyn_catalog.cpp - the "cmdsyn" and "cmdsyn_ms_master" message catalogs.
//
// Texts are addressed by zero-based index; the catalog numbers beside them
// ascend strictly (withdrawn numbers are skipped).  The usage texts of the
// commands are printed exactly as written here, trailing blanks included.
#include "cmd/cmdsyn.h"

namespace {

const char* const cmdsyn__texts[CMDSYN_MSG_COUNT] = {
    /*   0 */ "Conflicting options -- see usage:\n",
    /*   1 */ "An option given is not compatible with the -fcsets option.\n",
    /*   2 */ "Unrecognized command: \"%s\"\n",
    /*   3 */ "Activity selector must be specified.\n",
    /*   4 */ "Too many arguments: \"%s\"\n",
    /*   5 */ "Trouble expanding command line: \"%s\".\n",
    /*   6 */ "No match for wildcard: \"%s\".\n",
    /*   7 */ "The -aattr, -ahlink, and -alabel options only apply to describing data.\n",
    /*   8 */ "Hyperlink selector must be specified.\n",
    /*   9 */ "View directory pathname must be specified.\n",
    /*  10 */ "View tag must be specified.\n",
    /*  11 */ "Configuration spec must be specified.\n",
    /*  12 */ "Pathname required.\n",
    /*  13 */ "Directory pathname required.\n",
    /*  14 */ "Element pathname required.\n",
    /*  15 */ "Branch pathname required.\n",
    /*  16 */ "Version pathname required.\n",
    /*  17 */ "Type name required.\n",
    /*  18 */ "Date-time string required.\n",
    /*  19 */ "Integer missing.\n",
    /*  20 */ "Version selector required.\n",
    /*  21 */ "Object id must be specified.\n",
    /*  22 */ "Derived object pathname required.\n",
    /*  23 */ "Value type required.\n",
    /*  24 */ "Value required.\n",
    /*  25 */ "Relation required.\n",
    /*  26 */ "String required.\n",
    /*  27 */ "Output pathname must be specified.\n",
    /*  28 */ "Branch name must be specified.\n",
    /*  29 */ "User name must be specified.\n",
    /*  30 */ "Group name must be specified.\n",
    /*  31 */ "Host name must be specified.\n",
    /*  32 */ "Full name must be specified.\n",
    /*  33 */ "Kind of type must be specified.\n",
    /*  34 */ "Pool name must be specified.\n",
    /*  35 */ "Unable to get current user login-id.\n",
    /*  36 */ "CHMOD-style rights expression must be specified.\n",
    /*  37 */ "-vob may only be given to qualify other objects.\n",
    /*  38 */ "Unique ID must be specified.\n",
    /*  39 */ "Invalid unique id: \"%s\".\n",
    /*  40 */ "Either -element or -type must be specified.\n",
    /*  41 */ "Operation name must be specified.\n",
    /*  42 */ "Wildcard must be specified.\n",
    /*  43 */ "Command invocation must be specified.\n",
    /*  44 */ "Query expression must be specified.\n",
    /*  45 */ "-avobs assumes pathnames of all mounted vobs.\n",
    /*  46 */ "-union implies -flat (or -check), %s is incompatible.\n",
    /*  47 */ "-visible and -nvisible are only valid with -all or -avobs.\n",
    /*  48 */ "Either -ftag, -fversion, -flatest, or -fcsets must be given.\n",
    /*  49 */ "Action must be specified (e.g. -print, -exec, ...).\n",
    /*  50 */ "Network region must be specified.\n",
    /*  51 */ "VOB tag must be specified.\n",
    /*  52 */ "Pathname must be absolute \"%s\".\n",
    /*  53 */ "Comma separated MOUNT-style options must be specified.\n",
    /*  54 */ "VOB storage directory pathname must be specified.\n",
    /*  55 */ "Using Release 1 command syntax.\n",
    /*  56 */ "Obsolete command.  Using \"lsview\" to list view tags.\n",
    /*  57 */ "Making view tags.\n",
    /*  58 */ "Removing view tag.\n",
    /*  59 */ "Text mode specifier must be specified.\n",
    /*  60 */ "Using Release 1.1 command syntax.\n",
    /*  61 */ "Unrecognized option \"%s\"\n",
    /*  62 */ "Password string must be specified.\n",
    /*  63 */ "The -password option may only be specified with -public.\n",
    /*  64 */ "Tag comment string must be specified.\n",
    /*  65 */ "Replica type must be specified.\n",
    /*  66 */ "Pathname to VOB object or VOB storage directory must be specified.\n",
    /*  67 */ "Only one of replica type or replica name can be specified.\n",
    /*  68 */ "One or more log names required.\n",
    /*  69 */ "New workspace parent directory must be specified.\n",
    /*  70 */ "Command aborted.\n",
    /*  71 */ "Buffer too small for command.\n",
    /*  72 */ "Only one pathname may be specified if -to is specified.\n",
    /*  73 */ "Workspace name must be specified.\n",
    /*  74 */ "missing callback for remote command execution\n",
    /*  75 */ "missing callback for expanding wildcards using helper\n",
    /*  76 */ "Get action may not be specified with other actions\n",
    /*  77 */ "%s is not implemented.\n",
    /*  78 */ "Drive letter must be specified.\n",
    /*  79 */ "Only one of -drive and -ndrive can be specified.\n",
    /*  80 */ "The argument to -drive must be of the form \"X:\".\n",
    /*  81 */ "No help available for topic \"%s\".\n",
    /*  82 */ "Replica name must be specified.\n",
    /*  83 */ "VOB selector required.\n",
    /*  84 */ "Object selector required.\n",
    /*  85 */ "Must specify a number of messages greater then 0 to display",
    /*  86 */ "Must specify a time window greater then 0 to display",
    /*  87 */ "Region tag must be specified.\n",
    /*  88 */ "Must specify -invob along with -directory or -vreplica options\n",
    /*  89 */ "Must provide a client type value with -type switch.\n",
    /*  90 */ "Cache size must be specified.\n",
    /*  91 */ "Invalid cache size \"%s\" specified.\n",
    /*  92 */ "Cannot use -cachesize flag with -vob flag.\n",
    /*  93 */ "Conflicting view and KFS options.\n",
    /*  94 */ "-siblings is automatically implied by -recurse.\n",
    /*  95 */ "The %s option may not be specified with -recurse.\n",
    /*  96 */ "The %s option may not be specified without -recurse.\n",
    /*  97 */ "The -password flag may only be supplied with -site.\n",
    /*  98 */ "Some options are not applicable to graphical mode.\n",
    /*  99 */ "Some options are not applicable to non-graphical mode.\n",
    /* 100 */ "unknown action\n",
    /* 101 */
    "Usage: mkview -tag dynamic-view-tag [-tcomment tag-comment] [-tmode text-mode]\n              "
    "[-region network-region | -stream stream-selector]\n              [-shareable_dos | "
    "-nshareable_dos] [-cachesize size]\n              { -stgloc {view-stgloc-name | -auto}\n      "
    "        | [-host hostname -hpath host-stg-pname -gpath global-stg-pname]\n                "
    "dynamic-view-storage-pname\n              }\n       mkview -snapshot [-tag "
    "snapshot-view-tag]\n              [-tcomment tag-comment] [-tmode text-mode]\n              "
    "[-cachesize size] [-ptime] [-stream stream-selector]\n              [ -stgloc "
    "view-stgloc-name\n              | -colocated_server [-host hostname -hpath "
    "host-snapshot-view-pname -gpath global-snapshot-view-pname]\n              | -vws "
    "view-storage-pname [-host hostname -hpath host-stg-pname -gpath global-stg-pname]\n           "
    "   ] snapshot-view-pname\n",
    /* 102 */
    "Usage: lsview [-short | -long] [-host hostname [-quick]]\n              [-properties [-full | "
    "-text_mode] | -age]\n              [-region 'network-region-pattern']\n              [-cview "
    "| 'view-tag-pattern' ... \n               | -storage view-storage-pname ... \n               "
    "| -uuid view-uuid]\n",
    /* 103 */ "Usage: startview view-tag ...\n",
    /* 104 */ "Usage: endview [-server] view-tag ...\n",
    /* 105 */ "Usage: setview [-login] [-exec command-invocation] view-tag\n",
    /* 106 */ "Usage: setview [-exec command-invocation] view-tag\n",
    /* 107 */ "Usage: catcs [-tag view-tag]\n",
    /* 108 */
    "Usage: setcs [-tag view-tag] [-force]\n             [-overwrite | -rename] [-ctime | "
    "-ptime]\n             {-current | -default | -stream | pname}\n",
    /* 109 */ "Usage: pwv [-short] [-wdview | -setview | -root]\n",
    /* 110 */
    "Usage: lsprivate [-tag view-tag] [-long | -short] [-size] [-age] [-co]\n                 "
    "[-do] [-other] [-invob vob-selector | dir-pname ...]\n",
    /* 111 */ "Usage: edcs [-tag view-tag] [-overwrite | -rename] [-ctime | -ptime] [pname]\n",
    /* 112 */
    "Usage: recoverview -synchronize [-vob pname-in-vob]\n                   {-tag view-tag | "
    "view-storage-pname}\n       recoverview [-force] {-vob vob-identifier | -directory "
    "dir-identifier}\n                   {-tag view-tag | view-storage-pname}\n",
    /* 113 */ "Usage: reformatview [-dump | -load] {-tag view-tag | view-storage-pname}\n",
    /* 114 */
    "Usage: lsvob -graphical [-region network-region]\n       lsvob [-short | -long] [-host "
    "hostname [-quick]]\n             [-region 'network-region-pattern']\n             "
    "['vob-tag-pattern' ... \n              | -storage vob-storage-pname ... \n              | "
    "-uuid replica-uuid]\n              | -family vob-family-uuid]\n",
    /* 115 */ "Usage: rmvob [-force] vob-storage-dir-pname ...\n",
    /* 116 */
    "Usage: reformatvob [-dump | -load] [-rm] [-force]\n                 [-host hostname -hpath "
    "host-stg-pname]\n                 vob-storage-pname\n",
    /* 117 */ "Usage: rmelem [-force] [-c comment | -cfile pname | -cq | -cqe | -nc] pname ...\n",
    /* 118 */
    "Usage: rmbranch [-c comment | -cfile pname | -cq | -cqe | -nc]\n                [-force] "
    "pname ...\n",
    /* 119 */
    "Usage: rmver [-force] [-xbranch] [-xlabel] [-xattr] [-xhlink] [-xtask] [-data]\n             "
    "[-version version-selector | -vrange low-version high-version]\n             [-c comment | "
    "-cfile pname | -cq | -cqe | -nc] pname ...\n",
    /* 120 */
    "Usage: chevent [-c comment | -cq | -cfile pname | -cqe | -nc]\n               [-append | "
    "-insert | -replace]\n             { -event [-invob vob-selector] event-id ...\n             | "
    "[-pname] pname ...\n             | object-selector ...\n             }\n",
    /* 121 */
    "Usage: ln [-slink] [-c comment | -cfile pname | -cq | -cqe | -nc]\n          [-nco [-force]] "
    "pname target-pname\n       ln [-slink] [-c comment | -cfile pname | -cq | -cqe | -nc]\n       "
    "   [-nco [-force]] pname [pname ...] target-dir-pname\n",
    /* 122 */
    "Usage: move | mv [-c comment | -cfile pname | -cq | -cqe | -nc]\n          pname "
    "target-pname\n       move | mv [-c comment | -cfile pname | -cq | -cqe | -nc]\n          "
    "pname [pname ...] target-dir-pname\n",
    /* 123 */
    "Usage: rmname [-c comment | -cfile pname | -cq | -cqe | -nc]\n              [-nco] [-force] "
    "pname ...\n",
    /* 124 */
    "Usage: find { pname ... [-depth | -nrecurse | -directory]\n            | [pname ...] -all "
    "[-visible | -nvisible]\n            | -avobs [-visible | -nvisible]\n            }\n          "
    "  [-name 'pattern']\n            [-cview]\n            [-user login-name]\n            "
    "[-group group-name]\n            [-type {f|d|l}...]\n            [-follow]\n            "
    "[-kind object-kind]\n            [-nxname]\n            [-element query]\n            "
    "[-branch query]\n            [-version query]\n            {-print | -exec command-invocation "
    "| -ok command-invocation} ...\n",
    /* 125 */
    "Usage: findmerge -graphical\n       findmerge {pname ... | [pname ...] -all | -avobs}\n       "
    "          {-ftag view-tag |-fversion version-selector | -flatest}\n                 [-depth | "
    "-nrecurse | -directory] [-follow] [-visible]\n                 <general options>\n       "
    "findmerge activity-selector ... -fcsets\n                 [-ftag view-tag |-fversion "
    "version-selector | -flatest]\n                 <general options>\n                 [-user "
    "login-name] [-group group-name] [-type {f|d|fd}]\n                 [-name 'pattern'] "
    "[-element query]\n                 [-nzero] [-nback] [-whynot] [-log log-pname]\n             "
    "    [-c checkout-comment | -cfile pname | -cq | -cqe | -nc]\n                 [-unreserved "
    "[-nmaster]] [-query | -abort | -qall | -qntrivial]\n                 [-serial] [{-btag | "
    "-fbtag } view-tag]\n                 {-print [-long | -short | -nxname]\n                 | "
    "{-merge | -okmerge} -blank_ignore\n                 | {-gmerge | -okgmerge}\n                 "
    "| -exec command-invocation\n                 | -ok command-invocation\n                 | "
    "-co\n                 } ...\n",
    /* 126 */
    "Usage: findmerge -graphical\n       findmerge {pname ... | [pname ...] -all | -avobs}\n       "
    "          {-ftag view-tag |-fversion version-selector | -flatest}\n                 [-depth | "
    "-nrecurse | -directory] [-follow] [-visible]\n                 <general options>\n       "
    "findmerge activity-selector ... -fcsets\n                 [-ftag view-tag |-fversion "
    "version-selector | -flatest]\n                 <general options>\n                 [-user "
    "login-name] [-group group-name] [-type {f|d|fd}]\n                 [-name 'pattern'] "
    "[-element query]\n                 [-nzero] [-nback] [-whynot] [-log log-pname]\n             "
    "    [-c checkout-comment | -cfile pname | -cq | -cqe | -nc]\n                 [-unreserved "
    "[-nmaster]] [-query | -abort | -qall | -qntrivial]\n                 [-serial] [{-btag | "
    "-fbtag } view-tag]\n                 {-print [-long | -short | -nxname]\n                 | "
    "{-merge | -okmerge} -blank_ignore\n                 | {-gmerge | -okgmerge}\n                 "
    "| -exec command-invocation\n                 | -ok command-invocation\n                 | "
    "-co\n                 } ...\n",
    /* 127 */
    "Usage: dump [-long]\n          { [-pname] pname ...\n          | object_selector ...\n        "
    "  }\n",
    /* 128 */
    "Usage: setevent -time date-time -user login-name [-group group-name]\n                [-name "
    "user-full-name] [-host host-name]\n       setevent [-unset]\n",
    /* 129 */
    "Usage: lsdo [-recurse] [-me] [-long | -short | -fmt format] [-zero]\n            [-stime | "
    "-sname] [-nshareable_dos] [pname ...]\n",
    /* 130 */
    "Usage: winkin [-print] [-noverwrite] [-siblings [-adirs]] [-out output-pname]\n              "
    "do-pname ...\n       winkin [-print] [-noverwrite]\n              [-recurse [-adirs] [-select "
    "do-leaf-pattern] [-ci]] do-pname ...\n",
    /* 131 */
    "Usage: rmdo do-pname ...\n       rmdo {-all | -zero} [-before date-time] [-since date-time] "
    "[pname ...]\n",
    /* 132 */
    "Usage: catcr [-recurse | -flat | -union | -check [-union] | -makefile]\n             [-select "
    "do-leaf-pattern] [-ci] [-type {f|d|l}...]\n             [-element_only] [-view_only] "
    "[-critical_only] [-name tail-pattern]\n             [-zero] [-wd] [-nxname] [-follow] [-long "
    "| -short] do-pname ...\n       catcr -scripts_only [-recurse] [-long | -short] do-pname ...\n",
    /* 133 */
    "Usage: diffcr [-recurse | -flat] [-select do-leaf-patt] [-ci] [-type {f|d|l}...]\n            "
    "  [-element_only] [-view_only] [-critical_only] [-name tail-pattern]\n              [-wd] "
    "[-nxname] [-follow] [-long | -short] do-pname do-pname\n",
    /* 134 */ "Usage: uncheckout | unco [-keep | rm] [-nsrfm] {-cact [pname ...] | pname ...}\n",
    /* 135 */
    "Usage: checkin | ci [-c comment | -cfile pname | -cq | -cqe | -nc] [-nwarn]\n                 "
    "   [-cr] [-ptime] [-keep |-rm] [-from source-pname]\n                    [-identical] {-cact "
    "| activity_selector ... | [-atomic] pname ...}\n",
    /* 136 */
    "Usage: checkout | co [-reserved] [-unreserved [-nmaster]] [-srfm]\n                     [-out "
    "dest-pname | -ndata] [-ptime]\n                     [-branch branch-pname | -version] "
    "[-nwarn]\n                     [-c comment | -cfile pname | -cq | -cqe | -nc]\n               "
    "      [-query | -nquery | -usehijack] pname ...\n",
    /* 137 */ "Usage: reserve [-c comment | -cfile pname | -cq | -cqe | -nc] [-cact] pname ...\n",
    /* 138 */
    "Usage: unreserve [-view [hostname:]view-storage-dir-pname] [-cact]\n                 [-c "
    "comment | -cfile pname | -cq | -cqe | -nc] pname ...\n",
    /* 139 */
    "Usage: lscheckout -graphical pname\nUsage: lscheckout | lsco [-long | -short | -fmt format] "
    "[-cview]\n                         [-brtype branch-type-selector] [-me | -user login-name]\n  "
    "                       [-recurse | -directory | -all | -avobs ] [-areplicas]\n                "
    "         [pname ...]\n",
    /* 140 */
    "Usage: ls [-recurse | -directory] [-long | -short] [-vob_only | -view_only]\n          "
    "[-nxname] [-visible] [pname ...]\n",
    /* 141 */
    "Usage: mkbranch [-c comment | -cfile pname | -cq | -cqe | -nc]\n                [-nwarn] "
    "[-nco] [-ptime] [-version version-selector]\n                branch-type-selector pname ...\n",
    /* 142 */
    "Usage: lshistory -graphical [-nopreferences [ [-minor] [-nco]\n                             "
    "[-user login-name]\n                             [-branch branch-type-selector] ] ]\n         "
    "                   [ [-recurse | -directory | -all | -avobs]\n                             "
    "[-pname] pname ...\n                             | object-selector ...\n                      "
    "      ]\n       lshistory [-long | -short | -fmt format] [-eventid]\n                 "
    "[-minor] [-nco] [-last [#_lines]]\n                 [-since date-time] [-me | -user "
    "login-name]\n                 [-branch branch-type-selector]\n                 [ [-recurse | "
    "-directory | -all | -avobs | -local]\n                  [-pname] pname ...\n                  "
    "| object-selector ...\n                 ]\n",
    /* 143 */
    "Usage: lsvtree -graphical [-all] [-nmerge] [-nco] pname ...\n       lsvtree [-nrecurse] "
    "[-short] [-all] [-merge] [-nco] [-obsolete]\n               [-branch branch-pname] pname "
    "...\n",
    /* 144 */ "Usage: xlsvtree [-all] [-nmerge] [-nco] pname ...\n",
    /* 145 */
    "Usage: diff -graphical [-tiny] [-hstack | -vstack] [-predecessor]\n            [-options "
    "pass-through-opts] pname ...\n       diff [-serial_format | -diff_format | -columns n]\n      "
    "      [-options pass-through-opts] [-predecessor] pname ...\n",
    /* 146 */
    "Usage: annotate [-all | -rm] [-nco] [-out pname]\n                [-short | -long | -fmt "
    "format[,hdr-format[,elide-format]]]\n                [-rmfmt rm-format] [-nheader] [-ndata | "
    "-force] pname ...\n",
    /* 147 */
    "Usage: merge {-out output-pname | -to contrib-and-result-pname}\n             { -graphical "
    "[-tiny] | \n               [-serial_format | -diff_format | -columns n]}\n             [-base "
    "pname | -insert | -delete] [-ndata | -narrows] [-replace]\n             [-query | -abort | "
    "-qall | -qntrivial]\n             [-c comment | -cfile pname | -cq | -cqe | -nc]\n            "
    " [-options pass-through-options]\n             {-version contrib-version-selector ... | "
    "contrib-pname ...}\n",
    /* 148 */
    "Usage: merge {-out output-pname | -to contrib-and-result-pname}\n             { -graphical "
    "[-tiny] | \n               [-serial_format | -diff_format | -columns n]}\n             [-base "
    "pname | -insert | -delete] [-ndata | -narrows] [-replace]\n             [-query | -abort | "
    "-qall | -qntrivial]\n             [-c comment | -cfile pname | -cq | -cqe | -nc]\n            "
    " [-options pass-through-options]\n             {-version contrib-version-selector ... | "
    "contrib-pname ...}\n",
    /* 149 */
    "Usage: xmerge {-out output-pname | -to contrib-and-result-pname}\n              [-base pname "
    "| -insert | -delete] [-ndata | -narrows] [-replace]\n              [-query | -abort | "
    "-qall]\n              [-c comment | -cfile pname | -cq | -cqe | -nc]\n              [-hstack "
    "| -vstack] [-tiny] [-options pass-through-options]\n              {-version "
    "contrib-version-selector ... | contrib-pname ...}\n",
    /* 150 */
    "Usage: rmmerge [-c comment | -cfile pname | -cq | -cqe | -nc]\n               from-pname "
    "to-pname\n",
    /* 151 */
    "Usage: mklabel [-replace] [-recurse] [-follow] [-silent] [-version version-selector]\n        "
    "       [-c comment | -cfile pname | -cq | -cqe | -nc]\n               label-type-selector "
    "pname ...\n       mklabel [-replace] [-c comment | -cfile pname | -cq | -cqe | -nc]\n         "
    "      [-select do-leaf-pattern] [-ci] [-type {f|d}...]\n               [-name tail-pattern] "
    "-config do-pname ... label-type-selector\n",
    /* 152 */
    "Usage: rmlabel [-recurse] [-follow] [-silent] [-version version-selector]\n               [-c "
    "comment | -cfile pname | -cq | -cqe | -nc]\n               label-type-selector pname ...\n",
    /* 153 */
    "Usage: mkattr [-replace] [-recurse] [-version version-selector] [-pname]\n              [-c "
    "comment | -cfile pname | -cq | -cqe | -nc]\n              {attribute-type-selector value | "
    "-default attribute-type-selector}\n              pname ...\n       mkattr [-replace] [-c "
    "comment | -cfile pname | -cq | -cqe | -nc]\n              {attribute-type-selector value | "
    "-default attribute-type-selector}\n              object-selector ...\n       mkattr "
    "[-replace] [-c comment | -cfile pname | -cq | -cqe | -nc]\n              [-select "
    "do-leaf-pattern] [-ci] [-type {f|d}...]\n              [-name tail-pattern] -config "
    "do-pname\n              {attribute-type-selector value | -default attribute-type-selector}\n",
    /* 154 */
    "Usage: rmattr [-recurse] [-c comment | -cfile pname | -cq | -cqe | -nc]\n            { "
    "[-version version-selector] [-pname]\n              attribute-type-selector pname ...\n       "
    "     | attribute-type-selector object-selector ...\n            }\n",
    /* 155 */
    "Usage: mkhlink [-unidir] [-ttext to-text] [-ftext from-text]\n               [-tpname] "
    "[-fpname] [-acquire]\n               [-c comment | -cfile pname | -cq | -cqe | -nc]\n         "
    "      hlink-type-selector from-obj-selector [to-obj-selector]\n",
    /* 156 */
    "Usage: rmhlink [-c comment | -cfile pname | -cq | -cqe | -nc]\n               hlink-selector "
    "...\n",
    /* 157 */
    "Usage: mktrigger [-c comment | -cfile pname | -cq | -cqe | -nc] [-recurse]\n                 "
    "[-ninherit | -nattach] [-force]\n                 trigger-type-selector {pname | "
    "wkf-object-selector} ...\n",
    /* 158 */
    "Usage: rmtrigger [-c comment | -cfile pname | -cq | -cqe | -nc]\n                 [-ninherit "
    "| -nattach] [-recurse]\n                 trigger-type-selector {pname | wkf-object-selector} "
    "...\n",
    /* 159 */ "Usage: quit\n",
    /* 160 */ "Usage: cd [dir-pname]\n",
    /* 161 */ "Usage: help  [-graphical] | [command-name]\n",
    /* 162 */ "Usage: man [command-name]\n",
    /* 163 */ "Usage: apropos topic ...\n",
    /* 164 */ "Usage: pwd\n",
    /* 165 */ "Usage: shell [command [args...]]\n",
    /* 166 */
    "Usage: rename [-c comment | -cfile pname | -cq | -cqe | -nc] [-acquire]\n            "
    "old-object-selector new-object-selector\n",
    /* 167 */
    "Usage: mkpool -source [-ln pool-dir-pname]\n              [-c comment | -cfile pname | -cq | "
    "-cqe | -nc] pool-selector ...\n       mkpool {-derived | -cleartext} [-ln pool-dir-pname]\n   "
    "           [-size max-kbytes reclaim-kbytes [-age hours] [-alert command]]\n              [-c "
    "comment | -cfile pname | -cq | -cqe | -nc]\n              pool-selector ...\n       mkpool "
    "-update [-size max-kbytes reclaim-kbytes] [-age hours]\n              [-alert command]\n      "
    "        [-c comment | -cfile pname | -cq | -cqe | -nc] pool-selector ...\n",
    /* 168 */
    "Usage: chpool [-force] [-c comment | -cfile pname | -cq | -cqe | -nc]\n              "
    "pool-selector pname ...\n",
    /* 169 */
    "Usage: lspool [-long | -short | -fmt format] [-obsolete]\n            [ -invob vob-selector\n "
    "           | pool-selector ...\n            ]\n",
    /* 170 */
    "Usage: rnpool [-c comment | -cfile pname | -cq | -cqe | -nc]\n              old-pool-selector "
    "new-pool-name\n",
    /* 171 */
    "Usage: rmpool [-c comment | -cfile pname | -cq | -cqe | -nc]\n              pool-selector "
    "...\n",
    /* 172 */
    "Usage: register -view [-replace]\n                [-host hostname -hpath host-stg-pname]\n    "
    "            view-storage-pname\n       register -vob [-wkfproject] [-replace]\n               "
    " [-host hostname -hpath host-stg-pname]\n                vob-storage-pname\n",
    /* 173 */ "Usage: mkregion -tag region-tag [-tcomment tag-comment] [-replace]\n",
    /* 174 */ "Usage: rmregion -tag region-tag [-rmall [-password tag-registry-password]]\n",
    /* 175 */ "Usage: lsregion [-short | -long] ['region-tag-pattern' ... ]\n",
    /* 176 */
    "Usage: space {-view | -vob } [-all] [-update]\n             [-region network-region] { -host "
    "hostname | tag ... }\n       space {-view | -vob}  [-all] [-update]\n       space -directory "
    "pname ...\n       space {-view | -vob} -generate [-scrub days] [tag ...]\n",
    /* 177 */
    "Usage: getlog -graphical [ -host hostname | -cview | -tag view-tag |\n                        "
    "   -vob pname-in-vob]\n       getlog [ -last [#_lines] | -full | -since date-time\n           "
    "     | -around date-time [#_minutes] ]\n              [ -host hostname | -cview | -tag "
    "view-tag | -vob pname-in-vob]\n              { -inquire | -all | log-name... }\n",
    /* 178 */
    "Usage: lsclients -host hostname [ -type { registry | all } ] \n                               "
    " [ -short | -long ]\n",
    /* 179 */ "Usage: hostinfo [-long] [-properties [-full]] [ hostname ...]\n",
    /* 180 */ "",
    /* 181 */
    "Usage: mktag -view -tag dynamic-view-tag [-tcomment tag-comment]\n             [-replace | "
    "-region network-region] [-nstart]\n             [-host hostname -gpath global-stg-pname]\n    "
    "         dynamic-view-storage-pname\n       mktag -view -tag snapshot-view-tag [-tcomment "
    "tag-comment]\n             [-replace | -region network-region] [-nstart]\n             [ "
    "-host hostname -gpath global-stg-pname]\n             | -ngpath [-host hostname]\n            "
    " ] snapshot-view-storage-pname\n       mktag -vob -tag vob-tag [-tcomment tag-comment]\n      "
    "       [-replace | -region network-region] [-options mount-options]\n             [-public] "
    "[-password tag-registry-password]\n             [ -host hostname -gpath global-stg-pname\n    "
    "         | -ngpath [-host hostname]\n             ] vob-storage-pname\n",
    /* 182 */
    "Usage: rmtag -view [-region network-region | -all] view-tag ...\n       rmtag -vob  [-region "
    "network-region | -all]\n                   [-password tag-registry-password] vob-tag ...\n",
    /* 183 */ "Usage: mount {[-persistent] [-options mount-options] vob-tag | -all}\n",
    /* 184 */ "Usage: mount {[-persistent] [-options mount-options] vob-tag | -all}\n",
    /* 185 */ "Usage: umount {vob-tag | -all}\n",
    /* 186 */
    "Usage: lstype -graphical [-kind type-kind] [-invob vob-selector]\nUsage: lstype [-local] "
    "[-long | -short | -fmt format | -nostatus] [-obsolete]\n            { -kind type-kind [-invob "
    "vob-selector] [-unsorted]\n            | type_selector ...\n            }\n",
    /* 187 */
    "Usage: rntype [-force] [-c comment | -cfile pname | -cq | -cqe | -nc]\n              "
    "old-type-selector new-type-name\n",
    /* 188 */
    "Usage: rmtype [-ignore] [-rmall] [-force]\n              [-c comment | -cfile pname | -cq | "
    "-cqe | -nc] type-selector ...\n",
    /* 189 */
    "Usage: mkbrtype [-replace] [-global [-acquire] | -ordinary] [-pbranch]\n                [-c "
    "comment | -cfile pname | -cq | -cqe | -nc]\n                branch-type-selector ...\n",
    /* 190 */
    "Usage: mklbtype [-replace] [-global [-acquire] | -ordinary] [-pbranch] [-shared]\n            "
    "    [-c comment | -cfile pname | -cq | -cqe | -nc]\n                label-type-selector ...\n",
    /* 191 */
    "Usage: mkattype [-replace] [-global [-acquire] | -ordinary]\n                [-vpelement | "
    "-vpbranch | -vpversion] [-shared]\n                [-vtype {integer | real | time | string | "
    "opaque}]\n                [[-gt low-value | -ge low-value]\n                 [-lt high-value "
    "| -le high-value] |\n                 -enum value[,...]]\n                [-default "
    "default-value]\n                [-c comment | -cfile pname | -cq | -cqe | -nc]\n              "
    "  attribute-type-selector ...\n",
    /* 192 */
    "Usage: mktrtype [-replace] {-element [-all] | -type | -wkfobject [-all]}\n                "
    "{-preop | -postop} opkind[,...] [-nusers login-name[,...]]\n                {-exec "
    "command-invocation |\n                 -execunix command-invocation |\n                 "
    "-execwin command-invocation |\n                 -mklabel label-type-selector |\n              "
    "   -mkattr attr-type-selector=value |\n                 -mkhlink "
    "hlink-type-selector,{to|from}=pname} ...\n                [-attype "
    "attr-type-selector[,...]]\n                [-brtype branch-type-selector[,...]]\n             "
    "   [-eltype elem-type-selector[,...]]\n                [-hltype hlink-type-selector[,...]]\n  "
    "              [-lbtype label-type-selector[,...]]\n                [-trtype "
    "trigger-type-selector[,...]]\n                [-policy policy-selector[,...]]\n               "
    " [-rolemap rolemap-selector[,...]]\n                [-project project-selector[,...] | "
    "-all]\n                [-stream stream-selector[,...] | -all]\n                [-component "
    "component-selector[,...] | -all]\n                [-folder folder-selector[,...] | -all]\n    "
    "            [-activity activity-selector[,...] | -all]\n                [-baseline "
    "baseline-selector[,...] | -all] [-print]\n                [-c comment | -cfile pname | -cq | "
    "-cqe | -nc] type-selector ...\n",
    /* 193 */
    "Usage: chtype [-c comment | -cfile pname | -cq | -cqe | -nc] [-force]\n              [-pname] "
    "type-selector {pname ... | object-selector ...}\n",
    /* 194 */
    "Usage: cptype [-c comment | -cfile pname | -cq | -cqe | -nc]\n              [-replace] "
    "existing-type-selector new-type-selector\n",
    /* 195 */
    "Usage: lock [-replace] [-nusers login-name[,...] | -obsolete] [-version]\n            [-c "
    "comment | -cfile pname | -cq | -cqe | -nc]\n          { [-pname] pname ...\n          | "
    "object_selector ...\n          }\n",
    /* 196 */
    "Usage: unlock [-version] [-c comment | -cfile pname | -cq | -cqe | -nc]\n            { "
    "[-pname] pname ...\n            | object_selector ...\n            }\n",
    /* 197 */
    "Usage: lslock [-local] [-long | -short | -fmt format] [-obsolete]\n            [ [-all] "
    "[-pname] pname ...\n            | [object_selector ...]\n            ]\n",
    /* 198 */
    "Usage: checkvob [-view view-tag] [-log log-dir-pname]\n                [-fix [-force] "
    "[-ignore]]\n                [-data] [-protections] [-debris] [-setup]\n              { -pool "
    "[-trssize max-transaction-size] [-source] [-derived] [-cleartext]\n                      "
    "{vob-stg-pname | pname-in-vob}\n              | [-lock] pname ...\n              }\n       "
    "checkvob -hlinks [-to | -from] [-hltype hltype-selector]\n                [-force] [-pname] "
    "object_selector ...\n       checkvob -global [-log log-pname] [-fix [-force]]\n               "
    " [-acquire] [-protections] [-lock | -unlock]\n                {vob-selector | "
    "global-type-selector}\n       checkvob -wkf [-view view-tag] [-log log-dir-pname]\n           "
    "     [-fix [-force]] [-verbose] [-pxm_only | -vob_only]\n                [-component "
    "component-selector]\n                object-selectors ...\n       checkvob -wkf [-fix "
    "[-force]] [-log log-dir-pname]\n                -pxm_dbname user-database-name\n              "
    "  {-project | -activity} ov-display-name\n       checkvob -evil_twin [-view view-tag] "
    "vob-tag\n       checkvob -rolemap_protect [-view view-tag] [-fix] vob-tag\n",
    /* 199 */
    "Usage: mkws [-view view-tag] [-c comment | -cfile pname | -cq | -cqe | -nc]\n            "
    "workspace-name ...\n",
    /* 200 */ "Usage: mvws workspace-name new-workspace-parent-dir-pname\n",
    /* 201 */ "Usage: rmws [-force] workspace-name ...\n",
    /* 202 */ "Usage: setws workspace-name\n",
    /* 203 */ "Usage: lsws [-long | -short] [workspace-name ...]\n",
    /* 204 */ "Usage: lslocal [-recurse] [-long | -short] [pname ...]\n",
    /* 205 */ "Usage: get -to dest-pname pname\n",
    /* 206 */
    "Usage: put [-c comment | -cfile pname | -cq | -cqe | -nc]\n           [-ptime] pname ...\n",
    /* 207 */ "Usage: wshell workspace-name [command [args...]]\n",
    /* 208 */ "Usage: make [-f makefile-pname ...] [make-option ...] [target ...]\n",
    /* 209 */ "",
    /* 210 */ "Usage: debug [-on | -off] [facility ...]\n",
    /* 211 */
    "Usage: import [-c comment | -cfile pname | -cq | -cqe | -nc]\n              [-recurse] "
    "source-pname ... target-dir-pname\n",
    /* 212 */
    "Usage: lsvtree -graphical [-all] [-nmerge] [-nco] pname ...\n       lsvtree [-nrecurse] "
    "[-short] [-all] [-merge] [-nco] [-obsolete]\n               [-branch branch-pname] pname "
    "...\n",
    /* 213 */ "Usage: xlsvtree [-all] [-nmerge] [-nco] pname ...\n",
    /* 214 */ "Usage: man [command-name]\n",
    /* 215 */
    "Usage: mktag -view -tag dynamic-view-tag [-tcomment tag-comment]\n             [-replace | "
    "-region network-region] [-nstart]\n             [-host hostname -gpath global-stg-pname]\n    "
    "         dynamic-view-storage-pname\n       mktag -view -tag snapshot-view-tag [-tcomment "
    "tag-comment]\n             [-replace | -region network-region] [-nstart]\n             [ "
    "-host hostname -gpath global-stg-pname]\n             | -ngpath [-host hostname]\n            "
    " ] snapshot-view-storage-pname\n       mktag -vob -tag vob-tag [-tcomment tag-comment]\n      "
    "       [-replace | -region network-region] [-options mount-options]\n             [-public] "
    "[-password tag-registry-password]\n             [ -host hostname -gpath global-stg-pname\n    "
    "         | -ngpath [-host hostname]\n             ] vob-storage-pname\n",
    /* 216 */
    "Usage: diff -graphical [-tiny] [-hstack | -vstack] [-predecessor]\n            [-options "
    "pass-through-opts] pname ...\n       diff [-serial_format | -diff_format | -columns n]\n      "
    "      [-options pass-through-opts] [-predecessor] pname ...\n",
    /* 217 */
    "Usage: merge {-out output-pname | -to contrib-and-result-pname}\n             { -graphical "
    "[-tiny] | \n               [-serial_format | -diff_format | -columns n]}\n             [-base "
    "pname | -insert | -delete] [-ndata | -narrows] [-replace]\n             [-query | -abort | "
    "-qall | -qntrivial]\n             [-c comment | -cfile pname | -cq | -cqe | -nc]\n            "
    " [-options pass-through-options]\n             {-version contrib-version-selector ... | "
    "contrib-pname ...}\n",
    /* 218 */
    "Usage: mkview -tag dynamic-view-tag [-tcomment tag-comment] [-tmode text-mode]\n              "
    "[-region network-region | -stream stream-selector]\n              [-shareable_dos | "
    "-nshareable_dos] [-cachesize size]\n              { -stgloc {view-stgloc-name | -auto}\n      "
    "        | [-host hostname -hpath host-stg-pname -gpath global-stg-pname]\n                "
    "dynamic-view-storage-pname\n              }\n       mkview -snapshot [-tag "
    "snapshot-view-tag]\n              [-tcomment tag-comment] [-tmode text-mode]\n              "
    "[-cachesize size] [-ptime] [-stream stream-selector]\n              [ -stgloc "
    "view-stgloc-name\n              | -colocated_server [-host hostname -hpath "
    "host-snapshot-view-pname -gpath global-snapshot-view-pname]\n              | -vws "
    "view-storage-pname [-host hostname -hpath host-stg-pname -gpath global-stg-pname]\n           "
    "   ] snapshot-view-pname\n",
    /* 219 */ "The -global flag is obsolete; -global has been replaced by -all.\n",
    /* 220 */ "Global types are not supported for trigger types.\n",
    /* 221 */
    "Usage: lstype -graphical [-kind type-kind] [-invob vob-selector]\nUsage: lstype [-local] "
    "[-long | -short | -fmt format | -nostatus] [-obsolete]\n            { -kind type-kind [-invob "
    "vob-selector] [-unsorted]\n            | type_selector ...\n            }\n",
    /* 222 */
    "Usage: lscheckout -graphical pname\nUsage: lscheckout | lsco [-long | -short | -fmt format] "
    "[-cview]\n                         [-brtype branch-type-selector] [-me | -user login-name]\n  "
    "                       [-recurse | -directory | -all | -avobs ] [-areplicas]\n                "
    "         [pname ...]\n",
    /* 223 */
    "Usage: update -graphical [pname ...]\n       update [-print] [-force] [-overwrite | "
    "-noverwrite | -rename]\n                [-ctime | -ptime] [-log pname] [pname ...]\n       "
    "update -add_loadrules [-print] [-force] [-overwrite | -noverwrite | -rename]\n                "
    "[-ctime | -ptime] [-log pname] pname [...]\n",
    /* 224 */ "Usage: get -to dest-pname pname\n",
    /* 225 */
    "Usage: relocate [-force] [-qall] [-log log-pname] [-update]\n                pname [pname "
    "...] target-dir-pname\n",
    /* 226 */
    "Usage: dospace [-update] [-since date-time] [-before date-time]\n               [-references "
    "{0,1,n}] [-top number | -all] [-size size]\n               [-region network-region] [-pool "
    "pool-selector] vob-tag...\n       dospace [-update] -dump vob-tag...\n       dospace "
    "-generate [-scrub days] [vob-tag...]\n",
    /* 227 */ "Reference count must be specified.\n",
    /* 228 */ "Pool or vob must be specified.\n",
    /* 229 */
    "Usage: rmview [-force] {-tag dynamic-view-tag | dynamic-view-storage-pname}\n       rmview "
    "[-force] {snapshot-view-pname | snapshot-view-storage-pname}\n       rmview [-force] [-vob "
    "pname-in-vob | -avobs | -all] -uuid view-uuid\n",
    /* 230 */
    "Usage: protectview [-force] [-chown login-name] [-chgrp group-name]\n                  "
    "[-add_group group-name[,...]]\n                  [-delete_group group-name[,...]]\n           "
    "       view-storage-dir-pname ...\n",
    /* 231 */ "Must supply one of -chown, -chgrp, -chmod, -add_group, -delete_group\n",
    /* 232 */ "The -vws option applies only when creating a snapshot view.\n",
    /* 233 */ "The %s option may not be specified without -recurse or -siblings.\n",
    /* 234 */
    "Usage: findfixes { pname ...\n                 | [pname ...] -all [-visible | -nvisible]\n    "
    "             | -avobs [-visible | -nvisible]\n                 }\n                 [-depth | "
    "-nrecurse | -directory] [-follow]\n                 -fversion version-selector [-tversion "
    "version-selector]\n",
    /* 235 */ "-fversion must be specified.\n",
    /* 236 */ "",
    /* 237 */
    "Usage: lsstgloc [-view | -vob] [-short | -long]\n                [-region network-region] "
    "[-host hostname]\n                [ 'stgloc-name-pattern' ...\n                | -storage "
    "stgloc-pname\n                ]\n",
    /* 238 */
    "Usage: update -graphical [pname ...]\n       update [-print] [-force] [-overwrite | "
    "-noverwrite | -rename]\n                [-ctime | -ptime] [-log pname] [pname ...]\n       "
    "update -add_loadrules [-print] [-force] [-overwrite | -noverwrite | -rename]\n                "
    "[-ctime | -ptime] [-log pname] pname [...]\n",
    /* 239 */
    "Usage: register -view [-replace]\n                [-host hostname -hpath host-stg-pname]\n    "
    "            view-storage-pname\n       register -vob [-wkfproject] [-replace]\n               "
    " [-host hostname -hpath host-stg-pname]\n                vob-storage-pname\n",
    /* 240 */
    "Usage: unregister -vob {-uuid uuid | vob-storage-dir-pname}\n       unregister -view {-uuid "
    "uuid | view-storage-dir-pname}\n",
    /* 241 */ "-view or -vob must be specified.\n",
    /* 242 */
    "Usage: chview {[-cachesize size] [-shareable_dos | -nshareable_dos]\n               "
    "[-readonly | -readwrite]\n               [-stream stream-selector [-force]]}\n              "
    "{-cview | view-tag}\n",
    /* 243 */ "The %s option may not be specified without -properties.\n",
    /* 244 */ "Usage: lssite [-inquire | setting-name]\n",
    /* 245 */
    "Usage: setsite [-password registry-password] setting-name=value\n       setsite [-password "
    "registry-password] setting-name=\n",
    /* 246 */ "setting-name=value or setting-name= must be specified.\n",
    /* 247 */ "A setting-name may not be specified with -inquire.\n",
    /* 248 */ "Size must be specified.\n",
    /* 249 */ "Scheduler operation must be specified.\n",
    /* 250 */ "Job Id or name required.\n",
    /* 251 */
    "Usage: schedule [-host hostname] [-force]\n                { -edit [-schedule | -acl]\n       "
    "         | -get [-schedule | -job job_id_or_name | -tasks | -acl]\n                | -set "
    "[-schedule | -acl] defn_file_pname\n                | {-delete | -run | -wait | -status} "
    "job_id_or_name\n                }\n",
    /* 252 */ "The -acquire option may not be specified without -global.\n",
    /* 253 */ "",
    /* 254 */ "The -nmaster option requires the -unreserved option.\n",
    /* 255 */
    "Usage: reqmaster [-c comment | -cq | -nc]\n                 { -acl [-edit | -set pname | "
    "-get] vob-selector\n                 | {-enable | -disable} vob-selector\n                 | "
    "{-deny | -allow} [-instances] branchtype-selector ...\n                 | {-deny | -allow} "
    "branch-pname ...\n                 | [-list] {[branch-pname ...][branch-type-selector ...]}\n "
    "                }\n",
    /* 256 */
    "Usage: mkactivity [-c comment | -cfile pname | -cq | -cqe | -nc]\n                  "
    "[-headline headline] [-in stream-selector] [-nset] [-force]\n                  [-tasks "
    "task-selector[,...]]\n                  [activity-selector ... ] \n",
    /* 257 */
    "Usage: mkfolder [-c comment | -cfile pname | -cq | -cqe | -nc]\n                -in "
    "folder-selector [folder-selector ...]\n",
    /* 258 */
    "Usage: mkproject [-c comment | -cfile pname | -cq | -cqe | -nc]\n                 [-modcomp "
    "component-selector[,...]]\n                 [-policy policy-keyword[,...]]\n                 "
    "[-npolicy policy-keyword[,...]]\n                 [-spolicy policy-keyword[,...]]\n           "
    "      [-model {SIMPLE | DEFAULT}]\n                 [-pxmenable user-database-name "
    "[-connection pxm-connection] ]\n                 [-blname_template "
    "baseline-naming-template]\n                 -in folder-selector [project-selector ...]\n      "
    " mkproject -template [-c comment | -cfile pname | -cq | -cqe | -nc]\n                 "
    "[-modcomp component-selector[,...]]\n                 [-policy policy-keyword[,...]]\n        "
    "         [-npolicy policy-keyword[,...]]\n                 [-spolicy policy-keyword[,...]]\n  "
    "               [-blname_template baseline-naming-template]\n                 [-custom "
    "pname]\n",
    /* 259 */
    "Usage: mkstream -integration -in project-selector [-target stream-selector]\n                "
    "[-c comment | -cfile pname | -cq | -cqe | -nc]\n                [-baseline "
    "baseline-selector[,...]]\n                [-policy policy-keyword[,...]] [-npolicy "
    "policy-keyword[,...]]\n                [stream-selector ...]\n       mkstream -in "
    "{project-selector | stream-selector}\n                [-c comment | -cfile pname | -cq | -cqe "
    "| -nc]\n                [-baseline baseline-selector[,...]]\n                [-amodcomp "
    "component-selector[,...]]\n                [-policy policy-keyword[,...]] [-npolicy "
    "policy-keyword[,...]]\n                [-readonly] [stream-selector ...]\n       mkstream "
    "-template [-c comment | -cfile pname | -cq | -cqe | -nc]\n                [-policy "
    "policy-keyword[,...]]\n                [-npolicy policy-keyword[,...]]\n",
    /* 260 */
    "Usage: setactivity [-c comment | -cfile pname | -cq | -nc]\n                   [-view "
    "view-tag]\n                   {-none | -tasks task-selector[,...] | activity-selector}\n",
    /* 261 */ "Folder selector required.\n",
    /* 262 */ "Project selector required.\n",
    /* 263 */ "Stream selector required.\n",
    /* 264 */ "Activity selector required.\n",
    /* 265 */ "Missing change options.\n",
    /* 266 */ "\n",
    /* 267 */ "Baseline or stream selector must be specified.\n",
    /* 268 */
    "Usage: chfolder [-c comment | -cfile pname | -cq | -cqe | -nc]\n                -to "
    "folder-selector\n                folder-selector ... \n",
    /* 269 */
    "Usage: chproject [-c comment | -cfile pname | -cq | -cqe | -nc]\n                 {[-amodcomp "
    "component-selector[,...]]\n                  [-dmodcomp component-selector[,...]] [-to "
    "folder-selector]]\n                  [-rebase_level promotion-level]\n                  "
    "[-policy policy-keyword[,...]]\n                  [-npolicy policy-keyword[,...]]\n           "
    "       [-spolicy policy-keyword[,...]]\n                  [-pxmenable user-database-name "
    "[-connection pxm-connection] | -npxmenable]\n                  [-blname_template "
    "baseline-naming-template]}\n                  {project-selector ... | -cview}\n       "
    "chproject -template [-c comment | -cfile pname | -cq | -cqe | -nc]\n                  "
    "{[-amodcomp component-selector[,...]]\n                  [-dmodcomp "
    "component-selector[,...]]\n                  [-policy policy-keyword[,...]]\n                 "
    " [-npolicy policy-keyword[,...]]\n                  [-spolicy policy-keyword[,...]]\n         "
    "         [-blname_template baseline-naming-template]\n                  [-custom pname]}\n",
    /* 270 */
    "Usage: chstream [-c comment | -cfile pname | -cq | -cqe | -nc]\n                [-target "
    "stream-selector | -ntarget] [-generate]\n                [-amodcomp component-selector[,...]] "
    "[-dmodcomp component-selector[,...]]\n                [-policy policy-keyword[,...]]\n        "
    "        [-npolicy policy-keyword[,...]]\n                [-recommended "
    "{baseline-selector[,...] | -default} | -nrecommended]\n                {stream-selector ... | "
    "-cview}\n       chstream -template [-c comment | -cfile pname | -cq | -cqe | -nc]\n           "
    "      [-policy policy-keyword[,...] [-npolicy policy-keyword[,...]]\n",
    /* 271 */
    "Usage: chactivity [-c comment | -cfile pname | -cq | -cqe | -nc]\n                  { "
    "[-headline headline activity-selector ... ] |\n                  [-fcset "
    "src-activity-selector -tcset dest-activity-selector\n                  version-pname ...]\n   "
    "    chactivity -tasks {-add_task task-selector[,...] |\n                  -remove_task "
    "task-selector[,...] | -rmall} \n                  activity-selector[,...]\n       chactivity "
    "[-view view-tag] -ovaction {-cact | activity-selector ...}\n",
    /* 272 */ "Missing to or from change set activity selector.\n",
    /* 273 */ "Change set and headline options are mutually exclusive options.\n",
    /* 274 */
    "Usage: mkcomp [-c comment | -cfile pname | -cq | -nc]\n              {-root root-dir-pname | "
    "-nroot} component-selector\n",
    /* 275 */
    "Usage: rmcomp [-c comment | -cfile pname | -cq | -cqe | -nc]\n              [-force] "
    "component-selector ...\n",
    /* 276 */
    "Usage: lscomp [-short | -long | -fmt format | -tree] [-obsolete]\n              [-invob "
    "vob-selector | component-selector ...]\n",
    /* 277 */
    "Usage: mkbl [-c comment | -cfile pname | -cq | -nc]\n            [-component "
    "component-selector[,...] [-identical] |\n             -all [-identical] | -activities "
    "activity_selector[,...]]\n            [-nlabel | -incremental | -full] [-view view-tag]\n     "
    "       basename\n       mkbl [-c comment | -cfile pname | -cq | -nc]\n            -component "
    "component-selector [-view view-tag]\n            {[-adepends_on "
    "depend-component-selector[,...]]\n            [-ddepends_on "
    "depend-component-selector[,...]]}\n            [-nlabel | -incremental | -full] [-nact]\n     "
    "       basename\n       mkbl [-c comment | -cfile pname | -cq | -nc]\n            -import "
    "[-component component-selector[,...]]\n            label-type-selector ...\n       mkbl [-c "
    "comment | -cfile pname | -cq | -nc]\n            -clone baseline-selector [-view view-tag] "
    "basename\n",
    /* 278 */
    "Usage: rmbl [-c comment | -cfile pname | -cq | -cqe | -nc]\n            [-force] [-ignore] "
    "baseline-selector ...\n",
    /* 279 */
    "Usage: chbl [-c comment | -cfile pname | -cq | -cqe | -nc]\n            { [[-incremental | "
    "-full] [-nrecurse]] [-level promotion-level] }\n            baseline-selector ...\n",
    /* 280 */
    "Usage: lsbl [-short | -long | -fmt format | -tree |-member_of [-recurse]]\n            "
    "[-level promotion-level | [-ltlevel promotion-level]\n            [-gtlevel promotion-level] "
    "] [-component component-selector]\n            [-obsolete] [-stream stream-selector | "
    "-cview]\n       lsbl [-short | -long | -fmt format | -tree |-member_of [-recurse]]\n          "
    "  [-obsolete] baseline-selector ...\n",
    /* 281 */
    "Usage: diffbl [-activities] [-versions | -elements] [-baselines]\n              [-first_only] "
    "[-nrecurse] [-nmerge]\n              {baseline-selector1 | stream-selector1}\n              "
    "{baseline-selector2 | stream-selector2}\n       diffbl -predecessor [-activities] [-versions "
    "| -elements]\n              [-nrecurse] [-nmerge] baseline-selector\n       diffbl -graphical "
    "baseline-selector1 baseline-selector2\n       diffbl -graphical -predecessor "
    "baseline-selector\n",
    /* 282 */ "Component name must be specified.\n",
    /* 283 */ "Baseline name must be specified.\n",
    /* 284 */ "Label type selector must be specified.\n",
    /* 285 */ "Promotion level must be specified.\n",
    /* 286 */
    "Usage: lsactivity [-short | -long | -fmt format |\n                   -ancestor [-fmt format] "
    "[-depth depth] ] [-obsolete]\n                  [-invob vob-selector | -in stream-selector "
    "[-recurse] |\n                   activity-selector ... |\n                  [[-cact | -me | "
    "-user username] [-view view-tag | -cview]] ]\n       lsactivity -contrib activity-selector "
    "...\n       lsactivity -find [-provider provider_name] \n                  [-in "
    "stream-selector | -view view-tag | -cview | \n                   activity-selector] \n",
    /* 287 */
    "Usage: lsfolder [-short | -long | -fmt format |\n                  -tree [-fmt format] "
    "[-depth depth] |\n                  -ancestor [-fmt format] [-depth depth] ] [-obsolete]\n    "
    "             [-invob vob-selector | -in folder-selector [-recurse] |\n                  -view "
    "view-tag | -cview | folder-selector ...]\n",
    /* 288 */
    "Usage: lsproject [-short | -long | -fmt format |\n                   -tree [-fmt format] "
    "[-depth depth] |\n                   -ancestor [-fmt format] [-depth depth] ] [-obsolete]\n   "
    "               [-invob vob-selector | -in folder-selector [-recurse] |\n                   "
    "-view view-tag | -cview | project-selector ...]\n       lsproject -template [-long | -custom] "
    "[-invob vob-selector]\n",
    /* 289 */
    "Usage: lsstream [-short | -long | -fmt format |\n                  -tree [-fmt format] "
    "[-depth depth] |\n                  -ancestor [-fmt format] [-depth depth] ] [-obsolete]\n    "
    "             [-invob vob-selector |\n                  -in {project-selector | "
    "stream-selector [-recurse]} |\n                  -view view-tag | -cview | stream-selector "
    "...]\n       lsstream -template [-long] [-invob vob-selector]\n",
    /* 290 */
    "Usage: chflevel [-force] [-override] -family feature-level vob-selector\n       chflevel "
    "-replica feature-level replica-selector\n       chflevel [-force] -auto\n",
    /* 291 */ "The -replica and -family switches need to be followed with an integer.\n",
    /* 292 */ "View property (-cachesize, etc) must be specified.\n",
    /* 293 */
    "Usage: lsreplica [-long | -short | -fmt format]\n                 [ -siblings\n               "
    "  | [-siblings] -invob vob-selector\n                 | [-inreplicas {-all | replica[,...]}] "
    "replica-selector ... \n                 ]\n",
    /* 294 */
    "Usage: deliver -graphical [-stream stream-selector] [-to integration-view-tag]\n              "
    " [-target stream-selector]\n               [-query | -qall]\n       deliver -status [ -long ] "
    "[-stream stream-selector]\n       deliver -cancel [-stream stream-selector]\n               "
    "[-reset -to new-integration-view-tag [-rmviewref] ]\n       deliver -preview [ -short | -long "
    "]\n               [-stream stream-selector] [-to integration-view-tag]\n               "
    "[-target stream-selector]\n               [-cact | -activities activity-selector,... |\n      "
    "          -baseline baseline-selector,...]\n       deliver [-stream stream-selector] [-to "
    "integration-view-tag]\n               [-target stream-selector]\n               [-activities "
    "activity-selector,... |\n                -baseline baseline-selector,...] [-complete]\n       "
    "        [-gmerge | -ok] [-query | -abort | -qall | -qntrivial]\n               [-serial] "
    "[-force]\n       deliver { -resume | -complete } [-stream stream-selector]\n               "
    "[-reset -to new-integration-view-tag [-rmviewref] ]\n               [-gmerge | -ok] [-query | "
    "-abort | -qall | -qntrivial]\n               [-serial] [-force]\n",
    /* 295 */ "\n",
    /* 296 */
    "Usage: rebase -graphical [-view development-view-tag] [-stream stream-selector]\n             "
    " [-query | -qall]\n       rebase -status [ -long ]\n              [-view "
    "development-view-tag] [-stream stream-selector]\n              [-force]\n       rebase "
    "-cancel [-stream stream-selector]\n              [-reset -view new-development-view-tag "
    "[-rmviewref] ]\n              [-force]\n       rebase -preview [ -short | -long ]\n           "
    "   [-view development-view-tag] [-stream stream-selector]\n              { -recommended |\n   "
    "             {-baseline baseline-selector[,...] -dbaseline baseline-selector[,...] }}\n       "
    "rebase { -recommended |\n                {-baseline baseline-selector[,...] -dbaseline "
    "baseline-selector[,...] }}\n              [-view development-view-tag] [-stream "
    "stream-selector] [-complete]\n              [-gmerge | -ok] [-query | -abort | -qall | "
    "-qntrivial] [-serial]\n       rebase { -resume | -complete } [-stream stream-selector]\n      "
    "        [-reset -view new-development-view-tag [-rmviewref] ]\n              [-gmerge | -ok] "
    "[-query | -abort | -qall | -qntrivial] [-serial]\n",
    /* 297 */ "Reference count must be \"0\", \"1\" or \"n\".\n",
    /* 298 */
    "Usage: setplevel [-c comment | -cfile pname | -cq | -nc]\n                 [-invob "
    "vob-selector] -default promotion-level\n                 promotion-level ...\n",
    /* 299 */ "-override is valid only with -family.\n",
    /* 300 */ "-force is valid only with -family or -auto.\n",
    /* 301 */ "Usage: file [-invob pname ] [-all] pname...\n",
    /* 302 */ "The %s option applies only when creating a dynamic view.\n",
    /* 303 */ "At least one load rule pathname must be specified.\n",
    /* 304 */ "WKF commands are not supported in Pemmit.\n",
    /* 305 */ "-mergetype requires argument.\n",
    /* 306 */ "Invalid argument to -mergetype.\n",
    /* 307 */
    "Usage: rmfolder [-c comment | -cfile pname | -cq | -cqe | -nc]\n                [-force] "
    "folder-selector ... \n",
    /* 308 */
    "Usage: rmproject [-c comment | -cfile pname | -cq | -cqe | -nc]\n                 [-force] "
    "project-selector ... \n       rmproject -template [-c comment | -cfile pname | -cq | -cqe | "
    "-nc]\n                 [-force]\n",
    /* 309 */
    "Usage: rmactivity [-c comment | -cfile pname | -cq | -cqe | -nc]\n                  [-force] "
    "activity-selector ... \n",
    /* 310 */
    "Usage: rmstream [-c comment | -cfile pname | -cq | -cqe | -nc]\n                [-force] "
    "stream-selector ... \n       rmstream -template [-c comment | -cfile pname | -cq | -cqe | "
    "-nc]\n                 [-force]\n",
    /* 311 */ "Policy name(s) must be specified.\n",
    /* 312 */
    "Usage: reformatvob [-dump | -load] [-rm] [-force]\n                 [-host hostname -hpath "
    "host-stg-pname]\n                 vob-storage-pname\n",
    /* 313 */ "The -scripts_only options may not be specified with %s.\n",
    /* 314 */
    "Usage: mkview [-snapshot] [-tag snapshot-view-tag]\n              [-tcomment tag-comment] "
    "[-tmode text-mode]\n              [-ptime] [-stream stream-selector]\n              [-stgloc "
    "view-stgloc-name]\n              snapshot-view-pname\n",
    /* 315 */
    "Usage: lsview [-short | -long]\n              [-properties [-full | -text_mode] | -age]\n     "
    "         [-cview | 'view-tag-pattern' ... \n               | -storage view-storage-pname ... "
    "\n               | -uuid view-uuid]\n",
    /* 316 */ "The %s option applies only when creating a snapshot view.\n",
    /* 317 */ "Server Storage Location name must be specified.\n",
    /* 318 */
    "Usage: register -view [-replace] view-storage-pname\n       register -vob [-wkfproject] "
    "[-replace] vob-storage-pname\n",
    /* 319 */
    "Usage: space {-view | -vob } [-all] [-update]\n             [tag ... ]\n       space "
    "-directory pname ...\n       space {-view | -vob} -generate [-scrub days] [tag ...]\n",
    /* 320 */
    "Usage: mktag -view -tag snapshot-view-tag [-tcomment tag-comment]\n             [-replace] "
    "[-nstart] snapshot-view-storage-pname\n       mktag -vob -tag vob-tag [-tcomment "
    "tag-comment]\n             [-replace] vob-storage-pname\n",
    /* 321 */ "Usage: rmtag {-view | -vob} tag ...\n",
    /* 322 */
    "Usage: mkstgloc -view | -vob [-force] [-comment comment]\n                [-region "
    "network-region]\n                [ -host hostname -hpath host-stg-pname -gpath "
    "global-stg-pname\n                | -ngpath [-host hostname -hpath host-stg-pname]\n          "
    "      ] stgloc-name stgloc-pname\n",
    /* 323 */
    "Usage: mkstgloc -view | -vob [-force] [-comment comment]\n                stgloc-name "
    "stgloc-pname\n",
    /* 324 */
    "Usage: rmstgloc [-all] [-region network-region]\n                { stgloc-name\n              "
    "  | -storage stgloc-pname\n                }\n",
    /* 325 */
    "Usage: rmstgloc { stgloc-name\n                | -storage stgloc-pname\n                }\n",
    /* 326 */
    "Usage: lsstgloc [-view | -vob] [-short | -long]\n                [ 'stgloc-name-pattern' "
    "...\n                | -storage stgloc-pname\n                ]\n",
    /* 327 */
    "Usage: mkvob -tag vob-tag [-wkfproject]\n             [-c comment | -cfile pname | -cq | -cqe "
    "| -nc]\n             [-tcomment tag-comment]\n             [-stgloc vob-stgloc-name]\n",
    /* 328 */ "Server Storage Location directory pathname must be specified.\n",
    /* 329 */ "Pathname to server storage area must be specified.\n",
    /* 330 */
    "Usage: lsvob -graphical [-region network-region]\n       lsvob [-short | -long] [-host "
    "hostname [-quick]]\n             [-region 'network-region-pattern']\n             "
    "['vob-tag-pattern' ... \n              | -storage vob-storage-pname ... \n              | "
    "-uuid replica-uuid]\n              | -family vob-family-uuid]\n",
    /* 331 */
    "Usage: reformatvob [-dump | -load] [-rm] [-force]\n                 [-host hostname -hpath "
    "host-stg-pname]\n                 vob-storage-pname\n",
    /* 332 */ "Usage: reformatvob [-dump | -load] [-rm] [-force] vob-storage-pname\n",
    /* 333 */
    "Usage: getlog -graphical [ -host hostname | -cview | -tag view-tag |\n                        "
    "   -vob pname-in-vob]\n       getlog [ -last [#_lines] | -full | -since date-time\n           "
    "     | -around date-time [#_minutes] ]\n              [ -host hostname | -cview | -tag "
    "view-tag | -vob pname-in-vob]\n              { -inquire | -all | log-name... }\n",
    /* 334 */ "Usage: lsclients [ -short | -long ]\n",
    /* 335 */
    "Usage: schedule [-force]\n                { -edit [-schedule | -acl]\n                | -get "
    "[-schedule | -job job_id_or_name | -tasks | -acl]\n                | -set [-schedule | -acl] "
    "defn_file_pname\n                | {-delete | -run | -wait | -status} job_id_or_name\n        "
    "        }\n",
    /* 336 */
    "Usage: getcache -view [-all | -short] [-reset] {-cview | view_tag}\n       getcache -view "
    "-site\n       getcache -view -host\n",
    /* 337 */
    "Usage: setcache -view {-default | -cachesize size} {-cview | view-tag}\n       setcache -view "
    "-host {-default | -cachesize size}\n       setcache -view -site {-default | -cachesize "
    "size}\n                      [-password registry-password]\n",
    /* 338 */
    "Usage: getlog -graphical\n       getlog [ -last [#_lines] | -full | -since date-time\n        "
    "        | -around date-time [#_minutes] ]\n              { -inquire | -all | log-name... }\n",
    /* 339 */
    "Usage: lsvob -graphical\n       lsvob [-short | -long]\n             ['vob-tag-pattern' ... "
    "\n              | -storage vob-storage-pname ... \n              | -uuid vob-uuid]\n",
    /* 340 */ "Cannot create a read only integration stream.\n",
    /* 341 */
    "Setting the default deliver target option is only valid when creating an integration "
    "stream.\n",
    /* 342 */
    "Usage: setcache -view {-default | -cachesize size} {-cview | view-tag}\n       setcache -view "
    "-host {-default | -cachesize size}\n       setcache -view -site {-default | -cachesize "
    "size}\n                      [-password registry-password]\n       setcache -kfs [-zone "
    "zonename] [-persistent | -persistent_only]\n                      { -regdnc cnt | -noentdnc "
    "cnt | -dirdnc cnt\n                      | -vobfreemax cnt | -cvpfreemax cnt | -rpchandles "
    "cnt\n                      | -vobfreemin cnt | -cvpfreemin cnt\n                      | "
    "-mnmax cnt | { -cto | -ncto }\n                      | { -acache | -nacache } | { -dncache | "
    "-ndncache }\n                      | { -rlcache | -nrlcache } \n                      | { "
    "-rdrcache | -nrdrcache } \n                      | { -rvcache | -nrvcache } } ...\n       "
    "setcache -kfs [-zone zonename] {-persistent | -persistent_only}\n                      "
    "{-readdir_blocks cnt | -scalefactor val} ...\n       setcache -kfs [-zone zonename] "
    "{-persistent | -persistent_only} -default\n       setcache -kfs -expected_zone_count cnt\n",
    /* 343 */
    "Usage: getcache -view [-all | -short] [-reset] {-cview | view_tag}\n       getcache -view "
    "-site\n       getcache -view -host\n       getcache -kfs [-persistent] | { [-short] [-reset] "
    "}\n",
    /* 344 */ "The %s option may not be specified without -host.\n",
    /* 345 */ "The OV database name must be specified.\n",
    /* 346 */ "The OV display name must be specified.\n",
    /* 347 */ "Can either check WKF vob or OV database.\n",
    /* 348 */ "Scaling factor can only be set as a persistent parameter.\n",
    /* 349 */ "Directory block cache size can only be set as a persistent parameter.\n",
    /* 350 */ "Baseline naming template must be specified.\n",
    /* 351 */
    "Usage: mkeltype [-replace] [-global [-acquire] | -ordinary]\n                -supertype "
    "elem-type-selector [-manager mgr-name]\n                [-ptime] [-mergetype {auto | user | "
    "never | copy}]\n                [-c comment | -cfile pname | -cq | -cqe | -nc]\n              "
    "  element-type-selector ...\n",
    /* 352 */
    "Usage: mkhltype [-replace] [-global [-acquire] | -ordinary]\n                [-shared] [-c "
    "comment | -cfile pname | -cq | -cqe | -nc]\n                hlink-type-selector ...\n",
    /* 353 */ "The -invob option may not be used when specifying a directory pathname.\n",
    /* 354 */ "At least one replica name to contact is required (or -inreplicas -all).\n",
    /* 355 */ "Usage: serveradmin { -enable | -disable } server_name\n",
    /* 356 */ "-remote_admin and -nremote_admin may not be specified with any other options.\n",
    /* 357 */ "Server name must be specified.\n",
    /* 358 */ "Must specify -enable or -disable.\n",
    /* 359 */ "The transaction size must be specified.\n",
    /* 360 */ "The blank_ignore flag must be used with -merge, -okmerge, -gmerge, or -okgmerge.\n",
    /* 361 */ "Usage: setrgysvrtype { -master | -standby | -backup | -slave }\n",
    /* 362 */
    "Usage: getlog -graphical [ -host hostname | -cview | -tag view-tag |\n                        "
    "   -vob pname-in-vob]\n       getlog [ -last [#_lines] | -full | -since date-time\n           "
    "     | -around date-time [#_minutes] ]\n              [ -host hostname | -cview | -tag "
    "view-tag | -vob pname-in-vob]\n              { -inquire | -all | log-name... }\n",
    /* 363 */
    "Usage: lsvob -graphical [-region network-region]\n       lsvob [-short | -long] [-host "
    "hostname [-quick]]\n             [-region 'network-region-pattern']\n             "
    "['vob-tag-pattern' ... \n              | -storage vob-storage-pname ... \n              | "
    "-uuid replica-uuid]\n              | -family vob-family-uuid]\n",
    /* 364 */ "Zone name must be specified.\n",
    /* 365 */ "Flag -zone must be used with -persistent_only.\n",
    /* 366 */
    "Usage: chflevel [-force] [-override] -family feature-level vob-selector\n       chflevel "
    "-replica feature-level [-master] replica-selector\n       chflevel [-force] -auto\n",
    /* 367 */ "Must set the DISPLAY EV to use graphical mode.\n",
    /* 368 */
    "Usage: mkrolemap [-set rolemap-file-pname]\n                 -policy policy-selector\n        "
    "         [-rolemap controlling-rolemap-selector]\n                 [-c comment | -cfile pname "
    "| -cq | -cqe | -nc]\n                 rolemap-selector ...\n       mkrolemap -replace\n       "
    "          [-set rolemap-file-pname]\n                 [-policy policy-selector]\n             "
    "    [-rolemap controlling-rolemap-selector]\n                 [-c comment | -cfile pname | "
    "-cq | -cqe | -nc]\n                 rolemap-selector ...\n",
    /* 369 */ "Policy name must be specified.\n",
    /* 370 */ "Rolemap name must be specified.\n",
    /* 371 */ "-master is valid only with -replica.\n",
    /* 372 */
    "Usage: lspolicy [-obsolete] [-principal principal | -me]\n                [-long | -short | "
    "-fmt format | -nostatus | -out output_pname]\n                [[-invob vob-selector] "
    "[-unsorted] | policy_selector ...]\n",
    /* 373 */
    "Usage: lsrolemap [-long | -short | -nostatus] [-obsolete]\n                 [-principal "
    "principal | -me]\n                 [[-invob vob-selector [-unsorted]] | rolemap-selector "
    "...]\n       lsrolemap [-fmt format | -out output_pname] [-obsolete]\n                 "
    "[-principal principal | -me]\n                 [[-invob vob-selector [-unsorted]] | "
    "rolemap-selector ...]\n",
    /* 374 */
    "Usage: rmpolicy [-c comment | -cfile pname | -cq | -cqe | -nc]\n                "
    "policy-selector ... \n",
    /* 375 */
    "Usage: rmrolemap [-c comment | -cfile pname | -cq | -cqe | -nc]\n                 "
    "rolemap-selector ... \n",
    /* 376 */ "Rolemap file must be specified.\n",
    /* 377 */ "Policy to apply rolemap to must be specified.\n",
    /* 378 */ "Object kind must be specified.\n",
    /* 379 */ "Permission name must be specified.\n",
    /* 380 */ "-eacl requires -long format option.\n",
    /* 381 */ "The object kind provided (%s) is invalid.\n",
    /* 382 */ "The -eacl option is missing.\n",
    /* 383 */
    "Usage: chpolicy {-kind object-kind[,...]\n                 {-add principal-name[,...] "
    "-permission perm[,...] |\n                  -remove principal-name[,...] [-permission "
    "perm[,...]] |\n                  -modify principal-name[,...] -permission perm[,...]}\n       "
    "          [-c comment | -cfile pname | -cq | -cqe | -nc]} |\n                "
    "{-validate_pools}\n                policy-selector ...\n",
    /* 384 */
    "Usage: chrolemap {-role role-name {-add | -remove} principal-name[,...]\n                  "
    "[-c comment | -cfile pname | -cq | -cqe | -nc]} |\n                 {-validate_pools}\n       "
    "          rolemap-selector ...\n",
    /* 385 */
    "Usage: mkpolicy [-replace]\n                [-set policy-file-pname]\n                "
    "[-rolemap controlling-rolemap-selector]\n                [-c comment | -cfile pname | -cq | "
    "-cqe | -nc]\n                policy-selector ...\n",
    /* 386 */ "Role name must be specified.\n",
    /* 387 */ "Principal must be specified.\n",
    /* 388 */
    "Usage: protect { [-chown login-name] [-chgrp group-name] [-chmod permissions]\n               "
    "| [-chrolemap rolemap-selector] }\n               [-c comment | -cfile pname | -cq | -cqe | "
    "-nc]\n             { [-file | -directory] [-recurse] [-pname] pname ...\n             | "
    "object-selector ...\n             }\n",
    /* 389 */ "Permission string must be specified.\n",
    /* 390 */ "Must specify exactly one of: -add, -remove, or -modify.\n",
    /* 391 */ "Principal not specified.\n",
    /* 392 */ "Operation \"%s\" failed: %s.\n",
    /* 393 */
    "Usage: describe -graphical pname ...\n       describe [-local] [-long | -short | -fmt "
    "format]\n                [-eacl]\n                [-alabel {label-type-selector[,...] | "
    "-all}]\n                [-aattr {attr-type-selector[,...] | -all}]\n                [-ahlink "
    "{hlink-type-selector[,...] | -all}]\n              { [-cview] [-version version-selector | "
    "-ancestor]\n                [-ihlink {hlink-type-selector[,...] | -all}]\n                "
    "[-predecessor] [-pname] [-aliases [-all]] pname ...\n              | -type type-selector "
    "...\n              | -cact | object_selector ...\n              }\n",
    /* 394 */ "-min_client_flevel flag requires a valid client-flevel.\n",
    /* 395 */ "Folder selector cannot be specified with \"-template\" flag.\n",
    /* 396 */
    "At least one of policy settings, mod-comp list, or blname-template needs to be specified.\n",
    /* 397 */ "Only one of -modmaster/-nmodmaster must be specified.\n",
    /* 398 */ "Stream templates are allowed only for integration streams.\n",
    /* 399 */ "Project or stream selector cannot be specified with \"-template\" flag.\n",
    /* 400 */
    "Usage: cppolicy [-c comment | -cfile pname | -cq | -cqe | -nc]\n                [-replace] "
    "[-rolemap rolemap-selector]\n                existing-policy-selector policy-selector\n",
    /* 401 */ "Incorrect usage.\n",
    /* 402 */
    "Usage: mkdir [-nco] [-c comment | -cfile pname | -cq | -cqe | -nc]\n             [-master] "
    "[-rolemap rolemap-selector] dir-pname ...\n",
    /* 403 */
    "Usage: mkelem [-eltype elem-type-name] [-nco | -ci [-ptime]]\n              [-mkpath [-srfm]] "
    "[-master] [-nwarn] [-restore] [-rolemap rolemap]\n              [-c comment | -cfile pname | "
    "-cq | -cqe | -nc] element-pname ...\n",
    /* 404 */
    "Usage: cprolemap [-c comment | -cfile pname | -cq | -cqe | -nc]\n                 [-replace] "
    "[-rolemap rolemap-selector]\n                 existing-rolemap-selector rolemap-selector\n",
    /* 405 */ "Baseline selector must be specified.\n",
    /* 406 */ "Must specify exactly one of: -add or -remove.\n",
    /* 407 */ "Policy file must be specified.\n",
    /* 408 */ "Usage: abspath pname...\n",
    /* 409 */ "No policy setting specified.Unable to create stream template.\n",
    /* 410 */ "No other options can be specified with -validate_pools.\n",
    /* 411 */ "-enabled_acl_enforcement flag requries a valid acl-enforced-level.\n",
    /* 412 */ "No other options can be specified with -validate_pools.\n",
    /* 413 */
    "Usage: mkvob -tag vob-tag [-wkfproject]\n             [-c comment | -cfile pname | -cq | -cqe "
    "| -nc]\n             [-tcomment tag-comment] [-nremote_admin]\n             [-region "
    "network-region] [-options mount-options]\n             [-public] [-password "
    "tag-registry-password]\n             [-flevel feature-level]\n             { [-host hostname "
    "-hpath host-stg-pname -gpath global-stg-pname]\n               vob-storage-pname\n            "
    " | -stgloc {vob-stgloc-name | -auto}\n             }\n",
    /* 414 */
    "Usage: mkvob -tag vob-tag [-wkfproject]\n             [-c comment | -cfile pname | -cq | -cqe "
    "| -nc]\n             [-tcomment tag-comment] [-nremote_admin]\n             [-region "
    "network-region] [-options mount-options]\n             [-public] [-password "
    "tag-registry-password]\n             [-flevel feature-level]\n             { [-host hostname "
    "-hpath host-stg-pname -gpath global-stg-pname]\n               vob-storage-pname\n            "
    " | -stgloc {vob-stgloc-name | -auto}\n             }\n",
    /* 415 */
    "Usage: protectvob [-force] [-chown login-name] [-chgrp group-name]\n                  "
    "[-add_group group-name[,...]]\n                  [-delete_group group-name[,...]]\n           "
    "       [-atomic_checkin | -natomic_checkin]\n                  [-srfm | -nsrfm]\n             "
    "     [-evil_twin | -evil_twin_warn | -nevil_twin]\n                  [-evil_twin_case_sens | "
    "-nevil_twin_case_sens]\n                  {vob-storage-dir-pname | pname-in-vob} ...\n       "
    "protectvob [-remote_admin | -nremote_admin]\n                  [-enable_acls]\n               "
    "   [-min_client_flevel client-flevel]\n                  {vob-storage-dir-pname | "
    "pname-in-vob} ...\n",
    /* 416 */ "The -out flag can only be used with a single object.\n",
    /* 417 */ "The -aeacl option is missing.\n",
    /* 418 */ "Must specify -permission with -add or -modify.\n",
    /* 419 */ "Existing rolemap name must be specified.\n",
    /* 420 */ "New rolemap name must be specified.\n",
    /* 421 */ "Existing policy name must be specified.\n",
    /* 422 */ "New policy name must be specified.\n",
    /* 423 */
    "Usage: settask -find [-provider provider_name] {-pname pname | \n               -brtype "
    "brtype_name}\n       settask [-view view_tag] {task-selector | -none | \n               "
    "[-add_task task-selector[,...]] \n               [-remove_task [task-selector[,...]]]}\n",
    /* 424 */
    "Usage: chtask [-view view-tag]\n              [-remove_task task-selector,...]\n              "
    "[-add_task task-selector,...]\n              pname ...\n",
    /* 425 */ "Usage: lstask -view view-tag | -cview\n",
    /* 426 */ "Task selector required.\n",
    /* 427 */ "Either -add_task, -remove_task, or both must be specified.\n",
    /* 428 */
    "Usage: lsprovider [-short | -long] {[-vob vob-selector[,...]] \n                  [-replica "
    "replica-selector[,...]] [-pname pname[,...]]\n                  [-brtype brtype_name[,...]] "
    "[-stream stream-selector[,...]]} [provider_name ...]\n",
    /* 429 */ "Change management provider description must be specified.\n",
    /* 430 */ "Change management provider name must be specified.\n",
    /* 431 */ "Change management provider type must be specified.\n",
    /* 432 */ "Change management provider version must be specified.\n",
    /* 433 */ "Change management provider connection details must be specified.\n",
    /* 434 */
    "Usage: mkcmprovider {-vob vob-selector | -replica replica-selector} [-replace] \n             "
    "       {-data prov-info-file | -type <type> -version <version> \n                     "
    "-description <description> -connection <connection_info>} \n                    "
    "provider_name\n       mkcmprovider {-brtype <brtype-name>} [-replace] \n                    "
    "[{-data context-info-file | \n                     -context <context-string> [-options "
    "<cmi_options>]}] \n                    provider_name\n       mkcmprovider {-stream <stream "
    "name>} [-replace] \n                    {[-options <cmi_options>] -context <context_options> "
    "| \n                     -data [info_file]} {-enable [true|false]} provider_name \n",
    /* 435 */ "File name  must be specified.\n",
    /* 436 */ "-data may not be combined with other flags.\n",
    /* 437 */ "Change management context details must be specified.\n",
    /* 438 */
    "Usage: rmprovider {-vob vob-selector | -replica replica-selector | \n                    "
    "-brtype brtype-selector | -stream stream-selector} \n                   provider_name\n",
    /* 439 */ "Usage: lstask -view view-tag | -cview\n",
    /* 440 */ "-mkpath must be specified\n",
    /* 441 */ "Branch type name must be specified.\n",
    /* 442 */ "Must specify -pname or -brtype with -find. \n",
    /* 443 */ "-options or -data must be specified.\n",
    /* 444 */ "Expected zone count can only be set on Solaris global zone.\n",
    /* 445 */ "Flags -zone and -expected_zone_count are valid only on Solaris 10 or later.\n",
    /* 446 */ "Stream name must be specified.\n",
    /* 447 */ "Missing -tasks or task action\n",
    /* 448 */ "-add_task, -remove_task, -rmall mutually exclusive with other parameters.\n",
    /* 449 */
    "Usage: rmview [-force] {snapshot-view-pname | snapshot-view-storage-pname}\n       rmview "
    "[-force] [-vob pname-in-vob | -avobs | -all] -uuid view-uuid\n",
};

const uint16_t cmdsyn__numbers[CMDSYN_MSG_COUNT] = {
    1,   2,   3,   4,   5,   6,   7,   8,   9,   11,  12,  13,  15,   17,  18,  19,  20,  21,  23,
    24,  25,  26,  27,  28,  29,  30,  31,  32,  37,  41,  42,  43,   44,  45,  46,  48,  49,  50,
    53,  54,  55,  56,  57,  58,  59,  61,  62,  63,  65,  66,  67,   68,  69,  70,  71,  72,  73,
    74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  89,   90,  91,  92,  93,  94,  95,
    96,  97,  98,  99,  100, 101, 102, 103, 105, 106, 107, 108, 110,  111, 112, 113, 114, 115, 116,
    117, 118, 119, 122, 123, 128, 130, 133, 135, 136, 137, 138, 139,  140, 141, 142, 143, 144, 145,
    147, 148, 150, 151, 152, 153, 154, 156, 157, 158, 160, 161, 162,  163, 164, 165, 166, 167, 168,
    169, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 183,  186, 187, 188, 189, 190, 191,
    192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204,  205, 206, 207, 208, 209, 210,
    211, 212, 214, 215, 216, 218, 219, 220, 221, 222, 223, 224, 225,  226, 227, 230, 231, 232, 233,
    234, 235, 237, 238, 239, 242, 243, 244, 246, 249, 250, 251, 252,  253, 254, 255, 256, 257, 258,
    259, 260, 261, 263, 264, 266, 267, 268, 269, 272, 274, 275, 276,  277, 278, 279, 280, 281, 282,
    283, 284, 285, 286, 288, 290, 291, 292, 293, 294, 295, 296, 297,  298, 299, 300, 301, 302, 303,
    304, 305, 306, 307, 308, 309, 310, 312, 313, 314, 315, 316, 317,  318, 319, 320, 321, 322, 323,
    324, 325, 329, 330, 331, 332, 333, 334, 335, 336, 337, 338, 339,  340, 341, 342, 343, 344, 345,
    346, 347, 348, 349, 350, 351, 352, 353, 354, 355, 356, 358, 364,  365, 366, 367, 368, 369, 370,
    371, 372, 373, 374, 375, 376, 377, 378, 379, 380, 381, 382, 383,  384, 386, 387, 388, 389, 390,
    391, 392, 393, 394, 395, 396, 397, 398, 399, 400, 401, 402, 403,  404, 405, 409, 410, 421, 423,
    424, 425, 426, 442, 443, 444, 445, 447, 448, 451, 452, 453, 456,  457, 458, 459, 460, 461, 462,
    463, 470, 471, 472, 473, 475, 476, 479, 480, 481, 482, 483, 484,  485, 486, 487, 488, 489, 490,
    491, 492, 493, 495, 496, 497, 498, 499, 500, 502, 503, 504, 505,  506, 507, 514, 515, 516, 517,
    518, 519, 520, 521, 522, 524, 525, 527, 529, 530, 531, 532, 535,  536, 538, 539, 540, 541, 542,
    544, 545, 546, 547, 548, 549, 550, 551, 552, 553, 554, 557, 558,  559, 560, 561, 562, 563, 564,
    565, 566, 567, 568, 570, 571, 572, 574, 575, 576, 578, 579, 1754,
};

const char* const cmdsyn__ms_texts[CMDSYN_MS_MSG_COUNT] = {
    "Object for mastership transfer required.\n",
    "Name of new master replica required.\n",
    "Name of original replica required.\n",
    "Name of master replica required.\n",
    "Usage: chmaster [-c comment | -cfile pname | -cq | -cqe | -nc]\n                { "
    "master-replica-selector object-selector ...\n                | [-pname] "
    "master-replica-selector branch-or-element-pname ...\n                | -stream [-override] "
    "master-replica-selector stream-selector ...\n                | -default [-pname] branch-pname "
    "...\n                | -default brtype-selector ...\n                | -all "
    "[-obsolete_replica old-replica-selector] [-long] [-view view-tag]\n                "
    "master-replica-selector\n                }\n",
    "Usage: lsmaster [-kind object-selector-kind[,...]]\n                [-fmt format] [-view "
    "view_tag]\n                [-inreplicas {-all | replica[,...]}] \n                "
    "replica-selector ...\n",
    "At least one object-selector kind required.\n",
    "At least one replica name to contact is required (or -inreplicas -all).\n",
    "Name of view required.\n",
    "Key value required.\n",
};

const uint16_t cmdsyn__ms_numbers[CMDSYN_MS_MSG_COUNT] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

const imsg_catalog_t cmdsyn__catalog = {"cmd_lib",        "cmdsyn",      56,
                                        CMDSYN_MSG_COUNT, cmdsyn__texts, cmdsyn__numbers};
const imsg_catalog_t cmdsyn__ms_catalog = {
    "cmd_lib", "cmdsyn_ms_master", 180, CMDSYN_MS_MSG_COUNT, cmdsyn__ms_texts, cmdsyn__ms_numbers};

}  // namespace

extern "C" {

const imsg_catalog_t* _cmdsyn_cmd_msg_table_adr(void) {
  return &cmdsyn__catalog;
}
const imsg_catalog_t* _cmdsyn_ms_master_cmd_msg_table_adr(void) {
  return &cmdsyn__ms_catalog;
}

}  // extern "C"
