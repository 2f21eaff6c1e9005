/*
 * Creates, connects, reads and writes IPv4 TCP sockets, with poll doing the waiting before a
 * transfer. For a connection with a time limit, the order is TcpSocketCreate,
 * SocketSetNonBlocking, SocketConnectStart and, after EINPROGRESS, SocketWaitConnected. Option and
 * shutdown calls return the error number, whereas SocketSend and SocketRecv leave it in errno, to
 * be read before another call changes it.
 */
#include "platform/win/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace win {
namespace {

// 1 ready, 0 time-out, -1 error (errno set).
int WaitFor(int fd, short events, int timeoutMs) {
    pollfd pfd{fd, events, 0};
    for (;;) {
        // Errors and hang-ups also count as ready; the call that follows the wait then reports
        // them.
        int r = poll(&pfd, 1, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        return r < 0 ? -1 : (r == 0 ? 0 : 1);
    }
}

}  // namespace

bool ParseIpv4(const std::string& text, unsigned char out[4]) {
    const char* p = text.c_str();
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (*p != '.') return false;
            ++p;
        }
        if (*p < '0' || *p > '9') return false;
        unsigned v = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + static_cast<unsigned>(*p - '0');
            // Checked per digit, so v cannot overflow: "256" fails at its third digit and "0001"
            // at its fourth, while "007" is read as decimal 7. On failure, earlier bytes of `out`
            // may already be written.
            if (++digits > 3 || v > 255) return false;
            ++p;
        }
        out[i] = static_cast<unsigned char>(v);
    }
    return *p == '\0';
}

// Close-on-exec keeps the descriptor out of programs started by this process.
int TcpSocketCreate() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP); }

void SocketClose(int fd) {
    if (fd >= 0) ::close(fd);
}

int SocketSetNonBlocking(int fd, bool on) {
    // The present flags are read first so that only O_NONBLOCK changes.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return errno;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) == 0 ? 0 : errno;
}

int SocketSetNoDelay(int fd) {
    int one = 1;
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0 ? 0 : errno;
}

int SocketConnectStart(int fd, const unsigned char addr[4], unsigned port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&sa.sin_addr, addr, 4);
    for (;;) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

int SocketWaitConnected(int fd, int timeoutMs, int* err) {
    *err = 0;
    int r = WaitFor(fd, POLLOUT, timeoutMs);
    if (r < 0) {
        *err = errno;
        return -1;
    }
    if (r == 0) return 0;
    // A refused connection makes the socket writable too, so readiness alone proves nothing;
    // SO_ERROR holds the outcome.
    int soError = 0;
    socklen_t len = sizeof soError;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) {
        *err = errno;
        return -2;
    }
    if (soError != 0) {
        *err = soError;
        return -2;
    }
    return 1;
}

long SocketSend(int fd, const void* buf, std::size_t size, int timeoutMs) {
    int r = WaitFor(fd, POLLOUT, timeoutMs);
    if (r <= 0) {
        // poll sets no errno on a time-out, so it is set here.
        if (r == 0) errno = EAGAIN;
        return -1;
    }
    for (;;) {
        // MSG_DONTWAIT keeps a blocking socket from waiting beyond the time-out when `size`
        // exceeds the room. The count may then be less than `size`, and the caller sends the rest.
        ssize_t n = ::send(fd, buf, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

long SocketRecv(int fd, void* buf, std::size_t size, int timeoutMs) {
    int r = WaitFor(fd, POLLIN, timeoutMs);
    if (r <= 0) {
        if (r == 0) errno = EAGAIN;
        return -1;
    }
    for (;;) {
        // Should the data be gone after the wait, this fails with EAGAIN instead of blocking.
        ssize_t n = ::recv(fd, buf, size, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

std::size_t SocketPending(int fd) {
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<std::size_t>(n);
}

// The peer reads end of stream, while this side can still receive.
int SocketShutdownSend(int fd) { return ::shutdown(fd, SHUT_WR) == 0 ? 0 : errno; }

std::string SystemErrorText(int err) {
    char buf[256];
    buf[0] = '\0';
    // This form may return a fixed text and leave buf untouched, so the returned pointer is used.
    const char* text = strerror_r(err, buf, sizeof buf);  // GNU form
    return text ? text : "";
}

}  // namespace win
