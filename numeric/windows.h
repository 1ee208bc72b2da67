// Periodic Hann and Blackman windows, applied in place.
#pragma once

#include "numeric/status.h"

int HanWin(double x[], int n);
int BkmanWin(double x[], int n);
