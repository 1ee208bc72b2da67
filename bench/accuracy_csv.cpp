/*
 * Writes the accuracy curves as CSV: a header whose limit column names the chosen class, then one
 * fprintf row per point of each curve that was found. Any failure to open, write, flush or close
 * ends in the same message and a false return.
 */
#include "bench/accuracy_csv.h"

#include <cstdio>

namespace bench {

// `message` is dereferenced only on failure, so it must not be null whenever the write can fail.
bool write_accuracy_csv(const std::string& path, const AccuracyCurves& curves, AccuracyClass c,
                        std::string* message) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        *message = "The curves could not be written to \"" + path + "\".";
        return false;
    }
    bool written = std::fprintf(file,
                                "power factor,phase set (deg),lag played (deg),Gen_I (/4096),"
                                "current (%% of reference),measured power (of full scale),"
                                "set power (of full scale),error (%%),class %s limit (+/- %%),"
                                "within limit\n",
                                class_name(c).c_str()) > 0;
    for (const ErrorCurve& curve : curves.curves) {
        // A curve with no matching phase block is left out, so a log with none yields only the
        // header.
        if (!curve.found) {
            continue;
        }
        for (const ErrorPoint& p : curve.points) {
            // An empty limit cell marks a current below the class's table; the last column then
            // says "not covered".
            char limit[32] = "";
            if (p.limit) {
                std::snprintf(limit, sizeof limit, "%.2f", *p.limit);
            }
            // After one failed row, `written &&` short-circuits, so no later rows are written.
            written = written &&
                      std::fprintf(file, "%s,%d,%.4f,%d,%.4f,%.9f,%.9f,%+.4f,%s,%s\n",
                                   power_factor_name(curve.pf).c_str(), curve.phase_degrees,
                                   played_lag(curve.phase_degrees), p.current_setting,
                                   p.current_percent, p.measured, p.set, p.error_percent, limit,
                                   !p.limit    ? "not covered"
                                   : p.outside ? "no"
                                               : "yes") > 0;
        }
    }
    // A full disk shows at the flush, when the buffered rows go out.
    written = std::fflush(file) == 0 && written && std::ferror(file) == 0;
    // fclose runs even after a failed write, releasing the file, which may be left partly written.
    if (std::fclose(file) != 0 || !written) {
        *message = "The curves could not be written to \"" + path + "\".";
        return false;
    }
    return true;
}

} // namespace bench
