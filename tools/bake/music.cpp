// The playlist's music: composed songs (compose.h) played by the synthesiser's instruments,
// through a reverb, mastered and encoded as Ogg Vorbis into sfx\Music.
#include "tools/bake/bake.h"
#include "tools/bake/compose.h"
#include "tools/bake/synth.h"

// Composes the plan into note events, renders each one with its instrument at its row's time in
// seconds, then puts reverb and mastering over the whole mix. The buffer covers every chord bar
// plus three seconds, so a plan of 16 chords holds 16 x kRowsPerBar rows and the tail after them.
TSynthBuffer RenderSong(const TSongPlan& plan, TBaker* baker) {
  std::vector<TNoteEvent> notes = Compose(plan);
  const double row = RowSeconds(plan);
  TSynthBuffer b(plan.Chords.size() * kRowsPerBar * row + 3);
  for (size_t i = 0; i < notes.size(); ++i) {
    const TNoteEvent& n = notes[i];
    double t = n.Row * row, length = n.Rows * row;
    // A seed for the noisy instruments that differs for each note index but is the same on every
    // bake: note 2 gets 2 x 7919 + 13 = 15851.
    uint32_t seed = static_cast<uint32_t>(i * 7919 + 13);
    switch (n.Instrument) {
      case inPad:
        AddPad(b, t, length, n.Note, n.Volume * 0.5f, n.Pan);
        break;
      case inLead:
        AddElectricPiano(b, t, n.Note, n.Volume * 0.9f, n.Pan);
        break;
      case inBell:
        AddBell(b, t, n.Note, n.Volume * 0.7f, n.Pan, 1.6);
        break;
      case inBass:
        AddBass(b, t, length, n.Note, n.Volume * 0.8f);
        break;
      case inArp:
        AddPluck(b, t, n.Note, n.Volume * 0.6f, n.Pan, seed);
        break;
      case inKick:
        AddKick(b, t, n.Volume * 0.8f);
        break;
      case inSnare:
        AddSoftSnare(b, t, n.Volume * 0.6f, seed);
        break;
      case inHat:
        AddHat(b, t, n.Volume * 0.5f, n.Pan, seed);
        break;
      case inInstrumentCount:
        break;
    }
    // Reports progress every 64 notes, scaled so that the note loop covers at most 0.8 of the job.
    if (baker && i % 64 == 0)
      baker->Progress(0.8 * static_cast<double>(i) / static_cast<double>(notes.size()));
  }
  b.Resize(plan.Chords.size() * kRowsPerBar * row + 3);
  AddReverb(b, -12, 1800);
  Master(b, -1.5f, 0.5, 4.0);
  return b;
}

void PlanMusic(TBaker&, std::vector<TBakeJob>& jobs) {
  struct TSong {
    const char* path;
    TSongPlan (*plan)();
    uint32_t serial;
  };
  static const TSong kSongs[] = {
      {"sfx/Music/Meadow.ogg", MeadowSong, 101},
      {"sfx/Music/Lanterns.ogg", LanternsSong, 102},
  };
  for (const TSong& s : kSongs) {
    TBakeJob job;
    job.Name = s.path;
    job.Outputs = {s.path};
    // s is an element of the static kSongs table, so the reference it captures still names the
    // song when the job runs later.
    job.Run = [&s](TBaker& b, const TBakeJob& j) {
      TSynthBuffer song = RenderSong(s.plan(), &b);
      b.WriteOutput(j.Outputs[0], EncodeOgg(song, 0.5f, s.serial));
    };
    jobs.push_back(std::move(job));
  }
}
