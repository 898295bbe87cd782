#pragma once
// Lets a measurement run steer the client by appending lines to a file. The
// file is created owner-only (Befehlsdatei); a path that is a symbolic link
// or not a plain file is refused ("cmd.refuse" and a line on the console).
// Another user's file found there is refused and said the same way, left as
// it is, and waited out as while the reader runs. A thread ("trelvani.cmd")
// looks at the file and hands each new line, one task per line, to `poste`
// (the main queue).
//
// Each look opens the path without following a link and checks the open
// file (Befehlsdatei::Blick) before a byte is read; an unchanged file is not
// read again, new bytes are read from where the last look left off, at most
// 64 KiB of them a look (the next look follows at once while more waits),
// and no more than 64 posted lines wait to run at a time. A line longer than
// Befehlsfolge::laengsteZeile is passed over ("cmd.skip" why=long, said on
// the console). When more waits than one look takes, the rest of the file
// is looked through for "ende", which is then handed on at once and ends
// the reading ("cmd.skip" why=ende).
//
// What stops the reading while it runs is said once in the log and on the
// console, and the reader goes on where it can: a file missing for 20 looks
// ("cmd.pause" why=gone), unreadable for 3 ("cmd.pause" why=unreadable) or
// grown past 64 MiB ("cmd.pause" why=size), a link or another user's file in
// its place ("cmd.refuse"); a new file of the user there (made owner-only,
// not emptied) or the file emptied is read from its start ("cmd.resume").
// The reader ends when `entferne` names its path, which waits for its
// thread and deletes a file of the user there (a link or another user's
// file is left as it is).
#include <chrono>
#include <functional>
#include <string>

namespace TrelvaniDraht::Befehlsleser {

using Poster = std::function<void(std::function<void()>)>;

// Creates the file empty (an existing one of ours is emptied) and starts the
// reader; false when the file cannot be made or is refused. Another user's
// file is not touched: the reader starts and reads the user's own file once
// one takes its place.
bool starte(const std::string& pfad, std::function<void(const std::string&)> zeile, Poster poste,
            std::chrono::milliseconds pause = std::chrono::milliseconds(100));
// Ends the readers of that path, waits for their threads (at most one read
// of the look under way) and deletes the file when it is a plain file of
// the user; errors are ignored.
void entferne(const std::string& pfad);

}  // namespace TrelvaniDraht::Befehlsleser
