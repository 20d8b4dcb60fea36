import com.ombrex.quintor.tolvane.audits.TVA;

/** Drives the bindings: one line per call, "name result". */
public class TvaBindings {
  public static void main(String[] args) {
    TVA t = new TVA();
    System.out.println("pre-start " + t.startAudit("a", "q", ""));
    System.out.println("pre-stop " + t.stopAudit(true, false, null, null));
    System.out.println("pre-rename " + t.updateBuildName("b"));
    System.out.println("pre-avoid " + t.isBuildAvoidable("a", "q", ""));
    System.out.println("init " + t.initialize());
    System.out.println("null-qualifier " + t.startAudit("a", null, ""));
    System.out.println("null-avoid " + t.isBuildAvoidable("a", "q", null));
    System.out.println("start " + t.startAudit("a", "cp x y", ""));
    System.out.println("rename " + t.updateBuildName("b"));
    System.out.println("avoid-during " + t.isBuildAvoidable("b", "cp x y", ""));
    String[] big = new String[100000];
    for (int i = 0; i < big.length; ++i) big[i] = "S" + i + "=" + i;
    big[5] = null;
    System.out.println("stop " + t.stopAudit(true, false, "x", big));
    System.out.println("stop-again " + t.stopAudit(true, false, null, null));
    System.out.println("lookup " + t.getBooleanControlValue("CONFIG_LOOKUP_ALLOWED"));
    System.out.println("set " + t.setBooleanControlValue("WINKINS_ALLOWED", false));
    System.out.println("winkins " + t.getBooleanControlValue("WINKINS_ALLOWED"));
    t.shutdown();
    t.shutdown();
    System.out.println("handle " + TVA.auditHandle);
    System.out.println("after " + t.startAudit("a", "q", ""));
  }
}
