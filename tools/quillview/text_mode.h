// quillview's text mode: a string drawn with a bitmap font, as a line or laid out in a box.
//   quillview [--root R] FONT.fnt --text "STRING" [--box W,H [--align A] [--valign V]
//             [--spacing S]] [--shot OUT.png]
#pragma once

// True when the arguments name --text.
bool IsTextMode(int argc, char** argv);
// Runs the mode; exits 1 with one line for bad input.
int RunTextMode(int argc, char** argv);
