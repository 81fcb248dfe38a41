// quillview's layout mode: a ".win" layout as a window on a stack of its own, driven by the
// mouse and keyboard, or by input given on the command line for a deterministic shot.
//   quillview [--root FOLDER_OR_ARCHIVE] LAYOUT.win [--click X,Y]... [--key NAME]...
//             [--type TEXT] [--at MS] [--shot OUT.png]
// The input options replay in the order given, each followed by frames of 10 ms: a click is
// a move, a press and a release, a frame apart; a key goes down, types its character when it
// has one, and comes up; --type types each character. --at runs frames until the clock
// reaches MS. Every widget event is printed on stdout ("Click Menu\Options").
#pragma once

// True when the arguments name a layout (".win").
bool IsLayoutCommand(int argc, char** argv);
// Runs the layout mode; the exit status.
int RunLayoutMode(int argc, char** argv);
