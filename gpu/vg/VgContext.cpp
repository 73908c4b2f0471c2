// State, transforms, paths and the CPU tessellation of fills and strokes.

#include "gpu/vg/VgInternal.h"
#include "gpu/vg/nanovg_gl.h"

#include <algorithm>
#include <cmath>

using namespace halvern::vg;

namespace halvern::vg
{
// Transforms are six floats [a b c d e f] mapping (x, y) to (a*x + c*y + e, b*x + d*y + f), as
// xfPoint applies them; this one maps every point to itself.
void xfIdentity (float* t)
{
    t[0] = 1; t[1] = 0; t[2] = 0; t[3] = 1; t[4] = 0; t[5] = 0;
}

void xfTranslate (float* t, float x, float y)
{
    t[0] = 1; t[1] = 0; t[2] = 0; t[3] = 1; t[4] = x; t[5] = y;
}

void xfThen (float* r, const float* a, const float* b)
{
    // r(p) = b(a(p))
    const float t0 = b[0] * a[0] + b[2] * a[1];
    const float t1 = b[1] * a[0] + b[3] * a[1];
    const float t2 = b[0] * a[2] + b[2] * a[3];
    const float t3 = b[1] * a[2] + b[3] * a[3];
    const float t4 = b[0] * a[4] + b[2] * a[5] + b[4];
    const float t5 = b[1] * a[4] + b[3] * a[5] + b[5];
    // r is written only after all six terms exist, so r may be the same array as a or b;
    // nvgTransform passes the state transform as both r and b. Example: a = translate (5, 0) and b
    // = scale 2 give t4 = 2 * 5 = 10, so the origin lands at (10, 0).
    r[0] = t0; r[1] = t1; r[2] = t2; r[3] = t3; r[4] = t4; r[5] = t5;
}

bool xfInverse (float* inv, const float* t)
{
    // The determinant is taken in double. Below 1e-6 in magnitude the transform counts as
    // singular: inv becomes the identity and the result is false. Example: scale (2, 2) has det 4,
    // so id = 0.25 and r0 = r3 = 0.5.
    const double det = (double) t[0] * t[3] - (double) t[2] * t[1];
    if (det > -1e-6 && det < 1e-6)
    {
        xfIdentity (inv);
        return false;
    }
    const double id = 1.0 / det;
    const float r0 = (float) (t[3] * id);
    const float r1 = (float) (-t[1] * id);
    const float r2 = (float) (-t[2] * id);
    const float r3 = (float) (t[0] * id);
    // The inverse translation: for translate (3, 4) with an identity linear part, r4 = 0*4 - 1*3 =
    // -3 and r5 = 0*3 - 1*4 = -4.
    const float r4 = (float) (((double) t[2] * t[5] - (double) t[3] * t[4]) * id);
    const float r5 = (float) (((double) t[1] * t[4] - (double) t[0] * t[5]) * id);
    inv[0] = r0; inv[1] = r1; inv[2] = r2; inv[3] = r3; inv[4] = r4; inv[5] = r5;
    return true;
}

void xfPoint (const float* t, float x, float y, float& ox, float& oy)
{
    ox = t[0] * x + t[2] * y + t[4];
    oy = t[1] * x + t[3] * y + t[5];
}

float xfAverageScale (const float* t)
{
    // The mean length of the images of the two unit axes: 1 for any rotation, 3 for scale (2, 4).
    // nvgStroke multiplies the user stroke width by it, because path points are already in view
    // space.
    const float sx = std::sqrt (t[0] * t[0] + t[1] * t[1]);
    const float sy = std::sqrt (t[2] * t[2] + t[3] * t[3]);
    return (sx + sy) * 0.5f;
}
} // namespace halvern::vg

NVGcontext::NVGcontext() = default;
NVGcontext::~NVGcontext() = default;

namespace
{
NVGpaint colourPaint (NVGcolor c)
{
    NVGpaint p {};
    xfIdentity (p.xform);
    p.innerColor = c;
    p.outerColor = c;
    p.kind = NVG_PAINT_COLOR;
    return p;
}

bool finite (float v) { return std::isfinite (v); }

SubPath* currentSub (NVGcontext* ctx)
{
    return ctx->path.empty() ? nullptr : &ctx->path.back();
}

void addPoint (NVGcontext* ctx, float vx, float vy)
{
    SubPath* sp = currentSub (ctx);
    if (sp == nullptr)
        return;
    const size_t n = sp->pts.size();
    if (n >= 2)
    {
        const float dx = vx - sp->pts[n - 2], dy = vy - sp->pts[n - 1];
        // Drops a point closer than distTol to the previous one. At a pixel ratio of 1, distTol is
        // 0.01, so (10.005, 10) after (10, 10) is skipped. Nothing is added when no sub-path
        // exists.
        if (dx * dx + dy * dy < ctx->distTol * ctx->distTol)
            return;
    }
    sp->pts.push_back (vx);
    sp->pts.push_back (vy);
}

// A drawing command without a start point opens a sub-path at the current point.
void ensureOpenSub (NVGcontext* ctx)
{
    // An open current sub-path is extended; after a closed one, or with none, a new sub-path
    // starts at lastX/lastY. After nvgClosePath that is the closed sub-path's first point.
    SubPath* sp = currentSub (ctx);
    if (sp != nullptr && ! sp->closed)
        return;
    ctx->path.emplace_back();
    ctx->path.back().pts.push_back (ctx->lastX);
    ctx->path.back().pts.push_back (ctx->lastY);
}

// Adaptive subdivision until the control points lie within tol of the chord.
void flattenCubic (NVGcontext* ctx, float x1, float y1, float x2, float y2, float x3, float y3,
                   float x4, float y4, int depth)
{
    // Only segment end points are added: the start is assumed to be in the sub-path already. dist2
    // is the larger squared distance of the two control points from the chord, or from the start
    // point when the chord has almost no length.
    const float dx = x4 - x1, dy = y4 - y1;
    const float len2 = dx * dx + dy * dy;
    float dist2;
    if (len2 < 1e-12f)
    {
        const float a = (x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1);
        const float b = (x3 - x1) * (x3 - x1) + (y3 - y1) * (y3 - y1);
        dist2 = std::max (a, b);
    }
    else
    {
        // The cross product with the chord, divided by the chord's length, is a signed distance.
        // Example: chord (0, 0) to (10, 0) and control (5, 2): c2 = 5*0 - 2*10 = -20, and 400 /
        // 100 = 4, a distance of 2.
        const float c2 = (x2 - x1) * dy - (y2 - y1) * dx;
        const float c3 = (x3 - x1) * dy - (y3 - y1) * dx;
        dist2 = std::max (c2 * c2, c3 * c3) / len2;
    }
    // Depth 12 bounds a curve at 4096 segments. tessTol is 0.25 / pixel ratio, a quarter of a
    // device pixel in view units.
    if (depth >= 12 || dist2 <= ctx->tessTol * ctx->tessTol)
    {
        addPoint (ctx, x4, y4);
        return;
    }
    // De Casteljau split at t = 0.5: (xm, ym) lies on the curve. The left half is flattened first,
    // so points stay in order.
    const float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
    const float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
    const float x34 = (x3 + x4) * 0.5f, y34 = (y3 + y4) * 0.5f;
    const float x123 = (x12 + x23) * 0.5f, y123 = (y12 + y23) * 0.5f;
    const float x234 = (x23 + x34) * 0.5f, y234 = (y23 + y34) * 0.5f;
    const float xm = (x123 + x234) * 0.5f, ym = (y123 + y234) * 0.5f;
    flattenCubic (ctx, x1, y1, x12, y12, x123, y123, xm, ym, depth + 1);
    flattenCubic (ctx, xm, ym, x234, y234, x34, y34, x4, y4, depth + 1);
}

float signedArea (const std::vector<float>& p)
{
    // The shoelace formula over the x,y pairs, summed in double and wrapping from the last point
    // to the first. The unit square in nvgRect's order sums 0 - 1 - 1 + 0 = -2, an area of -1.
    const size_t n = p.size() / 2;
    double a = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const size_t j = (i + 1) % n;
        a += (double) p[2 * i] * p[2 * j + 1] - (double) p[2 * j] * p[2 * i + 1];
    }
    return (float) (a * 0.5);
}

struct Poly
{
    std::vector<float> pts;
    bool closed;
};

// Copies the sub-paths without a duplicated closing point; with orient, turns each
// to its winding: solid ones get a positive shoelace area (clockwise on a y-down
// screen), holes a negative one.
std::vector<Poly> preparePolys (NVGcontext* ctx, bool orient)
{
    std::vector<Poly> out;
    for (const SubPath& sp : ctx->path)
    {
        Poly p { sp.pts, sp.closed };
        size_t n = p.pts.size() / 2;
        if (n >= 2)
        {
            // A last point within distTol of the first is dropped and the polygon marked closed,
            // whatever the sub-path's own flag said. A stroke then joins there instead of drawing
            // two caps.
            const float dx = p.pts[0] - p.pts[2 * n - 2], dy = p.pts[1] - p.pts[2 * n - 1];
            if (dx * dx + dy * dy < ctx->distTol * ctx->distTol)
            {
                p.pts.resize (2 * (n - 1));
                p.closed = true;
                --n;
            }
        }
        // Fewer than two points remain, as after a lone nvgMoveTo: the polygon is dropped.
        // Two-point polygons survive for strokes.
        if (n < 2)
            continue;
        if (orient && n >= 3)
        {
            const float a = signedArea (p.pts);
            // Any winding other than NVG_CW asks for a positive area. The reversal swaps whole x,y
            // pairs end for end.
            const bool wantPositive = sp.winding != NVG_CW;
            if ((a < 0 && wantPositive) || (a > 0 && ! wantPositive))
            {
                for (size_t i = 0, j = n - 1; i < j; ++i, --j)
                {
                    std::swap (p.pts[2 * i], p.pts[2 * j]);
                    std::swap (p.pts[2 * i + 1], p.pts[2 * j + 1]);
                }
            }
        }
        out.push_back (std::move (p));
    }
    return out;
}

Vertex vtx (float x, float y, float cx, float cy)
{
    // x and y in view space, then the two coverage values that the stroke code calls lateral and
    // lengthwise.
    return Vertex { x, y, cx, cy, 0.5f, 0.5f };
}

void tri (std::vector<Vertex>& v, const Vertex& a, const Vertex& b, const Vertex& c)
{
    v.push_back (a);
    v.push_back (b);
    v.push_back (c);
}

bool scissorHidesAll (const Scissor& s)
{
    // A negative extent[0] means no scissor, as nvgReset sets it. Only a set scissor of zero width
    // or height hides everything: extent (0, 5) returns true, (-1, -1) false.
    return s.extent[0] >= 0 && (s.extent[0] <= 0 || s.extent[1] <= 0);
}

DrawParams drawParams (NVGcontext* ctx, const NVGpaint& paint)
{
    DrawParams p;
    p.paint = paint;
    p.alpha = ctx->state().alpha;
    p.scissor = ctx->state().scissor;
    return p;
}

int curveDivisions (float radius, float arc, float tol)
{
    // da is the angle at which a chord of a circle of radius + tol just touches the radius,
    // keeping the polygon within tol. Example: radius 4 and tol 0.0625 give da ≈ 0.351, so half a
    // turn needs 9 segments. Radii within tol get 2, and the count is clamped to 2..128.
    if (radius <= tol)
        return 2;
    const float da = 2.0f * std::acos (radius / (radius + tol));
    return std::clamp ((int) std::ceil (arc / std::max (da, 1e-3f)), 2, 128);
}

// Whether the polygon turns one way through exactly one full turn (a convex,
// simple outline); collinear points are allowed.
bool convex (const std::vector<float>& p, float sign)
{
    // sign is the orientation the caller expects. A turn against it, a zero-length edge or an
    // exact turn back (cross 0, dot negative) fails at once.
    const size_t n = p.size() / 2;
    double turning = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const size_t h = (i + n - 1) % n, j = (i + 1) % n;
        const float ax = p[2 * i] - p[2 * h], ay = p[2 * i + 1] - p[2 * h + 1];
        const float bx = p[2 * j] - p[2 * i], by = p[2 * j + 1] - p[2 * i + 1];
        const float cross = ax * by - ay * bx, dot = ax * bx + ay * by;
        if (cross * sign < 0 || (ax == 0 && ay == 0) || (cross == 0 && dot < 0)) // a turn back folds the fringe
            return false;
        turning += std::atan2 ((double) cross, (double) dot);
    }
    // The turns must add up to one full turn within 1e-3 radians. A pentagram turns the same way
    // at every point but totals 4π, so it fails here.
    return std::fabs (std::fabs (turning) - 2.0 * M_PI) < 1e-3;
}

// For a convex outline whose inset (inner) outline is still convex the same way
// with every edge pointing as before, appends the inner outline's fan to tris
// (which holds the fringe, if any) and returns true: fan and fringe then tile
// the shape without overlap.
bool convexFan (const std::vector<float>& outline, const std::vector<float>& inner, std::vector<Vertex>& tris)
{
    const size_t n = outline.size() / 2;
    if (n < 3 || inner.size() != outline.size())
        return false;
    const float sign = signedArea (outline) >= 0 ? 1.0f : -1.0f;
    if (! convex (outline, sign) || ! convex (inner, sign))
        return false;
    // Insetting a thin shape can flip an edge. The inner edge then points against its outline edge
    // (dot ≤ 0) and the fan would overlap the fringe, so false sends the fill to the stencil path.
    for (size_t i = 0; i < n; ++i)
    {
        const size_t j = (i + 1) % n;
        const float ox = outline[2 * j] - outline[2 * i], oy = outline[2 * j + 1] - outline[2 * i + 1];
        const float ix = inner[2 * j] - inner[2 * i], iy = inner[2 * j + 1] - inner[2 * i + 1];
        if (ox * ix + oy * iy <= 0)
            return false;
    }
    // A fan from the first inner point: n - 2 triangles, two for a rectangle. Every false return
    // comes before any append, so tris stays unchanged then.
    const Vertex a = vtx (inner[0], inner[1], solidCoverage, solidCoverage);
    for (size_t i = 1; i + 1 < n; ++i)
        tri (tris, a, vtx (inner[2 * i], inner[2 * i + 1], solidCoverage, solidCoverage),
             vtx (inner[2 * i + 2], inner[2 * i + 3], solidCoverage, solidCoverage));
    return true;
}

// ---- stroke tessellation --------------------------------------------------

struct StrokeBuilder
{
    std::vector<Vertex>& out;
    float w2;      // half width of the geometry (stroke half width + half fringe)
    float centre;  // lateral coverage on the centre line
    float edge;    // lateral coverage on the outer edge
    float fringe;
    bool aa;
    float tol;

    // Radius of a fan's rim vertices: between the inscribed and the circumscribed
    // polygon, so the coverage ramp runs close to the true circle.
    float rimRadius (float segmentAngle) const
    {
        // Rim vertices at w2 make an inscribed polygon, and at w2 / cos(θ/2) a circumscribed one;
        // the mean splits the error. Example: θ = π/2 gives r ≈ 0.5 * 2.414 * w2 ≈ 1.207 * w2.
        return w2 * 0.5f * (1.0f + 1.0f / std::cos (segmentAngle * 0.5f));
    }

    // Half-quads either side of the centre line from s to e.
    void body (float sx, float sy, float ex, float ey, float nx, float ny, float lonS, float lonE)
    {
        // nx, ny is the segment's unit normal. lonS and lonE are the lengthwise coverage at the
        // two ends; they differ only along a cap's ramp.
        if (lonS == solidCoverage && lonE == solidCoverage)
        {
            // Without a lengthwise ramp one quad does: two ramps rising from the two
            // edges to twice the centre value; their minimum is the lateral tent.
            const float ox = nx * w2, oy = ny * w2, peak = 2.0f * centre;
            // Example: w2 1.5 and fringe 1 give centre 1.5. Each ramp runs from 0 at its own edge
            // to 3 at the opposite edge, and the two cross at 1.5 on the centre line.
            const Vertex s0 = vtx (sx + ox, sy + oy, edge, peak), s1 = vtx (sx - ox, sy - oy, peak, edge);
            const Vertex e0 = vtx (ex + ox, ey + oy, edge, peak), e1 = vtx (ex - ox, ey - oy, peak, edge);
            tri (out, s0, s1, e1);
            tri (out, s0, e1, e0);
            return;
        }
        // With a lengthwise ramp, each side gets its own quad from the edge to the centre line.
        // The lateral value goes edge, centre, edge while the lengthwise one runs from lonS to
        // lonE.
        for (float side : { 1.0f, -1.0f })
        {
            const float ox = nx * w2 * side, oy = ny * w2 * side;
            const Vertex s0 = vtx (sx + ox, sy + oy, edge, lonS);
            const Vertex s1 = vtx (sx, sy, centre, lonS);
            const Vertex e0 = vtx (ex + ox, ey + oy, edge, lonE);
            const Vertex e1 = vtx (ex, ey, centre, lonE);
            tri (out, s0, s1, e1);
            tri (out, s0, e1, e0);
        }
    }

    // End cap at p, dx/dy pointing away from the line. Returns how far the body
    // should reach beyond p (negative: stop short of p).
    float squareOrButtCap (float px, float py, float dx, float dy, float ext)
    {
        // Without antialiasing there is no ramp: the body just reaches ext beyond p, 0 for butt
        // and the half width for square.
        if (! aa)
            return ext;
        const float nx = -dy, ny = dx;
        // A one-fringe ramp centred on the cap line, with lengthwise coverage falling from 1 at
        // inner to 0 at outer. Example: a butt cap with fringe 1 ramps from -0.5 to +0.5 and
        // returns -0.5, pulling the body's end 0.5 back inside the line.
        const float outer = ext + fringe * 0.5f, inner = ext - fringe * 0.5f;
        body (px + dx * inner, py + dy * inner, px + dx * outer, py + dy * outer, nx, ny, 1.0f, 0.0f);
        return inner;
    }

    void roundCap (float px, float py, float dx, float dy)
    {
        const float nx = -dy, ny = dx;
        // Half a turn from +n through d to -n, fanned from p. The rim carries edge coverage and p
        // carries centre coverage; lengthwise coverage is solid throughout.
        const int n = curveDivisions (w2, (float) M_PI, tol * 0.25f);
        const float r = rimRadius ((float) M_PI / (float) n);
        const Vertex c = vtx (px, py, centre, solidCoverage);
        Vertex prev = vtx (px + nx * r, py + ny * r, edge, solidCoverage);
        for (int k = 1; k <= n; ++k)
        {
            const float a = (float) M_PI * (float) k / (float) n;
            const float ca = std::cos (a), sa = std::sin (a);
            // from +n through +d to -n
            const float rx = nx * ca + dx * sa, ry = ny * ca + dy * sa;
            const Vertex cur = vtx (px + rx * r, py + ry * r, edge, solidCoverage);
            tri (out, c, prev, cur);
            prev = cur;
        }
    }

    void join (float px, float py, float d0x, float d0y, float d1x, float d1y, int type, float miterLimit)
    {
        const float cross = d0x * d1y - d0y * d1x;
        const float dot = d0x * d1x + d0y * d1y;
        // A straight continuation needs no join. A 180° reversal also has cross 0, but its dot is
        // negative, so it still gets one.
        if (std::fabs (cross) < 1e-6f && dot > 0)
            return;
        // Only the outer side of the corner is filled, where the two bodies leave a wedge. n0 and
        // n1 are the segments' normals on that side.
        const float s = cross > 0 ? -1.0f : 1.0f; // outer side
        const float n0x = -d0y * s, n0y = d0x * s;
        const float n1x = -d1y * s, n1y = d1x * s;
        const Vertex c = vtx (px, py, centre, solidCoverage);
        const Vertex a = vtx (px + n0x * w2, py + n0y * w2, edge, solidCoverage);
        const Vertex b = vtx (px + n1x * w2, py + n1y * w2, edge, solidCoverage);

        if (type == NVG_ROUND)
        {
            const float a0 = std::atan2 (n0y, n0x);
            float delta = std::atan2 (n1y, n1x) - a0;
            while (delta > (float) M_PI) delta -= 2.0f * (float) M_PI;
            while (delta < -(float) M_PI) delta += 2.0f * (float) M_PI;
            if (std::fabs (delta) > (float) M_PI - 1e-4f)
            {
                // a U-turn: go round the far side, ahead of the incoming line
                const float mid = a0 + delta * 0.5f;
                if (std::cos (mid) * d0x + std::sin (mid) * d0y < 0)
                    delta = -delta;
            }
            const int n = curveDivisions (w2, std::fabs (delta), tol * 0.25f);
            const float r = rimRadius (std::fabs (delta) / (float) n);
            Vertex prev = vtx (px + n0x * r, py + n0y * r, edge, solidCoverage);
            for (int k = 1; k <= n; ++k)
            {
                const float ang = a0 + delta * (float) k / (float) n;
                const Vertex cur = vtx (px + std::cos (ang) * r, py + std::sin (ang) * r, edge, solidCoverage);
                tri (out, c, prev, cur);
                prev = cur;
            }
            return;
        }
        if (type == NVG_MITER)
        {
            // m is the mean of the unit normals. Its length is the cosine of half their angle, the
            // tip lies w2 / |m| out and the miter ratio is 1 / |m|. Example: a right angle with n0
            // (1, 0) and n1 (0, 1) gives m2 0.5, ratio 1.414 and the tip at (w2, w2).
            const float mx = (n0x + n1x) * 0.5f, my = (n0y + n1y) * 0.5f;
            const float m2 = mx * mx + my * my;
            if (m2 > 1e-12f && 1.0f / std::sqrt (m2) <= miterLimit)
            {
                const Vertex tip = vtx (px + mx * w2 / m2, py + my * w2 / m2, edge, solidCoverage);
                tri (out, c, a, tip);
                tri (out, c, tip, b);
                return;
            }
        }
        // Bevel: used for NVG_BEVEL, for miters beyond the limit, and where the normals cancel (m2
        // ≈ 0).
        tri (out, c, a, b);
    }
};

void strokePoly (StrokeBuilder& sb, const Poly& poly, int cap, int joinType, float miterLimit)
{
    const size_t n = poly.pts.size() / 2;
    // A closed polygon needs three points; a closed two-point one is stroked as an open segment
    // with caps. Segment i runs from point i to i + 1, and the last segment of a closed polygon
    // wraps to point 0.
    const bool closed = poly.closed && n >= 3;
    const size_t segs = closed ? n : n - 1;
    std::vector<float> dirs (2 * segs), lens (segs);
    for (size_t i = 0; i < segs; ++i)
    {
        const size_t j = (i + 1) % n;
        float dx = poly.pts[2 * j] - poly.pts[2 * i], dy = poly.pts[2 * j + 1] - poly.pts[2 * i + 1];
        const float l = std::sqrt (dx * dx + dy * dy);
        // Zero-length segments keep length 0 and a zero direction; both loops below skip them.
        if (l > 0) { dx /= l; dy /= l; }
        dirs[2 * i] = dx; dirs[2 * i + 1] = dy; lens[i] = l;
    }

    for (size_t i = 0; i < segs; ++i)
    {
        const size_t j = (i + 1) % n;
        const float dx = dirs[2 * i], dy = dirs[2 * i + 1];
        if (lens[i] <= 0)
            continue;
        float sx = poly.pts[2 * i], sy = poly.pts[2 * i + 1];
        float ex = poly.pts[2 * j], ey = poly.pts[2 * j + 1];
        // Only open polylines get caps: the start cap faces backwards (-d) and the end cap
        // forwards, and a single segment gets both. The returned reach moves that end of the body
        // along the line.
        if (! closed && i == 0)
        {
            if (cap == NVG_ROUND)
                sb.roundCap (sx, sy, -dx, -dy);
            else
            {
                // For a square cap, w2 less half a fringe is the plain half width, so the cap
                // reaches half the stroke width beyond the point.
                const float reach = sb.squareOrButtCap (sx, sy, -dx, -dy, cap == NVG_SQUARE ? sb.w2 - (sb.aa ? sb.fringe * 0.5f : 0.0f) : 0.0f);
                sx -= dx * reach; sy -= dy * reach;
            }
        }
        if (! closed && i == segs - 1)
        {
            if (cap == NVG_ROUND)
                sb.roundCap (ex, ey, dx, dy);
            else
            {
                const float reach = sb.squareOrButtCap (ex, ey, dx, dy, cap == NVG_SQUARE ? sb.w2 - (sb.aa ? sb.fringe * 0.5f : 0.0f) : 0.0f);
                ex += dx * reach; ey += dy * reach;
            }
        }
        // a body shorter than its caps' fringes collapses to its middle
        if ((ex - sx) * dx + (ey - sy) * dy < 0)
        {
            // Example: a butt-capped segment 0.6 long with fringe 1 has each end pulled in 0.5.
            // The ends cross, so both move to the midpoint and the cap ramps cover the segment.
            const float mx = (sx + ex) * 0.5f, my = (sy + ey) * 0.5f;
            sx = ex = mx; sy = ey = my;
        }
        sb.body (sx, sy, ex, ey, -dy, dx, solidCoverage, solidCoverage);
    }

    // joins: vertex v sits between segment v - 1 and segment v
    for (size_t v = closed ? 0 : 1; v < (closed ? n : n - 1); ++v)
    {
        // in is the segment ending at v and outSeg the one starting there. For v = 0 on a closed
        // polygon, in is the closing segment segs - 1; open polylines skip their end points, which
        // have caps.
        const size_t in = (v + segs - 1) % segs, outSeg = v % segs;
        if (lens[in] <= 0 || lens[outSeg] <= 0)
            continue;
        sb.join (poly.pts[2 * v], poly.pts[2 * v + 1], dirs[2 * in], dirs[2 * in + 1],
                 dirs[2 * outSeg], dirs[2 * outSeg + 1], joinType, miterLimit);
    }
}
} // namespace

// ---- frame ------------------------------------------------------------------

void nvgBeginFrame (NVGcontext* ctx, float windowWidth, float windowHeight, float devicePixelRatio)
{
    // Invalid pixel ratios fall back to 1. Every tolerance scales with 1 / ratio to stay fixed in
    // device pixels: at ratio 2, tessTol is 0.125, distTol 0.005 and fringe 0.5.
    if (ctx == nullptr)
        return;
    if (! (devicePixelRatio > 0) || ! finite (devicePixelRatio))
        devicePixelRatio = 1;
    ctx->viewWidth = std::max (windowWidth, 1.0f);
    ctx->viewHeight = std::max (windowHeight, 1.0f);
    ctx->devicePxRatio = devicePixelRatio;
    ctx->tessTol = 0.25f / devicePixelRatio;
    ctx->distTol = 0.01f / devicePixelRatio;
    ctx->fringe = 1.0f / devicePixelRatio;
    // States saved in an earlier frame are dropped, the base state is reset and the path is
    // cleared.
    ctx->stateCount = 1;
    nvgReset (ctx);
    ctx->path.clear();
    // A second nvgBeginFrame without nvgEndFrame resets state and path but starts no second
    // backend frame.
    if (! ctx->inFrame)
        ctx->gl->beginFrame();
    ctx->inFrame = true;
}

void nvgEndFrame (NVGcontext* ctx)
{
    // Outside a frame this does nothing. nvgFill, nvgStroke and nvgFillToBaseline also return at
    // once while inFrame is false.
    if (ctx == nullptr || ! ctx->inFrame)
        return;
    ctx->gl->endFrame();
    ctx->inFrame = false;
}

// ---- colours ----------------------------------------------------------------

NVGcolor nvgRGB (unsigned char r, unsigned char g, unsigned char b) { return nvgRGBA (r, g, b, 255); }
NVGcolor nvgRGBf (float r, float g, float b) { return nvgRGBAf (r, g, b, 1.0f); }

NVGcolor nvgRGBA (unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    // Each byte maps to 0..1: 255 gives 1.0 and 128 about 0.502.
    return NVGcolor { r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f };
}

NVGcolor nvgRGBAf (float r, float g, float b, float a)
{
    return NVGcolor { r, g, b, a };
}

// ---- state ------------------------------------------------------------------

void nvgSave (NVGcontext* ctx)
{
    // The new top state starts as a copy of the one below it. Saves beyond maxStates are ignored.
    if (ctx == nullptr || ctx->stateCount >= maxStates)
        return;
    ctx->states[ctx->stateCount] = ctx->states[ctx->stateCount - 1];
    ++ctx->stateCount;
}

void nvgRestore (NVGcontext* ctx)
{
    // The base state is never popped.
    if (ctx == nullptr || ctx->stateCount <= 1)
        return;
    --ctx->stateCount;
}

void nvgReset (NVGcontext* ctx)
{
    if (ctx == nullptr)
        return;
    // Only the top state is reset. Defaults: white fill, black 1-unit stroke, miter joins with
    // limit 10, butt caps, full alpha, identity transform, no scissor, 16-unit text aligned left
    // on the baseline, font 0.
    State& s = ctx->state();
    s.fill = colourPaint (nvgRGBA (255, 255, 255, 255));
    s.stroke = colourPaint (nvgRGBA (0, 0, 0, 255));
    s.strokeWidth = 1.0f;
    s.miterLimit = 10.0f;
    s.lineJoin = NVG_MITER;
    s.lineCap = NVG_BUTT;
    s.alpha = 1.0f;
    xfIdentity (s.xform);
    xfIdentity (s.scissor.xform);
    s.scissor.extent[0] = -1.0f;
    s.scissor.extent[1] = -1.0f;
    s.fontSize = 16.0f;
    s.letterSpacing = 0.0f;
    s.textAlign = NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE;
    s.fontId = 0;
}

void nvgGlobalAlpha (NVGcontext* ctx, float alpha)
{
    // Non-finite values are ignored; others are clamped to 0..1.
    if (ctx != nullptr && finite (alpha))
        ctx->state().alpha = std::clamp (alpha, 0.0f, 1.0f);
}

void nvgStrokeColor (NVGcontext* ctx, NVGcolor color)
{
    if (ctx != nullptr)
        ctx->state().stroke = colourPaint (color);
}

void nvgStrokePaint (NVGcontext* ctx, NVGpaint paint)
{
    if (ctx == nullptr)
        return;
    State& s = ctx->state();
    s.stroke = paint;
    // The paint's own transform acts first and the current transform after, so a paint built in
    // user coordinates follows the path. The composition is fixed at this call, so later transform
    // changes do not move the paint.
    xfThen (s.stroke.xform, paint.xform, s.xform);
}

void nvgFillColor (NVGcontext* ctx, NVGcolor color)
{
    if (ctx != nullptr)
        ctx->state().fill = colourPaint (color);
}

void nvgFillPaint (NVGcontext* ctx, NVGpaint paint)
{
    if (ctx == nullptr)
        return;
    State& s = ctx->state();
    s.fill = paint;
    xfThen (s.fill.xform, paint.xform, s.xform);
}

void nvgMiterLimit (NVGcontext* ctx, float limit)
{
    if (ctx != nullptr && finite (limit))
        ctx->state().miterLimit = std::max (limit, 1.0f);
}

void nvgStrokeWidth (NVGcontext* ctx, float size)
{
    if (ctx != nullptr && finite (size))
        ctx->state().strokeWidth = std::max (size, 0.0f);
}

void nvgLineCap (NVGcontext* ctx, int cap)
{
    if (ctx != nullptr && (cap == NVG_BUTT || cap == NVG_ROUND || cap == NVG_SQUARE))
        ctx->state().lineCap = cap;
}

void nvgLineJoin (NVGcontext* ctx, int join)
{
    if (ctx != nullptr && (join == NVG_MITER || join == NVG_ROUND || join == NVG_BEVEL))
        ctx->state().lineJoin = join;
}

// ---- transforms -------------------------------------------------------------

void nvgResetTransform (NVGcontext* ctx)
{
    if (ctx != nullptr)
        xfIdentity (ctx->state().xform);
}

void nvgTransform (NVGcontext* ctx, float a, float b, float c, float d, float e, float f)
{
    if (ctx == nullptr || ! (finite (a) && finite (b) && finite (c) && finite (d) && finite (e) && finite (f)))
        return;
    const float t[6] = { a, b, c, d, e, f };
    State& s = ctx->state();
    // The new transform acts first, then the existing one: r(p) = s(t(p)). Example: nvgTranslate
    // (10, 0) then nvgScale (2, 2) sends (1, 0) to (2, 0) and then to (12, 0).
    xfThen (s.xform, t, s.xform);
}

void nvgTranslate (NVGcontext* ctx, float x, float y)
{
    nvgTransform (ctx, 1, 0, 0, 1, x, y);
}

void nvgRotate (NVGcontext* ctx, float angle)
{
    // The angle is in radians; a positive angle turns x towards y, which is clockwise on a y-down
    // screen.
    const float c = std::cos (angle), s = std::sin (angle);
    nvgTransform (ctx, c, s, -s, c, 0, 0);
}

void nvgScale (NVGcontext* ctx, float x, float y)
{
    nvgTransform (ctx, x, 0, 0, y, 0, 0);
}

void nvgCurrentTransform (NVGcontext* ctx, float* xform6)
{
    if (ctx == nullptr || xform6 == nullptr)
        return;
    std::copy (ctx->state().xform, ctx->state().xform + 6, xform6);
}

// ---- images -----------------------------------------------------------------

int nvgCreateImageRGBA (NVGcontext* ctx, int w, int h, int imageFlags, const unsigned char* data)
{
    // Returns -1 for a null context, null data or a non-positive size; otherwise the backend's id.
    if (ctx == nullptr || data == nullptr || w <= 0 || h <= 0)
        return -1;
    return ctx->gl->createImage (w, h, imageFlags, data);
}

void nvgUpdateImage (NVGcontext* ctx, int image, const unsigned char* data)
{
    if (ctx != nullptr && data != nullptr)
        ctx->gl->updateImage (image, data);
}

void nvgImageSize (NVGcontext* ctx, int image, int* w, int* h)
{
    int iw = 0, ih = 0;
    if (ctx != nullptr)
        ctx->gl->imageSize (image, iw, ih);
    if (w != nullptr) *w = iw;
    if (h != nullptr) *h = ih;
}

void nvgDeleteImage (NVGcontext* ctx, int image)
{
    if (ctx != nullptr)
        ctx->gl->deleteImage (image);
}

// ---- paints -----------------------------------------------------------------

NVGpaint nvgLinearGradient (NVGcontext*, float sx, float sy, float ex, float ey, NVGcolor icol, NVGcolor ocol)
{
    NVGpaint p {};
    // The paint transform's x axis runs from the start point along the gradient, and extent[0]
    // holds its length. Example: (0, 0) to (0, 10) gives axis (0, 1) and extent 10. A gradient
    // shorter than 1e-4 points straight down.
    float dx = ex - sx, dy = ey - sy;
    const float len = std::sqrt (dx * dx + dy * dy);
    if (len > 1e-4f) { dx /= len; dy /= len; }
    else { dx = 0; dy = 1; }
    p.xform[0] = dx; p.xform[1] = dy;
    p.xform[2] = -dy; p.xform[3] = dx;
    p.xform[4] = sx; p.xform[5] = sy;
    p.extent[0] = std::max (len, 1e-4f);
    p.extent[1] = 1;
    p.innerColor = icol;
    p.outerColor = ocol;
    p.kind = NVG_PAINT_LINEAR;
    return p;
}

NVGpaint nvgRadialGradient (NVGcontext*, float cx, float cy, float inr, float outr, NVGcolor icol, NVGcolor ocol)
{
    // radius is the inner radius and feather the gap to the outer one, at least 1e-4. Example:
    // inner 5 and outer 15 give radius 5 and feather 10.
    NVGpaint p {};
    xfTranslate (p.xform, cx, cy);
    p.radius = std::max (inr, 0.0f);
    p.feather = std::max (outr - p.radius, 1e-4f);
    p.extent[0] = p.extent[1] = 1;
    p.innerColor = icol;
    p.outerColor = ocol;
    p.kind = NVG_PAINT_RADIAL;
    return p;
}

NVGpaint nvgImagePattern (NVGcontext*, float ox, float oy, float ex, float ey, float angle, int image, float alpha)
{
    NVGpaint p {};
    // Rotates by angle about the pattern origin, then translates to (ox, oy). The alpha is clamped
    // to 0..1 and carried in a white paint colour.
    const float c = std::cos (angle), s = std::sin (angle);
    p.xform[0] = c; p.xform[1] = s; p.xform[2] = -s; p.xform[3] = c; p.xform[4] = ox; p.xform[5] = oy;
    p.extent[0] = ex;
    p.extent[1] = ey;
    p.innerColor = p.outerColor = NVGcolor { 1, 1, 1, std::clamp (alpha, 0.0f, 1.0f) };
    p.image = image;
    p.kind = NVG_PAINT_IMAGE;
    return p;
}

// ---- scissor ----------------------------------------------------------------

void nvgScissor (NVGcontext* ctx, float x, float y, float w, float h)
{
    if (ctx == nullptr || ! (finite (x) && finite (y) && finite (w) && finite (h)))
        return;
    State& s = ctx->state();
    w = std::max (w, 0.0f);
    h = std::max (h, 0.0f);
    float t[6];
    // Stored as a transform to the rectangle's centre plus half-extents, composed with the current
    // transform. Example: (10, 20, 100, 50) under identity gives centre (60, 45) and extent (50,
    // 25). Negative sizes become 0, which hides everything.
    xfTranslate (t, x + w * 0.5f, y + h * 0.5f);
    xfThen (s.scissor.xform, t, s.xform);
    s.scissor.extent[0] = w * 0.5f;
    s.scissor.extent[1] = h * 0.5f;
}

int nvgCurrentScissor (NVGcontext* ctx, float& x, float& y, float& w, float& h)
{
    if (ctx == nullptr)
        return 0;
    const State& s = ctx->state();
    if (s.scissor.extent[0] < 0)
        return 0;
    // Maps the scissor into the current user space and returns the axis-aligned box around it.
    // Example: (0, 0, 10, 10) set under scale 2 reads back under identity as x 0 and w 20, because
    // it keeps its place in view space.
    float inv[6], m[6];
    xfInverse (inv, s.xform);
    xfThen (m, s.scissor.xform, inv);
    const float ex = s.scissor.extent[0], ey = s.scissor.extent[1];
    // Half-extents of a transformed rectangle's bounding box: extent (5, 5) rotated 45° gives 5 *
    // 0.707 + 5 * 0.707 ≈ 7.07.
    const float tex = ex * std::fabs (m[0]) + ey * std::fabs (m[2]);
    const float tey = ex * std::fabs (m[1]) + ey * std::fabs (m[3]);
    x = m[4] - tex;
    y = m[5] - tey;
    w = tex * 2.0f;
    h = tey * 2.0f;
    return 1;
}

void nvgIntersectScissor (NVGcontext* ctx, float x, float y, float w, float h)
{
    if (ctx == nullptr || ! (finite (x) && finite (y) && finite (w) && finite (h)))
        return;
    float px, py, pw, ph;
    if (! nvgCurrentScissor (ctx, px, py, pw, ph))
    {
        nvgScissor (ctx, x, y, w, h);
        return;
    }
    // The intersection is taken in current user space with the box around the old scissor.
    // Disjoint rectangles leave a zero size, which hides everything.
    const float minX = std::max (px, x), minY = std::max (py, y);
    const float maxX = std::min (px + pw, x + std::max (w, 0.0f));
    const float maxY = std::min (py + ph, y + std::max (h, 0.0f));
    nvgScissor (ctx, minX, minY, std::max (0.0f, maxX - minX), std::max (0.0f, maxY - minY));
}

void nvgResetScissor (NVGcontext* ctx)
{
    if (ctx == nullptr)
        return;
    State& s = ctx->state();
    xfIdentity (s.scissor.xform);
    s.scissor.extent[0] = s.scissor.extent[1] = -1.0f;
}

// ---- paths ------------------------------------------------------------------

void nvgBeginPath (NVGcontext* ctx)
{
    // Fill and stroke leave the path in place, so one path can be filled and then stroked.
    if (ctx != nullptr)
        ctx->path.clear();
}

void nvgMoveTo (NVGcontext* ctx, float x, float y)
{
    if (ctx == nullptr)
        return;
    float vx, vy;
    // Points are transformed to view space as they are added; later transform changes do not move
    // them. Non-finite results drop the call.
    xfPoint (ctx->state().xform, x, y, vx, vy);
    if (! finite (vx) || ! finite (vy))
        return;
    ctx->path.emplace_back();
    ctx->path.back().pts = { vx, vy };
    ctx->lastX = vx;
    ctx->lastY = vy;
}

void nvgLineTo (NVGcontext* ctx, float x, float y)
{
    if (ctx == nullptr)
        return;
    float vx, vy;
    xfPoint (ctx->state().xform, x, y, vx, vy);
    if (! finite (vx) || ! finite (vy))
        return;
    ensureOpenSub (ctx);
    addPoint (ctx, vx, vy);
    ctx->lastX = vx;
    ctx->lastY = vy;
}

void nvgBezierTo (NVGcontext* ctx, float c1x, float c1y, float c2x, float c2y, float x, float y)
{
    if (ctx == nullptr)
        return;
    const float* t = ctx->state().xform;
    float ax, ay, bx, by, ex, ey;
    xfPoint (t, c1x, c1y, ax, ay);
    xfPoint (t, c2x, c2y, bx, by);
    xfPoint (t, x, y, ex, ey);
    if (! (finite (ax) && finite (ay) && finite (bx) && finite (by) && finite (ex) && finite (ey)))
        return;
    ensureOpenSub (ctx);
    // Flattening works in view space, so the tolerance is in device-scaled units whatever the user
    // transform.
    flattenCubic (ctx, ctx->lastX, ctx->lastY, ax, ay, bx, by, ex, ey, 0);
    ctx->lastX = ex;
    ctx->lastY = ey;
}

void nvgQuadTo (NVGcontext* ctx, float cx, float cy, float x, float y)
{
    if (ctx == nullptr)
        return;
    float inv[6], sx, sy;
    // The inverse takes the view-space start back to user space. There the quadratic becomes a
    // cubic with its controls two thirds of the way to the control point. Example: (0, 0) via (3,
    // 3) to (6, 0) gives controls (2, 2) and (4, 2).
    xfInverse (inv, ctx->state().xform);
    xfPoint (inv, ctx->lastX, ctx->lastY, sx, sy);
    nvgBezierTo (ctx, sx + 2.0f / 3.0f * (cx - sx), sy + 2.0f / 3.0f * (cy - sy),
                 x + 2.0f / 3.0f * (cx - x), y + 2.0f / 3.0f * (cy - y), x, y);
}

void nvgClosePath (NVGcontext* ctx)
{
    SubPath* sp = ctx != nullptr ? currentSub (ctx) : nullptr;
    if (sp == nullptr)
        return;
    sp->closed = true;
    // No closing point is added. The current point returns to the start, so the next command opens
    // a new sub-path there.
    ctx->lastX = sp->pts[0];
    ctx->lastY = sp->pts[1];
}

void nvgPathWinding (NVGcontext* ctx, int dir)
{
    SubPath* sp = ctx != nullptr ? currentSub (ctx) : nullptr;
    // Affects only the current sub-path. preparePolys orients it by this value: NVG_CW wants a
    // negative area, anything else a positive one.
    if (sp != nullptr && (dir == NVG_CCW || dir == NVG_CW))
        sp->winding = dir;
}

void nvgRect (NVGcontext* ctx, float x, float y, float w, float h)
{
    // The corners run down, across and back up. With positive w and h that is a negative shoelace
    // area, which preparePolys reverses unless the sub-path is marked NVG_CW.
    nvgMoveTo (ctx, x, y);
    nvgLineTo (ctx, x, y + h);
    nvgLineTo (ctx, x + w, y + h);
    nvgLineTo (ctx, x + w, y);
    nvgClosePath (ctx);
}

void nvgEllipse (NVGcontext* ctx, float cx, float cy, float rx, float ry)
{
    const float k = 0.5522847498f; // cubic approximation of a quarter circle
    nvgMoveTo (ctx, cx - rx, cy);
    nvgBezierTo (ctx, cx - rx, cy + ry * k, cx - rx * k, cy + ry, cx, cy + ry);
    nvgBezierTo (ctx, cx + rx * k, cy + ry, cx + rx, cy + ry * k, cx + rx, cy);
    nvgBezierTo (ctx, cx + rx, cy - ry * k, cx + rx * k, cy - ry, cx, cy - ry);
    nvgBezierTo (ctx, cx - rx * k, cy - ry, cx - rx, cy - ry * k, cx - rx, cy);
    nvgClosePath (ctx);
}

void nvgCircle (NVGcontext* ctx, float cx, float cy, float r)
{
    nvgEllipse (ctx, cx, cy, r, r);
}

void nvgFill (NVGcontext* ctx)
{
    // Polygons are offset half a fringe inwards and outwards along each point's miter normal, and
    // the strip between the offsets becomes the fringe. One convex polygon is drawn as a fan;
    // anything else goes through stencil trapezoids and a cover quad.
    if (ctx == nullptr || ! ctx->inFrame)
        return;
    const State& st = ctx->state();
    if (scissorHidesAll (st.scissor))
        return;
    const std::vector<Poly> polys = preparePolys (ctx, true);
    const bool aa = (ctx->flags & NVG_ANTIALIAS) != 0;
    // Without antialiasing half is 0: inner and outer equal the polygon and no fringe is built.
    const float half = aa ? ctx->fringe * 0.5f : 0.0f;

    // geometry buffers keep their capacity from call to call
    std::vector<Vertex>& stencil = ctx->scratch[0];
    std::vector<Vertex>& fringe = ctx->scratch[1];
    stencil.clear();
    fringe.clear();
    std::vector<std::vector<float>> innerPolys;
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (const Poly& p : polys)
    {
        const size_t n = p.pts.size() / 2;
        // Two-point polygons enclose nothing. Open sub-paths are filled as if closed, wrapping
        // from the last point to the first.
        if (n < 3)
            continue;
        std::vector<float> inner (2 * n), outer (2 * n);
        for (size_t i = 0; i < n; ++i)
        {
            const size_t h = (i + n - 1) % n, j = (i + 1) % n;
            const float x = p.pts[2 * i], y = p.pts[2 * i + 1];
            // outward normals (dy, -dx) of the edges before and after this point
            float ax = p.pts[2 * i] - p.pts[2 * h], ay = p.pts[2 * i + 1] - p.pts[2 * h + 1];
            float bx = p.pts[2 * j] - x, by = p.pts[2 * j + 1] - y;
            const float la = std::sqrt (ax * ax + ay * ay), lb = std::sqrt (bx * bx + by * by);
            if (la > 0) { ax /= la; ay /= la; }
            if (lb > 0) { bx /= lb; by /= lb; }
            // Dividing m by its squared length makes its projection on each normal 1, so the point
            // lies on both offset edges. Example: a right angle gives m (0.5, 0.5) and m2 0.5,
            // which scales it to (1, 1). At a reversal (m2 ≤ 1e-6) the point barely moves.
            float mx = (ay + by) * 0.5f, my = (-ax - bx) * 0.5f;
            const float m2 = mx * mx + my * my;
            if (m2 > 1e-6f)
            {
                // reach the offset line of both edges, but not beyond 4 fringes
                const float sc = std::min (1.0f / m2, 16.0f);
                mx *= sc; my *= sc;
            }
            inner[2 * i] = x - mx * half;
            inner[2 * i + 1] = y - my * half;
            outer[2 * i] = x + mx * half;
            outer[2 * i + 1] = y + my * half;
            minX = std::min (minX, outer[2 * i]);
            maxX = std::max (maxX, outer[2 * i]);
            minY = std::min (minY, outer[2 * i + 1]);
            maxY = std::max (maxY, outer[2 * i + 1]);
        }
        if (aa)
        {
            for (size_t i = 0; i < n; ++i)
            {
                const size_t j = (i + 1) % n;
                // Lateral coverage is 1 on the inner outline and 0 on the outer, a one-fringe ramp
                // across each edge.
                const Vertex i0 = vtx (inner[2 * i], inner[2 * i + 1], 1, solidCoverage);
                const Vertex i1 = vtx (inner[2 * j], inner[2 * j + 1], 1, solidCoverage);
                const Vertex o0 = vtx (outer[2 * i], outer[2 * i + 1], 0, solidCoverage);
                const Vertex o1 = vtx (outer[2 * j], outer[2 * j + 1], 0, solidCoverage);
                tri (fringe, i0, o0, i1);
                tri (fringe, i1, o0, o1);
            }
        }
        innerPolys.push_back (std::move (inner));
    }
    // One convex outline: its interior as a fan plus the fringe cover each pixel
    // once, so no stencil is needed.
    if (innerPolys.size() == 1 && polys.size() == 1)
    {
        const DrawParams params = drawParams (ctx, st.fill);
        std::vector<Vertex>& interior = stencil; // still empty; left so when not convex
        if (convexFan (polys[0].pts, innerPolys[0], interior))
        {
            // The interior is drawn without antialiasing and the fringe strip with it, both in the
            // fill paint.
            ctx->gl->triangles (params, interior, false, ctx->viewWidth, ctx->viewHeight, ctx->devicePxRatio);
            if (aa)
                ctx->gl->triangles (params, fringe, true, ctx->viewWidth, ctx->viewHeight, ctx->devicePxRatio);
            return;
        }
    }
    // Winding numbers through signed trapezoids between each edge and the bottom
    // line: narrow upright pieces, cheaper to rasterise than a fan's long slivers.
    for (const std::vector<float>& poly : innerPolys)
    {
        const size_t n = poly.size() / 2;
        for (size_t i = 0; i < n; ++i)
        {
            const size_t j = (i + 1) % n;
            const float ax = poly[2 * i], ay = poly[2 * i + 1], bx = poly[2 * j], by = poly[2 * j + 1];
            if (ax == bx)
                continue;
            // Each edge adds the trapezoid between itself and y = maxY. Its triangles' orientation
            // flips with the edge's x direction, so the trapezoids under a shape's top and bottom
            // edges cancel outside it. Vertical edges enclose nothing and are skipped.
            const Vertex a = vtx (ax, ay, 1, 1), b = vtx (bx, by, 1, 1);
            const Vertex a0 = vtx (ax, maxY, 1, 1), b0 = vtx (bx, maxY, 1, 1);
            tri (stencil, a, b, b0);
            tri (stencil, a, b0, a0);
        }
    }
    if (stencil.empty())
        return;
    const Vertex cover[6] = {
        vtx (minX, minY, solidCoverage, solidCoverage), vtx (maxX, minY, solidCoverage, solidCoverage),
        vtx (maxX, maxY, solidCoverage, solidCoverage), vtx (minX, minY, solidCoverage, solidCoverage),
        vtx (maxX, maxY, solidCoverage, solidCoverage), vtx (minX, maxY, solidCoverage, solidCoverage)
    };
    // Stencil geometry, fringe and cover go to the backend in one call; the fringe is empty
    // without antialiasing.
    ctx->gl->fill (drawParams (ctx, st.fill), stencil, fringe, cover, ctx->viewWidth, ctx->viewHeight, ctx->devicePxRatio);
}

void nvgFillToBaseline (NVGcontext* ctx, const float* xy, int numPoints, float baseline)
{
    // Fills between a curve and the line y = baseline in user space, without antialiasing.
    // numPoints counts x,y pairs.
    if (ctx == nullptr || ! ctx->inFrame || xy == nullptr || numPoints < 2 || ! std::isfinite (baseline))
        return;
    const State& st = ctx->state();
    if (scissorHidesAll (st.scissor))
        return;

    // The usable points, in user space.
    std::vector<float>& pts = ctx->scratchPoints;
    pts.clear();
    for (int i = 0; i < numPoints; ++i)
    {
        const float x = xy[2 * i], y = xy[2 * i + 1];
        // Points must run left to right: non-finite points and any left of the last kept x are
        // dropped.
        if (! std::isfinite (x) || ! std::isfinite (y) || (! pts.empty() && x < pts[pts.size() - 2]))
            continue;
        pts.push_back (x);
        pts.push_back (y);
    }
    const size_t n = pts.size() / 2;
    if (n < 2)
        return;

    // Rasterisers shade whole blocks of pixels, so long slivers one column wide cost
    // several times their area. Per run of columns, the part below the run's lowest
    // curve point is one rectangle; only the rest is slivers, from the curve down to
    // that level. Both meet on a shared edge, so each pixel is still covered once.
    constexpr size_t run = 32;
    std::vector<Vertex>& tris = ctx->scratch[0];
    tris.clear();
    auto corner = [&] (float x, float y)
    {
        float vx, vy;
        xfPoint (st.xform, x, y, vx, vy);
        return vtx (vx, vy, solidCoverage, solidCoverage);
    };
    // Towards the baseline, whichever side of the curve it lies on.
    const bool down = baseline >= pts[1];
    // The baseline's side is judged by the first point alone.
    auto nearer = [&] (float a, float b) { return down ? std::max (a, b) : std::min (a, b); };

    // Runs of up to 32 segments share end points: 70 points give runs over points 0..32, 32..64
    // and 64..69.
    for (size_t start = 0; start + 1 < n; start += run)
    {
        const size_t end = std::min (start + run, n - 1);
        float level = pts[2 * start + 1];
        for (size_t i = start; i <= end; ++i)
            level = nearer (level, pts[2 * i + 1]);
        // The level is the run's curve point nearest the baseline, never past it. Example: y
        // values 10, 14 and 12 with baseline 20 give level 14, a rectangle from 14 to 20 and
        // slivers down to 14.
        level = down ? std::min (level, baseline) : std::max (level, baseline);

        const float x0 = pts[2 * start], x1 = pts[2 * end];
        if (x1 > x0 && level != baseline)
        {
            const Vertex a = corner (x0, level), b = corner (x1, level), c = corner (x1, baseline), d = corner (x0, baseline);
            tri (tris, a, b, c);
            tri (tris, a, c, d);
        }

        for (size_t i = start; i < end; ++i)
        {
            const float ax = pts[2 * i], ay = pts[2 * i + 1], bx = pts[2 * i + 2], by = pts[2 * i + 3];
            // Equal x adds no sliver. With two points at one height, as fillAroundBackground
            // passes, the slivers have zero height and the rectangle covers the area.
            if (bx <= ax)
                continue;
            const Vertex a = corner (ax, ay), b = corner (bx, by), b0 = corner (bx, level), a0 = corner (ax, level);
            tri (tris, a, b, b0);
            tri (tris, a, b0, a0);
        }
    }
    ctx->gl->triangles (drawParams (ctx, st.fill), tris, false, ctx->viewWidth, ctx->viewHeight, ctx->devicePxRatio);
}

void nvgStroke (NVGcontext* ctx)
{
    if (ctx == nullptr || ! ctx->inFrame)
        return;
    const State& st = ctx->state();
    if (scissorHidesAll (st.scissor))
        return;
    const bool aa = (ctx->flags & NVG_ANTIALIAS) != 0;
    // The width is scaled here because path points are already in view space. Zero, negative or
    // NaN widths draw nothing, and widths are capped at 1000 units.
    float width = st.strokeWidth * xfAverageScale (st.xform);
    if (! (width > 0))
        return;
    width = std::min (width, 1000.0f);
    DrawParams params = drawParams (ctx, st.stroke);
    if (aa && width < ctx->fringe)
    {
        // hairlines keep one fringe of geometry and fade by the area they lose
        const float k = width / ctx->fringe;
        // Example: fringe 1 and width 0.5 give k 0.5, so alpha is multiplied by 0.25 and the
        // stroke is drawn one fringe wide.
        params.alpha *= k * k;
        width = ctx->fringe;
    }
    std::vector<Vertex>& tris = ctx->scratch[0];
    tris.clear();
    // w2 adds half a fringe so that the ramp centres on the true edge. centre is w2 measured in
    // fringes, making the lateral value the distance from the edge: width 2 and fringe 1 give
    // centre 1.5. Without antialiasing both values are solid.
    const float hw = width * 0.5f;
    StrokeBuilder sb { tris, aa ? hw + ctx->fringe * 0.5f : hw,
                       aa ? (hw + ctx->fringe * 0.5f) / ctx->fringe : solidCoverage,
                       aa ? 0.0f : solidCoverage, ctx->fringe, aa, ctx->tessTol };
    // Polygons are oriented as for fills; two-point polygons stroke as single segments.
    for (const Poly& p : preparePolys (ctx, true))
        strokePoly (sb, p, st.lineCap, st.lineJoin, st.miterLimit);
    if (tris.empty())
        return;
    ctx->gl->stroke (params, tris, aa, ctx->viewWidth, ctx->viewHeight, ctx->devicePxRatio);
}
