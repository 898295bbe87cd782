#pragma once
// The core's platform logger. It writes nothing on this platform: the event
// log (DiagLog, Protokoll) is the program's only log. Pass expensive values as
// callables; they are never called.
#include <string_view>

namespace Trelvani {

enum class LogPrivacy { Public, Private, Sensitive, Auto };
enum class LogType { Default, Debug, Info, Error, Fault };

class Logger {
 public:
  Logger() = default;
  Logger(std::string_view /*subsystem*/, std::string_view /*category*/) {}

  template <typename... Values>
  void log(const Values&...) const {}
  template <typename... Values>
  void log(LogType, const Values&...) const {}
  template <typename... Values>
  void trace(const Values&...) const {}
  template <typename... Values>
  void debug(const Values&...) const {}
  template <typename... Values>
  void info(const Values&...) const {}
  template <typename... Values>
  void notice(const Values&...) const {}
  template <typename... Values>
  void warning(const Values&...) const {}
  template <typename... Values>
  void error(const Values&...) const {}
  template <typename... Values>
  void critical(const Values&...) const {}
  template <typename... Values>
  void fault(const Values&...) const {}
};

}  // namespace Trelvani
