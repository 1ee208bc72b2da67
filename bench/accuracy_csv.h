// The accuracy curves as a CSV file: one row per point, a header line
// naming each column and its unit.
#pragma once

#include <string>

#include "bench/accuracy.h"

namespace bench {

// Writes the curves to `path` (created or truncated). False with *message
// set when the file cannot be created or written whole.
bool write_accuracy_csv(const std::string& path, const AccuracyCurves& curves, AccuracyClass c,
                        std::string* message);

} // namespace bench
