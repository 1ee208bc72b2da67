// Spreading register words over the setup panel's fields.
#pragma once

// Each writes word AND 0xFFFFFF into the register's hex field and sets its
// field controls, switches or lights. The panel argument is kept for the
// callers' sake; the target is always the setup panel.
void DecodeConfig(int panel, unsigned int word);
void DecodeMask(int panel, unsigned int word);
void DecodeStatus(int panel, unsigned int word);

namespace regs {

// The Control word's eight switches (its hex field is left alone).
void show_control_switches(int word);
// The eleven Config field controls, the fifteen Mask switches and the
// eight Control switches as words, packed as the chip lays them out.
int config_from_controls();
int mask_from_switches();
int control_from_switches();

// A register shown in an integer field and its hex field.
void show_integer(int value_control, int hex_control, int word);
// A register shown as a decoded double and its hex field.
void show_decoded(int value_control, int hex_control, int word, double value);

} // namespace regs
