#pragma once
// The rule book of pairing on the client: whether an unknown host is
// admitted (a window is open and the screen unlocked), whether a pairing
// request is shown or refused, how the local answer is judged, and when the
// window and a pending request lapse. A plain value: no clock, thread, log
// or user interface. Every operation takes the time and returns the actions
// its owner must carry out, in order.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace TrelvaniEinrichtungRegeln {

// Lock state of the local screen.
enum class Sperrzustand { frei, gesperrt, unbekannt };
std::string text(Sperrzustand s);
std::optional<Sperrzustand> sperrzustand(const std::string& text);
inline bool laesstZu(Sperrzustand s) { return s == Sperrzustand::frei; }

class Kopplungswache {
 public:
  using Zeitpunkt = double;  // wall-clock seconds

  struct Fristen {
    double aufBefehl = 600.0;
    double anfrage = 120.0;
    double hoechstens = 3600.0;
    bool operator==(const Fristen&) const = default;
  };

  struct Anfrage {
    std::string name;
    std::string code;
    std::string fingerabdruck;
    Zeitpunkt seit = 0;
    Zeitpunkt bis = 0;
    std::string codeGegliedert() const { return gliedere(code); }
    bool operator==(const Anfrage&) const = default;
  };

  struct OhneAntwort {
    std::string name;
    bool operator==(const OhneAntwort&) const = default;
  };
  struct Abgelehnt {
    bool operator==(const Abgelehnt&) const = default;
  };
  using Kurzmeldung = std::variant<OhneAntwort, Abgelehnt>;

  enum class Absage { gesperrt, sperreUnbekannt, fensterZu, besetzt, keineAnfrage, falscheKennung, verfallen };
  static std::string text(Absage a);

  struct Fenster {
    bool offen = false;
    std::string warum;
    std::optional<Zeitpunkt> bis;
    bool operator==(const Fenster&) const = default;
  };
  struct Zeige {
    Anfrage anfrage;
    bool operator==(const Zeige&) const = default;
  };
  struct NimmZurueck {
    std::string warum;
    bool operator==(const NimmZurueck&) const = default;
  };
  struct Beantworte {
    bool ja = false;
    std::string warum;
    bool operator==(const Beantworte&) const = default;
  };
  struct Melde {
    std::string name;
    std::map<std::string, std::string> felder;
    bool operator==(const Melde&) const = default;
  };
  struct Sage {
    Kurzmeldung meldung;
    bool operator==(const Sage&) const = default;
  };
  using Aktion = std::variant<Fenster, Zeige, NimmZurueck, Beantworte, Melde, Sage>;
  using Aktionen = std::vector<Aktion>;

  struct Hinweis {
    std::optional<Zeitpunkt> bis;
    bool vonSelbst = false;
    bool operator==(const Hinweis&) const = default;
  };

  Kopplungswache(Fristen fristen, bool vonSelbst) : fristen(fristen), vonSelbst(vonSelbst) {}

  bool nimmtUnbekannteAn(Zeitpunkt jetzt) const { return wirksamOffen(jetzt); }
  std::optional<Zeitpunkt> wirksamBis() const;
  std::optional<Hinweis> hinweis(Zeitpunkt jetzt) const;
  std::optional<Absage> grundGeschlossen(Zeitpunkt jetzt) const;
  std::optional<Zeitpunkt> naechsteFrist() const;

  std::pair<std::optional<Absage>, Aktionen> oeffne(const std::string& warum, std::optional<double> frist,
                                                    Zeitpunkt jetzt);
  Aktionen schliesse(const std::string& warum, Zeitpunkt jetzt);
  Aktionen setze(Sperrzustand neu, Zeitpunkt jetzt);
  Aktionen anfrageEingetroffen(const std::string& name, const std::string& code, const std::string& fingerabdruck,
                               Zeitpunkt jetzt);
  Aktionen anfrageBeendet(const std::string& warum);
  Aktionen gekoppelt(Zeitpunkt jetzt);
  std::pair<std::optional<Absage>, Aktionen> antwort(bool ja, const std::optional<std::string>& kennung,
                                                     Sperrzustand sperreJetzt, Zeitpunkt jetzt);
  Aktionen uhr(Zeitpunkt jetzt);

  // Same code: the numeric parts are equal and not empty.
  static bool gleich(const std::string& a, const std::string& b);
  // Six characters become two groups of three; anything else is unchanged.
  static std::string gliedere(const std::string& code);
  // The digits of a text, in order (spaces, dashes and letters dropped).
  static std::string ziffern(const std::string& text);

  bool operator==(const Kopplungswache&) const = default;

  Fristen fristen;
  std::optional<Zeitpunkt> offenBis;
  bool vonSelbst = false;
  bool selbstOffen = false;
  Sperrzustand sperre = Sperrzustand::unbekannt;
  std::optional<Anfrage> anfrage;
  std::optional<std::string> wartetAufHost;
  bool gemeldetOffen = false;

 private:
  bool wirksamOffen(Zeitpunkt jetzt) const;
  Aktionen abgleich(const std::string& warum, Zeitpunkt jetzt);
  Aktionen verwirfAnfrage(const std::string& warum);
  Aktionen verfall(Zeitpunkt jetzt);
};

}  // namespace TrelvaniEinrichtungRegeln
