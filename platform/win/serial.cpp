/*
 * Turns COM numbers into device paths and drives the terminals behind them through plain
 * descriptors. Configured ports take precedence, and /dev is scanned only when none are
 * configured. SerialOpen takes the exclusive hold but leaves the line settings as they were, so
 * SerialConfigure has to follow before the rate and framing can be relied on. Descriptors are
 * non-blocking: SerialRead returns at once, and waiting for input is left to SerialWaitInput.
 */
#include "platform/win/serial.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/win/serial_registry.h"

namespace win {
namespace {

struct BaudEntry {
    unsigned rate;
    speed_t code;
};

constexpr BaudEntry kBauds[] = {
    {110, B110},     {300, B300},     {600, B600},       {1200, B1200},
    {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200},
};

bool BaudCode(unsigned rate, speed_t* code) {
    for (const auto& b : kBauds) {
        if (b.rate == rate) {
            *code = b.code;
            return true;
        }
    }
    return false;
}

// A ttyS node exists for every possible UART; only those with a port type behind them are real.
bool SerialNodePresent(const std::string& name) {
    if (name.compare(0, 4, "ttyS") != 0) return true;
    std::string typePath = "/sys/class/tty/" + name + "/type";
    FILE* f = std::fopen(typePath.c_str(), "r");
    // A missing type file or an unreadable number counts as no port, the same as type 0.
    if (!f) return false;
    int type = 0;
    bool ok = std::fscanf(f, "%d", &type) == 1;
    std::fclose(f);
    return ok && type != 0;
}

// ttyS*, ttyUSB*, ttyACM* present on the machine, in that order, each by ascending number.
std::vector<std::string> MachineSerialDevices() {
    static const char* const kPrefixes[] = {"ttyS", "ttyUSB", "ttyACM"};
    std::vector<std::string> result;
    for (const char* prefix : kPrefixes) {
        // Sorting on the number first puts ttyUSB2 before ttyUSB10, which comparing the names as
        // text would reverse.
        std::vector<std::pair<long, std::string>> found;
        size_t plen = std::strlen(prefix);
        if (DIR* d = opendir("/dev")) {
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                // A bare prefix is rejected here, so digits is never empty below.
                if (name.size() <= plen || name.compare(0, plen, prefix) != 0) continue;
                std::string digits = name.substr(plen);
                if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
                if (!SerialNodePresent(name)) continue;
                found.emplace_back(std::strtol(digits.c_str(), nullptr, 10), "/dev/" + name);
            }
            closedir(d);
        }
        std::sort(found.begin(), found.end());
        for (auto& f : found) result.push_back(f.second);
    }
    return result;
}

}  // namespace

std::string ComPortDevicePath(unsigned port) {
    if (port == 0 || port > 255) return "";
    std::map<unsigned, std::string> configured = ConfiguredComPorts();
    // One configured value turns automatic numbering off altogether: with only COM3 configured,
    // COM1 gives "" even if a device is present.
    if (!configured.empty()) {
        auto it = configured.find(port);
        return it == configured.end() ? "" : it->second;
    }
    std::vector<std::string> devices = MachineSerialDevices();
    return port <= devices.size() ? devices[port - 1] : "";
}

std::vector<unsigned> PresentComPorts() {
    std::vector<unsigned> ports;
    std::map<unsigned, std::string> configured = ConfiguredComPorts();
    if (!configured.empty()) {
        for (const auto& [port, path] : configured) {
            struct stat st;
            if (stat(path.c_str(), &st) == 0) ports.push_back(port);
        }
        return ports;
    }
    std::vector<std::string> devices = MachineSerialDevices();
    // The cap matches the highest number ComPortDevicePath accepts.
    for (unsigned i = 0; i < devices.size() && i < 255; ++i) ports.push_back(i + 1);
    return ports;
}

int SerialOpen(const std::string& path, int* fd) {
    *fd = -1;
    if (path.empty()) return ENOENT;
    // O_NONBLOCK also keeps the open itself from waiting for a carrier, since CLOCAL may not be
    // set yet.
    int f = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (f < 0) return errno;
    termios tio;
    // Fails on anything that is not a terminal, which is how other files are turned away.
    if (tcgetattr(f, &tio) != 0) {
        // Saved first, because close may overwrite errno.
        int err = errno;
        ::close(f);
        return err;
    }
    // Exclusive like a COM port: an advisory lock for cooperating programs and the tty's own
    // exclusive mode against everybody else.
    if (flock(f, LOCK_EX | LOCK_NB) != 0) {
        int err = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(f);
        return err;
    }
    ioctl(f, TIOCEXCL);
    *fd = f;
    return 0;
}

void SerialClose(int fd) {
    // SerialOpen leaves -1 in *fd on failure, so that value may be passed here.
    if (fd < 0) return;
    // The exclusive mode outlives this descriptor when someone else holds the device open.
    ioctl(fd, TIOCNXCL);
    ::close(fd);
}

bool SerialBaudSupported(unsigned baud) {
    speed_t code;
    return BaudCode(baud, &code);
}

int SerialConfigure(int fd, unsigned baud, int dataBits, int parity, int stopBits) {
    speed_t code;
    if (!BaudCode(baud, &code)) return EINVAL;
    termios tio;
    if (tcgetattr(fd, &tio) != 0) return errno;
    // Must come before the flag changes below: cfmakeraw clears IGNBRK, which is then set so that
    // a break is dropped instead of being read as a zero byte.
    cfmakeraw(&tio);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP | IGNPAR | PARMRK);
    tio.c_iflag |= IGNBRK;
    // CSIZE is a mask over several bits, so the old size has to be cleared before a new one is
    // or-ed in. Without HUPCL, closing the port does not lower the modem lines.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
    // CLOCAL ignores the carrier line, so a device that never raises it still works; CREAD enables
    // the receiver.
    tio.c_cflag |= CLOCAL | CREAD;
    switch (dataBits) {
        case 5: tio.c_cflag |= CS5; break;
        case 6: tio.c_cflag |= CS6; break;
        case 7: tio.c_cflag |= CS7; break;
        default: tio.c_cflag |= CS8; break;
    }
    // PARENB alone means even parity, and PARODD turns it odd. Other values leave parity off, as
    // both bits were cleared above.
    if (parity == 1) tio.c_cflag |= PARENB | PARODD;
    if (parity == 2) tio.c_cflag |= PARENB;
    if (stopBits == 2) tio.c_cflag |= CSTOPB;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, code);
    cfsetospeed(&tio, code);
    // TCSANOW applies the settings without waiting for queued output, so call SerialDrain first if
    // earlier bytes must leave at the old rate.
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return errno;
    return 0;
}

long SerialQueued(int fd) {
    int n = 0;
    // A hung-up terminal refuses the question (EIO).
    if (ioctl(fd, FIONREAD, &n) != 0 || n < 0) return -1;
    return n;
}

// An empty queue can show up as a plain 0 or as EAGAIN, and both return 0. A 0 therefore does not
// prove the line is still up; SerialQueued and SerialWaitInput report that.
long SerialRead(int fd, void* buf, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(fd, buf, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return 0;
        return -1;
    }
}

bool SerialWrite(int fd, const void* buf, std::size_t size) {
    const char* p = static_cast<const char*>(buf);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n > 0) {
            // The terminal may accept only part of the buffer: if 40 of 100 bytes go out, the next
            // pass starts at byte 40 with 60 left.
            p += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd pfd{fd, POLLOUT, 0};
            // The two seconds apply to each stall, not to the whole call. When false is returned,
            // part of the data may already have been sent.
            if (poll(&pfd, 1, 2000) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

void SerialDrain(int fd) { tcdrain(fd); }

void SerialPurge(int fd) { tcflush(fd, TCIOFLUSH); }

void SerialSetRts(int fd, bool on) {
    int bits = TIOCM_RTS;
    // TIOCMBIS and TIOCMBIC touch only the bits given, so DTR keeps its state.
    ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);
}

void SerialSetDtr(int fd, bool on) {
    int bits = TIOCM_DTR;
    ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);
}

int SerialWaitInput(int fd, int timeoutMs) {
    pollfd pfd{fd, POLLIN, 0};
    int r;
    do {
        r = poll(&pfd, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    if (r == 0) return 0;
    // A hung-up terminal also reports POLLIN, though nothing can be read any more.
    if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) return -1;
    return 1;
}

}  // namespace win
