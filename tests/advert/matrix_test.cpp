// The matrix math: products in double precision, aliasing, and the rotation's order and signs.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "advert.h"

namespace {

// Rebuilds the shared `rotation` matrix on each call and leaves it there, so a later look at
// `rotation.m` sees the angles of the latest call. The result goes to a separate vector, so these
// tests don't depend on in-place use.
Vec4 turned(float ax, float ay, float az, Vec4 v)
{
    mat4_rotation(ax, ay, az);
    Vec4 out{};
    mat4_apply(rotation, v, out);
    return out;
}

// The tolerance is absolute, per component. It is needed because the float nearest to pi/2 has a
// cosine of about -4e-8, not 0.
void expect_near(const Vec4& got, const Vec4& want, float tol = 1e-6f)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
    EXPECT_NEAR(got.w, want.w, tol);
}

TEST(Rotation, ZeroAnglesGiveTheIdentity)
{
    mat4_rotation(0.0f, 0.0f, 0.0f);
    // Exact comparison works here: sin 0 and cos 0 are exact, and a negated zero still equals 0.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(rotation.m[4 * r + c], r == c ? 1.0f : 0.0f) << r << "," << c;
}

TEST(Rotation, QuarterTurnsAboutEachAxis)
{
    const float q = static_cast<float>(std::numbers::pi / 2);
    struct Case {
        float ax, ay, az;
        Vec4 in, out;
    } cases[] = {
        {0, q, 0, {1, 0, 0, 1}, {0, 0, -1, 1}},
        {0, q, 0, {0, 0, 1, 1}, {1, 0, 0, 1}},
        {q, 0, 0, {0, 1, 0, 1}, {0, 0, 1, 1}},
        {0, 0, q, {1, 0, 0, 1}, {0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ax << " " << c.ay << " " << c.az);
        expect_near(turned(c.ax, c.ay, c.az, c.in), c.out);
    }
}

TEST(Rotation, TurnsAboutZThenXThenY)
{
    // With s = 0.4794 and c = 0.8776, the first element is c*c + s*s*s = 0.8803; another order of
    // turns would put the cubed term elsewhere.
    mat4_rotation(0.5f, 0.5f, 0.5f);
    const float first[4] = {0.8803f, -0.2190f, 0.4207f, 0.0f};
    const float second[4] = {0.4207f, 0.7702f, -0.4794f, 0.0f};
    for (int c = 0; c < 4; c++) {
        EXPECT_NEAR(rotation.m[c], first[c], 1e-4f) << c;
        EXPECT_NEAR(rotation.m[4 + c], second[c], 1e-4f) << c;
    }
    // Each quarter turn applied alone, one after the other, agrees with the combined matrix.
    const float q = static_cast<float>(std::numbers::pi / 2);
    Vec4 v{1, 2, 3, 1};
    // The vector goes (1,2,3) to (-2,1,3) about z, to (-2,-3,1) about x, to (1,-3,2) about y.
    // Rounding builds up over the three steps, hence the wider tolerance.
    Vec4 step = turned(0, 0, q, v);
    step = turned(q, 0, 0, step);
    step = turned(0, q, 0, step);
    expect_near(turned(q, q, q, v), step, 1e-5f);
}

TEST(Rotation, FourthRowAndColumnStayUnit)
{
    const float angles[][3] = {{0.5f, 0.5f, 0.5f}, {1.0f, -2.0f, 3.0f}, {100.0f, 0.25f, -7.0f}};
    for (const auto& a : angles) {
        mat4_rotation(a[0], a[1], a[2]);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(rotation.m[4 * i + 3], 0.0f);
            EXPECT_EQ(rotation.m[12 + i], 0.0f);
        }
        EXPECT_EQ(rotation.m[15], 1.0f);
        EXPECT_EQ(turned(a[0], a[1], a[2], Vec4{3, -4, 5, 1}).w, 1.0f);
    }
}

// Gives an uneven but repeatable pattern, so swapped rows and columns show up in a product. Most
// values are inexact in binary, which makes rounding matter.
Mat4 sample(float base)
{
    Mat4 m;
    for (int i = 0; i < 16; i++)
        m.m[i] = base + 0.37f * static_cast<float>(i * i % 7) - 0.11f * static_cast<float>(i);
    return m;
}

TEST(Mat4, ProductIsRowsTimesColumns)
{
    Mat4 a = sample(1.0f), b = sample(-2.0f), out;
    mat4_mul(a, b, out);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            double s = 0;
            for (int k = 0; k < 4; k++)
                s += static_cast<double>(a.m[4 * r + k]) * b.m[4 * k + c];
            // Exact equality demands that the product is summed in double and rounded to float
            // once, at the end.
            EXPECT_EQ(out.m[4 * r + c], static_cast<float>(s)) << r << "," << c;
        }
}

TEST(Mat4, SumsAreKeptInDoublePrecision)
{
    // 1 + 2^-24 + 2^-24: single-precision steps would round each addition back to 1.
    const float tiny = std::ldexp(1.0f, -24);
    Mat4 a, b;
    mat4_clear(a);
    mat4_clear(b);
    a.m[0] = 1.0f;
    a.m[1] = tiny;
    a.m[2] = tiny;
    b.m[0] = b.m[4] = b.m[8] = 1.0f;
    Mat4 out;
    mat4_mul(a, b, out);
    EXPECT_EQ(out.m[0], 1.0f + 2 * tiny);

    Vec4 v{1.0f, 1.0f, 1.0f, 0.0f}, r{};
    mat4_apply(a, v, r);
    EXPECT_EQ(r.x, 1.0f + 2 * tiny);
}

TEST(Mat4, OutputMayBeAnInput)
{
    Mat4 a = sample(1.0f), b = sample(0.5f), separate;
    mat4_mul(a, b, separate);
    // Works on copies, since `a` and `b` are needed again. A product written straight into its
    // input would read elements it had already replaced.
    Mat4 left = a, right = b;
    mat4_mul(left, b, left);
    mat4_mul(a, right, right);
    Mat4 both = a;
    mat4_mul(both, both, both);
    Mat4 squared;
    mat4_mul(a, a, squared);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(left.m[i], separate.m[i]);
        EXPECT_EQ(right.m[i], separate.m[i]);
        EXPECT_EQ(both.m[i], squared.m[i]);
    }

    Vec4 v{1.5f, -2.0f, 0.25f, 1.0f}, out{};
    // The separate result must come first, because the next call overwrites `v`.
    mat4_apply(a, v, out);
    mat4_apply(a, v, v);
    EXPECT_EQ(v.x, out.x);
    EXPECT_EQ(v.y, out.y);
    EXPECT_EQ(v.z, out.z);
    EXPECT_EQ(v.w, out.w);
}

TEST(Mat4, ClearZeroesEveryElement)
{
    // With base 3 no element starts at zero; the smallest is about 1.46, at index 14.
    Mat4 m = sample(3.0f);
    mat4_clear(m);
    for (float e : m.m)
        EXPECT_EQ(e, 0.0f);
}

}  // namespace
