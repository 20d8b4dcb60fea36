# The tier of every library of the build, as the layers of ARCHITECTURE.md
# draw them, lowest first. A library links only libraries of its own tier
# and of the tiers below (cmake/TolvaneTierCheck.cmake checks it when the
# build is configured); a new library gets its row here. Tests, fuzz
# harnesses, benchmarks and their libraries have no rows.

# base: the one POSIX layer, the stand-ins of the outside libraries below
# the engine, and the lock-manager protocol.
tolvane_tier(base
  tvos             # platform/os
  ks               # platform/ks
  tbs              # platform/tbs
  nt               # platform/nt: operating-system parameters
  # The versioning file-system driver's channel (mount records, pool maps).
  kfs              # platform/kfs
  xdr2             # platform/xdr2: the registry, which the engine's open asks
  # The administration library's stand-in: storage locations and host
  # information, over the registry and the location broker of libxdr2.
  adm              # platform/adm
  winreg           # platform/winreg: the registry of the desktop programs
  # The component runtime's client half: automation objects of outside
  # products, classes found through the registry stand-in.
  tvcom            # platform/com
  lockmgr_proto    # platform/lockmgr: the protocol; the daemon is a program
  # The command-line tool's metering stand-in: an outside library that
  # calls nothing of ours.
  client_meters    # platform/client_meters
  # The outside XML parser's stand-in, over expat; the XML compare engine
  # calls it.
  tvexpxml2        # platform/expxml2
  # The audit's preloaded library: links only the C library and libdl.
  tvaudit          # platform/view/audit
  # The tracking-integration core's stand-in: no tracking product, a
  # scriptable answer per call.
  nimbocore        # platform/nimbocore
)

# engine: the repository database and the leaf libraries that call only
# the base tier.
tolvane_tier(engine
  dbk_durable      # lib/db/kernel/durable
  dbk              # lib/db/kernel
  vobdb_ldb        # lib/db
  vobdb            # lib/db: the same engine built for schema 53
  cmijson          # lib/json
  afd              # bin/diff/engine: text comparison
  ddiff            # bin/diff/ddiff: directory comparison
  # The compression stream code of the diff tools (tvgzip); a leaf like
  # the diff engines beside it.
  tvgz             # bin/diff/tvgzip
  tmgr             # lib/mgrs/common
  tfd              # lib/mgrs/text_file_delta
  # The text manager's command line as a call: its program, and libvob,
  # which runs it in-process.
  tdmrun           # lib/mgrs/text_file_delta
  bdm              # lib/mgrs/binary_delta
)

# services: the stand-ins that store through the engine.
tolvane_tier(services
  vob              # platform/vob
  view             # platform/view
  # A path's status as the views answer it, apart from libview: a make
  # outside every view asks it without loading the view's libraries.
  viewstat         # platform/view
  # Configuration-record helpers: the architecture draws them with the
  # stand-ins that store through the engine (configuration records live in
  # the repositories), and they name repository objects through libvob.
  cm               # platform/cm
)

# system: the system's own libraries above the stand-ins.
tolvane_tier(system
  sum              # lib/sum
  sum_core         # lib/sum: its value strings and XML tree, linked into cmireg
  # The replica-administration client: mastership requests.
  msadm            # lib/msadm
  # The integration layer's trace, log, catalog, utilities and current-task
  # file, below the rest of libcmi.
  cmi_core         # lib/CM_Integration/lib/cmi
  cmi              # lib/CM_Integration/lib/cmi
  cmdtag           # lib/cmd: the tag commands, over the registry alone
  cmd              # lib/cmd: libcmd
  cmdsum           # lib/cmd: the bridge libcmd loads to reach libsum and libcmi
  cmdsyn           # lib/cmd: libcmdsyn
  # The command loop and program entry of the integration tools.
  tool_lib         # lib/tool
  cmireg_lib       # lib/CM_Provider/CM_Oslc/cmireg: the credential tool's commands
  sumcmd           # lib/sumcmd
  build            # bin/mmake: libbuild
  build_repo       # bin/mmake: the bridge libbuild loads to reach views and repositories
  tolvaas          # bin/mmake/aas: the Ant audit protocol and its pipes
  xmlc_engine      # xmlcompare/engine
  xmlc_app         # xmlcompare/app: the program's settings and command line
  cmplugin_api     # lib/CM_Provider: the provider plug-in contract (headers)
  cmoslc           # lib/CM_Provider/CM_Oslc: the tracker plug-ins' transport
  cmstubv1_0       # lib/CM_Provider/CM_Stub: the mock provider plug-in
  cmovv1_0         # lib/CM_Provider/CM_Oslc/ov: the tracking product's plug-in
  cmov_handlers    # lib/CM_Provider/CM_Oslc/ov: its handlers (the plug-in, tests, fuzzing)
  # The tracking product's automation objects for the web back end, the
  # hook server and the tools.
  nimboad          # lib/nimbo/ad/lib
  # The tracking-integration core's classes the integration tools call,
  # over the access layer's (a web connection checked through cmoslc).
  nimbocore_tools  # platform/nimbocore/tools
  # The tracking-product connection tool's and the hook-side tool's commands.
  pxmreg_lib       # lib/nimbo/pxmreg
  nimbotool_lib    # lib/nimbo/nimbotool
  cmfrwv1_0        # lib/CM_Provider/CM_Oslc/frw: the work-item server's plug-in
  cmfrw_handlers   # lib/CM_Provider/CM_Oslc/frw: its handlers (the plug-in, tests, fuzzing)
)

# programs: libraries that belong to a program and serve nothing below it.
tolvane_tier(programs
  # The schema compiler of tvddl, shared with tvdb; the engine reads
  # compiled dictionaries and never compiles one.
  tvddl_schema     # tools/tvddl
  # tvdb's driver of the db_* entry points, kept out of the engine library.
  tvdb_call        # tools/tvdb/call
  tvdb_call53      # tools/tvdb/call: the same driver over the schema-53 engine
  # The second make program's modules, linked by the program and its tests.
  altmake_core     # vexa/src/mm
  # settask's objects of libcmi_core and below, linked into cmicall itself.
  cmicall_core     # tools/cmi
)
