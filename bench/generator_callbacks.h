// Sending the bench panel's generator settings (the sweep uses these too).
#pragma once

namespace bench {

void send_frequency(int channel);
void send_amplitude(int channel);
void send_phase();
// Both channels' frequency and amplitude, as the panel shows them (the
// phase lag goes with Run).
// Both channels' frequency and amplitude and the phase lag, as the panel
// shows them.
void send_all_settings();

} // namespace bench
