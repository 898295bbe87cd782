#pragma once
// The built client in the injecting input mode on the stand-in and the built
// host simulator, sharing one machine folder and free ports; each test sets
// up the machine (monitors, layout) in SetUp.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/FreiePorte.h"
#include "TestSupport/Programmlauf.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"

// Whether the condition holds within `versuche` looks 50 ms apart.
template <typename P>
bool bald(P bedingung, int versuche = 200) {
  for (int i = 0; i < versuche && !bedingung(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return bedingung();
}

class SystemLauf : public testing::Test {
 protected:
  using Programmlauf = TestSupport::Programmlauf;

  // The client with pairing open and the command file, waiting until it listens.
  std::unique_ptr<Programmlauf> client(std::vector<std::string> mehr = {}) {
    std::vector<std::string> a = {"--spiegeln", "--name=" + clientName, "--datenordner=" + pfad("client"),
                                  "--befehle=" + pfad("client-befehle.txt"), "--eingabe=system", "--koppeln"};
    for (auto& s : ports.schalter()) a.push_back(s);
    a.insert(a.end(), mehr.begin(), mehr.end());
    std::map<std::string, std::string> env{{"LOCALAPPDATA", pfad("lokal")}, {"TRELVANI_ERSATZ_ORDNER", maschine}, {"LANG", "C"}};
    env.insert(clientUmgebung.begin(), clientUmgebung.end());
    auto lauf = std::make_unique<Programmlauf>(TRELVANI_CLIENT, pfad("client-" + std::to_string(++laeufe)), a, env);
    EXPECT_TRUE(lauf->zeigt("listen.up ")) << lauf->fehler();
    return lauf;
  }
  std::unique_ptr<Programmlauf> probe(std::vector<std::string> mehr) {
    std::vector<std::string> a = {"--ziel=127.0.0.1", "--ziel-name=" + clientName, "--name=mac-e2e",
                                  "--daten=" + pfad("probe"), "--spiegeln"};
    for (auto& s : ports.schalter()) a.push_back(s);
    a.insert(a.end(), mehr.begin(), mehr.end());
    return std::make_unique<Programmlauf>(TRELVANI_PROBEHOST, pfad("probe-" + std::to_string(++laeufe)), a,
                                          std::map<std::string, std::string>{{"LOCALAPPDATA", pfad("lokal-probe")},
                                                                             {"LANG", "C"}});
  }
  // Pairs the host simulator with the client, answering "ja" for the client.
  void gekoppelt(Programmlauf& c) {
    using namespace std::chrono_literals;
    auto p = probe({"--koppeln"});
    ASSERT_TRUE(c.zeigt("pair.prompt.shown ", 30s)) << c.fehler() << p->fehler();
    std::ofstream(pfad("client-befehle.txt"), std::ios::app) << "ja\n";
    ASSERT_EQ(p->warte(150s), 0) << p->fehler();
  }
  std::string pfad(const std::string& name) const { return ordner.path() + "/" + name; }

  TestSupport::TempDir ordner;
  const std::string maschine = ordner.path() + "/maschine";
  TestSupport::Umgebung umgebung{"TRELVANI_ERSATZ_ORDNER", maschine};
  TestSupport::FreiePorte ports;
  const std::string clientName = "pc-e2e";
  std::map<std::string, std::string> clientUmgebung;  // more for the client's environment
  int laeufe = 0;
};
