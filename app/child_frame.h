// MDI child window of the two protocol screens.
#pragma once
#include <cstdint>

#include "platform/mfc/afxwin.h"

class CChildFrame : public CMDIChildWnd {
    DECLARE_DYNCREATE(CChildFrame)
public:
    CChildFrame() = default;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    // Which screen it holds: the form template id of its view, 0 until set.
    std::int32_t m_nViewId = 0;
};
