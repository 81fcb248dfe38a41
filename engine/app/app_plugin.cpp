/*
 * Gives every plugin operation a default that hands the same call and arguments to the next plugin
 * in the framework's chain, and does nothing at the chain's end. An override that calls its base
 * keeps the rest of the chain receiving the event; one that skips it stops the event there.
 */
#include "engine/app/app_plugin.h"

#include "engine/app/app_framework.h"

TGAppPlugin* TGAppPlugin::Next() const {
  return TGAppFramework::NextPlugin(this);
}

void TGAppPlugin::Start() {
  if (auto* n = Next()) n->Start();
}
void TGAppPlugin::Stop() {
  if (auto* n = Next()) n->Stop();
}
void TGAppPlugin::AppActivate() {
  if (auto* n = Next()) n->AppActivate();
}
void TGAppPlugin::AppDeactivate() {
  if (auto* n = Next()) n->AppDeactivate();
}
void TGAppPlugin::KeyDown(uint8_t key) {
  if (auto* n = Next()) n->KeyDown(key);
}
void TGAppPlugin::KeyPress(uint8_t ch) {
  if (auto* n = Next()) n->KeyPress(ch);
}
void TGAppPlugin::KeyUp(uint8_t key) {
  if (auto* n = Next()) n->KeyUp(key);
}
void TGAppPlugin::MouseWheelUp() {
  if (auto* n = Next()) n->MouseWheelUp();
}
void TGAppPlugin::MouseWheelDown() {
  if (auto* n = Next()) n->MouseWheelDown();
}
void TGAppPlugin::MouseMove(TGPoint p) {
  if (auto* n = Next()) n->MouseMove(p);
}
void TGAppPlugin::MouseDown(int32_t button) {
  if (auto* n = Next()) n->MouseDown(button);
}
void TGAppPlugin::MouseUp(int32_t button) {
  if (auto* n = Next()) n->MouseUp(button);
}
void TGAppPlugin::DblClick() {
  if (auto* n = Next()) n->DblClick();
}
// drawn is passed by reference through the whole chain, so every later plugin sees and may set the
// same flag.
void TGAppPlugin::Draw(bool& drawn, int64_t time) {
  if (auto* n = Next()) n->Draw(drawn, time);
}
void TGAppPlugin::Idle(int64_t time) {
  if (auto* n = Next()) n->Idle(time);
}
