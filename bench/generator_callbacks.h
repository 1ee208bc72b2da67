// Sending the bench panel's generator settings (the sweep uses these too).
#pragma once

namespace bench {

void send_frequency(int channel);
void send_amplitude(int channel);
void send_phase();

} // namespace bench
