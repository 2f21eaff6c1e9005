// The window layer (platform/mfc/) in one include: MFC-shaped classes over Qt Widgets, using
// common/ and platform/win.
//
// The window layer in one include.
//
// A screen is written as with the original framework:
// - Its dialog template is data: resources/ui/dialogNNN.txt ("dialog NNN ..." with one
//   "control kind id text x y cx cy flags" line per control, dialog units), listed in
//   resources/manifest.txt as "DIALOG NNN ui/dialogNNN.txt". Texts there are UTF-8.
// - The class derives from CDialog (modal DoModal, modeless Create) or CFormView (an MDI
//   screen), binds member controls in DoDataExchange with DDX_Control, and declares its
//   handlers in BEGIN_MESSAGE_MAP: ON_BN_CLICKED, ON_CBN_SELCHANGE, ON_NOTIFY(NM_DBLCLK, ...),
//   ON_NOTIFY_REFLECT in a control class, ON_COMMAND / ON_UPDATE_COMMAND_UI in frames.
// - Every text crossing the layer is Windows-1251: convert UTF-8 with Utf8ToAnsi first.
// - Enter runs the default id (IDOK -> OnOK, even when that button is hidden), Escape and the
//   close box run IDCANCEL -> OnCancel. Programmatic changes never notify.
// - Tests: mfc::testing::UiTestScope records message boxes and answers them, drives each
//   modal dialog by its template id and answers file dialogs (see platform/mfc/testing.h).
#pragma once
#include "platform/mfc/app.h"
#include "platform/mfc/cmdtarget.h"
#include "platform/mfc/codepage.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/frame.h"
#include "platform/mfc/types.h"
#include "platform/mfc/wnd.h"
