// 4 x 4 matrices and 4-vectors of single-precision floats, and the rotation builder. Products are
// summed in double precision in the order (1, 0, 2, 3) and rounded to single precision when
// stored; results go through a temporary, so the output may be one of the inputs.
#include <cmath>

#include "advert.h"

Mat4 rotation;

void mat4_clear(Mat4& m)
{
    for (float& e : m.m)
        e = 0.0f;
}

void mat4_mul(const Mat4& a, const Mat4& b, Mat4& out)
{
    Mat4 t;
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            double s = static_cast<double>(a.m[4 * r + 1]) * b.m[4 + c];
            s += static_cast<double>(a.m[4 * r + 0]) * b.m[c];
            s += static_cast<double>(a.m[4 * r + 2]) * b.m[8 + c];
            s += static_cast<double>(a.m[4 * r + 3]) * b.m[12 + c];
            t.m[4 * r + c] = static_cast<float>(s);
        }
    }
    out = t;
}

// rotation = (Y x X) x Z: a column vector is turned about z first, then about x, then about y.
void mat4_rotation(float ax, float ay, float az)
{
    Mat4 x, y, z, p;
    mat4_clear(x);
    mat4_clear(y);
    mat4_clear(z);
    mat4_clear(p);
    mat4_clear(rotation);

    double cz = std::cos(static_cast<double>(az)), sz = std::sin(static_cast<double>(az));
    z.m[0] = static_cast<float>(cz);
    z.m[1] = static_cast<float>(-sz);
    z.m[4] = static_cast<float>(sz);
    z.m[5] = static_cast<float>(cz);
    z.m[10] = 1.0f;
    z.m[15] = 1.0f;

    double cx = std::cos(static_cast<double>(ax)), sx = std::sin(static_cast<double>(ax));
    x.m[0] = 1.0f;
    x.m[5] = static_cast<float>(cx);
    x.m[6] = static_cast<float>(-sx);
    x.m[9] = static_cast<float>(sx);
    x.m[10] = static_cast<float>(cx);
    x.m[15] = 1.0f;

    double cy = std::cos(static_cast<double>(ay)), sy = std::sin(static_cast<double>(ay));
    y.m[0] = static_cast<float>(cy);
    y.m[2] = static_cast<float>(sy);
    y.m[5] = 1.0f;
    y.m[8] = static_cast<float>(-sy);
    y.m[10] = static_cast<float>(cy);
    y.m[15] = 1.0f;

    mat4_mul(y, x, p);
    mat4_mul(p, z, rotation);
}
