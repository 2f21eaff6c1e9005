// TCP sockets: a small stand-in for the Windows socket calls over BSD sockets. A socket is a
// plain descriptor owned by whoever created it. Sends never raise SIGPIPE; the send and
// receive time-outs are applied with poll.
#pragma once
#include <cstddef>
#include <string>

namespace win {

// Parses dotted-decimal IPv4 ("%d.%d.%d.%d", each 0-255, nothing after it); no name lookup.
bool ParseIpv4(const std::string& text, unsigned char out[4]);

// A TCP stream socket, or -1 with errno set.
int TcpSocketCreate();

void SocketClose(int fd);

// 0 or errno.
int SocketSetNonBlocking(int fd, bool on);
int SocketSetNoDelay(int fd);

// Starts a connection; 0 when connected at once, else errno (EINPROGRESS while under way).
int SocketConnectStart(int fd, const unsigned char addr[4], unsigned port);

// Waits for a started connection: 1 connected, 0 time-out, -1 poll failed (errno in *err),
// -2 the connection failed (its error in *err).
int SocketWaitConnected(int fd, int timeoutMs, int* err);

// One send after waiting up to timeoutMs for room; the count sent, or -1 (errno set;
// EAGAIN on time-out).
long SocketSend(int fd, const void* buf, std::size_t size, int timeoutMs);

// One receive after waiting up to timeoutMs for data; the count (0 = peer closed), or -1
// (errno set; EAGAIN on time-out).
long SocketRecv(int fd, void* buf, std::size_t size, int timeoutMs);

// Bytes waiting to be received (0 on error).
std::size_t SocketPending(int fd);

// Shuts the sending side down; 0 or errno.
int SocketShutdownSend(int fd);

// The system's message text for an error number.
std::string SystemErrorText(int err);

}  // namespace win
