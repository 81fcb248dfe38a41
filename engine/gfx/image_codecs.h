// Picture codecs behind TGBitmap: PNG (libpng), JPEG (libjpeg), JPEG 2000 (OpenJPEG,
// decoding only) and the engine's ".spr" format.
//
// Every decoder takes the whole file in memory, checks the size it claims against
// kMaxBitmapSide/kMaxBitmapPixels before allocating pixels, and turns every library failure
// into an engine error; no longjmp and no C++ exception ever crosses the other's frames.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/stream.h"
#include "engine/gfx/bitmap.h"

enum class TGImageFormat { Unknown, Png, Jpeg, Jpeg2000, Spr };

// By the first bytes: 89 50 4E 47 PNG; FF D8 FF JPEG; 00 00 00 0C (the JP2 signature box)
// or FF 4F FF 51 (a bare codestream) JPEG 2000; 2E 53 50 52 ".spr".
TGImageFormat DetectImageFormat(std::string_view head);

// Decoders: set `bitmap` to the picture (SetPixels), or raise an error and leave it alone.
// Pictures without alpha get alpha 255.
void DecodePng(std::string_view file, TGBitmap& bitmap);
void DecodeJpeg(std::string_view file, TGBitmap& bitmap);
void DecodeJpeg2000(std::string_view file, TGBitmap& bitmap);
// ".spr": magic, width, height and state as tagged integers, then the stored pixel string as
// a tagged byte block. Reads from the stream's position.
void ReadSpr(TGStream& stream, TGBitmap& bitmap);

// Encoders; an empty bitmap cannot be saved in any format.
std::string EncodePng(const TGBitmap& bitmap);
std::string EncodeJpeg(const TGBitmap& bitmap, int quality = kJpegDefaultQuality);
void WriteSpr(const TGBitmap& bitmap, TGStream& stream);
