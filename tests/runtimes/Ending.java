// A Java program that changes the terminal with the library through JNI,
// then ends as its argument says: exit (System.exit), return (the end of
// main), halt (Runtime.halt, which runs no shutdown hook). A shutdown hook,
// which the JVM runs on System.exit and at the end of main, draws too and
// writes its mark to the file named by the second argument.
public class Ending {
    static native void draw(String text);

    public static void main(String[] args) throws Exception {
        System.loadLibrary("ending");
        String mark = args[1];
        Runtime.getRuntime().addShutdownHook(new Thread(() -> {
            draw("hook ");
            try (java.io.FileWriter out = new java.io.FileWriter(mark)) {
                out.write("hook ran\n");
            } catch (java.io.IOException e) {
                throw new RuntimeException(e);
            }
        }));
        draw("drawn in colour ");
        switch (args[0]) {
        case "exit":
            System.exit(3);
            break;
        case "halt":
            Runtime.getRuntime().halt(3);
            break;
        default:
            break;
        }
    }
}
