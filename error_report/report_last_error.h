// The system-error report: a modal message box naming the operation that
// just failed, the last-error code and the system's text for it.
#ifndef LAUNCHER_ERROR_REPORT_REPORT_LAST_ERROR_H
#define LAUNCHER_ERROR_REPORT_REPORT_LAST_ERROR_H

#include "platform/platform.h"

// Call it right after the failed platform call, with no other platform call
// in between: its first act is to read the calling thread's last-error
// code. Returns once the user has dismissed the box.
void ReportLastError(LPCWSTR lpszOperation);

#endif
