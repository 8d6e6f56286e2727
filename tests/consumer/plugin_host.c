/* Loads the plugin as a program loads one, and calls it: "consumer: ok"
 * when the library drew on the console through it. */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char **argv) {
    void *plugin;
    int (*draw)(void);
    if (argc != 2 || (plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL)) == NULL) {
        printf("consumer: the plugin did not load: %s\n", argc == 2 ? dlerror() : "no path");
        return 1;
    }
    *(void **)&draw = dlsym(plugin, "plugin_draw");
    if (draw == NULL || draw() != 11) {
        printf("consumer: the plugin did not draw\n");
        return 1;
    }
    printf("consumer: ok\n");
    return 0;
}
