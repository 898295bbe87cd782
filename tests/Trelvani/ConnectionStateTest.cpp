/*
 * Pins the texts of connection errors and states, the state flags, the raw values of device roles
 * and the rules for equality. An error has a short English, a long English and a German text, and
 * the status line of an error state is built from the short one. Equality works differently on the
 * two levels: errors compare more loosely than the states that carry them.
 */
#include <gtest/gtest.h>

#include "Trelvani/Domain/ConnectionState.h"

using namespace Trelvani;
using Kind = ConnectionError::Kind;

TEST(ConnectionError, TextsOfEveryCase) {
  // The payload shows up only in the long text: "en0" and "boom" are missing from both the short
  // and the German column.
  struct Case {
    ConnectionError error;
    const char* shortText;
    const char* longText;
    const char* display;
  } cases[] = {
      {ConnectionError::wrongInterface("en0"), "Wrong interface",
       "Connection not using AWDL. Using interface: en0. AWDL requires awdl0 for low-latency performance.",
       "falsche Netzwerkschnittstelle"},
      {ConnectionError::unknown("boom"), "Unknown error", "Unknown error: boom", "unbekannter Fehler"},
      {ConnectionError::of(Kind::networkUnavailable), "Network unavailable",
       "Network is unavailable. Please check your connection.", "kein Netzwerk"},
      {ConnectionError::of(Kind::serviceNotFound), "Service not found", "No Trelvani instances found on the network.",
       "kein anderer Mac gefunden"},
      {ConnectionError::of(Kind::connectionRefused), "Connection refused",
       "Connection was refused by the remote device.", "abgelehnt"},
      {ConnectionError::of(Kind::connectionTimeout), "Timeout", "Connection timed out. The device may be offline.",
       "keine Antwort"},
      {ConnectionError::of(Kind::connectionLost), "Connection lost",
       "Connection was lost. Attempting to reconnect...", "Verbindung abgerissen"},
      {ConnectionError::of(Kind::invalidData), "Invalid data", "Received invalid data from remote device.",
       "unverst\u00E4ndliche Daten"},
      {ConnectionError::of(Kind::protocolError), "Protocol error", "Protocol error occurred during communication.",
       "Protokollfehler"},
      {ConnectionError::of(Kind::accessDenied), "Access denied", "Access denied by remote device.", "nicht erlaubt"},
      {ConnectionError::of(Kind::awdlNotAvailable), "AWDL not available",
       "AWDL connection not available. The AWDL interface (awdl0) is not active. Try using LAN instead.",
       "WLAN-Direktverbindung nicht verf\u00FCgbar \u2013 ist das WLAN an?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.shortDescription(), c.shortText);
    EXPECT_EQ(c.error.errorDescription(), c.longText);
    EXPECT_EQ(c.error.displayText(), c.display);
  }
}

TEST(ConnectionState, TextsAndFlags) {
  Device studio = Device::mock("Studio");
  EXPECT_EQ(ConnectionState::connecting(studio).statusText(), "\U0001F504 Connecting to Studio...");
  EXPECT_EQ(ConnectionState::connected(studio).statusText(), "\U0001F7E2 Connected to Studio");
  EXPECT_EQ(ConnectionState::active(studio).statusText(), "\U0001F7E2 Active on Studio");
  EXPECT_EQ(ConnectionState::error(ConnectionError::of(Kind::connectionTimeout)).statusText(),
            "\U0001F534 Error: Timeout");
  // U+FE0F asks for the emoji form of the circle. It is part of the compared string, so dropping
  // it fails the test even where the text looks much the same.
  EXPECT_EQ(ConnectionState::disconnected().statusText(), "\u26AA\uFE0F Disconnected");
  EXPECT_EQ(ConnectionState::discovering().statusText(), "\U0001F50D Discovering...");
  EXPECT_EQ(ConnectionState::discovering().diagName(), "discovering");

  EXPECT_TRUE(ConnectionState::connected(studio).isConnected());
  EXPECT_TRUE(ConnectionState::active(studio).isActive());
  EXPECT_FALSE(ConnectionState::connecting(studio).isConnected());
  EXPECT_TRUE(ConnectionState::disconnected().isTerminal());
  EXPECT_FALSE(ConnectionState::discovering().isTerminal());
  // The state hands back the device it was built with; one without a device gives an empty result,
  // so callers have to check before dereferencing.
  EXPECT_EQ(ConnectionState::active(studio).device()->name, "Studio");
  EXPECT_FALSE(ConnectionState::discovering().device());
}

TEST(ConnectionState, Equality) {
  Device a = Device::mock("Studio");
  Device b = a;
  // b is a copy of a with another address, and the two connected states still have to be equal: a
  // changed address is not a change of state.
  b.ipv4Address = "10.0.0.9";
  EXPECT_EQ(ConnectionState::connected(a), ConnectionState::connected(b));
  EXPECT_NE(ConnectionState::connected(a), ConnectionState::active(a));
  // A second mock with the same name counts as a different device, so the name alone does not make
  // two states equal.
  EXPECT_NE(ConnectionState::connected(a), ConnectionState::connected(Device::mock("Studio")));

  auto en0 = ConnectionError::wrongInterface("en0");
  auto en1 = ConnectionError::wrongInterface("en1");
  // Two errors of the same kind are equal whatever interface they name. The states below do tell
  // en0 from en1, so code that compares bare errors would miss such a change.
  EXPECT_EQ(en0, en1);
  EXPECT_NE(ConnectionState::error(en0), ConnectionState::error(en1));
  EXPECT_EQ(ConnectionState::error(en0), ConnectionState::error(ConnectionError::wrongInterface("en0")));
  EXPECT_NE(en0, ConnectionError::unknown("en0"));
  EXPECT_EQ(ConnectionState::disconnected(), ConnectionState::disconnected());
}

TEST(DeviceRole, RawValues) {
  // The raw value is the hyphenated text, not the name of the enumerator, and unknown text gives
  // no role.
  EXPECT_FALSE(deviceRoleFromRaw("peerToPeer"));
  EXPECT_EQ(deviceRoleFromRaw("peer-to-peer"), DeviceRole::peerToPeer);
  EXPECT_EQ(displayName(DeviceRole::host), "Host (Primary)");
  EXPECT_EQ(icon(DeviceRole::idle), "\u23F8\uFE0F");
  // This list is written by hand, so a role added to the enum has its round trip tested only once
  // it is added here.
  for (DeviceRole r : {DeviceRole::host, DeviceRole::client, DeviceRole::peerToPeer, DeviceRole::idle})
    EXPECT_EQ(deviceRoleFromRaw(rawValue(r)), r);
}
