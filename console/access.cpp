#include "internal.h"

const char con_output_device[] = "CONOUT$";
const char con_input_device[] = "CONIN$";

HANDLE con_open_device(const char *name) {
    /* Inheritable, so that a child process started during the operation sees
     * the same console handle; no security descriptor of its own. */
    SECURITY_ATTRIBUTES security;
    security.nLength = sizeof security;
    security.lpSecurityDescriptor = nullptr;
    security.bInheritHandle = TRUE;
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &security, OPEN_EXISTING, 0, nullptr);
}

int con_get_screen_info(CONSOLE_SCREEN_BUFFER_INFO *info) {
    return con_on_screen(
        [info](HANDLE console) { return GetConsoleScreenBufferInfo(console, info) != 0; });
}
