// Fonts from memory, a glyph atlas rasterised with stb_truetype, and text.

#include "gpu/vg/VgInternal.h"

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace halvern::vg
{
// One loaded face: the bytes stb_truetype reads from, whether the deleter frees them, and vertical
// metrics in font units. Callers scale those metrics per use with stbtt_ScaleForPixelHeight.
struct Font
{
    std::string name;
    const unsigned char* data = nullptr;
    int size = 0;
    // Set only after nvgCreateFontMem has accepted the font, so FontDeleter calls std::free only
    // on data whose ownership passed to the context.
    bool freeData = false;
    stbtt_fontinfo info {};
    // Descent is below the baseline and so normally negative. nvgCreateFontMem refuses a font
    // whose ascent minus descent is not positive.
    int ascent = 0, descent = 0, lineGap = 0;
};

void FontDeleter::operator() (Font* f) const
{
    if (f != nullptr && f->freeData)
        std::free (const_cast<unsigned char*> (f->data));
    delete f;
}

// Where one rasterised bitmap sits in the atlas. A width or height of zero means the glyph draws
// nothing: either it is empty, like a space, or it was too big for the atlas.
struct Glyph
{
    int atlasX = 0, atlasY = 0; // top-left of the bitmap (inside its padding)
    int w = 0, h = 0;
    int offX = 0, offY = 0;     // bitmap origin relative to the pen, raster pixels
};

// Shelf packer over the atlas: cells go left to right from (penX, penY), and rowHeight is the
// tallest cell in the current row. layoutText clears it together with GlBackend::clearAtlas, so no
// entry points at atlas space that has been reused.
struct GlyphCache
{
    std::unordered_map<uint64_t, Glyph> glyphs;
    int penX = 0, penY = 0, rowHeight = 0;

    void clear()
    {
        glyphs.clear();
        penX = penY = rowHeight = 0;
    }
};

void GlyphCacheDeleter::operator() (GlyphCache* g) const
{
    delete g;
}
} // namespace halvern::vg

using namespace halvern::vg;

namespace
{
// Glyphs taller than this on the device are rasterised at this height and drawn with their quads
// stretched by k in layoutText. This bounds the size of atlas cells.
constexpr float maxRasterPixels = 256.0f;
constexpr int subpixelSteps = 4; // horizontal glyph positions per pixel

// Big-endian reads, the byte order of TrueType tables.
unsigned readU16 (const unsigned char* p) { return (unsigned) p[0] << 8 | p[1]; }
uint32_t readU32 (const unsigned char* p) { return (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | p[3]; }

// stb_truetype trusts the table directory; check it lies inside the data first.
bool tableDirectoryFits (const unsigned char* data, int size)
{
    // The offset table header is 12 bytes, with the table count at byte 4. Each 16-byte directory
    // record after it holds the table offset at +8 and the length at +12.
    if (size < 12)
        return false;
    const uint32_t tag = readU32 (data);
    if (tag != 0x00010000u && tag != 0x74727565u /* 'true' */ && tag != 0x4F54544Fu /* 'OTTO' */)
        return false;
    const unsigned numTables = readU16 (data + 4);
    // 64-bit arithmetic keeps 16 * numTables and off + len from wrapping. For example, 3 tables
    // need at least 60 bytes.
    if (numTables == 0 || 12 + 16 * (uint64_t) numTables > (uint64_t) size)
        return false;
    for (unsigned i = 0; i < numTables; ++i)
    {
        const unsigned char* rec = data + 12 + 16 * i;
        const uint64_t off = readU32 (rec + 8), len = readU32 (rec + 12);
        if (off + len > (uint64_t) size)
            return false;
    }
    return true;
}

// UTF-8 to code points; malformed sequences become U+FFFD.
std::vector<uint32_t> decodeUtf8 (const char* s, const char* end)
{
    // The lead byte fixes how many continuation bytes follow. For example, C3 A9 gives 0x03, then
    // (0x03 << 6) | 0x29 = 0xE9.
    std::vector<uint32_t> out;
    const auto* p = reinterpret_cast<const unsigned char*> (s);
    const auto* e = reinterpret_cast<const unsigned char*> (end);
    while (p < e)
    {
        const unsigned c = *p;
        int extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) { cp = c; }
        else if ((c & 0xe0) == 0xc0) { cp = c & 0x1f; extra = 1; }
        else if ((c & 0xf0) == 0xe0) { cp = c & 0x0f; extra = 2; }
        else if ((c & 0xf8) == 0xf0) { cp = c & 0x07; extra = 3; }
        else { out.push_back (0xfffd); ++p; continue; }
        ++p;
        bool ok = true;
        for (int i = 0; i < extra; ++i)
        {
            // A missing or wrong continuation byte is not consumed, so it starts the next sequence
            // after one U+FFFD is written.
            if (p >= e || (*p & 0xc0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (*p & 0x3f);
            ++p;
        }
        out.push_back (ok ? cp : 0xfffd);
    }
    return out;
}

Font* currentFont (NVGcontext* ctx)
{
    // fontId may be -1, for instance after nvgFontFace with an unknown name, or any other
    // out-of-range value. Both give null, and text then draws nothing.
    const int id = ctx->state().fontId;
    if (id < 0 || id >= (int) ctx->fonts.size())
        return nullptr;
    return ctx->fonts[(size_t) id].get();
}

// Finds or rasterises a glyph; false when the atlas is full.
bool glyphFor (NVGcontext* ctx, int fontId, Font& font, int glyphIndex, float rasterPx, int subX, Glyph& out)
{
    GlyphCache& cache = *ctx->glyphs;
    // Raster height is keyed in eighths of a pixel, so 13.3 px gives lround(106.4) = 106. The key
    // packs font id into bits 48 to 63, glyph index into 24 to 47, size into 2 to 23 and the
    // subpixel step into 0 to 1.
    const uint64_t sizeKey = (uint64_t) std::lround (rasterPx * 8.0f);
    const uint64_t key = (uint64_t) (fontId & 0xffff) << 48 | (uint64_t) (glyphIndex & 0xffffff) << 24
                       | (sizeKey & 0x3fffff) << 2 | (uint64_t) (subX & 3);
    // subX counts quarter pixels, so subX 3 rasterises the outline shifted 0.75 px to the right.
    const float shift = (float) subX / (float) subpixelSteps;
    const auto it = cache.glyphs.find (key);
    if (it != cache.glyphs.end())
    {
        out = it->second;
        return true;
    }
    const float scale = stbtt_ScaleForPixelHeight (&font.info, rasterPx);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBoxSubpixel (&font.info, glyphIndex, scale, scale, shift, 0.0f, &x0, &y0, &x1, &y1);
    Glyph g;
    g.w = std::max (0, x1 - x0);
    g.h = std::max (0, y1 - y0);
    g.offX = x0;
    g.offY = y0;
    const int dim = ctx->gl->atlasSize();
    // Glyphs with an empty box are cached without taking atlas space.
    if (g.w > 0 && g.h > 0)
    {
        // A one-texel zero border on every side keeps the texels of neighbouring glyphs out of
        // filtered samples at the bitmap's edges.
        const int cw = g.w + 2, ch = g.h + 2;
        if (cw > dim || ch > dim)
        {
            g.w = g.h = 0; // cannot be held: drawn as nothing
        }
        else
        {
            // When the cell does not fit across the atlas, start a new row below the tallest cell
            // of this one.
            if (cache.penX + cw > dim)
            {
                cache.penX = 0;
                cache.penY += cache.rowHeight;
                cache.rowHeight = 0;
            }
            // Atlas full: nothing is cached, and the caller flushes, clears and retries.
            if (cache.penY + ch > dim)
                return false;
            std::vector<unsigned char> cell ((size_t) cw * (size_t) ch, 0);
            // The offset cw + 1 is row 1, column 1 of the zeroed cell, with row stride cw, so the
            // bitmap lands inside the border.
            stbtt_MakeGlyphBitmapSubpixel (&font.info, cell.data() + cw + 1, g.w, g.h, cw, scale, scale, shift, 0.0f, glyphIndex);
            ctx->gl->uploadAtlas (cache.penX, cache.penY, cw, ch, cell.data());
            g.atlasX = cache.penX + 1;
            g.atlasY = cache.penY + 1;
            cache.penX += cw;
            cache.rowHeight = std::max (cache.rowHeight, ch);
        }
    }
    cache.glyphs[key] = g;
    out = g;
    return true;
}

// Lays out (and with draw, draws) one line; returns the aligned start plus advance.
float layoutText (NVGcontext* ctx, float x, float y, const char* string, const char* end, bool draw, float* bounds)
{
    if (ctx == nullptr || string == nullptr)
        return x;
    if (end == nullptr)
        end = string + std::strlen (string);
    Font* font = currentFont (ctx);
    const State& st = ctx->state();
    if (font == nullptr || ! (st.fontSize > 0))
        return x;

    const std::vector<uint32_t> cps = decodeUtf8 (string, end);
    // At this scale, ascent minus descent equals fontSize in user units.
    const float scale = stbtt_ScaleForPixelHeight (&font->info, st.fontSize);
    std::vector<int> glyphs (cps.size());
    std::vector<float> pens (cps.size());
    float advance = 0;
    int prev = -1;
    for (size_t i = 0; i < cps.size(); ++i)
    {
        const int g = stbtt_FindGlyphIndex (&font->info, (int) cps[i]);
        if (prev >= 0)
            advance += (float) stbtt_GetGlyphKernAdvance (&font->info, prev, g) * scale;
        pens[i] = advance;
        int adv = 0, lsb = 0;
        stbtt_GetGlyphHMetrics (&font->info, g, &adv, &lsb);
        advance += (float) adv * scale;
        if (i + 1 < cps.size())
            advance += st.letterSpacing;
        glyphs[i] = g;
        prev = g;
    }

    // Centre wins if both horizontal bits are set. An advance of 40 centred at x 100 starts at 80.
    if ((st.textAlign & NVG_ALIGN_CENTER) != 0)
        x -= advance * 0.5f;
    else if ((st.textAlign & NVG_ALIGN_RIGHT) != 0)
        x -= advance;
    // With asc 12 and desc -4, TOP moves the baseline down by 12, MIDDLE by 4 and BOTTOM up by 4.
    // Baseline alignment leaves y as given.
    const float asc = (float) font->ascent * scale, desc = (float) font->descent * scale;
    if ((st.textAlign & NVG_ALIGN_TOP) != 0)
        y += asc;
    else if ((st.textAlign & NVG_ALIGN_MIDDLE) != 0)
        y += (asc + desc) * 0.5f;
    else if ((st.textAlign & NVG_ALIGN_BOTTOM) != 0)
        y += desc;

    if (bounds != nullptr)
    {
        bounds[0] = x;
        bounds[1] = y - asc;
        bounds[2] = x + advance;
        bounds[3] = y - desc;
    }

    // A scissor that is set (extent not negative) but has zero width or height shows nothing.
    // Layout still returns the advance.
    const bool hidden = st.scissor.extent[0] >= 0 && (st.scissor.extent[0] <= 0 || st.scissor.extent[1] <= 0);
    if (! draw || ! ctx->inFrame || hidden)
        return x + advance;

    const float* t = st.xform;
    // deviceScale is device pixels per user unit, and px is the font height on the device. Below
    // half a pixel, or when not finite, nothing is drawn.
    const float deviceScale = xfAverageScale (t) * ctx->devicePxRatio;
    const float px = st.fontSize * deviceScale;
    if (! (px >= 0.5f) || ! std::isfinite (px))
        return x + advance;
    const float rasterPx = std::min (px, maxRasterPixels);
    // For example, px 300 rasterises at 256, giving k of about 1.17 device pixels per texel.
    const float k = px / rasterPx; // device pixels per raster pixel
    // True when the transform has no rotation or shear and both scales are positive.
    const bool axisAligned = std::fabs (t[1]) < 1e-6f && std::fabs (t[2]) < 1e-6f && t[0] > 0 && t[3] > 0;
    const float ratio = ctx->devicePxRatio;
    const float dim = (float) ctx->gl->atlasSize();
    const int fontId = st.fontId;

    DrawParams params;
    params.paint = st.fill;
    params.alpha = st.alpha;
    params.scissor = st.scissor;

    std::vector<Vertex> quads;
    for (size_t i = 0; i < glyphs.size(); ++i)
    {
        float vx, vy;
        xfPoint (t, x + pens[i], y, vx, vy);
        // Unscaled, axis-aligned text sits on whole device pixels vertically and on
        // quarter pixels horizontally (rasterised with that shift), so glyph texels
        // land on pixel centres and spacing stays even.
        int subX = 0;
        float penDx = vx * ratio, penDy = vy * ratio;
        // Snapping happens only when k is 1, that is px at most 256, so texels are device pixels.
        const bool snap = axisAligned && k == 1.0f;
        if (snap)
        {
            const float fx = std::floor (penDx);
            // For example, penDx 10.9 gives lround(3.6) = 4 steps, which rolls over to subX 0 at
            // pixel 11.
            subX = (int) std::lround ((penDx - fx) * (float) subpixelSteps);
            penDx = fx;
            if (subX == subpixelSteps)
            {
                subX = 0;
                penDx += 1.0f;
            }
            penDy = std::round (penDy);
        }
        Glyph g;
        if (! glyphFor (ctx, fontId, *font, glyphs[i], rasterPx, subX, g))
        {
            // atlas full: draw what uses it, start it afresh, and retry
            ctx->gl->text (params, quads, ctx->viewWidth, ctx->viewHeight, ratio);
            quads.clear();
            ctx->gl->clearAtlas();
            ctx->glyphs->clear();
            // If even an emptied atlas cannot take the glyph, it is skipped.
            if (! glyphFor (ctx, fontId, *font, glyphs[i], rasterPx, subX, g))
                continue;
        }
        if (g.w == 0 || g.h == 0)
            continue;
        float cx[4], cy[4];
        if (axisAligned)
        {
            // Offsets are in raster pixels; times k they become device pixels, and divided by
            // ratio they become view units.
            const float l = (penDx + (float) g.offX * k) / ratio, tp = (penDy + (float) g.offY * k) / ratio;
            const float r = l + (float) g.w * k / ratio, b = tp + (float) g.h * k / ratio;
            cx[0] = l; cy[0] = tp; cx[1] = r; cy[1] = tp; cx[2] = r; cy[2] = b; cx[3] = l; cy[3] = b;
        }
        else
        {
            const float ox[4] = { (float) g.offX, (float) (g.offX + g.w), (float) (g.offX + g.w), (float) g.offX };
            const float oy[4] = { (float) g.offY, (float) g.offY, (float) (g.offY + g.h), (float) (g.offY + g.h) };
            for (int c = 0; c < 4; ++c)
            {
                // Raster offsets go to device pixels through k, then to user units through
                // deviceScale. They are then mapped by the linear part of the transform and added
                // to the pen's view position.
                const float lx = ox[c] * k / deviceScale, ly = oy[c] * k / deviceScale;
                cx[c] = vx + t[0] * lx + t[2] * ly;
                cy[c] = vy + t[1] * lx + t[3] * ly;
            }
        }
        // The UVs cover only the bitmap, not its border.
        const float u0 = (float) g.atlasX / dim, v0 = (float) g.atlasY / dim;
        const float u1 = (float) (g.atlasX + g.w) / dim, v1 = (float) (g.atlasY + g.h) / dim;
        // solidCoverage switches off the fringe ramp; the atlas alpha alone gives coverage.
        const Vertex a { cx[0], cy[0], solidCoverage, solidCoverage, u0, v0 };
        const Vertex b { cx[1], cy[1], solidCoverage, solidCoverage, u1, v0 };
        const Vertex c { cx[2], cy[2], solidCoverage, solidCoverage, u1, v1 };
        const Vertex d { cx[3], cy[3], solidCoverage, solidCoverage, u0, v1 };
        quads.insert (quads.end(), { a, b, c, a, c, d });
    }
    // One draw for the line, plus any flushes made earlier when the atlas filled.
    ctx->gl->text (params, quads, ctx->viewWidth, ctx->viewHeight, ratio);
    return x + advance;
}
} // namespace

int nvgCreateFontMem (NVGcontext* ctx, const char* name, const unsigned char* data, int ndata, int freeData)
{
    // The table directory is checked before stbtt_InitFont reads it.
    if (ctx == nullptr || name == nullptr || data == nullptr || ndata <= 0 || ! tableDirectoryFits (data, ndata))
        return -1;
    std::unique_ptr<Font, FontDeleter> f (new Font());
    // On this and later refusals the unique_ptr deletes the Font while freeData is still false, so
    // the caller's data is not freed.
    if (! stbtt_InitFont (&f->info, data, 0))
        return -1;
    f->name = name;
    f->data = data;
    f->size = ndata;
    stbtt_GetFontVMetrics (&f->info, &f->ascent, &f->descent, &f->lineGap);
    if (f->ascent - f->descent <= 0)
        return -1;
    f->freeData = freeData != 0; // only once accepted: a refused font stays the caller's
    // The glyph cache is created with the first font. Any font id that currentFont accepts
    // therefore implies that ctx->glyphs exists for glyphFor.
    if (ctx->glyphs == nullptr)
        ctx->glyphs.reset (new GlyphCache());
    ctx->fonts.push_back (std::move (f));
    return (int) ctx->fonts.size() - 1;
}

int nvgFindFont (NVGcontext* ctx, const char* name)
{
    if (ctx == nullptr || name == nullptr)
        return -1;
    // The first font with the name wins; later duplicates can be reached only by id.
    for (size_t i = 0; i < ctx->fonts.size(); ++i)
        if (ctx->fonts[i]->name == name)
            return (int) i;
    return -1;
}

void nvgFontSize (NVGcontext* ctx, float size)
{
    // Negative sizes become 0, and layoutText then returns x without drawing.
    if (ctx != nullptr && std::isfinite (size))
        ctx->state().fontSize = std::max (size, 0.0f);
}

void nvgFontFaceId (NVGcontext* ctx, int font)
{
    // Not range-checked here; currentFont treats invalid ids as no font.
    if (ctx != nullptr)
        ctx->state().fontId = font;
}

void nvgFontFace (NVGcontext* ctx, const char* name)
{
    if (ctx != nullptr)
        ctx->state().fontId = nvgFindFont (ctx, name);
}

void nvgTextLetterSpacing (NVGcontext* ctx, float spacing)
{
    if (ctx != nullptr && std::isfinite (spacing))
        ctx->state().letterSpacing = spacing;
}

void nvgTextAlign (NVGcontext* ctx, int align)
{
    if (ctx != nullptr)
        ctx->state().textAlign = align;
}

float nvgText (NVGcontext* ctx, float x, float y, const char* string, const char* end)
{
    return layoutText (ctx, x, y, string, end, true, nullptr);
}

float nvgTextBounds (NVGcontext* ctx, float x, float y, const char* string, const char* end, float* bounds)
{
    return layoutText (ctx, x, y, string, end, false, bounds);
}

void nvgTextMetrics (NVGcontext* ctx, float* ascender, float* descender, float* lineh)
{
    // All three stay 0 without a context or a valid font. Line height is ascent minus descent plus
    // lineGap, scaled to the font size.
    float a = 0, d = 0, l = 0;
    if (ctx != nullptr)
    {
        if (Font* f = currentFont (ctx); f != nullptr)
        {
            const float s = stbtt_ScaleForPixelHeight (&f->info, ctx->state().fontSize);
            a = (float) f->ascent * s;
            d = (float) f->descent * s;
            l = (float) (f->ascent - f->descent + f->lineGap) * s;
        }
    }
    if (ascender != nullptr) *ascender = a;
    if (descender != nullptr) *descender = d;
    if (lineh != nullptr) *lineh = l;
}
