// Bounded wide-text formatting: never writes past the caller's capacity and
// always leaves a terminated text once the capacity is accepted.
#ifndef LAUNCHER_ERROR_REPORT_FORMAT_BOUNDED_H
#define LAUNCHER_ERROR_REPORT_FORMAT_BOUNDED_H

#include "platform/platform.h"

// The largest capacity FormatBoundedW accepts, in wide characters.
const DWORD kMaxBoundedCapacity = 0x7FFFFFFF;

// cchCapacity counts wide characters, terminator included; 1 to
// kMaxBoundedCapacity are accepted. Returns 0 when the whole text was written, E_INVALIDARG
// (buffer untouched) for a refused capacity, and the result-code form of
// ERROR_INSUFFICIENT_BUFFER when the text was cut (still terminated).
HRESULT FormatBoundedW(LPWSTR lpOut, DWORD cchCapacity, LPCWSTR lpszFormat, ...);

#endif
