#pragma once
// Lets a measurement run steer the client by appending lines to a file. The
// file is created owner-only (Befehlsdatei); a path that is a symbolic link,
// not a plain file, or a file another user owns, is refused ("cmd.refuse"). A thread ("trelvani.cmd")
// polls the file and hands each new line, one task per line, to `poste`
// (the main queue). It ends once the file has stayed missing for 20 polls.
#include <chrono>
#include <functional>
#include <string>

namespace TrelvaniDraht::Befehlsleser {

using Poster = std::function<void(std::function<void()>)>;

// Creates the file empty (an existing one of ours is emptied) and starts the
// reader; false when the file cannot be made or is refused.
bool starte(const std::string& pfad, std::function<void(const std::string&)> zeile, Poster poste,
            std::chrono::milliseconds pause = std::chrono::milliseconds(100));
// Deletes the file; errors are ignored.
void entferne(const std::string& pfad);

}  // namespace TrelvaniDraht::Befehlsleser
