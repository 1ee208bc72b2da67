/*
 * Formats the three kinds of line a sweep log holds: the VOLTAGE line, a phase block's header
 * (date, time, phase and the column names), and one tab-separated data line per result frame. Each
 * function fills a fixed char buffer with snprintf and returns it as a string, so an overlong
 * result is truncated rather than overrun. bench/sweep_log_reader.cpp matches these exact texts,
 * so a change to a prefix or to the column count here must be made there too.
 */
#include "bench/sweep_log.h"

#include <cstdio>

#include "protocol/board_protocol.h"
#include "registers/decode.h"

namespace bench {

namespace {
// The j-th word of the frame, read by board::GetWord from byte offset kWordBytes × j and handed to
// the decode macros as an int.
int word(const uint8_t* frame, int j) {
    return static_cast<int>(board::GetWord(frame + board::kWordBytes * j));
}
} // namespace

std::string voltage_line(int voltage_setting) {
    char line[96];
    std::snprintf(line, sizeof line, "\n VOLTAGE command during this test is %d\n\n",
                  voltage_setting);
    return line;
}

std::string phase_header(const std::string& date, const std::string& time, int degrees) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "\n %s    %s   Generator Phase %d degrees (Curr Lag is positive)\n"
                  "Gen_I\tRMS_I\tRMS_V\tAVG_PWR\tPF\tTemp\tIpk\tVpk\tE_reac\tE_appar\tE_har\t"
                  "E_fd_rl\tE_fd_reac\tEpsilon \n",
                  date.c_str(), time.c_str(), degrees);
    return line;
}

std::string result_line(int current_setting, const uint8_t* frame, double rate) {
    char line[512];
    // Frame words are not in column order: word 0 feeds AVG_PWR, words 1 and 2 feed RMS_I and
    // RMS_V, word 7 feeds PF and word 3 feeds Temp. With rate 12.5, Epsilon is word 12 decoded
    // times 50000.
    std::snprintf(line, sizeof line,
                  "%04d\t%lf\t%lf\t%lf\t%lf\t%06.3lf\t%+lf\t%+lf\t%lf\t%lf\t%+lf\t%lf\t%+lf\t%06."
                  "3lf\n",
                  current_setting, DECODE_UNSIGNED(word(frame, 1)), DECODE_UNSIGNED(word(frame, 2)),
                  DECODE_SIGNED(word(frame, 0)), DECODE_SIGNED(word(frame, 7)),
                  DECODE_TEMP(word(frame, 3)), DECODE_SIGNED(word(frame, 4)),
                  DECODE_SIGNED(word(frame, 5)), DECODE_SIGNED(word(frame, 6)),
                  DECODE_SIGNED(word(frame, 8)), DECODE_SIGNED(word(frame, 9)),
                  DECODE_SIGNED(word(frame, 10)), DECODE_SIGNED(word(frame, 11)),
                  DECODE_SIGNED(word(frame, 12)) * rate * 4000.0);
    return line;
}

} // namespace bench
