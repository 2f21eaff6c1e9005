// The screens that the main frame opens but that live in the libraries above this one.
// The program wires them at start (see zmt/main.cpp); a command whose screen is not wired
// opens nothing, while its menu rules still apply.
#pragma once
#include <functional>

#include "platform/mfc/afxwin.h"

// Document of a protocol screen: owns the template the main frame made for this one screen
// and knows the screen's view.
class CScreenDocument : public CDocument {
    DECLARE_DYNAMIC(CScreenDocument)
public:
    explicit CScreenDocument(CMultiDocTemplate* pTemplate = nullptr) : m_pOwnedTemplate(pTemplate) {}
    ~CScreenDocument() override;

    CMultiDocTemplate* m_pOwnedTemplate;
    CView* m_pView = nullptr;
};

struct MdiScreen {
    const CRuntimeClass* docClass = nullptr;
    const CRuntimeClass* viewClass = nullptr;
    // A new document owning the template.
    std::function<CScreenDocument*(CMultiDocTemplate*)> createDocument;
    bool Wired() const { return docClass && viewClass && createDocument; }
};

struct ScreenRegistry {
    std::function<void()> login;              // modal login dialog
    std::function<void()> convertOldCompany;  // modal conversion dialog
    std::function<void()> annualClosing;      // modal closing dialog
    std::function<void()> manageDatabases;    // modal database list
    std::function<void()> loadArchive;        // modeless restore window, run to its end
    MdiScreen acceptProtocol;
    MdiScreen createProtocol;
};

ScreenRegistry& Screens();
