/* Converts one recording with the library, from C. */
#include <stdio.h>

#include <cassix.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s RECORDING\n", argv[0]);
        return 2;
    }
    /* One pass: polarity 0, hold mode off, tape image and split files,
       dead-band level 0, decision after 6 samples, dead band 108..148. */
    uint32_t code = LoadCassix(argv[1], 0, 0, 0, 1, 0, 6, 20);
    if (code != CASSIX_ERROR_SUCCESS) {
        char text[256];
        const char* line = GetMessageString(code, text, (int32_t)sizeof text);
        fprintf(stderr, "%s: error %u: %s\n", argv[1], (unsigned)code, line ? line : "(no text)");
        return 1;
    }
    printf("%s: converted\n", argv[1]);
    return 0;
}
