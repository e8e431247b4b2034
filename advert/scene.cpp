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

void object_draw(int index, uint8_t* buffer, int16_t colour_low, int16_t colour_high,
                 float depth_scale)
{
    if (index < 0 || index > 1)
        return;
    const SceneObject& o = scene_objects[index];
    mat4_rotation(o.ax, o.ay, o.az);
    object_rotation = rotation;
    mat4_rotation(camera_angles.ax, camera_angles.ay, camera_angles.az);

    int32_t count = point_count < max_model_points ? point_count : max_model_points;
    double floor_y = 120.0 - static_cast<double>(o.y);
    // Local copies: the plots into the buffer cannot change them, so they stay in registers.
    const Mat4 camera = rotation, object = object_rotation;
    const SceneObject at = o;
    for (int32_t n = 0; n < count; n++) {
        const ModelPoint& p = model_points[n];
        Vec4 v{p.x, p.y, p.z, 1.0f};
        mat4_apply(camera, v, v);
        v.x -= at.x;
        v.y -= at.y;
        v.z -= at.z;
        mat4_apply(object, v, v);
        if (!(v.z > 0.1f))
            continue;

        int16_t shade = trunc16(static_cast<double>(colour_high) -
                                static_cast<double>(v.z) / static_cast<double>(depth_scale));
        if (colour_low > shade)
            shade = colour_low;
        double f = 1.0 / (static_cast<double>(v.z) * static_cast<double>(depth_factor));
        uint16_t sx = static_cast<uint16_t>(trunc16(f * v.x + 160.0));
        pixel_plot(sx, static_cast<uint16_t>(trunc16(f * floor_y + 100.0)), shadow_colour, buffer);
        pixel_plot(sx, static_cast<uint16_t>(trunc16(f * v.y + 100.0)), static_cast<uint8_t>(shade),
                   buffer);
    }
}
