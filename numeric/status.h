// Status codes of the numeric library. Every routine returns 0 or one of
// these. When a code is added, add its text to NumericStatusText as well.
#pragma once

enum NumericStatus {
    kNumOk = 0,
    kNumOutOfMemory = -20001,
    kNumCountBelowOne = -20003,
    kNumZeroDivisor = -20060,
    kNumBaseNotBelowTop = -20101,
};

// A short English text for a status code ("unknown status" for others).
const char* NumericStatusText(int status);
