/*
 * Maps each NumericStatus code to its fixed English message; any other value, positive ones
 * included, gets the default text.
 */
#include "numeric/status.h"

const char* NumericStatusText(int status) {
    switch (status) {
    case kNumOk:
        return "success";
    case kNumOutOfMemory:
        return "memory cannot be obtained";
    case kNumCountBelowOne:
        return "element count below 1";
    case kNumZeroDivisor:
        return "zero divisor";
    case kNumBaseNotBelowTop:
        return "histogram base not below top";
    default:
        return "unknown status";
    }
}
