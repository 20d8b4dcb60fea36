import com.ombrex.quintor.tolvane.audits.TVA;
import java.util.Arrays;

/**
 * A Java build tool's step under the audit API:
 *
 *   java TvaDemo [-d DEPENDENCY] BUILD-NAME COMMAND [ARGUMENT...]
 *
 * asks whether the step can be avoided (its derived object reused or
 * winked in), else runs the command audited and has its derived objects
 * and record made.  Exit: the step's status, 0 when it was avoided, 2 for
 * a usage or audit failure.
 */
public class TvaDemo {
  public static void main(String[] args) throws Exception {
    int at = 0;
    String dep = "";
    if (args.length > 1 && args[0].equals("-d")) {
      dep = args[1];
      at = 2;
    }
    if (args.length - at < 2 || args[at].isEmpty()) {
      System.err.println("Usage: java TvaDemo [-d dependency] build-name command [argument ...]");
      System.exit(2);
    }
    String name = args[at];
    String[] step = Arrays.copyOfRange(args, at + 1, args.length);
    String qualifier = String.join(" ", step);

    TVA t = new TVA();
    int init = t.initialize();
    if (init == 3) {
      System.out.println("TvaDemo: no build view here: \"" + name + "\" is built unaudited");
      System.exit(run(step));
    }
    if (init != 1) System.exit(2);
    int status = 2;
    if (t.isBuildAvoidable(name, qualifier, dep) == 1) {
      System.out.println("TvaDemo: \"" + name + "\" is avoidable: its derived object was reused or winked in");
      status = 0;
    } else if (t.startAudit(name, qualifier, dep) == 5) {
      // The command is started after the audit began, so it runs under it.
      status = run(step);
      // A failed step leaves no record to be reused.
      if (t.stopAudit(status == 0, false, "", null) != 8) status = 2;
      if (status == 0)
        System.out.println("TvaDemo: \"" + name + "\" built and audited");
      else
        System.err.println("TvaDemo: \"" + name + "\" failed (status " + status + ")");
    }
    t.shutdown();
    System.exit(status);
  }

  static int run(String[] step) throws Exception {
    Process p = new ProcessBuilder(step).inheritIO().start();
    return p.waitFor();
  }
}
