#pragma once
// Lets a measurement run steer the client by appending lines to a file. The
// file is created owner-only (Befehlsdatei); a path that is a symbolic link,
// not a plain file, or a file another user owns, is refused ("cmd.refuse"
// and a line on the console). A thread ("trelvani.cmd") polls the file and
// hands each new line, one task per line, to `poste` (the main queue).
// What stops the reading while it runs is said once in the log and on the
// console, and the reader goes on where it can: a file missing for 20 polls
// ("cmd.pause" why=gone) or grown past 64 MiB ("cmd.pause" why=size), a link
// or another user's file in its place ("cmd.refuse"); a new file of the user
// there (checked as at start, not emptied) or the file emptied is read again
// ("cmd.resume"). The reader ends when `entferne` names its path, which
// waits for its thread.
#include <chrono>
#include <functional>
#include <string>

namespace TrelvaniDraht::Befehlsleser {

using Poster = std::function<void(std::function<void()>)>;

// Creates the file empty (an existing one of ours is emptied) and starts the
// reader; false when the file cannot be made or is refused.
bool starte(const std::string& pfad, std::function<void(const std::string&)> zeile, Poster poste,
            std::chrono::milliseconds pause = std::chrono::milliseconds(100));
// Ends the readers of that path, waits for their threads (at most the look
// at the file under way) and deletes the file; errors are ignored.
void entferne(const std::string& pfad);

}  // namespace TrelvaniDraht::Befehlsleser
