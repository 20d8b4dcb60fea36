// The record layouts of the schema templates, field by field: each field's
// number, its offset in the record image and its width, and each record's
// size, as the storage layers' record tables draw them.  Checked on the
// compiled text schema and on the dictionary the kernel loads.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tvddl/ddl.h"
#include "dbk/dbk.h"
#include "db_testutil.h"

namespace {

// One record: its name, kernel number, image size and its fields in field
// order as "name@offset:width" (field k is number (record - 10000) * 1000 + k).
// Bytes no field covers are padding.
struct Layout {
  const char* name;
  int number;
  int size;
  const char* fields;
};

// Schema 80.
const Layout kLayouts80[] = {
    {"area1_rec", 10000, 12, "area1_next_tid@0:4 area1_lock@4:4 area1_reserved@8:4"},
    {"area2_rec", 10001, 12, "area2_next_tid@0:4 area2_lock@4:4 area2_reserved@8:4"},
    {"dbinfo_rec", 10002, 36,
     "dbinfo_gen_num@0:4 dbinfo_this_replica@4:4 dbinfo_replicated@8:4 dbinfo_seq0@12:4 "
     "dbinfo_seq1@16:4 "
     "dbinfo_seq2@20:4 dbinfo_seq3@24:4 dbinfo_seq4@28:4 dbinfo_reserved@32:4"},
    {"strfree_rec", 10004, 16, "strfree_size@0:8 strfree_offset@8:8"},
    {"str_rec", 10005, 128,
     "str_len@0:4 str_hash@4:4 str_refcount@8:4 str_ovf_offset@16:8 str_id@24:8 str_head@32:89"},
    {"obj_rec", 10006, 120,
     "obj_oid@0:16 obj_oid_hash@16:4 obj_mtype@20:4 obj_name@24:8 obj_type@32:4 obj_dbid@36:4 "
     "obj_rolemap@40:4 obj_reserved@44:4 obj_flags@48:4 obj_master@52:4 obj_fstat0@56:4 "
     "obj_fstat1@60:4 "
     "obj_fstat2@64:4 obj_fstat3@68:4 obj_owner_sid@72:8 obj_group_sid@80:8 obj_fstat_v64_lo@88:4 "
     "obj_fstat_v64_hi@92:4 obj_fstat6@96:4 obj_fstat7@100:4 obj_fstat8@104:4 obj_fstat9@108:4 "
     "obj_fstat10@112:4 obj_fstat11@116:4"},
    {"wkobj_rec", 10007, 8, "wkobj_id@0:4 wkobj_dbid@4:4"},
    {"policy_ace_rec", 10008, 16,
     "policy_ace_principal@0:4 policy_ace_reserved@4:4 policy_ace_mask@8:4 "
     "policy_ace_reserved2@12:4"},
    {"policy_acl_rec", 10009, 8, "policy_acl_policy@0:4 policy_acl_kind@4:4"},
    {"principal_rec", 10010, 44,
     "principal_id@0:4 principal_kind@4:4 principal_hash@8:4 principal_reserved@12:4 "
     "principal_value@16:8 "
     "principal_text@24:8 principal_length@32:4 principal_reserved2@36:4 principal_refs@40:4"},
    {"rolemap_rec", 10011, 4, "rolemap_dbid@0:4"},
    {"rolemap_role_rec", 10012, 4, "rolemap_role_principal@0:4"},
    {"rolemap_member_rec", 10013, 4, "rolemap_member_principal@0:4"},
    {"eacl_rec", 10014, 16, "eacl_id@0:4 eacl_rolemap@4:4 eacl_policy@8:4 eacl_count@12:4"},
    {"eacl_entry_rec", 10015, 20,
     "eacl_entry_eacl@0:4 eacl_entry_principal@4:4 eacl_entry_kind@8:4 eacl_entry_reserved@12:4 "
     "eacl_entry_mask@16:4"},
    {"wkf_activity_rec", 10016, 40,
     "wkf_activity_dbid@0:4 wkf_activity_text@8:8 wkf_activity_cset_count@16:4 "
     "wkf_activity_cset@24:8 "
     "wkf_activity_state@32:4"},
    {"wkf_baseline_rec", 10017, 32,
     "wkf_baseline_dbid@0:4 wkf_baseline_cset@8:8 wkf_baseline_text_a@16:8 "
     "wkf_baseline_text_b@24:8"},
    {"wkf_component_rec", 10018, 16, "wkf_component_dbid@0:4 wkf_component_baselines@8:8"},
    {"wkf_timeline_rec", 10019, 16, "wkf_timeline_dbid@0:4 wkf_timeline_baselines@8:8"},
    {"wkf_stream_rec", 10020, 32,
     "wkf_stream_dbid@0:4 wkf_stream_text@8:8 wkf_stream_reserved@16:4 "
     "wkf_stream_timeline_folder@20:4 "
     "wkf_stream_activity_folder@24:4 wkf_stream_stream_folder@28:4"},
    {"wkf_project_rec", 10021, 8, "wkf_project_dbid@0:4 wkf_project_reserved@4:4"},
    {"wkf_folder_rec", 10022, 4, "wkf_folder_dbid@0:4"},
    {"pvob_rec", 10023, 136,
     "pvob_root_activity@0:4 pvob_component_folder@4:4 pvob_uuid_activity@8:16 "
     "pvob_uuid_timeline@24:16 "
     "pvob_uuid_stream@40:16 pvob_uuid_project@56:16 pvob_uuid_folder@72:16 "
     "pvob_uuid_component@88:16 "
     "pvob_uuid_legacy@104:16 pvob_uuid_eighth@120:16"},
    {"vob_rec", 10024, 48,
     "vob_dbid@0:4 vob_acl_enforcement@4:4 vob_min_client_fl@8:4 vob_owner@16:8 vob_group@24:8 "
     "vob_groups@32:8 vob_evil_twin_mode@40:4 vob_evil_twin_flag@44:4"},
    {"typeoid_rec", 10025, 36, "typeoid_oid@0:16 typeoid_oid_hash@16:4 typeoid_type_oid@20:16"},
    {"lock_rec", 10026, 24, "lock_dbid@0:4 lock_users_strid@8:8 lock_flags@16:4"},
    {"elem_rec", 10027, 24, "elem_dbid@0:4 elem_info@4:16 elem_info_count@20:4"},
    {"bra_rec", 10028, 24,
     "bra_dbid@0:4 bra_type@4:4 bra_elem@8:4 bra_parent@12:4 bra_sprout_ver@16:4 "
     "bra_next_gen_num@20:4"},
    {"ver_rec", 10029, 32,
     "ver_dbid@0:4 ver_elem@4:4 ver_bra@8:4 ver_gen_num@12:4 ver_container@16:4 ver_ctime@20:8 "
     "ver_ctime_sec@20:4 ver_ctime_usec@24:4 ver_ckout@28:4"},
    {"ckout_rec", 10030, 28,
     "ckout_ver@0:4 ckout_elem@4:4 ckout_bra@8:4 ckout_pred_gen_num@12:4 ckout_view@16:4 "
     "ckout_reserved@20:4 "
     "ckout_info@24:4"},
    {"container_rec", 10031, 32, "container_dbid@0:4 container_pname@8:8 container_refcount@16:4"},
    {"event_rec", 10032, 56,
     "event_dbid@0:4 event_obj@4:4 event_sec_obj@8:4 event_ref_obj@12:4 event_time_lo@16:4 "
     "event_time_hi@20:4 "
     "event_kind@24:4 event_op@28:4 event_names@32:8 event_host@40:8 event_comment@48:8"},
    {"nsparent_rec", 10033, 16,
     "nsparent_obj@0:4 nsparent_direlem@4:4 nsparent_dirver@8:4 nsparent_count@12:4"},
    {"nsdir_rec", 10034, 8, "nsdir_dbid@0:4 nsdir_next_entry@4:4"},
    {"nsent_rec", 10035, 128,
     "nsent_dirver@0:4 nsent_number@4:4 nsent_name_hash@8:4 nsent_obj@12:4 nsent_fold_hash@16:4 "
     "nsent_direlem@20:4 nsent_name_len@24:4 nsent_name_ovf@32:8 nsent_name_head@40:81"},
    {"slink_rec", 10036, 16, "slink_dbid@0:4 slink_text@8:8"},
    {"type_rec", 10037, 24,
     "type_dbid@0:4 type_info_a@4:4 type_mtype@8:4 type_info_b@12:4 type_text@16:8"},
    {"supertype_rec", 10038, 12, "supertype_type@0:4 supertype_super@4:4 supertype_index@8:4"},
    {"atype_rec", 10039, 32,
     "atype_dbid@0:4 atype_default@8:8 atype_value_type@16:4 atype_constraint@20:4 "
     "atype_info@24:4"},
    {"enum_rec", 10040, 24, "enum_atype@0:4 enum_value@8:8 enum_index@16:4"},
    {"bounds_rec", 10041, 32,
     "bounds_atype@0:4 bounds_lower@8:8 bounds_upper@16:8 bounds_lower_kind@24:4 "
     "bounds_upper_kind@28:4"},
    {"type_atype_rec", 10042, 8, "type_atype_type@0:4 type_atype_atype@4:4"},
    {"attr_rec", 10043, 128,
     "attr_dbid@0:4 attr_atype@4:4 attr_obj@8:4 attr_elem@12:4 attr_bra@16:4 attr_order@20:4 "
     "attr_hash@24:4 "
     "attr_len@28:4 attr_ovf@32:8 attr_inline@40:81"},
    {"do_rec", 10044, 24,
     "do_dbid@0:4 do_in_container@4:4 do_holder@8:4 do_pool@12:4 do_storage@16:4 do_cr@20:4"},
    {"do_name_rec", 10045, 40,
     "do_name_do@0:4 do_name_dir@4:4 do_name_shop1@8:4 do_name_shop2@12:4 do_name_pairs@16:8 "
     "do_name_name@24:8 do_name_in_container@32:4"},
    {"do_lc_rec", 10046, 24, "do_lc_oid@0:16 do_lc_oid_hash@16:4 do_lc_total@20:4"},
    {"do_view_lc_rec", 10047, 44,
     "do_view_lc_oid@0:16 do_view_lc_oid_hash@16:4 do_view_lc_view@20:16 do_view_lc_view_hash@36:4 "
     "do_view_lc_count@40:4"},
    {"cr_rec", 10048, 80,
     "cr_dbid@0:4 cr_view@4:4 cr_ref_count@8:4 cr_data_loc@16:8 cr_data_len@24:4 cr_sub_count@28:4 "
     "cr_do_count@32:4 cr_shop1@36:4 cr_shop2@40:4 cr_pair_count@44:4 cr_pairs@48:8 cr_subs@56:8 "
     "cr_time@64:4 cr_reserved@68:4 cr_data_kind@72:4"},
    {"cr_do_rec", 10049, 20, "cr_do_oid@0:16 cr_do_oid_hash@16:4"},
    {"label_rec", 10050, 20,
     "label_type@0:4 label_elem@4:4 label_bra@8:4 label_ver@12:4 label_order@16:4"},
    {"hltype_rec", 10051, 32,
     "hltype_dbid@0:4 hltype_info1@4:4 hltype_text1@8:8 hltype_text2@16:8 hltype_info2@24:4 "
     "hltype_info3@28:4"},
    {"hlink_rec", 10052, 48,
     "hlink_dbid@0:4 hlink_hobj@4:4 hlink_oobj@8:4 hlink_oobj_vob_oid@12:16 hlink_oobj_oid@28:16 "
     "hlink_hobj_is_from@44:1"},
    {"arrow_rec", 10053, 68,
     "arrow_dbid@0:4 arrow_hltype@4:4 arrow_hlink_oid@8:16 arrow_hash@24:4 arrow_oobj@28:4 "
     "arrow_hobj_vob_oid@32:16 arrow_hobj_oid@48:16 arrow_hobj_is_from@64:1"},
    {"view_rec", 10054, 56,
     "view_dbid@0:4 view_uuid@8:8 view_host@16:8 view_path@24:8 view_ref_count@32:4 "
     "view_activity@36:4 "
     "view_stream@40:4 view_activity_assoc@44:4 view_stream_assoc@48:4"},
    {"view_db_rec", 10055, 8, "view_db_dbid@0:4 view_db_view@4:4"},
    {"pool_rec", 10056, 32,
     "pool_dbid@0:4 pool_word_1@4:4 pool_word_2@8:4 pool_word_3@12:4 pool_word_4@16:4 "
     "pool_text@24:8"},
    {"trtype_rec", 10057, 72,
     "trtype_dbid@0:4 trtype_ops@4:32 trtype_all@36:4 trtype_flags@40:4 trtype_scope@44:4 "
     "trtype_names@48:8 "
     "trtype_restrictions@56:8 trtype_actions@64:8"},
    {"trattach_rec", 10058, 12, "trattach_obj@0:4 trattach_trtype@4:4 trattach_list@8:4"},
    {"rptype_rec", 10059, 16, "rptype_dbid@0:4 rptype_value@4:4 rptype_entries@8:8"},
    {"replica_rec", 10060, 24,
     "replica_dbid@0:4 replica_host@8:8 replica_value@16:4 replica_value_copy@20:4"},
    {"epoch_rec", 10061, 12, "epoch_row@0:4 epoch_col@4:4 epoch_value@8:4"},
    {"export_rec", 10062, 20,
     "export_replica@0:4 export_time_lo@4:4 export_time_hi@8:4 export_col@12:4 export_value@16:4"},
    {"oplog_rec", 10063, 64,
     "oplog_number@0:4 oplog_time_lo@4:4 oplog_time_hi@8:4 oplog_op_time_lo@12:4 "
     "oplog_op_time_hi@16:4 "
     "oplog_replica@20:4 oplog_id@24:4 oplog_cr@28:4 oplog_event0@32:4 oplog_data_len@36:4 "
     "oplog_event_count@40:4 oplog_events@48:8 oplog_data@56:8"},
    {"actype_rec", 10064, 32,
     "actype_dbid@0:4 actype_word_c@4:4 actype_word_b@8:4 actype_word_a@12:4 actype_text_a@16:8 "
     "actype_text_b@24:8"},
    {"cg_activity_rec", 10065, 96,
     "cg_activity_dbid@0:4 cg_activity_spare@4:4 cg_activity_parent@8:4 cg_activity_role@12:4 "
     "cg_activity_state_type@16:4 cg_activity_state@20:4 cg_activity_uuid@24:16 "
     "cg_activity_dtsm@40:4 "
     "cg_activity_name@48:8 cg_activity_text_b@56:8 cg_activity_text_c@64:8 "
     "cg_activity_timeline@72:8 "
     "cg_activity_cset_count@80:4 cg_activity_flags@84:4 cg_activity_ext_addr@88:8"},
    {"cg_activity_ext_rec", 10066, 32,
     "cg_activity_ext_dbid@0:4 cg_activity_ext_long1@4:4 cg_activity_ext_long2@8:4 "
     "cg_activity_ext_long3@12:4 "
     "cg_activity_ext_long4@16:4 cg_activity_ext_word1@20:4 cg_activity_ext_word2@24:4 "
     "cg_activity_ext_word3@28:4"},
    {"cg_activity_user_rec", 10067, 12,
     "cg_activity_user_activity@0:4 cg_activity_user_user@4:4 cg_activity_user_state_type@8:4"},
    {"domain_rec", 10068, 24, "domain_dbid@0:4 domain_id@8:8 domain_refcount@16:4"},
    {"user_rec", 10069, 40,
     "user_dbid@0:4 user_full_name@8:8 user_email@16:8 user_image@24:8 user_image_word@32:4 "
     "user_refcount@36:4"},
    {"ident_rec", 10070, 24, "ident_domain@0:4 ident_login@8:8 ident_identity@16:8"},
    {"work_rec", 10071, 16, "work_id@0:4 work_task@4:4 work_user@8:4 work_view@12:4"},
    {"state_rec", 10072, 8, "state_dbid@0:4 state_refcount@4:4"},
    {"role_rec", 10073, 8, "role_dbid@0:4 role_refcount@4:4"},
    {"roleent_rec", 10074, 128,
     "roleent_obj@0:4 roleent_role@4:4 roleent_rest@8:8 roleent_count@16:4 roleent_inline@20:102"},
    {"procdef_rec", 10075, 40,
     "procdef_uuid@0:16 procdef_uuid_hash@16:4 procdef_version@20:4 procdef_header@24:8 "
     "procdef_word@32:4 "
     "procdef_ref_count@36:4"},
    {"procdef_lib_rec", 10076, 16, "procdef_lib_kind@0:4 procdef_lib_name@8:8"},
    {"procdef_rule_rec", 10077, 104,
     "rule_procdef@0:8 rule_procdef_uuid@8:16 rule_desc@24:8 rule_principals@32:8 "
     "rule_targets@40:8 "
     "rule_index@48:4 rule_principal_kind@52:4 rule_target_kind@56:4 rule_target_count@60:4 "
     "rule_targets_inline@64:34"},
    {"rule_op_rec", 10078, 28,
     "rule_op_procdef_hash@0:4 rule_op_index@4:4 rule_op_target@8:4 rule_op_word@12:4 "
     "rule_op_code@16:4 "
     "rule_op_value@20:4 rule_op_exact@24:4"},
    {"procdef_action_rec", 10079, 40,
     "action_procdef@0:8 action_desc@8:8 action_principals@16:8 action_rule_index@24:4 "
     "action_index@28:4 "
     "action_word@32:4 action_principal_kind@36:4"},
    {"procvar_rec", 10080, 128,
     "procvar_owner@0:4 procvar_name@8:8 procvar_value@16:8 procvar_kind@24:4 procvar_code@28:4 "
     "procvar_length@32:4 procvar_inline@36:86"},
    {"checkpoint_rec", 10081, 40,
     "checkpoint_dbid@0:4 checkpoint_owner@4:4 checkpoint_text_a@8:8 checkpoint_text_b@16:8 "
     "checkpoint_cset_list@24:8 checkpoint_word_b@32:4"},
    {"task_rec", 10082, 24, "task_dbid@0:4 task_name@8:8 task_kind@16:4 task_link_count@20:4"},
    {"task_link_rec", 10083, 12, "task_link_task@0:4 task_link_obj@4:4 task_link_elem@8:4"},
};

// Schema 54: the records whose layout differs from schema 80 (every other
// record from lock_rec on has the schema-80 layout 18 numbers lower; the
// method, security and task records are absent).
const Layout kLayouts54[] = {
    {"obj_rec", 10006, 120,
     "obj_oid@0:16 obj_oid_hash@16:4 obj_mtype@20:4 obj_name@24:8 obj_type@32:4 obj_dbid@36:4 "
     "obj_reserved@40:4 obj_flags@44:4 obj_master@48:4 obj_fstat0@52:4 obj_fstat1@56:4 "
     "obj_fstat2@60:4 "
     "obj_fstat3@64:4 obj_owner_sid@72:8 obj_group_sid@80:8 obj_fstat_v64_lo@88:4 "
     "obj_fstat_v64_hi@92:4 "
     "obj_fstat6@96:4 obj_fstat7@100:4 obj_fstat8@104:4 obj_fstat9@108:4 obj_fstat10@112:4 "
     "obj_fstat11@116:4"},
    {"type_rec", 10019, 24, "type_dbid@0:4 type_info_a@4:4 type_info_b@8:4 type_text@16:8"},
    {"cr_rec", 10030, 72,
     "cr_dbid@0:4 cr_view@4:4 cr_ref_count@8:4 cr_data_loc@16:8 cr_data_len@24:4 cr_sub_count@28:4 "
     "cr_do_count@32:4 cr_shop1@36:4 cr_shop2@40:4 cr_pair_count@44:4 cr_pairs@48:8 cr_subs@56:8 "
     "cr_time@64:4 cr_data_kind@68:4"},
    {"view_rec", 10036, 40,
     "view_dbid@0:4 view_uuid@8:8 view_host@16:8 view_path@24:8 view_ref_count@32:4"},
    {"trtype_rec", 10039, 56,
     "trtype_dbid@0:4 trtype_ops@4:16 trtype_all@20:4 trtype_flags@24:4 trtype_scope@28:4 "
     "trtype_names@32:8 "
     "trtype_restrictions@40:8 trtype_actions@48:8"},
    {"replica_rec", 10042, 20, "replica_dbid@0:4 replica_host@8:8 replica_value@16:4"},
    {"export_rec", 10044, 16,
     "export_replica@0:4 export_time@4:4 export_col@8:4 export_value@12:4"},
};

// Schema 53: the records whose layout the storage layers draw for it (the
// schema-54 numbers, every string id and strings-file offset 4 bytes), and
// obj_rec laid out by the rule that later fields move up.
const Layout kLayouts53[] = {
    {"strfree_rec", 10004, 8, "strfree_size@0:4 strfree_offset@4:4"},
    {"str_rec", 10005, 88,
     "str_len@0:4 str_hash@4:4 str_refcount@8:4 str_ovf_offset@12:4 str_id@16:4 str_head@20:65"},
    {"obj_rec", 10006, 104,
     "obj_oid@0:16 obj_oid_hash@16:4 obj_mtype@20:4 obj_name@24:4 obj_type@28:4 obj_dbid@32:4 "
     "obj_reserved@36:4 obj_flags@40:4 obj_master@44:4 obj_fstat0@48:4 obj_fstat1@52:4 "
     "obj_fstat2@56:4 obj_fstat3@60:4 obj_owner_sid@64:4 obj_group_sid@68:4 "
     "obj_fstat_v64_lo@72:4 obj_fstat_v64_hi@76:4 obj_fstat6@80:4 obj_fstat7@84:4 "
     "obj_fstat8@88:4 obj_fstat9@92:4 obj_fstat10@96:4 obj_fstat11@100:4"},
    {"lock_rec", 10008, 12, "lock_dbid@0:4 lock_users_strid@4:4 lock_flags@8:4"},
    {"event_rec", 10014, 40,
     "event_dbid@0:4 event_obj@4:4 event_sec_obj@8:4 event_ref_obj@12:4 event_time@16:4 "
     "event_kind@20:4 event_op@24:4 event_names@28:4 event_host@32:4 event_comment@36:4"},
    {"type_rec", 10019, 16, "type_dbid@0:4 type_info_a@4:4 type_info_b@8:4 type_text@12:4"},
    {"atype_rec", 10021, 20,
     "atype_dbid@0:4 atype_default@4:4 atype_value_type@8:4 atype_constraint@12:4 "
     "atype_info@16:4"},
    {"enum_rec", 10022, 12, "enum_atype@0:4 enum_value@4:4 enum_index@8:4"},
    {"bounds_rec", 10023, 20,
     "bounds_atype@0:4 bounds_lower@4:4 bounds_upper@8:4 bounds_lower_kind@12:4 "
     "bounds_upper_kind@16:4"},
    {"attr_rec", 10025, 88,
     "attr_dbid@0:4 attr_atype@4:4 attr_obj@8:4 attr_elem@12:4 attr_bra@16:4 attr_order@20:4 "
     "attr_hash@24:4 attr_len@28:4 attr_ovf@32:4 attr_inline@36:49"},
    {"do_name_rec", 10027, 28,
     "do_name_do@0:4 do_name_dir@4:4 do_name_shop1@8:4 do_name_shop2@12:4 do_name_pairs@16:4 "
     "do_name_name@20:4 do_name_in_container@24:4"},
    {"cr_rec", 10030, 56,
     "cr_dbid@0:4 cr_view@4:4 cr_ref_count@8:4 cr_data_loc@12:4 cr_data_len@16:4 "
     "cr_sub_count@20:4 cr_do_count@24:4 cr_shop1@28:4 cr_shop2@32:4 cr_pair_count@36:4 "
     "cr_pairs@40:4 cr_subs@44:4 cr_time@48:4 cr_data_kind@52:4"},
    {"hltype_rec", 10033, 24,
     "hltype_dbid@0:4 hltype_info1@4:4 hltype_text1@8:4 hltype_text2@12:4 hltype_info2@16:4 "
     "hltype_info3@20:4"},
    {"view_rec", 10036, 20,
     "view_dbid@0:4 view_uuid@4:4 view_host@8:4 view_path@12:4 view_ref_count@16:4"},
    {"pool_rec", 10038, 24,
     "pool_dbid@0:4 pool_word_1@4:4 pool_word_2@8:4 pool_word_3@12:4 pool_word_4@16:4 "
     "pool_text@20:4"},
    {"procdef_rec", 10057, 36,
     "procdef_uuid@0:16 procdef_uuid_hash@16:4 procdef_version@20:4 procdef_header@24:4 "
     "procdef_word@28:4 procdef_ref_count@32:4"},
};

struct Field {
  std::string name;
  int off, width;
};

std::vector<Field> parse(const char* text) {
  std::vector<Field> out;
  std::istringstream in(text);
  std::string tok;
  while (in >> tok) {
    size_t at = tok.find('@'), colon = tok.find(':');
    out.push_back({tok.substr(0, at), std::stoi(tok.substr(at + 1, colon - at - 1)),
                   std::stoi(tok.substr(colon + 1))});
  }
  return out;
}

class SchemaLayout : public ::testing::Test {
 protected:
  ddl_schema ddl;
  dbk_task_t* task = nullptr;
  std::string dir;
  void Load(int version) {
    std::ifstream f(std::string(TOLVANE_SOURCE) + "/lib/db/schema/vob_db_" +
                    std::to_string(version) + ".ddl");
    std::stringstream text;
    text << f.rdbuf();
    std::string err;
    ASSERT_TRUE(ddl_compile(text.str(), &ddl, &err)) << err;
    dir = db_test_tmpdir() + "/";
    std::filesystem::copy_file(
        db_test_template_dir() + "/vob_db_" + std::to_string(version) + ".dbd", dir + "vob_db.dbd");
    ASSERT_EQ(0, dbk_task_open(&task));
    ASSERT_EQ(0, dbk_set_db_dir(dir.c_str(), task));
    ASSERT_EQ(0, dbk_open("vob_db", "c", task));
  }
  void TearDown() override {
    if (task) {
      dbk_close(task);
      dbk_task_close(&task);
      db_test_rmtree(dir);
    }
  }
  // One record against its row: the text schema's record and the kernel's
  // dictionary agree with the drawn table, and nothing but the drawn fields
  // is stored (padding is no field).
  void Check(const Layout& row, int number) {
    SCOPED_TRACE(row.name);
    int r = number - 10000;
    ASSERT_EQ(number, ddl_record_number(ddl, row.name));
    const ddl_record& rec = ddl.records[r];
    EXPECT_EQ(row.size, rec.image_len);
    int kernel_size = -1;
    ASSERT_EQ(0, dbk_rec_layout(number, &kernel_size, task, -1));
    EXPECT_EQ(row.size, kernel_size);
    std::vector<Field> fields = parse(row.fields);
    ASSERT_EQ((int)fields.size(), rec.nordinary);
    for (size_t k = 0; k < fields.size(); k++) {
      const Field& want = fields[k];
      const ddl_field& got = ddl.fields[rec.fields[k]];
      int fld = r * 1000 + (int)k;
      EXPECT_EQ(want.name, got.name) << "field " << fld;
      EXPECT_EQ(want.off, got.image_off) << want.name;
      EXPECT_EQ(want.width, got.len) << want.name;
      int off = -1, len = -1;
      ASSERT_EQ(0, dbk_field_layout(fld, &off, &len, task, -1)) << want.name;
      EXPECT_EQ(want.off, off) << want.name;
      EXPECT_EQ(want.width, len) << want.name;
    }
  }
};

}  // namespace

TEST_F(SchemaLayout, Schema80RecordsLieAtTheirDrawnOffsets) {
  Load(80);
  for (const Layout& row : kLayouts80) Check(row, row.number);
}

TEST_F(SchemaLayout, Schema54RecordsLieAtTheirDrawnOffsets) {
  Load(54);
  std::map<std::string, const Layout*> own;
  for (const Layout& row : kLayouts54) own[row.name] = &row;
  for (const Layout& row : kLayouts80) {
    bool method = (row.number >= 10008 && row.number <= 10025) || row.number >= 10082;
    if (method) {
      EXPECT_EQ(-1, ddl_record_number(ddl, row.name)) << row.name;
      continue;
    }
    int number = row.number >= 10026 ? row.number - 18 : row.number;
    auto o = own.find(row.name);
    // Schema 54 keeps events with one time word and logs with one word per
    // time: their numbers and sizes are pinned by the table of contents.
    if (!strcmp(row.name, "event_rec") || !strcmp(row.name, "oplog_rec") ||
        !strcmp(row.name, "nsent_rec"))
      continue;
    Check(o == own.end() ? row : *o->second, number);
  }
}

TEST_F(SchemaLayout, Schema53RecordsLieAtTheirDrawnOffsets) {
  Load(53);
  for (const Layout& row : kLayouts53) Check(row, row.number);
}

TEST_F(SchemaLayout, CompoundKeysHaveNoPlace) {
  Load(80);
  int off = 0, len = 0;
  EXPECT_EQ(DBK_ERR_ISCOMKEY, dbk_field_layout(6024, &off, &len, task, -1));  // obj_rolemap_key
  EXPECT_EQ(DBK_ERR_RECORD, dbk_rec_layout(10084, &off, task, -1));
  EXPECT_EQ(0, dbk_rec_layout(10003, &off, task, -1));  // the system record has no image
  EXPECT_EQ(0, off);
}
