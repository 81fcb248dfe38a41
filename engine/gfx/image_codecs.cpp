#include "engine/gfx/image_codecs.h"

// jpeglib.h needs <cstdio> before it.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <openjpeg.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/tagged_stream.h"
#include "engine/core/text.h"

// libpng and libjpeg report errors by longjmp. Each call into them runs inside a small
// function that holds setjmp and no object with a destructor, so a jump never skips one;
// the callers own the library handles through RAII and turn a failed step into an engine
// error. Our own callbacks never let a C++ exception reach the library's frames.

namespace {

constexpr char kSprMagic[4] = {'.', 'S', 'P', 'R'};
// 256 × 256 tiles cover the largest picture we take.
constexpr uint64_t kJ2kMaxTiles = 4096;

bool StartsWith(std::string_view head, std::initializer_list<uint8_t> bytes) {
  if (head.size() < bytes.size()) return false;
  size_t i = 0;
  for (uint8_t b : bytes)
    if (static_cast<uint8_t>(head[i++]) != b) return false;
  return true;
}

void CheckSavable(const TGBitmap& bitmap) {
  if (bitmap.IsEmpty())
    throw EngineErrorFmt("Cannot save an empty picture (%dx%d); give it a size first",
                         bitmap.Width(), bitmap.Height());
}

// Library texts end with a line break here and there; messages are one line.
std::string OneLine(const char* text) {
  std::string s = text;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s.empty() ? std::string("unknown error") : s;
}

// ---- PNG ------------------------------------------------------------------------------

struct PngContext {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  std::string* out = nullptr;  // encoding
  uint64_t sourceBytes = 0;    // the filtered image data the header promises
  char error[256] = {};
};

void PngError(png_structp png, png_const_charp message) {
  auto* c = static_cast<PngContext*>(png_get_error_ptr(png));
  std::snprintf(c->error, sizeof c->error, "%s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep buffer, size_t count) {
  auto* c = static_cast<PngContext*>(png_get_io_ptr(png));
  if (count > c->size - c->pos) png_error(png, "the file ends early");
  std::memcpy(buffer, c->data + c->pos, count);
  c->pos += count;
}

void PngWrite(png_structp png, png_bytep data, size_t count) {
  auto* c = static_cast<PngContext*>(png_get_io_ptr(png));
  bool ok = true;
  try {
    c->out->append(reinterpret_cast<const char*>(data), count);
  } catch (...) {
    ok = false;
  }
  if (!ok) png_error(png, "out of memory");
}

void PngFlush(png_structp) {}

struct PngReadHandle {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReadHandle() { png_destroy_read_struct(&png, &info, nullptr); }
};

struct PngWriteHandle {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriteHandle() { png_destroy_write_struct(&png, &info); }
};

// Reads the header and asks libpng for 8-bit BGRA rows whatever the source holds.
bool PngReadHeader(PngReadHandle& h, PngContext& c, png_uint_32& width, png_uint_32& height) {
  if (setjmp(png_jmpbuf(h.png))) return false;
  png_set_read_fn(h.png, &c, PngRead);
  png_read_info(h.png, h.info);
  int depth = png_get_bit_depth(h.png, h.info);
  int type = png_get_color_type(h.png, h.info);
  uint64_t bits = uint64_t{png_get_image_width(h.png, h.info)} * png_get_channels(h.png, h.info) *
                  static_cast<uint64_t>(depth);
  c.sourceBytes = uint64_t{png_get_image_height(h.png, h.info)} * (1 + (bits + 7) / 8);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(h.png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(h.png);
  if (png_get_valid(h.png, h.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(h.png);
  if (depth == 16) png_set_scale_16(h.png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(h.png);
  png_set_bgr(h.png);
  png_set_filler(h.png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(h.png);
  png_read_update_info(h.png, h.info);
  width = png_get_image_width(h.png, h.info);
  height = png_get_image_height(h.png, h.info);
  if (png_get_rowbytes(h.png, h.info) != static_cast<size_t>(width) * 4)
    png_error(h.png, "unexpected row layout");
  return true;
}

bool PngReadRows(PngReadHandle& h, png_bytep* rows) {
  if (setjmp(png_jmpbuf(h.png))) return false;
  png_read_image(h.png, rows);
  png_read_end(h.png, nullptr);
  return true;
}

bool PngWriteAll(PngWriteHandle& h, PngContext& c, png_uint_32 width, png_uint_32 height,
                 png_bytep* rows) {
  if (setjmp(png_jmpbuf(h.png))) return false;
  png_set_write_fn(h.png, &c, PngWrite, PngFlush);
  png_set_IHDR(h.png, h.info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(h.png, h.info);
  png_set_bgr(h.png);
  png_write_image(h.png, rows);
  png_write_end(h.png, h.info);
  return true;
}

[[noreturn]] void PngFailed(const PngContext& c,
                            TGSourceLocation where = TGSourceLocation::current()) {
  throw EngineError(
      Format("PNG picture is damaged (%s); save it again from an image editor", OneLine(c.error)),
      where);
}

std::vector<png_bytep> RowPointers(uint8_t* pixels, int32_t width, int32_t height) {
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) rows[y] = pixels + static_cast<size_t>(y) * width * 4;
  return rows;
}

// ---- JPEG -----------------------------------------------------------------------------

struct JpegError {
  jpeg_error_mgr mgr;  // first, so the library's pointer to it is a pointer to us
  jmp_buf jump;
  bool pixelsOwed = true;
  char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}

// The library only warns when the data ends early or runs into a marker mid-scan, and
// fills the missing pixels with grey; such a picture is damaged, so while pixels are still
// owed these two warnings stop decoding. Other warnings (stray bytes before a marker and the
// like) are common in real files and stay quiet.
void JpegMessage(j_common_ptr info, int level) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  int code = info->err->msg_code;
  if (level < 0 && e->pixelsOwed && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER))
    JpegErrorExit(info);
}

void JpegInitError(JpegError& e) {
  jpeg_std_error(&e.mgr);
  e.mgr.error_exit = JpegErrorExit;
  e.mgr.emit_message = JpegMessage;
  e.message[0] = 0;
}

struct JpegDecoder {
  JpegDecoder() { JpegInitError(err); }
  ~JpegDecoder() { jpeg_destroy_decompress(&info); }
  jpeg_decompress_struct info{};
  JpegError err;
};

// Collects the encoded bytes in chunks; unlike the library's memory destination it leaves
// nothing to free however encoding ends.
struct JpegDestination {
  jpeg_destination_mgr mgr;  // first, as with JpegError
  std::string* out = nullptr;
  JOCTET chunk[1 << 14];
};

bool JpegAppend(JpegDestination& d, size_t count) {
  try {
    d.out->append(reinterpret_cast<const char*>(d.chunk), count);
    return true;
  } catch (...) {
    return false;
  }
}

void JpegInitDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<JpegDestination*>(info->dest);
  d->mgr.next_output_byte = d->chunk;
  d->mgr.free_in_buffer = sizeof d->chunk;
}

boolean JpegEmptyBuffer(j_compress_ptr info) {
  auto* d = reinterpret_cast<JpegDestination*>(info->dest);
  if (!JpegAppend(*d, sizeof d->chunk)) {
    info->err->msg_code = JERR_OUT_OF_MEMORY;
    (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
  }
  JpegInitDestination(info);
  return TRUE;
}

void JpegTermDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<JpegDestination*>(info->dest);
  if (!JpegAppend(*d, sizeof d->chunk - d->mgr.free_in_buffer)) {
    info->err->msg_code = JERR_OUT_OF_MEMORY;
    (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
  }
}

struct JpegEncoder {
  JpegEncoder() {
    JpegInitError(err);
    dest.mgr.init_destination = JpegInitDestination;
    dest.mgr.empty_output_buffer = JpegEmptyBuffer;
    dest.mgr.term_destination = JpegTermDestination;
  }
  ~JpegEncoder() { jpeg_destroy_compress(&info); }
  jpeg_compress_struct info{};
  JpegError err;
  JpegDestination dest;
};

bool JpegReadHeader(JpegDecoder& d, const uint8_t* data, size_t size) {
  if (setjmp(d.err.jump)) return false;
  d.info.err = &d.err.mgr;
  jpeg_create_decompress(&d.info);
  jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d.info, TRUE);
  return true;
}

bool JpegStart(JpegDecoder& d) {
  if (setjmp(d.err.jump)) return false;
  jpeg_start_decompress(&d.info);
  return true;
}

// `pixels` has capacity for the whole picture; it grows row by row within it, so a forged
// size backed by little data never touches more memory than the rows really decoded.
bool JpegReadRows(JpegDecoder& d, std::string& pixels, size_t stride) {
  if (setjmp(d.err.jump)) return false;
  while (d.info.output_scanline < d.info.output_height) {
    size_t at = d.info.output_scanline * stride;
    pixels.resize(at + stride);
    JSAMPROW row = reinterpret_cast<uint8_t*>(pixels.data()) + at;
    jpeg_read_scanlines(&d.info, &row, 1);
  }
  // Every pixel is in; a missing end marker alone does not spoil the picture.
  d.err.pixelsOwed = false;
  jpeg_finish_decompress(&d.info);
  return true;
}

bool JpegWriteAll(JpegEncoder& e, const uint8_t* pixels, int32_t width, int32_t height,
                  int quality) {
  if (setjmp(e.err.jump)) return false;
  e.info.err = &e.err.mgr;
  jpeg_create_compress(&e.info);
  e.info.dest = &e.dest.mgr;
  e.info.image_width = static_cast<JDIMENSION>(width);
  e.info.image_height = static_cast<JDIMENSION>(height);
  e.info.input_components = 4;
  e.info.in_color_space = JCS_EXT_BGRA;
  jpeg_set_defaults(&e.info);
  if (quality != kJpegDefaultQuality) jpeg_set_quality(&e.info, quality, TRUE);
  jpeg_start_compress(&e.info, TRUE);
  while (e.info.next_scanline < e.info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(pixels) +
                   static_cast<size_t>(e.info.next_scanline) * static_cast<size_t>(width) * 4;
    jpeg_write_scanlines(&e.info, &row, 1);
  }
  jpeg_finish_compress(&e.info);
  return true;
}

[[noreturn]] void JpegFailed(const JpegError& e,
                             TGSourceLocation where = TGSourceLocation::current()) {
  throw EngineError(Format("JPEG picture is damaged (%s); save it again from an image editor",
                           OneLine(e.message)),
                    where);
}

// Adobe writes CMYK inverted (0 = full ink), which every CMYK JPEG in practice follows.
void CmykToBgra(uint8_t* pixels, size_t count, bool inverted) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t* p = pixels + i * 4;
    int c = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    p[0] = static_cast<uint8_t>(y * k / 255);
    p[1] = static_cast<uint8_t>(m * k / 255);
    p[2] = static_cast<uint8_t>(c * k / 255);
    p[3] = 255;
  }
}

// ---- JPEG 2000 ------------------------------------------------------------------------

struct J2kContext {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  char error[256] = {};
};

void J2kError(const char* message, void* user) {
  auto* c = static_cast<J2kContext*>(user);
  std::snprintf(c->error, sizeof c->error, "%s", message);
}

void J2kQuiet(const char*, void*) {}

OPJ_SIZE_T J2kRead(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* c = static_cast<J2kContext*>(user);
  if (c->pos >= c->size) return static_cast<OPJ_SIZE_T>(-1);
  size_t n = std::min(count, c->size - c->pos);
  std::memcpy(buffer, c->data + c->pos, n);
  c->pos += n;
  return n;
}

OPJ_OFF_T J2kSkip(OPJ_OFF_T count, void* user) {
  auto* c = static_cast<J2kContext*>(user);
  if (count < 0) {
    if (static_cast<uint64_t>(-count) > c->pos) return -1;
    c->pos -= static_cast<size_t>(-count);
    return count;
  }
  // Skipping past the end is allowed; the next read then reports the end.
  c->pos = static_cast<size_t>(std::min<uint64_t>(c->pos + static_cast<uint64_t>(count), c->size));
  return count;
}

OPJ_BOOL J2kSeek(OPJ_OFF_T offset, void* user) {
  auto* c = static_cast<J2kContext*>(user);
  if (offset < 0 || static_cast<uint64_t>(offset) > c->size) return OPJ_FALSE;
  c->pos = static_cast<size_t>(offset);
  return OPJ_TRUE;
}

struct J2kHandles {
  opj_stream_t* stream = nullptr;
  opj_codec_t* codec = nullptr;
  opj_image_t* image = nullptr;
  ~J2kHandles() {
    if (image) opj_image_destroy(image);
    if (codec) opj_destroy_codec(codec);
    if (stream) opj_stream_destroy(stream);
  }
};

[[noreturn]] void J2kFailed(const J2kContext& c, const char* fallback,
                            TGSourceLocation where = TGSourceLocation::current()) {
  throw EngineError(Format("JPEG 2000 picture cannot be read: %s; save it again",
                           c.error[0] ? OneLine(c.error) : std::string(fallback)),
                    where);
}

// One component sample scaled to 0..255.
uint8_t J2kSample(const opj_image_comp_t& comp, int32_t value) {
  int64_t v = value;
  if (comp.sgnd) v += int64_t{1} << (comp.prec - 1);
  int64_t top = (int64_t{1} << comp.prec) - 1;
  v = std::clamp<int64_t>(v, 0, top);
  if (comp.prec >= 8) return static_cast<uint8_t>(v >> (comp.prec - 8));
  return static_cast<uint8_t>(v * 255 / top);
}

uint32_t BigEndian(std::string_view bytes, size_t at, int count) {
  uint32_t v = 0;
  for (int i = 0; i < count; ++i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

// The codestream inside a JP2 file: the content of its top-level "jp2c" box; empty when
// there is none to be found.
std::string_view J2kCodestream(std::string_view file) {
  size_t at = 0;
  while (file.size() - at >= 8) {
    uint64_t length = BigEndian(file, at, 4);
    std::string_view type = file.substr(at + 4, 4);
    size_t header = 8;
    if (length == 1) {
      if (file.size() - at < 16) break;
      length = uint64_t{BigEndian(file, at + 8, 4)} << 32 | BigEndian(file, at + 12, 4);
      header = 16;
    } else if (length == 0) {
      length = file.size() - at;  // the last box runs to the end
    }
    if (length < header || length > file.size() - at) {
      if (type != "jp2c") break;
      length = file.size() - at;  // a cut box: the decoder will say so
    }
    if (type == "jp2c") return file.substr(at + header, length - header);
    at += length;
  }
  return {};
}

// OpenJPEG sets up bookkeeping for every tile and component as soon as it reads the image
// header, so a few forged bytes could ask it for gigabytes. The header is checked here
// first; what cannot be parsed is left for the decoder to refuse.
void J2kCheckHeader(std::string_view codestream) {
  // SOC, SIZ marker, Lsiz, Rsiz, then the sizes, 4 bytes each, and Csiz.
  if (codestream.size() < 4 + 2 + 2 + 32 + 2 || BigEndian(codestream, 0, 4) != 0xFF4FFF51) return;
  auto at = [&](int i) { return uint64_t{BigEndian(codestream, 8 + 4 * i, 4)}; };
  uint64_t xsiz = at(0), ysiz = at(1), x0 = at(2), y0 = at(3), tileW = at(4), tileH = at(5),
           tileX0 = at(6), tileY0 = at(7);
  uint32_t comps = BigEndian(codestream, 40, 2);
  if (xsiz <= x0 || ysiz <= y0 || tileW == 0 || tileH == 0 || tileX0 >= xsiz || tileY0 >= ysiz)
    return;
  CheckBitmapSize(static_cast<int64_t>(xsiz - x0), static_cast<int64_t>(ysiz - y0), false);
  // Grey or colour plus alpha is all a picture here holds; more components would only cost
  // memory, and decoding just some of them would skip the colour transform.
  if (comps > 4)
    throw EngineErrorFmt(
        "JPEG 2000 picture cannot be read: it has %d components, but at most 4 (colour and "
        "alpha) are supported; save it as RGB or RGBA",
        comps);
  uint64_t tiles = ((xsiz - tileX0 + tileW - 1) / tileW) * ((ysiz - tileY0 + tileH - 1) / tileH);
  if (tiles > kJ2kMaxTiles)
    throw EngineErrorFmt(
        "JPEG 2000 picture cannot be read: it is split into %d tiles, more than the %d "
        "supported; save it with larger tiles",
        tiles, kJ2kMaxTiles);
}

}  // namespace

TGImageFormat DetectImageFormat(std::string_view head) {
  if (StartsWith(head, {0x89, 0x50, 0x4E, 0x47})) return TGImageFormat::Png;
  if (StartsWith(head, {0xFF, 0xD8, 0xFF})) return TGImageFormat::Jpeg;
  if (StartsWith(head, {0x00, 0x00, 0x00, 0x0C}) || StartsWith(head, {0xFF, 0x4F, 0xFF, 0x51}))
    return TGImageFormat::Jpeg2000;
  if (StartsWith(head, {0x2E, 0x53, 0x50, 0x52})) return TGImageFormat::Spr;
  return TGImageFormat::Unknown;
}

void DecodePng(std::string_view file, TGBitmap& bitmap) {
  PngContext c;
  c.data = reinterpret_cast<const uint8_t*>(file.data());
  c.size = file.size();
  PngReadHandle h;
  h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &c, PngError, PngWarning);
  if (h.png) h.info = png_create_info_struct(h.png);
  if (!h.png || !h.info) throw EngineError("Not enough memory to read a PNG picture");

  png_uint_32 width = 0, height = 0;
  if (!PngReadHeader(h, c, width, height)) PngFailed(c);
  CheckBitmapSize(width, height, false);
  // Deflate cannot expand more than 1032 times, so a file this short cannot hold the picture
  // its header claims; refusing it here spares allocating for a forged size.
  if (c.sourceBytes > uint64_t{file.size()} * 1032)
    throw EngineErrorFmt(
        "PNG picture is damaged (the file is too short for a %dx%d picture); save it again from "
        "an image editor",
        static_cast<int64_t>(width), static_cast<int64_t>(height));
  std::string pixels(static_cast<size_t>(width) * height * 4, '\0');
  std::vector<png_bytep> rows =
      RowPointers(reinterpret_cast<uint8_t*>(pixels.data()), static_cast<int32_t>(width),
                  static_cast<int32_t>(height));
  if (!PngReadRows(h, rows.data())) PngFailed(c);
  bitmap.SetPixels(static_cast<int32_t>(width), static_cast<int32_t>(height), std::move(pixels));
}

std::string EncodePng(const TGBitmap& bitmap) {
  CheckSavable(bitmap);
  std::shared_ptr<const std::string> pixels = bitmap.Pixels();
  std::string out;
  PngContext c;
  c.out = &out;
  PngWriteHandle h;
  h.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &c, PngError, PngWarning);
  if (h.png) h.info = png_create_info_struct(h.png);
  if (!h.png || !h.info) throw EngineError("Not enough memory to write a PNG picture");
  // libpng only reads through these rows.
  std::vector<png_bytep> rows =
      RowPointers(reinterpret_cast<uint8_t*>(const_cast<char*>(pixels->data())), bitmap.Width(),
                  bitmap.Height());
  if (!PngWriteAll(h, c, bitmap.Width(), bitmap.Height(), rows.data()))
    throw EngineErrorFmt("Writing a PNG picture failed (%s)", OneLine(c.error));
  return out;
}

void DecodeJpeg(std::string_view file, TGBitmap& bitmap) {
  JpegDecoder d;
  if (!JpegReadHeader(d, reinterpret_cast<const uint8_t*>(file.data()), file.size()))
    JpegFailed(d.err);
  CheckBitmapSize(d.info.image_width, d.info.image_height, false);
  bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
  d.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  // Progressive pictures keep every coefficient in memory; a forged size must not make the
  // library take more than a real picture of our largest size would.
  d.info.mem->max_memory_to_use = 768L << 20;
  if (!JpegStart(d)) JpegFailed(d.err);
  int32_t width = static_cast<int32_t>(d.info.output_width);
  int32_t height = static_cast<int32_t>(d.info.output_height);
  CheckBitmapSize(width, height, false);
  if (d.info.output_components != 4)
    throw EngineError("JPEG picture is damaged (unexpected colour layout); save it again");
  std::string pixels;
  pixels.reserve(static_cast<size_t>(width) * height * 4);
  if (!JpegReadRows(d, pixels, static_cast<size_t>(width) * 4)) JpegFailed(d.err);
  if (cmyk)
    CmykToBgra(reinterpret_cast<uint8_t*>(pixels.data()), static_cast<size_t>(width) * height,
               d.info.saw_Adobe_marker);
  bitmap.SetPixels(width, height, std::move(pixels));
}

std::string EncodeJpeg(const TGBitmap& bitmap, int quality) {
  CheckSavable(bitmap);
  if (quality != kJpegDefaultQuality && (quality < 1 || quality > 100))
    throw EngineErrorFmt("JPEG quality %d is out of range; use 1 to 100", quality);
  std::shared_ptr<const std::string> pixels = bitmap.Pixels();
  std::string out;
  JpegEncoder e;
  e.dest.out = &out;
  if (!JpegWriteAll(e, reinterpret_cast<const uint8_t*>(pixels->data()), bitmap.Width(),
                    bitmap.Height(), quality))
    throw EngineErrorFmt("Writing a JPEG picture failed (%s)", OneLine(e.err.message));
  return out;
}

void DecodeJpeg2000(std::string_view file, TGBitmap& bitmap) {
  J2kContext c;
  c.data = reinterpret_cast<const uint8_t*>(file.data());
  c.size = file.size();
  bool bare = StartsWith(file, {0xFF, 0x4F, 0xFF, 0x51});

  J2kCheckHeader(bare ? file : J2kCodestream(file));

  J2kHandles h;
  h.codec = opj_create_decompress(bare ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
  h.stream = opj_stream_create(1 << 16, OPJ_TRUE);
  if (!h.codec || !h.stream) throw EngineError("Not enough memory to read a JPEG 2000 picture");
  opj_set_error_handler(h.codec, J2kError, &c);
  opj_set_warning_handler(h.codec, J2kQuiet, nullptr);
  opj_set_info_handler(h.codec, J2kQuiet, nullptr);
  opj_stream_set_user_data(h.stream, &c, nullptr);
  opj_stream_set_user_data_length(h.stream, c.size);
  opj_stream_set_read_function(h.stream, J2kRead);
  opj_stream_set_skip_function(h.stream, J2kSkip);
  opj_stream_set_seek_function(h.stream, J2kSeek);

  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  if (!opj_setup_decoder(h.codec, &params)) J2kFailed(c, "the decoder could not start");
  if (!opj_read_header(h.stream, h.codec, &h.image) || !h.image)
    J2kFailed(c, "the header is damaged");
  if (h.image->x1 <= h.image->x0 || h.image->y1 <= h.image->y0 || h.image->numcomps == 0)
    J2kFailed(c, "the picture has no area");
  CheckBitmapSize(h.image->x1 - h.image->x0, h.image->y1 - h.image->y0, false);
  if (h.image->numcomps > 4) J2kFailed(c, "too many components");
  if (!opj_decode(h.codec, h.stream, h.image) || !opj_end_decompress(h.codec, h.stream))
    J2kFailed(c, "the picture data is damaged");

  const opj_image_t& image = *h.image;
  uint32_t comps = image.numcomps;
  for (uint32_t i = 0; i < comps; ++i) {
    const opj_image_comp_t& comp = image.comps[i];
    if (!comp.data || comp.w == 0 || comp.h == 0 || comp.prec < 1 || comp.prec > 31)
      J2kFailed(c, "a colour component is missing");
  }
  int32_t width = static_cast<int32_t>(image.comps[0].w);
  int32_t height = static_cast<int32_t>(image.comps[0].h);
  CheckBitmapSize(image.comps[0].w, image.comps[0].h, false);

  // Grey, grey + alpha, colour, colour + alpha. A picture without an alpha channel is opaque.
  int alpha = -1;
  for (uint32_t i = 1; i < comps; ++i)
    if (image.comps[i].alpha) alpha = static_cast<int>(i);
  if (alpha < 0 && (comps == 2 || comps == 4)) alpha = static_cast<int>(comps) - 1;
  bool colour = comps >= 3 && alpha != 1 && alpha != 2;
  const opj_image_comp_t& c0 = image.comps[0];
  const opj_image_comp_t& c1 = image.comps[colour ? 1 : 0];
  const opj_image_comp_t& c2 = image.comps[colour ? 2 : 0];
  bool ycc = colour && image.color_space == OPJ_CLRSPC_SYCC;

  // Components may be subsampled: each is read at its nearest sample.
  auto at = [&](const opj_image_comp_t& comp, int32_t x, int32_t y) {
    size_t cx = static_cast<size_t>(static_cast<uint64_t>(x) * comp.w / width);
    size_t cy = static_cast<size_t>(static_cast<uint64_t>(y) * comp.h / height);
    return J2kSample(comp, comp.data[cy * comp.w + cx]);
  };
  std::string pixels(static_cast<size_t>(width) * height * 4, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(pixels.data());
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x, p += 4) {
      int r = at(c0, x, y), g = at(c1, x, y), b = at(c2, x, y);
      if (ycc) {
        int luma = r, cb = g - 128, cr = b - 128;
        r = std::clamp(luma + (91881 * cr >> 16), 0, 255);
        g = std::clamp(luma - ((22554 * cb + 46802 * cr) >> 16), 0, 255);
        b = std::clamp(luma + (116130 * cb >> 16), 0, 255);
      }
      p[0] = static_cast<uint8_t>(b);
      p[1] = static_cast<uint8_t>(g);
      p[2] = static_cast<uint8_t>(r);
      p[3] = alpha >= 0 ? at(image.comps[alpha], x, y) : 255;
    }
  }
  bitmap.SetPixels(width, height, std::move(pixels));
}

void ReadSpr(TGStream& stream, TGBitmap& bitmap) {
  int32_t width, height, state;
  std::string stored;
  try {
    char magic[4];
    stream.ReadBuffer(magic, sizeof magic);
    if (std::memcmp(magic, kSprMagic, sizeof magic) != 0) throw EngineError("Unknown format");
    TGReader reader(stream);
    width = reader.ReadInteger();
    height = reader.ReadInteger();
    state = reader.ReadInteger();
    CheckBitmapSize(width, height, false);
    if (state < 0 || state > 2)
      throw EngineErrorFmt(
          "The .spr picture has storage state %d, which is not 0, 1 or 2; "
          "save the picture again",
          state);
    TGValueTag tag = reader.NextValue();
    if (tag != vaBinary && tag != vaString && tag != vaLString && tag != vaWString &&
        tag != vaUTF8String)
      throw EngineErrorFmt(
          "The .spr picture holds no pixel data (value tag %d); save the "
          "picture again",
          static_cast<int>(tag));
    stored = reader.ReadBinaryString();
  } catch (const EGStreamError& e) {
    throw EngineErrorFmt("The .spr picture is damaged (%s); save the picture again", e.Message());
  }
  bitmap.SetStored(width, height, static_cast<uint8_t>(state), std::move(stored));
}

void WriteSpr(const TGBitmap& bitmap, TGStream& stream) {
  CheckSavable(bitmap);
  stream.WriteBuffer(kSprMagic, sizeof kSprMagic);
  TGWriter writer(stream);
  writer.WriteInteger(bitmap.Width());
  writer.WriteInteger(bitmap.Height());
  writer.WriteInteger(bitmap.State());
  writer.WriteBinaryString(bitmap.StoredBytes());
}
