/* Runs every input of the fuzzer's corpus through the same decoder, without
 * the fuzzer: an ordinary test in every host build.
 *
 * usage: replay FOLDER_OR_FILE... */
#include <dirent.h>
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sequence.h"

namespace {

int replay(const std::string &path) {
    if (DIR *folder = opendir(path.c_str())) {
        int count = 0;
        while (struct dirent *entry = readdir(folder))
            if (entry->d_name[0] != '.')
                count += replay(path + "/" + entry->d_name);
        closedir(folder);
        return count;
    }
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    run_sequence(bytes.data(), bytes.size());
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    int count = 0;
    for (int i = 1; i < argc; ++i)
        count += replay(argv[i]);
    printf("%d inputs replayed\n", count);
    return count > 0 ? 0 : 1;
}
