// The 7 x 7 x 7 point lattice: its animation in the main part and the closing flight, and its
// projection with shading and floor shadows into the frame buffer. Positions and angles are kept
// in single precision; the projection steps are computed in double precision.
#include <cmath>

#include "advert.h"

ModelPoint model_points[max_model_points];
int32_t point_count = 0;
SceneObject scene_objects[2];
CameraAngles camera_angles;
float scene_time = 0.0f;
Mat4 object_rotation;

constexpr float angle_step = 0.05f;
constexpr float time_step = 0.05f;
constexpr float depth_factor = 0.0025f;
constexpr uint8_t shadow_colour = 10;

void scene_reset()
{
    point_count = 0;
    scene_objects[0] = SceneObject{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    scene_time = 0.0f;
}

void lattice_build()
{
    camera_angles = CameraAngles{0.0f, 0.0f, 0.0f};
    scene_objects[0].x = -50.0f;
    scene_objects[0].z = -400.0f;
    for (int i = 0; i < 7; i++)
        for (int j = 0; j < 7; j++)
            for (int k = 0; k < 7; k++)
                model_points[49 * i + 7 * j + k] =
                    ModelPoint{static_cast<float>(-70 + 20 * k), static_cast<float>(-70 + 20 * j),
                               static_cast<float>(-70 + 20 * i)};
    point_count = 343;
}

void scene_animate()
{
    scene_time += time_step;
    camera_angles.ax += angle_step;
    camera_angles.ay += angle_step;
    SceneObject& o = scene_objects[0];
    o.z = static_cast<float>(400.0 * std::sin(static_cast<double>(scene_time)) - 800.0);
    o.x = static_cast<float>(100.0 * std::sin(0.5 * static_cast<double>(scene_time)));
    object_draw(0, frame_buffer, 25, 25, 64.0f);
}

void outro_step()
{
    camera_angles.ax += angle_step;
    camera_angles.ay += angle_step;
    SceneObject& o = scene_objects[0];
    if (o.x < 0.0f) {
        o.x += 1.0f;
    } else {
        o.x = 0.0f;
        o.z += 7.0f;
    }
    object_draw(0, frame_buffer, 49, 49, 64.0f);
}

namespace {
typedef double Doubles4 __attribute__((vector_size(32)));
typedef float Floats4 __attribute__((vector_size(16)));
typedef int64_t Longs4 __attribute__((vector_size(32)));
typedef int32_t Ints4 __attribute__((vector_size(16)));

// What the per-point loop needs of a draw, the same for every point.
struct DrawSetup {
    Mat4 camera, object;
    SceneObject at;
    double floor_y;
    int16_t colour_low, colour_high;
    float depth_scale;
};

// A matrix's elements widened to double precision, each in all four lanes.
struct WideMat {
    Doubles4 m[16];
};

__attribute__((always_inline)) inline WideMat widen(const Mat4& a)
{
    WideMat w;
    for (int i = 0; i < 16; i++) {
        double e = a.m[i];
        w.m[i] = Doubles4{e, e, e, e};
    }
    return w;
}

// One row of mat4_apply for four vectors at once, lane by lane the same products summed in the
// same order and rounded to single precision the same way.
__attribute__((always_inline)) inline Floats4 row4(const Doubles4* m, const Doubles4& x,
                                                   const Doubles4& y, const Doubles4& z,
                                                   const Doubles4& w)
{
    Doubles4 s = m[1] * y;
    s += m[0] * x;
    s += m[2] * z;
    s += m[3] * w;
    return __builtin_convertvector(s, Floats4);
}

// Single precision widened to double lane by lane: GCC makes two halves and a trip through the
// stack of __builtin_convertvector from single to double here, one instruction of this. (Through
// a reference: a 32-byte vector returned by value would change its calling convention with AVX.)
__attribute__((always_inline)) inline void widen4(Doubles4& d, const Floats4& f)
{
    d = Doubles4{f[0], f[1], f[2], f[3]};
}

// trunc16 lane by lane: each lane first held to [-32769, 32768] (not a number goes to -32769),
// where the conversion is exact, then -32769 and 32768 become -32768, as everything outside the
// range does.
__attribute__((always_inline)) inline Ints4 trunc16x4(const Doubles4& v)
{
    Doubles4 held = v > -32769.0 ? v : -32769.0;
    held = held < 32768.0 ? held : 32768.0;
    Ints4 t = __builtin_convertvector(held, Ints4);
    return ((t < -32768) | (t > 32767)) ? -32768 : t;
}

// Truncation of four screen positions: each lane held to [-32769, 32768] (not a number goes to
// -32769), where the conversion is exact. Only positions in [0, 320) or [0, 200) are drawn, and
// trunc16 gives -32768, as invisible as -32769 and 32768, to every lane this holds at a limit.
__attribute__((always_inline)) inline Ints4 position4(const Doubles4& v)
{
    Doubles4 held = v > -32769.0 ? v : -32769.0;
    held = held < 32768.0 ? held : 32768.0;
    return __builtin_convertvector(held, Ints4);
}

// Where pixel_plot would write four positions: the byte in the buffer, or sink where it would
// not write.
__attribute__((always_inline)) inline void plot_targets(Longs4& targets, const Ints4& x,
                                                        const Ints4& y, const Ints4& front,
                                                        uint8_t* buffer, uint8_t* sink)
{
    const Ints4 shown = front & (x >= 0) & (x < frame_width) & (y >= 0) & (y < picture_rows);
    const Ints4 at = y * frame_width + x;
    const int64_t base = reinterpret_cast<intptr_t>(buffer);
    const int64_t away = reinterpret_cast<intptr_t>(sink);
    // Element by element: GCC makes two halves and a shuffle of __builtin_convertvector here.
    const Longs4 wide_at = {at[0], at[1], at[2], at[3]};
    const Longs4 wide_shown = {shown[0], shown[1], shown[2], shown[3]};
    targets = wide_shown ? base + wide_at : away;
}

__attribute__((always_inline)) inline void plot(int64_t target, uint8_t colour)
{
    *reinterpret_cast<uint8_t*>(static_cast<intptr_t>(target)) = colour;
}

// Points [0, count) four at a time: the transforms, the divisions, the truncations and the clip
// in vector registers, then the plots point after point in order (shadow, then point), as the
// one-point-at-a-time loop makes them, without a branch: a plot that pixel_plot would not make
// goes to a byte of its own. The lanes past count read points of the table that are not drawn
// (the table is a whole number of vectors long).
__attribute__((always_inline)) inline void points_draw(const DrawSetup& d, int32_t count,
                                                       uint8_t* buffer)
{
    static_assert(max_model_points % 4 == 0, "the table is whole vectors");
    const WideMat camera = widen(d.camera), object = widen(d.object);
    const Floats4 at_x = {d.at.x, d.at.x, d.at.x, d.at.x};
    const Floats4 at_y = {d.at.y, d.at.y, d.at.y, d.at.y};
    const Floats4 at_z = {d.at.z, d.at.z, d.at.z, d.at.z};
    const Doubles4 one = {1.0, 1.0, 1.0, 1.0};  // the w of every model point
    const Ints4 low = {d.colour_low, d.colour_low, d.colour_low, d.colour_low};
    uint8_t sink = 0;
    // First every point's plots, then the plots in order: the arithmetic of one group of four
    // does not wait for the stores of the one before.
    struct Plots4 {
        Longs4 shadow, point;
        Ints4 shade;
    };
    Plots4 plots[max_model_points / 4];
    // The transforms in three passes over the groups, each with a short chain of dependent
    // steps, so that the processor works on several groups at once; with the whole chain in
    // one loop it waits on one group's steps.
    struct Stage4 {
        Doubles4 x, y, z, w;
        Ints4 front;
    };
    Stage4 stage[max_model_points / 4];
    const int32_t groups = (count + 3) / 4;
    for (int32_t g = 0; g < groups; g++) {
        const ModelPoint* p = model_points + 4 * g;
        Doubles4 px = {p[0].x, p[1].x, p[2].x, p[3].x};
        Doubles4 py = {p[0].y, p[1].y, p[2].y, p[3].y};
        Doubles4 pz = {p[0].z, p[1].z, p[2].z, p[3].z};
        Floats4 cx = row4(camera.m + 0, px, py, pz, one) - at_x;
        Floats4 cy = row4(camera.m + 4, px, py, pz, one) - at_y;
        Floats4 cz = row4(camera.m + 8, px, py, pz, one) - at_z;
        Floats4 cw = row4(camera.m + 12, px, py, pz, one);
        Stage4& s = stage[g];
        widen4(s.x, cx);
        widen4(s.y, cy);
        widen4(s.z, cz);
        widen4(s.w, cw);
    }
    for (int32_t g = 0; g < groups; g++) {
        Stage4& s = stage[g];
        Floats4 vx = row4(object.m + 0, s.x, s.y, s.z, s.w);
        Floats4 vy = row4(object.m + 4, s.x, s.y, s.z, s.w);
        Floats4 vz = row4(object.m + 8, s.x, s.y, s.z, s.w);
        widen4(s.x, vx);
        widen4(s.y, vy);
        widen4(s.z, vz);
        s.front = vz > 0.1f;
    }
    for (int32_t g = 0; g < groups; g++) {
        const Stage4& s = stage[g];
        const Doubles4 &x = s.x, &y = s.y, &z = s.z;
        Ints4 shade =
            trunc16x4(static_cast<double>(d.colour_high) - z / static_cast<double>(d.depth_scale));
        shade = shade < low ? low : shade;
        Doubles4 f = 1.0 / (z * static_cast<double>(depth_factor));
        Ints4 sx = position4(f * x + 160.0);
        Ints4 fy = position4(f * d.floor_y + 100.0);
        Ints4 sy = position4(f * y + 100.0);
        Plots4& q = plots[g];
        plot_targets(q.shadow, sx, fy, s.front, buffer, &sink);
        plot_targets(q.point, sx, sy, s.front, buffer, &sink);
        q.shade = shade;
    }
    const int32_t whole = count / 4;
    for (int32_t g = 0; g < whole; g++) {
        const Plots4& q = plots[g];
        for (int k = 0; k < 4; k++) {
            plot(q.shadow[k], shadow_colour);
            plot(q.point[k], static_cast<uint8_t>(q.shade[k]));
        }
    }
    for (int k = 0; k < count % 4; k++) {
        const Plots4& q = plots[whole];
        plot(q.shadow[k], shadow_colour);
        plot(q.point[k], static_cast<uint8_t>(q.shade[k]));
    }
}

void points_draw_baseline(const DrawSetup& d, int32_t count, uint8_t* buffer)
{
    points_draw(d, count, buffer);
}

using PointsDraw = void (*)(const DrawSetup&, int32_t, uint8_t*);

#if defined(__x86_64__) && !defined(__EMSCRIPTEN__)
__attribute__((target("avx2"))) void points_draw_avx2(const DrawSetup& d, int32_t count,
                                                      uint8_t* buffer)
{
    points_draw(d, count, buffer);
}

PointsDraw points_draw_chosen()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? points_draw_avx2 : points_draw_baseline;
}
#else
PointsDraw points_draw_chosen()
{
    return points_draw_baseline;
}
#endif

const PointsDraw points_draw_best = points_draw_chosen();

void object_draw_with(PointsDraw draw, int index, uint8_t* buffer, int16_t colour_low,
                      int16_t colour_high, float depth_scale)
{
    if (index < 0 || index > 1)
        return;
    const SceneObject& o = scene_objects[index];
    mat4_rotation(o.ax, o.ay, o.az);
    object_rotation = rotation;
    mat4_rotation(camera_angles.ax, camera_angles.ay, camera_angles.az);

    int32_t count = point_count < max_model_points ? point_count : max_model_points;
    DrawSetup d;
    d.camera = rotation;
    d.object = object_rotation;
    d.at = o;
    d.floor_y = 120.0 - static_cast<double>(o.y);
    d.colour_low = colour_low;
    d.colour_high = colour_high;
    d.depth_scale = depth_scale;
    draw(d, count, buffer);
}
}  // namespace

void object_draw(int index, uint8_t* buffer, int16_t colour_low, int16_t colour_high,
                 float depth_scale)
{
    object_draw_with(points_draw_best, index, buffer, colour_low, colour_high, depth_scale);
}

void object_draw_baseline(int index, uint8_t* buffer, int16_t colour_low, int16_t colour_high,
                          float depth_scale)
{
    object_draw_with(points_draw_baseline, index, buffer, colour_low, colour_high, depth_scale);
}
