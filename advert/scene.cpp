// The 7 x 7 x 7 point lattice: its animation in the main part and the closing flight, and its
// projection with shading and floor shadows into the frame buffer. Positions and angles are kept
// in single precision; the projection steps are computed in double precision.
#include <cmath>

#if defined(__x86_64__) && !defined(__EMSCRIPTEN__)
#include <immintrin.h>
#endif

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
    // z swings between -1200 and -400 in about 126 frames; x takes twice as long.
    o.z = static_cast<float>(400.0 * std::sin(static_cast<double>(scene_time)) - 800.0);
    o.x = static_cast<float>(100.0 * std::sin(0.5 * static_cast<double>(scene_time)));
    object_draw(0, frame_buffer, 25, 25, 64.0f);
}

// Goes on from where scene_animate left the object. From x = -50 it takes 50 steps to reach the
// centre, and only then does z grow towards advert_main's limit; a positive x snaps to 0 at once.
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
// What the per-point loop needs of a draw, the same for every point.
struct DrawSetup {
    Mat4 camera, object;
    SceneObject at;
    double floor_y;
    int16_t colour_low, colour_high;
    double depth_scale;
    // 1 / depth_scale where depth_scale is a power of two, else 0. Then z * depth_step is
    // z / depth_scale bit for bit (the same real number, rounded once either way), and a product
    // costs a fraction of a quotient.
    double depth_step;
};

// N points side by side: the vector types of a build that draws N at a time.
template <int N>
struct Lanes {
    typedef double Doubles __attribute__((vector_size(8 * N)));
    typedef float Floats __attribute__((vector_size(4 * N)));
    typedef int64_t Longs __attribute__((vector_size(8 * N)));
    typedef int32_t Ints __attribute__((vector_size(4 * N)));
};

// Every lane of v set to e. (Through a reference here and below: a vector returned by value
// would change its calling convention with AVX, which clang refuses between the builds.)
template <class V, class E>
__attribute__((always_inline)) inline void splat(V& v, E e)
{
    for (unsigned k = 0; k < sizeof v / sizeof v[0]; k++)
        v[k] = e;
}

// One row of mat4_apply for N vectors at once, lane by lane the same products summed in the
// same order and rounded to single precision the same way.
template <int N>
__attribute__((always_inline)) inline void row(typename Lanes<N>::Floats& out,
                                               const typename Lanes<N>::Doubles* m,
                                               const typename Lanes<N>::Doubles& x,
                                               const typename Lanes<N>::Doubles& y,
                                               const typename Lanes<N>::Doubles& z,
                                               const typename Lanes<N>::Doubles& w)
{
    typename Lanes<N>::Doubles s = m[1] * y;
    s += m[0] * x;
    s += m[2] * z;
    s += m[3] * w;
    out = __builtin_convertvector(s, typename Lanes<N>::Floats);
}

// Single precision widened to double lane by lane: GCC makes two halves and a trip through the
// stack of __builtin_convertvector from single to double here, one instruction of this.
template <class D, class F>
__attribute__((always_inline)) inline void widen(D& d, const F& f)
{
    for (unsigned k = 0; k < sizeof d / sizeof d[0]; k++)
        d[k] = f[k];
}

// N points' coordinates, each widened to double precision.
template <class Doubles>
__attribute__((always_inline)) inline void points_load(Doubles& x, Doubles& y, Doubles& z,
                                                       const ModelPoint* p)
{
    constexpr int N = sizeof x / sizeof x[0];
    typename Lanes<N>::Floats fx, fy, fz;
    for (int k = 0; k < N; k++) {
        fx[k] = p[k].x;
        fy[k] = p[k].y;
        fz[k] = p[k].z;
    }
    widen(x, fx);
    widen(y, fy);
    widen(z, fz);
}

#if defined(__x86_64__) && !defined(__EMSCRIPTEN__)
// The same for eight lanes in the instructions they take (GCC goes through the stack for the
// element by element forms). Eight points are 24 floats: two loads (floats 0 to 15 and 8 to 23),
// and each coordinate picked out of them by one permutation. (The masked conversion takes no
// undefined vector, which GCC would warn of.)
#define AVX512_DRAW "avx512f,avx512vl,avx512dq,avx512bw"
__attribute__((target(AVX512_DRAW))) inline void widen(Lanes<8>::Doubles& d,
                                                       const Lanes<8>::Floats& f)
{
    d = _mm512_maskz_cvtps_pd(0xFF, f);
}

__attribute__((target(AVX512_DRAW))) inline void points_load(Lanes<8>::Doubles& x,
                                                             Lanes<8>::Doubles& y,
                                                             Lanes<8>::Doubles& z,
                                                             const ModelPoint* p)
{
    static_assert(sizeof(ModelPoint) == 3 * sizeof(float), "points are three packed floats");
    const float* f = &p->x;
    const __m512 low = _mm512_loadu_ps(f), high = _mm512_loadu_ps(f + 8);
    // Float j of the 24 is lane j of low for j < 16, else lane j - 8 of high (index j + 8).
    const __m512i at_x = _mm512_setr_epi32(0, 3, 6, 9, 12, 15, 26, 29, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m512i at_y = _mm512_setr_epi32(1, 4, 7, 10, 13, 24, 27, 30, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m512i at_z = _mm512_setr_epi32(2, 5, 8, 11, 14, 25, 28, 31, 0, 0, 0, 0, 0, 0, 0, 0);
    auto pick = [&](Lanes<8>::Doubles & d, __m512i at) __attribute__((target(AVX512_DRAW)))
    {
        const __m512 v = _mm512_permutex2var_ps(low, at, high);
        widen(d, __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7));
    };
    pick(x, at_x);
    pick(y, at_y);
    pick(z, at_z);
}
#endif

// Each lane held to [-32769, 32768] (not a number goes to -32769), where the conversion to 32
// bits is exact.
template <class I, class D>
__attribute__((always_inline)) inline void held_to_32(I& t, const D& v)
{
    D held = v > -32769.0 ? v : -32769.0;
    held = held < 32768.0 ? held : 32768.0;
    t = __builtin_convertvector(held, I);
}

// trunc16 lane by lane: -32769 and 32768 become -32768, as everything outside the range does.
template <class I, class D>
__attribute__((always_inline)) inline void trunc16_lanes(I& t, const D& v)
{
    held_to_32(t, v);
    t = ((t < -32768) | (t > 32767)) ? -32768 : t;
}

// Where pixel_plot would write N positions: the byte in the buffer, or sink where it would not
// write. Only positions in [0, 320) or [0, 200) are drawn, and trunc16 gives -32768, as
// invisible as -32769 and 32768, to every lane that held_to_32 holds at a limit.
template <int N>
__attribute__((always_inline)) inline void plot_targets(typename Lanes<N>::Longs& targets,
                                                        const typename Lanes<N>::Ints& x,
                                                        const typename Lanes<N>::Ints& y,
                                                        const typename Lanes<N>::Ints& front,
                                                        uint8_t* buffer, uint8_t* sink)
{
    const typename Lanes<N>::Ints shown =
        front & (x >= 0) & (x < frame_width) & (y >= 0) & (y < picture_rows);
    const typename Lanes<N>::Ints at = y * frame_width + x;
    const int64_t base = reinterpret_cast<intptr_t>(buffer);
    const int64_t away = reinterpret_cast<intptr_t>(sink);
    // Element by element: GCC makes two halves and a shuffle of __builtin_convertvector here.
    typename Lanes<N>::Longs wide_at, wide_shown;
    widen(wide_at, at);
    widen(wide_shown, shown);
    targets = wide_shown ? base + wide_at : away;
}

__attribute__((always_inline)) inline void plot(int64_t target, uint8_t colour)
{
    *reinterpret_cast<uint8_t*>(static_cast<intptr_t>(target)) = colour;
}

// Points [0, count) N at a time: the transforms, the divisions, the truncations and the clip in
// vector registers, then the plots point after point in order (shadow, then point), as the
// one-point-at-a-time loop makes them, without a branch: a plot that pixel_plot would not make
// goes to a byte of its own. The lanes past count in the last group are points at the origin
// that are not drawn.
template <int N>
__attribute__((always_inline)) inline void points_draw(const DrawSetup& d, int32_t count,
                                                       uint8_t* buffer)
{
    typedef typename Lanes<N>::Doubles Doubles;
    typedef typename Lanes<N>::Floats Floats;
    typedef typename Lanes<N>::Ints Ints;
    constexpr int most = (max_model_points + N - 1) / N;
    count = count < 0 ? 0 : count < max_model_points ? count : max_model_points;
    const int32_t whole = count / N, groups = (count + N - 1) / N;
    ModelPoint tail[N] = {};
    for (int k = 0; k < count % N; k++)
        tail[k] = model_points[whole * N + k];

    Doubles camera[16], object[16];
    for (int i = 0; i < 16; i++) {
        splat(camera[i], static_cast<double>(d.camera.m[i]));
        splat(object[i], static_cast<double>(d.object.m[i]));
    }
    Floats at_x, at_y, at_z;
    splat(at_x, d.at.x);
    splat(at_y, d.at.y);
    splat(at_z, d.at.z);
    Doubles one;  // the w of every model point
    splat(one, 1.0);
    Ints low;
    splat(low, static_cast<int32_t>(d.colour_low));
    uint8_t sink = 0;
    // First every point's plots, then the plots in order: the arithmetic of one group does not
    // wait for the stores of the one before.
    struct Plots {
        typename Lanes<N>::Longs shadow, point;
        Ints shade;
    };
    Plots plots[most];
    // The transforms in three passes over the groups, each with a short chain of dependent
    // steps, so that the processor works on several groups at once; with the whole chain in
    // one loop it waits on one group's steps.
    struct Stage {
        Doubles x, y, z, w;
        Ints front;
    };
    Stage stage[most];
    for (int32_t g = 0; g < groups; g++) {
        const ModelPoint* p = g < whole ? model_points + N * g : tail;
        Doubles px, py, pz;
        points_load(px, py, pz, p);
        Floats cx, cy, cz, cw;
        row<N>(cx, camera + 0, px, py, pz, one);
        row<N>(cy, camera + 4, px, py, pz, one);
        row<N>(cz, camera + 8, px, py, pz, one);
        row<N>(cw, camera + 12, px, py, pz, one);
        Stage& s = stage[g];
        widen(s.x, cx - at_x);
        widen(s.y, cy - at_y);
        widen(s.z, cz - at_z);
        widen(s.w, cw);
    }
    for (int32_t g = 0; g < groups; g++) {
        Stage& s = stage[g];
        Floats vx, vy, vz;
        row<N>(vx, object + 0, s.x, s.y, s.z, s.w);
        row<N>(vy, object + 4, s.x, s.y, s.z, s.w);
        row<N>(vz, object + 8, s.x, s.y, s.z, s.w);
        widen(s.x, vx);
        widen(s.y, vy);
        widen(s.z, vz);
        s.front = vz > 0.1f;
    }
    const double high = d.colour_high;
    for (int32_t g = 0; g < groups; g++) {
        const Stage& s = stage[g];
        const Doubles &x = s.x, &y = s.y, &z = s.z;
        Ints shade;
        trunc16_lanes(shade, high - (d.depth_step != 0.0 ? z * d.depth_step : z / d.depth_scale));
        shade = shade < low ? low : shade;
        Doubles f = 1.0 / (z * static_cast<double>(depth_factor));
        Ints sx, fy, sy;
        held_to_32(sx, f * x + 160.0);
        held_to_32(fy, f * d.floor_y + 100.0);
        held_to_32(sy, f * y + 100.0);
        Plots& q = plots[g];
        plot_targets<N>(q.shadow, sx, fy, s.front, buffer, &sink);
        plot_targets<N>(q.point, sx, sy, s.front, buffer, &sink);
        q.shade = shade;
    }
    for (int32_t g = 0; g < whole; g++) {
        const Plots& q = plots[g];
        for (int k = 0; k < N; k++) {
            plot(q.shadow[k], shadow_colour);
            plot(q.point[k], static_cast<uint8_t>(q.shade[k]));
        }
    }
    for (int k = 0; k < count % N; k++) {
        const Plots& q = plots[whole];
        plot(q.shadow[k], shadow_colour);
        plot(q.point[k], static_cast<uint8_t>(q.shade[k]));
    }
}

void points_draw_baseline(const DrawSetup& d, int32_t count, uint8_t* buffer)
{
    points_draw<4>(d, count, buffer);
}

using PointsDraw = void (*)(const DrawSetup&, int32_t, uint8_t*);

// The builds this processor runs, the baseline first and the best last.
struct DrawBuilds {
    PointsDraw draw[3] = {points_draw_baseline};
    int count = 1;
};

#if defined(__x86_64__) && !defined(__EMSCRIPTEN__)
__attribute__((target("avx2"))) void points_draw_avx2(const DrawSetup& d, int32_t count,
                                                      uint8_t* buffer)
{
    points_draw<4>(d, count, buffer);
}

// Flattened: the eight-lane helpers above carry the AVX-512 target themselves, which neither
// compiler lets an always_inline function without it take in, so they are inlined here.
__attribute__((target(AVX512_DRAW), flatten)) void points_draw_avx512(const DrawSetup& d,
                                                                      int32_t count,
                                                                      uint8_t* buffer)
{
    points_draw<8>(d, count, buffer);
}

DrawBuilds draw_builds_here()
{
    DrawBuilds b;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        b.draw[b.count++] = points_draw_avx2;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw"))
        b.draw[b.count++] = points_draw_avx512;
    return b;
}
#else
DrawBuilds draw_builds_here()
{
    return DrawBuilds{};
}
#endif

const DrawBuilds draw_builds = draw_builds_here();

// 1 / s where s is a power of two (the reciprocal is then a power of two as well), else 0.
double power_of_two_step(double s)
{
    int exponent = 0;
    return std::isfinite(s) && std::frexp(s, &exponent) == 0.5 ? 1.0 / s : 0.0;
}

void object_draw_with(PointsDraw draw, int index, uint8_t* buffer, int16_t colour_low,
                      int16_t colour_high, float depth_scale)
{
    if (index < 0 || index > 1)
        return;
    const SceneObject& o = scene_objects[index];
    mat4_rotation(o.ax, o.ay, o.az);
    object_rotation = rotation;
    mat4_rotation(camera_angles.ax, camera_angles.ay, camera_angles.az);

    DrawSetup d;
    d.camera = rotation;
    d.object = object_rotation;
    d.at = o;
    d.floor_y = 120.0 - static_cast<double>(o.y);
    d.colour_low = colour_low;
    d.colour_high = colour_high;
    d.depth_scale = depth_scale;
    d.depth_step = power_of_two_step(d.depth_scale);
    draw(d, point_count, buffer);
}
}  // namespace

void object_draw(int index, uint8_t* buffer, int16_t colour_low, int16_t colour_high,
                 float depth_scale)
{
    object_draw_with(draw_builds.draw[draw_builds.count - 1], index, buffer, colour_low,
                     colour_high, depth_scale);
}

int object_draw_build_count()
{
    return draw_builds.count;
}

void object_draw_build(int build, int index, uint8_t* buffer, int16_t colour_low,
                       int16_t colour_high, float depth_scale)
{
    if (build >= 0 && build < draw_builds.count)
        object_draw_with(draw_builds.draw[build], index, buffer, colour_low, colour_high,
                         depth_scale);
}
