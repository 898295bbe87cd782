#include "Win32Ersatz/Konsole.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "Win32Ersatz/Kernel32.h"

namespace {

struct Zustand {
  std::mutex schloss;
  std::vector<PHANDLER_ROUTINE> handler;
  bool bereit = false;
  int leitung[2] = {-1, -1};
};

Zustand& zustand() {
  static Zustand* z = new Zustand;  // used by detached threads until the process ends
  return *z;
}

constexpr int signale[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

DWORD ereignisZu(int signal) {
  switch (signal) {
    case SIGINT: return CTRL_C_EVENT;
    case SIGQUIT: return CTRL_BREAK_EVENT;
    case SIGHUP: return CTRL_CLOSE_EVENT;
    default: return CTRL_SHUTDOWN_EVENT;
  }
}

void beimSignal(int signal) {
  const int gesichert = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t n = ::write(zustand().leitung[1], &byte, 1);
  errno = gesichert;
}

void standardwirkung(int signal) {
  ::signal(signal, SIG_DFL);
  ::kill(::getpid(), signal);
}

void rufeHandler(int signal) {
  const DWORD typ = ereignisZu(signal);
  std::vector<PHANDLER_ROUTINE> kette;
  {
    std::lock_guard<std::mutex> sperre(zustand().schloss);
    kette = zustand().handler;
  }
  bool behandelt = false;
  for (auto it = kette.rbegin(); it != kette.rend() && !behandelt; ++it) behandelt = (*it)(typ) != FALSE;
  if (!behandelt || typ == CTRL_CLOSE_EVENT || typ == CTRL_LOGOFF_EVENT || typ == CTRL_SHUTDOWN_EVENT) {
    standardwirkung(signal);
  }
}

void verteile() {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(zustand().leitung[0], &byte, 1);
    if (n == 1) {
      // As Windows does, each event gets a thread of its own that nobody
      // joins: a handler may wait for the program's shut-down and the
      // process end with it. It touches only the handlers, copied under the
      // lock, and the state, which is never freed.
      std::thread(rufeHandler, static_cast<int>(byte)).detach();
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// Once, under the lock: the self-pipe, its reader thread and the signal handlers.
bool richteEin(Zustand& z) {
  if (z.bereit) return true;
  if (::pipe2(z.leitung, O_CLOEXEC) != 0) return false;
  // Not joined: it reads the pipe until the process ends, and touches
  // nothing but the state, which is never freed.
  std::thread(verteile).detach();
  struct sigaction aktion{};
  aktion.sa_handler = beimSignal;
  aktion.sa_flags = SA_RESTART;
  sigemptyset(&aktion.sa_mask);
  for (int s : signale) ::sigaction(s, &aktion, nullptr);
  z.bereit = true;
  return true;
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  if (handler == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.schloss);
  if (add) {
    if (!richteEin(z)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    z.handler.push_back(handler);
    return TRUE;
  }
  auto it = std::find(z.handler.rbegin(), z.handler.rend(), handler);
  if (it == z.handler.rend()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  z.handler.erase(std::next(it).base());
  return TRUE;
}
