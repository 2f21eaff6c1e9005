// Ids of the program's resources and commands.
#pragma once
#include "platform/mfc/types.h"

// Frame resource: menu 128 and the program icon.
constexpr UINT IDR_MAINFRAME = 128;

// Dialog templates.
constexpr UINT IDD_ABOUTBOX = 100;
constexpr UINT IDD_CONVERT_OLD_COMPANY = 102;
constexpr UINT IDD_CREATE_PROTOCOL = 103;
constexpr UINT IDD_PROTOCOL_PROGRESS = 104;
constexpr UINT IDD_LOGIN = 106;
constexpr UINT IDD_ARCHIVE_LOAD = 138;
constexpr UINT IDD_DATABASES = 139;
constexpr UINT IDD_SUPERUSER = 140;
constexpr UINT IDD_END_OF_PERIOD = 142;
constexpr UINT IDD_DBNAME = 145;
constexpr UINT IDD_ACCEPT_PROTOCOL = 147;

// Commands of the main frame.
constexpr UINT ID_FILE_LOGIN = 57601;
constexpr UINT ID_CONVERT_OLD_COMPANY = 32771;
constexpr UINT ID_ACCEPT_PROTOCOL = 32774;
constexpr UINT ID_ANNUAL_CLOSING = 32775;
constexpr UINT ID_CREATE_PROTOCOL = 32776;
constexpr UINT ID_LOAD_ARCHIVE = 32780;
constexpr UINT ID_MANAGE_DATABASES = 130;

// View ids of the two protocol screens (their form templates).
constexpr int kAcceptProtocolViewId = 147;
constexpr int kCreateProtocolViewId = 103;
