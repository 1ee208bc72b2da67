// The accuracy-curves panel: a sweep log (the last sweep's, or one loaded
// again) as error curves against the limits of a meter accuracy class.
#pragma once

#include <string>

namespace bench {

// Loads the log a sweep has just written and shows the panel. Called at
// the sweep's end; nothing here asks the person anything, so that the
// sweep ends as it always has.
void show_accuracy_after_sweep(const std::string& path);

} // namespace bench
