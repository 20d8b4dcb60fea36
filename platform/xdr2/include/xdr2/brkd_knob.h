/*
 * xdr2/brkd_knob.h - the location broker's numbered settings as the
 * commands read them: a text setting and a yes/no setting, each a
 * "NUMBER TEXT" line of <home>/etc/brkd_settings (yes: "TRUE", "yes" or
 * "1").  The context word is 0 from the commands.
 */
#ifndef XDR2_BRKD_KNOB_H
#define XDR2_BRKD_KNOB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The text of a numbered setting in a settings file's content: 1 with the
 * text in out (cut to size), 0 when the number has no line (out then ""). */
int32_t brkd_setting_text(const char* content, size_t len, int32_t number, char* out, size_t size);
/* The setting's text into buf (size bytes, "" when not set): 0, or a status
 * when the file exists but cannot be read. */
int32_t brkd_knob_get_string(int32_t knob, int32_t context, char* buf, size_t size);
/* *value 1 or 0 (0 when not set): 0, or a status when it cannot be read. */
int32_t brkd_knob_get_boolean(int32_t knob, int32_t context, int32_t* value);

#ifdef __cplusplus
}
#endif

#endif /* XDR2_BRKD_KNOB_H */
