package com.ombrex.quintor.tolvane.audits;

/** The audit API of libbuild for Java build tools. */
public class TVA {
  static { System.loadLibrary("build"); }

  public static long auditHandle = 0;

  public native int initialize();
  public native int startAudit(String buildName, String buildQualifier, String primaryDep);
  public native int stopAudit(boolean createCrs, boolean incremental, String text,
                              String[] additionalStrings);
  public native boolean saluteMostRecentStoppedAudit(String doName);
  public native boolean updateBuildName(String buildName);
  /** 1: the derived object was reused or winked in, the step can be
   *  skipped; 2: the step must run; 0: it cannot be defined for lookup. */
  public native int isBuildAvoidable(String buildName, String buildQualifier, String dependentFile);
  public native void shutdown();
  public native void printControls();
  public native boolean getBooleanControlValue(String name);
  public native boolean setBooleanControlValue(String name, boolean value);
  public native boolean isPathlistControlEmpty(String name);
  public native boolean isPathlistControlWildcard(String name);
  public native boolean setPathlistControlWildcard(String name);
  public native boolean appendPathlistControl(String name, String value);
  public native long nextPathlistControlValue(String name, long cursor);
}
