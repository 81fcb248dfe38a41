/*
 * Holds a picture as four bytes per pixel in a shared string, which copies share until one of them
 * writes; MakePrivate copies it first. A state byte says how the string is held: 0 and 1 raw, 2
 * deflated with zlib. SetCompressed(true) moves state 0 to 1 and keeps the deflated form as state
 * 2 only when it saves enough; reading single pixels or writing pixels inflates it back to state
 * 0. InflateExactly and TGBitmapRowReader require compressed data to inflate to exactly width ×
 * height × 4 bytes, the reader band by band without a full copy. Loading detects the format from
 * the first bytes, and saving picks the encoder from the extension.
 */
#include "engine/gfx/bitmap.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/gfx/image_codecs.h"

namespace {

// Below this, compressing is not worth the trouble of decompressing on every upload.
constexpr size_t kCompressMinBytes = 0x3FFF;
constexpr size_t kCompressMinSaving = 8192;
constexpr double kCompressMaxRatio = 0.95;

// Multiplies in size_t, so the product cannot overflow int32; CheckBitmapSize keeps the sides in
// range. Example: 100×50 gives 20,000 bytes.
size_t ByteSize(int32_t width, int32_t height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

[[noreturn]] void DamagedData(const char* what) {
  throw EngineErrorFmt("Compressed picture data is damaged (%s); save the picture again", what);
}

std::string Deflate(std::string_view raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                     reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                     Z_BEST_SPEED);
  if (rc != Z_OK) throw EngineErrorFmt("Compressing picture data failed (zlib error %d)", rc);
  out.resize(size);
  return out;
}

}  // namespace

// Takes int64, so width*height of two int32 sides cannot overflow. With allowEmpty, 0×5 passes and
// only the range checks apply; without it, it is refused as not valid.
void CheckBitmapSize(int64_t width, int64_t height, bool allowEmpty, TGSourceLocation where) {
  if (width < 0 || height < 0 || (!allowEmpty && (width == 0 || height == 0)))
    throw EngineError(
        Format("Picture size %dx%d is not valid; a picture needs a positive width and height",
               width, height),
        where);
  if (width > kMaxBitmapSide || height > kMaxBitmapSide || width * height > kMaxBitmapPixels)
    throw EngineError(Format("Picture size %dx%d is out of range; pictures may be at most %d "
                             "pixels on a side and %d pixels in all, so scale it down",
                             width, height, kMaxBitmapSide, kMaxBitmapPixels),
                      where);
}

// Example: 1,000 compressed bytes claiming 1,000,000 start with a 65,536-byte buffer, doubled to
// 131,072, 262,144 and 524,288, then capped at 1,000,000. Each step happens only when inflate has
// filled the buffer.
std::string InflateExactly(std::string_view compressed, size_t size) {
  if (compressed.size() > UINT32_MAX) DamagedData("block too large");
  z_stream z{};
  if (inflateInit(&z) != Z_OK) DamagedData("zlib could not start");
  struct End {
    z_stream* z;
    // Ends the zlib stream on every exit, also when DamagedData throws.
    ~End() { inflateEnd(z); }
  } end{&z};

  // Grow the output with what actually inflates, so a forged size costs nothing until the
  // data backs it up.
  std::string out(std::min(size, std::max<size_t>(compressed.size() * 4, 1 << 16)), '\0');
  unsigned char spill;  // catches a byte beyond `size`: the data is longer than claimed
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  for (;;) {
    if (z.avail_out == 0) {
      if (z.total_out > size) DamagedData("more pixels than the size says");
      // Once exactly `size` bytes are out, inflate may write at most one more byte into the spill
      // slot. Doing so pushes total_out past size, which the check above catches on the next pass.
      if (z.total_out == size) {
        z.next_out = &spill;
        z.avail_out = 1;
      } else {
        size_t have = static_cast<size_t>(z.total_out);
        out.resize(std::min(size, out.size() * 2));
        z.next_out = reinterpret_cast<Bytef*>(out.data() + have);
        z.avail_out = static_cast<uInt>(out.size() - have);
      }
    }
    int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    // All input was consumed without reaching the stream end.
    if (rc == Z_BUF_ERROR && z.avail_in == 0) DamagedData("the data ends early");
    if (rc != Z_OK && rc != Z_BUF_ERROR) DamagedData(z.msg ? z.msg : "invalid data");
  }
  if (z.total_out != size) DamagedData("pixel count does not match the size");
  // Input left after the stream end is refused, so appended bytes do not pass.
  if (z.avail_in != 0) DamagedData("bytes after the end of the data");
  return out;
}

struct TGBitmapRowReader::Inflater {
  z_stream z{};
  // inflateEnd runs only after a successful inflateInit.
  bool started = false;
  ~Inflater() {
    if (started) inflateEnd(&z);
  }
};

// Uncompressed pictures share the pixel string, and Next returns pointers into it. Compressed ones
// are inflated as rows are asked for; the inflate input points into the bitmap's stored string, so
// that string has to stay alive and unchanged while rows are read.
TGBitmapRowReader::TGBitmapRowReader(const TGBitmap& bitmap) : bitmap_(bitmap) {
  if (bitmap.State() != 2) {
    raw_ = bitmap.Pixels();
    return;
  }
  const std::string& stored = bitmap.StoredBytes();
  if (stored.size() > UINT32_MAX) DamagedData("block too large");
  inflater_ = std::make_unique<Inflater>();
  if (inflateInit(&inflater_->z) != Z_OK) DamagedData("zlib could not start");
  inflater_->started = true;
  inflater_->z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
  inflater_->z.avail_in = static_cast<uInt>(stored.size());
}

TGBitmapRowReader::~TGBitmapRowReader() = default;

// Example: width 100 and 8 rows ask for 3,200 bytes. For compressed pictures, band_ is reused, so
// a returned pointer holds only until the next call.
const uint8_t* TGBitmapRowReader::Next(int32_t rows) {
  size_t bytes = static_cast<size_t>(rows) * static_cast<size_t>(bitmap_.Width()) * 4;
  size_t total = ByteSize(bitmap_.Width(), bitmap_.Height());
  Assert(rows >= 0 && offset_ + bytes <= total);
  if (raw_) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(raw_->data()) + offset_;
    offset_ += bytes;
    return p;
  }
  band_.resize(bytes);
  z_stream& z = inflater_->z;
  z.next_out = reinterpret_cast<Bytef*>(band_.data());
  z.avail_out = static_cast<uInt>(bytes);
  while (z.avail_out > 0) {
    int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) DamagedData(z.msg ? z.msg : "the data ends early");
  }
  // The stream ended before the requested rows were filled.
  if (z.avail_out > 0) DamagedData("pixel count does not match the size");
  offset_ += bytes;
  return reinterpret_cast<const uint8_t*>(band_.data());
}

TGBitmap::TGBitmap(TGObject* owner) : TGObject(owner), pixels_(std::make_shared<std::string>()) {}

// The pixel string is shared, not copied; the first write on either side copies it through
// MakePrivate.
void TGBitmap::AssignTo(TGObject* target) const {
  TGBitmap* t = AssignTarget<TGBitmap>(target);
  if (t == this) return;
  t->width_ = width_;
  t->height_ = height_;
  t->pixels_ = pixels_;
  t->state_ = state_;
}

void TGBitmap::SetSize(int32_t width, int32_t height) {
  // The same size keeps the pixels. A new size gives a zeroed buffer and state 0, so any
  // compression wish is lost.
  if (width == width_ && height == height_) return;
  CheckBitmapSize(width, height);
  pixels_ = std::make_shared<std::string>(ByteSize(width, height), '\0');
  width_ = width;
  height_ = height;
  state_ = 0;
}

uint32_t TGBitmap::GetPixel(int32_t x, int32_t y) {
  // Out-of-range reads give 0. Reading a compressed picture inflates it for good and leaves state
  // 0.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  if (state_ == 2) SetCompressed(false);
  uint32_t value;
  std::memcpy(&value, pixels_->data() + (static_cast<size_t>(y) * width_ + x) * 4, 4);
  return value;
}

void TGBitmap::SetPixel(int32_t x, int32_t y, uint32_t value) {
  // Throws for state 2 before the range check, so even out-of-range writes throw.
  if (state_ == 2) throw EngineError("Calling SetPixel is not allowed for compressed bitmaps");
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  MakePrivate();
  std::memcpy(pixels_->data() + (static_cast<size_t>(y) * width_ + x) * 4, &value, 4);
}

// For state 2, each call inflates a fresh copy without changing the stored form.
std::shared_ptr<const std::string> TGBitmap::Pixels() const {
  if (state_ == 2)
    return std::make_shared<const std::string>(InflateExactly(*pixels_, ByteSize(width_, height_)));
  return pixels_;
}

// Inflates compressed data and splits off shared data, so the caller can write freely.
uint8_t* TGBitmap::PixelsForWriting() {
  if (state_ == 2) SetCompressed(false);
  MakePrivate();
  return reinterpret_cast<uint8_t*>(pixels_->data());
}

void TGBitmap::MakePrivate() {
  if (pixels_.use_count() > 1) pixels_ = std::make_shared<std::string>(*pixels_);
}

void TGBitmap::SetPixels(int32_t width, int32_t height, std::string pixels) {
  SetStored(width, height, 0, std::move(pixels));
}

void TGBitmap::SetStored(int32_t width, int32_t height, uint8_t state, std::string stored) {
  CheckBitmapSize(width, height);
  if (state > 2)
    throw EngineErrorFmt("Picture storage state %d is not valid; use 0, 1 or 2", state);
  size_t size = ByteSize(width, height);
  if (state == 2) {
    // The inflated result is discarded; only its success matters.
    InflateExactly(stored, size);  // refuse damaged data now, not at the next upload
  } else if (stored.size() != size) {
    throw EngineErrorFmt("Picture data holds %d bytes, but a %dx%d picture needs %d",
                         static_cast<int64_t>(stored.size()), width, height,
                         static_cast<int64_t>(size));
  }
  width_ = width;
  height_ = height;
  pixels_ = std::make_shared<std::string>(std::move(stored));
  state_ = state;
}

// Switching off inflates state 2 and leaves state 0. Switching on acts only from state 0.
void TGBitmap::SetCompressed(bool value) {
  if (!value) {
    if (state_ == 2)
      pixels_ = std::make_shared<std::string>(InflateExactly(*pixels_, ByteSize(width_, height_)));
    state_ = 0;
    return;
  }
  if (state_ != 0) return;
  state_ = 1;
  // Strings of up to 0x3FFF bytes stay raw in state 1.
  if (pixels_->size() <= kCompressMinBytes) return;
  std::string packed = Deflate(*pixels_);
  // Example: 20,000 raw bytes packed to 12,000 give 12,000 + 8,192 > 20,000, so the raw form
  // stays.
  if (packed.size() + kCompressMinSaving > pixels_->size()) return;
  // Example: 400,000 packed to 385,000 saves enough bytes, but the ratio of about 0.96 is above
  // 0.95, so the raw form stays.
  if (static_cast<double>(packed.size()) / static_cast<double>(pixels_->size()) > kCompressMaxRatio)
    return;
  pixels_ = std::make_shared<std::string>(std::move(packed));
  state_ = 2;
}

void TGBitmap::LoadFromStream(TGStream& stream) {
  int64_t start = stream.Position();
  char head[4];
  size_t got = 0;
  // Reads until four bytes are in or the stream ends; a shorter head is still passed to detection.
  while (got < sizeof head) {
    size_t n = stream.Read(head + got, sizeof head - got);
    if (n == 0) break;
    got += n;
  }
  // Rewinds, so the decoder reads the stream from the start.
  stream.SetPosition(start);

  // Decode into a scratch bitmap, so a failure leaves this one as it was.
  TGBitmap decoded;
  TGImageFormat format = DetectImageFormat(std::string_view(head, got));
  switch (format) {
    case TGImageFormat::Spr:
      ReadSpr(stream, decoded);
      break;
    case TGImageFormat::Png:
      DecodePng(stream.ReadToEnd(), decoded);
      break;
    case TGImageFormat::Jpeg:
      DecodeJpeg(stream.ReadToEnd(), decoded);
      break;
    case TGImageFormat::Jpeg2000:
      DecodeJpeg2000(stream.ReadToEnd(), decoded);
      break;
    case TGImageFormat::Unknown:
      throw EngineError("Unknown format");
  }
  // Any state other than 0 counts as a wish to compress, which is applied again after the decoded
  // pixels are taken over. Spr pictures keep the state their reader set.
  bool keepCompressed = state_ != 0;
  decoded.AssignTo(this);
  if (format != TGImageFormat::Spr && keepCompressed) SetCompressed(true);
}

void TGBitmap::LoadFromFile(const std::string& path) {
  TGFileStream file(path, fmOpenRead);
  LoadFromStream(file);
}

void TGBitmap::SaveToStream(TGStream& stream, std::string_view extension, int jpegQuality) const {
  // The extension is lowercased, so ".PNG" works. The checks run in order: JPEG 2000, unknown
  // extension, empty picture.
  std::string ext = LowerAscii(extension);
  bool png = ext == ".png", jpeg = ext == ".jpg", spr = ext == ".spr";
  if (ext == ".jp2")
    throw EngineError(
        "Cannot save JPEG 2000 pictures: there is no JPEG 2000 encoder; save as .png or .jpg");
  if (!png && !jpeg && !spr) throw EngineErrorFmt("Unknown format: %s", extension);
  if (IsEmpty())
    throw EngineErrorFmt("Cannot save an empty picture (%dx%d); give it a size first", width_,
                         height_);
  if (png) {
    stream.WriteString(EncodePng(*this));
  } else if (jpeg) {
    stream.WriteString(EncodeJpeg(*this, jpegQuality));
  } else {
    // The SPR data is built in memory, then written in one call.
    TGMemoryStream spr;
    WriteSpr(*this, spr);
    stream.WriteString(spr.Data());
  }
}

void TGBitmap::SaveToFile(const std::string& name, int jpegQuality) const {
  TGMemoryStream encoded;
  // The picture is encoded in memory first, so encoding errors are raised before the file is
  // written.
  SaveToStream(encoded, ExtractFileExt(name), jpegQuality);
  SaveStringToFile(name, encoded.Data());
}
