// A screen (conversion/ui/): uses conversion/, the shell (app/), server/ and platform/mfc.
//
// The conversion dialog "Прехвърляне на данни стар формат" (dialog 102): one button that asks
// for an old company file and converts it into the session's company database, the outcome
// in a status text. One dialog serves one attempt.
#pragma once
#include "platform/mfc/afxwin.h"

#include <string>

// UTF-8 texts of the dialog.
extern const char kFileUnavailableText[];    // "Файлът е недостъпен за работа!"
extern const char kServerUnavailableText[];  // "Сървърът е недостъпен за работа!"
extern const char kConvertingText[];         // "Конвертиране на данните..."
extern const char kConvertDoneText[];        // "ПРЕХВЪРЛЯНЕТО НА ДАННИТЕ ЗАВЪРШИ УСПЕШНО!"
extern const char kDuplicateUsersText[];
extern const char kFileErrorText[];

class CConvertDlg : public CDialog {
    DECLARE_DYNAMIC(CConvertDlg)
public:
    enum { IDD = 102 };
    explicit CConvertDlg(CWnd* pParent = nullptr);
    ~CConvertDlg() override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnSysCommand(UINT nID, LPARAM lParam) override;
    void OnPaint();
    HICON OnQueryDragIcon();

    HICON m_hIcon;

private:
    void SetStatus(const std::string& utf8);
    void Convert(const std::string& path);

    DECLARE_MESSAGE_MAP()
};

// Opens the conversion dialog modally (the main frame's conversion command).
void RunConvertDialog();
