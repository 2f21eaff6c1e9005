// ZMT's shell (app/): uses server/, oldformat/, common/ and platform/mfc; the subsystems plug
// their screens in through screens.h and are never included here.
//
// The application object: start-up, shut-down and the busy flags that keep the main
// frame's commands out of reach while a long action runs.
#pragma once
#include <cstdint>

#include "platform/mfc/afxwin.h"

class CProtocolsApp : public CWinApp {
public:
    CProtocolsApp();
    BOOL InitInstance() override;
    int ExitInstance() override;

    bool AnyBusy() const;

    std::int32_t m_bConvertBusy;
    std::int32_t m_bLoginBusy;
    std::int32_t m_bProtocolWriteBusy;
    std::int32_t m_bLoadArchiveBusy;
    std::int32_t m_bDatabasesBusy;
    std::int32_t m_bClosingBusy;

    DECLARE_MESSAGE_MAP()
};

extern CProtocolsApp theApp;

// Holds a busy flag at 1 for its life; the flag is back at 0 on every way out.
class BusyFlag {
public:
    explicit BusyFlag(std::int32_t& flag) : m_flag(flag) { m_flag = 1; }
    ~BusyFlag() { m_flag = 0; }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

private:
    std::int32_t& m_flag;
};
