/*
 * Gives callers the window, control, GDI and shell side of Win32 as constants, structures and
 * plain global functions that pass opaque handles. A handle from a create call goes into later
 * calls and ends with its matching destroy call, such as DeleteObject for fonts or DestroyIcon for
 * icons. Windows report back through messages whose two parameters are packed and unpacked by the
 * word macros below. The functions in the namespace at the end are the link to the window core,
 * which looks up built-in classes there and reports windows as they come and go.
 */
#pragma once
// Child controls, window attributes, keyboard focus, dialog keys, fonts and
// DPI per window, window properties, the notification area, pop-up menus,
// the shell's "open" and icons, as far as the set-up window needs them.
//
// Every window of this process (Nachrichten.h) gets a record here when it is
// created: class, text, style, parent, identifier, place, visibility,
// enabled state, properties and DPI. The built-in classes "STATIC",
// "BUTTON" and "LISTBOX" are window procedures of Bedienelemente.cpp; fonts,
// bitmaps and icons are in Grafik.cpp; the notification area, menus and the
// shell in Shell.cpp. Tray calls, menus, shell calls and flashes are recorded
// for the test driver (Steuerung.h, its side in Bediensteuerung.cpp), which
// also scripts the user's menu choice. What they share: Bedienstand.h.
#include "Win32Ersatz/Bildschirme.h"
#include "Win32Ersatz/Eingabe.h"
#include "Win32Ersatz/Fenster.h"
#include "Win32Ersatz/Nachrichten.h"
#include "Win32Ersatz/Typen.h"

// These are all plain void*, so the compiler accepts a font where a bitmap is expected, and
// overloads cannot tell them apart.
typedef void* HFONT;
typedef void* HGDIOBJ;
typedef void* HBITMAP;
typedef void* HRGN;


// A font handle points at one of these: the test driver casts HFONT to LOGFONTW and reads height,
// weight and face name from it. Whatever a font handle refers to must therefore begin with this
// structure.
typedef struct tagLOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  // Room for 31 characters and the terminating zero; the name is read as a zero-terminated string.
  WCHAR lfFaceName[32];
} LOGFONTW;

typedef struct tagNONCLIENTMETRICSW {
  // Win32 callers fill in the structure's size before asking for the metrics.
  UINT cbSize;
  int iBorderWidth;
  int iScrollWidth;
  int iScrollHeight;
  int iCaptionWidth;
  int iCaptionHeight;
  LOGFONTW lfCaptionFont;
  int iSmCaptionWidth;
  int iSmCaptionHeight;
  LOGFONTW lfSmCaptionFont;
  int iMenuWidth;
  int iMenuHeight;
  LOGFONTW lfMenuFont;
  LOGFONTW lfStatusFont;
  LOGFONTW lfMessageFont;
  int iPaddedBorderWidth;
} NONCLIENTMETRICSW;

typedef struct _NOTIFYICONDATAW {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  WCHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  WCHAR szInfo[256];
  // Both members occupy the same storage, so writing uVersion for NIM_SETVERSION overwrites
  // uTimeout. The union has no name; its members are reached directly, as in data.uVersion.
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  HICON hBalloonIcon;
} NOTIFYICONDATAW;

typedef struct {
  UINT cbSize;
  HWND hwnd;
  DWORD dwFlags;
  UINT uCount;
  DWORD dwTimeout;
} FLASHWINFO;

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  // By the Win32 convention a positive height means the bottom row comes first in memory, and a
  // negative one the top row.
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER;
typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;
typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO;

typedef struct _ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
} ICONINFO;

typedef struct tagACTCTXW {
  ULONG cbSize;
  DWORD dwFlags;
  LPCWSTR lpSource;
  WORD wProcessorArchitecture;
  WORD wLangId;
  LPCWSTR lpAssemblyDirectory;
  // In Win32 this counts only if dwFlags contains ACTCTX_FLAG_RESOURCE_NAME_VALID; it may be a
  // number made with MAKEINTRESOURCEW.
  LPCWSTR lpResourceName;
  LPCWSTR lpApplicationName;
  HMODULE hModule;
} ACTCTXW;

#define MAX_PATH 260
// The cast to the signed type makes the test work for unsigned arguments too: 0x80004005 becomes
// negative and fails, while S_FALSE, which is 1, counts as success.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define ACTCTX_FLAG_RESOURCE_NAME_VALID 0x00000008
// Puts a 16-bit number into a pointer. The result is no address and must not be read as a string.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR_T>(l) & 0xffff))
// Takes bits 16 to 31 only. For 0x00600090 LOWORD gives 0x90 (144) and HIWORD gives 0x60 (96).
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR_T>(l) >> 16) & 0xffff))
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(static_cast<WORD>(l) | (static_cast<DWORD>(static_cast<WORD>(h)) << 16))))
// Each half is cut to 16 bits, and the detour through DWORD keeps a set top bit from being
// extended as a sign into the upper half of a 64-bit LPARAM.
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(static_cast<WORD>(l) | (static_cast<DWORD>(static_cast<WORD>(h)) << 16))))
// The step through short restores the sign, which screens left of or above the primary one need:
// -5 is packed as 0xFFFB and comes back as -5, where LOWORD alone would give 65531.
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))
// The macros above may name this type before its declaration because they are expanded only where
// they are used.
typedef ULONG_PTR DWORD_PTR_T;

// Window styles.
#define WS_OVERLAPPED 0x00000000L
// Contains the WS_BORDER bit, so a test for a caption must compare both bits: a window with only a
// border also gives a nonzero result for style & WS_CAPTION.
#define WS_CAPTION 0x00C00000L
#define WS_SYSMENU 0x00080000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
// The same bit as WS_MINIMIZEBOX. Which of the two is meant depends on whether the window is a
// child control or a top-level window.
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_VSCROLL 0x00200000L
#define WS_BORDER 0x00800000L
// The smallest int, a marker rather than a coordinate; it has to be recognised before any
// arithmetic is done with it.
#define CW_USEDEFAULT (static_cast<int>(0x80000000))
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GW_HWNDNEXT 2
#define GW_CHILD 5

// Control styles and messages.
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define BS_PUSHBUTTON 0x00000000L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_GROUPBOX 0x00000007L
#define BS_AUTORADIOBUTTON 0x00000009L
// Button types are numbers, not flags, so mask first and then compare: BS_GROUPBOX (7) &
// BS_AUTOCHECKBOX (3) is 3, and a bit test would take a group box for a check box.
#define BS_TYPEMASK 0x0000000FL
#define LBS_NOTIFY 0x0001L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BN_CLICKED 0
#define LB_ADDSTRING 0x0180
#define LB_RESETCONTENT 0x0184
#define LB_SETCURSEL 0x0186
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
// Entry 0 is a valid selection, so "nothing selected" must be tested against this value and not
// against zero. A new window record starts with it.
#define LB_ERR (-1)
#define LBN_SELCHANGE 1

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_SETICON 0x0080
#define WM_CONTEXTMENU 0x007B
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSCHAR 0x0106
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_USER 0x0400
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
#define ICON_SMALL 0
#define ICON_BIG 1
#define IDCANCEL 2

// ShowWindow and SetWindowPos.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
// This and the next two are positions for SetWindowPos, not windows. HWND_TOP equals a null
// handle, so null there means a place in the z-order.
#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-2)))
#define FLASHW_TRAY 0x00000002
// Two bits, 4 and 8; compare with the whole value to recognise it.
#define FLASHW_TIMERNOFG 0x0000000C

// System metrics, parameters, colours, cursors, COM and DPI.
#define SM_CXICON 11
#define SM_CXSMICON 49
#define SPI_GETNONCLIENTMETRICS 0x0029
#define COLOR_BTNFACE 15
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define FW_SEMIBOLD 600

// GDI.
#define BI_RGB 0L
#define DIB_RGB_COLORS 0

// Notification area.
#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIM_SETVERSION 0x00000004
// The NIF flags say which fields of NOTIFYICONDATAW a call fills in; without its flag a field is
// to be ignored.
#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
#define NIF_SHOWTIP 0x00000080
#define NOTIFYICON_VERSION_4 4
#define NIN_SELECT (WM_USER + 0)
#define NIN_KEYSELECT (WM_USER + 1)

// Menus.
#define MF_STRING 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_SEPARATOR 0x00000800L
#define TPM_RIGHTBUTTON 0x0002L

// Window records and controls.
int ShowWindow(HWND window, int command);
BOOL SetWindowPos(HWND window, HWND after, int x, int y, int width, int height, UINT flags);
BOOL SetWindowTextW(HWND window, LPCWSTR text);
int GetWindowTextW(HWND window, LPWSTR buffer, int size);
int GetClassNameW(HWND window, LPWSTR buffer, int size);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL IsIconic(HWND window);
BOOL IsWindow(HWND window);
BOOL IsChild(HWND parent, HWND window);
HWND GetParent(HWND window);
HWND GetWindow(HWND window, UINT command);
int GetDlgCtrlID(HWND window);
HWND GetDlgItem(HWND dialog, int id);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// The shared state has a single focus field for the whole process, not one per thread.
HWND GetFocus(void);
HWND SetFocus(HWND window);
BOOL SetForegroundWindow(HWND window);
BOOL FlashWindowEx(const FLASHWINFO* info);
BOOL SetPropW(HWND window, LPCWSTR name, HANDLE data);
HANDLE RemovePropW(HWND window, LPCWSTR name);
// Belongs in the message loop before translation and dispatch. If it returns TRUE the message has
// been dealt with and must not be dispatched again.
BOOL IsDialogMessageW(HWND dialog, MSG* msg);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
// Posts WM_QUIT to the calling thread's queue.
void PostQuitMessage(int exitCode);
// The same name yields the same number throughout, which is how the test driver and a window agree
// on "TaskbarCreated".
UINT RegisterWindowMessageW(LPCWSTR name);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HBRUSH GetSysColorBrush(int index);

// DPI, metrics and fonts.
DPI_AWARENESS_CONTEXT SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT context);
UINT GetDpiForWindow(HWND window);
int GetSystemMetricsForDpi(int index, UINT dpi);
BOOL SystemParametersInfoForDpi(UINT action, UINT param, PVOID data, UINT winIni, UINT dpi);
// The rectangle goes in as the wanted client area and comes out as the window around it, so its
// left and top may become negative.
BOOL AdjustWindowRectExForDpi(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle, UINT dpi);
HFONT CreateFontIndirectW(const LOGFONTW* font);
// For fonts and bitmaps; icons go to DestroyIcon. Objects left over stay in the count the test
// driver reads with gdiObjekte.
BOOL DeleteObject(HGDIOBJ object);

// COM and the common-controls context.
HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
// Balances one successful CoInitializeEx, and S_FALSE counts as successful.
void CoUninitialize(void);
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
HANDLE CreateActCtxW(const ACTCTXW* context);
BOOL ActivateActCtx(HANDLE context, ULONG_PTR* cookie);

// Icons.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits);
HICON CreateIconIndirect(ICONINFO* info);
BOOL DestroyIcon(HICON icon);

// Notification area, menus and the shell.
BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data);
HMENU CreatePopupMenu(void);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPVOID params);
BOOL DestroyMenu(HMENU menu);
BOOL EndMenu(void);
// The result is a number in the guise of a handle: above 32 means success, as with the preset 42,
// and smaller values are error codes.
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show);

namespace Win32Ersatz {
// Called by CreateWindowExW and DestroyWindow of the window core.
WNDPROC eingebauteKlasse(LPCWSTR className);
// After the window itself the parameters keep the order of CreateWindowExW. By Win32 convention
// menu carries the numeric identifier when the window is a child.
void fensterAngelegt(HWND window, DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu);
void fensterWeg(HWND window);
// A property set on a window of this process, if any.
bool lokaleEigenschaft(HWND window, LPCWSTR name, HANDLE* wert);
}  // namespace Win32Ersatz
