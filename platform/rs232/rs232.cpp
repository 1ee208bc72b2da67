/*
 * Drives up to kMaxPort serial ports through POSIX termios, with all per-port state in a fixed
 * table indexed by port number and guarded by one mutex. OpenComConfig resolves the device through
 * DeviceOf, sets raw line settings, records the descriptor and the per-character rate, then runs
 * the mapping's open hook outside the lock. Every other call goes through with_open_port or the
 * same checks, so an invalid number or a closed port is reported before the descriptor is touched.
 * On a line without modem control, writes are throttled by a modelled output queue that drain
 * empties at bytes_per_second times line_scale. With modem lines, the kernel's own output count is
 * used instead.
 */
#include "platform/rs232/rs232.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace rs232 {

namespace {

using Clock = std::chrono::steady_clock;

// Index 0 of the table is never used, because valid accepts only 1 to kMaxPort. A default Port (fd
// -1) marks a closed port, and both open and close assign a fresh Port, so timeout, rts and the
// queue model restart on each open.
struct Port {
    int fd = -1;
    // Seconds for reads and for writes waiting for room, until SetComTime changes it.
    double timeout = 10.0;
    int rts = 0;
    bool modem_lines = false; // a real UART: the kernel knows its queue
    // Characters per second at the configured framing; 960 is 9600 baud at 10 bits per character,
    // and it is replaced on open.
    double bytes_per_second = 960.0;
    // Capacity in bytes of the modelled queue; ComWrt never lets queue_length pass it on a line
    // without modem lines.
    int output_queue = 512;
    // The modelled queue of a line without a UART: bytes still to go at
    // `since`.
    double queued = 0.0;
    // Moment when queued was last brought up to date by drain.
    Clock::time_point since = Clock::now();
};

// A non-empty device overrides the environment and the default in DeviceOf; on_open is copied out
// and run after each successful open.
struct Mapping {
    std::string device;
    std::function<void()> on_open;
};

// One lock covers all ports, the mappings and line_scale, so a long read on one port delays calls
// on every port.
std::mutex lock;
std::array<Port, kMaxPort + 1> ports;
std::array<Mapping, kMaxPort + 1> mappings;
// Multiplies only the drain rate of the modelled queue and the sleep in ComWrt.
double line_scale = 1.0;

bool valid(int port) {
    return port >= 1 && port <= kMaxPort;
}

// Rates not listed here, and 9600 itself, all give B9600.
speed_t speed_of(long baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B9600;
    }
}

// Lets the modelled queue drain for the time that passed.
void drain(Port& p) {
    // Worked example: at 960 bytes a second and scale 1, 0.05 s elapsed sends 48 bytes, so a queue
    // of 30 clamps to 0 rather than going negative.
    const auto now = Clock::now();
    const double sent =
        std::chrono::duration<double>(now - p.since).count() * p.bytes_per_second * line_scale;
    p.queued = std::max(0.0, p.queued - sent);
    // since moves forward on every call, so the same elapsed time is never subtracted twice.
    p.since = now;
}

int queue_length(Port& p) {
    // With modem lines the kernel's count is used; a failing ioctl reads as an empty queue.
    if (p.modem_lines) {
        int pending = 0;
        return ioctl(p.fd, TIOCOUTQ, &pending) == 0 ? pending : 0;
    }
    drain(p);
    // Rounds up so that a remainder such as 0.3 byte still counts as 1, and the queue reads 0 only
    // when fully drained.
    return static_cast<int>(std::ceil(p.queued));
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // The remaining time is recomputed on each pass, so a retry after EINTR does not extend
        // the deadline. A deadline already past gives a 0 ms poll, which is one non-blocking
        // check.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, events, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || (ready < 0 && errno != EINTR)) {
            return false;
        }
    }
}

// Runs `action` on the open port, under the lock; the port's error when
// the number is invalid or nothing is open under it.
template <typename Action> int with_open_port(int port, Action action) {
    // The number is checked before the lock is taken; on a closed port, action is never called.
    if (!valid(port)) {
        return kInvalidPort;
    }
    std::lock_guard guard(lock);
    Port& p = ports[port];
    return p.fd < 0 ? kPortNotOpen : action(p);
}

} // namespace

const char* ErrorText(int error) {
    switch (error) {
    case kRs232Ok:
        return "no error";
    case kInvalidPort:
        return "invalid port number";
    case kPortNotOpen:
        return "port not open";
    case kCannotOpen:
        return "cannot open the serial device";
    case kWriteFailed:
        return "write to the serial device failed";
    case kReadFailed:
        return "read from the serial device failed";
    case kTimeout:
        return "time-out";
    default:
        return "unknown serial error";
    }
}

// Lookup order is the mapping, then EVK_COMn when set and non-empty, then /dev/ttyS(n-1); for
// example, port 3 gives /dev/ttyS2. An invalid port gives an empty string.
std::string DeviceOf(int port) {
    if (!valid(port)) {
        return "";
    }
    {
        std::lock_guard guard(lock);
        if (!mappings[port].device.empty()) {
            return mappings[port].device;
        }
    }
    // The lock was released above, so the environment is read without it.
    const std::string variable = "EVK_COM" + std::to_string(port);
    if (const char* device = std::getenv(variable.c_str()); device != nullptr && *device) {
        return device;
    }
    return "/dev/ttyS" + std::to_string(port - 1);
}

// An empty device string makes DeviceOf fall back to the environment and the default. An invalid
// port is silently ignored, and the new mapping takes effect at the next open.
void MapPort(int port, const std::string& device, std::function<void()> on_open) {
    if (valid(port)) {
        std::lock_guard guard(lock);
        mappings[port] = Mapping{device, std::move(on_open)};
    }
}

void SetLineTimeScale(double scale) {
    std::lock_guard guard(lock);
    // Zero or a negative scale resets to the real rate.
    line_scale = scale > 0 ? scale : 1.0;
}

int OpenComConfig(int port, long baud, int parity, int data_bits, int stop_bits, int input_queue,
                  int output_queue) {
    if (!valid(port)) {
        return kInvalidPort;
    }
    // Closing first releases any earlier descriptor; on a port that is not open, the kPortNotOpen
    // result is ignored.
    CloseCom(port);
    const std::string device = DeviceOf(port);
    // Non-blocking, so that no call waits longer than its time-out.
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return kCannotOpen;
    }
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        close(fd);
        return kCannotOpen;
    }
    // cfmakeraw turns off canonical input, echo and output processing.
    cfmakeraw(&t);
    cfsetispeed(&t, speed_of(baud));
    cfsetospeed(&t, speed_of(baud));
    // The size, parity and stop-bit flags are cleared and then set only from the arguments;
    // hardware handshake stays off until SetCTSMode. CLOCAL ignores modem status and CREAD enables
    // the receiver.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    // Any data-bit count other than 5, 6 or 7 gives 8.
    t.c_cflag |= data_bits == 7 ? CS7 : data_bits == 6 ? CS6 : data_bits == 5 ? CS5 : CS8;
    if (parity == kOddParity) {
        t.c_cflag |= PARENB | PARODD;
    } else if (parity == kEvenParity) {
        t.c_cflag |= PARENB;
    }
    if (stop_bits == 2) {
        t.c_cflag |= CSTOPB;
    }
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        close(fd);
        return kCannotOpen;
    }
    // Drops anything queued on the device before this open.
    tcflush(fd, TCIOFLUSH);
    int lines = 0;
    std::function<void()> on_open;
    {
        std::lock_guard guard(lock);
        Port& p = ports[port];
        p = Port{};
        p.fd = fd;
        // The success of TIOCMGET decides whether the port has modem lines. A pseudo-terminal
        // lacks them and uses the modelled queue.
        p.modem_lines = ioctl(fd, TIOCMGET, &lines) == 0;
        // Start bit, data bits, parity and stop bits per character.
        const int bits = 1 + data_bits + (parity != kNoParity ? 1 : 0) + stop_bits;
        p.bytes_per_second = static_cast<double>(baud) / bits;
        // Zero or a negative size falls back to 512.
        p.output_queue = output_queue > 0 ? output_queue : 512;
        // The hook is copied under the lock and run after releasing it, so it may call back into
        // this layer without deadlocking on the non-recursive mutex.
        on_open = mappings[port].on_open;
    }
    (void)input_queue; // the device keeps its own input queue
    if (on_open) {
        on_open();
    }
    return kRs232Ok;
}

int CloseCom(int port) {
    return with_open_port(port, [&](Port& p) {
        close(p.fd);
        p = Port{};
        return kRs232Ok;
    });
}

// A failure of tcgetattr or tcsetattr is reported as kCannotOpen.
int SetCTSMode(int port, int mode) {
    return with_open_port(port, [&](Port& p) {
        termios t{};
        if (tcgetattr(p.fd, &t) != 0) {
            return kCannotOpen;
        }
        if (mode != 0) {
            t.c_cflag |= CRTSCTS;
        } else {
            t.c_cflag &= ~CRTSCTS;
        }
        return tcsetattr(p.fd, TCSANOW, &t) == 0 ? kRs232Ok : kCannotOpen;
    });
}

int SetComTime(int port, double seconds) {
    return with_open_port(port, [&](Port& p) {
        // A negative value is clamped to 0, so reads and writes try once and then wait at most one
        // non-blocking poll.
        p.timeout = std::max(0.0, seconds);
        return kRs232Ok;
    });
}

int SetRTS(int port, int on) {
    return with_open_port(port, [&](Port& p) {
        // The setting is stored even on lines without modem lines, so RtsOf reports it there.
        p.rts = on != 0 ? 1 : 0;
        if (p.modem_lines) {
            int bit = TIOCM_RTS;
            if (ioctl(p.fd, on != 0 ? TIOCMBIS : TIOCMBIC, &bit) != 0) {
                return kWriteFailed;
            }
        }
        return kRs232Ok;
    });
}

int RtsOf(int port) {
    return with_open_port(port, [](Port& p) { return p.rts; });
}

int ComWrt(int port, const void* buffer, int count) {
    if (!valid(port)) {
        return kInvalidPort;
    }
    // A unique_lock is used because the lock must be dropped while sleeping for the queue to
    // drain.
    std::unique_lock guard(lock);
    Port& p = ports[port];
    if (p.fd < 0) {
        return kPortNotOpen;
    }
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    // One deadline covers the whole call, not each chunk.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(p.timeout));
    int done = 0;
    while (done < count) {
        int room = count - done;
        if (!p.modem_lines) {
            // Worked example: with a queue of 512 holding 500, at most 12 bytes go out in this
            // pass.
            room = std::min(room, p.output_queue - queue_length(p));
            if (room <= 0) {
                if (Clock::now() >= deadline) {
                    break;
                }
                // Room for one byte comes after one character time.
                guard.unlock();
                std::this_thread::sleep_for(
                    std::chrono::duration<double>(1.0 / (p.bytes_per_second * line_scale)));
                guard.lock();
                continue;
            }
        }
        // The descriptor is non-blocking, so the write may take only part of the bytes.
        const ssize_t n = write(p.fd, bytes + done, static_cast<std::size_t>(room));
        if (n > 0) {
            done += static_cast<int>(n);
            if (!p.modem_lines) {
                // On a modelled line, the queue grows by what the device took.
                p.queued += static_cast<double>(n);
            }
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            // Once some bytes are out, a later error returns their count instead of an error.
            return done > 0 ? done : kWriteFailed;
        }
        // After EAGAIN or a zero-length write, the loop waits for room until the deadline; a
        // time-out returns the partial count.
        if (!wait_ready(p.fd, POLLOUT, deadline)) {
            break;
        }
    }
    return done;
}

// Only the low 8 bits are sent, so 0x1A3 goes out as 0xA3. A write of 0 bytes becomes kTimeout,
// and errors pass through unchanged.
int ComWrtByte(int port, int byte) {
    const unsigned char b = static_cast<unsigned char>(byte);
    const int n = ComWrt(port, &b, 1);
    return n == 0 ? kTimeout : n;
}

int ComRd(int port, void* buffer, int count) {
    // The lock is held through the waits below, so other calls block until the read returns.
    return with_open_port(port, [&](Port& p) {
        auto* bytes = static_cast<unsigned char*>(buffer);
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(p.timeout));
        int done = 0;
        while (done < count) {
            const ssize_t n = read(p.fd, bytes + done, static_cast<std::size_t>(count - done));
            if (n > 0) {
                done += static_cast<int>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return done > 0 ? done : kReadFailed;
            }
            // A time-out returns what has arrived, which is 0 when nothing came, rather than an
            // error.
            if (!wait_ready(p.fd, POLLIN, deadline)) {
                break;
            }
        }
        return done;
    });
}

int GetOutQLen(int port) {
    return with_open_port(port, [](Port& p) { return queue_length(p); });
}

int GetInQLen(int port) {
    return with_open_port(port, [&](Port& p) {
        int pending = 0;
        // A failing FIONREAD is reported as kReadFailed.
        return ioctl(p.fd, FIONREAD, &pending) == 0 ? pending : kReadFailed;
    });
}

int FlushOutQ(int port) {
    return with_open_port(port, [&](Port& p) {
        if (p.modem_lines) {
            // On a UART, the kernel's pending output is discarded as well.
            tcflush(p.fd, TCOFLUSH);
        }
        // A line without a UART has handed every byte to the other side
        // already; dropping them there would cut into bytes the model
        // counts as sent. Only the count of the modelled queue goes.
        p.queued = 0.0;
        return kRs232Ok;
    });
}

int FlushInQ(int port) {
    return with_open_port(port, [&](Port& p) {
        // The input is flushed on both kinds of line, since a pseudo-terminal also buffers input.
        tcflush(p.fd, TCIFLUSH);
        return kRs232Ok;
    });
}

} // namespace rs232
