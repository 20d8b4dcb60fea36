// sumcmd_cmd.cpp - what the project, stream and activity commands share.
#include <cstring>

#include "sumcmd/sumcmd_utl.h"
#include "sumcmd_cmd_int.h"
#include "tbs/log.h"
#include "vob/vob.h"

sumcmd__catalog::sumcmd__catalog(const char* name, uint16_t facility, int count,
                                 const sumcmd__slot* slots, int nslots)
    : m_name(name), m_texts(new const char*[count]), m_numbers(new uint16_t[count]) {
  for (int i = 0; i < count; i++) {
    m_texts[i] = "";
    m_numbers[i] = static_cast<uint16_t>(i + 1);
  }
  for (int i = 0; i < nslots; i++) {
    m_texts[slots[i].index] = slots[i].text;
    m_numbers[slots[i].index] = slots[i].number;
  }
  m_cat = {"sumcmd_lib", m_name.c_str(), facility, static_cast<uint16_t>(count),
           m_texts,      m_numbers};
}

int sumcmd__comment_each(cmd__comment& c, const char* name, const char** comment) {
  char prompt[1100];
  imsg_sprintf(prompt, sizeof prompt, _tbs_tbs_msg_table_adr(), TBS_MSG_COMMENT_EACH, name);
  return cmd__comment_for(&c, prompt, comment) ? 1001 : 0;
}

int sumcmd__new_name(const char* selector, int kind, vob_vob_h_t_struct** vob, std::string& name) {
  char n[1024], repo[1024];
  vob_objsel_kind_t k = 0;
  *vob = nullptr;
  if (vob_utl_parse_objsel(selector, 0, &k, n, sizeof n, repo, sizeof repo) != 0 || !*n)
    return 1001;
  if (k != VOB_OBJSEL_NONE && k != kind) return 1001;
  if (*repo && (vob_resolve_vob(repo, 0, vob) != 0 || !*vob)) return 1001;
  name = n;
  return 0;
}

int sumcmd__remove_each(
    const cmd_str_vec_t& operands, int kind, cmd__comment& c, int force, const imsg_catalog_t* cat,
    const sumcmd__rm_msgs& msgs,
    const std::function<int(vob_vob_h_t_struct*, uint32_t, const char*, bool)>& destroy) {
  bool failed = false;
  for (int i = 0; i < operands.count; i++) {
    const char* sel = operands.vec[i];
    vob_vob_h_t_struct* h = nullptr;
    uint32_t id = 0;
    char buf[1024] = "";
    int st = sumcmd_resolve_obj(sel, kind, nullptr, &h, &id, sizeof buf, buf);
    if (st == 0) st = destroy(h, id, nullptr, false);
    if (st) {
      imsg_print(IMSG_ERROR, cat, msgs.not_found, sel);
      imsg_print(IMSG_ERROR, cat, msgs.cannot_remove, sel);
      failed = true;
      continue;
    }
    const char* comment = nullptr;
    if (sumcmd__comment_each(c, buf, &comment)) return 1001;
    if (!force) {
      char question[1100];
      imsg_sprintf(question, sizeof question, cat, msgs.question, sel);
      if (imsg_prompt_yes_no(0, question, IMSG_ANSWER_YES | IMSG_ANSWER_NO, IMSG_ANSWER_NO) ==
          IMSG_ANSWER_NO)
        continue;
    }
    if (destroy(h, id, comment, true)) {
      imsg_print(IMSG_ERROR, cat, msgs.cannot_remove, sel);
      failed = true;
      continue;
    }
    imsg_print(IMSG_OUTPUT, cat, msgs.removed, sel);
  }
  return failed ? 1001 : 0;
}
