/*
 * Checks how TGBitmap loads and saves PNG, JPEG, JPEG 2000 and the engine's own tagged ".spr"
 * layout. The fixtures are written by libpng, libjpeg and OpenJPEG themselves, so the decoders
 * meet real library output. The format is chosen from the first bytes of the stream, never from a
 * file name, and loading starts at the stream's current position. Pixels are 32-bit ARGB and are
 * held raw (state 0), marked for compression but kept raw (state 1), or zlib-compressed (state 2);
 * copies share one buffer until either side writes. Damaged or oversized input must throw an
 * engine error and leave the target bitmap unchanged, which ExpectRefused checks.
 */
#include "engine/gfx/bitmap.h"

#include <gtest/gtest.h>
#include <zlib.h>

// jpeglib.h needs <cstdio> before it.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <openjpeg.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/stream.h"
#include "engine/core/tagged_stream.h"
#include "engine/gfx/image_codecs.h"

namespace {

// ---- Fixtures: pictures written by the libraries themselves ----------------------------

struct Rgba {
  uint8_t r, g, b, a;
};
uint32_t Argb(Rgba c) {
  // Packs a colour as ARGB with alpha in the top byte, the layout GetPixel returns; for example, r
  // 1, g 2, b 3, a 4 gives 0x04010203.
  return uint32_t{c.a} << 24 | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}

void PngAppend(png_structp png, png_bytep data, size_t n) {
  // libpng write callback: the io pointer is the std::string given to png_set_write_fn, and each
  // block of output is appended to it.
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}

// Writes a PNG of the given type; `sample` fills one pixel's source bytes.
std::string MakePng(int w, int h, int type, int depth, bool interlace,
                    const std::function<void(int x, int y, std::vector<uint8_t>& row)>& sample,
                    const std::vector<png_color>& palette = {},
                    const std::vector<uint8_t>& trnsAlpha = {},
                    const png_color_16* trnsColor = nullptr) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<std::vector<uint8_t>> rows(h);
  std::vector<png_bytep> pointers(h);
  // sample is called once per pixel, left to right, and appends that pixel's bytes to the row. For
  // packed depths it must push a new byte itself and OR the bits in.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) sample(x, y, rows[y]);
    pointers[y] = rows[y].data();
  }
  // libpng reports write errors by longjmp back to this point. The test then fails, and whatever
  // was written so far is returned.
  if (setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << "libpng could not write the fixture";
  } else {
    png_set_write_fn(png, &out, PngAppend, nullptr);
    png_set_IHDR(png, info, w, h, depth, type, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    // tRNS carries either per-entry palette alpha or a single colour key, and it is written only
    // when one of them is given.
    if (!trnsAlpha.empty() || trnsColor)
      png_set_tRNS(png, info, trnsAlpha.empty() ? nullptr : trnsAlpha.data(),
                   static_cast<int>(trnsAlpha.size()), trnsColor);
    png_write_info(png, info);
    png_write_image(png, pointers.data());
    png_write_end(png, info);
  }
  // The write structures are freed on both the success path and the error path.
  png_destroy_write_struct(&png, &info);
  return out;
}

// A JPEG made by libjpeg directly in grey, RGB or CMYK (the channels of `f` in order);
// `jfif` false starts it with FF D8 FF DB.
std::string MakeJpeg(int w, int h, J_COLOR_SPACE space, bool jfif,
                     const std::function<Rgba(int, int)>& f) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  // The channel count follows the colour space. The Rgba fields are copied in r, g, b, a order, so
  // for CMYK those four fields carry C, M, Y and K.
  int n = space == JCS_GRAYSCALE ? 1 : space == JCS_RGB ? 3 : 4;
  c.image_width = w;
  c.image_height = h;
  c.input_components = n;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  c.write_JFIF_header = jfif;
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(w * n);
  // next_scanline advances with each jpeg_write_scanlines call, so it also serves as the y passed
  // to f.
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < w; ++x) {
      Rgba p = f(x, c.next_scanline);
      uint8_t v[4] = {p.r, p.g, p.b, p.a};
      std::memcpy(&row[x * n], v, n);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&c);
  // jpeg_mem_dest allocates the output with malloc, so the buffer is freed with free once it has
  // been copied into the string.
  free(buffer);
  return out;
}

// Growable in-memory target for OpenJPEG. pos is the write cursor, and seek and skip move it.
struct J2kSink {
  std::string data;
  size_t pos = 0;
};
OPJ_SIZE_T J2kWrite(void* buf, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<J2kSink*>(user);
  // Grows the string only when writing past its end, so a write after a seek back overwrites bytes
  // in place.
  if (s->pos + n > s->data.size()) s->data.resize(s->pos + n);
  std::memcpy(s->data.data() + s->pos, buf, n);
  s->pos += n;
  return n;
}
OPJ_OFF_T J2kSkip(OPJ_OFF_T n, void* user) {
  // Skip only moves the cursor; the gap is filled by the resize in a later write.
  static_cast<J2kSink*>(user)->pos += n;
  return n;
}
OPJ_BOOL J2kSeek(OPJ_OFF_T n, void* user) {
  static_cast<J2kSink*>(user)->pos = n;
  return OPJ_TRUE;
}

// A lossless JPEG 2000 picture: grey (1), colour (3) or colour with alpha (4 components);
// a JP2 file or a bare codestream.
std::string MakeJpeg2000(int w, int h, int comps, bool jp2,
                         const std::function<Rgba(int, int)>& f) {
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.tcp_numlayers = 1;
  // A single layer with no rate limit is what keeps the coding lossless, so decoded pixels must
  // equal f exactly.
  p.tcp_rates[0] = 0;
  p.cp_disto_alloc = 1;
  p.numresolution = 2;
  opj_image_cmptparm_t cp[4] = {};
  for (auto& c : cp) c.dx = 1, c.dy = 1, c.w = w, c.h = h, c.prec = 8;
  opj_image_t* image = opj_image_create(comps, cp, comps == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
  image->x1 = w;
  image->y1 = h;
  // The alpha flag marks the fourth component as alpha, not as a colour channel.
  if (comps == 4) image->comps[3].alpha = 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Rgba c = f(x, y);
      uint8_t v[4] = {c.r, c.g, c.b, c.a};
      // Component i takes the i-th Rgba field, so grey keeps only r and three-component colour
      // drops a.
      for (int i = 0; i < comps; ++i) image->comps[i].data[y * w + x] = v[i];
    }
  opj_codec_t* codec = opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_setup_encoder(codec, &p, image);
  J2kSink sink;
  opj_stream_t* s = opj_stream_create(1 << 16, OPJ_FALSE);
  opj_stream_set_user_data(s, &sink, nullptr);
  opj_stream_set_write_function(s, J2kWrite);
  opj_stream_set_skip_function(s, J2kSkip);
  opj_stream_set_seek_function(s, J2kSeek);
  bool ok =
      opj_start_compress(codec, image, s) && opj_encode(codec, s) && opj_end_compress(codec, s);
  EXPECT_TRUE(ok) << "OpenJPEG could not write the fixture";
  opj_stream_destroy(s);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  return sink.data;
}

// Distinct, non-trivial colours per pixel.
Rgba Pattern(int x, int y) {
  // For x below 9 and y below 7, every channel stays within 0..255 without wrapping. (0,0) gives r
  // 0, g 0, b 200, a 255, and (8,6) gives r 224, g 216, b 114, a 95.
  return {uint8_t(x * 28), uint8_t(y * 36), uint8_t(200 - x * 7 - y * 5), uint8_t(255 - x * 20)};
}

// A bitmap loaded from bytes in memory.
struct Loaded : TGBitmap {
  explicit Loaded(const std::string& bytes) {
    TGMemoryStream s(bytes);
    LoadFromStream(s);
  }
};

// Returns exactly the bytes SaveToStream wrote; ext selects the encoder.
std::string Save(const TGBitmap& b, const char* ext, int quality = kJpegDefaultQuality) {
  TGMemoryStream s;
  b.SaveToStream(s, ext, quality);
  return s.TakeData();
}

// A bitmap of the pattern, or of noise that zlib cannot squeeze.
void Fill(TGBitmap& b, int w, int h, bool noise = false) {
  b.SetSize(w, h);
  // A fixed seed makes the noise the same on every run. In noise mode the whole state becomes the
  // ARGB value, alpha included.
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 134775813 + 1;
      // Pattern's coordinates wrap at 9 and 7, so larger bitmaps stay within the range where
      // Pattern does not overflow.
      b.SetPixel(x, y, noise ? seed : Argb(Pattern(x % 9, y % 7)));
    }
}

// Loading `bytes` fails with an engine error whose message contains `part`, and leaves the
// bitmap as it was.
void ExpectRefused(const std::string& bytes, const std::string& part, const std::string& what) {
  TGBitmap b;
  // A 1x1 bitmap holding a known pixel shows afterwards whether a failed load touched the target.
  b.SetSize(1, 1);
  b.SetPixel(0, 0, 0xFF112233);
  TGMemoryStream s(bytes);
  try {
    b.LoadFromStream(s);
    ADD_FAILURE() << what << ": loaded as " << b.Width() << "x" << b.Height();
  } catch (const EGException& e) {
    EXPECT_NE(e.Message().find(part), std::string::npos) << what << ": " << e.Message();
  }
  EXPECT_EQ(b.Width(), 1) << what;
  EXPECT_EQ(b.GetPixel(0, 0), 0xFF112233u) << what;
}

// Builds a ".spr" stream by hand: the magic, then width, height and state as tagged integers, then
// the pixel data. By default the data is a tagged binary string. With another tag, the tag byte is
// written directly, followed by a 4-byte length in native byte order and the bytes. This lets
// tests set fields that a valid bitmap would never hold.
std::string SprBytes(int w, int h, int state, std::string_view data, uint8_t tag = vaBinary) {
  TGMemoryStream s;
  s.WriteString(".SPR");
  TGWriter wr(s);
  wr.WriteInteger(w);
  wr.WriteInteger(h);
  wr.WriteInteger(state);
  if (tag == vaBinary) {
    wr.WriteBinaryString(data);
  } else {
    s.WriteBuffer(&tag, 1);
    int32_t n = static_cast<int32_t>(data.size());
    s.WriteBuffer(&n, 4);
    s.WriteString(data);
  }
  return s.TakeData();
}

std::string Zlib(std::string_view raw) {
  // The buffer is sized to zlib's worst case, then trimmed to the length compress2 reports.
  uLongf n = compressBound(raw.size());
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.data()),
            raw.size(), 6);
  out.resize(n);
  return out;
}

}  // namespace

// ---- Detection ---------------------------------------------------------------------------

TEST(Bitmap, DetectsTheFormatByItsFirstBytes) {
  // The JPEG prefix needs three bytes, and two are not enough. The ".SPR" magic is matched with
  // its case, so ".spr" is unknown, as is an empty head.
  struct Case {
    std::string head;
    TGImageFormat format;
  } cases[] = {
      {"\x89PNG", TGImageFormat::Png},
      {"\xFF\xD8\xFF\xE0", TGImageFormat::Jpeg},
      {"\xFF\xD8\xFF\xE1", TGImageFormat::Jpeg},  // Exif
      {"\xFF\xD8\xFF\xDB", TGImageFormat::Jpeg},  // no application marker at all
      {"\xFF\xD8\xFF", TGImageFormat::Jpeg},
      {std::string("\0\0\0\x0C", 4), TGImageFormat::Jpeg2000},
      {"\xFF\x4F\xFF\x51", TGImageFormat::Jpeg2000},
      {".SPR", TGImageFormat::Spr},
      {".spr", TGImageFormat::Unknown},
      {"\xFF\xD8", TGImageFormat::Unknown},
      {"GIF8", TGImageFormat::Unknown},
      {"", TGImageFormat::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectImageFormat(c.head), c.format) << c.head;

  // A BMP header matches none of the known heads, so the load fails before any decoder runs.
  ExpectRefused("BM\x36\0\0\0", "Unknown format", "a BMP");
  ExpectRefused("", "Unknown format", "nothing");
}

TEST(Bitmap, LoadsByContentNotByNameAndFromTheStreamPosition) {
  // JPEG content is saved under a .png name, so a correct load proves the content decides the
  // format. The source alpha of 0 is irrelevant because JPEG stores none.
  std::string jpeg = MakeJpeg(8, 8, JCS_RGB, true, [](int, int) { return Rgba{0, 0, 255, 0}; });
  auto path = std::filesystem::temp_directory_path() / "quill_bitmap_test_picture.png";
  SaveStringToFile(path.string(), jpeg);
  TGBitmap b;
  b.LoadFromFile(path.string());
  std::filesystem::remove(path);
  EXPECT_EQ(b.Width(), 8);
  // JPEG is lossy, so the blue channel is checked within 2, while alpha is always 255.
  EXPECT_NEAR(b.GetPixel(3, 3) & 0xFF, 255, 2);
  EXPECT_EQ(b.GetPixel(3, 3) >> 24, 255u);

  // A picture embedded after other data is read from where the stream stands.
  TGMemoryStream s("prefix" + Save(b, ".spr"));
  // "prefix" is six bytes long, so position 6 is the first byte of the ".spr" data.
  s.SetPosition(6);
  TGBitmap c;
  c.LoadFromStream(s);
  EXPECT_EQ(*c.Pixels(), *b.Pixels());
}

// ---- PNG ---------------------------------------------------------------------------------

TEST(Bitmap, PngOfEveryKindLoadsToKnownPixels) {
  const int w = 9, h = 7;  // odd sizes exercise every interlace pass
  const std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};
  const std::vector<uint8_t> paletteAlpha = {0, 128};  // entries past the list are opaque
  png_color_16 key{};
  key.red = 0, key.green = 0, key.blue = 200;  // Pattern's colour at (0, 0)

  using Put = std::function<void(int, int, std::vector<uint8_t>&)>;
  auto put8 = [](int n) -> Put {
    return [n](int x, int y, std::vector<uint8_t>& row) {
      Rgba c = Pattern(x, y);
      uint8_t v[4] = {c.r, c.g, c.b, c.a};
      row.insert(row.end(), v, v + n);
    };
  };
  auto put16 = [](int n) -> Put {
    return [n](int x, int y, std::vector<uint8_t>& row) {
      Rgba c = Pattern(x, y);
      uint8_t v[4] = {c.r, c.g, c.b, c.a};
      for (int i = 0; i < n; ++i) row.insert(row.end(), {v[i], v[i]});  // v * 257, big-endian
    };
  };
  // 16-bit samples with any low byte, not only v * 257: each scales to the nearest 8-bit value.
  auto sample16 = [](int x, int y, int i) {
    Rgba c = Pattern(x, y);
    uint8_t v[4] = {c.r, c.g, c.b, c.a};
    // The high byte is Pattern's value, and the low byte varies with x, y and the channel, so the
    // rounding is exercised with many remainders.
    return uint16_t(v[i] << 8 | ((x * 53 + y * 29 + i * 71) & 0xFF));
  };
  auto putAny16 = [&](int n) -> Put {
    return [n, sample16](int x, int y, std::vector<uint8_t>& row) {
      for (int i = 0; i < n; ++i) {
        uint16_t v = sample16(x, y, i);
        row.insert(row.end(), {uint8_t(v >> 8), uint8_t(v)});
      }
    };
  };
  auto scaled = [&](int x, int y, int i) {
    // Rounds to the nearest 8-bit value. At x 1, y 0, channel 0 the sample is 28 << 8 | 53 = 7221,
    // and (7221 * 255 + 32767) / 65535 gives 28.
    return uint8_t((sample16(x, y, i) * 255u + 32767u) / 65535u);
  };
  auto rgbAny16 = [&](int x, int y) {
    return Rgba{scaled(x, y, 0), scaled(x, y, 1), scaled(x, y, 2), scaled(x, y, 3)};
  };
  auto greyAlphaAny16 = [&](int x, int y) {
    uint8_t v = scaled(x, y, 0);
    return Rgba{v, v, v, scaled(x, y, 1)};
  };
  auto rgb = [](int x, int y) { return Pattern(x, y); };
  auto grey = [](int x, int y) {
    uint8_t v = Pattern(x, y).r;
    return Rgba{v, v, v, 255};
  };
  auto greyAlpha = [](int x, int y) {
    Rgba c = Pattern(x, y);
    // Grey with alpha takes r as grey and g as alpha, matching the two bytes the fixture writes
    // per pixel.
    return Rgba{c.r, c.r, c.r, c.g};
  };
  auto opaque = [](std::function<Rgba(int, int)> f) {
    return [f](int x, int y) {
      Rgba c = f(x, y);
      c.a = 255;
      return c;
    };
  };
  // The palette index cycles through 0..3. fromPalette looks up the colour and gives index 0 alpha
  // 0, index 1 alpha 128 and the rest alpha 255.
  auto index = [](int x, int y) { return (x + 2 * y) % 4; };
  auto fromPalette = [&](int x, int y) {
    png_color p = palette[index(x, y)];
    int i = index(x, y);
    return Rgba{p.red, p.green, p.blue, uint8_t(i < 2 ? paletteAlpha[i] : 255)};
  };

  struct Case {
    const char* name;
    std::string png;
    std::function<Rgba(int, int)> expected;
  } cases[] = {
      {"RGBA", MakePng(w, h, PNG_COLOR_TYPE_RGBA, 8, false, put8(4)), rgb},
      {"RGB has alpha 255", MakePng(w, h, PNG_COLOR_TYPE_RGB, 8, false, put8(3)), opaque(rgb)},
      {"RGBA 16-bit", MakePng(w, h, PNG_COLOR_TYPE_RGBA, 16, false, put16(4)), rgb},
      {"RGBA 16-bit, any samples", MakePng(w, h, PNG_COLOR_TYPE_RGBA, 16, false, putAny16(4)),
       rgbAny16},
      {"grey + alpha 16-bit, any samples",
       MakePng(w, h, PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, putAny16(2)), greyAlphaAny16},
      {"RGBA interlaced", MakePng(w, h, PNG_COLOR_TYPE_RGBA, 8, true, put8(4)), rgb},
      {"grey", MakePng(w, h, PNG_COLOR_TYPE_GRAY, 8, false, put8(1)), grey},
      {"grey 16-bit interlaced", MakePng(w, h, PNG_COLOR_TYPE_GRAY, 16, true, put16(1)), grey},
      {"grey + alpha",
       MakePng(w, h, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false,
               [](int x, int y, std::vector<uint8_t>& row) {
                 row.insert(row.end(), {Pattern(x, y).r, Pattern(x, y).g});
               }),
       greyAlpha},
      {"grey 1-bit",
       MakePng(w, h, PNG_COLOR_TYPE_GRAY, 1, false,
               [](int x, int, std::vector<uint8_t>& row) {
                 // 1-bit grey packs eight pixels per byte, first pixel in the top bit: a new byte
                 // starts at every eighth x, and odd columns set their bit, so they load white.
                 if (x % 8 == 0) row.push_back(0);
                 if (x % 2) row.back() |= 0x80 >> (x % 8);
               }),
       [](int x, int) {
         uint8_t v = x % 2 ? 255 : 0;
         return Rgba{v, v, v, 255};
       }},
      {"palette 8-bit with tRNS",
       MakePng(
           w, h, PNG_COLOR_TYPE_PALETTE, 8, false,
           [&](int x, int y, std::vector<uint8_t>& row) { row.push_back(index(x, y)); }, palette,
           paletteAlpha),
       fromPalette},
      {"palette 2-bit interlaced with tRNS",
       MakePng(
           w, h, PNG_COLOR_TYPE_PALETTE, 2, true,
           [&](int x, int y, std::vector<uint8_t>& row) {
             // 2-bit palette data packs four indices per byte, first in the top two bits: x % 4 of
             // 0 shifts by 6, and x % 4 of 3 shifts by 0.
             if (x % 4 == 0) row.push_back(0);
             row.back() |= index(x, y) << (6 - 2 * (x % 4));
           },
           palette, paletteAlpha),
       fromPalette},
      {"RGB with a tRNS colour key",
       MakePng(w, h, PNG_COLOR_TYPE_RGB, 8, false, put8(3), {}, {}, &key),
       [&](int x, int y) {
         Rgba c = Pattern(x, y);
         // Only (0,0) has the key colour, so it alone becomes transparent.
         c.a = (x == 0 && y == 0) ? 0 : 255;
         return c;
       }},
  };
  for (const Case& c : cases) {
    Loaded b(c.png);
    ASSERT_EQ(b.Width(), w) << c.name;
    ASSERT_EQ(b.Height(), h) << c.name;
    // Without a compression preference set beforehand, every decoded picture is left raw.
    EXPECT_EQ(b.State(), 0) << c.name;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(b.GetPixel(x, y), Argb(c.expected(x, y))) << c.name << " at " << x << "," << y;
  }
}

TEST(Bitmap, PngSavesAlphaAndReadsBackExactly) {
  TGBitmap b;
  Fill(b, 33, 17, true);
  // A fully transparent pixel and a half-transparent one check that alpha and colour both come
  // back exactly.
  b.SetPixel(0, 0, 0x00000000);
  b.SetPixel(1, 0, 0x80FF00FF);
  std::string png = Save(b, ".PNG");  // the extension's case does not matter
  EXPECT_EQ(DetectImageFormat(png), TGImageFormat::Png);
  Loaded c(png);
  // PNG is lossless, so the whole pixel buffer matches byte for byte.
  EXPECT_EQ(*c.Pixels(), *b.Pixels());
}

// ---- JPEG --------------------------------------------------------------------------------

TEST(Bitmap, JpegLoadsOpaqueWithChannelsInPlace) {
  auto quadrants = [](int x, int y) {
    // The source alpha of 0 is dropped by JPEG; the loaded pixels are opaque.
    if (y < 8) return x < 8 ? Rgba{255, 0, 0, 0} : Rgba{0, 255, 0, 0};
    return x < 8 ? Rgba{0, 0, 255, 0} : Rgba{128, 128, 128, 0};
  };
  // Both header forms are tried: a JFIF header, and one that starts directly with a table.
  for (bool jfif : {true, false}) {
    Loaded b(MakeJpeg(16, 16, JCS_RGB, jfif, quadrants));
    ASSERT_EQ(b.Width(), 16);
    // The sample points sit well inside each 8x8 quadrant, away from the borders where lossy
    // coding blends neighbouring colours, so a tolerance of 8 suffices.
    for (auto [x, y] : {std::pair{3, 3}, {12, 3}, {3, 12}, {12, 12}}) {
      uint32_t p = b.GetPixel(x, y);
      Rgba want = quadrants(x, y);
      EXPECT_EQ(p >> 24, 255u);
      EXPECT_NEAR(int(p >> 16 & 0xFF), want.r, 8) << x << "," << y;
      EXPECT_NEAR(int(p >> 8 & 0xFF), want.g, 8) << x << "," << y;
      EXPECT_NEAR(int(p & 0xFF), want.b, 8) << x << "," << y;
    }
  }
  Loaded g(MakeJpeg(8, 8, JCS_GRAYSCALE, true, [](int, int) { return Rgba{90, 0, 0, 0}; }));
  EXPECT_NEAR(int(g.GetPixel(4, 4) & 0xFF), 90, 2);
  EXPECT_EQ(g.GetPixel(4, 4) >> 24, 255u);
  // A grey JPEG loads with equal red, green and blue.
  EXPECT_EQ(g.GetPixel(4, 4) & 0xFF, g.GetPixel(4, 4) >> 16 & 0xFF);

  // CMYK as Adobe stores it (inverted: 255 is no ink): no cyan, full magenta and yellow on
  // the left, half black on the right.
  Loaded k(MakeJpeg(16, 8, JCS_CMYK, false, [](int x, int) {
    return x < 8 ? Rgba{255, 0, 0, 255} : Rgba{255, 255, 255, 128};
  }));
  // The left half should read as opaque red and the right half as mid grey; all four bytes are
  // compared within 4.
  for (auto [x, want] : {std::pair{3, 0xFFFF0000u}, {12, 0xFF808080u}})
    for (int shift : {0, 8, 16, 24})
      EXPECT_NEAR(int(k.GetPixel(x, 4) >> shift & 0xFF), int(want >> shift & 0xFF), 4) << x;
}

TEST(Bitmap, JpegEncoderTakesAQuality) {
  TGBitmap b;
  Fill(b, 64, 64, true);
  b.SetPixel(0, 0, 0xFF000000);
  // File size rises with quality, and the default quality lands between 10 and 100.
  std::string low = Save(b, ".jpg", 10), best = Save(b, ".jpg", 100), normal = Save(b, ".jpg");
  EXPECT_LT(low.size(), normal.size());
  EXPECT_LT(normal.size(), best.size());
  Loaded c(best);
  EXPECT_EQ(c.Width(), 64);
  EXPECT_EQ(c.GetPixel(5, 5) >> 24, 255u);

  TGBitmap flat;
  flat.SetSize(16, 16);
  for (int i = 0; i < 256; ++i) flat.SetPixel(i % 16, i / 16, 0x40C08020);
  // A flat colour at quality 100 comes back within 2 per channel. Its 0x40 alpha is not compared,
  // since JPEG keeps none.
  uint32_t p = Loaded(Save(flat, ".jpg", 100)).GetPixel(7, 7);
  EXPECT_NEAR(int(p >> 16 & 0xFF), 0xC0, 2);
  EXPECT_NEAR(int(p >> 8 & 0xFF), 0x80, 2);
  EXPECT_NEAR(int(p & 0xFF), 0x20, 2);

  // Qualities just outside 1..100 on either side are refused with a message that names the value.
  for (int q : {0, 101}) {
    try {
      Save(b, ".jpg", q);
      ADD_FAILURE() << q;
    } catch (const EGException& e) {
      EXPECT_EQ(e.Message(), Format("JPEG quality %d is out of range; use 1 to 100", q));
    }
  }
}

// ---- JPEG 2000 ---------------------------------------------------------------------------

TEST(Bitmap, Jpeg2000LoadsFromMemoryAndIsOpaqueWithoutAlpha) {
  struct Case {
    const char* name;
    int comps;
    bool jp2;
    std::function<Rgba(int, int)> expected;
  } cases[] = {
      {"JP2 colour", 3, true,
       [](int x, int y) {
         Rgba c = Pattern(x, y);
         c.a = 255;
         return c;
       }},
      {"JP2 colour + alpha", 4, true, Pattern},
      {"codestream grey", 1, false,
       [](int x, int y) {
         uint8_t v = Pattern(x, y).r;
         return Rgba{v, v, v, 255};
       }},
  };
  for (const Case& c : cases) {
    // Every case encodes Pattern; the component count decides which channels survive and whether
    // alpha stays or becomes 255.
    std::string file = MakeJpeg2000(9, 7, c.comps, c.jp2, Pattern);
    EXPECT_EQ(DetectImageFormat(file), TGImageFormat::Jpeg2000) << c.name;
    Loaded b(file);
    ASSERT_EQ(b.Width(), 9) << c.name;
    ASSERT_EQ(b.Height(), 7) << c.name;
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x)
        ASSERT_EQ(b.GetPixel(x, y), Argb(c.expected(x, y))) << c.name << " at " << x << "," << y;
  }
}

// ---- Saving --------------------------------------------------------------------------------

TEST(Bitmap, SaveRefusesWhatItCannotWriteAndKeepsTheOldFile) {
  TGBitmap b;
  Fill(b, 4, 4);
  struct Case {
    const char* ext;
    std::string message;
  } cases[] = {
      {".bmp", "Unknown format: .bmp"},
      {"", "Unknown format: "},
      {".jp2",
       "Cannot save JPEG 2000 pictures: there is no JPEG 2000 encoder; save as .png or .jpg"},
  };
  for (const Case& c : cases) {
    try {
      Save(b, c.ext);
      ADD_FAILURE() << c.ext;
    } catch (const EGException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }

  TGBitmap empty;
  // A height of 0 makes the bitmap empty even with a width of 5, and every saver refuses it with
  // both sizes in the message.
  empty.SetSize(5, 0);
  EXPECT_TRUE(empty.IsEmpty());
  for (const char* ext : {".png", ".jpg", ".spr"}) {
    try {
      Save(empty, ext);
      ADD_FAILURE() << ext;
    } catch (const EGException& e) {
      EXPECT_EQ(e.Message(), "Cannot save an empty picture (5x0); give it a size first");
    }
  }

  auto path = (std::filesystem::temp_directory_path() / "quill_bitmap_test_keep.png").string();
  b.SaveToFile(path);
  std::string before = LoadStringFromFile(path);
  // The refused save leaves the file that was already at the path with its earlier bytes.
  EXPECT_THROW(empty.SaveToFile(path), EGException);
  EXPECT_EQ(LoadStringFromFile(path), before);
  std::filesystem::remove(path);
}

// ---- Storage states, sharing, size --------------------------------------------------------

TEST(Bitmap, SetCompressedKeepsZlibOnlyWhenItSavesEnough) {
  struct Case {
    const char* name;
    int w, h;
    bool noise;
    int state;
  } cases[] = {
      {"64x64 compressible", 64, 64, false, 2},
      {"64x64 noise", 64, 64, true, 1},
      {"63x63 below 16384 bytes", 63, 63, false, 1},
      // 16384 bytes of which 8192 are noise: zlib cannot save 8 KiB.
      {"half noise", 64, 64, true, 1},
  };
  for (Case& c : cases) {
    TGBitmap b;
    Fill(b, c.w, c.h, c.noise);
    // The lower half is zeroed, leaving noise only in the upper 8192 bytes.
    if (std::string(c.name) == "half noise")
      for (int y = 32; y < 64; ++y)
        for (int x = 0; x < 64; ++x) b.SetPixel(x, y, 0);
    std::string raw = *b.Pixels();
    b.SetCompressed(true);
    EXPECT_EQ(b.State(), c.state) << c.name;
    EXPECT_TRUE(b.IsCompressed()) << c.name;
    // Only state 2 stores fewer bytes than the raw buffer.
    EXPECT_EQ(b.StoredBytes().size() < raw.size(), c.state == 2) << c.name;
    // Pixels hands back raw bytes without changing the stored state.
    EXPECT_EQ(*b.Pixels(), raw) << c.name;  // decompressed on the fly
    EXPECT_EQ(b.State(), c.state) << c.name;
    b.SetCompressed(false);
    EXPECT_EQ(b.State(), 0) << c.name;
    EXPECT_EQ(b.StoredBytes(), raw) << c.name;
  }
}

TEST(Bitmap, CompressedBitmapsRefuseSetPixelAndDecompressForGetPixel) {
  TGBitmap b;
  Fill(b, 64, 64);
  uint32_t want = b.GetPixel(10, 20);
  b.SetCompressed(true);
  ASSERT_EQ(b.State(), 2);
  try {
    b.SetPixel(0, 0, 1);
    ADD_FAILURE();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Calling SetPixel is not allowed for compressed bitmaps");
  }
  // GetPixel on a state-2 bitmap decompresses it, leaving the bitmap raw in state 0.
  EXPECT_EQ(b.GetPixel(10, 20), want);
  EXPECT_EQ(b.State(), 0);
  // Reads outside the picture return 0 instead of throwing.
  EXPECT_EQ(b.GetPixel(-1, 0), 0u);
  EXPECT_EQ(b.GetPixel(64, 0), 0u);
  // The bitmap is raw again after GetPixel, so these writes outside the picture are ignored
  // instead of throwing.
  b.SetPixel(64, 0, 7);  // outside: ignored
  b.SetPixel(0, -1, 7);
  EXPECT_EQ(b.GetPixel(63, 0), Argb(Pattern(63 % 9, 0)));
}

TEST(Bitmap, CopiesShareThePixelsUntilOneWrites) {
  TGBitmap a;
  Fill(a, 8, 8);
  a.SetCompressed(true);  // state 1: too small to compress
  TGBitmap b;
  b.Assign(&a);
  EXPECT_EQ(b.State(), 1);
  // Assign shares the same buffer and copies the state.
  EXPECT_EQ(a.Pixels().get(), b.Pixels().get());
  uint32_t old = a.GetPixel(2, 2);
  // The first write gives b its own copy, so a keeps its old pixel.
  b.SetPixel(2, 2, 0xDEADBEEF);
  EXPECT_NE(a.Pixels().get(), b.Pixels().get());
  EXPECT_EQ(a.GetPixel(2, 2), old);
  EXPECT_EQ(b.GetPixel(2, 2), 0xDEADBEEFu);

  // A held view of the pixels does not change under a later write either.
  auto view = b.Pixels();
  // PixelsForWriting also detaches from a view that is still held, so the view keeps the old
  // bytes.
  b.PixelsForWriting()[0] = 0x5A;
  EXPECT_NE((*view)[0], 0x5A);
}

TEST(Bitmap, SetSizeKeepsUnchangedSizesAndChecksLimits) {
  TGBitmap b;
  EXPECT_TRUE(b.IsEmpty());
  b.SetSize(3, 2);
  b.SetPixel(1, 1, 0x12345678);
  b.SetCompressed(true);
  // Setting the same size keeps both the pixels and state 1.
  b.SetSize(3, 2);
  EXPECT_EQ(b.GetPixel(1, 1), 0x12345678u);
  EXPECT_EQ(b.State(), 1);
  // A real change of width resets the bitmap to raw state 0: 4 x 2 pixels at 4 bytes each make 32
  // bytes.
  b.SetWidth(4);
  EXPECT_EQ(b.Height(), 2);
  EXPECT_EQ(b.State(), 0);
  EXPECT_EQ(b.Pixels()->size(), 4u * 2 * 4);
  b.SetHeight(0);
  EXPECT_TRUE(b.IsEmpty());

  // A negative width, a width over 16384 and 16384x16384 are all refused, with the requested size
  // in the message.
  for (auto [w, h] : {std::pair{-1, 5}, {16385, 1}, {16384, 16384}}) {
    try {
      b.SetSize(w, h);
      ADD_FAILURE() << w << "x" << h;
    } catch (const EGException& e) {
      EXPECT_NE(e.Message().find(Format("Picture size %dx%d is", w, h)), std::string::npos);
    }
  }
  // After the refused calls the bitmap keeps its earlier width of 4.
  EXPECT_EQ(b.Width(), 4);
}

TEST(Bitmap, DecodersKeepTheCompressionPreference) {
  TGBitmap source;
  Fill(source, 64, 64);
  std::string png = Save(source, ".png");
  Loaded fresh(png);
  EXPECT_EQ(fresh.State(), 0);

  TGBitmap kept;
  // SetCompressed before loading acts as a preference that the PNG decoder keeps, so the
  // compressible 64x64 pattern ends in state 2.
  kept.SetCompressed(true);
  TGMemoryStream s(png);
  kept.LoadFromStream(s);
  EXPECT_EQ(kept.State(), 2);
  EXPECT_EQ(*kept.Pixels(), *source.Pixels());

  // ".spr" brings its own state.
  TGMemoryStream spr(Save(source, ".spr"));
  // A ".spr" file carries its own state (0 here) and overrides the preference.
  kept.LoadFromStream(spr);
  EXPECT_EQ(kept.State(), 0);
}

// ---- ".spr" --------------------------------------------------------------------------------

TEST(Bitmap, SprBytesAreTheTaggedLayout) {
  TGBitmap b;
  b.SetSize(2, 1);
  b.SetPixel(0, 0, 0xAABBCCDD);
  b.SetPixel(1, 0, 0x01020304);
  const std::string want(
      "\x2E\x53\x50\x52"      // magic
      "\x02\x02"              // width
      "\x02\x01"              // height
      "\x02\x00"              // state
      "\x0A\x08\x00\x00\x00"  // binary block of 8 bytes
      "\xDD\xCC\xBB\xAA\x04\x03\x02\x01",
      23);
  EXPECT_EQ(Save(b, ".spr"), want);

  TGBitmap wide;
  wide.SetSize(300, 1);
  std::string bytes = Save(wide, ".spr");
  EXPECT_EQ(bytes.substr(4, 5), std::string("\x03\x2C\x01\x02\x01", 5));
}

TEST(Bitmap, SprKeepsACompressedBitmapAsItIs) {
  TGBitmap b;
  Fill(b, 64, 64);
  b.SetCompressed(true);
  ASSERT_EQ(b.State(), 2);
  // ".spr" writes the zlib bytes as they stand and records state 2, so the loaded copy stores
  // identical bytes.
  Loaded c(Save(b, ".spr"));
  EXPECT_EQ(c.State(), 2);
  EXPECT_EQ(c.StoredBytes(), b.StoredBytes());
  EXPECT_EQ(*c.Pixels(), *b.Pixels());

  // Pixel data may come as any string value of the tagged encoding.
  std::string raw = *b.Pixels();
  for (uint8_t tag : {vaLString, vaUTF8String}) {
    Loaded d(SprBytes(64, 64, 0, raw, tag));
    EXPECT_EQ(*d.Pixels(), raw) << int(tag);
  }
}

// ---- Damaged input -------------------------------------------------------------------------

TEST(Bitmap, DamagedFilesGiveClearErrorsAndChangeNothing) {
  TGBitmap noisy;
  Fill(noisy, 40, 30, true);
  std::string png = Save(noisy, ".png");
  std::string jpeg = Save(noisy, ".jpg", 90);
  std::string jp2 = MakeJpeg2000(16, 16, 3, true, Pattern);
  std::string raw4(4, '\x11');

  std::string badCrc = png;
  // Flipping bits in the middle of the file breaks a chunk's CRC.
  badCrc[png.size() / 2] ^= 0x55;  // inside IDAT
  std::string badHeaderCrc = png;
  badHeaderCrc[29] ^= 1;  // IHDR's CRC
  std::string widePng = MakePng(20000, 1, PNG_COLOR_TYPE_GRAY, 8, false,
                                [](int, int, std::vector<uint8_t>& row) { row.push_back(0); });
  // A valid header (CRC and all) claiming 4000x4000 over the small picture's data.
  std::string forgedPng = png;
  // Offsets 16 and 20 are IHDR's width and height. The CRC covers the chunk type and 13 data bytes
  // from offset 12 and is stored big-endian at offset 29, so the header passes its CRC check and
  // only the size against the data length can catch the forgery.
  for (int i : {16, 20}) forgedPng.replace(i, 4, std::string("\0\0\x0F\xA0", 4));
  uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(forgedPng.data() + 12), 17);
  for (int i = 0; i < 4; ++i) forgedPng[29 + i] = char(crc >> (24 - 8 * i));
  // JPEG 2000 headers asking for more than a picture here may hold; the decoder would set up
  // bookkeeping for all of it before reading a single pixel.
  auto forgeSiz = [](std::string file, std::vector<std::pair<int, uint32_t>> fields) {
    size_t soc = file.find("\xFF\x4F\xFF\x51");
    for (auto [offset, value] : fields)
      for (int i = 0, n = offset == 40 ? 2 : 4; i < n; ++i)
        file[soc + offset + i] = char(value >> (8 * (n - 1 - i)));
    return file;
  };
  std::string j2k = MakeJpeg2000(16, 16, 3, false, Pattern);
  // A 1000x1000 picture with 1x1 tiles gives 1000 * 1000 = 1000000 tiles.
  std::string jp2Tiles = forgeSiz(jp2, {{8, 1000}, {12, 1000}, {24, 1}, {28, 1}});
  std::string j2kWide = forgeSiz(j2k, {{8, 20000}});
  std::string j2kComps = forgeSiz(j2k, {{40, 5}});
  std::string hugeJpeg = jpeg;
  for (size_t i = 2; i + 8 < hugeJpeg.size(); ++i)
    if (uint8_t(hugeJpeg[i]) == 0xFF && uint8_t(hugeJpeg[i + 1]) == 0xC0) {
      hugeJpeg[i + 5] = '\x4E', hugeJpeg[i + 6] = '\x20';  // height 20000
      break;
    }
  // 16 zero bytes decompress to 4 pixels. That is too few for 3x2 (6 pixels) and too many for 1x2
  // (2 pixels), and cut to 5 bytes the stream ends early even for 2x2.
  std::string zeros = Zlib(std::string(16, '\0'));

  struct Case {
    const char* name;
    std::string bytes;
    std::string part;
  } cases[] = {
      {"truncated PNG", png.substr(0, png.size() / 2), "PNG picture is damaged"},
      {"PNG without its end", png.substr(0, png.size() - 12), "PNG picture is damaged"},
      {"PNG with a bad CRC", badCrc, "PNG picture is damaged"},
      {"PNG with a bad header CRC", badHeaderCrc, "PNG picture is damaged"},
      {"PNG signature only", png.substr(0, 8), "PNG picture is damaged"},
      {"PNG 20000 pixels wide", widePng, "Picture size 20000x1 is out of range"},
      {"PNG claiming 4000x4000", forgedPng, "too short for a 4000x4000 picture"},
      {"truncated JPEG", jpeg.substr(0, jpeg.size() * 3 / 5), "JPEG picture is damaged"},
      {"JPEG cut short but closed with an end marker",
       jpeg.substr(0, jpeg.size() * 3 / 5) + "\xFF\xD9", "JPEG picture is damaged"},
      {"JPEG header only", jpeg.substr(0, 3), "JPEG picture is damaged"},
      {"JPEG claiming 20000 rows", hugeJpeg, "Picture size 40x20000 is out of range"},
      {"JP2 signature and garbage",
       std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) + "garbage!garbage!",
       "JPEG 2000 picture cannot be read"},
      {"codestream and garbage", "\xFF\x4F\xFF\x51" + std::string(40, '\x7F'),
       "JPEG 2000 picture cannot be read"},
      {"JP2 of a million tiles", jp2Tiles, "split into 1000000 tiles"},
      {"codestream 20000 pixels wide", j2kWide, "Picture size 20000x16 is out of range"},
      {"codestream of 5 components", j2kComps, "it has 5 components"},
      {"truncated JP2", jp2.substr(0, jp2.size() * 2 / 3), "JPEG 2000 picture cannot be read"},
      {"spr width 0", SprBytes(0, 1, 0, ""), "Picture size 0x1 is not valid"},
      {"spr negative height", SprBytes(1, -1, 0, raw4), "Picture size 1x-1 is not valid"},
      {"spr too wide", SprBytes(16385, 1, 0, raw4), "Picture size 16385x1 is out of range"},
      {"spr too many pixels", SprBytes(16384, 8192, 0, raw4), "is out of range"},
      {"spr state 3", SprBytes(1, 1, 3, raw4), "storage state 3"},
      {"spr state -1", SprBytes(1, 1, -1, raw4), "storage state -1"},
      {"spr short data", SprBytes(2, 1, 0, raw4), "holds 4 bytes, but a 2x1 picture needs 8"},
      {"spr long data", SprBytes(1, 1, 1, raw4 + raw4), "holds 8 bytes"},
      {"spr compressed too short", SprBytes(3, 2, 2, zeros), "pixel count does not match"},
      {"spr compressed too long", SprBytes(1, 2, 2, zeros), "more pixels than the size says"},
      {"spr compressed garbage", SprBytes(2, 2, 2, "not zlib at all"), "Compressed picture data"},
      {"spr compressed cut", SprBytes(2, 2, 2, zeros.substr(0, 5)), "the data ends early"},
      {"spr integer where data goes", SprBytes(1, 1, 0, "").substr(0, 10) + "\x02\x05",
       "holds no pixel data (value tag 2)"},
      {"spr claims more bytes than it has",
       SprBytes(1, 1, 0, raw4).substr(0, 11) + std::string("\xFF\xFF\xFF\x7F", 4) + raw4,
       ".spr picture is damaged"},
      {"spr ends after the magic", ".SPR", ".spr picture is damaged"},
      {"spr ends in the width", ".SPR\x04\x01", ".spr picture is damaged"},
  };
  // Every case must throw an engine error naming its part and leave the sentinel bitmap as it was.
  for (const Case& c : cases) ExpectRefused(c.bytes, c.part, c.name);
}
