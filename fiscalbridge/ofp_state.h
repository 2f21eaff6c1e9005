// Process-wide state of the printer link, shared by the request handling, the driver and
// its transport: the connection texts of the request, the log flag and the last connect error.
#pragma once
#include <string>

// Printer address: empty selects the serial port for every transport operation.
extern std::string g_printerIp;
// TCP port of the printer, decimal text.
extern std::string g_printerPort;
// The password line sent when a networked printer asks for it (the request's text plus "\n").
// Never written to the log.
extern std::string g_lanPassword;
// 1 = write the log file.
extern int g_logFlag;
// Result of the last transport open (0, 265, 266, 270, 271, 272, 273).
extern int g_nLastConnectError;
