#include "analysis/analysis.h"

// No test is available yet: the data panel stays as it is.
void run_test() {}
