/*
 * Screens() builds its one registry on the first call, whichever file calls first.
 */
#include "app/screens.h"

IMPLEMENT_DYNAMIC(CScreenDocument, CDocument)

CScreenDocument::~CScreenDocument() { delete m_pOwnedTemplate; }

ScreenRegistry& Screens() {
    static ScreenRegistry registry;
    return registry;
}
