// Draws accuracy curves and their class limits on a graph control.
#pragma once

#include "bench/accuracy.h"

namespace bench {

// Replaces everything on the graph: a zero line, each curve found (PF 1
// blue, PF 0.5 inductive red, PF 0.8 capacitive green, named in a legend,
// an "x" on every point outside its limit) and the class's limits as steps
// (grey for PF 1, brown for the other two).
void draw_accuracy(int panel, int graph, const AccuracyCurves& curves, AccuracyClass c);

} // namespace bench
