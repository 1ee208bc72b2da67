// The serial layer on a real pseudo-terminal: the test holds the master
// side, the layer opens the slave as COM3.
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/rs232/rs232.h"

namespace {

// The test uses COM3 for the pseudo-terminal slave; port 4 serves as a port that is never opened.
constexpr int kPort = 3;

class Rs232Test : public ::testing::Test {
  protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        // grantpt and unlockpt must succeed before the slave side can be opened.
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        char name[128];
        ASSERT_EQ(ptsname_r(master_, name, sizeof name), 0);
        slave_ = name;
        termios raw{};
        tcgetattr(master_, &raw);
        cfmakeraw(&raw);
        // The master side is made raw too, so the test's own writes reach the slave without line
        // editing.
        tcsetattr(master_, TCSANOW, &raw);
        // The hook counts opens, so the tests can check that every OpenComConfig runs it.
        rs232::MapPort(kPort, slave_, [this] { ++opens_; });
        // The scale is global state in the layer and persists across tests, so each test starts at
        // the real rate.
        rs232::SetLineTimeScale(1.0);
        // At 9600 8N1 the modelled line drains 960 bytes a second.
        ASSERT_EQ(rs232::OpenComConfig(kPort, 9600, rs232::kNoParity, 8, 1, 512, 512), 0);
    }
    void TearDown() override {
        // TearDown resets the mapping and scale so the next test starts from the defaults.
        rs232::CloseCom(kPort);
        rs232::MapPort(kPort, "");
        rs232::SetLineTimeScale(1.0);
        close(master_);
    }
    // Everything the layer has put on the line so far (bounded wait).
    std::vector<unsigned char> line_bytes(std::size_t expected) {
        std::vector<unsigned char> got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < expected && std::chrono::steady_clock::now() < deadline) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
                unsigned char b[256];
                const ssize_t n = read(master_, b, sizeof b);
                if (n > 0) {
                    got.insert(got.end(), b, b + n);
                }
            }
        }
        return got;
    }

    int master_ = -1;
    std::string slave_;
    int opens_ = 0;
};

TEST_F(Rs232Test, OpensRawAtTheAskedSettingsAndTellsTheMapping) {
    EXPECT_EQ(rs232::DeviceOf(kPort), slave_);
    // The hook ran once, in SetUp.
    EXPECT_EQ(opens_, 1);
    // The slave is opened a second time to read the attributes the layer set on the device.
    const int fd = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    close(fd);
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u); // raw: no line editing, no echo
    EXPECT_EQ(t.c_oflag & OPOST, 0u);           // no newline translation
}

TEST_F(Rs232Test, DefaultsAndEnvironmentNameTheDevices) {
    // The mapping is removed so that the environment and the default decide.
    rs232::MapPort(kPort, "");
    unsetenv("EVK_COM3");
    EXPECT_EQ(rs232::DeviceOf(kPort), "/dev/ttyS2");
    setenv("EVK_COM3", "/dev/ttyUSB7", 1);
    EXPECT_EQ(rs232::DeviceOf(kPort), "/dev/ttyUSB7");
    unsetenv("EVK_COM3");
}

TEST_F(Rs232Test, BytesCrossBothWaysUnchanged) {
    // The bytes include NUL, LF, CR, XON, XOFF, DEL and EOT, which a terminal in canonical mode
    // would alter or act on.
    const unsigned char out[] = {0x00, 0x0A, 0x0D, 0x11, 0x13, 0x7F, 0xFF, 0x04};
    ASSERT_EQ(rs232::ComWrt(kPort, out, sizeof out), static_cast<int>(sizeof out));
    EXPECT_EQ(rs232::ComWrtByte(kPort, 0x1A3), 1); // the low byte only
    const auto got = line_bytes(sizeof out + 1);
    ASSERT_EQ(got.size(), sizeof out + 1);
    EXPECT_TRUE(std::equal(out, out + sizeof out, got.begin()));
    EXPECT_EQ(got.back(), 0xA3);

    ASSERT_EQ(write(master_, out, sizeof out), static_cast<ssize_t>(sizeof out));
    unsigned char in[sizeof out] = {};
    // The 5 s time-out is generous, so a slow machine does not shorten the read.
    ASSERT_EQ(rs232::SetComTime(kPort, 5.0), 0);
    ASSERT_EQ(rs232::ComRd(kPort, in, sizeof in), static_cast<int>(sizeof in));
    EXPECT_TRUE(std::equal(out, out + sizeof out, in));
}

TEST_F(Rs232Test, ReadReturnsFewerBytesWhenTheTimeOutPasses) {
    const unsigned char two[] = {1, 2};
    ASSERT_EQ(write(master_, two, 2), 2);
    ASSERT_EQ(rs232::SetComTime(kPort, 0.2), 0);
    unsigned char in[3] = {};
    // Two bytes are available and a third never comes, so the read returns 2 after 0.2 s. The
    // second call returns 0, not an error.
    EXPECT_EQ(rs232::ComRd(kPort, in, 3), 2);
    EXPECT_EQ(rs232::ComRd(kPort, in, 3), 0);
}

TEST_F(Rs232Test, OutputQueueHoldsWhatTheLineHasNotSentAndIsCappedAtItsSize) {
    // 9.6 bytes a second: nothing drains noticeably while the test looks.
    rs232::SetLineTimeScale(0.01);
    std::vector<unsigned char> block(100, 0x55);
    ASSERT_EQ(rs232::ComWrt(kPort, block.data(), 100), 100);
    const int queued = rs232::GetOutQLen(kPort);
    // The lower bound leaves room for a few bytes draining before the length is read.
    EXPECT_GT(queued, 50);
    EXPECT_LE(queued, 100);
    ASSERT_EQ(rs232::FlushOutQ(kPort), 0);
    EXPECT_EQ(rs232::GetOutQLen(kPort), 0);

    // A write larger than the queue stops at the time-out with the queue full.
    ASSERT_EQ(rs232::SetComTime(kPort, 0.1), 0);
    std::vector<unsigned char> big(600, 0x33);
    const int written = rs232::ComWrt(kPort, big.data(), 600);
    EXPECT_GE(written, 512);
    EXPECT_LT(written, 600);
    EXPECT_GE(rs232::GetOutQLen(kPort), 500);
}

TEST_F(Rs232Test, OutputQueueDrainsAtTheLineRate) {
    // At 96000 bytes a second, 400 bytes drain in about 4 ms.
    rs232::SetLineTimeScale(100.0); // 96000 bytes a second
    std::vector<unsigned char> block(400, 0x55);
    ASSERT_EQ(rs232::ComWrt(kPort, block.data(), 400), 400);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The wait is bounded at 5 s, so a queue that never drains fails the check below instead of
    // hanging.
    while (rs232::GetOutQLen(kPort) > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(rs232::GetOutQLen(kPort), 0);
    EXPECT_EQ(line_bytes(400).size(), 400u);
}

TEST_F(Rs232Test, FlushInputDropsWhatWaits) {
    const unsigned char bytes[] = {9, 8, 7};
    ASSERT_EQ(write(master_, bytes, 3), 3);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The loop waits until the three bytes have crossed the pty and sit in the slave's input
    // queue.
    while (rs232::GetInQLen(kPort) < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(rs232::GetInQLen(kPort), 3);
    ASSERT_EQ(rs232::FlushInQ(kPort), 0);
    EXPECT_EQ(rs232::GetInQLen(kPort), 0);
    ASSERT_EQ(rs232::SetComTime(kPort, 0.05), 0);
    unsigned char in[3];
    // After the flush nothing is left, so the read times out with 0.
    EXPECT_EQ(rs232::ComRd(kPort, in, 3), 0);
}

TEST_F(Rs232Test, RtsOnALineWithoutModemControlIsKeptNotRefused) {
    // The pty has no modem lines, so SetRTS only stores the value that RtsOf returns.
    EXPECT_EQ(rs232::RtsOf(kPort), 0);
    EXPECT_EQ(rs232::SetRTS(kPort, 1), 0);
    EXPECT_EQ(rs232::RtsOf(kPort), 1);
    EXPECT_EQ(rs232::SetRTS(kPort, 0), 0);
    EXPECT_EQ(rs232::RtsOf(kPort), 0);
    EXPECT_EQ(rs232::SetCTSMode(kPort, 0), 0);
}

TEST_F(Rs232Test, ReopeningClosesFirstAndRunsTheOpenHookAgain) {
    ASSERT_EQ(rs232::SetRTS(kPort, 1), 0);
    ASSERT_EQ(rs232::OpenComConfig(kPort, 9600, rs232::kNoParity, 8, 1, 512, 512), 0);
    EXPECT_EQ(opens_, 2);
    // Reopening assigns a fresh Port, which clears the stored RTS.
    EXPECT_EQ(rs232::RtsOf(kPort), 0); // a fresh open starts with RTS clear
}

TEST_F(Rs232Test, ErrorCodes) {
    unsigned char b[4] = {};
    struct Case {
        const char* what;
        int status;
        int expected;
    };
    const int closed = 4;
    // Each call runs while the array is built, before any check below.
    const Case cases[] = {
        {"open port 0", rs232::OpenComConfig(0, 9600, 0, 8, 1, 512, 512), rs232::kInvalidPort},
        {"open port 9", rs232::OpenComConfig(9, 9600, 0, 8, 1, 512, 512), rs232::kInvalidPort},
        {"write port 9", rs232::ComWrt(9, b, 1), rs232::kInvalidPort},
        {"write closed", rs232::ComWrt(closed, b, 1), rs232::kPortNotOpen},
        {"byte closed", rs232::ComWrtByte(closed, 1), rs232::kPortNotOpen},
        {"read closed", rs232::ComRd(closed, b, 1), rs232::kPortNotOpen},
        {"queue closed", rs232::GetOutQLen(closed), rs232::kPortNotOpen},
        {"flush out closed", rs232::FlushOutQ(closed), rs232::kPortNotOpen},
        {"flush in closed", rs232::FlushInQ(closed), rs232::kPortNotOpen},
        {"rts closed", rs232::SetRTS(closed, 1), rs232::kPortNotOpen},
        {"time closed", rs232::SetComTime(closed, 1.0), rs232::kPortNotOpen},
        {"close closed", rs232::CloseCom(closed), rs232::kPortNotOpen},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status, c.expected) << c.what;
    }
    // An unopenable path yields kCannotOpen; the mapping is removed again afterwards.
    rs232::MapPort(closed, "/nonexistent/tty");
    EXPECT_EQ(rs232::OpenComConfig(closed, 9600, 0, 8, 1, 512, 512), rs232::kCannotOpen);
    rs232::MapPort(closed, "");
}

} // namespace
