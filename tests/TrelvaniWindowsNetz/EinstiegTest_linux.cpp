// Runs the built client as a user would: switches, usage errors, help,
// product mode's single instance, console events and a failed start.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "TestSupport/FreiePorte.h"
#include "TrelvaniDraht/Schalter/Schalter.h"
#include "TrelvaniWindowsNetz/Clientlauf.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "Win32Ersatz/Steuerung.h"

extern char** environ;

namespace fs = std::filesystem;
namespace S = Win32Ersatz::Steuerung;

namespace {

// Asks `bedingung` every 10 ms until it holds, at most a minute.
template <typename Bedingung>
bool bisWahr(Bedingung&& bedingung) {
  // The condition is asked before the deadline, so it runs at least once, and one that already
  // holds returns without sleeping. The steady clock keeps the limit independent of changes to the
  // system time.
  const auto ende = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!bedingung()) {
    if (std::chrono::steady_clock::now() > ende) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class Einstieg : public testing::Test {
 protected:
  void SetUp() override { fs::create_directories(maschine()); }

  std::string maschine() const { return ordner.path() + "/maschine"; }
  std::string logs() const { return ordner.path() + "/lokal/Trelvani/Logs"; }
  std::map<std::string, std::string> umgebung(std::map<std::string, std::string> mehr = {}) const {
    // emplace leaves an existing key alone, so what the caller passes in mehr wins over these
    // defaults. A test that passes LANG=en_US.UTF-8 keeps it instead of getting C.
    mehr.emplace("LOCALAPPDATA", ordner.path() + "/lokal");
    mehr.emplace("TRELVANI_ERSATZ_ORDNER", maschine());
    mehr.emplace("LANG", "C");
    return mehr;
  }
  // Adds no ports, so it suits starts that are expected to end before they listen. Clients that
  // keep running go through starteLauf.
  std::unique_ptr<Client> starte(const std::vector<std::string>& argumente, std::map<std::string, std::string> mehr = {}) {
    return std::make_unique<Client>(ordner.path(), argumente, umgebung(std::move(mehr)));
  }
  // A client that runs: on ports of its own, so that tests can run side by side.
  std::unique_ptr<Client> starteLauf(std::vector<std::string> argumente) {
    for (auto& s : TestSupport::FreiePorte{}.schalter()) argumente.push_back(s);
    return starte(argumente);
  }
  // Joins the logs of all clients the test has started so far, or returns an empty text if no log
  // folder exists yet. The directory order is unspecified, so positions in the result say nothing
  // about the order of lines from different files.
  std::string logtext() const {
    std::string alles;
    if (!fs::exists(logs())) return alles;
    for (const auto& datei : fs::directory_iterator(logs())) alles += lies(datei.path().string());
    return alles;
  }

  // Has to stay the first member: the initializer of ersatz calls maschine(), which reads this
  // folder's path.
  TestSupport::TempDir ordner;
  // Sets the same folder in the test process that umgebung() gives to the clients. Without it, the
  // windows, posted messages and message boxes handled through the control functions would not be
  // those the clients see.
  TestSupport::Umgebung ersatz{"TRELVANI_ERSATZ_ORDNER", maschine()};
};

}  // namespace

TEST_F(Einstieg, HelpAndUsageErrors) {
  // Help wins over the unknown word and the invalid port beside it: the exit code is 0 and nothing
  // goes to the error output.
  auto hilfe = starte({"--hilfe", "foo", "--tcp-port=0"});
  ASSERT_EQ(hilfe->warte(), 0);
  const std::string hilfetext = hilfe->aus();
  EXPECT_EQ(hilfe->fehler(), "");
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(hilfetext.rfind("trelvani-windows [Schalter]\n", 0), 0u);
  EXPECT_NE(hilfetext.find("\n  --name=<name>             Name im Hello und Basis der Kennung"), std::string::npos);
  EXPECT_NE(hilfetext.find("\n                            auf 63 Byte gekürzt; nie der NetBIOS-Name)\n"), std::string::npos);
  EXPECT_NE(hilfetext.find("\n  --werbung-echt-bestaetigt nur mit --werbung=echt\n"), std::string::npos);
  EXPECT_NE(hilfetext.find("\n  --update-pruefung[=an|aus]  beim Start"), std::string::npos);
  const std::string ende = "\nIm Protokoll steht nie eine Taste und nie ein Zeichen.\n";
  EXPECT_EQ(hilfetext.substr(hilfetext.size() - ende.size()), ende);
  // Pins the length of the help text. Whoever adds or removes a line there has to adjust this
  // number.
  EXPECT_EQ(std::count(hilfetext.begin(), hilfetext.end(), '\n'), 62);

  // The arguments of one start and the message expected for them, without the line end and the
  // pointer to the help that the loop adds.
  struct Fall {
    std::vector<std::string> argumente;
    std::string meldung;
  };
  const std::string port = ": erwartet wird eine ganze Zahl von 1 bis 65535";
  const std::string frist = ": erwartet wird eine ganze Zahl von 30 bis 3600 (Sekunden)";
  const std::string bildschirm = ": erwartet wird <breite>x<höhe>, je 1 bis 32768";
  const std::string ordnerText = "--datenordner: erwartet wird ein Ordner (und nicht zugleich ein anderer über --daten)";
  const std::string fensterText = "--fenster und --sprache gelten nur mit --oberflaeche";
  // Limits are tried just outside: 0 and 65536 for ports, 29 and 3601 for the pairing time, 32769
  // for the screen. Unknown arguments are gathered into one message in the order given; in the
  // second case --hilfe=0 is neither listed there nor does it bring up the help. The switch
  // --werbung-mess-namen-an-kern is answered with different words depending on whether --produkt
  // stands beside it.
  const std::vector<Fall> faelle = {
      {{"foo"}, "Unbekannt: foo"},
      {{"-x", "--foo=1", "--hilfe=0", "bar", "--"}, "Unbekannt: -x --foo=1 bar --"},
      {{"--tcp-port=0"}, "--tcp-port=0" + port},
      {{"--tcp-port=65536"}, "--tcp-port=65536" + port},
      {{"--tcp-port=-5"}, "--tcp-port=-5" + port},
      {{"--udp-port=abc"}, "--udp-port=abc" + port},
      {{"--koppeln=29"}, "--koppeln=29" + frist},
      {{"--koppeln=3601"}, "--koppeln=3601" + frist},
      {{"--koppeln=1"}, "--koppeln=1" + frist},
      {{"--koppeln", "--kopplung-offen"}, "--koppeln und --kopplung-offen zugleich: eins von beiden"},
      {{"--datenordner"}, ordnerText},
      {{"--datenordner=/a", "--daten=/b"}, ordnerText},
      {{"--eingabe=Log"}, "--eingabe=Log: erwartet wird system oder log"},
      {{"--kommando=ctrl"}, "--kommando=ctrl: erwartet wird strg oder win"},
      {{"--bildschirm=1920xx1080"}, "--bildschirm=1920xx1080" + bildschirm},
      {{"--bildschirm=32769x10"}, "--bildschirm=32769x10" + bildschirm},
      {{"--eingabe=system", "--bildschirm=800x600"},
       "--bildschirm gilt nicht mit --eingabe=system: dort wird die Größe gelesen"},
      {{"--zeigerbeleg"}, "--zeigerbeleg gilt nur mit --eingabe=system"},
      {{"--werbung=Echt"}, "--werbung=Echt: erwartet wird aus, mess oder echt"},
      {{"--werbung-echt-bestaetigt"}, "--werbung-echt-bestaetigt gilt nur zusammen mit --werbung=echt"},
      {{"--werbung=echt"},
       "--werbung=echt wirbt unter dem echten Diensttyp _trelvani._tcp und verlangt zusätzlich "
       "--werbung-echt-bestaetigt (nur in einem Netz ohne die produktive Flotte oder mit Freigabe)"},
      {{"--werbung-mess-namen-an-kern"}, "--werbung-mess-namen-an-kern gilt nur zusammen mit --werbung=mess"},
      {{"--produkt", "--werbung-mess-namen-an-kern"}, "--werbung-mess-namen-an-kern gilt nur mit --werbung=mess"},
      {{"--autostart", "--fenster"}, "--autostart und --fenster schließen sich aus"},
      {{"--fenster"}, fensterText},
      {{"--sprache=de"}, fensterText},
      {{"--oberflaeche", "--sprache=fr"}, "--sprache=fr: erwartet wird de oder en"},
      {{"--update-pruefung=An"}, "--update-pruefung=An: erwartet wird an oder aus"},
      {{"--update-feed=http://feed.example"}, "--update-feed=http://feed.example: erwartet wird eine https-Adresse"},
      {{"--update-feed=https:///x"}, "--update-feed=https:///x: erwartet wird eine https-Adresse"},
  };
  // The message stays the last thing on the screen: after it only the line
  // pointing to --hilfe, and no help text below.
  for (const auto& f : faelle) {
    auto client = starte(f.argumente);
    // Usage errors have a code of their own, distinct from the 1 of a start that fails later on.
    EXPECT_EQ(client->warte(), 64) << f.meldung;
    // Compares the whole error output, so a second message or a stray log line would fail the case
    // too.
    EXPECT_EQ(client->fehler(), f.meldung + "\n" + TrelvaniDraht::Schalter::hilfeVerweis + "\n");
    EXPECT_EQ(client->aus(), "") << f.meldung;
  }
  // All the starts above share one log folder, so a single check at the end covers them, the help
  // call included.
  EXPECT_FALSE(fs::exists(logs())) << "usage errors write no log";
}

TEST_F(Einstieg, ConsoleEventsEndTheClientInOrder) {
  // A signal sent to the client and the reason its exit line has to give for it.
  struct Fall {
    int signal;
    std::string grund;
  };
  for (const auto& f : std::vector<Fall>{{SIGINT, "console-ctrl-c"},
                                         {SIGTERM, "console-shutdown"},
                                         {SIGHUP, "console-close"},
                                         {SIGQUIT, "console-ctrl-break"}}) {
    // With --spiegeln the log lines also appear on the error output, which is where the start and
    // the exit are looked for below.
    auto client = starteLauf({"--spiegeln", "--name=buero", "--datenordner=" + ordner.path() + "/daten"});
    ASSERT_TRUE(client->zeigt("app.start ")) << client->fehler();
    client->signal(f.signal);
    EXPECT_EQ(client->warte(), 0) << f.grund;
    const std::string fehler = client->fehler();
    const auto ende = fehler.find("app.exit ");
    ASSERT_NE(ende, std::string::npos) << fehler;
    // The search begins at the exit line, so a reason given earlier does not count. The line end
    // in the pattern demands that the reason is the last field and is not followed by more text.
    EXPECT_NE(fehler.find(" why=" + f.grund + "\n", ende), std::string::npos) << fehler;
  }
  // The log file separates fields with tabs and puts EVT= before the event, while the mirrored
  // lines use spaces. This text holds the lines of all four runs.
  const std::string log = logtext();
  EXPECT_NE(log.find("EVT=app.start"), std::string::npos);
  EXPECT_NE(log.find("name=buero\tnameSrc=schalter"), std::string::npos);
  EXPECT_NE(log.find("\twhy=console-close"), std::string::npos);
}

// However many lines wait in the command file, "ende" and SIGTERM end the
// client in order: the reader never holds the main queue or the shut-down
// up for long.
TEST_F(Einstieg, EndeAndSigtermGetThroughAFullCommandFile) {
  // The two ways to end a client that is busy with the command file. Signal 0 means that none is
  // sent and the file's own last line has to do it.
  struct Fall {
    const char* name;
    int signal;
    std::string grund;
  };
  for (const auto& f : std::vector<Fall>{{"ende", 0, "command"}, {"SIGTERM", SIGTERM, "console-shutdown"}}) {
    SCOPED_TRACE(f.name);
    const auto befehle = ordner.path() + "/befehle.txt";
    auto client = starteLauf({"--name=buero", "--datenordner=" + ordner.path() + "/daten", "--befehle=" + befehle});
    // There is no mirrored log in this run, so readiness is read from the console. The file is put
    // in place only once the client is running.
    ASSERT_TRUE(bisWahr([&] { return client->aus().find(" läuft: ") != std::string::npos; })) << client->fehler();
    const auto voll = ordner.path() + "/voll.txt";
    {
      // Written under another name and closed at the end of this block, then renamed within the
      // same folder. The client thus finds the complete file at once and not a part of it.
      std::ofstream aus(voll, std::ios::binary);
      // The word is not a command, so each line takes the path for unknown commands. A million
      // lines of six bytes make about 6 MB, with "ende" behind all of them.
      for (int i = 0; i < 1000000; ++i) aus << "fokus\n";
      if (f.signal == 0) aus << "ende\n";
    }
    fs::rename(voll, befehle);
    if (f.signal != 0) {
      // The first logged unknown command shows that the client is already working through the
      // file. A signal sent earlier could end it before the load begins and would prove nothing.
      ASSERT_TRUE(bisWahr([&] { return logtext().find("EVT=cmd.unknown") != std::string::npos; })) << client->fehler();
      client->signal(f.signal);
    }
    EXPECT_EQ(client->warte(), 0) << client->fehler();
    const std::string log = logtext();
    const auto ende = log.rfind("EVT=app.exit");
    // On failure only the last 2000 bytes of the log are printed. The size check keeps the
    // subtraction from wrapping around on a shorter log.
    ASSERT_NE(ende, std::string::npos) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    EXPECT_NE(log.find("\twhy=" + f.grund, ende), std::string::npos);
    // The console is not flooded: a line per unknown command, at most 20 a second.
    EXPECT_LT(client->aus().size(), 200000u);
    // Without this the second pass would find the first one's unknown commands in the log at once
    // and send its signal too early.
    fs::remove_all(logs());
  }
}

// What is not done as written gets its line on the console: commands of
// the command file and a line typed while no question stands.
TEST_F(Einstieg, CommandsThatAreNotDoneSayWhyOnTheConsole) {
  const auto befehle = ordner.path() + "/befehle.txt";
  const auto tasten = ordner.path() + "/tasten";
  // A named pipe serves as the client's keyboard, so the test can type a line while the client
  // runs.
  ASSERT_EQ(::mkfifo(tasten.c_str(), 0600), 0);
  std::vector<std::string> argumente = {"--name=buero", "--datenordner=" + ordner.path() + "/daten", "--befehle=" + befehle};
  // starteLauf has no parameter for an input path, so the free ports are added by hand here.
  for (auto& s : TestSupport::FreiePorte{}.schalter()) argumente.push_back(s);
  Client client(ordner.path(), argumente, umgebung(), tasten);
  ASSERT_TRUE(bisWahr([&] { return client.aus().find(" läuft: ") != std::string::npos; })) << client.fehler();
  // Opening a pipe for writing blocks until a reader has it open. The descriptor stays open until
  // the client has ended, so the client does not meet the end of its input in the middle of the
  // run.
  const int schreiber = ::open(tasten.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(schreiber, 0);
  ASSERT_EQ(::write(schreiber, "status\n", 7), 7);
  // The temporary stream is flushed and closed at the end of this statement, before the wait
  // below. "ende" comes last, so the client answers the commands before it and then exits by
  // itself.
  std::ofstream(befehle, std::ios::app) << "fokus\nabgeben oben\nfenster blah\nfenster zu\nfenster\nja\nupdate\ntrennen "
                                           "jetzt\naufwachen abc\naufwachen 2 3\nnetz x\nende\n";
  EXPECT_EQ(client.warte(), 0) << client.fehler();
  ::close(schreiber);
  const std::string aus = client.aus();
  // Each text is searched for anywhere in the output, so the order of the entries is not checked.
  // Where one entry spans two lines, as for "abgeben oben", they have to follow each other
  // directly: first how the argument was read, then why nothing was done.
  for (const std::string& zeile : std::vector<std::string>{
           "Keine Kopplungsfrage offen: hier zählen nur „j“ und „n“ auf eine Frage. Befehle gehen, eine Zeile je "
           "Befehl, in die Befehlsdatei, etwa so (für „ja“): echo ja >> '" + befehle + "'\n",
           "Befehl „fokus“ unbekannt, nichts ausgeführt. Befehle: ja, nein, fenster auf|zu, abgeben links|rechts, ",
           "Befehl „abgeben oben“: „oben“ ist nicht links|rechts; abgegeben wird an der linken Kante, wie ohne "
           "Angabe.\nBefehl „abgeben oben“: keine Verbindung zu einem Host, nichts ausgeführt.\n",
           "Befehl „fenster blah“: „blah“ ist nicht auf|zu; gelesen als „fenster zu“, wie ohne Angabe; das "
           "Kopplungsfenster ist schon zu, nichts geändert.\n",
           "Befehl „fenster zu“: das Kopplungsfenster ist schon zu, nichts geändert.\n",
           "Befehl „fenster“: ohne Angabe gelesen als „fenster zu“; das Kopplungsfenster ist schon zu, nichts "
           "geändert.\n",
           "Befehl „ja“ abgelehnt: keine Kopplungsfrage offen (why=no-request).\n",
           "Befehl „update“ abgelehnt: die Prüfung auf neue Versionen ist aus (--update-pruefung) (why=update-off).\n",
           "Befehl „trennen jetzt“: „jetzt“ übergangen; trennen nimmt keine Angabe.\nBefehl „trennen jetzt“: keine "
           "Verbindung zu einem Host, nichts ausgeführt.\n",
           "Befehl „aufwachen abc“: „abc“ ist keine Zahl von Sekunden (ab 0); gemeldet wird ein Aufwachen ohne "
           "Schlafdauer, wie ohne Angabe.\n",
           "Befehl „aufwachen 2 3“: „3“ übergangen; aufwachen nimmt nur eine Zahl von Sekunden.\n",
           "Befehl „netz x“: „x“ übergangen; netz nimmt keine Angabe.\n",
       }) {
    EXPECT_NE(aus.find(zeile), std::string::npos) << zeile << "\n" << aus;
  }
}

// Start order matters here: the first client holds the names throughout, the next start finds no
// window, and only then is one registered for the starts after it.
TEST_F(Einstieg, ProductModeKeepsOneClientPerSignIn) {
  auto erster = starteLauf({"--produkt", "--eingabe=log", "--spiegeln", "--datenordner=" + ordner.path() + "/daten"});
  ASSERT_TRUE(erster->zeigt("app.start ")) << erster->fehler();

  // Same session, no window to hand over to; its own switch errors are not looked at.
  auto ohneFenster = starte({"--produkt", "--tcp-port=0"});
  // The invalid port would give 64 if it were looked at. The 3 shows that the running client was
  // noticed first and could not be brought forward.
  EXPECT_EQ(ohneFenster->warte(), 3);
  EXPECT_EQ(ohneFenster->fehler(), "");

  // The window is registered under the first client's process id, because the next start has to
  // grant the foreground to exactly that process.
  const auto fenster = S::registriereFenster("TrelvaniEinrichtung", {{"Trelvani.Produkt", 1}},
                                             static_cast<unsigned long>(erster->pid()));
  auto mitFenster = starte({"--produkt"});
  EXPECT_EQ(mitFenster->warte(), 0);
  // Nothing clears the list in between, so a count of one also shows that the start without a
  // window posted nothing.
  ASSERT_EQ(S::gepostet().size(), 1u);
  EXPECT_EQ(S::gepostet()[0].fenster, fenster);
  EXPECT_EQ(S::gepostet()[0].nachricht, 0x8006u);
  EXPECT_EQ(S::vordergrundErlaubt(), std::vector<unsigned long>{static_cast<unsigned long>(erster->pid())});

  // Session 2 makes this a different sign-in on the same machine. It gets a message box instead of
  // a hand-over, in English because the LANG given here replaces the default C.
  auto andereSitzung = starte({"--produkt"}, {{"TRELVANI_ERSATZ_SITZUNG", "2"}, {"LANG", "en_US.UTF-8"}});
  EXPECT_EQ(andereSitzung->warte(), 0);
  ASSERT_EQ(S::meldungen().size(), 1u);
  EXPECT_EQ(S::meldungen()[0].text.rfind("Trelvani is already running under another account on this PC.", 0), 0u);

  // The later starts leave their lines in the shared folder as well. Both values of raised have to
  // appear, since one start in the same session met no window and the other did.
  const std::string log = logtext();
  EXPECT_NE(log.find("result=same-session"), std::string::npos);
  EXPECT_NE(log.find("raised=0"), std::string::npos);
  EXPECT_NE(log.find("raised=1"), std::string::npos);
  EXPECT_NE(log.find("result=other-session"), std::string::npos);

  erster->signal(SIGINT);
  // Waiting for the process to be gone is needed before the next start, which would otherwise
  // still find the names taken.
  EXPECT_EQ(erster->warte(), 0);
  // With the first client gone, its names are free again.
  auto naechster = starteLauf({"--produkt", "--eingabe=log", "--spiegeln", "--datenordner=" + ordner.path() + "/daten"});
  ASSERT_TRUE(naechster->zeigt("app.start ")) << naechster->fehler();
  naechster->signal(SIGTERM);
  EXPECT_EQ(naechster->warte(), 0);
}

TEST_F(Einstieg, FailedStartIsReportedOnce) {
  // A regular file where the data path needs a folder: no directory can be created below it,
  // whatever rights the test runs with.
  std::ofstream(ordner.path() + "/datei") << "x";
  auto client = starte({"--datenordner=" + ordner.path() + "/datei/daten"});
  // The switch itself is well formed, so this is a failed start and not a usage error.
  EXPECT_EQ(client->warte(), 1);
  const std::string fehler = client->fehler();
  // The identity cannot be written into a folder that cannot exist.
  EXPECT_EQ(fehler.rfind("Start gescheitert: die Identität lässt sich nicht nach ", 0), 0u) << fehler;
  EXPECT_EQ(std::count(fehler.begin(), fehler.end(), '\n'), 1);
  EXPECT_EQ(client->aus(), "");
  // The logs lie outside the data folder, so the failure can still be written there.
  const std::string log = logtext();
  const auto zeile = log.find("EVT=app.fail");
  ASSERT_NE(zeile, std::string::npos) << log;
  // Cuts out the one line from the event to its line end. If no line end follows, the length
  // becomes so large that substr simply takes the rest.
  const std::string felder = log.substr(zeile, log.find('\n', zeile) - zeile);
  EXPECT_NE(felder.find("kind=other\tstep=-\ttype=TrelvaniWindowsNetz::Schluesselablage::Fehler\twhat=start"),
            std::string::npos)
      << felder;
}
