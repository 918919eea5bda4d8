// Prints the arguments the Windows start-up code gave it, one line each,
// as UTF-16 code units in hexadecimal, so that nothing is lost to a code
// page on the way back.
#include <stdio.h>
#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
    printf("%d\n", argc);
    for (int i = 0; i < argc; i++) {
        for (const wchar_t* p = argv[i]; *p != 0; p++) {
            printf("%04X", static_cast<unsigned int>(*p));
        }
        printf("\n");
    }
    return 0;
}
