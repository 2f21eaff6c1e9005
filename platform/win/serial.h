// Serial ports: a small stand-in for the Windows COM port calls, over termios.
// A port is a plain descriptor; whoever opened it owns it and closes it with SerialClose.
// COM port numbers map to device paths through the local-machine registry key
// Software\Halvoren\SerialPorts (string values "COM1".."COM99", any case, holding a device path);
// without any such value, the serial devices present on the machine are numbered in a
// fixed order: ttyS*, then ttyUSB*, then ttyACM*, each by ascending number, from COM1.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace win {

constexpr const char* kSerialPortsKey = "Software\\Halvoren\\SerialPorts";

// The device path of COM<port>, or "" when the port is not known.
std::string ComPortDevicePath(unsigned port);

// The numbers of the COM ports present (their device path exists), ascending.
std::vector<unsigned> PresentComPorts();

// Opens an existing serial device for reading and writing, exclusively, without making it
// the controlling terminal and in non-blocking mode. Returns 0 and the descriptor, or errno
// (EBUSY when another process holds the port). The device must be a terminal.
int SerialOpen(const std::string& path, int* fd);

// Closes the port and gives up the exclusive hold.
void SerialClose(int fd);

// True for the rates a port may be set to: 110 ... 115200.
bool SerialBaudSupported(unsigned baud);

// Raw line: no echo, no translation of CR/LF, no XON/XOFF or hardware flow control,
// reads return at once (VMIN=0, VTIME=0). dataBits 5-8, parity 0 none / 1 odd / 2 even,
// stopBits 0 one / 2 two. Returns 0 or errno.
int SerialConfigure(int fd, unsigned baud, int dataBits, int parity, int stopBits);

// Bytes waiting in the input queue; -1 when the line is gone (hung up, unplugged, closed).
long SerialQueued(int fd);

// Reads what is there, never waits. Returns the count (0 when nothing), -1 on error.
long SerialRead(int fd, void* buf, std::size_t size);

// Writes every byte (waiting while the output queue is full). False on error.
bool SerialWrite(int fd, const void* buf, std::size_t size);

// Waits until the output has left the port.
void SerialDrain(int fd);

// Drops pending input and output.
void SerialPurge(int fd);

// Modem lines; ports without them (pseudo-terminals) ignore this.
void SerialSetRts(int fd, bool on);
void SerialSetDtr(int fd, bool on);

// Waits up to timeoutMs for input on a port or socket: 1 input is there, 0 nothing came,
// -1 the line is gone (hang-up, error, closed descriptor), which no wait can mend.
int SerialWaitInput(int fd, int timeoutMs);

}  // namespace win
