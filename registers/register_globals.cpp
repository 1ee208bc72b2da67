/*
 * Defines xtal_speed, the chip clock in MHz, starting at 4.096.
 */
#include "registers/registers.h"

double xtal_speed = 4.096;
