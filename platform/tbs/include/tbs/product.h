/*
 * tbs/product.h - the product's directories.
 *
 * Every directory derives from one product home: the environment variable
 * TOLVANE_HOME when it holds an absolute path, otherwise the built-in
 * default TBS_PRODUCT_HOME_DEFAULT ("/var/lib/tolvane").
 *
 *   <home>/etc/   settings (db.conf, server.conf, ...): etc, host config
 *   <home>/lib/   schema templates, plug-ins, type managers: lib, server
 *   <home>/log/   internal-error and access-failure logs
 *   <home>/var/   repositories and views
 *   <home>/bin/   the product's tools
 *
 * Each function stores "<dir>/<name>" (or the directory itself for a null
 * or empty name) in buf.  Names are relative paths; a name that is
 * absolute or has a ".." component is refused.  0, or nonzero when refused
 * or the path does not fit (an empty text is then stored when size > 0).
 */
#ifndef TBS_PRODUCT_H
#define TBS_PRODUCT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TBS_PRODUCT_HOME_DEFAULT "/var/lib/tolvane"

/* The product home now in effect. */
int tbs_product_home(char* buf, size_t size);
int tbs_product_etc_dir(const char* name, char* buf, size_t size);
/* The configuration folder: the same as the etc folder. */
int tbs_product_config_dir(const char* name, char* buf, size_t size);
int tbs_product_host_config_dir(const char* name, char* buf, size_t size);
int tbs_product_lib_dir(const char* name, char* buf, size_t size);
int tbs_product_server_dir(const char* name, char* buf, size_t size);
int tbs_product_log_dir(const char* name, char* buf, size_t size);
int tbs_product_var_dir(const char* name, char* buf, size_t size);
int tbs_product_tool_dir(const char* name, char* buf, size_t size);
/* The product directory (the home), the common directory (<home>/share)
 * and the script folder (<home>/bin), as above. */
int tbs_product_dir(char* buf, size_t size);
int tbs_product_common_dir(char* buf, size_t size);
int tbs_product_script_dir(const char* name, char* buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* TBS_PRODUCT_H */
