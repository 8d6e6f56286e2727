// The library from Node: an N-API addon, as a Node program of its users
// would build one, for signals.py. draw(text) draws the text in colour with
// the cursor hidden; write(text) writes the text alone, in the look that
// the library keeps; readHidden(prompt) reads hidden and gives the text.
#include <node_api.h>

#include "console.h"

namespace {

napi_value text_argument(napi_env env, napi_callback_info info, char *buffer, size_t size) {
    size_t count = 1;
    napi_value argument;
    size_t length = 0;
    napi_get_cb_info(env, info, &count, &argument, nullptr, nullptr);
    buffer[0] = 0;
    if (count == 1)
        napi_get_value_string_utf8(env, argument, buffer, size, &length);
    return argument;
}

napi_value draw(napi_env env, napi_callback_info info) {
    char text[256];
    text_argument(env, info, text, sizeof text);
    con_set_foreground(15);
    con_set_background(1);
    con_set_cursor_shape(CON_CURSOR_HIDDEN);
    con_write_string(text);
    return nullptr;
}

napi_value write(napi_env env, napi_callback_info info) {
    char text[256];
    text_argument(env, info, text, sizeof text);
    con_write_string(text);
    return nullptr;
}

napi_value read_hidden(napi_env env, napi_callback_info info) {
    char prompt[256];
    text_argument(env, info, prompt, sizeof prompt);
    napi_value result;
    napi_create_string_utf8(env, con_read_hidden(prompt), NAPI_AUTO_LENGTH, &result);
    return result;
}

napi_value start(napi_env env, napi_value exports) {
    napi_value function;
    napi_create_function(env, "draw", NAPI_AUTO_LENGTH, draw, nullptr, &function);
    napi_set_named_property(env, exports, "draw", function);
    napi_create_function(env, "write", NAPI_AUTO_LENGTH, write, nullptr, &function);
    napi_set_named_property(env, exports, "write", function);
    napi_create_function(env, "readHidden", NAPI_AUTO_LENGTH, read_hidden, nullptr, &function);
    napi_set_named_property(env, exports, "readHidden", function);
    return exports;
}

} // namespace

NAPI_MODULE(NODE_GYP_MODULE_NAME, start)
