#include "engine/app/recorder_stand_in.h"

#include "engine/app/app_framework.h"
#include "engine/app/app_input.h"
#include "engine/core/files.h"

void TGAppRecorder::Start() {
  TGAppPlugin::Start();
  Log("Plugin TGAppRecorder started");
}

void TGAppRecorder::Stop() {
  TGAppPlugin::Stop();
  Log("Plugin TGAppRecorder stopped");
}

void TGAppPlayer::Start() {
  TGAppPlugin::Start();
  Log("Plugin TGAppPlayer started");
  // Nothing to play yet: the recording ends at once and the window's input takes over.
  if (auto* input = AppFramework()->FindPlugin<TGAppInput>()) input->Enable();
}

void TGAppPlayer::Stop() {
  TGAppPlugin::Stop();
  Log("Plugin TGAppPlayer stopped");
}
