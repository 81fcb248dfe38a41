// TGBitmap: the engine's in-memory picture.
//
// Pixels are 32-bit little-endian 0xAARRGGBB values (bytes B, G, R, A), rows from top to
// bottom, no padding. The pixel string is shared between copies until one of them writes.
// A bitmap kept only for re-uploading a texture may hold its pixels zlib-compressed:
//   state 0  raw pixels
//   state 1  raw pixels; compression was tried or is not worth it
//   state 2  the string holds the zlib-compressed pixels
// Loading picks the format by the first bytes (PNG, JPEG, JPEG 2000, ".spr"); saving picks
// it by the extension (".png", ".jpg", ".spr").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/object.h"
#include "engine/core/stream.h"

// The largest picture the engine accepts, per side and in total (256 MiB of pixels). Every
// decoder checks the size a file claims against these before allocating anything for it.
inline constexpr int32_t kMaxBitmapSide = 16384;
inline constexpr int64_t kMaxBitmapPixels = int64_t{1} << 26;

// JPEG quality that leaves the encoder's own default in place.
inline constexpr int kJpegDefaultQuality = -1;

class TGBitmap : public TGObject {
 public:
  explicit TGBitmap(TGObject* owner = nullptr);

  // Copies size, state and the pixel string (shared until either side writes).
  void AssignTo(TGObject* target) const override;

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // A side of 0 leaves nothing to draw or save.
  bool IsEmpty() const { return width_ <= 0 || height_ <= 0; }
  uint8_t State() const { return state_; }
  bool IsCompressed() const { return state_ != 0; }

  // Nothing when unchanged; otherwise state 0 and zeroed pixels of the new size.
  // Sizes below 0 or above the limits above raise an error.
  void SetSize(int32_t width, int32_t height);
  void SetWidth(int32_t width) { SetSize(width, height_); }
  void SetHeight(int32_t height) { SetSize(width_, height); }

  // 0 outside the picture. A compressed bitmap is decompressed first (state 0).
  uint32_t GetPixel(int32_t x, int32_t y);
  // Ignores coordinates outside the picture; refuses a compressed bitmap (state 2).
  void SetPixel(int32_t x, int32_t y, uint32_t value);

  // The raw pixels, width × height × 4 bytes. In state 2 they are decompressed into a new
  // string and the state stays; otherwise this is the shared string itself, no copy.
  std::shared_ptr<const std::string> Pixels() const;
  // The pixel string exactly as held (compressed in state 2), as ".spr" stores it.
  const std::string& StoredBytes() const { return *pixels_; }
  // Raw pixels to write into: decompresses (state 0) and unshares the string first.
  uint8_t* PixelsForWriting();

  // Takes decoded pixels: width × height × 4 bytes, state 0.
  void SetPixels(int32_t width, int32_t height, std::string pixels);
  // Takes a stored pixel string as ".spr" holds it, for any state. Compressed pixels must
  // inflate to exactly width × height × 4 bytes.
  void SetStored(int32_t width, int32_t height, uint8_t state, std::string stored);

  // true, from state 0: state 2 when zlib saves at least 8 KiB and 5 %, else state 1.
  // false: decompresses when needed; state 0.
  void SetCompressed(bool value);

  // Decodes the picture starting at the stream's position, whatever its file name says.
  // Fails with "Unknown format" for bytes of no known kind; the bitmap keeps its old content
  // when decoding fails.
  void LoadFromStream(TGStream& stream);
  void LoadFromFile(const std::string& path);
  // By the extension, case-insensitive: ".png", ".jpg", ".spr". `jpegQuality` 1..100, or
  // kJpegDefaultQuality for the encoder's default.
  void SaveToStream(TGStream& stream, std::string_view extension,
                    int jpegQuality = kJpegDefaultQuality) const;
  // Encodes first, so a failing save leaves an existing file untouched.
  void SaveToFile(const std::string& name, int jpegQuality = kJpegDefaultQuality) const;

 private:
  void MakePrivate();

  int32_t width_ = 0;
  int32_t height_ = 0;
  std::shared_ptr<std::string> pixels_;
  uint8_t state_ = 0;
};

// Reads a picture's rows from the top, a band at a time, so that a compressed picture is
// inflated piece by piece instead of into one copy of its full size. The bitmap must not
// change while it is read.
class TGBitmapRowReader {
 public:
  explicit TGBitmapRowReader(const TGBitmap& bitmap);
  ~TGBitmapRowReader();
  TGBitmapRowReader(const TGBitmapRowReader&) = delete;
  TGBitmapRowReader& operator=(const TGBitmapRowReader&) = delete;

  // The next `rows` rows, width × 4 bytes each without padding, valid until the next call.
  // Damaged compressed data raises an error.
  const uint8_t* Next(int32_t rows);

 private:
  const TGBitmap& bitmap_;
  std::shared_ptr<const std::string> raw_;  // the pixels, when they are not compressed
  size_t offset_ = 0;
  std::string band_;
  struct Inflater;
  std::unique_ptr<Inflater> inflater_;
};

// Checks a size against the limits (and, for files, that both sides are positive); raises
// an error naming the size.
void CheckBitmapSize(int64_t width, int64_t height, bool allowEmpty = true,
                     TGSourceLocation where = TGSourceLocation::current());
// zlib: inflates `compressed` to exactly `size` bytes, never allocating more than that;
// anything else raises an error.
std::string InflateExactly(std::string_view compressed, size_t size);
