// Run-time classes, command targets and message maps: handlers are found by message kind,
// notification code and control or command id, as the program's classes declare them with
// BEGIN_MESSAGE_MAP ... END_MESSAGE_MAP.
#pragma once
#include <functional>
#include <string>

#include "platform/mfc/types.h"

class CObject;
class CCmdTarget;
class CCmdUI;
class CMenu;

struct CRuntimeClass {
    const char* m_lpszClassName;
    CObject* (*m_pfnCreateObject)();  // null without dynamic creation
    const CRuntimeClass* m_pBaseClass;

    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
    bool IsDerivedFrom(const CRuntimeClass* base) const;
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    bool IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }
    static const CRuntimeClass classCObject;
};

#define RUNTIME_CLASS(cls) (&cls::class##cls)

#define DECLARE_DYNAMIC(cls)                           \
public:                                                \
    static const CRuntimeClass class##cls;             \
    const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(cls) \
    DECLARE_DYNAMIC(cls)       \
    static CObject* CreateObject();

#define IMPLEMENT_DYNAMIC(cls, base)                                                 \
    const CRuntimeClass cls::class##cls = {#cls, nullptr, RUNTIME_CLASS(base)};      \
    const CRuntimeClass* cls::GetRuntimeClass() const { return RUNTIME_CLASS(cls); }

#define IMPLEMENT_DYNCREATE(cls, base)                                                 \
    CObject* cls::CreateObject() { return new cls; }                                   \
    const CRuntimeClass cls::class##cls = {#cls, &cls::CreateObject, RUNTIME_CLASS(base)}; \
    const CRuntimeClass* cls::GetRuntimeClass() const { return RUNTIME_CLASS(cls); }

// Notification header and the structures the list control sends.
struct NMHDR {
    CWnd* hwndFrom = nullptr;
    UINT idFrom = 0;
    UINT code = 0;
};

struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
};

struct LVITEM {
    int iItem = -1;
    int iSubItem = 0;
    const char* pszText = nullptr;  // Windows-1251; null when a label edit was cancelled
};

struct NMLVDISPINFO {
    NMHDR hdr;
    LVITEM item;
};

struct MSG {
    CWnd* hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

namespace mfc {

enum class MsgKind { End, Command, Control, Notify, NotifyReflect, UpdateUI, SysCommand, None };

struct NotifyArgs {
    NMHDR* hdr;
    LRESULT* result;
};

struct SysCommandArgs {
    UINT id;
    LPARAM param;
};

struct MessageEntry {
    MsgKind kind = MsgKind::End;
    UINT code = 0;
    UINT id = 0;
    std::function<void(CCmdTarget*, void*)> call;
};

struct MessageMap {
    const MessageMap* (*base)();
    const MessageEntry* entries;
};

template <class T>
MessageEntry MakeEntry(MsgKind kind, UINT code, UINT id, void (T::*pmf)()) {
    return {kind, code, id, [pmf](CCmdTarget* t, void*) { (static_cast<T*>(t)->*pmf)(); }};
}
template <class T>
MessageEntry MakeEntry(MsgKind kind, UINT code, UINT id, void (T::*pmf)(NMHDR*, LRESULT*)) {
    return {kind, code, id, [pmf](CCmdTarget* t, void* a) {
                auto* args = static_cast<NotifyArgs*>(a);
                (static_cast<T*>(t)->*pmf)(args->hdr, args->result);
            }};
}
template <class T>
MessageEntry MakeEntry(MsgKind kind, UINT code, UINT id, void (T::*pmf)(CCmdUI*)) {
    return {kind, code, id, [pmf](CCmdTarget* t, void* a) { (static_cast<T*>(t)->*pmf)(static_cast<CCmdUI*>(a)); }};
}
template <class T>
MessageEntry MakeEntry(MsgKind kind, UINT code, UINT id, void (T::*pmf)(UINT, LPARAM)) {
    return {kind, code, id, [pmf](CCmdTarget* t, void* a) {
                auto* args = static_cast<SysCommandArgs*>(a);
                (static_cast<T*>(t)->*pmf)(args->id, args->param);
            }};
}

}  // namespace mfc

#define DECLARE_MESSAGE_MAP()                                   \
protected:                                                      \
    static const ::mfc::MessageMap* GetThisMessageMap();        \
    const ::mfc::MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                          \
    const ::mfc::MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const ::mfc::MessageMap* theClass::GetThisMessageMap() {                            \
        using ThisClass [[maybe_unused]] = theClass;                                    \
        using TheBaseClass = baseClass;                                                 \
        static const ::mfc::MessageEntry entries[] = {
#define END_MESSAGE_MAP()                                                     \
    ::mfc::MessageEntry{}};                                                   \
    static const ::mfc::MessageMap map = {&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                              \
    }

#define ON_COMMAND(id, fn) ::mfc::MakeEntry<ThisClass>(::mfc::MsgKind::Command, 0, id, fn),
#define ON_CONTROL(code, id, fn) ::mfc::MakeEntry<ThisClass>(::mfc::MsgKind::Control, code, id, fn),
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_CBN_EDITCHANGE(id, fn) ON_CONTROL(CBN_EDITCHANGE, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_NOTIFY(code, id, fn) ::mfc::MakeEntry<ThisClass>(::mfc::MsgKind::Notify, code, id, fn),
#define ON_NOTIFY_REFLECT(code, fn) ::mfc::MakeEntry<ThisClass>(::mfc::MsgKind::NotifyReflect, code, 0, fn),
#define ON_UPDATE_COMMAND_UI(id, fn) ::mfc::MakeEntry<ThisClass>(::mfc::MsgKind::UpdateUI, 0, id, fn),
#define ON_WM_SYSCOMMAND() \
    ::mfc::MakeEntry<ThisClass>(::mfc::MsgKind::SysCommand, 0, 0, &ThisClass::OnSysCommand),
// Painting, drag icons, destruction and menu pop-up are virtual functions of the layer;
// these entries only keep the maps readable.
#define ON_WM_PAINT() ::mfc::MessageEntry{::mfc::MsgKind::None, 0, 0, nullptr},
#define ON_WM_QUERYDRAGICON() ::mfc::MessageEntry{::mfc::MsgKind::None, 0, 0, nullptr},
#define ON_WM_DESTROY() ::mfc::MessageEntry{::mfc::MsgKind::None, 0, 0, nullptr},
#define ON_WM_INITMENUPOPUP() ::mfc::MessageEntry{::mfc::MsgKind::None, 0, 0, nullptr},

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    // Finds and runs the handler; with probeOnly it only reports whether one exists.
    virtual bool OnCmdMsg(UINT id, mfc::MsgKind kind, UINT code, void* args, bool probeOnly = false);

    // Wait cursor held by this target; the layer releases what a handler leaves behind.
    void BeginWaitCursor();
    void EndWaitCursor();
    void RestoreWaitCursor() {}

protected:
    static const mfc::MessageMap* GetThisMessageMap();
    virtual const mfc::MessageMap* GetMessageMap() const;
    // Searches only this object's map chain.
    bool DispatchOwnMap(UINT id, mfc::MsgKind kind, UINT code, void* args, bool probeOnly);
};

// State of one command's user-interface item (a menu item) during an update.
class CCmdUI {
public:
    UINT m_nID = 0;
    UINT m_nIndex = 0;
    CMenu* m_pMenu = nullptr;
    CMenu* m_pSubMenu = nullptr;  // set for a pop-up entry: never enabled or disabled indirectly
    BOOL m_bEnableChanged = FALSE;
    bool m_enabled = true;  // the last state given to Enable

    virtual ~CCmdUI() = default;
    virtual void Enable(BOOL bOn = TRUE);
    virtual void SetCheck(int nCheck = 1);
    // Runs the update handlers of the target; without one, enables the item when a command
    // handler exists (when bDisableIfNoHndler is set).
    void DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler);
};
