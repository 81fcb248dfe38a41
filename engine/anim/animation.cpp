/*
 * Implements TGAnimation: loading and saving ".ani" XML, a millisecond clock with whole looping
 * and an internal loop, and drawing channels in order. A movie followed by a visible mask channel
 * is drawn through the scratch texture. Two file-level flags are set only for a scope by
 * TGFlagScope, and channels read them through DrawingMask and ContentSuppressed. A stack of URLs
 * being loaded catches animations that contain themselves. A registry maps ClassId strings to
 * factories, which LoadFromXML uses through CreateChannel.
 */
#include "engine/anim/animation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "engine/anim/anim_xml.h"
#include "engine/core/text.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/sprite.h"
#include "engine/gfx/texture.h"
#include "engine/resource/resource_class.h"

namespace {

// True while a mask channel is drawn into the scratch texture; TGMovie::RenderDebug draws nothing
// then.
bool drawingMask = false;
// True while Render draws a mask channel only because it has debug flags.
bool contentSuppressed = false;

// Sets a drawing flag for a scope.
class TGFlagScope {
 public:
  // Saves the old value and restores it on destruction, so nested scopes and exceptions leave the
  // flag as it was.
  explicit TGFlagScope(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~TGFlagScope() { flag_ = old_; }
  TGFlagScope(const TGFlagScope&) = delete;
  TGFlagScope& operator=(const TGFlagScope&) = delete;

 private:
  bool& flag_;
  bool old_;
};

// The URLs of the animations being loaded, so a file that names itself (directly or through
// another) fails instead of loading forever.
std::vector<std::string>& LoadingURLs() {
  static std::vector<std::string> urls;
  return urls;
}

// Saturates a 64-bit time to the int32 range, e.g. 3000000000 becomes 2147483647.
int32_t ClampTime(int64_t t) {
  return static_cast<int32_t>(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
}

}  // namespace

bool DrawingMask() {
  return drawingMask;
}

bool ContentSuppressed() {
  return contentSuppressed;
}

TGAnimation::TGAnimation(TGObject* owner)
    : TGGraphic(owner), speedScript_(new TGMathScript(this)) {}

TGAnimation::~TGAnimation() {
  ClearChannels();
}

void TGAnimation::AssignTo(TGObject* target) const {
  // TGGraphic's fields are copied before the self check. Channels are cloned with no owner, and
  // AddChannel then makes the target their owner.
  auto* t = AssignTarget<TGAnimation>(target);
  TGGraphic::AssignTo(t);
  if (t == this) return;
  t->ClearChannels();
  for (const TGChannel* channel : channels_)
    t->AddChannel(static_cast<TGChannel*>(channel->Clone(nullptr)));
  t->Looped = Looped;
  t->Speed = Speed;
  t->SetSpeedExpression(SpeedExpression());
  t->InternalLoopActive = InternalLoopActive;
  t->InternalLoopFrom = InternalLoopFrom;
  t->InternalLoopTo = InternalLoopTo;
}

void TGAnimation::AddChannel(TGChannel* channel) {
  Assert(channel != nullptr);
  channel->SetOwner(this);
  channels_.push_back(channel);
  // Links ChannelDestroying to the channel's ntDestroying notification, so a channel deleted
  // elsewhere drops out of channels_.
  Link(&Handle<&TGAnimation::ChannelDestroying>, this, &ntDestroying, channel);
  DoChannelAppended(channel);
}

void TGAnimation::ClearChannels() {
  // Each channel is popped before it is deleted, so the destroy notification finds nothing left to
  // erase.
  while (!channels_.empty()) {
    TGChannel* channel = channels_.back();
    channels_.pop_back();
    delete channel;
  }
}

void TGAnimation::ChannelDestroying(TGObject* sender) {
  // Removes every pointer equal to sender.
  std::erase(channels_, sender);
}

bool TGAnimation::MathValue(TGMathName name, std::span<const double> params, double& result) {
  switch (name) {
    case TGMathName::T: {
      int32_t d = Duration();
      // T is the clock as a fraction of the duration, e.g. time 250 of 1000 gives 0.25; a zero
      // duration gives 0 instead of dividing by zero.
      result = d == 0 ? 0 : static_cast<double>(time_) / d;
      return true;
    }
    case TGMathName::Env:
      result = MathEnv(params);
      return true;
    default:
      return false;
  }
}

// Loading and saving.

void TGAnimation::LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) {
  // The quoted URL for messages, or "the animation" when there is no URL.
  std::string file = URL().empty() ? std::string("the animation") : "\"" + URL() + "\"";
  // Assertion failures are reported as "inconsistent data" rather than with their own text.
  auto message = [](const EGException& e) {
    return e.IsAssertion() ? std::string("inconsistent data") : e.Message();
  };
  std::vector<std::string>& loading = LoadingURLs();
  // An empty URL is pushed but never compared, so unnamed loads cannot trip the self-reference
  // check.
  if (!URL().empty()) {
    for (const std::string& url : loading)
      if (SameText(url, URL())) throw EngineErrorFmt("Animation %s contains itself", file);
  }
  loading.push_back(URL());
  // Pop removes this URL on every exit path, including the throws below.
  struct Pop {
    std::vector<std::string>& list;
    ~Pop() { list.pop_back(); }
  } pop{loading};

  try {
    if (node.Name != "Animation")
      throw EngineErrorFmt("The root element is \"%s\" instead of \"Animation\"", node.Name);
    // Speed defaults to 1 and the loop settings to off and 0. OriginX, OriginY, Width and Height
    // use the required readers, so a missing one fails the load.
    Speed = ReadFloat(node, "Speed", 1);
    SetSpeedExpression(node.GetText("SpeedEnv", ""));
    Origin = {ReadFloat(node, "OriginX"), ReadFloat(node, "OriginY"), 0};
    SetSize({ReadFloat(node, "Width"), ReadFloat(node, "Height"), 0});
    Looped = ReadBool(node, "Looped", false);
    InternalLoopActive = ReadBool(node, "InternalLoopActive", false);
    InternalLoopFrom = ReadInt(node, "InternalLoopFrom", 0);
    InternalLoopTo = ReadInt(node, "InternalLoopTo", 0);
  } catch (const EGException& e) {
    // A header error is rethrown with the file in front, e.g. Animation "a.ani": followed by the
    // cause.
    throw EngineErrorFmt("Animation%s: %s", URL().empty() ? std::string() : " " + file, message(e));
  }

  // Existing channels are freed only once the header has parsed. If a channel fails below, the
  // channels loaded before it stay.
  ClearChannels();
  int index = 0;
  // Movie elements are read before Channel elements, and index counts across both from 1, so the
  // error gives the channel's position in that order.
  for (const char* tag : {"Movie", "Channel"}) {
    for (TGXMLNode* element : node.Children(tag)) {
      ++index;
      try {
        // unique_ptr frees the new channel if its LoadFromXML throws; the animation takes
        // ownership only after a clean load.
        std::unique_ptr<TGChannel> channel(CreateChannel(element->GetText("ClassId"), nullptr));
        channel->LoadFromXML(library, *element);
        AddChannel(channel.release());
      } catch (const EGException& e) {
        std::string caption = element->GetText("Caption", "");
        throw EngineErrorFmt("Channel %d%s of %s: %s", index,
                             caption.empty() ? std::string() : " (\"" + caption + "\")", file,
                             message(e));
      }
    }
  }
  // The clock and its carried fraction restart at zero after a load.
  time_ = 0;
  carry_ = 0;
}

TGXMLNode* TGAnimation::SaveToXML() const {
  auto node = std::make_unique<TGXMLNode>("Animation");
  node->SetBool("InternalLoopActive", InternalLoopActive);
  node->SetInt("InternalLoopFrom", InternalLoopFrom);
  node->SetInt("InternalLoopTo", InternalLoopTo);
  node->SetBool("Looped", Looped);
  node->SetFloat("Speed", Speed);
  node->SetText("SpeedEnv", SpeedExpression());
  node->SetFloat("OriginX", Origin.x);
  node->SetFloat("OriginY", Origin.y);
  node->SetFloat("Width", Size().x);
  node->SetFloat("Height", Size().y);
  // Channels are written in their drawing order, each as the element its own SaveToXML returns.
  for (const TGChannel* channel : channels_) node->AddChild(channel->SaveToXML());
  return node.release();
}

bool TGAnimation::UsesResource(const TGObject* resource) const {
  for (const TGChannel* channel : channels_)
    for (int i = 0; i < channel->SequenceCount(); ++i)
      if (channel->Sequence(i)->Uses(resource)) return true;
  return false;
}

// The clock.

int32_t TGAnimation::Duration() const {
  int32_t d = 0;
  for (const TGChannel* channel : channels_) d = std::max(d, channel->Duration());
  return d;
}

int32_t TGAnimation::WrapTime(int64_t t) const {
  int64_t d = Duration();
  // Looping maps t into 0..d-1 even when t is negative, e.g. t -250 with d 1000 gives 750.
  if (Looped && d > 0) t = ((t % d) + d) % d;
  // Only a loop that spans some time can send the clock back.
  int64_t from = InternalLoopFrom, to = InternalLoopTo;
  // Past the loop end, t moves back by whole periods into from+1..to; e.g. from 100, to 400, t
  // 950: period 300, (550+299)/300 = 2, so t becomes 350.
  if (InternalLoopActive && from < to && t > to) {
    int64_t period = to - from;
    t -= (t - to + period - 1) / period * period;
  }
  return ClampTime(t);
}

void TGAnimation::SetTime(int32_t t) {
  // time_ keeps the wrapped time, while each channel is given t as passed, unwrapped.
  time_ = WrapTime(t);
  for (size_t i = 0; i < channels_.size(); ++i) {
    TGChannel* channel = channels_[i];
    channel->Time = t;
    channel->Update();
  }
}

void TGAnimation::Update(float deltaTime) {
  // The speed expression is evaluated only when one is set; without one it counts as 1.
  double e = SpeedExpression().empty() ? 1.0 : speedScript_->Evaluate();
  // E.g. deltaTime 0.0111 s at Speed 1 gives 11.1 ms: step 11, carry 0.1.
  double ms = static_cast<double>(deltaTime) * Speed * e * 1000.0 + carry_;
  // A NaN or infinite product moves the clock by nothing and drops the carry.
  if (!std::isfinite(ms)) ms = 0;
  double step = std::clamp(std::nearbyint(ms), -2147483648.0, 2147483647.0);
  // What rounding leaves over is owed to the next update, so slow speeds still move and 90
  // frames of 11.1 ms make a whole second.
  carry_ = std::clamp(ms - step, -1.0, 1.0);
  // The sum is taken in 64 bits and clamped, so a huge step cannot overflow int32.
  SetTime(ClampTime(static_cast<int64_t>(time_) + static_cast<int64_t>(step)));
  // Channels advance by the real seconds, not by the scaled clock step.
  for (size_t i = 0; i < channels_.size(); ++i) channels_[i]->Advance(deltaTime);
}

// Drawing.

void TGAnimation::DrawChannel(TGChannel* channel) {
  // The after-hook runs whether or not Render throws, and the exception is passed on.
  DoBeforeChannelDraw(channel);
  try {
    channel->Render();
  } catch (...) {
    DoAfterChannelDraw(channel);
    throw;
  }
  DoAfterChannelDraw(channel);
}

void TGAnimation::Render() {
  TGBatchScope batch;
  for (size_t i = 0; i < channels_.size(); ++i) {
    TGChannel* channel = channels_[i];
    if (!channel->Visible) continue;
    // A mask channel is never drawn as content. With debug flags set, it is drawn with
    // contentSuppressed on.
    if (channel->Mask) {
      if (channel->DebugFlags != 0) {
        TGFlagScope suppress(contentSuppressed);
        DrawChannel(channel);
      }
      continue;
    }
    TGChannel* next = i + 1 < channels_.size() ? channels_[i + 1] : nullptr;
    // Only a TGMovie directly followed by a visible mask is clipped; the mask is then skipped at
    // the next index by the Mask branch.
    if (next && next->Mask && next->Visible && dynamic_cast<TGMovie*>(channel)) {
      DrawMasked(channel, next);
    } else {
      DrawChannel(channel);
    }
  }
}

// The movie is drawn once through the scratch texture: first the mask channel is drawn into
// it, stretched so the box the movie covers on screen fills the whole texture; then the movie
// is drawn with the texture on stage 1, its coordinates generated from each vertex's
// position so that the same box maps onto it again. Where the mask drew nothing the movie's
// colour is multiplied by transparent white and vanishes.
void TGAnimation::DrawMasked(TGChannel* movie, TGChannel* mask) {
  // Masks do not nest: this asserts if a mask is already being drawn.
  Assert(!drawingMask);
  TGGraphicsDevice& device = *GraphicsDevice();
  const int32_t t = movie->Time;
  const TGVec3 size = movie->GetSize(t);
  const TGMatrix toClip = movie->GetMatrix(t) * device.Matrix(mtWorld) * device.Matrix(mtView) *
                          device.Matrix(mtProjection);
  float minX = 1, minY = 1, maxX = -1, maxY = -1;
  // The movie's box corners in clip space give its screen box, which is then clamped to -1..1.
  for (TGVec3 corner :
       {TGVec3{0, 0, 0}, TGVec3{0, size.y, 0}, TGVec3{size.x, size.y, 0}, TGVec3{size.x, 0, 0}}) {
    TGVec3 c = TransformPoint(toClip, corner);
    minX = std::min(minX, c.x), maxX = std::max(maxX, c.x);
    minY = std::min(minY, c.y), maxY = std::max(maxY, c.y);
  }
  minX = std::max(minX, -1.0f), minY = std::max(minY, -1.0f);
  maxX = std::min(maxX, 1.0f), maxY = std::min(maxY, 1.0f);
  // Off screen, or squeezed to a line: nothing of the movie would show.
  if (!(maxX - minX > 1e-6f && maxY - minY > 1e-6f)) return;
  const float w = maxX - minX, h = maxY - minY;

  TGSimpleTexture* scratch = device.ScratchTexture();
  {
    TGStateGuard guard(smRenderTarget | smWorld | smTransforms | smViewport);
    device.SetCurrentMatrix(mtProjection);
    // Applied to the projection, this maps minX..maxX onto -1..1, and y likewise; e.g. minX -0.5,
    // w 1 sends -0.5 to -1 and 0.5 to 1.
    device.PostMultiplyWorld(MatrixTranslation(-minX, -minY, 0) * MatrixScaling(2 / w, 2 / h, 1) *
                             MatrixTranslation(-1, -1, 0));
    device.SetCurrentMatrix(mtWorld);
    device.SetRenderTarget(scratch);
    device.SetViewport({{0, 0, scratch->Width(), scratch->Height()}, 0, 1});
    device.ClearTo(0x00FFFFFF);
    TGFlagScope masking(drawingMask);
    DrawChannel(mask);
    // Sends the mask's batched sprites while the scratch texture is still the render target.
    SpriteBatch().Flush();
  }

  TGStateGuard guard(smStages);
  scratch->Bind(1);
  device.SetTextureFilter(1, tfLinear);
  device.SetStageMode(1, 3);
  TGPlatformDevice& platform = device.Platform();
  platform.SetTextureWrap(1, false);
  // Camera space to clip space, then the box onto 0..1 with y downwards.
  const TGMatrix generate = device.Matrix(mtProjection) * MatrixTranslation(-minX, -maxY, 0) *
                            MatrixScaling(1 / w, -1 / h, 1);
  // E.g. minX -0.5, maxY 0.5, w and h 1: the clip point (-0.5, 0.5) maps to (0,0) and (0.5,-0.5)
  // maps to (1,1).
  platform.SetTextureGeneration(1, &generate);
  try {
    DrawChannel(movie);
    SpriteBatch().Flush();
  } catch (...) {
    // Generation is switched off on both paths, so later draws on stage 1 do not inherit it.
    platform.SetTextureGeneration(1, nullptr);
    throw;
  }
  platform.SetTextureGeneration(1, nullptr);
}

bool TGAnimation::HitTest(TGVec3 point) {
  // Channels are tested only inside the graphic's own box, and masks never count as hits.
  if (!TGGraphic::HitTest(point)) return false;
  for (size_t i = 0; i < channels_.size(); ++i) {
    TGChannel* channel = channels_[i];
    if (channel->Visible && !channel->Mask && channel->HitTest(point)) return true;
  }
  return false;
}

void TGAnimation::FitBounds() {
  constexpr float inf = std::numeric_limits<float>::infinity();
  TGVec3 min{inf, inf, 0}, max{-inf, -inf, 0};
  int32_t d = Duration();
  // Samples every millisecond from 0 to the duration inclusive, so the cost grows with duration
  // times channel count.
  for (int32_t t = 0; t <= d; ++t)
    for (const TGChannel* channel : channels_) channel->AddBounds(t, min, max);
  // When no channel added bounds, min stays at +infinity and origin and size reset to zero.
  if (min.x > max.x || min.y > max.y) {
    Origin = {};
    SetSize({});
    return;
  }
  Origin = {min.x, min.y, 0};
  SetSize({max.x - min.x, max.y - min.y, 0});
}

// The channel class registry.

namespace {
std::vector<TGChannelClass>& ChannelClasses() {
  static std::vector<TGChannelClass> classes;
  return classes;
}
}  // namespace

void RegisterChannelClass(const TGChannelClass& cls) {
  for (TGChannelClass& c : ChannelClasses()) {
    // A matching ClassId replaces the entry in place and keeps its position.
    if (c.ClassId == cls.ClassId) {
      c = cls;
      return;
    }
  }
  ChannelClasses().push_back(cls);
}

const TGChannelClass* FindChannelClass(std::string_view classId) {
  for (const TGChannelClass& c : ChannelClasses())
    if (c.ClassId == classId) return &c;
  return nullptr;
}

TGChannel* CreateChannel(std::string_view classId, TGObject* owner) {
  const TGChannelClass* cls = FindChannelClass(classId);
  if (!cls) throw EngineErrorFmt("Unknown movie class: %s", classId);
  return cls->Make(owner);
}
