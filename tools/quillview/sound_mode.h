// quillview's sound mode: plays one sound through the audio device, or renders the start of
// it offline into a WAV file so it can be checked without a sound card.
//   quillview [--root FOLDER_OR_ARCHIVE] SOUND [--volume V] [--pan P] [--loop]
//             [--wav OUT.wav --ms N]
#pragma once

// True when the arguments name a sound (".wav", ".ogg", ".mp3", ".mo3", ".xm", ".it", ".mod").
bool IsSoundCommand(int argc, char** argv);
// Runs the sound mode; the exit status.
int RunSoundMode(int argc, char** argv);
