// A Java program that changes the terminal with the library through JNI,
// then ends as its argument says: exit (System.exit), return (the end of
// main), throw (an exception that no code catches), halt (Runtime.halt,
// which runs no shutdown hook), wait (it writes the file named by the third
// argument and waits for a signal), read (the same in a hidden read). A
// shutdown hook, which the JVM runs on System.exit, at the end of main,
// after an uncaught exception and on Ctrl+C and SIGTERM, draws too and
// writes its mark to the file named by the second argument.
public class Ending {
    static native void draw(String text);
    static native void readHidden(String prompt);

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
        case "throw":
            throw new RuntimeException("an uncaught exception");
        case "halt":
            Runtime.getRuntime().halt(3);
            break;
        case "wait":
        case "read":
            java.nio.file.Path ready = java.nio.file.Paths.get(args[2]);
            java.nio.file.Path part = java.nio.file.Paths.get(args[2] + ".part");
            java.nio.file.Files.write(part, (ProcessHandle.current().pid() + "\n").getBytes());
            java.nio.file.Files.move(part, ready);
            if (args[0].equals("read"))
                readHidden("PIN: ");
            Thread.sleep(Long.MAX_VALUE);
            break;
        default:
            break;
        }
    }
}
