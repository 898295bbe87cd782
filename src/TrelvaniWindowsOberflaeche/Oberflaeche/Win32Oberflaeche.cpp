/*
 * Runs the setup window and the notification area icon on a thread of their own, which alone
 * touches the controls and the model. Other threads put changes into a locked queue and post a
 * message; the UI thread takes them out, applies them to the model, carries out the orders the
 * model returns and redraws from the model's view. Clicks and window messages take the same way
 * from model to orders to drawing. The object and the thread share the Kern, so the thread can
 * outlive the object. starte() claims the process's one slot and waits until the window stands,
 * and halte() asks the thread to end and waits for it.
 */
#include "TrelvaniWindowsOberflaeche/Oberflaeche/Win32Oberflaeche.h"

#include <Win32.h>
#include <Win32Halter.h>

#include <cstring>
#include <string>
#include <system_error>

#include "Trelvani/Runtime/ThreadName.h"
#include "Trelvani/Text/Utf8.h"
#include "TrelvaniWindowsOberflaeche/Oberflaeche/Symbolbild.h"
#include "TrelvaniWindowsRegeln/Aktualisierung/Aktualisierung.h"

namespace TrelvaniWindowsOberflaeche {
namespace {

using El = Einrichtungselement;
using A = Einrichtungsauftrag;
using F = Einrichtungseingriff::Fall;

// The one active instance of the process; the window procedure finds it here.
std::mutex aktivSperre;
// Does not own the instance and is read and written under aktivSperre. starte() sets it before the
// thread exists, because messages reach the window procedure as soon as the window is being
// created.
Win32Oberflaeche::Kern* aktiv = nullptr;

HWND hwnd(std::uintptr_t h) { return reinterpret_cast<HWND>(h); }
// The signed low and high words of a packed point.
int xAus(std::uintptr_t v) { return static_cast<short>(static_cast<std::uint16_t>(v & 0xFFFF)); }
// The step through short keeps the sign: 0xFFF6 in the high word gives -10, a point on a monitor
// above the primary one, where a plain conversion would give 65526.
int yAus(std::uintptr_t v) { return static_cast<short>(static_cast<std::uint16_t>((v >> 16) & 0xFFFF)); }
std::wstring breit(const std::string& t) { return Trelvani::Text::wide(t); }

// Reads at most `hoechstens` UTF-16 units; longer text is cut, and an empty text or a failure both
// give an empty string. For a window of the same process the call sends a message, so from another
// thread it waits until the UI thread answers.
std::string fenstertext(HWND h, int hoechstens) {
  std::vector<wchar_t> puffer(static_cast<std::size_t>(hoechstens) + 1, 0);
  const int n = GetWindowTextW(h, puffer.data(), hoechstens + 1);
  return Trelvani::Text::utf8(std::wstring_view(puffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0));
}

// One control to create. The numeric value of `element` becomes the control's ID, by which
// befehl() and kind() recognise it.
struct Bauplan {
  El element;
  const wchar_t* klasse;
  DWORD stil;
};

// The order of the rows is the order of creation and with it the Tab order. WS_GROUP starts a new
// group: kommandoStrg has it and kommandoWindows does not, so the two radio buttons switch each
// other off and the arrow keys move between them. The next WS_GROUP, at the list, ends that group.
const Bauplan bauplaene[] = {
    {El::status, L"STATIC", SS_LEFT},
    {El::host, L"STATIC", SS_LEFT},
    {El::eigenerName, L"STATIC", SS_LEFT},
    {El::hinweis, L"STATIC", SS_LEFT},
    {El::annahme, L"STATIC", SS_LEFT},
    {El::aktualisierung, L"STATIC", SS_LEFT},
    {El::laden, L"BUTTON", BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP},
    {El::kopplungGruppe, L"BUTTON", BS_GROUPBOX},
    {El::kopplungFrage, L"STATIC", SS_LEFT},
    {El::kopplungZahl, L"STATIC", SS_CENTER},
    {El::stimmt, L"BUTTON", BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP},
    {El::abbrechen, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP},
    {El::einstellungenGruppe, L"BUTTON", BS_GROUPBOX},
    {El::autostart, L"BUTTON", BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP},
    {El::autostartHinweis, L"STATIC", SS_LEFT},
    {El::zwischenablage, L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP},
    {El::zwischenablageHinweis, L"STATIC", SS_LEFT},
    {El::kommandoGruppe, L"BUTTON", BS_GROUPBOX},
    {El::kommandoStrg, L"BUTTON", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
    {El::kommandoWindows, L"BUTTON", BS_AUTORADIOBUTTON},
    {El::gekoppelteGruppe, L"BUTTON", BS_GROUPBOX},
    {El::gekoppelteListe, L"LISTBOX", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_GROUP | WS_TABSTOP},
    {El::gekoppelteKeine, L"STATIC", SS_LEFT},
    {El::entfernen, L"BUTTON", BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP},
};

// The view field shown by each text control.
std::string textFuer(El e, const Einrichtungsansicht& v) {
  switch (e) {
    case El::status: return v.status;
    case El::host: return v.host;
    case El::eigenerName: return v.eigenerName;
    // Missing optional texts become empty strings; whether the control is shown at all is decided
    // by the layout.
    case El::hinweis: return v.hinweis.value_or("");
    case El::annahme: return v.annahme.value_or("");
    case El::aktualisierung: return v.aktualisierung.value_or("");
    case El::laden: return v.laden;
    case El::kopplungGruppe: return v.kopplungGruppe;
    case El::kopplungFrage: return v.kopplungFrage;
    case El::kopplungZahl: return v.kopplungZahl;
    case El::stimmt: return v.stimmt;
    case El::abbrechen: return v.abbrechen;
    case El::einstellungenGruppe: return v.einstellungenGruppe;
    case El::autostart: return v.autostart;
    case El::autostartHinweis: return v.autostartHinweis.value_or("");
    case El::zwischenablage: return v.zwischenablage;
    case El::zwischenablageHinweis: return v.zwischenablageHinweis.value_or("");
    case El::kommandoGruppe: return v.kommandoGruppe;
    case El::kommandoStrg: return v.kommandoStrg;
    case El::kommandoWindows: return v.kommandoWindows;
    case El::gekoppelteGruppe: return v.gekoppelteGruppe;
    case El::gekoppelteKeine: return v.gekoppelteKeine;
    case El::entfernen: return v.entfernen;
    // The list has entries instead of one text; zeichne() fills it separately.
    case El::gekoppelteListe: break;
  }
  return {};
}

LRESULT CALLBACK fensterprozedur(HWND fenster, UINT nachricht, WPARAM w, LPARAM l);

}  // namespace

// What the UI thread works with: its own share, so that a thread that did
// not end in time never meets a freed object.
struct Win32Oberflaeche::Kern {
  Kern(Texte texte, bool mitInfobereich, bool produkt, Auftragsempfaenger beiAuftrag, Adresspruefung adresseErlaubt)
      : texte_(std::move(texte)),
        mitInfobereich_(mitInfobereich),
        produkt_(produkt),
        beiAuftrag_(std::move(beiAuftrag)),
        adresseErlaubt_(std::move(adresseErlaubt)) {}
  ~Kern();
  void lauf();

  // These fields are const after construction, so the UI thread reads them without a lock.
  const Texte texte_;
  const bool mitInfobereich_;
  const bool produkt_;
  const Auftragsempfaenger beiAuftrag_;
  const Adresspruefung adresseErlaubt_;

  // Guards wartend_ and naechsteFrage_, which several threads may touch. It is released before any
  // queued change runs.
  std::mutex riegel_;
  std::vector<Aenderung> wartend_;
  std::int64_t naechsteFrage_ = 1;

  Win32Halter::Griff bereit_;  // manual-reset events
  // Set as the last act of lauf(). Waiting for it allows a time limit, which joining the thread
  // does not.
  Win32Halter::Griff beendet_;
  // Written by the UI thread before it signals bereit_ and read by starte() after that signal,
  // which is what orders the two accesses without a lock.
  std::optional<Startfehler> startfehler_;
  // The window handle as a number, 0 until the window is complete and again after halte(). Other
  // threads post messages only while it is not 0.
  std::atomic<std::uintptr_t> fenster_{0};
  std::atomic<bool> aufgegeben_{false};  // start timed out: the thread ends by itself
  bool verlassen_ = false;  // under aktivSperre: the object is gone, the thread clears the slot
  // Exists from the constructor of Win32Oberflaeche on, so queued changes can hold a plain pointer
  // to it even before the thread starts.
  std::unique_ptr<Ui> ui_;
};

// Everything that belongs to the UI thread.
struct Win32Oberflaeche::Ui {
  // The Kern owns this Ui, so the reference stays valid for the whole life of the Ui.
  Kern& o;
  Einrichtungsmodell modell;
  HWND fenster = nullptr;
  // Holds only controls that were really created; code that looks one up has to allow for a
  // missing entry.
  std::map<El, HWND> kinder;
  Win32Halter::GdiObjekt<HFONT> schrift;
  Win32Halter::GdiObjekt<HFONT> grosseSchrift;
  int dpi = USER_DEFAULT_SCREEN_DPI;
  // What the controls currently show. zeichne() compares against this and the layout below to
  // leave unchanged parts alone; an empty value forces a full pass.
  std::optional<Einrichtungsansicht> gezeigt;
  std::optional<Einrichtungslayout> gezeigtesLayout;
  Win32Halter::Symbol symbolOffen;
  Win32Halter::Symbol symbolVerbunden;
  Win32Halter::Symbol grossesSymbol;
  // True once the shell has accepted the icon. Together with kurzinfo and symbolVariante it
  // records what the notification area shows, so setzeSymbol() can skip needless calls.
  bool symbolSteht = false;
  std::string kurzinfo;
  bool symbolVariante = false;
  UINT taskleisteNeu = 0;
  bool menueOffen = false;
  // The number of the question being asked and the callback waiting for its answer. At most one is
  // pending; it is moved out before it is called, so it runs once at most.
  std::optional<std::pair<std::int64_t, Antwort>> antwort;
  HWND letzterFokus = nullptr;
  bool obenauf = false;
  // The last state reported to the model, needed because Windows sends SIZE_RESTORED for ordinary
  // size changes too.
  bool istMinimiert = false;

  Ui(Kern& o, Einrichtungszustand zustand) : o(o), modell(std::move(zustand)) {}

  // The pending answer callback is replaced or dropped: it hears "cancelled".
  void verwirfAntwort() {
    if (!antwort) return;
    // Empties the field before the call, so that a callback leading back here finds nothing
    // pending and is not called twice.
    auto alt = std::move(antwort->second);
    antwort.reset();
    if (alt) alt(Kopplungsentscheid::abgebrochen);
  }

  void baueKinder(HINSTANCE instanz) {
    for (const auto& b : bauplaene) {
      // Size and position are placeholders, and without WS_VISIBLE the control stays hidden;
      // zeichne() places and shows it. For a child window the menu parameter carries the control
      // ID.
      HWND h = CreateWindowExW(0, b.klasse, L"", WS_CHILD | b.stil, 0, 0, 10, 10, fenster,
                               reinterpret_cast<HMENU>(static_cast<std::intptr_t>(b.element)), instanz, nullptr);
      if (h) kinder[b.element] = h;
    }
  }

  void baueSchriften() {
    NONCLIENTMETRICSW metrik{};
    metrik.cbSize = sizeof metrik;
    // On failure the controls keep the fonts they have.
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrik, &metrik, 0, static_cast<UINT>(dpi))) return;
    HFONT neu = CreateFontIndirectW(&metrik.lfMessageFont);
    LOGFONTW gross = metrik.lfMessageFont;
    // The factor keeps the sign, which for a negative height means the size of the characters
    // without internal leading: -12 becomes -36.
    gross.lfHeight *= 3;
    gross.lfWeight = FW_SEMIBOLD;
    HFONT neuGross = CreateFontIndirectW(&gross);
    for (const auto& [e, h] : kinder) {
      SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(e == El::kopplungZahl ? neuGross : neu), MAKELPARAM(TRUE, 0));
    }
    // The guards take over the new fonts only after every control has been given them. A control
    // does not own its font, so the previous one has to stay valid until this point.
    schrift.setze(neu);
    grosseSchrift.setze(neuGross);
  }

  HWND ersterTabstopp() { return GetNextDlgTabItem(fenster, nullptr, FALSE); }

  // Chooses among three places: the window itself if the model wants no control focused, then the
  // control that had the focus before, provided it can still be used, then the first tab stop. If
  // there is no tab stop either, the focus stays where it is.
  void platziereFokus() {
    if (!fenster) return;
    if (modell.fokusBeimAktivieren() == Einrichtungsfokus::keiner) {
      SetFocus(fenster);
    } else if (letzterFokus && IsWindowVisible(letzterFokus) && IsWindowEnabled(letzterFokus)) {
      SetFocus(letzterFokus);
    } else if (HWND erster = ersterTabstopp()) {
      SetFocus(erster);
    }
  }

  // Brings window and icon in line with the model. Layout and texts are compared with what was
  // last shown and touched only on a difference, so it can be called after every input or change
  // without flicker.
  void zeichne() {
    if (!fenster) return;
    const auto ansicht = modell.ansicht(o.texte_);
    // The window is kept on top only for a pairing question and goes back to normal height as soon
    // as the question is no longer visible.
    if (obenauf && !ansicht.kopplungSichtbar) {
      SetWindowPos(fenster, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      obenauf = false;
    }
    const auto layout = Einrichtungslayout::rechne(dpi, ansicht);
    if (!gezeigtesLayout || !(*gezeigtesLayout == layout)) {
      for (const auto& [e, h] : kinder) {
        // A control without a place in the layout is hidden. SWP_NOZORDER matters here, because
        // the z-order of the children determines the Tab order.
        const auto stelle = layout.stellen.find(e);
        if (stelle != layout.stellen.end()) {
          const auto& s = stelle->second;
          SetWindowPos(h, nullptr, s.x, s.y, s.breite, s.hoehe, SWP_NOZORDER | SWP_NOACTIVATE);
          ShowWindow(h, SW_SHOWNA);
        } else {
          ShowWindow(h, SW_HIDE);
        }
      }
      // The layout describes the client area. The adjustment adds caption and frame for this DPI
      // and makes left and top negative, so the outer size is the difference of the edges, not
      // right and bottom alone.
      RECT r{0, 0, layout.breite, layout.hoehe};
      const auto stil = static_cast<DWORD>(GetWindowLongPtrW(fenster, GWL_STYLE));
      AdjustWindowRectExForDpi(&r, stil, FALSE, 0, static_cast<UINT>(dpi));
      SetWindowPos(fenster, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      HWND fokus = GetFocus();
      // If the layout has just hidden the focused control, keystrokes would go to something
      // invisible, so the focus moves on. The window's own visibility is checked first, because
      // children of a hidden window count as invisible too.
      if (fokus && IsChild(fenster, fokus) && IsWindowVisible(fenster) && !IsWindowVisible(fokus)) {
        if (HWND erster = ersterTabstopp()) SetFocus(erster);
      }
      gezeigtesLayout = layout;
      InvalidateRect(fenster, nullptr, TRUE);
    }
    if (!gezeigt || !(*gezeigt == ansicht)) {
      for (const auto& [e, h] : kinder) {
        if (e == El::gekoppelteListe) continue;
        const auto neu = textFuer(e, ansicht);
        // Compares with what the control really shows and leaves equal text alone, which avoids a
        // repaint.
        if (fenstertext(h, 511) != neu) SetWindowTextW(h, breit(neu).c_str());
      }
      SetWindowTextW(fenster, breit(ansicht.titel).c_str());
      if (auto it = kinder.find(El::autostart); it != kinder.end()) EnableWindow(it->second, ansicht.autostartBedienbar);
      if (auto it = kinder.find(El::gekoppelteListe); it != kinder.end()) {
        // Refilling clears the list and its scroll position, so it happens only when the entries
        // differ. The selection is set again below in either case.
        if (!gezeigt || gezeigt->gekoppelte != ansicht.gekoppelte) {
          SendMessageW(it->second, LB_RESETCONTENT, 0, 0);
          for (const auto& eintrag : ansicht.gekoppelte) {
            const auto text = breit(eintrag);
            SendMessageW(it->second, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
          }
        }
        // An index of -1 removes the selection. Setting it by message does not cause
        // LBN_SELCHANGE, so this does not loop back into befehl().
        SendMessageW(it->second, LB_SETCURSEL, ansicht.gewaehlt ? static_cast<WPARAM>(*ansicht.gewaehlt) : static_cast<WPARAM>(-1), 0);
      }
      if (auto it = kinder.find(El::entfernen); it != kinder.end()) EnableWindow(it->second, ansicht.entfernenBedienbar);
      gezeigt = ansicht;
    }
    // Runs on every pass, outside the comparison above. The auto check boxes and radio buttons
    // switch themselves on a click before the model has decided; if the model's view stays the
    // same, the comparison sees no difference and the control would keep the wrong mark.
    const auto haken = [&](El e, bool an) {
      if (auto it = kinder.find(e); it != kinder.end()) {
        SendMessageW(it->second, BM_SETCHECK, an ? BST_CHECKED : BST_UNCHECKED, 0);
      }
    };
    haken(El::autostart, ansicht.autostartAn);
    haken(El::zwischenablage, ansicht.zwischenablageAn);
    haken(El::kommandoStrg, ansicht.kommando == TrelvaniWindowsRegeln::KommandoZiel::strg);
    haken(El::kommandoWindows, ansicht.kommando == TrelvaniWindowsRegeln::KommandoZiel::windowsTaste);
    setzeSymbol();
  }

  void setzeSymbol() {
    if (!o.mitInfobereich_ || !fenster) return;
    const auto ansicht = modell.infobereich(o.texte_);
    // Connected and controlled share one icon; only the waiting state has the other.
    const bool verbunden = modell.zustand.verbindung.fall != Verbindungslage::Fall::wartet;
    if (symbolSteht && ansicht.kurzinfo == kurzinfo && verbunden == symbolVariante) return;
    NOTIFYICONDATAW daten{};
    daten.cbSize = sizeof daten;
    daten.hWnd = fenster;
    daten.uID = 1;
    daten.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    daten.uCallbackMessage = Nachricht::infobereich;
    daten.hIcon = verbunden ? symbolVerbunden.griff() : symbolOffen.griff();
    const auto tipp = breit(ansicht.kurzinfo);
    // szTip has room for 128 UTF-16 units including the terminator, so longer text is cut after
    // 127.
    const auto n = std::min<std::size_t>(tipp.size(), 127);
    std::memcpy(daten.szTip, tipp.data(), n * sizeof(wchar_t));
    daten.szTip[n] = 0;
    if (!symbolSteht) {
      // If the shell does not accept the icon, symbolSteht stays false and the next drawing tries
      // again with NIM_ADD.
      if (!Shell_NotifyIconW(NIM_ADD, &daten)) return;
      // The version can be set only for an icon that exists. With version 4 the event arrives in
      // the low word of `l` and the point in `w`, which is how nachricht() reads them.
      daten.uVersion = NOTIFYICON_VERSION_4;
      Shell_NotifyIconW(NIM_SETVERSION, &daten);
      symbolSteht = true;
    } else {
      Shell_NotifyIconW(NIM_MODIFY, &daten);
    }
    kurzinfo = ansicht.kurzinfo;
    symbolVariante = verbunden;
  }

  void zeigeMenue(int x, int y) {
    // TrackPopupMenuEx() runs a message loop of its own, so a second request can arrive while a
    // menu is open; the flag turns it away.
    if (!fenster || menueOffen) return;
    const Win32Halter::Menue gehalten(CreatePopupMenu());
    if (!gehalten) return;
    const HMENU menue = gehalten.griff();
    const auto ansicht = modell.infobereich(o.texte_);
    // The status is plain text, so its ampersands are doubled here. The entries below come with
    // access key marks already in them.
    AppendMenuW(menue, MF_STRING | MF_GRAYED, 0, breit(Texte::ohneZugriffstaste(ansicht.status)).c_str());
    AppendMenuW(menue, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menue, MF_STRING, Kennung::menueEinrichtung, breit(ansicht.einrichtung).c_str());
    if (ansicht.aktualisierung) AppendMenuW(menue, MF_STRING, Kennung::menueLaden, breit(*ansicht.aktualisierung).c_str());
    AppendMenuW(menue, MF_STRING, Kennung::menueBeenden, breit(ansicht.beenden).c_str());
    // Without the window in the foreground the menu would not close on a click elsewhere. The
    // empty message posted after the menu belongs to the same well-known rule and lets the next
    // menu open properly.
    SetForegroundWindow(fenster);
    menueOffen = true;
    TrackPopupMenuEx(menue, TPM_RIGHTBUTTON, x, y, fenster, nullptr);
    menueOffen = false;
    PostMessageW(fenster, WM_NULL, 0, 0);
  }

  // Runs the receiver on the UI thread, so the window does not react until the receiver returns.
  // Without a receiver the order is dropped.
  void weiter(const Einrichtungsauftrag& a) {
    if (o.beiAuftrag_) o.beiAuftrag_(a);
  }

  // Carries out the orders concerning the window, the web address and the pending callback here
  // and passes the rest on. They run in the order given.
  void fuehreAus(const Einrichtungsmodell::Auftraege& auftraege) {
    for (const auto& a : auftraege) {
      switch (a.fall) {
        case A::Fall::beantworteKopplung:
          // The number has to match, so that a decision about an earlier question does not reach
          // the callback of a newer one. The order itself is passed on in both cases.
          if (antwort && antwort->first == a.frage.kennung) {
            auto ruft = std::move(antwort->second);
            antwort.reset();
            if (ruft) ruft(a.entscheid);
          }
          weiter(a);
          break;
        case A::Fall::zeigeFenster:
          if (!fenster) break;
          // Drawn before it is shown, so the window appears with its current content and size.
          zeichne();
          // With `an` the window comes to the front and takes the focus. Otherwise it appears
          // above the others without taking the keyboard from whatever the user is working in, and
          // its taskbar button flashes until it comes to the foreground.
          if (a.an) {
            ShowWindow(fenster, IsIconic(fenster) ? SW_RESTORE : SW_SHOW);
            SetForegroundWindow(fenster);
            platziereFokus();
          } else {
            ShowWindow(fenster, SW_SHOWNOACTIVATE);
            SetWindowPos(fenster, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            obenauf = true;
            if (GetForegroundWindow() != fenster) {
              FLASHWINFO blinken{};
              blinken.cbSize = sizeof blinken;
              blinken.hwnd = fenster;
              blinken.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
              FlashWindowEx(&blinken);
            } else {
              // The window is already in front, so no activation message will follow that would
              // place the focus.
              platziereFokus();
            }
          }
          break;
        case A::Fall::oeffneAdresse: {
          // The check comes before anything is handed to the shell, which would start whatever
          // program fits the text. A refusal, or a missing check, is reported as not opened with
          // code -1.
          if (!o.adresseErlaubt_ || !o.adresseErlaubt_(a.text)) {
            weiter(A::adresseGeoeffnet(false, -1));
            break;
          }
          const auto ziel = breit(a.text);
          const auto ergebnis = reinterpret_cast<std::intptr_t>(
              ShellExecuteW(fenster, L"open", ziel.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
          // ShellExecuteW() reports success with a value above 32. A result of 2, for instance, is
          // passed on as adresseGeoeffnet(false, 2).
          weiter(ergebnis > 32 ? A::adresseGeoeffnet(true, 0) : A::adresseGeoeffnet(false, ergebnis));
          break;
        }
        case A::Fall::versteckeFenster:
          if (fenster) ShowWindow(fenster, SW_HIDE);
          break;
        default: weiter(a); break;
      }
    }
  }

  // The common path for everything the user does. Drawing follows even if no order came back,
  // since the model's state may have changed.
  void eingabe(const Einrichtungseingriff& e) {
    fuehreAus(modell.eingriff(e, uhr()));
    zeichne();
  }

  void wendeAn() {
    std::vector<Aenderung> liste;
    {
      std::lock_guard<std::mutex> sperre(o.riegel_);
      // Takes the whole queue at once and runs it after the lock is released, so a change or a
      // callback may queue another without blocking itself. If several messages were posted for
      // one batch, the later ones find an empty list.
      liste.swap(o.wartend_);
    }
    // The orders of one change are carried out before the next change sees the model.
    for (auto& aenderung : liste) fuehreAus(aenderung(modell));
    zeichne();
  }

  // Handles one message; false sends it on to the default procedure.
  bool nachricht(UINT n, WPARAM w, LPARAM l) {
    switch (n) {
      case WM_SIZE:
        if (w == SIZE_MINIMIZED || w == SIZE_RESTORED) {
          const bool klein = w == SIZE_MINIMIZED;
          // Reports only real transitions. Resizing in zeichne() also sends SIZE_RESTORED and
          // would otherwise count as restoring the window each time.
          if (klein != istMinimiert) {
            istMinimiert = klein;
            eingabe(Einrichtungseingriff::einfach(klein ? F::fensterMinimiert : F::fensterWiederhergestellt));
          }
        }
        return false;
      case WM_ACTIVATE:
        if (LOWORD(w) == WA_INACTIVE) {
          HWND fokus = GetFocus();
          // Remembers the control for platziereFokus() when the window becomes active again.
          if (fokus && IsChild(fenster, fokus)) letzterFokus = fokus;
        } else if (HIWORD(w) == 0) {
          platziereFokus();
        }
        // Ends the message here, because the default procedure would put the focus on the window
        // itself and undo the choice made above.
        return true;
      // Nothing is destroyed here; the model decides what closing means, and the window stays
      // until raeumeAuf().
      case WM_CLOSE: eingabe(Einrichtungseingriff::einfach(F::fensterSchliessen)); return true;
      case WM_COMMAND: return befehl(LOWORD(w), HIWORD(w), reinterpret_cast<HWND>(l));
      case WM_DPICHANGED: {
        dpi = HIWORD(w);
        // Windows suggests a rectangle that suits the new DPI, and its position is kept. The fonts
        // are then rebuilt and the layout is forgotten, so that zeichne() places every control
        // again.
        if (const auto* r = reinterpret_cast<const RECT*>(l)) {
          SetWindowPos(fenster, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        }
        baueSchriften();
        gezeigtesLayout.reset();
        zeichne();
        return true;
      }
      case Nachricht::zustand: wendeAn(); return true;
      case Nachricht::infobereich:
        switch (LOWORD(l)) {
          case NIN_SELECT:
          case NIN_KEYSELECT: eingabe(Einrichtungseingriff::einfach(F::einrichtungOeffnen)); break;
          case WM_CONTEXTMENU: zeigeMenue(xAus(w), yAus(w)); break;
          default: break;
        }
        return true;
      case Nachricht::menue: {
        POINT zeiger{};
        GetCursorPos(&zeiger);
        zeigeMenue(zeiger.x, zeiger.y);
        return true;
      }
      // EndMenu() acts on the menu of the calling thread, hence the detour through a message.
      case Nachricht::menueZu: EndMenu(); return true;
      case Nachricht::ende: PostQuitMessage(0); return true;
      case Nachricht::oeffnen: {
        // Another copy asks for the window: show it, but leave opening
        // pairing to the user here.
        auto auftraege = modell.eingriff(Einrichtungseingriff::einfach(F::einrichtungOeffnen), uhr());
        std::erase_if(auftraege, [](const A& a) { return a.fall == A::Fall::setzeAnnahme; });
        fuehreAus(auftraege);
        zeichne();
        return true;
      }
      default:
        // The number is assigned at run time and so cannot be a case label. The message says that
        // the taskbar was created anew and has lost its icons; clearing the flag makes
        // setzeSymbol() add ours again.
        if (taskleisteNeu != 0 && n == taskleisteNeu) {
          symbolSteht = false;
          setzeSymbol();
          return true;
        }
        return false;
    }
  }

  bool befehl(int kennung, int meldung, HWND von) {
    // Comes before the test for notification code 0, since a changed selection has a code of its
    // own.
    if (kennung == static_cast<int>(El::gekoppelteListe) && meldung == LBN_SELCHANGE) {
      const auto it = kinder.find(El::gekoppelteListe);
      const auto wahl = it == kinder.end() ? LB_ERR : SendMessageW(it->second, LB_GETCURSEL, 0, 0);
      eingabe(Einrichtungseingriff::rechnerGewaehlt(wahl == LB_ERR ? std::nullopt : std::optional<std::int64_t>(wahl)));
      return true;
    }
    // Code 0 stands for a button click or a menu choice. Other notifications, such as focus
    // changes, go to the default procedure.
    if (meldung != 0) return false;
    switch (kennung) {
      case Kennung::abbruch: eingabe(Einrichtungseingriff::einfach(F::fensterSchliessen)); return true;
      case Kennung::menueEinrichtung: eingabe(Einrichtungseingriff::einfach(F::einrichtungOeffnen)); return true;
      case Kennung::menueBeenden: eingabe(Einrichtungseingriff::einfach(F::beenden)); return true;
      case Kennung::menueLaden:
      case static_cast<int>(El::laden): eingabe(Einrichtungseingriff::einfach(F::ladenGeklickt)); return true;
      case static_cast<int>(El::stimmt): {
        // Only the button itself confirms a code, never a command that
        // another window posted with its number.
        const auto it = kinder.find(El::stimmt);
        if (it != kinder.end() && von == it->second) eingabe(Einrichtungseingriff::einfach(F::kopplungStimmt));
        return true;
      }
      case static_cast<int>(El::abbrechen): eingabe(Einrichtungseingriff::einfach(F::kopplungAbbrechen)); return true;
      case static_cast<int>(El::autostart): eingabe(Einrichtungseingriff::einfach(F::autostartGeklickt)); return true;
      case static_cast<int>(El::zwischenablage):
        eingabe(Einrichtungseingriff::einfach(F::zwischenablageGeklickt));
        return true;
      case static_cast<int>(El::kommandoStrg):
        eingabe(Einrichtungseingriff::kommandoGewaehlt(TrelvaniWindowsRegeln::KommandoZiel::strg));
        return true;
      case static_cast<int>(El::kommandoWindows):
        eingabe(Einrichtungseingriff::kommandoGewaehlt(TrelvaniWindowsRegeln::KommandoZiel::windowsTaste));
        return true;
      case static_cast<int>(El::entfernen): eingabe(Einrichtungseingriff::einfach(F::entfernenGeklickt)); return true;
      default: return false;
    }
  }

  // Has to run on the UI thread, because only the thread that created a window can destroy it. The
  // icon goes first, while the window handle that identifies it is valid, and fonts and icons go
  // last, after the controls using them are gone.
  void raeumeAuf() {
    if (symbolSteht) {
      NOTIFYICONDATAW daten{};
      daten.cbSize = sizeof daten;
      daten.hWnd = fenster;
      daten.uID = 1;
      Shell_NotifyIconW(NIM_DELETE, &daten);
      symbolSteht = false;
    }
    if (fenster) DestroyWindow(fenster);
    fenster = nullptr;
    kinder.clear();
    schrift.setze();
    grosseSchrift.setze();
    for (Win32Halter::Symbol* s : {&symbolOffen, &symbolVerbunden, &grossesSymbol}) s->setze();
  }
};

// Defined only here because destroying the unique_ptr needs the complete type Ui.
Win32Oberflaeche::Kern::~Kern() = default;

struct Win32Oberflaeche::Zugang {
  static Ui* ui(Kern& o) { return o.ui_.get(); }
};

namespace {

LRESULT CALLBACK fensterprozedur(HWND fenster, UINT nachricht, WPARAM w, LPARAM l) {
  Win32Oberflaeche::Kern* o = nullptr;
  {
    // The lock covers only the copying of the pointer. Handling a message can call this procedure
    // again on the same thread, through SetWindowPos() or an open menu, and a lock still held
    // would then block forever.
    std::lock_guard<std::mutex> sperre(aktivSperre);
    o = aktiv;
  }
  // Only the UI thread calls the procedure, and the instance stays
  // registered until that thread has ended.
  if (o != nullptr) {
    auto* ui = Win32Oberflaeche::Zugang::ui(*o);
    // While CreateWindowExW() is running, ui->fenster is still null, so the creation messages go
    // to the default procedure.
    if (ui->fenster == fenster && ui->nachricht(nachricht, w, l)) return 0;
  }
  return DefWindowProcW(fenster, nachricht, w, l);
}

}  // namespace

// The pointer refers into `kinder` and becomes invalid when that list is changed or destroyed. An
// element without a control gives nullptr.
const Win32Oberflaeche::Kindbeschreibung* Win32Oberflaeche::Beschreibung::kind(Einrichtungselement element) const {
  for (const auto& k : kinder) {
    if (k.kennung == static_cast<int>(element)) return &k;
  }
  return nullptr;
}

// Creates the state but no thread and no window. Changes may be queued from here on and take
// effect once starte() has brought the window up. An empty address check is replaced by the one
// from the update rules.
Win32Oberflaeche::Win32Oberflaeche(Einrichtungszustand zustand, Texte texte, bool mitInfobereich, bool produkt,
                                   Auftragsempfaenger beiAuftrag, Adresspruefung adresseErlaubt)
    : kern_(std::make_shared<Kern>(texte, mitInfobereich, produkt, std::move(beiAuftrag),
                                   adresseErlaubt ? std::move(adresseErlaubt)
                                                  : Adresspruefung([](const std::string& adresse) {
                                                      return TrelvaniWindowsRegeln::Aktualisierung::adresseErlaubt(adresse);
                                                    }))) {
  kern_->ui_ = std::make_unique<Ui>(*kern_, std::move(zustand));
}

Win32Oberflaeche::~Win32Oberflaeche() {
  if (halte()) return;  // from whichever thread lets go of the last reference
  // It did not end in time and must not take the process down: it runs on
  // with its share of the state, which it owns as much as this object did,
  // and gives up the process's slot when it ends.
  {
    std::lock_guard<std::mutex> sperre(aktivSperre);
    kern_->verlassen_ = true;
    // The thread may have ended just after halte() gave up, past the point where it looks at
    // verlassen_. Then nobody else would release the slot, so it is done here.
    if (WaitForSingleObject(kern_->beendet_.griff(), 0) == WAIT_OBJECT_0 && aktiv == kern_.get()) aktiv = nullptr;
  }
  // Destroying a std::thread that is still joinable ends the process.
  if (faden_->joinable()) faden_->detach();
}

// Applies to both waits: the one for the window in starte() and the one for the thread's end in
// halte().
void Win32Oberflaeche::setzeWartezeit(unsigned int ms) { warteMs_ = ms; }

void Win32Oberflaeche::starte() {
  besitzer_.expect("Win32Oberflaeche::starte");
  // Calling it again while a thread exists does nothing.
  if (faden_) return;
  {
    std::lock_guard<std::mutex> sperre(aktivSperre);
    if (aktiv != nullptr) throw Startfehler("schon eine Oberfläche", 0);
  }
  // Both events go into local guards first, so a failure with the second leaves the shared state
  // as it was. Manual reset keeps them signalled for every later wait, which halte() and the
  // destructor rely on.
  Win32Halter::Griff bereit(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!bereit) throw Startfehler("CreateEvent", GetLastError());
  Win32Halter::Griff beendet(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!beendet) throw Startfehler("CreateEvent", GetLastError());
  kern_->bereit_ = std::move(bereit);
  kern_->beendet_ = std::move(beendet);
  {
    std::lock_guard<std::mutex> sperre(aktivSperre);
    aktiv = kern_.get();
  }
  kern_->aufgegeben_ = false;
  try {
    // Joined by stoppe() after it ended within its wait; one that does not
    // start or end within 10 s is left running (detached at destruction).
    faden_ = std::make_unique<std::thread>([kern = kern_] {
      kern->lauf();
      std::lock_guard<std::mutex> sperre(aktivSperre);
      if (kern->verlassen_ && aktiv == kern.get()) aktiv = nullptr;
    });
  } catch (const std::system_error& f) {
    {
      std::lock_guard<std::mutex> sperre(aktivSperre);
      // No thread came into being, so nobody else would give the slot back.
      aktiv = nullptr;
    }
    kern_->bereit_.setze();
    kern_->beendet_.setze();
    throw Startfehler("CreateThread", static_cast<std::uint32_t>(f.code().value()));
  }
  const DWORD gewartet = WaitForSingleObject(kern_->bereit_.griff(), warteMs_);
  if (gewartet != WAIT_OBJECT_0) {
    // The thread ends by itself once it gets that far; stoppe() cleans up.
    kern_->aufgegeben_ = true;
    // The loop may already be asleep waiting for input, where it would not notice the flag; the
    // message wakes it.
    if (kern_->fenster_.load()) PostMessageW(hwnd(kern_->fenster_.load()), Nachricht::ende, 0, 0);
    throw Startfehler("Faden der Oberfläche meldet sich nicht", gewartet);
  }
  if (kern_->startfehler_) {
    const auto fehler = *kern_->startfehler_;
    // Joins the thread, which ends by itself after a failed start, and frees the slot, so starte()
    // can be called again.
    halte();
    throw fehler;
  }
}

bool Win32Oberflaeche::stoppe() {
  besitzer_.expect("Win32Oberflaeche::stoppe");
  return halte();
}

// Shared by stoppe(), the destructor and a failed start. Returns true if no thread exists or it
// has ended, and false if it is still running after the wait; then nothing is released, because
// the thread still uses the events.
bool Win32Oberflaeche::halte() {
  if (!faden_) return true;
  if (const auto f = kern_->fenster_.load()) PostMessageW(hwnd(f), Nachricht::ende, 0, 0);
  if (WaitForSingleObject(kern_->beendet_.griff(), warteMs_) != WAIT_OBJECT_0) return false;
  // Takes only a moment, as just the few steps after lauf() remain. Those steps take aktivSperre,
  // so this thread must not hold it while joining.
  if (faden_->joinable()) faden_->join();
  faden_.reset();
  kern_->bereit_.setze();
  kern_->beendet_.setze();
  // From here on other threads post nothing to the old handle, which Windows may give to another
  // window.
  kern_->fenster_ = 0;
  std::lock_guard<std::mutex> sperre(aktivSperre);
  if (aktiv == kern_.get()) aktiv = nullptr;
  return true;
}

// The body of the UI thread: prepares the thread, builds the window, reports success or failure
// through bereit_, handles messages until told to stop and cleans up. A failed start skips the
// loop but still reaches the cleanup and the final signal.
void Win32Oberflaeche::Kern::lauf() {
  Trelvani::ThreadName::set("trelvani.ui");
  auto& ui = *ui_;
  MSG msg{};
  // Forces the thread's message queue into existence early.
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // Has to come before the window is created, since a window keeps the DPI behaviour its thread
  // had at that moment.
  SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // The common-controls version 6 context from shell32's manifest.
  {
    wchar_t ordner[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(ordner, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
      const std::wstring pfad = std::wstring(ordner, n) + L"\\shell32.dll";
      ACTCTXW kontext{};
      kontext.cbSize = sizeof kontext;
      kontext.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
      kontext.lpSource = pfad.c_str();
      kontext.lpResourceName = MAKEINTRESOURCEW(124);
      // The context must be active on this thread before the controls are created, because it
      // decides which version of them is used. If it cannot be made, the start goes on with the
      // controls of the process's own context.
      HANDLE griff = CreateActCtxW(&kontext);
      if (griff != INVALID_HANDLE_VALUE) {
        ULONG_PTR keks = 0;
        ActivateActCtx(griff, &keks);
      }
    }
  }
  HINSTANCE instanz = GetModuleHandleW(nullptr);
  std::optional<Startfehler> fehler;
  WNDCLASSEXW klasse{};
  klasse.cbSize = sizeof klasse;
  klasse.lpfnWndProc = fensterprozedur;
  klasse.hInstance = instanz;
  klasse.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  klasse.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  klasse.lpszClassName = klassenname;
  // Nothing here unregisters the class, so a second start in the same process finds it in place;
  // that counts as success.
  if (!RegisterClassExW(&klasse) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    fehler = Startfehler("RegisterClassEx", GetLastError());
  }
  if (!fehler) {
    const auto titel = breit(texte_.text(Textschluessel::fenstertitel));
    // Caption, system menu and minimise box: not resizable, not visible.
    ui.fenster = CreateWindowExW(0, klassenname, titel.c_str(), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                 CW_USEDEFAULT, CW_USEDEFAULT, 480, 360, nullptr, nullptr, instanz, nullptr);
    if (!ui.fenster) fehler = Startfehler("CreateWindowEx", GetLastError());
  }
  if (!fehler) {
    ui.dpi = static_cast<int>(GetDpiForWindow(ui.fenster));
    if (ui.dpi <= 0) ui.dpi = USER_DEFAULT_SCREEN_DPI;
    const int klein = GetSystemMetricsForDpi(SM_CXSMICON, static_cast<UINT>(ui.dpi));
    const int gross = GetSystemMetricsForDpi(SM_CXICON, static_cast<UINT>(ui.dpi));
    ui.symbolOffen.setze(reinterpret_cast<HICON>(symbol(klein, false)));
    ui.symbolVerbunden.setze(reinterpret_cast<HICON>(symbol(klein, true)));
    ui.grossesSymbol.setze(reinterpret_cast<HICON>(symbol(gross, true)));
    SendMessageW(ui.fenster, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(ui.grossesSymbol.griff()));
    SendMessageW(ui.fenster, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(ui.symbolVerbunden.griff()));
    ui.baueKinder(instanz);
    ui.baueSchriften();
    // The mark by which holeLaufendesNachVorn() tells this window from others of the same class.
    // Instances not created as the product do not get it and are not found there.
    if (produkt_) SetPropW(ui.fenster, produktmarke, reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(1)));
    // Published only after the controls and fonts exist, so messages from other threads meet a
    // complete window.
    fenster_ = reinterpret_cast<std::uintptr_t>(ui.fenster);
    ui.taskleisteNeu = RegisterWindowMessageW(L"TaskbarCreated");
    ui.zeichne();
  }
  // Must be stored before the event is set, because starte() reads it right after waking.
  startfehler_ = fehler;
  SetEvent(bereit_.griff());
  if (ui.fenster && !aufgegeben_) {
    // Picks up changes queued before the handle was published, for which reihe() had no window to
    // post to.
    ui.wendeAn();
    bool weiterLaufen = true;
    while (weiterLaufen) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          weiterLaufen = false;
          break;
        }
        // Drops the rejected kinds of message only for this window and its children; messages to
        // the thread or to other windows pass.
        if (Einrichtungstasten::verwirft(msg.message) && msg.hwnd != nullptr &&
            (msg.hwnd == ui.fenster || IsChild(ui.fenster, msg.hwnd))) {
          continue;
        }
        // Handles Tab, arrow and access keys as in a dialog. A message it has processed must not
        // be dispatched a second time.
        if (!IsDialogMessageW(ui.fenster, &msg)) {
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
        }
      }
      // The queue is emptied before each wait, because the wait wakes for newly arrived messages
      // and not for ones already looked at. The flag is checked once more so that an abandoned
      // start does not fall asleep here.
      if (weiterLaufen && !aufgegeben_) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
      } else {
        weiterLaufen = false;
      }
    }
  }
  ui.raeumeAuf();
  // Only a successful initialisation may be balanced by this call.
  if (SUCCEEDED(com)) CoUninitialize();
  // Comes last, since halte() joins the thread and closes the events after it.
  SetEvent(beendet_.griff());
}

// May be called from other threads and returns without waiting for the change. The entry is stored
// before the handle is read, while lauf() publishes the handle before it empties the queue; so an
// entry is either announced by a message or found by that first pass.
void Win32Oberflaeche::reihe(Aenderung aenderung) {
  {
    std::lock_guard<std::mutex> sperre(kern_->riegel_);
    kern_->wartend_.push_back(std::move(aenderung));
  }
  if (const auto f = kern_->fenster_.load()) PostMessageW(hwnd(f), Nachricht::zustand, 0, 0);
}

void Win32Oberflaeche::setze(std::function<void(Einrichtungszustand&)> aenderung) {
  // Wraps a plain change of state as one that returns no orders.
  reihe([a = std::move(aenderung)](Einrichtungsmodell& m) {
    m.setze(a);
    return Einrichtungsmodell::Auftraege{};
  });
}

void Win32Oberflaeche::aendere(Aenderung aenderung) { reihe(std::move(aenderung)); }

void Win32Oberflaeche::oeffneEinrichtung() {
  reihe([](Einrichtungsmodell& m) { return m.eingriff(Einrichtungseingriff::einfach(F::einrichtungOeffnen), uhr()); });
}

void Win32Oberflaeche::zeige(const Fensterfrage& frage, Antwort antwort) {
  std::int64_t kennung = 0;
  {
    std::lock_guard<std::mutex> sperre(kern_->riegel_);
    // Numbers start at 1 and increase by one for each question; a number the caller put into
    // `frage` is not used. fuehreAus() compares this number to match a decision with its callback.
    kennung = kern_->naechsteFrage_++;
  }
  Fensterfrage nummeriert{frage.zahl, frage.host, kennung};
  // Run by the UI thread, which holds the share that holds `ui`.
  reihe([ui = kern_->ui_.get(), nummeriert, antwort = std::move(antwort)](Einrichtungsmodell& m) mutable {
    // The callback of an earlier question hears that it was cancelled before the new one takes its
    // place.
    ui->verwirfAntwort();
    ui->antwort = std::make_pair(nummeriert.kennung, std::move(antwort));
    return m.setze(nummeriert, uhr());
  });
}

// Withdraws the current question: its callback hears "cancelled", then the model loses the
// question. With no question pending, no callback is called.
void Win32Oberflaeche::nimmZurueck() {
  reihe([ui = kern_->ui_.get()](Einrichtungsmodell& m) {
    ui->verwirfAntwort();
    return m.setze(std::nullopt, uhr());
  });
}

void Win32Oberflaeche::oeffneMenue() {
  if (const auto f = kern_->fenster_.load()) PostMessageW(hwnd(f), Nachricht::menue, 0, 0);
}

void Win32Oberflaeche::schliesseMenue() {
  // Arrives even while the menu is open, because the menu's own loop keeps dispatching messages to
  // the window.
  if (const auto f = kern_->fenster_.load()) PostMessageW(hwnd(f), Nachricht::menueZu, 0, 0);
}

std::uintptr_t Win32Oberflaeche::fenster() const { return kern_->fenster_.load(); }

// Reads the live window rather than the model, so it reports what is really on screen. Texts and
// check marks are fetched by messages the UI thread has to answer, so a call from another thread
// waits for it. Without a window the description is empty.
Win32Oberflaeche::Beschreibung Win32Oberflaeche::beschreibe() const {
  Beschreibung b;
  HWND f = hwnd(kern_->fenster_.load());
  if (!f) return b;
  b.titel = fenstertext(f, 511);
  RECT aussen{};
  GetWindowRect(f, &aussen);
  b.stelle = Fensterstelle{aussen.left, aussen.top, aussen.right - aussen.left, aussen.bottom - aussen.top};
  b.dpi = static_cast<int>(GetDpiForWindow(f));
  b.sichtbar = IsWindowVisible(f) != FALSE;
  for (HWND k = GetWindow(f, GW_CHILD); k != nullptr; k = GetWindow(k, GW_HWNDNEXT)) {
    Kindbeschreibung kb;
    kb.kennung = GetDlgCtrlID(k);
    wchar_t klasse[64] = {};
    GetClassNameW(k, klasse, 64);
    kb.klasse = Trelvani::Text::utf8(klasse);
    kb.text = fenstertext(k, 511);
    RECT r{};
    GetWindowRect(k, &r);
    // Relative to the outer corner of the window, frame and caption included: a control at screen
    // x 108 in a window at 100 gets x 8.
    kb.stelle = Fensterstelle{r.left - aussen.left, r.top - aussen.top, r.right - r.left, r.bottom - r.top};
    kb.sichtbar = IsWindowVisible(k) != FALSE;
    kb.bedienbar = IsWindowEnabled(k) != FALSE;
    kb.tabstopp = (GetWindowLongPtrW(k, GWL_STYLE) & WS_TABSTOP) != 0;
    // Windows reports the class as "Button" although it was created as "BUTTON", so the comparison
    // is made in upper case. Other classes are not asked, as the message has its meaning only for
    // buttons.
    std::string gross = kb.klasse;
    for (auto& c : gross) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    kb.gesetzt = gross == "BUTTON" && SendMessageW(k, BM_GETCHECK, 0, 0) == BST_CHECKED;
    b.kinder.push_back(std::move(kb));
  }
  return b;
}

// Looks for the window of a running copy and asks it to open. With 3 tries it pauses twice for 100
// ms, which gives a copy that is just starting time to create its window.
bool Win32Oberflaeche::holeLaufendesNachVorn(int versuche) {
  if (versuche < 1) versuche = 1;
  for (int versuch = 0; versuch < versuche; ++versuch) {
    if (versuch > 0) Sleep(100);
    // Each search goes on behind the previous hit, so windows of the class without the mark are
    // passed over.
    for (HWND fenster = FindWindowExW(nullptr, nullptr, klassenname, nullptr); fenster != nullptr;
         fenster = FindWindowExW(nullptr, fenster, klassenname, nullptr)) {
      if (GetPropW(fenster, produktmarke) == nullptr) continue;
      DWORD prozess = 0;
      GetWindowThreadProcessId(fenster, &prozess);
      // Windows lets a process come to the front only under conditions. The calling process hands
      // its right over before it posts the request, because the other one uses it when handling
      // the message.
      if (prozess != 0) AllowSetForegroundWindow(prozess);
      return PostMessageW(fenster, Nachricht::oeffnen, 0, 0) != FALSE;
    }
  }
  return false;
}

void Win32Oberflaeche::meldeAndereSitzung(const Texte& texte) {
  // A message box shows "&" literally, so the marked text is turned into plain text first. The
  // call below returns only when the user closes the box.
  const std::wstring text = breit(Texte::schlicht(texte.text(Textschluessel::andereSitzung)));
  const std::wstring titel = breit(texte.text(Textschluessel::andereSitzungTitel));
  MessageBoxW(nullptr, text.c_str(), titel.c_str(), MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

Sprache Win32Oberflaeche::systemsprache() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0) return Sprache::en;
  return spracheAus(Trelvani::Text::utf8(name));
}

std::string Win32Oberflaeche::eigenesProgramm() {
  std::vector<wchar_t> puffer(32768, 0);
  const DWORD n = GetModuleFileNameW(nullptr, puffer.data(), static_cast<DWORD>(puffer.size()));
  // A result as large as the buffer means the path was cut; an empty string is returned instead of
  // a wrong path.
  if (n == 0 || n >= puffer.size()) return {};
  return Trelvani::Text::utf8(std::wstring_view(puffer.data(), n));
}

std::string Win32Oberflaeche::rechnername() {
  wchar_t puffer[256] = {};
  DWORD n = 256;
  if (!GetComputerNameExW(ComputerNameDnsHostname, puffer, &n)) return {};
  // On success `n` holds the length without the terminator.
  return Trelvani::Text::utf8(std::wstring_view(puffer, n));
}

// Seconds since the system started, so changes of the clock or time zone do not affect it: 1500 ms
// give 1.5. It suits measuring spans, not showing a time.
double Win32Oberflaeche::uhr() { return static_cast<double>(GetTickCount64()) / 1000.0; }

// Returns an icon handle as a number, or 0 for an edge length below 1 or a failed step. The caller
// owns the icon; lauf() puts each one into a guard.
std::uintptr_t Win32Oberflaeche::symbol(int kante, bool verbunden) {
  if (kante <= 0) return 0;
  const auto bild = Symbolbild::pixel(kante, verbunden);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kante;
  info.bmiHeader.biHeight = -kante;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // The icon takes copies of both bitmaps; ours go with their guards.
  const Win32Halter::GdiObjekt<HBITMAP> farbe(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!farbe || !bits) return 0;
  // The section has room for `kante` times `kante` pixels of 32 bits, so the picture must not be
  // larger than that.
  std::memcpy(bits, bild.data(), bild.size() * sizeof(std::uint32_t));
  const Win32Halter::GdiObjekt<HBITMAP> maske(CreateBitmap(kante, kante, 1, 1, nullptr));
  if (!maske) return 0;
  ICONINFO ii{};
  ii.fIcon = TRUE;
  ii.hbmMask = maske.griff();
  ii.hbmColor = farbe.griff();
  HICON icon = CreateIconIndirect(&ii);
  return reinterpret_cast<std::uintptr_t>(icon);
}

}  // namespace TrelvaniWindowsOberflaeche
