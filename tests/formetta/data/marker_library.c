/* A shared library that leaves a mark when it is loaded: the connection-text
 * tests hand its path to the ODBC adapter to prove it is never loaded. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void leaveMark(void) {
    const char* path = getenv("QUILLORA_TEST_LOAD_MARK");
    if (path != NULL) {
        int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) close(fd);
    }
}
