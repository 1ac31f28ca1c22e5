// Writes the application icon as a PNG of the given size, for the bundle's
// resources. Run by the build.
#include <cstdio>
#include <cstdlib>

#include "app/Artwork.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output.png> <size>\n", argv[0]);
        return 2;
    }
    const int size = std::atoi(argv[2]);
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "the size must lie between 16 and 1024\n");
        return 2;
    }
    if (!Artwork::appIcon(size).save(argv[1], "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
