/*
 * Defines the shared link state; until the first open, the connect error reads kNotFound.
 */
#include "fiscalbridge/ofp_state.h"

#include "fiscalbridge/ofp_result.h"

std::string g_printerIp;
std::string g_printerPort;
std::string g_lanPassword;
int g_logFlag = 1;
int g_nLastConnectError = OfpError::kNotFound;
