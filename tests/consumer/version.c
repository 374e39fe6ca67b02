/* What a caller sees of the version through the installed header alone:
 * the three numbers and the string must agree, and the string is printed
 * for the script to compare with the project's. */
#include <cassix.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    char joined[64];
    snprintf(joined, sizeof joined, "%d.%d.%d", CASSIX_VERSION_MAJOR, CASSIX_VERSION_MINOR, CASSIX_VERSION_PATCH);
    if (strcmp(joined, CASSIX_VERSION_STRING) != 0) {
        fprintf(stderr, "CASSIX_VERSION_STRING is %s, the numbers give %s\n", CASSIX_VERSION_STRING, joined);
        return 1;
    }
    puts(CASSIX_VERSION_STRING);
    return 0;
}
