/* The native half of Ending.java: its text in colour 12, the cursor
 * hidden; a hidden read after a prompt. */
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

JNIEXPORT void JNICALL Java_Ending_readHidden(JNIEnv *env, jclass class_of, jstring prompt) {
    (void)class_of;
    const char *bytes = (*env)->GetStringUTFChars(env, prompt, NULL);
    if (bytes == NULL)
        return;
    con_read_hidden(bytes);
    (*env)->ReleaseStringUTFChars(env, prompt, bytes);
}
