/* The native half of Ending.java: its text in colour 12, the cursor
 * hidden. */
#include <jni.h>

#include "console.h"

JNIEXPORT void JNICALL Java_Ending_draw(JNIEnv *env, jclass class_of, jstring text) {
    (void)class_of;
    const char *bytes = (*env)->GetStringUTFChars(env, text, NULL);
    if (bytes == NULL)
        return;
    con_set_foreground(12);
    con_write_string(bytes);
    con_set_cursor_shape(CON_CURSOR_HIDDEN);
    (*env)->ReleaseStringUTFChars(env, text, bytes);
}
