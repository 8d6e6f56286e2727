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
    HANDLE console = con_open_device(con_output_device);
    if (console == INVALID_HANDLE_VALUE)
        return 0;
    int filled = GetConsoleScreenBufferInfo(console, info) != 0;
    CloseHandle(console);
    return filled;
}
