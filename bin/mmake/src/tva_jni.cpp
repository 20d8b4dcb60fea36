// tva_jni.cpp - the native methods of the Java class
// com.ombrex.quintor.tolvane.audits.TVA over the audit API.  The handle
// lives in the class's static long auditHandle; every local reference a
// binding makes is deleted before it returns, so a long loop of calls
// never fills the JVM's local frame.

#include <jni.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "mmake/tva.h"

namespace {

jfieldID handle_field(JNIEnv* env, jobject obj, jclass* cls) {
  *cls = env->GetObjectClass(obj);
  if (env->ExceptionCheck() || !*cls) return nullptr;
  jfieldID f = env->GetStaticFieldID(*cls, "auditHandle", "J");
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return nullptr;
  }
  return f;
}

audit_record_t* get_handle(JNIEnv* env, jobject obj) {
  jclass cls = nullptr;
  jfieldID f = handle_field(env, obj, &cls);
  audit_record_t* h = nullptr;
  if (f) {
    jlong v = env->GetStaticLongField(cls, f);
    if (!env->ExceptionCheck()) h = reinterpret_cast<audit_record_t*>(static_cast<intptr_t>(v));
  }
  if (cls) env->DeleteLocalRef(cls);
  return h;
}

bool set_handle(JNIEnv* env, jobject obj, audit_record_t* h) {
  jclass cls = nullptr;
  jfieldID f = handle_field(env, obj, &cls);
  bool ok = false;
  if (f) {
    env->SetStaticLongField(cls, f, static_cast<jlong>(reinterpret_cast<intptr_t>(h)));
    ok = !env->ExceptionCheck();
  }
  if (cls) env->DeleteLocalRef(cls);
  return ok;
}

// A Java string's text for the length of one binding.
class Text {
 public:
  Text(JNIEnv* env, jstring s) : env_(env), s_(s) {
    if (s_) c_ = env_->GetStringUTFChars(s_, nullptr);
  }
  ~Text() {
    if (c_) env_->ReleaseStringUTFChars(s_, c_);
  }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  const char* get() const { return c_; }

 private:
  JNIEnv* env_;
  jstring s_;
  const char* c_ = nullptr;
};

bool no_env(JNIEnv* env) {
  return !env || !*reinterpret_cast<void**>(env);
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_ombrex_quintor_tolvane_audits_TVA_initialize(JNIEnv* env,
                                                                             jobject obj) {
  if (no_env(env)) return 2;
  audit_record_t* h = nullptr;
  int r = tva_initialize(&h);
  if (r == 1) return set_handle(env, obj, h) ? 1 : 2;
  return r == 3 ? 3 : 2;
}

JNIEXPORT jint JNICALL Java_com_ombrex_quintor_tolvane_audits_TVA_startAudit(
    JNIEnv* env, jobject obj, jstring name, jstring qualifier, jstring dep) {
  if (no_env(env)) return 4;
  Text n(env, name), q(env, qualifier), d(env, dep);
  if (!n.get() || !q.get() || !d.get()) return 4;
  audit_record_t* h = get_handle(env, obj);
  if (!h) return 6;
  return tva_start_audit(h, n.get(), q.get(), d.get()) == 1 ? 5 : 6;
}

JNIEXPORT jint JNICALL Java_com_ombrex_quintor_tolvane_audits_TVA_stopAudit(
    JNIEnv* env, jobject obj, jboolean create_crs, jboolean incremental, jstring text,
    jobjectArray extra) {
  if (no_env(env)) return 7;
  audit_record_t* h = get_handle(env, obj);
  if (!h) return 6;
  Text t(env, text);
  jsize count = extra ? env->GetArrayLength(extra) : 0;
  // Each element is copied and its reference deleted at once: an array of
  // any length needs one local reference at a time.
  std::vector<std::string> copies;
  std::vector<bool> present;
  std::vector<const char*> texts;
  if (count > 0) {
    copies.resize(static_cast<size_t>(count));
    present.resize(static_cast<size_t>(count), false);
    for (jsize i = 0; i < count; ++i) {
      auto e = static_cast<jstring>(env->GetObjectArrayElement(extra, i));
      if (!e) continue;
      if (const char* c = env->GetStringUTFChars(e, nullptr)) {
        copies[i] = c;
        present[i] = true;
        env->ReleaseStringUTFChars(e, c);
      }
      env->DeleteLocalRef(e);
    }
    texts.resize(static_cast<size_t>(count) + 1, nullptr);
    for (jsize i = 0; i < count; ++i)
      if (present[i]) texts[i] = copies[i].c_str();
  }
  int r = tva_stop_audit(h, create_crs ? 1 : 0, incremental ? 1 : 0, t.get(),
                         count > 0 ? texts.data() : nullptr, count);
  return r == 1 ? 8 : 7;
}

JNIEXPORT jboolean JNICALL Java_com_ombrex_quintor_tolvane_audits_TVA_saluteMostRecentStoppedAudit(
    JNIEnv* env, jobject obj, jstring name) {
  if (no_env(env)) return JNI_FALSE;
  Text n(env, name);
  if (!n.get()) return JNI_FALSE;
  audit_record_t* h = get_handle(env, obj);
  return h && tva_salute_most_recent_stopped_audit(h, n.get()) == 1 ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL
Java_com_ombrex_quintor_tolvane_audits_TVA_updateBuildName(JNIEnv* env, jobject obj, jstring name) {
  if (no_env(env)) return JNI_FALSE;
  Text n(env, name);
  if (!n.get()) return JNI_FALSE;
  audit_record_t* h = get_handle(env, obj);
  return h && tva_update_build_name(h, n.get()) == 1 ? JNI_TRUE : JNI_FALSE;
}

// Without it a Java tool could audit its steps but never skip one: the
// lookup's answer as the C callers get it, 2 (build) where it cannot ask.
JNIEXPORT jint JNICALL Java_com_ombrex_quintor_tolvane_audits_TVA_isBuildAvoidable(
    JNIEnv* env, jobject obj, jstring name, jstring qualifier, jstring dep) {
  if (no_env(env)) return 2;
  Text n(env, name), q(env, qualifier), d(env, dep);
  if (!n.get() || !q.get() || !d.get()) return 2;
  audit_record_t* h = get_handle(env, obj);
  if (!h) return 2;
  return tva_is_build_avoidable(h, n.get(), q.get(), d.get());
}

JNIEXPORT void JNICALL Java_com_ombrex_quintor_tolvane_audits_TVA_shutdown(JNIEnv* env,
                                                                           jobject obj) {
  if (no_env(env)) return;
  audit_record_t* h = get_handle(env, obj);
  if (!h) return;
  tva_shutdown(&h);
  set_handle(env, obj, nullptr);
}

// The control methods answer from the process's controls, as the C
// callers see them.
JNIEXPORT void JNICALL Java_com_ombrex_quintor_tolvane_audits_TVA_printControls(JNIEnv*, jobject) {
  tva_print_controls();
}

JNIEXPORT jboolean JNICALL Java_com_ombrex_quintor_tolvane_audits_TVA_getBooleanControlValue(
    JNIEnv* env, jobject, jstring name) {
  Text n(env, name);
  return n.get() && tva_get_boolean_control_value(n.get()) == 1 ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_ombrex_quintor_tolvane_audits_TVA_setBooleanControlValue(
    JNIEnv* env, jobject, jstring name, jboolean value) {
  Text n(env, name);
  return n.get() && tva_set_boolean_control_value(n.get(), value ? 1 : 0) == 1 ? JNI_TRUE
                                                                               : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_ombrex_quintor_tolvane_audits_TVA_isPathlistControlEmpty(
    JNIEnv* env, jobject, jstring name) {
  Text n(env, name);
  return n.get() && tva_is_pathlist_control_empty(n.get()) == 1 ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_ombrex_quintor_tolvane_audits_TVA_isPathlistControlWildcard(
    JNIEnv* env, jobject, jstring name) {
  Text n(env, name);
  return n.get() && tva_is_pathlist_control_wildcard(n.get()) == 1 ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_ombrex_quintor_tolvane_audits_TVA_setPathlistControlWildcard(
    JNIEnv* env, jobject, jstring name) {
  Text n(env, name);
  return n.get() && tva_set_pathlist_control_wildcard(n.get()) == 1 ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_ombrex_quintor_tolvane_audits_TVA_appendPathlistControl(
    JNIEnv* env, jobject, jstring name, jstring value) {
  Text n(env, name), v(env, value);
  return n.get() && v.get() && tva_append_pathlist_control(n.get(), v.get()) == 1 ? JNI_TRUE
                                                                                  : JNI_FALSE;
}

JNIEXPORT jlong JNICALL Java_com_ombrex_quintor_tolvane_audits_TVA_nextPathlistControlValue(JNIEnv*,
                                                                                            jobject,
                                                                                            jstring,
                                                                                            jlong) {
  return 0;
}

}  // extern "C"
