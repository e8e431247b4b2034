// The point lattice: its table, the animation steps, the closing flight and the projection with
// its depth test, shading and floor shadow.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "advert.h"

namespace {

// A zeroed frame buffer for the drawing steps, set as the program's buffer while a test runs.
class SceneTest : public testing::Test {
protected:
    void SetUp() override
    {
        buffer.assign(frame_bytes, 0);
        frame_buffer = buffer.data();
        scene_reset();
        lattice_build();
    }
    void TearDown() override { frame_buffer = nullptr; }

    // A scene of one point, object 0 at (0, 0, z), camera still.
    void one_point(float px, float py, float pz, float object_z)
    {
        model_points[0] = ModelPoint{px, py, pz};
        point_count = 1;
        camera_angles = CameraAngles{0, 0, 0};
        scene_objects[0] = SceneObject{0, 0, object_z, 0, 0, 0};
    }

    uint8_t at(int x, int y) const { return buffer[y * 320 + x]; }
    int lit() const
    {
        int n = 0;
        for (uint8_t b : buffer)
            n += b != 0;
        return n;
    }

    std::vector<uint8_t> buffer;
};

TEST_F(SceneTest, LatticeTableAndStartingPlace)
{
    struct Case {
        int index;
        float x, y, z;
    } cases[] = {
        {0, -70, -70, -70}, {1, -50, -70, -70}, {7, -70, -50, -70},
        {49, -70, -70, -50}, {342, 50, 50, 50}, {6 + 14 + 147, 50, -30, -10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(model_points[c.index].x, c.x);
        EXPECT_EQ(model_points[c.index].y, c.y);
        EXPECT_EQ(model_points[c.index].z, c.z);
    }
    EXPECT_EQ(point_count, 343);
    EXPECT_EQ(scene_objects[0].x, -50.0f);
    EXPECT_EQ(scene_objects[0].y, 0.0f);
    EXPECT_EQ(scene_objects[0].z, -400.0f);
    EXPECT_EQ(camera_angles.ax, 0.0f);
    EXPECT_EQ(camera_angles.ay, 0.0f);
}

TEST_F(SceneTest, FirstMainFrame)
{
    scene_animate();
    EXPECT_EQ(scene_time, 0.05f);
    EXPECT_EQ(camera_angles.ax, 0.05f);
    EXPECT_EQ(camera_angles.ay, 0.05f);
    EXPECT_EQ(camera_angles.az, 0.0f);
    EXPECT_EQ(scene_objects[0].z, static_cast<float>(400.0 * std::sin(double{0.05f}) - 800.0));
    EXPECT_NEAR(scene_objects[0].z, -780.01f, 0.01f);
    EXPECT_EQ(scene_objects[0].x, static_cast<float>(100.0 * std::sin(0.5 * double{0.05f})));
    EXPECT_NEAR(scene_objects[0].x, 2.4997f, 1e-4f);
    // The lattice is drawn in colour 25 and its shadows in 10, nothing else.
    int lattice = 0, shadow = 0;
    for (uint8_t b : buffer) {
        ASSERT_TRUE(b == 0 || b == 25 || b == 10) << int(b);
        lattice += b == 25;
        shadow += b == 10;
    }
    EXPECT_GT(lattice, 100);
    EXPECT_GT(shadow, 0);
}

TEST_F(SceneTest, MainPartStaysInItsRange)
{
    for (int f = 0; f < 400; f++) {
        scene_animate();
        ASSERT_GE(scene_objects[0].z, -1200.0f);
        ASSERT_LE(scene_objects[0].z, -400.0f);
        ASSERT_GE(scene_objects[0].x, -100.0f);
        ASSERT_LE(scene_objects[0].x, 100.0f);
        ASSERT_EQ(scene_objects[0].y, 0.0f);
    }
    EXPECT_EQ(scene_objects[0].ax, 0.0f);
}

TEST_F(SceneTest, ClosingFlightFromTheStartTakes136Frames)
{
    int frames = 0;
    while (scene_objects[0].z < 200.0f) {
        outro_step();
        frames++;
        if (frames == 50) {
            EXPECT_EQ(scene_objects[0].x, 0.0f);
        }
        if (frames <= 50) {
            EXPECT_EQ(scene_objects[0].z, -400.0f);
        }
        ASSERT_LT(frames, 1000);
    }
    EXPECT_EQ(frames, 136);
    EXPECT_EQ(scene_objects[0].z, 202.0f);
    EXPECT_EQ(scene_time, 0.0f);                      // the flight does not move the clock
    EXPECT_EQ(camera_angles.ax, camera_angles.ay);
    for (uint8_t b : buffer)
        ASSERT_TRUE(b == 0 || b == 49 || b == 10) << int(b);
}

TEST_F(SceneTest, ClosingFlightSetsAPositiveOffsetToZeroAtOnce)
{
    scene_objects[0].x = 2.5f;
    scene_objects[0].z = -700.0f;
    outro_step();
    EXPECT_EQ(scene_objects[0].x, 0.0f);
    EXPECT_EQ(scene_objects[0].z, -693.0f);
}

TEST_F(SceneTest, LastClosingFramesDrawNothing)
{
    scene_objects[0].x = 0.0f;
    scene_objects[0].z = 122.0f;
    camera_angles = CameraAngles{1.3f, 2.9f, 0.0f};
    while (scene_objects[0].z < 200.0f)
        outro_step();
    EXPECT_EQ(lit(), 0);
    // Just before the viewer some points are still in front.
    scene_objects[0].z = 60.0f;
    outro_step();
    EXPECT_GT(lit(), 0);
}

TEST_F(SceneTest, ProjectionOfAPointAndItsShadow)
{
    struct Case {
        float px, py, pz;   // model point
        float ox, oy;       // object 0 at (ox, oy, -400)
        int x, y;           // point on screen
        int sy;             // shadow row, -1 when off the screen
    } cases[] = {
        {50, 50, 50, 0, 0, 204, 144, -1},       // f = 400 / 450; shadow at row 206
        {0, 0, 100, 0, 0, 160, 100, 196},       // f = 0.8
        {-60, -30, 300, 0, 0, 125, 82, 168},    // f = 400 / 700
        // f is a hair above 0.8 (0.0025 in single precision), so -24 and -16 come out a hair
        // below and truncate to 135 and 83.
        {0, 0, 100, 30, 0, 135, 100, 196},      // the object's x moves the view's x
        {0, 0, 100, 0, 20, 160, 83, 180},       // its y lifts the floor: plane 120 - y
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.px << " " << c.py << " " << c.pz << " at " << c.ox
                                        << "," << c.oy);
        std::fill(buffer.begin(), buffer.end(), 0);
        one_point(c.px, c.py, c.pz, -400.0f);
        scene_objects[0].x = c.ox;
        scene_objects[0].y = c.oy;
        object_draw(0, frame_buffer, 25, 25, 64.0f);
        EXPECT_EQ(at(c.x, c.y), 25);
        if (c.sy >= 0) {
            EXPECT_EQ(at(c.x, c.sy), 10);
        }
        EXPECT_EQ(lit(), c.sy >= 0 ? 2 : 1);
    }
}

TEST_F(SceneTest, CameraTurnsThePointsBeforeTheyMove)
{
    // A quarter turn about y takes (100, 0, 0) to (0, 0, -100): v.z = 300 with the object at
    // z = -400, so the point lands on the centre line; cos of the single-precision quarter turn
    // is a tiny negative number, so x truncates to 159.
    one_point(100, 0, 0, -400.0f);
    camera_angles.ay = static_cast<float>(std::numbers::pi / 2);
    object_draw(0, frame_buffer, 25, 25, 64.0f);
    EXPECT_EQ(at(159, 100), 25);
    EXPECT_EQ(lit(), 1);                // shadow at row 260, off the screen
}

TEST_F(SceneTest, ShadeFollowsDepthDownToTheLowColour)
{
    struct Case {
        float pz;           // v.z = pz + 400
        int16_t low, high;
        uint8_t shade;
    } cases[] = {
        {240, 10, 25, 15},  // v.z = 640: 25 - 10
        {600, 10, 25, 10},  // v.z = 1000: trunc(9.375) = 9, raised to 10
        {0, 10, 25, 18},    // v.z = 400: trunc(18.75)
        {600, 25, 25, 25},
        {-300, 25, 25, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pz);
        std::fill(buffer.begin(), buffer.end(), 0);
        one_point(0, 0, c.pz, -400.0f);
        object_draw(0, frame_buffer, c.low, c.high, 64.0f);
        EXPECT_EQ(at(160, 100), c.shade);
    }
}

TEST_F(SceneTest, DepthTestDropsPointsAtOrBeforeTheNearLimit)
{
    struct Case {
        float pz;
        bool drawn;
    } cases[] = {{0.1f, false}, {0.0f, false}, {-5.0f, false}, {0.2f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pz);
        std::fill(buffer.begin(), buffer.end(), 0);
        one_point(0, 0, c.pz, 0.0f);
        object_draw(0, frame_buffer, 25, 25, 64.0f);
        EXPECT_EQ(lit(), c.drawn ? 1 : 0);
        if (c.drawn) {
            EXPECT_EQ(at(160, 100), 25);
        }
    }
}

TEST_F(SceneTest, LaterPointsAndShadowsCoverEarlierOnes)
{
    // Point 0 lands at (160, 196); point 1's shadow, plotted later, lands on the same pixel.
    model_points[0] = ModelPoint{0, 120.0f, 100};          // v.z = 500, f = 0.8: y = 196
    model_points[1] = ModelPoint{0, 0, 100};               // shadow at row 196
    point_count = 2;
    camera_angles = CameraAngles{0, 0, 0};
    scene_objects[0] = SceneObject{0, 0, -400.0f, 0, 0, 0};
    object_draw(0, frame_buffer, 25, 25, 64.0f);
    EXPECT_EQ(at(160, 196), 10);
    EXPECT_EQ(at(160, 100), 25);
}

TEST(Trunc16, TowardZeroAndOutOfRange)
{
    struct Case {
        double v;
        int16_t want;
    } cases[] = {
        {1.9, 1}, {-1.9, -1}, {0.0, 0}, {-0.5, 0}, {32767.9, 32767}, {-32768.9, -32768},
        {32768.0, -32768}, {-32769.0, -32768}, {1e9, -32768}, {-1e9, -32768},
        {std::nan(""), -32768}, {INFINITY, -32768},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trunc16(c.v), c.want) << c.v;
}

TEST_F(SceneTest, FarOffPointsAreNotDrawn)
{
    // Close to the near limit and off to the side: the projected x is about 65536 + 100, out of
    // the 16-bit range; wrapped into 16 bits it would land on the screen.
    one_point(26.2f, 0, 0.16f, 0.0f);
    object_draw(0, frame_buffer, 25, 25, 64.0f);
    EXPECT_EQ(lit(), 0);
}

// The projection one point at a time, as plain as it reads: the oracle for the vector loop.
void reference_draw(uint8_t* buffer, int16_t colour_low, int16_t colour_high, float depth_scale)
{
    const SceneObject& o = scene_objects[0];
    mat4_rotation(o.ax, o.ay, o.az);
    Mat4 object = rotation;
    mat4_rotation(camera_angles.ax, camera_angles.ay, camera_angles.az);
    Mat4 camera = rotation;
    double floor_y = 120.0 - static_cast<double>(o.y);
    for (int32_t n = 0; n < point_count; n++) {
        Vec4 v{model_points[n].x, model_points[n].y, model_points[n].z, 1.0f};
        mat4_apply(camera, v, v);
        v.x -= o.x;
        v.y -= o.y;
        v.z -= o.z;
        mat4_apply(object, v, v);
        if (!(v.z > 0.1f))
            continue;
        int16_t shade = trunc16(static_cast<double>(colour_high) -
                                static_cast<double>(v.z) / static_cast<double>(depth_scale));
        if (colour_low > shade)
            shade = colour_low;
        double f = 1.0 / (static_cast<double>(v.z) * static_cast<double>(0.0025f));
        uint16_t sx = static_cast<uint16_t>(trunc16(f * v.x + 160.0));
        pixel_plot(sx, static_cast<uint16_t>(trunc16(f * floor_y + 100.0)), 10, buffer);
        pixel_plot(sx, static_cast<uint16_t>(trunc16(f * v.y + 100.0)), static_cast<uint8_t>(shade),
                   buffer);
    }
}

// The vector loop (every build the processor runs, the baseline one included) against the oracle, frame
// after frame of the program's own motion, each into its own buffer that is never cleared: the
// first frame with one pixel different fails. 20,000 frames of the main part and the closing
// flight after them (points pass behind the viewer and far off the screen), then shorter runs
// of random points with other counts (the last group only partly used), shades and depths (powers
// of two and others).
TEST_F(SceneTest, PointsSideBySideDrawWhatOnePointAtATimeDraws)
{
    struct Case {
        int32_t points;
        int frames;
        int16_t low, high;
        float depth;
    } cases[] = {
        {343, 20000, 25, 25, 64.0f}, {1, 300, 25, 25, 64.0f},  {2, 300, 0, 200, 3.0f},
        {7, 300, 10, 49, 64.0f},     {342, 300, 0, 49, 16.0f}, {500, 300, 5, 120, 0.5f},
        {17, 300, 0, 120, 48.0f},
    };
    std::vector<uint8_t> scratch(frame_bytes), want(frame_bytes), best(frame_bytes);
    std::vector<std::vector<uint8_t>> builds(object_draw_build_count(),
                                             std::vector<uint8_t>(frame_bytes));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " points, " << c.low << "-" << c.high
                                        << " depth " << c.depth);
        scene_reset();
        lattice_build();
        if (c.points != 343) {
            // Points with every bit of their mantissas in use and a turned object: the sums
            // round, so their order shows.
            std::mt19937 rng(c.points);
            std::uniform_real_distribution<float> coordinate(-300.0f, 300.0f);
            for (int i = 0; i < c.points; i++)
                model_points[i] = ModelPoint{coordinate(rng), coordinate(rng), coordinate(rng)};
            scene_objects[0].ax = 0.3f;
            scene_objects[0].ay = -1.1f;
            scene_objects[0].az = 2.7f;
        }
        point_count = c.points;
        std::fill(want.begin(), want.end(), 0);
        std::fill(best.begin(), best.end(), 0);
        for (std::vector<uint8_t>& b : builds)
            std::fill(b.begin(), b.end(), 0);
        frame_buffer = scratch.data();
        auto compare = [&](int frame) {
            reference_draw(want.data(), c.low, c.high, c.depth);
            object_draw(0, best.data(), c.low, c.high, c.depth);
            bool same = want == best;
            EXPECT_TRUE(same) << "frame " << frame << ", the build in use";
            for (int build = 0; build < object_draw_build_count(); build++) {
                object_draw_build(build, 0, builds[build].data(), c.low, c.high, c.depth);
                same = same && want == builds[build];
                EXPECT_TRUE(want == builds[build]) << "frame " << frame << ", build " << build;
            }
            return same;
        };
        int frame = 0;
        for (; frame < c.frames; frame++) {
            scene_animate();
            if (!compare(frame))
                break;
        }
        for (; frame < c.frames + 400 && scene_objects[0].z < 200.0f; frame++) {
            outro_step();
            if (!compare(frame))
                break;
        }
        EXPECT_GE(scene_objects[0].z, 200.0f);
    }
}

}  // namespace
