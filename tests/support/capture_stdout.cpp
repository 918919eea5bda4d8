#include "support/capture_stdout.h"

#include <stdio.h>
#include <unistd.h>

std::string CaptureStdout(void (*pfnRun)(void* pContext), void* pContext) {
    FILE* pFile = tmpfile();
    if (pFile == NULL) {
        perror("tmpfile");
        return "<capture failed>";
    }
    fflush(stdout);
    int fdSaved = dup(STDOUT_FILENO);
    dup2(fileno(pFile), STDOUT_FILENO);
    pfnRun(pContext);
    fflush(stdout);
    dup2(fdSaved, STDOUT_FILENO);
    close(fdSaved);

    std::string strOutput;
    rewind(pFile);
    char buffer[4096];
    size_t cb = 0;
    while ((cb = fread(buffer, 1, sizeof buffer, pFile)) > 0) {
        strOutput.append(buffer, cb);
    }
    fclose(pFile);
    return strOutput;
}
