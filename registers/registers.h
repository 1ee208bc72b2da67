// QZ4417 register access.
#pragma once

extern double xtal_speed; // chip clock frequency in MHz, as entered on the setup panel
