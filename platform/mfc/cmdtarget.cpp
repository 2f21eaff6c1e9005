/*
 * Finds the handler for a command or notification by walking message maps from an object's own
 * class towards its bases, and answers class membership by a similar chain. OnCmdMsg is the
 * virtual entry to that search. CCmdUI::DoUpdate uses it to run an update handler and, where
 * needed, to probe for a command handler.
 */
#include "platform/mfc/cmdtarget.h"

#include "platform/mfc/internal.h"

const CRuntimeClass CObject::classCObject = {"CObject", nullptr, nullptr};
const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    // The walk starts at the class itself, so a class counts as derived from itself.
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base) return true;
    return false;
}

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const mfc::MessageMap* CCmdTarget::GetThisMessageMap() {
    // One End entry and no base: the map chain stops here.
    static const mfc::MessageEntry entries[] = {mfc::MessageEntry{}};
    static const mfc::MessageMap map = {nullptr, entries};
    return &map;
}

const mfc::MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

namespace {

// A menu command and a button click are both WM_COMMAND with code 0.
bool Matches(const mfc::MessageEntry& e, UINT id, mfc::MsgKind kind, UINT code) {
    using K = mfc::MsgKind;
    auto isCommandLike = [](K k) { return k == K::Command || k == K::Control; };
    if (isCommandLike(kind) && isCommandLike(e.kind)) {
        // A Command entry counts as code 0, so ON_COMMAND also answers a Control message with code
        // 0, while a Control entry with another code never matches a menu command.
        UINT entryCode = e.kind == K::Command ? 0 : e.code;
        UINT msgCode = kind == K::Command ? 0 : code;
        return e.id == id && entryCode == msgCode;
    }
    if (e.kind != kind) return false;
    switch (kind) {
        case K::Notify:
            return e.id == id && e.code == code;
        case K::NotifyReflect:
            return e.code == code;
        case K::UpdateUI:
            return e.id == id;
        case K::SysCommand:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool CCmdTarget::DispatchOwnMap(UINT id, mfc::MsgKind kind, UINT code, void* args, bool probeOnly) {
    // The first match ends the search, so a derived class's handler hides its base's. None entries
    // carry no function to call and are skipped.
    for (const mfc::MessageMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
        for (const mfc::MessageEntry* e = map->entries; e->kind != mfc::MsgKind::End; ++e) {
            if (e->kind == mfc::MsgKind::None || !Matches(*e, id, kind, code)) continue;
            if (!probeOnly) e->call(this, args);
            return true;
        }
    }
    return false;
}

bool CCmdTarget::OnCmdMsg(UINT id, mfc::MsgKind kind, UINT code, void* args, bool probeOnly) {
    return DispatchOwnMap(id, kind, code, args, probeOnly);
}

void CCmdTarget::BeginWaitCursor() { mfc::PushWaitCursor(); }
void CCmdTarget::EndWaitCursor() { mfc::PopWaitCursor(); }

void CCmdUI::Enable(BOOL bOn) {
    m_bEnableChanged = TRUE;
    m_enabled = bOn != FALSE;
    if (m_pMenu && !m_pSubMenu)
        m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (bOn ? MF_ENABLED : MF_GRAYED));
}

void CCmdUI::SetCheck(int nCheck) {
    // Pop-up entries and indexes past the menu's items are ignored.
    if (!m_pMenu || m_pSubMenu || m_nIndex >= m_pMenu->m_state->items.size()) return;
    QAction* a = m_pMenu->m_state->items[m_nIndex].action;
    if (a) {
        a->setCheckable(true);
        a->setChecked(nCheck != 0);
    }
}

void CCmdUI::DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler) {
    // Cleared first so that the flag shows whether this update called Enable. A handler that only
    // sets the check mark leaves enabling to the probe below, which may pass null arguments
    // because nothing is called.
    m_bEnableChanged = FALSE;
    pTarget->OnCmdMsg(m_nID, mfc::MsgKind::UpdateUI, 0, this);
    if (bDisableIfNoHndler && !m_bEnableChanged)
        Enable(pTarget->OnCmdMsg(m_nID, mfc::MsgKind::Command, 0, nullptr, true));
}
