/*
 * Keeps a set of reasons for holding back injected input and turns each report into state changes
 * plus an ordered list of orders. Focus reports are answered on the spot, as are foreground
 * reports while an elevated window earns only a hint. The remaining reports edit the set, and
 * orders follow only when it goes from empty to filled or back. Flags remember which hints and key
 * releases a later report must undo or repeat.
 */
#include "TrelvaniWindowsRegeln/Desktop/Desktopwaechter.h"

#include "Trelvani/Text/Unicode.h"

namespace TrelvaniWindowsRegeln {

namespace {

// These reasons all come from the input desktop report, so a new one replaces them as a group; the
// session lock and the elevated window have reports of their own.
bool istDesktopgrund(Abschirmgrund g) {
  return g == Abschirmgrund::sichererDesktop || g == Abschirmgrund::bildschirmschoner ||
         g == Abschirmgrund::fremderDesktop || g == Abschirmgrund::nichtLesbar;
}

}  // namespace

bool Erhoehung::blockiert(std::uint32_t eigeneStufe, bool uiAccess, std::optional<std::uint32_t> vordergrundStufe,
                          bool hatFenster) {
  if (!hatFenster || uiAccess) return false;
  // An unknown level counts as out of reach. Equal levels pass: 0x3000 against 0x3000 is not
  // blocked, 0x2000 against 0x3000 is.
  if (!vordergrundStufe) return true;
  return eigeneStufe < *vordergrundStufe;
}

std::optional<Abschirmgrund> Desktopwaechter::grund() const {
  if (gruende.empty()) return std::nullopt;
  return *gruende.begin();  // the set orders by raw value
}

std::optional<Abschirmgrund> Desktopwaechter::grund(const std::optional<std::string>& desktop) {
  if (!desktop) return Abschirmgrund::nichtLesbar;
  // Case is ignored, so "Winlogon" matches too; a name not listed here still shields, as another
  // desktop.
  const auto name = Trelvani::Text::lowercased(*desktop);
  if (name == "default") return std::nullopt;
  if (name == "winlogon") return Abschirmgrund::sichererDesktop;
  if (name == "screensaver" || name == "screen-saver") return Abschirmgrund::bildschirmschoner;
  return Abschirmgrund::fremderDesktop;
}

std::vector<Desktopauftrag> Desktopwaechter::melde(const Desktopmeldung& meldung, bool etwasUnten) {
  using M = Desktopmeldung;
  using A = Desktopauftrag;
  // Must be read before the report edits the set, or the transition below could not be seen.
  const bool vorher = !gruende.empty();

  if (const auto* d = std::get_if<M::Eingabedesktop>(&meldung.fall)) {
    std::erase_if(gruende, istDesktopgrund);
    if (const auto g = grund(d->name)) gruende.insert(*g);
  } else if (const auto* v = std::get_if<M::Vordergrund>(&meldung.fall)) {
    if (erhoehtGibtAb) {
      if (v->erhoeht) {
        gruende.insert(Abschirmgrund::erhoehtesFenster);
      } else {
        gruende.erase(Abschirmgrund::erhoehtesFenster);
      }
    } else {
      // In this mode the elevated window never enters the set, so injection stays allowed; it is
      // remembered for a focus that arrives later.
      erhoehtVorn = v->erhoeht;
      if (v->erhoeht) {
        if (gruende.empty() && hatFokus && !erhoehtHinweisSteht) {
          erhoehtHinweisSteht = true;
          return {A::hinweis(Abschirmgrund::erhoehtesFenster)};
        }
        return {};
      }
      if (erhoehtHinweisSteht) {
        erhoehtHinweisSteht = false;
        return {A::hinweisAufheben()};
      }
      return {};
    }
  } else if (std::holds_alternative<M::SitzungGesperrt>(meldung.fall)) {
    gruende.insert(Abschirmgrund::sitzungGesperrt);
  } else if (std::holds_alternative<M::SitzungEntsperrt>(meldung.fall)) {
    gruende.erase(Abschirmgrund::sitzungGesperrt);
  } else if (std::holds_alternative<M::FokusErhalten>(meldung.fall)) {
    // Focus gained while shielded is handed straight back, and the return comes before hatFokus is
    // set, so it does not count as held.
    if (!gruende.empty() && !kannAbgeschirmtBedienen) {
      hinweisSteht = true;
      const auto g = *grund();
      return {A::fokusAbgeben(g), A::hinweis(g)};
    }
    hatFokus = true;
    if (erhoehtVorn && !erhoehtHinweisSteht) {
      erhoehtHinweisSteht = true;
      return {A::hinweis(Abschirmgrund::erhoehtesFenster)};
    }
    return {};
  } else {  // FokusAbgegeben
    hatFokus = false;
    if (erhoehtHinweisSteht) {
      erhoehtHinweisSteht = false;
      return {A::hinweisAufheben()};
    }
    return {};
  }

  // The transition from the state before the report to the state now.
  const bool jetzt = !gruende.empty();
  std::vector<A> auftraege;
  // A mere change of reason, such as from the secure desktop to the screen saver, leaves the set
  // filled and gives no orders.
  if (!vorher && jetzt) {
    const auto g = *grund();
    // The release precedes the lock in the list, and nachloesenOffen asks for a second release
    // once the shield lifts.
    if (etwasUnten) {
      auftraege.push_back(A::tastenLoesen());
      nachloesenOffen = true;
    }
    if (kannAbgeschirmtBedienen) return auftraege;
    auftraege.push_back(A::einspielenSperren());
    if (hatFokus) {
      hatFokus = false;
      hinweisSteht = true;
      auftraege.push_back(A::fokusAbgeben(g));
      auftraege.push_back(A::hinweis(g));
    }
  } else if (vorher && !jetzt) {
    if (nachloesenOffen) {
      auftraege.push_back(A::tastenLoesen());
      nachloesenOffen = false;
    }
    if (kannAbgeschirmtBedienen) return auftraege;
    auftraege.push_back(A::einspielenFreigeben());
    if (hinweisSteht) {
      hinweisSteht = false;
      auftraege.push_back(A::hinweisAufheben());
    }
  }
  return auftraege;
}

}  // namespace TrelvaniWindowsRegeln
